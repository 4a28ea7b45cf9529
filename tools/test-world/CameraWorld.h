#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The game world's scripted camera sequence: camera state messages (server message 0) that take
// the view over the region, and give it back. A client starts it by saying "camera" in open chat
// and ends it with "camera off".
namespace kor::testworld {

inline constexpr std::string_view kCameraChatStart = "camera";
inline constexpr std::string_view kCameraChatEnd = "camera off";
inline constexpr std::int32_t kCameraStateMessage = 0;
inline constexpr std::int32_t kCameraSequenceEffect = 1;

// Server control: the eye and the look-at each along a path of two splines over the region (the
// second after a 2 s wait, a quarter segment a tick), with a gentle sideways oscillation.
std::vector<std::uint8_t> MakeCameraSequenceBody();
// Client control again, the oscillation gone.
std::vector<std::uint8_t> MakeCameraHandBackBody();

}  // namespace kor::testworld
