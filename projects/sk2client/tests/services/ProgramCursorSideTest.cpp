#include "sk2client/services/ProgramCursorSide.h"

#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/ShellSides.h"
#include "ui/InterfaceManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kor {
namespace {

// The first picture of a sprite set with its place on the canvas; files that do not decode give none.
TEST(ProgramCursorSideTest, CursorFramesAreTheSpriteSetsFirstPicture)
{
    std::vector<graphics::testing::PaletteSprite> pictures{
        {2, 3, 4, 2, 0, {1, 1, 2, 2, 1, 1, 2, 2}, {}},
        {0, 0, 1, 1, 0, {2}, {}},
    };
    const std::vector<std::uint8_t> set = graphics::testing::WritePaletteSet(12, 10, {0x102030, 0xA0B0C0}, pictures);
    ui::CursorFrame frame;
    ASSERT_TRUE(DecodeCursorFrame(MakeKx5Buffer(std::span<const std::uint8_t>(set)), 5, -1, frame));
    EXPECT_EQ(frame.width, 4);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.offsetX, 2);
    EXPECT_EQ(frame.offsetY, 3);
    EXPECT_EQ(frame.hotX, 5);
    EXPECT_EQ(frame.hotY, -1);
    ASSERT_EQ(frame.rgba.size(), 4u * 2u * 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.rgba.begin(), frame.rgba.begin() + 3), (std::vector<std::uint8_t>{0x10, 0x20, 0x30}));
    EXPECT_EQ(std::vector<std::uint8_t>(frame.rgba.begin() + 8, frame.rgba.begin() + 11),
              (std::vector<std::uint8_t>{0xA0, 0xB0, 0xC0}));

    const std::vector<std::uint8_t> cut(set.begin(), set.begin() + 6);
    EXPECT_FALSE(DecodeCursorFrame(MakeKx5Buffer(std::span<const std::uint8_t>(cut)), 0, 0, frame));
    EXPECT_FALSE(DecodeCursorFrame({}, 0, 0, frame));
}

// The interface part draws with the program's cursors: without a mouse there is no pointer, without
// definitions every cursor is pending, and the pictures and the arrow go to the main window through
// the host.
TEST(ProgramCursorSideTest, PointerDefinitionsAndTheWindowGoThroughTheHost)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    ui::InterfaceCursorSide* side =
        host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager).GetManager()->GetDrawing().cursors;
    ASSERT_NE(side, nullptr);
    float x = -1.0f;
    float y = -1.0f;
    EXPECT_FALSE(side->GetPointer(x, y));
    ui::CursorFrame frame;
    EXPECT_EQ(side->GetCursorFrame(3, frame), ui::InterfaceCursorSide::Load::Pending);

    hal::CursorImage picture;
    picture.width = 1;
    picture.height = 1;
    picture.rgba = {1, 2, 3, 4};
    side->SetCursorImage(picture);
    side->SetDefaultCursor();
    ASSERT_EQ(host.windowCursors.size(), 2u);
    ASSERT_TRUE(host.windowCursors[0]);
    EXPECT_EQ(host.windowCursors[0]->rgba, picture.rgba);
    EXPECT_FALSE(host.windowCursors[1]);
    host.ClearParts();
}

}  // namespace
}  // namespace kor
