/*
 * Packs a window placement into a fixed-size record and back, and adapts a rectangle to the
 * displays present. ReadPlacement and WritePlacement share one field order, which has to change on
 * both sides together. FitToWorkArea asks NearestDisplay for a display, then moves and shrinks the
 * rectangle against that display's work area. Nothing here keeps state between calls, and
 * coordinate differences are taken in 64 bits because two 32-bit corners can lie further apart
 * than 32 bits hold.
 */
#include "hal/window/WindowPlacement.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"

#include <algorithm>
#include <cstdlib>

namespace kor::hal {
namespace {

std::int64_t OverlapArea(const WindowRect& a, const WindowRect& b)
{
    const std::int64_t width = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const std::int64_t height = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

// Distance between the two rectangles along one axis; 0 when they overlap on it.
std::int64_t Gap(std::int32_t lowA, std::int32_t highA, std::int32_t lowB, std::int32_t highB)
{
    if (highA <= lowB)
        return std::int64_t{lowB} - highA;
    if (highB <= lowA)
        return std::int64_t{lowA} - highB;
    return 0;
}

// The comparisons are strict, so rectangles that merely share an edge do not intersect.
bool Intersects(const WindowRect& a, const WindowRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

bool ReadPlacement(io::ByteReader& reader, WindowPlacement& placement)
{
    // The size is checked before the first read, so a short record leaves both placement and the
    // reader's position as they were. The 34 bytes are two single bytes plus eight 32-bit
    // integers.
    if (reader.HasFailed() || reader.Remaining() < WindowPlacement::kRecordSize)
        return false;
    placement.flags = reader.ReadUInt8();
    placement.showCommand = reader.ReadUInt8();
    placement.minimizedX = reader.ReadInt32();
    placement.minimizedY = reader.ReadInt32();
    placement.maximizedX = reader.ReadInt32();
    placement.maximizedY = reader.ReadInt32();
    placement.normal.left = reader.ReadInt32();
    placement.normal.top = reader.ReadInt32();
    placement.normal.right = reader.ReadInt32();
    placement.normal.bottom = reader.ReadInt32();
    return true;
}

ByteBuffer WritePlacement(const WindowPlacement& placement)
{
    io::ByteWriter writer = io::ByteWriter::Fixed(WindowPlacement::kRecordSize);
    writer.WriteUInt8(placement.flags);
    writer.WriteUInt8(placement.showCommand);
    writer.WriteInt32(placement.minimizedX);
    writer.WriteInt32(placement.minimizedY);
    writer.WriteInt32(placement.maximizedX);
    writer.WriteInt32(placement.maximizedY);
    writer.WriteInt32(placement.normal.left);
    writer.WriteInt32(placement.normal.top);
    writer.WriteInt32(placement.normal.right);
    writer.WriteInt32(placement.normal.bottom);
    return writer.ReleaseBuffer();
}

// Returns an index into displays, or -1 only when the span is empty. The largest overlap wins;
// distance decides only when no display overlaps. Ties go to the earlier display.
int NearestDisplay(const WindowRect& rect, std::span<const DisplayArea> displays)
{
    int best = -1;
    std::int64_t bestOverlap = 0;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const std::int64_t overlap = OverlapArea(rect, displays[i].bounds);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = static_cast<int>(i);
        }
    }
    if (best >= 0)
        return best;
    std::int64_t bestDistance = 0;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const WindowRect& bounds = displays[i].bounds;
        const std::int64_t dx = Gap(rect.left, rect.right, bounds.left, bounds.right);
        const std::int64_t dy = Gap(rect.top, rect.bottom, bounds.top, bounds.bottom);
        // The squared distance is enough for comparing: gaps of 30 and 40 give 2500.
        const std::int64_t distance = dx * dx + dy * dy;
        if (best < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

WindowRect FitToWorkArea(const WindowRect& rect, std::span<const DisplayArea> displays)
{
    // 64-bit sizes: a hostile record may hold any 32-bit corners.
    const std::int64_t width = std::int64_t{rect.right} - rect.left;
    const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
    const int display = NearestDisplay(rect, displays);
    // With no display to fit to, only the size survives, placed at the origin.
    if (display < 0) {
        return {0, 0, static_cast<std::int32_t>(std::clamp<std::int64_t>(width, INT32_MIN, INT32_MAX)),
                static_cast<std::int32_t>(std::clamp<std::int64_t>(height, INT32_MIN, INT32_MAX))};
    }
    const WindowRect& work = displays[static_cast<std::size_t>(display)].workArea;
    std::int64_t left = rect.left;
    std::int64_t top = rect.top;
    std::int64_t right = rect.right;
    std::int64_t bottom = rect.bottom;
    // The display was chosen by its full bounds, but this tests the work area, so a window lying
    // wholly under a reserved strip is moved too. For a work area starting at 0, a span of 3000 to
    // 3800 becomes 0 to 800.
    if (!Intersects(rect, work)) {
        left = work.left;
        top = work.top;
        right = left + width;
        bottom = top + height;
    }
    // Left and top stay put and only the size is limited: 100 to 2500 on a 1920 wide area becomes
    // 100 to 2020.
    if (right - left > work.Width())
        right = left + work.Width();
    if (bottom - top > work.Height())
        bottom = top + work.Height();
    // An inverted rectangle has a negative size that passes the limits above, and after the move
    // its far corner can fall below the 32-bit range.
    const auto clamp = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {clamp(left), clamp(top), clamp(right), clamp(bottom)};
}

}  // namespace kor::hal
