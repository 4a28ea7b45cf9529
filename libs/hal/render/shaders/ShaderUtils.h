#pragma once

#include <cstdint>
#include <string>

// The text every compiled GLSL stage starts with, two ready-made snippets, and the decoders of the
// shader texts stored inside the program (base64 of zlib data).
namespace kor::render {

struct DeviceCaps;

inline constexpr std::uint16_t kGLVertexShader = 0x8B31;
inline constexpr std::uint16_t kGLFragmentShader = 0x8B30;
inline constexpr std::uint16_t kGLComputeShader = 0x91B9;

// Header flag: the fragment stage writes no colour output.
inline constexpr std::int32_t ShaderHeaderFlag_NoPixelOutput = 1 << 3;

namespace ShaderUtils {

// The header for GLSL major.minor (minor in hundredths: 30 for 1.30) and the stage, shaped by the
// global device's capabilities (none: every optional feature off). Any thread. A level outside
// 1.30-1.50, 3.30 and 4.00-4.60 is a fatal error.
std::string BuildShaderHeader(std::int32_t major, std::int32_t minor, std::uint16_t stage, std::int32_t flags);
// The same with the given capabilities.
std::string BuildShaderHeader(const DeviceCaps& caps, std::int32_t major, std::int32_t minor, std::uint16_t stage,
                              std::int32_t flags);

// SRGBToLinear and the textureCubeSRGB / textureCubeLodSRGB helpers; with native sRGB sampling the
// helpers return the texel unchanged.
std::string AppendTextureCubeSrgbHelpers(bool nativeSrgb);

// The "ViewTransforms" uniform block text.
std::string AppendViewTransformsBlock();

// Where the shader library's conversion fragment (the text that defines SRGBToLinear) comes from.
// Null restores the built-in text. Set once at start-up, before any thread asks for the helpers.
using ConversionFragmentSource = std::string (*)();
void SetConversionFragmentSource(ConversionFragmentSource source);

}  // namespace ShaderUtils

// A stored text: base64 (either alphabet) of a zlib stream, zero-terminated. The inflated text, or
// an empty string when the text is not base64 or not a zlib stream. Any thread.
std::string DecodeShaderSource(const char* base64Text);

// Decodes base64 text into output and returns output's text; returns the input pointer itself,
// with output emptied, when the text is not valid base64. Any thread.
const char* Base64DecodeToString(std::string& output, const char* base64Text);

}  // namespace kor::render
