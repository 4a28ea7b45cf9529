#pragma once

#include "graphics/animation/FrameBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// What the animation records and their loaders share.
namespace kor::game::records {

// Content requests of the animation loaders.
inline constexpr std::uint8_t kRequestPriority = 2;
inline constexpr std::uint8_t kRequestClass = 1;
// Frames and clips name their base by the 16-bit value at bytes 1-2.
inline constexpr std::size_t kBaseIdOffset = 1;
// One bone of one key: rotation, translation and scale of four floats.
inline constexpr std::uint64_t kBytesPerKeyBone = 48;
// Below this cosine of the pitch the angle read-back takes the gimbal-lock branch.
inline constexpr double kGimbalCosine = 0.005;

inline bool IsTransform(std::uint8_t type) { return type <= kEntryScale; }
inline bool IsColour(std::uint8_t type) { return type == kEntryTransparency || type == kEntryColour; }
inline bool IsChannel(std::uint8_t type) { return type >= kEntryTextureOffset && type <= kEntryTextureScale; }

// Writes "<what> <id>: <reason>" to *error when given; false for the caller to return.
inline bool Fail(std::string* error, const char* what, std::int32_t id, const char* reason)
{
    if (error) {
        char line[160];
        std::snprintf(line, sizeof line, "%s %d: %s", what, id, reason);
        *error = line;
    }
    return false;
}

}  // namespace kor::game::records
