/*
 * Takes the simple drawable components, rectangle, line and text, through decoding, styling and
 * drawing. Records are written byte by byte and decoded, and drawing goes to recording fakes whose
 * calls are then compared. Records carry transparency while components keep opacity, and colours
 * reach the canvas as the colour shifted up by 8 bits with the opacity in the low byte. The last
 * test swaps entries of the shared component class table and puts them back.
 */
#include "ui/components/Shapes.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Layer.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/RecordingTextDrawer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::ui {
namespace {

using ShapeCanvas = testing::RecordingInterfaceCanvas;

// Copies the bytes out, so the result does not depend on the writer's buffer.
std::vector<std::uint8_t> Written(const io::ByteWriter& writer)
{
    const auto span = writer.Written();
    return {span.begin(), span.end()};
}

// Builds a sheet from plain key indexes, replacing each with its hash as the sheet expects. Keys
// left out are simply absent, which the tests use to show that the matching fields stay unchanged.
kor::shared_ptr<Stylesheet> ShapesSheet(std::vector<std::pair<std::int32_t, std::uint32_t>> keyValues)
{
    std::vector<StyleProperty> properties;
    for (const auto& [key, value] : keyValues)
        properties.push_back({StyleKeyHashes[static_cast<std::size_t>(key)], value});
    return kor::MakeShared<Stylesheet>(1, -1, std::move(properties));
}

TEST(RectangleTest, DecodeStyleAndOutline)
{
    io::ByteWriter writer;
    writer.WriteUInt32(0x336699);
    writer.WriteUInt8(0);   // outlined
    writer.WriteUInt8(15);  // transparency
    const auto bytes = Written(writer);
    io::ByteReader reader(bytes.data(), bytes.size());
    Rectangle rect;
    rect.Decode(reader, 5);
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(rect.m_colour, 0x336699u);
    // The opacity is 255 - 15 = 240, which is the 0xf0 at the end of the drawn colour below.
    EXPECT_EQ(rect.m_alpha, 240);
    EXPECT_FALSE(rect.m_filled);

    rect.m_width = 30;
    rect.m_height = 20;
    ShapeCanvas canvas;
    DrawContext context{&canvas, nullptr, 800, 600};
    rect.Draw(&context, 4, 5, 0);
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].kind, ShapeCanvas::Kind::Outline);
    EXPECT_EQ(canvas.calls[0].thickness, 1);
    EXPECT_EQ(canvas.calls[0].colour, 0x336699f0u);
    EXPECT_EQ(canvas.calls[0].blendMode, 1);

    // A sheet gives the opacity directly, so 0x7f is stored as it is and not subtracted from 255.
    rect.ApplyStyle(*ShapesSheet({{style_key::kRectangle + 2, 1}, {style_key::kRectangle + 1, 0x7f}}));
    EXPECT_TRUE(rect.m_filled);
    EXPECT_EQ(rect.m_alpha, 0x7f);
    EXPECT_EQ(rect.m_colour, 0x336699u);  // absent key: unchanged
}

// A filled black rectangle is left out only if it is opaque, has no parent, starts at the origin
// and spans the screen.
TEST(RectangleTest, ScreenCoveringBlackBackdropIsNotDrawn)
{
    struct Case {
        const char* name;
        std::int32_t x;
        std::uint8_t alpha;
        bool inParent;
        std::int32_t width;
        bool drawn;
    };
    // Apart from "wider", each row changes one condition of the first, so a failure names the
    // condition that was ignored. The screen is 800 x 600 and the height stays at 600.
    const Case cases[] = {
        {"backdrop", 0, 255, false, 800, false}, {"wider", 0, 255, false, 900, false},
        {"at (1, 0)", 1, 255, false, 800, true}, {"alpha 254", 0, 254, false, 800, true},
        {"inside a parent", 0, 255, true, 800, true}, {"narrower", 0, 255, false, 799, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held here for the whole iteration, so the parent exists while the rectangle is drawn.
        auto parent = kor::MakeShared<Layer>(nullptr);
        auto rect = kor::MakeShared<Rectangle>();
        rect->m_filled = true;
        rect->m_colour = 0;
        rect->m_alpha = c.alpha;
        rect->m_width = c.width;
        rect->m_height = 600;
        if (c.inParent)
            rect->m_parent = kor::shared_ptr<Component>(parent);
        ShapeCanvas canvas;
        DrawContext context{&canvas, nullptr, 800, 600};
        rect->Draw(&context, c.x, 0, 0);
        // Stops the test before calls[0] is read from an empty list.
        ASSERT_EQ(canvas.calls.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(canvas.calls[0].kind, ShapeCanvas::Kind::Fill);
        }
    }
}

// A line runs between opposite corners of its box, and the flag picks which pair.
TEST(LineTest, FallingAndRising)
{
    io::ByteWriter writer;
    writer.WriteUInt8(3);
    writer.WriteUInt32(0xff0000);
    writer.WriteUInt8(1);
    const auto bytes = Written(writer);
    io::ByteReader reader(bytes.data(), bytes.size());
    Line line;
    line.Decode(reader, 0);
    EXPECT_EQ(line.m_thickness, 3);
    EXPECT_TRUE(line.m_risingDiagonal);
    line.m_width = 100;
    line.m_height = 50;
    // Both ends belong to the line: from x 10 to 110 there are 101 positions. The drawn end points
    // still use the plain width and height.
    EXPECT_EQ(line.GetWidth(), 101);
    EXPECT_EQ(line.GetHeight(), 51);

    ShapeCanvas canvas;
    DrawContext context{&canvas, nullptr, 800, 600};
    line.Draw(&context, 10, 10, 0);
    line.m_risingDiagonal = false;
    line.Draw(&context, 10, 10, 0);
    ASSERT_EQ(canvas.calls.size(), 2u);
    const auto ends = [](const ShapeCanvas::Call& c) { return std::vector<float>{c.x0, c.y0, c.x1, c.y1}; };
    // Rising starts at the bottom left, y 10 + 50 = 60, and ends at the top right.
    EXPECT_EQ(ends(canvas.calls[0]), (std::vector<float>{10, 60, 110, 10}));
    EXPECT_EQ(ends(canvas.calls[1]), (std::vector<float>{10, 10, 110, 60}));
    EXPECT_EQ(canvas.calls[1].thickness, 3);
    // The record has no transparency, so the line is drawn fully opaque.
    EXPECT_EQ(canvas.calls[1].colour, 0xff0000ffu);
}

// The component owns colour and opacity, and its text style stays at white and 255. This must hold
// after decoding and again after a sheet has been applied.
TEST(TextTest, ColourLivesInTheComponent)
{
    io::ByteWriter writer;
    writer.WriteUInt16(7);  // font
    writer.WriteStringCp1252("Hello");
    writer.WriteUInt8(0);
    writer.WriteUInt8(1);
    writer.WriteUInt8(1);
    writer.WriteUInt8(0);
    writer.WriteUInt32(0x123456);
    writer.WriteUInt8(55);
    writer.WriteUInt8(2);
    const auto bytes = Written(writer);
    io::ByteReader reader(bytes.data(), bytes.size());
    Text text;
    text.Decode(reader, 0);
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(text.m_colour, 0x123456u);
    // Transparency 55 becomes an opacity of 255 - 55 = 200.
    EXPECT_EQ(text.m_alpha, 200);
    EXPECT_EQ(text.m_textStyle.colour, 0xffffffu);
    EXPECT_EQ(text.m_textStyle.alpha, 255);
    EXPECT_EQ(text.m_textStyle.maxLines, 2);

    // A sheet giving only the font leaves the colour; one giving the colour moves it to the component.
    text.ApplyStyle(*ShapesSheet({{style_key::kText, 9}}));
    // With no colour in the sheet, the white placeholder in the style must not overwrite the
    // component's own colour.
    EXPECT_EQ(text.m_textStyle.fontId, 9);
    EXPECT_EQ(text.m_colour, 0x123456u);
    EXPECT_EQ(text.m_alpha, 200);
    text.ApplyStyle(*ShapesSheet({{style_key::kText + 1, 0xabcdef}}));
    EXPECT_EQ(text.m_colour, 0xabcdefu);
    EXPECT_EQ(text.m_alpha, 200);
    // Once the sheet's colour has moved over, the style is back at white.
    EXPECT_EQ(text.m_textStyle.colour, 0xffffffu);

    std::string scratch;
    EXPECT_EQ(text.ChooseText(scratch, false, "Loading - please wait."), "Hello");
    EXPECT_EQ(text.ChooseText(scratch, true, "Loading - please wait."), "Loading - please wait.");
}

// Drawing needs a ready font, some opacity and a text that is not empty; if one is missing,
// nothing reaches the drawer.
TEST(TextTest, DrawsTheChosenTextInItsBoxWithTheComponentColour)
{
    testing::RecordingTextDrawer drawer;
    DrawContext context;
    context.text = &drawer;
    context.loadingText = "Loading - please wait.";
    Text text;
    text.m_textStyle.text = "Hello";
    text.m_textStyle.fontId = 3;
    text.m_colour = 0x102030;
    text.m_alpha = 200;
    text.m_width = 100;
    text.m_height = 20;
    struct Case {
        const char* name;
        std::int32_t font;
        std::uint8_t alpha;
        std::string shown;
        bool pending;
        const char* drawn;  // null: nothing
    };
    const Case cases[] = {
        {"the style's text", 3, 200, "Hello", false, "Hello"},
        {"the pending continue", 3, 200, "Hello", true, "Loading - please wait."},
        {"font not loaded", 4, 200, "Hello", false, nullptr},
        {"transparent", 3, 0, "Hello", false, nullptr},
        {"empty", 3, 200, "", false, nullptr},
    };
    for (const Case& c : cases) {
        // The drawer is shared by the cases, so earlier draws have to go before the count is
        // checked.
        drawer.draws.clear();
        text.m_textStyle.fontId = c.font;
        text.m_alpha = c.alpha;
        text.m_textStyle.text = c.shown;
        // The loading text replaces the component's own text when the context's pending component
        // is this very one.
        context.pendingContinue = c.pending ? &text : nullptr;
        text.Draw(&context, 5, 6, 0.0f);
        if (!c.drawn) {
            EXPECT_TRUE(drawer.draws.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(drawer.draws.size(), 1u) << c.name;
        EXPECT_EQ(drawer.draws[0].text, c.drawn) << c.name;
        // Opacity 200 is 0xC8, placed below the component's colour 0x102030.
        EXPECT_EQ(drawer.draws[0].colour, 0x102030C8u) << c.name;
        EXPECT_EQ(drawer.draws[0].x, 5);
        EXPECT_EQ(drawer.draws[0].height, 20);
        EXPECT_EQ(drawer.draws[0].maxLines, std::optional<std::int32_t>(text.m_textStyle.maxLines));
    }
}

TEST(ShapeClassesTest, RegisteredThroughTheFactory)
{
    // Registering returns the previous creator, so this saves the three entries and empties them
    // in one go. A component created later can then only come from RegisterShapeClasses.
    const ComponentCreator before[3] = {RegisterComponentClass(3, nullptr), RegisterComponentClass(9, nullptr),
                                        RegisterComponentClass(4, nullptr)};
    RegisterShapeClasses();
    const ComponentEnvironment environment;
    // The type byte used for creation differs from the code the component reports: 3 gives 1, 9
    // gives 0 and 4 gives 2.
    for (auto [typeByte, typeCode] : {std::pair{3, 1}, std::pair{9, 0}, std::pair{4, 2}}) {
        const auto component = CreateComponent(environment, static_cast<std::uint8_t>(typeByte), 0);
        ASSERT_TRUE(component) << typeByte;
        EXPECT_EQ(component->GetType(), typeCode);
        EXPECT_TRUE(component->m_flags & Component::kFlagPassThrough);
    }
    // The table outlives this test, so the saved creators go back for the tests that follow.
    RegisterComponentClass(3, before[0]);
    RegisterComponentClass(9, before[1]);
    RegisterComponentClass(4, before[2]);
}

}  // namespace
}  // namespace kor::ui
