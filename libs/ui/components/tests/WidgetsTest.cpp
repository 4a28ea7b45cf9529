#include "ui/components/Widgets.h"

#include "core/io/ByteReader.h"
#include "core/math/Colour.h"
#include "ui/components/ColourPickers.h"
#include "ui/components/DrawContext.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/WidgetFakes.h"

#include <gtest/gtest.h>

#include <limits>

namespace kor::ui {
namespace {

using testing::ButtonRecord;
using testing::CarouselRecord;
using testing::CheckBoxRecord;

template <class Widget>
void DecodeInto(Widget& widget, const std::vector<std::uint8_t>& bytes)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    widget.Decode(reader, 6);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
}

// A frame's drawing services over recording fakes.
struct DrawWorld {
    DrawWorld()
    {
        context.canvas = &canvas;
        context.sprites = &sprites;
        context.fonts = &fonts;
    }
    testing::RecordingInterfaceCanvas canvas;
    testing::ReadySpriteRequester sprites;
    testing::FixedFontSource fonts;
    DrawContext context;

    std::vector<testing::FixedMetricFont::DrawnLine>& Lines() { return fonts.font.lines; }
};

WidgetInput Pointer(bool inside, bool pressedNow, bool held)
{
    WidgetInput input;
    input.pointerX = inside ? 5.0f : -5.0f;
    input.pointerY = inside ? 5.0f : -5.0f;
    input.hovered = inside;
    input.pressedNow = pressedNow;
    input.held = held;
    return input;
}

class ButtonTest : public ::testing::Test {
protected:
    ButtonTest() : m_button(&m_side)
    {
        m_button.m_width = 100;
        m_button.m_height = 30;
    }

    void Decode(const ButtonRecord& record) { DecodeInto(m_button, testing::WriteButtonRecord(record)); }

    // One input step, then the press animation moved on by seconds.
    std::int32_t Step(bool inside, bool pressedNow, bool held, float seconds = 0.05f)
    {
        WidgetInput input = Pointer(inside, pressedNow, held);
        input.side = &m_inputSide;
        m_button.HandleInput(input, 0, 0);
        m_button.m_press.Animate(seconds);
        return m_button.m_valueState;
    }

    testing::RecordingLinkedObjectSide m_side;
    testing::RecordingWidgetInputSide m_inputSide;
    Button m_button;
};

TEST_F(ButtonTest, ClickModes)
{
    struct Scripted {
        bool inside, pressedNow, held;
        std::int32_t valueState;
    };
    struct Case {
        std::uint8_t clickMode;
        std::vector<Scripted> steps;
        int drops;
    };
    const Case cases[] = {
        // 0: pressed at the press, clicked once the press flash (0.2 s, steps of 0.05 s) is over.
        {0, {{true, true, true, 1}, {true, false, true, 1}, {true, false, false, 1}, {true, false, false, 1},
             {true, false, false, 2}}, 0},
        // 1: a click at the press.
        {1, {{true, true, true, 2}, {true, false, true, 2}, {true, false, false, 2}}, 0},
        // 2: a click at a release inside; a release outside drops what the manager holds.
        {2, {{true, true, true, 1}, {true, false, false, 2}, {false, false, false, 2}}, 0},
        {2, {{true, true, true, 1}, {false, false, true, 1}, {false, false, false, 1}}, 1},
        // 4: a click at the press, without a toggle.
        {4, {{true, true, true, 2}, {false, false, false, 2}}, 0},
    };
    for (const Case& c : cases) {
        m_button.~Button();
        new (&m_button) Button(&m_side);
        m_button.m_width = 100;
        m_button.m_height = 30;
        m_inputSide.dropped.clear();
        Decode({.clickMode = c.clickMode});
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& s = c.steps[i];
            EXPECT_EQ(Step(s.inside, s.pressedNow, s.held), s.valueState)
                << "mode " << int(c.clickMode) << " step " << i;
        }
        EXPECT_EQ(m_inputSide.dropped.size(), static_cast<std::size_t>(c.drops)) << int(c.clickMode);
        EXPECT_FALSE(m_button.m_press.checked);
    }
    // Acknowledged (3) returns to idle at the next input.
    m_button.AcknowledgeChange();
    EXPECT_EQ(m_button.m_valueState, kWidgetAcknowledged);
    EXPECT_EQ(Step(false, false, false), kWidgetIdle);
}

TEST_F(ButtonTest, ToggleFlipsAtEachPressAndReportsBothValues)
{
    Decode({.canToggle = true, .clickMode = 1});
    for (int press = 1; press <= 3; ++press) {
        EXPECT_EQ(Step(true, true, true), kWidgetClicked);
        EXPECT_TRUE(m_button.HasChange());
        const std::int32_t value = press % 2;
        EXPECT_EQ(m_button.GetValue(), value);
        EXPECT_EQ(m_button.GetPreviousValue(), 1 - value);
        m_button.AcknowledgeChange();
        Step(true, false, false, 0.3f);
    }
}

TEST_F(ButtonTest, AutoRepeatStepsAtThePressThe20thThenEvery10th)
{
    Decode({.clickMode = 3});
    std::vector<int> clicks;
    for (int step = 0; step <= 45; ++step) {
        if (Step(true, step == 0, true) == kWidgetClicked)
            clicks.push_back(step);
        m_button.m_valueState = kWidgetIdle;
    }
    EXPECT_EQ(clicks, (std::vector<int>{0, 20, 30, 40}));
}

TEST_F(ButtonTest, DecodingAgainKeepsStateUnlessTheKindOrModeChanges)
{
    Decode({.canToggle = true, .clickMode = 1});
    Step(true, true, true);
    ASSERT_TRUE(m_button.m_press.checked);
    ASSERT_TRUE(m_button.m_press.hovered);
    Decode({.canToggle = true, .clickMode = 1});
    EXPECT_TRUE(m_button.m_press.checked);
    EXPECT_TRUE(m_button.m_press.hovered);
    Decode({.canToggle = true, .clickMode = 0});
    EXPECT_TRUE(m_button.m_press.checked);  // still a toggle button
    EXPECT_FALSE(m_button.m_press.hovered);
    EXPECT_EQ(m_button.m_press.behaviourKind, 0);
    Decode({.canToggle = false, .clickMode = 0});
    EXPECT_FALSE(m_button.m_press.checked);
    EXPECT_EQ(m_button.m_press.visualStyle, 1);
    // Inactive: no input, and the value state goes back to idle.
    m_button.m_valueState = kWidgetClicked;
    Decode({.active = false});
    EXPECT_EQ(m_button.m_valueState, kWidgetIdle);
    EXPECT_EQ(Step(true, true, true), kWidgetIdle);
}

TEST_F(ButtonTest, DrawsSpriteAndLabel)
{
    DrawWorld world;
    Decode({.colour = 0x102030, .sprite = {.spriteId = 5, .edges = {4, 2, 4, 2}}, .label = {.fontId = 3, .text = "OK"}});
    m_button.Draw(&world.context, 10, 20, 0.0f);
    ASSERT_FALSE(world.canvas.sprites.calls.empty());
    EXPECT_EQ(world.canvas.sprites.calls[0].colour & 0xff, 255u);
    // Offsets 255 take the sprite's edges: the area is 8 narrower and 4 lower, the label centred.
    std::int32_t area[4];
    m_button.GetLabelArea(10, 20, area);
    EXPECT_EQ(area[0], 14);
    EXPECT_EQ(area[1], 22);
    EXPECT_EQ(area[2], 92);
    EXPECT_EQ(area[3], 26);
    ASSERT_EQ(world.Lines().size(), 1u);
    EXPECT_EQ(world.Lines()[0].x, 14 + (92 - 12) / 2);
    EXPECT_EQ(world.Lines()[0].y, 22 + (26 - 10) / 2 + 10);
    EXPECT_EQ(world.Lines()[0].colour, 0x102030ffu);
    // Without a sprite the offsets are ignored.
    Decode({.sprite = {.spriteId = -1, .edges = {4, 2, 4, 2}}, .label = {.fontId = 3, .text = "OK"}});
    m_button.GetLabelArea(10, 20, area);
    EXPECT_EQ(area[2], 100);
    EXPECT_EQ(area[3], 30);

    // A drag source at half alpha; transparency 255 draws nothing at all.
    Decode({.transparency = 55, .sprite = {.spriteId = 5}, .label = {.fontId = 3, .text = "OK"}});
    world.canvas.sprites.calls.clear();
    world.context.dragged = &m_button;
    m_button.Draw(&world.context, 0, 0, 0.0f);
    ASSERT_FALSE(world.canvas.sprites.calls.empty());
    EXPECT_EQ(world.canvas.sprites.calls[0].colour & 0xff, 100u);
    world.context.dragged = nullptr;
    Decode({.transparency = 255, .sprite = {.spriteId = 5}, .label = {.fontId = 3, .text = "OK"}});
    world.canvas.sprites.calls.clear();
    world.Lines().clear();
    m_button.Draw(&world.context, 0, 0, 0.0f);
    EXPECT_TRUE(world.canvas.sprites.calls.empty());
    EXPECT_TRUE(world.Lines().empty());
}

TEST(LabelTest, LinesThatDoNotFitAndJustification)
{
    DrawWorld world;
    TextStyle label;
    label.fontId = 3;
    label.colour = 0xffffff;
    label.alignHorizontal = 0;
    label.alignVertical = 0;
    // Three lines of text in a box two lines high: two lines, the second cut with "...".
    DrawLabel(&world.context, label, "aaaa bbbb cccc", 0, 0, 30, 20, 0xffffffff, 255);
    ASSERT_EQ(world.Lines().size(), 2u);
    EXPECT_EQ(world.Lines()[0].text, "aaaa");
    EXPECT_EQ(world.Lines()[1].text, "bb...");
    EXPECT_EQ(world.Lines()[1].y - world.Lines()[0].y, 10);
    // Justified: one line, the free width shared out over its spaces.
    world.Lines().clear();
    label.alignHorizontal = 3;
    DrawLabel(&world.context, label, "a b c", 0, 0, 60, 10, 0xffffffff, 255);
    ASSERT_EQ(world.Lines().size(), 1u);
    EXPECT_EQ(world.Lines()[0].spacePadding, (60 - 30) / 2);
    // Right alignment; an alignment outside the table draws no line; a zero line height nothing.
    world.Lines().clear();
    label.alignHorizontal = 2;
    DrawLabel(&world.context, label, "abc", 5, 0, 60, 10, 0xffffffff, 255);
    ASSERT_EQ(world.Lines().size(), 1u);
    EXPECT_EQ(world.Lines()[0].x, 5 + 60 - 18);
    world.Lines().clear();
    label.alignHorizontal = 7;
    DrawLabel(&world.context, label, "abc", 5, 0, 60, 10, 0xffffffff, 255);
    EXPECT_TRUE(world.Lines().empty());
    label.alignHorizontal = 0;
    world.fonts.font.lineHeight = 0;
    DrawLabel(&world.context, label, "abc", 5, 0, 60, 10, 0xffffffff, 255);
    EXPECT_TRUE(world.Lines().empty());
}

TEST_F(ButtonTest, LinkedObject)
{
    DrawWorld world;
    m_side.icon = kor::shared_ptr<graphics::Sprite>(kor::MakeShared<int>(0),
                                                    reinterpret_cast<graphics::Sprite*>(&world.sprites.texel));
    Decode({.showLinkedObject = true, .labelFromLinkedObject = true, .label = {.fontId = 3, .text = "own"}});
    m_button.SetGraphicId(995);
    m_button.SetGraphicSource(12);
    m_button.Draw(&world.context, 0, 0, 0.0f);
    ASSERT_EQ(m_side.requests.size(), 1u);
    EXPECT_EQ(m_side.requests[0].itemId, 995);
    EXPECT_EQ(m_side.requests[0].amount, 12);
    EXPECT_EQ(m_side.requests[0].width, 100);
    EXPECT_FALSE(m_side.requests[0].playerAppearance);
    EXPECT_EQ(m_side.uses.size(), 1u);  // a new rendering without flags 0x20 / 0x40 is recorded
    ASSERT_EQ(world.Lines().size(), 1u);
    EXPECT_EQ(world.Lines()[0].text, "Item 995 x12");
    EXPECT_EQ(world.canvas.sprites.Count(testing::RecordingSpriteCanvas::Kind::Stretched), 1);
    m_button.Draw(&world.context, 0, 0, 0.0f);
    EXPECT_EQ(m_side.requests.size(), 1u);  // the holder has its sprite
    // Another id keeps the holder and renders again; -1 destroys it.
    m_button.SetGraphicId(996);
    ASSERT_NE(m_button.GetIconHolder(), nullptr);
    EXPECT_EQ(m_button.GetIconHolder()->iconKey, -1);
    m_button.Draw(&world.context, 0, 0, 0.0f);
    EXPECT_EQ(m_side.requests.size(), 2u);
    m_button.SetGraphicId(-1);
    EXPECT_EQ(m_button.GetIconHolder(), nullptr);
    EXPECT_EQ(m_side.cancels, 2);

    // An item the side cannot show is asked for once, not at every draw, until the id changes.
    m_side.unknownItem = 404;
    m_button.SetGraphicId(404);
    for (int frame = 0; frame < 3; ++frame)
        m_button.Draw(&world.context, 0, 0, 0.0f);
    EXPECT_EQ(m_side.requests.size(), 3u);
    m_button.SetGraphicId(995);
    m_button.Draw(&world.context, 0, 0, 0.0f);
    EXPECT_EQ(m_side.requests.size(), 4u);

    // With flag 0x20 (the player's appearance) or 0x40 the icon is not recorded as used.
    for (std::uint8_t flag : {ItemIconHolder::kPlayerAppearance, ItemIconHolder::kNoPreload}) {
        Button other(&m_side);
        other.m_width = 32;
        other.m_height = 32;
        other.m_showLinkedObject = true;
        other.m_sprite.flags = flag;
        other.SetGraphicId(7);
        const std::size_t uses = m_side.uses.size();
        other.RequestResources();
        EXPECT_EQ(m_side.uses.size(), uses) << int(flag);
        EXPECT_EQ(m_side.requests.back().playerAppearance, flag == ItemIconHolder::kPlayerAppearance);
    }
}

TEST(CheckBoxTest, BoxTextAreaAndAlignments)
{
    struct Case {
        std::uint8_t alignment;
        std::int32_t boxX, textX;
        std::uint8_t textAlign;
    };
    const Case cases[] = {
        {255, 0, 25, 0},  // -1: box left, text left after it
        {1, 80, 0, 2},
        {2, 0, 25, 2},
        {0, 80, 0, 0},
    };
    for (const Case& c : cases) {
        DrawWorld world;
        CheckBox check;
        check.m_width = 100;
        check.m_height = 20;
        DecodeInto(check, testing::WriteCheckBoxRecord(
                              {.alignment = c.alignment, .sprite = {.spriteId = 9}, .label = {.fontId = 3, .text = "x"}}));
        EXPECT_EQ(check.m_alignment, c.alignment == 255 ? -1 : c.alignment);
        check.m_label.alignHorizontal = 1;  // overwritten by every draw
        check.m_label.alignVertical = 0;
        check.Draw(&world.context, 0, 0, 0.0f);
        ASSERT_FALSE(world.canvas.sprites.calls.empty());
        EXPECT_EQ(world.canvas.sprites.calls[0].x, c.boxX) << int(c.alignment);
        EXPECT_EQ(world.canvas.sprites.calls[0].width, 20) << int(c.alignment);
        EXPECT_EQ(world.canvas.sprites.calls[0].height, 20) << int(c.alignment);
        EXPECT_EQ(check.m_label.alignHorizontal, c.textAlign);
        EXPECT_EQ(check.m_label.alignVertical, 1);
        ASSERT_EQ(world.Lines().size(), 1u);
        const std::int32_t areaWidth = 75;
        EXPECT_EQ(world.Lines()[0].x, c.textX + (c.textAlign == 2 ? areaWidth - 6 : 0)) << int(c.alignment);
    }
    // A box wider than the component leaves a text area of 0.
    CheckBox narrow;
    narrow.m_width = 10;
    narrow.m_height = 20;
    std::int32_t x = 0, width = -1;
    std::uint8_t align = 0;
    narrow.GetTextArea(0, x, width, align);
    EXPECT_EQ(width, 0);
}

TEST(CheckBoxTest, TickedStateAndInput)
{
    CheckBox check;
    check.m_width = 20;
    check.m_height = 20;
    DecodeInto(check, testing::WriteCheckBoxRecord({.ticked = 1, .boxSize = 12}));
    EXPECT_TRUE(check.m_press.checked);
    EXPECT_TRUE(check.m_press.shownChecked);
    EXPECT_EQ(check.m_boxSize, 12);
    check.m_press.visualStyle = 1;  // not a toggle: the ticked byte is read past
    DecodeInto(check, testing::WriteCheckBoxRecord({.ticked = 0, .boxSize = 14}));
    EXPECT_TRUE(check.m_press.checked);
    EXPECT_EQ(check.m_boxSize, 14);
    check.m_press.visualStyle = 4;
    // A click inside flips the ticked state and reports it.
    check.HandleInput(Pointer(true, true, true), 0, 0);
    EXPECT_TRUE(check.HasChange());
    EXPECT_EQ(check.GetValue(), 0);
    EXPECT_EQ(check.GetPreviousValue(), 1);
    // Asking whether resources are ready performs a press when idle.
    check.AcknowledgeChange();
    check.m_press.Animate(0.3f);
    check.HandleInput(Pointer(false, false, false), 0, 0);
    EXPECT_TRUE(check.AreResourcesReady());
    EXPECT_EQ(check.GetValue(), 1);
}

class CarouselTest : public ::testing::Test {
protected:
    CarouselTest()
    {
        m_carousel.m_flags |= Component::kFlagActive;
        m_carousel.m_width = 200;
        m_carousel.m_height = 40;
        for (std::int32_t id : {100, 200, 300})
            EXPECT_TRUE(m_carousel.AddTextEntry(id, "entry " + std::to_string(id)));
        m_carousel.m_arrowOffset = 0;
        m_carousel.m_margins[0] = m_carousel.m_margins[1] = m_carousel.m_margins[2] = m_carousel.m_margins[3] = 0;
    }

    // A click on the right (or left) arrow: pressed, then released a frame later.
    void ClickArrow(bool right)
    {
        WidgetInput input;
        input.pointerX = right ? 190.0f : 10.0f;
        input.pointerY = 20.0f;
        input.hovered = true;
        input.pressedNow = true;
        input.held = true;
        m_carousel.HandleInput(input, 0, 0);
        input.pressedNow = input.held = false;
        m_carousel.HandleInput(input, 0, 0);
        for (int frame = 0; frame < 3; ++frame) {  // the press flash passes
            m_carousel.m_left.Animate(0.1f);
            m_carousel.m_right.Animate(0.1f);
        }
    }

    Carousel m_carousel;
};

TEST_F(CarouselTest, ArrowsSkipDisabledEntriesAndWrap)
{
    EXPECT_EQ(m_carousel.m_selected, 0);
    m_carousel.m_entries[1].enabled = 0;
    ClickArrow(true);
    EXPECT_EQ(m_carousel.m_selected, 2);
    ClickArrow(true);
    EXPECT_EQ(m_carousel.m_selected, 0);
    ClickArrow(false);
    EXPECT_EQ(m_carousel.m_selected, 2);
    // The manager sees the change with both ids.
    EXPECT_TRUE(m_carousel.HasChange());
    EXPECT_EQ(m_carousel.GetValue(), 100);
    EXPECT_EQ(m_carousel.GetNewValue(), 300);
    m_carousel.AcknowledgeChange();
    EXPECT_FALSE(m_carousel.HasChange());
}

TEST_F(CarouselTest, NothingElseEnabledLeavesTheSelection)
{
    m_carousel.m_entries[1].enabled = 0;
    m_carousel.m_entries[2].enabled = 0;
    ClickArrow(true);
    ClickArrow(false);
    m_carousel.Turn(1.0f);
    EXPECT_TRUE(m_carousel.HandleDrag(100, 0));
    EXPECT_EQ(m_carousel.m_selected, 0);
    // From no selection, with nothing enabled, the walk ends after one pass.
    m_carousel.m_entries[0].enabled = 0;
    m_carousel.m_selected = Carousel::kNone;
    ClickArrow(true);
    m_carousel.Turn(-3.0f);
    EXPECT_EQ(m_carousel.m_selected, Carousel::kNone);
    EXPECT_EQ(m_carousel.GetNewValue(), 0);
}

TEST_F(CarouselTest, DragAndWheelTurn)
{
    m_carousel.m_selected = 1;
    EXPECT_TRUE(m_carousel.HandleDrag(50, 0));  // a quarter of the width: half a turn
    EXPECT_EQ(m_carousel.m_selected, 1);
    EXPECT_TRUE(m_carousel.HandleDrag(50, 0));  // a whole turn: the previous entry
    EXPECT_EQ(m_carousel.m_selected, 0);
    WidgetInput wheel;
    wheel.hovered = true;
    wheel.wheel = 5.0f;
    m_carousel.HandleInput(wheel, 0, 0);
    EXPECT_EQ(m_carousel.m_selected, 2);  // once, wrapping
    wheel.wheel = -10.0f;                 // two turns forward
    m_carousel.HandleInput(wheel, 0, 0);
    EXPECT_EQ(m_carousel.m_selected, 1);
    // A huge turn takes whole steps at once (3e9 is a multiple of the three entries); non-finite
    // turns and drags over no width change nothing.
    m_carousel.Turn(3e9f);
    EXPECT_EQ(m_carousel.m_selected, 1);
    m_carousel.Turn(std::numeric_limits<float>::infinity());
    m_carousel.Turn(std::numeric_limits<float>::quiet_NaN());
    const std::uint16_t after = m_carousel.m_selected;
    EXPECT_EQ(after, 1);
    m_carousel.m_width = 0;
    EXPECT_TRUE(m_carousel.HandleDrag(100, 0));
    EXPECT_EQ(m_carousel.m_selected, after);
    EXPECT_FLOAT_EQ(m_carousel.m_turns, 0.0f);
}

TEST_F(CarouselTest, EntriesAndValues)
{
    EXPECT_FALSE(m_carousel.AddTextEntry(200, "again"));
    EXPECT_TRUE(m_carousel.AddIconEntry(400, 77));
    m_carousel.m_selected = 9;
    EXPECT_EQ(m_carousel.GetNewValue(), 0);
    m_carousel.ClearEntries();
    EXPECT_EQ(m_carousel.m_selected, Carousel::kNone);
    EXPECT_EQ(m_carousel.GetValue(), 0);
    EXPECT_TRUE(m_carousel.AddIconEntry(5, 77));
    EXPECT_EQ(m_carousel.m_selected, 0);
    EXPECT_EQ(m_carousel.m_acknowledged, 0);
}

TEST(CarouselRecordTest, DecodeGeometryAndDraw)
{
    Carousel carousel;
    carousel.m_width = 200;
    carousel.m_height = 40;
    DecodeInto(carousel, testing::WriteCarouselRecord({.icons = {11, 12},
                                                       .ids = {1, 2},
                                                       .selection = 1,
                                                       .arrowOffset = 3,
                                                       .arrow = {.spriteId = 8},
                                                       .background = {.spriteId = 9, .edges = {6, 4, 6, 4}}}));
    ASSERT_EQ(carousel.m_entries.size(), 2u);
    EXPECT_EQ(carousel.m_entries[0].iconId, 11);
    EXPECT_EQ(carousel.m_entries[1].id, 2);
    EXPECT_EQ(carousel.m_selected, 1);
    EXPECT_EQ(carousel.GetValue(), 2);
    // Margins 255 take the background's edges.
    const Carousel::Geometry g = carousel.GetGeometry(0, 0);
    EXPECT_EQ(g.contentX + g.leftArrowX, 6 + 3);
    EXPECT_EQ(g.contentX + g.rightArrowX + 20, 200 - 6 - 3);
    EXPECT_EQ(g.contentY, 4);
    EXPECT_EQ(g.contentHeight, 32);
    EXPECT_EQ(g.arrowY, (32 - 20) / 2);

    DrawWorld world;
    carousel.Draw(&world.context, 0, 0, 0.0f);
    EXPECT_EQ(world.sprites.keys.size(), 4u);  // two icons, background, arrows
    EXPECT_EQ(carousel.m_entries[0].spriteKey, 11 | 0x40000);
    // The right arrow is the left one's frames mirrored.
    const auto& calls = world.canvas.sprites.calls;
    ASSERT_GE(calls.size(), 2u);
    const auto& left = calls[calls.size() - 2];
    const auto& right = calls.back();
    EXPECT_EQ(left.x, 9);
    EXPECT_EQ(right.x, 200 - 9 - 20);
    EXPECT_LT(right.u1, right.u0);
    EXPECT_GT(left.u1, left.u0);

    // With texts the icon count is read past; a wrong id count stops the record there.
    Carousel texts;
    DecodeInto(texts, testing::WriteCarouselRecord({.texts = {"a", "b"}, .icons = {5, 6, 7}, .ids = {4, 5}}));
    ASSERT_EQ(texts.m_entries.size(), 2u);
    EXPECT_EQ(texts.m_entries[0].iconId, -1);
    EXPECT_EQ(texts.m_entries[1].text, "b");
    const std::vector<std::uint8_t> bad = testing::WriteCarouselRecord({.texts = {"a"}, .ids = {4, 5}, .arrowWidth = 50});
    io::ByteReader reader(bad.data(), bad.size());
    texts.Decode(reader, 6);
    EXPECT_EQ(texts.m_arrowWidth, 20);
    // A text count beyond the record's bytes is refused before anything is made.
    const std::vector<std::uint8_t> huge{1, 0xff, 0xff, 0};
    io::ByteReader cut(huge.data(), huge.size());
    texts.Decode(cut, 6);
    EXPECT_TRUE(cut.HasFailed());
    EXPECT_EQ(texts.m_entries.size(), 1u);
}


TEST(ColourPickerTest, HueBarBandsAndShadeGridCells)
{
    const std::uint32_t* table = math::BuildColourPaletteHsv();
    testing::RecordingInterfaceCanvas canvas;
    DrawContext context;
    context.canvas = &canvas;
    HueBar bar(nullptr);
    bar.m_width = 30;
    bar.m_height = 64;
    bar.Draw(&context, 5, 7, 0.0f);
    ASSERT_EQ(canvas.calls.size(), 64u);
    for (std::size_t i = 0; i < 64; ++i) {
        const auto& band = canvas.calls[i];
        const std::uint32_t hue = 63 - static_cast<std::uint32_t>(i);
        EXPECT_EQ(band.y0, 7 + static_cast<float>(i)) << i;  // hue 63 on top
        EXPECT_EQ(band.y1, 2.0f) << i;                       // one row and the overlap row
        EXPECT_EQ(band.x0, 5.0f);
        EXPECT_EQ(band.x1, 30.0f);
        EXPECT_EQ(band.colour, (table[hue << 10 | 0x3ff] & 0xffffff) << 8 | 0xff) << i;
    }
    canvas.calls.clear();
    ShadeGrid grid(nullptr);
    grid.m_width = 256;
    grid.m_height = 80;
    grid.m_colour = 0x41;  // hue 1
    grid.Draw(&context, 0, 0, 0.0f);
    ASSERT_EQ(canvas.calls.size(), 8u * 128u);
    const auto& first = canvas.calls.front();  // saturation 7, lightness 127: top right
    EXPECT_EQ(first.x0, 254.0f);
    EXPECT_EQ(first.y0, 0.0f);
    EXPECT_EQ(first.x1, 3.0f);
    EXPECT_EQ(first.y1, 11.0f);
    EXPECT_EQ(first.colour, (table[1 << 10 | 7 << 7 | 127] & 0xffffff) << 8 | 0xff);
    const auto& last = canvas.calls.back();  // saturation 0, lightness 0: bottom left
    EXPECT_EQ(last.x0, 0.0f);
    EXPECT_EQ(last.y0, 70.0f);
    EXPECT_EQ(last.colour, (table[1 << 10] & 0xffffff) << 8 | 0xff);
}

}  // namespace
}  // namespace kor::ui
