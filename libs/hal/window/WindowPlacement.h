#pragma once

#include "core/io/FixedArray.h"
#include "hal/platform/PlatformWindow.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kor::io {
class ByteReader;
}

namespace kor::hal {

// Where the window was: the record the client exchanges with its launcher.
//
// Byte layout, 34 bytes, integers big-endian:
//   0  u8   flags
//   1  u8   show command (the show namespace)
//   2  i32  minimised position x      6  i32  minimised position y
//   10 i32  maximised position x      14 i32  maximised position y
//   18 i32  normal rectangle left     22 i32  normal rectangle top
//   26 i32  normal rectangle right    30 i32  normal rectangle bottom
struct WindowPlacement {
    static constexpr std::size_t kRecordSize = 34;

    std::uint8_t flags = 0;
    std::uint8_t showCommand = show::kNormal;
    std::int32_t minimizedX = -1;
    std::int32_t minimizedY = -1;
    std::int32_t maximizedX = -1;
    std::int32_t maximizedY = -1;
    // The window's outer rectangle when neither minimised nor maximised.
    WindowRect normal;

    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// Reads one record and advances the reader; false, reading nothing, when fewer than 34 bytes are left.
bool ReadPlacement(io::ByteReader& reader, WindowPlacement& placement);

// The record as a new 34-byte buffer.
ByteBuffer WritePlacement(const WindowPlacement& placement);

// The display nearest to rect: the one it overlaps most, else the closest; -1 when there is none.
int NearestDisplay(const WindowRect& rect, std::span<const DisplayArea> displays);

// Where a stored rectangle goes on the displays there are now: one that misses the nearest display's
// work area moves (keeping its size) to the work area's top-left corner; then it is cut to the work
// area's width and height. With no display it keeps only its size, at (0, 0).
WindowRect FitToWorkArea(const WindowRect& rect, std::span<const DisplayArea> displays);

}  // namespace kor::hal
