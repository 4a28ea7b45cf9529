/*
 * Tests the geometry, drawing, decoding and styling of a group box, which shows children in a
 * framed area below a header. The content area and the header position are worked out from header
 * size, margins and background edges, and drawing uses the same values, so the drawing test checks
 * them again through the recorded canvas, child and text calls. Boxes whose children are not drawn
 * are built with a null host.
 */
#include "ui/components/GroupBox.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/Shapes.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/RecordingTextDrawer.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::ui {
namespace {

using BoxCanvas = testing::RecordingInterfaceCanvas;

// Every sprite is ready, on one 64 x 64 texture.
class ReadySprites final : public SpriteRequester {
public:
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t, std::int32_t) override
    {
        // Pairs the ownership of a throwaway int with the address of texel. The pointer is not
        // null but leads to no real Sprite, so it must never be dereferenced; the methods below
        // ignore it.
        return kor::shared_ptr<graphics::Sprite>(kor::MakeShared<int>(0), reinterpret_cast<graphics::Sprite*>(&texel));
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>&) const override { return true; }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>&, SpriteTexture& texture, float (&rect)[4]) const override
    {
        texture = {&texel, 64, 64};
        rect[0] = 0;
        rect[1] = 0;
        rect[2] = 1;
        rect[3] = 1;
        return true;
    }
    int texel = 0;
};

using RecordingText = testing::RecordingTextDrawer;

TEST(GroupBoxTest, ContentAreaAndHeaderPlacement)
{
    GroupBox box(nullptr);
    box.m_width = 200;
    box.m_height = 150;
    std::fill(std::begin(box.m_contentBackground.edges), std::end(box.m_contentBackground.edges), 8);
    // Margins of 255 take the background's edges of 8.
    GroupBox::Area area = box.ContentArea(10, 20);
    EXPECT_EQ(area.x, 18);
    // The area starts below the header of 30 plus the top edge: 20 + 30 + 8 = 58. The bottom edge
    // also comes off the height, leaving 150 - 46 = 104.
    EXPECT_EQ(area.y, 20 + 30 + 8);
    EXPECT_EQ(area.width, 184);
    EXPECT_EQ(area.height, 150 - (30 + 8 + 8));
    // The margins are packed from the low byte up as left 1, top 2, right 3 and bottom 4. That
    // gives x = 1, y = 30 + 2 = 32 and a width of 200 - 1 - 3 = 196.
    box.SetContentMargins(0, 0x04030201u);
    EXPECT_EQ(box.GetContentMargins(0), 0x04030201u);
    area = box.ContentArea(0, 0);
    EXPECT_EQ(area.x, 1);
    EXPECT_EQ(area.y, 32);
    EXPECT_EQ(area.width, 196);
    const ContainerLayoutDefaults defaults = box.GetLayoutDefaults();
    // The defaults still report the background's edges of 8, although margins have been set
    // explicitly.
    EXPECT_EQ(defaults.defaultMargins, 0x08080808u);
    EXPECT_EQ(defaults.titleBand1, 30);

    struct Case {
        std::int32_t alignment;
        std::uint8_t edge;
        std::int32_t x;
    };
    // For a header 100 wide, with an offset of 5: alignment 0 gives 13, 1 centres it between the
    // edges at 5 + 8 + 42 = 55, and 2 gives 97. An edge of 255 counts as 0 here. The unknown
    // alignment 7 adds nothing to the offset.
    for (const Case& c : {Case{0, 8, 5 + 8}, Case{1, 8, 5 + 8 + (200 - 16 - 100) / 2}, Case{2, 8, 5 + 200 - 8 - 100},
                          Case{1, 255, 5 + 50}, Case{0, 255, 5}, Case{7, 8, 5}}) {
        SCOPED_TRACE(::testing::Message() << c.alignment << " over " << int(c.edge));
        box.m_headerAlignment = c.alignment;
        box.m_headerOffsetX = 5;
        std::fill(std::begin(box.m_contentBackground.edges), std::end(box.m_contentBackground.edges), c.edge);
        EXPECT_EQ(box.HeaderBox(0, 0).x, c.x);
    }
}

TEST(GroupBoxTest, DrawsFrameChildrenThenHeaderInsideTheEnclosingClip)
{
    testing::FakeInterfaceHost host;
    GroupBox box(&host);
    box.m_width = 200;
    box.m_height = 100;
    box.m_colour = 0x102030;
    box.m_alpha = 0x80;
    box.m_headerHeight = 20;
    box.m_headerText.fontId = 3;
    box.m_headerText.text = "Options";
    box.m_contentBackground.spriteId = 5;
    box.m_headerBackground.spriteId = 6;
    std::fill(std::begin(box.m_headerBackground.edges), std::end(box.m_headerBackground.edges), 2);
    // Margins of 0 are taken as they are, unlike 255, so the children's clip starts directly under
    // the header.
    std::fill(std::begin(box.m_margins), std::end(box.m_margins), 0);
    box.AddStaticChild(ChildEntry{0, kor::MakeShared<Rectangle>()});

    BoxCanvas canvas;
    ReadySprites sprites;
    RecordingText text;
    DrawContext context{&canvas, nullptr, 800, 600, {}, &sprites, &text};
    box.Draw(&context, 10, 10, 0);

    const auto& calls = canvas.sprites.calls;
    using Kind = testing::RecordingSpriteCanvas::Kind;
    ASSERT_GE(calls.size(), 4u);
    // The frame starts at half the header's height.
    EXPECT_EQ(calls[0].kind, Kind::Stretched);
    // 10 + 20 / 2 = 20, and the frame loses the same 10 from its height of 100.
    EXPECT_EQ(calls[0].y, 20);
    EXPECT_EQ(calls[0].height, 90);
    EXPECT_EQ(calls[0].colour, 0x10203080u);
    ASSERT_EQ(host.m_draws.size(), 1u);
    // Children start below the whole header, at 10 + 20, and get the remaining 80, while the frame
    // reaches up behind the header.
    EXPECT_EQ(host.m_draws[0].clip.y, 30);
    EXPECT_EQ(host.m_draws[0].clip.height, 80);
    // Header: a clip pushed (intersected by the canvas, not replaced), the background, the text inset by its edges.
    EXPECT_EQ(calls[1].kind, Kind::PushClip);
    EXPECT_EQ(calls[1].x, 10);
    EXPECT_EQ(calls[1].width, 100);
    EXPECT_EQ(calls[2].kind, Kind::Stretched);
    EXPECT_EQ(calls.back().kind, Kind::PopClip);
    ASSERT_EQ(text.draws.size(), 1u);
    EXPECT_EQ(text.draws[0].text, "Options");
    // The header background's edges of 2 come off each side: x is 10 + 2, the width 100 - 4 and
    // the height 20 - 4.
    EXPECT_EQ(text.draws[0].x, 12);
    EXPECT_EQ(text.draws[0].width, 96);
    EXPECT_EQ(text.draws[0].height, 16);
    EXPECT_FALSE(text.draws[0].maxLines) << "the header holds as many lines as its box";

    // Without ready sprites or font only the children and the clip pair are drawn.
    box.m_headerText.fontId = 4;
    BoxCanvas bare;
    DrawContext noSprites{&bare, nullptr, 800, 600};
    box.Draw(&noSprites, 0, 0, 0);
    EXPECT_EQ(bare.sprites.calls.size(), 2u);
    // The host counts both draws, so this second one still drew the child.
    EXPECT_EQ(host.m_draws.size(), 2u);
}

TEST(GroupBoxTest, DecodeAndStyle)
{
    io::ByteWriter writer;
    writer.WriteUInt16(0);
    writer.WriteUInt16(0);
    writer.WriteUInt8(1);  // takes input
    // Among these, 120 is the header width, 2 the alignment, 1 to 4 the content margins, and 55
    // the transparency.
    for (std::uint8_t b : {120, 24, 3, 4, 2, 1, 2, 3, 4, 55})
        writer.WriteUInt8(b);
    writer.WriteUInt32(0x445566);
    writer.WriteUInt16(3);  // header text, version 0
    writer.WriteStringCp1252("Head");
    for (int i = 0; i < 4; ++i)
        writer.WriteUInt8(0);
    writer.WriteUInt32(0xffffff);
    writer.WriteUInt8(0);
    writer.WriteUInt8(0);
    for (int sprite = 0; sprite < 2; ++sprite) {  // two sprite records of version 0: 19 bytes each
        writer.WriteInt32(sprite + 7);
        for (int i = 0; i < 15; ++i)
            writer.WriteUInt8(0);
    }
    const auto span = writer.Written();
    io::ByteReader reader(span.data(), span.size());
    GroupBox box(nullptr);
    // Set beforehand so that the test can see Decode clear it for a record that takes input.
    box.m_flags = Component::kFlagPassThrough;
    box.Decode(reader, 0);
    EXPECT_FALSE(reader.HasFailed());
    // Nothing left over means that each part of the record was read at its full length; a miscount
    // would also shift the fields after it.
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_FALSE(box.m_flags & Component::kFlagPassThrough);
    EXPECT_EQ(box.m_headerWidth, 120);
    EXPECT_EQ(box.m_headerAlignment, 2);
    EXPECT_EQ(box.GetContentMargins(0), 0x04030201u);
    // The record stores transparency, so the alpha is 255 - 55 = 200.
    EXPECT_EQ(box.m_alpha, 200);
    EXPECT_EQ(box.m_colour, 0x445566u);
    EXPECT_EQ(box.m_headerText.text, "Head");
    EXPECT_EQ(box.m_headerBackground.spriteId, 7);
    EXPECT_EQ(box.m_contentBackground.spriteId, 8);

    std::vector<StyleProperty> properties;
    // A stylesheet identifies properties by hash, so the key is turned into its hash through the
    // table.
    const auto put = [&](std::int32_t key, std::uint32_t value) {
        properties.push_back({StyleKeyHashes[static_cast<std::size_t>(key)], value});
    };
    put(style_key::kGroupBox + 1, 0x40);        // tint alpha
    put(style_key::kGroupBox + 6, 44);          // header height
    put(style_key::kGroupBox + 7 + 10 + 10 + 8, 9);  // content margin horizontal
    const auto sheet = kor::MakeShared<Stylesheet>(1, -1, std::move(properties));
    box.ApplyStyle(*sheet);
    // Unlike the byte in the record, the style value is the alpha itself and is not subtracted
    // from 255.
    EXPECT_EQ(box.m_alpha, 0x40);
    EXPECT_EQ(box.m_headerHeight, 44);
    // The horizontal margin sets both left and right to 9, while top 2 and bottom 4 stay as
    // decoded.
    EXPECT_EQ(box.GetContentMargins(0), 0x04090209u);
    // The sheet holds no colour, so the decoded one is kept.
    EXPECT_EQ(box.m_colour, 0x445566u);

    // Registering returns the creator that was there before. Type 23 is emptied first, so the
    // check depends on RegisterGroupBoxClass alone, and the old creator is put back at the end
    // because other tests share the registry.
    const ComponentCreator before = RegisterComponentClass(23, nullptr);
    RegisterGroupBoxClass();
    EXPECT_EQ(CreateComponent({}, 23, 0)->GetType(), GroupBox::kTypeCode);
    RegisterComponentClass(23, before);
}

}  // namespace
}  // namespace kor::ui
