#pragma once

#include <span>

// Display names of option values. Each list starts at the lowest value the option's widest range
// allows: -1 for "VSync", 1 for "WindowMode", 0 for every other option. A list may name more
// values than an option's range allows.
namespace kor::option_names {

using List = std::span<const char* const>;

inline constexpr const char* kPreset[] = {"Custom", "Minimum", "Low", "Medium", "High", "Ultra", "Ultra+", "Powersave"};
inline constexpr const char* kCursorScale[] = {"X1", "X2", "X3"};
inline constexpr const char* kConsoleKey[] = {"Default", "Alternate"};
inline constexpr const char* kRoofRemoval[] = {"None", "Always", "Selective", "All"};
inline constexpr const char* kLanguage[] = {"English", "German", "French", "Portuguese (BR)", "Dutch", "Spanish",
                                            "Spanish (MX)"};
inline constexpr const char* kOnOff[] = {"Off", "On"};
inline constexpr const char* kQuality[] = {"Low", "Medium", "High", "Ultra", "Ultra+"};
inline constexpr const char* kLowHigh[] = {"Low", "High"};
inline constexpr const char* kParticleQuality[] = {"Min", "Low", "Medium", "High"};
inline constexpr const char* kVerticalSync[] = {"Adaptive", "Off", "On", "Half", "Quarter"};
inline constexpr const char* kVolumetricLighting[] = {"Off", "Low", "Medium", "High", "Ultra", "Ultra+"};
inline constexpr const char* kWindowMode[] = {"Small", "Resizable", "Fullscreen"};
inline constexpr const char* kAmbientOcclusion[] = {"Off", "SSAO", "HBAO", "HBAO Ultra", "Nvidia HBAO+"};
inline constexpr const char* kTexturing[] = {"Off", "Compressed", "Uncompressed"};
inline constexpr const char* kBrightness[] = {"+0", "+1", "+2", "+3", "+4"};
inline constexpr const char* kBloom[] = {"Off", "Low", "Medium", "High"};
inline constexpr const char* kAntialiasingMode[] = {"Off", "FXAA", "MSAA", "MSAA + FXAA"};
inline constexpr const char* kAnisotropicFiltering[] = {"Off", "2x", "4x", "8x", "16x"};

}  // namespace kor::option_names
