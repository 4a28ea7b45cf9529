/*
 * Checks the stored form of a window placement and how a stored rectangle is fitted to the
 * displays present. The first test writes a record, compares its bytes, reads it back, and then
 * offers a record that is too short. The second runs rectangles through FitToWorkArea against two
 * displays side by side, then without displays and with extreme corners.
 */
#include "hal/window/WindowPlacement.h"

#include "core/io/ByteReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::hal {
namespace {

TEST(PlacementTest, TheRecordRoundTripsInItsByteLayout)
{
    WindowPlacement placement;
    placement.flags = 2;
    placement.showCommand = show::kMaximized;
    // As a big-endian 32-bit value, -32000 is FF FF 83 00, the last four bytes of the head
    // compared below.
    placement.minimizedX = -32000;
    placement.minimizedY = -32000;
    placement.maximizedX = -1;
    placement.maximizedY = 7;
    placement.normal = {-1920, 16, -640, 1016};
    const ByteBuffer bytes = WritePlacement(placement);
    // One byte each for flags and show command, four 4-byte coordinates and a 4-byte-per-side
    // rectangle: 2 + 16 + 16 = 34, which puts the rectangle at 18.
    ASSERT_EQ(bytes.Size(), 34u);
    const std::vector<std::uint8_t> head(bytes.Data(), bytes.Data() + 6);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{2, 3, 0xFF, 0xFF, 0x83, 0x00}));
    // Normal rectangle left, big-endian, at 18.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.Data() + 18, bytes.Data() + 22),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xF8, 0x80}));

    io::ByteReader reader(bytes.Data(), bytes.Size());
    WindowPlacement read;
    ASSERT_TRUE(ReadPlacement(reader, read));
    EXPECT_EQ(read, placement);
    EXPECT_EQ(reader.Remaining(), 0u);

    // A record one byte short is not read and the reader does not move.
    io::ByteReader shortReader(bytes.Data(), 33);
    WindowPlacement untouched;
    EXPECT_FALSE(ReadPlacement(shortReader, untouched));
    EXPECT_EQ(shortReader.Position(), 0u);
    EXPECT_EQ(untouched, WindowPlacement{});
}

TEST(PlacementTest, StoredRectanglesAreFittedToTheNearestWorkArea)
{
    // Each entry gives the display's bounds and then its work area, which here ends 40 units above
    // the bottom.
    const std::vector<DisplayArea> two = {
        {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
        {{1920, 0, 3840, 1200}, {1920, 0, 3840, 1160}},
    };
    struct Case {
        const char* name;
        WindowRect stored;
        WindowRect fitted;
    };
    // Size is limited first and a corner inside the area is kept, even if the far edge then sticks
    // out: a width of 2500 becomes 1920, so left 2000 gives right 3920, past the area's 3840. A
    // height of 2100 becomes 1040, so top -100 gives bottom 940.
    const Case cases[] = {
        {"inside stays", {100, 100, 900, 700}, {100, 100, 900, 700}},
        {"outside moves to the corner", {5000, 3000, 5800, 3600}, {1920, 0, 2720, 600}},
        {"far left goes to the first display", {-3000, 100, -2200, 700}, {0, 0, 800, 600}},
        {"wider than the second display's area", {2000, 10, 4500, 500}, {2000, 10, 3920, 500}},
        {"taller than the area", {10, -100, 500, 2000}, {10, -100, 500, 940}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitToWorkArea(c.stored, two), c.fitted);
    }
    // Without displays only the size is kept.
    EXPECT_EQ(FitToWorkArea({500, 500, 1300, 1100}, {}), (WindowRect{0, 0, 800, 600}));
    // Hostile corners do not overflow.
    const WindowRect wild = FitToWorkArea({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, two);
    EXPECT_EQ(wild.Width(), 1920);
    EXPECT_EQ(wild.Height(), 1160);  // the second display overlaps most
}

}  // namespace
}  // namespace kor::hal
