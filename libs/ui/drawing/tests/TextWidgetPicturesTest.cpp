// The text widgets drawn by the interface manager on the real renderer (Mesa under Xvfb) and read
// back: their frames from sprite sets through the sprite cache's GL pages, their texts in DejaVu
// Sans rasterised by the text system behind the text drawer.
#include "ui/drawing/CacheSpriteRequester.h"
#include "ui/drawing/GuiInterfaceFrame.h"
#include "ui/drawing/RendererTextDrawer.h"

#include "content/testing/SyntheticContent.h"
#include "core/io/ByteReader.h"
#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/SpriteFonts.h"
#include "graphics/ui/text/VectorFont.h"
#include "graphics/ui/textures/TextureDataProvider.h"
#include "graphics/ui/textures/TextureManager.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/testing/GLSurface_SDL.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Combo.h"
#include "ui/components/Input.h"
#include "ui/components/List.h"
#include "ui/components/TextInputTarget.h"
#include "ui/components/testing/WidgetPayloads.h"
#include "ui/components/testing/WidgetTesting.h"
#include "ui/drawing/tests/DrawingWorld.h"
#include "ui/drawing/tests/GlManagerFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

namespace kor::ui {
namespace {

using render::testing::Picture;

constexpr std::int32_t kFrameSprite = 21;  // sprite group of the widgets' frames
constexpr std::uint32_t kFrameColour = 0x305080;
constexpr std::int32_t kHandleSprite = 22;  // the scrollbar handle's
constexpr std::uint32_t kHandleColour = 0xC04020;
constexpr std::int32_t kFontId = 4;
constexpr std::uint32_t kFontFile = 2;

// The two solid 16 x 16 sprite sets (the frame colour, the handle colour) of archive 8.
std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> WidgetSprites()
{
    std::vector<graphics::testing::PaletteSprite> solid{{0, 0, 16, 16, 0, std::vector<std::uint8_t>(256, 1), {}}};
    return {{kFrameSprite, graphics::testing::WritePaletteSet(16, 16, {kFrameColour}, solid)},
            {kHandleSprite, graphics::testing::WritePaletteSet(16, 16, {kHandleColour}, solid)}};
}

testing::SpritePayload Frame()
{
    testing::SpritePayload sprite;
    sprite.spriteId = kFrameSprite;
    for (std::uint8_t& edge : sprite.edges)
        edge = 255;
    return sprite;
}

testing::SpritePayload Handle()
{
    testing::SpritePayload sprite = Frame();
    sprite.spriteId = kHandleSprite;
    return sprite;
}

testing::TextStylePayload WhiteText()
{
    testing::TextStylePayload style;
    style.fontId = kFontId;
    style.colour = 0xFFFFFF;
    style.maxLines = 1;
    return style;
}

template <class Widget, class Payload>
kor::shared_ptr<Widget> Decoded(kor::shared_ptr<Widget> widget, const Payload& payload)
{
    const std::vector<std::uint8_t> bytes = testing::WritePayload(payload, 9);
    io::ByteReader reader(bytes.data(), bytes.size());
    widget->Decode(reader, 9);
    EXPECT_FALSE(reader.HasFailed());
    return widget;
}

using WidgetBox = testing::RootBox;

class TextWidgetPicturesTest : public testing::GlManagerFixture {
protected:
    TextWidgetPicturesTest()
    {
        m_world.AddSprites(WidgetSprites());
        m_world.AddSans(kFontId, kFontFile, 13);
        m_manager->SetWidgetServices(
            [this](std::int32_t id) { return kor::shared_ptr<const graphics::FontMetrics>(m_fonts.FindDefinition(id)); },
            nullptr);
    }

    void ReleaseOnRenderThread() override { m_world.Release(); }

    // Two frames of the manager with roots placed at their boxes (the first loads sprites and
    // fonts, and fully opens a drop-down); the second read back. prepare runs once the roots are
    // placed (focus, keys).
    Picture DrawWidgets(const std::vector<std::pair<kor::shared_ptr<Component>, WidgetBox>>& widgets,
                        const std::function<void()>& prepare = {})
    {
        std::unique_ptr<RendererTextDrawer> text;
        CacheSpriteRequester sprites(m_textures.GetSpriteCache());
        return DrawRoots(
            kWidth, kHeight, widgets,
            [&](graphics::GUIManager& gui, DrawContext& context) {
                text = std::make_unique<RendererTextDrawer>(
                    gui, [this](std::int32_t id) { return m_world.GetFont(id); });
                context.sprites = &sprites;
                context.text = text.get();
            },
            prepare, [this] { m_textures.GetSpriteCache().RetryPendingLoads(); });
    }

    // A field of visibility mode visibility showing text, ready at box.
    kor::shared_ptr<Input> Field(std::uint8_t visibility, std::string_view text, const WidgetBox& box)
    {
        testing::InputPayload field;
        field.background = Frame();
        field.textStyle = WhiteText();
        field.visibilityMode = visibility;
        field.maxLength = 40;
        kor::shared_ptr<Input> input = Decoded(MakeInput(m_manager.get()), field);
        input->UpdateWidget({}, box.x, box.y);
        input->SetText(text);
        return input;
    }

    static std::uint32_t Rgb(const Picture& picture, std::int32_t x, std::int32_t y) { return RgbAt(picture, x, y); }

    // A fully covered glyph pixel: white, or the list's light selected-row text.
    static bool IsGlyphPixel(std::uint32_t rgb) { return (rgb >> 16) >= 0xE0 && ((rgb >> 8) & 0xFF) >= 0xE0; }

    // Whether two colours differ by at most 3 in each channel.
    static bool Near(std::uint32_t a, std::uint32_t b)
    {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3)
                return false;
        return true;
    }
    // colour laid over back with alpha (0-255).
    static std::uint32_t Over(std::uint32_t back, std::uint32_t colour, std::uint32_t alpha)
    {
        std::uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t b = (back >> shift) & 0xFF;
            const std::uint32_t c = (colour >> shift) & 0xFF;
            out |= ((c * alpha + b * (255 - alpha) + 127) / 255) << shift;
        }
        return out;
    }
    // The rows of box holding pixels that pass test.
    template <class Test>
    static std::vector<std::int32_t> RowsWith(const Picture& picture, const WidgetBox& box, Test test)
    {
        std::vector<std::int32_t> rows;
        for (std::int32_t y = box.y; y < box.y + box.height; ++y)
            for (std::int32_t x = box.x; x < box.x + box.width; ++x)
                if (test(Rgb(picture, x, y))) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
    // Runs of rows, split where a row is missing.
    static std::size_t Bands(const std::vector<std::int32_t>& ys)
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < ys.size(); ++i)
            count += i == 0 || ys[i] != ys[i - 1] + 1;
        return count;
    }
    // Whether box a of the picture holds the same pixels as the box of its size at b.
    static bool SameArea(const Picture& picture, const WidgetBox& a, const WidgetBox& b)
    {
        for (std::int32_t y = 0; y < a.height; ++y)
            for (std::int32_t x = 0; x < a.width; ++x)
                if (Rgb(picture, a.x + x, a.y + y) != Rgb(picture, b.x + x, b.y + y))
                    return false;
        return true;
    }

    static constexpr std::int32_t kWidth = 1280;
    static constexpr std::int32_t kHeight = 720;
    testing::DrawingWorld m_world;
    graphics::TextureManager& m_textures = m_world.m_textures;
    graphics::TextSystem& m_fonts = m_world.m_fonts;
};

// A field with a text, a three-row list and a combo box showing its selection: each frame is the
// sprite's colour at its bottom corners (one unit a pixel, straight into the back buffer), glyph pixels
// lie inside the widgets only: the field's one text line, the list's rows in three bands and the
// combo box's selected entry.
TEST_F(TextWidgetPicturesTest, FramesAndTextsOfTheTextWidgets)
{
    if (!OpenWindow(kWidth, kHeight))
        GTEST_SKIP() << "no display for drawing tests";
    testing::InputPayload field;
    field.background = Frame();
    field.textStyle = WhiteText();
    field.maxLength = 40;
    kor::shared_ptr<Input> input = Decoded(MakeInput(m_manager.get()), field);
    input->UpdateWidget({}, 20, 20);
    input->SetText("Hello");

    testing::ListPayload rows;
    rows.body = Frame();
    rows.textStyle = WhiteText();
    rows.entryHeight = 20;
    rows.texts = {"Alpha", "Beta", "Gamma"};
    rows.keys = {0, 1, 2};
    kor::shared_ptr<List> list = Decoded(MakeList(m_manager.get()), rows);

    testing::ComboPayload choice;
    choice.header = Frame();
    choice.body = Frame();
    choice.textStyle = WhiteText();
    choice.texts = {"North", "South"};
    choice.keys = {0, 1};
    choice.selected = 1;
    kor::shared_ptr<Combo> combo = Decoded(MakeCombo(m_manager.get()), choice);
    combo->UpdateWidget({}, 20, 200);

    const WidgetBox fieldBox{20, 20, 200, 24};
    const WidgetBox listBox{20, 80, 200, 80};
    const WidgetBox comboBox{20, 200, 200, 24};
    const Picture picture = DrawWidgets({{input, fieldBox}, {list, listBox}, {combo, comboBox}});

    std::vector<std::int32_t> whiteRows[3];
    std::size_t outside = 0;
    const WidgetBox boxes[3] = {fieldBox, listBox, comboBox};
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            if (!IsGlyphPixel(Rgb(picture, x, y)))
                continue;
            bool inside = false;
            for (int b = 0; b < 3; ++b) {
                const WidgetBox& box = boxes[b];
                if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) {
                    inside = true;
                    if (whiteRows[b].empty() || whiteRows[b].back() != y)
                        whiteRows[b].push_back(y);
                }
            }
            outside += !inside;
        }
    }
    for (const WidgetBox& box : boxes) {
        const std::int32_t bottom = box.y + box.height - 1;
        for (const auto& [x, y] : {std::pair{box.x, bottom}, std::pair{box.x + box.width - 1, bottom}})
            EXPECT_EQ(Rgb(picture, x, y), kFrameColour) << x << "," << y;
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(Bands(whiteRows[0]), 1u);
    EXPECT_EQ(Bands(whiteRows[1]), 3u);
    EXPECT_EQ(Bands(whiteRows[2]), 1u);
}

}  // namespace
}  // namespace kor::ui

namespace kor::ui {
namespace {

// A masked field draws its stars pixel for pixel as a field showing stars; while the last typed
// character is readable, that one as a field showing it.
TEST_F(TextWidgetPicturesTest, AMaskedFieldDrawsLikeAFieldShowingStars)
{
    if (!OpenWindow(kWidth, kHeight))
        GTEST_SKIP() << "no display for drawing tests";
    const WidgetBox boxes[4] = {{20, 20, 200, 24}, {20, 60, 200, 24}, {20, 100, 200, 24}, {20, 140, 200, 24}};
    kor::shared_ptr<Input> masked = Field(1, "abcd", boxes[0]);
    masked->m_revealCountdown = 0;  // the text set at the end shows its last character for a while
    kor::shared_ptr<Input> stars = Field(0, "****", boxes[1]);
    kor::shared_ptr<Input> revealing = Field(1, "abcd", boxes[2]);
    kor::shared_ptr<Input> lastShown = Field(0, "***d", boxes[3]);
    const Picture picture =
        DrawWidgets({{masked, boxes[0]}, {stars, boxes[1]}, {revealing, boxes[2]}, {lastShown, boxes[3]}});

    EXPECT_FALSE(RowsWith(picture, boxes[0], IsGlyphPixel).empty());
    EXPECT_TRUE(SameArea(picture, boxes[0], boxes[1]));
    EXPECT_TRUE(SameArea(picture, boxes[2], boxes[3]));
    EXPECT_FALSE(SameArea(picture, boxes[0], boxes[2]));
}

// A focused field with its last four characters selected (caret on the left) differs from the same
// field unfocused in one run of columns inside its text: the selection colour over the frame behind
// the glyphs, and the caret's white column.
TEST_F(TextWidgetPicturesTest, AFocusedFieldShowsItsSelectionAndCaret)
{
    if (!OpenWindow(kWidth, kHeight))
        GTEST_SKIP() << "no display for drawing tests";
    const WidgetBox focusedBox{20, 20, 200, 24};
    const WidgetBox plainBox{20, 60, 200, 24};
    kor::shared_ptr<Input> focused = Field(0, "Hello world", focusedBox);
    kor::shared_ptr<Input> plain = Field(0, "Hello world", plainBox);
    const Picture picture = DrawWidgets({{focused, focusedBox}, {plain, plainBox}}, [&] {
        m_manager->SetKeyboardFocus(*focused);
        for (int i = 0; i < 4; ++i)
            testing::Keystroke(*m_manager, keys::kLeft, keys::kShift);
    });
    ASSERT_EQ(focused->GetCaret(), 7u);
    ASSERT_EQ(focused->GetAnchor(), 11u);

    std::set<std::int32_t> changed;
    std::int32_t textLeft = focusedBox.width;
    std::int32_t textRight = -1;
    for (std::int32_t y = 0; y < focusedBox.height; ++y)
        for (std::int32_t x = 0; x < focusedBox.width; ++x) {
            if (IsGlyphPixel(Rgb(picture, plainBox.x + x, plainBox.y + y))) {
                textLeft = std::min(textLeft, x);
                textRight = std::max(textRight, x);
            }
            if (Rgb(picture, focusedBox.x + x, focusedBox.y + y) != Rgb(picture, plainBox.x + x, plainBox.y + y))
                changed.insert(x);
        }
    ASSERT_FALSE(changed.empty());
    const std::int32_t first = *changed.begin();
    const std::int32_t last = *changed.rbegin();
    EXPECT_EQ(static_cast<std::size_t>(last - first + 1), changed.size());
    EXPECT_GT(first, textLeft + 20);  // "Hello w" stays as it was
    EXPECT_LE(last, textRight + 2);

    const std::uint32_t fill = Over(kFrameColour, 0x777777, 0x77);
    bool filled = false;
    bool caret = false;
    for (std::int32_t y = 0; y < focusedBox.height; ++y)
        for (std::int32_t x = first; x <= last; ++x) {
            const std::uint32_t was = Rgb(picture, plainBox.x + x, plainBox.y + y);
            const std::uint32_t now = Rgb(picture, focusedBox.x + x, focusedBox.y + y);
            caret |= x == first && was != now && Near(now, 0xFFFFFF);
            if (was != kFrameColour || now == was)
                continue;
            filled |= Near(now, fill);
            EXPECT_TRUE(Near(now, fill) || (x == first && Near(now, 0xFFFFFF))) << std::hex << now << " at " << x;
        }
    EXPECT_TRUE(filled);
    EXPECT_TRUE(caret);
}

// A plain list with more rows than fit: the selected row (light text on a faint band), the hovered
// row (its colours on a stronger band), a disabled row (dark text, no band), a plain row (the style's
// white), and the scrollbar's handle at the top of its track.
TEST_F(TextWidgetPicturesTest, ListRowsShowTheirStatesBesideTheScrollbar)
{
    if (!OpenWindow(kWidth, kHeight))
        GTEST_SKIP() << "no display for drawing tests";
    testing::ListPayload rows;
    rows.body = Frame();
    rows.textStyle = WhiteText();
    rows.entryHeight = 20;
    rows.texts = {"Selected", "Hovered", "Disabled", "Plain", "Fifth", "Sixth"};
    rows.keys = {0, 1, 2, 3, 4, 5};
    rows.selected = {0};
    rows.scrollbar.background = Frame();
    rows.scrollbar.button = Frame();
    rows.scrollbar.handle = Handle();
    kor::shared_ptr<List> list = Decoded(MakeList(m_manager.get()), rows);
    list->SetEntryDisabled(2, true);
    list->m_hovered = 1;
    const WidgetBox box{20, 20, 200, 80};
    const Picture picture = DrawWidgets({{list, box}});

    const std::int32_t rowWidth = box.width - rows.scrollbar.width;
    struct RowLook {
        std::uint32_t band;
        std::uint32_t text;
    };
    const RowLook looks[4] = {{Over(kFrameColour, 0xFFFFFF, 0x33), 0xFFEE88},
                              {Over(kFrameColour, 0xFFFFFF, 0x66), 0xCC7744},
                              {kFrameColour, 0x333333},
                              {kFrameColour, 0xFFFFFF}};
    for (std::int32_t row = 0; row < 4; ++row) {
        const WidgetBox area{box.x, box.y + row * 20, rowWidth, 20};
        EXPECT_TRUE(Near(Rgb(picture, area.x + rowWidth - 4, area.y + 2), looks[row].band)) << row;
        const std::uint32_t text = looks[row].text;
        EXPECT_FALSE(RowsWith(picture, area, [text](std::uint32_t rgb) { return Near(rgb, text); }).empty()) << row;
        if (row == 1 || row == 2) {
            EXPECT_TRUE(RowsWith(picture, area, IsGlyphPixel).empty()) << row;
        }
    }
    const std::int32_t barX = box.x + rowWidth + rows.scrollbar.width / 2;
    EXPECT_TRUE(Near(Rgb(picture, barX, box.y + 25), kHandleColour));
    EXPECT_FALSE(Near(Rgb(picture, barX, box.y + 62), kHandleColour));
}

// An open drop-down list is drawn above the trees: below its header near the top of the screen,
// above it near the bottom; the header shows the selected entry.
TEST_F(TextWidgetPicturesTest, ADropDownOpensDownwardOrUpwardWhereItsRowsFit)
{
    if (!OpenWindow(kWidth, kHeight))
        GTEST_SKIP() << "no display for drawing tests";
    for (const bool low : {false, true}) {
        testing::ListPayload rows;
        rows.dropDownRows = 3;
        rows.header = rows.body = Frame();
        rows.textStyle = WhiteText();
        rows.entryHeight = 20;
        rows.texts = {"One", "Two", "Three"};
        rows.keys = {0, 1, 2};
        rows.selected = {1};
        kor::shared_ptr<List> list = Decoded(MakeList(m_manager.get()), rows);
        const WidgetBox header{300, low ? kHeight - 44 : 20, 200, 24};
        const Picture picture = DrawWidgets({{list, header}}, [&] { m_manager->SetKeyboardFocus(*list); });
        ASSERT_TRUE(list->IsOpen());
        const WidgetBox above{header.x, 0, header.width, header.y};
        const WidgetBox below{header.x, header.y + header.height, header.width, kHeight - header.y - header.height};
        EXPECT_EQ(Bands(RowsWith(picture, header, IsGlyphPixel)), 1u) << low;
        EXPECT_EQ(Bands(RowsWith(picture, low ? above : below, IsGlyphPixel)), 3u) << low;
        EXPECT_TRUE(RowsWith(picture, low ? below : above, IsGlyphPixel).empty()) << low;
    }
}

// A combo box opened by a press shows in its drop-down only the entries starting with the typed
// text, without case.
TEST_F(TextWidgetPicturesTest, AComboDropDownShowsTheEntriesMatchingTheTypedText)
{
    if (!OpenWindow(kWidth, kHeight))
        GTEST_SKIP() << "no display for drawing tests";
    testing::ComboPayload choice;
    choice.header = choice.body = Frame();
    choice.textStyle = WhiteText();
    choice.entryHeight = 20;
    choice.texts = {"Berlin", "Bern", "Bonn", "Paris"};
    choice.keys = {0, 1, 2, 3};
    kor::shared_ptr<Combo> combo = Decoded(MakeCombo(m_manager.get()), choice);
    const WidgetBox box{20, 20, 200, 24};
    const WidgetBox below{box.x, box.y + box.height, box.width, 200};
    for (const auto& [typed, shown] : {std::pair{"", 4u}, std::pair{"b", 3u}, std::pair{"be", 2u}}) {
        const Picture picture = DrawWidgets({{combo, box}}, [&] {
            combo->UpdateWidget({.x = box.x + 5, .y = box.y + 5, .pressed = true, .hovered = true}, box.x, box.y);
            testing::TypeText(*m_manager, typed);
        });
        EXPECT_EQ(Bands(RowsWith(picture, below, IsGlyphPixel)), shown) << typed;
    }
}

}  // namespace
}  // namespace kor::ui
