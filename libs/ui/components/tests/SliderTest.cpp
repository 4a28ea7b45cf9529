#include "ui/components/Slider.h"

#include "core/io/ByteReader.h"
#include "ui/components/DrawContext.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/Stylesheet.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/ValueWidgetRecords.h"
#include "ui/components/testing/WidgetFakes.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace kor::ui {
namespace {

using LabelTexts = std::array<std::string, 3>;

TEST(SliderTest, SetupRules)
{
    struct Case {
        std::int32_t minimum, maximum, value, scale, tick;
        bool accepted;
    };
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {0, 100, 40, 10, 10, true},
        {100, 100, 100, 1, 1, false},   // empty range
        {0, 100, 101, 10, 10, false},   // value above
        {0, 100, -10, 10, 10, false},   // value below
        {0, 100, 40, 0, 10, false},     // scale below 1
        {0, 100, 40, 101, 10, false},   // scale beyond the range
        {0, 100, 40, 10, 0, false},     // tick below 1
        {0, 100, 40, 10, 101, false},   // tick beyond the range
        {0, 100, 40, 10, 30, false},    // the range is not whole ticks
        {0, 100, 45, 10, 10, false},    // the value is not on a tick
        {-5, 15, 5, 1, 5, true},
        {kMin, kMax, 1, 1, 1, true},    // the whole 32-bit range
        {kMin, kMax, -1, kMax, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.minimum << ".." << c.maximum << " v" << c.value << " s" << c.scale
                                          << " t" << c.tick);
        Slider slider;
        slider.m_labels = {"x"};
        EXPECT_EQ(slider.Setup(c.minimum, c.maximum, c.value, c.scale, c.tick), c.accepted);
        EXPECT_EQ(slider.m_value, c.accepted ? c.value : 0);
        EXPECT_EQ(slider.m_labels.empty(), c.accepted);
    }
    Slider slider;
    ASSERT_TRUE(slider.Setup(0, 100, 40, 10, 10));
    EXPECT_FALSE(slider.SetValue(40, true));
    EXPECT_FALSE(slider.SetValue(45, true));
    EXPECT_FALSE(slider.SetValue(110, true));
    EXPECT_TRUE(slider.SetValue(60, false));
    EXPECT_FALSE(slider.m_valueChanged);
    EXPECT_TRUE(slider.SetValue(70, true));
    EXPECT_TRUE(slider.m_valueChanged);
}

TEST(SliderTest, NotchesFitTheInnerTrack)
{
    Slider slider;
    ASSERT_TRUE(slider.Setup(0, 100, 0, 1, 10));
    struct Case {
        std::int32_t inner, count;
        float spacing;
    };
    const Case cases[] = {{100, 9, 10}, {150, 9, 15}, {60, 4, 12}, {40, 0, 0}, {0, 0, 0}, {-30, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        const SliderNotches notches = slider.ComputeNotches(c.inner);
        EXPECT_EQ(notches.count, c.count);
        if (c.count != 0) {
            EXPECT_FLOAT_EQ(notches.spacing, c.spacing);
        }
    }
    // 0..70 in ticks of 10: 7 steps has no divisor, so crowded notches are not drawn.
    ASSERT_TRUE(slider.Setup(0, 70, 0, 1, 10));
    EXPECT_EQ(slider.ComputeNotches(50).count, 0);
    EXPECT_EQ(slider.ComputeNotches(70).count, 6);
    // Never set up (tick 0) or notch size 0: none.
    EXPECT_EQ(Slider().ComputeNotches(1000).count, 0);
    slider.m_notchSize = 0;
    EXPECT_EQ(slider.ComputeNotches(1000).count, 0);

    // Drawn: 100 inner pixels (width 120, offsets 10, sprite edges 0) at (0, 0): notches 8 wide,
    // 28 tall, at 10 + 10 j - 4.
    testing::RecordingInterfaceCanvas canvas;
    testing::ReadySpriteRequester sprites;
    DrawContext context;
    context.canvas = &canvas;
    context.sprites = &sprites;
    Slider drawn;
    drawn.m_width = 120;
    drawn.m_height = 55;
    drawn.m_notchSprite.spriteId = 7;
    ASSERT_TRUE(drawn.Setup(0, 100, 0, 1, 10));
    drawn.Draw(&context, 0, 0, 0);
    ASSERT_EQ(canvas.sprites.calls.size(), 9u);
    for (int j = 1; j <= 9; ++j) {
        const auto& call = canvas.sprites.calls[j - 1];
        EXPECT_EQ(call.x, 10 + 10 * j - 4);
        EXPECT_EQ(call.y, (55 - 15 - 20 - 8) / 2);
        EXPECT_EQ(call.width, 8);
        EXPECT_EQ(call.height, 28);
    }
}

TEST(SliderTest, LabelTexts)
{
    struct Case {
        std::int32_t scale, tick;
        LabelTexts texts;
    };
    const Case cases[] = {
        {10, 5, {"0.00", "5.00", "10.00"}},
        {10, 10, {"0", "50", "100"}},
        {1, 10, {"0", "50", "100"}},
        {0, 10, {"0", "50", "100"}},   // a scale of 0 from a record prints whole numbers
        {-3, 10, {"0", "50", "100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Slider slider;
        slider.m_maximum = 100;
        slider.m_value = 50;
        slider.m_scale = c.scale;
        slider.m_tick = c.tick;
        EXPECT_EQ(slider.GetLabelTexts(), c.texts);
    }
}

class SliderInputTest : public ::testing::Test {
protected:
    // 220 wide at (100, 50): the track runs from x 110 over 200 pixels, rows 60 to 80.
    SliderInputTest()
    {
        m_slider.m_width = 220;
        m_slider.m_height = 55;
        EXPECT_TRUE(m_slider.Setup(0, 100, 0, 1, 10));
    }
    void Step(float px, float py, bool pressedNow, bool held, bool hovered = true, float wheel = 0)
    {
        m_slider.HandleInput({.pointerX = px,
                              .pointerY = py,
                              .pressedNow = pressedNow,
                              .held = held,
                              .hovered = hovered,
                              .wheel = wheel},
                             100, 50);
    }
    Slider m_slider;
};

TEST_F(SliderInputTest, DragCommitsOnReleaseAndCancelsOutside)
{
    // 37 % of the track shows 40 while dragging and commits it on release.
    Step(110 + 74, 70, true, true);
    EXPECT_TRUE(m_slider.m_dragging);
    EXPECT_EQ(m_slider.GetShownValue(), 40);
    EXPECT_EQ(m_slider.m_value, 0);
    Step(110 + 74, 70, false, false);
    EXPECT_FALSE(m_slider.m_dragging);
    EXPECT_EQ(m_slider.m_value, 40);
    EXPECT_TRUE(m_slider.m_valueChanged);

    // A drag released 25 pixels left of the slider is cancelled.
    m_slider.m_valueChanged = false;
    Step(110 + 150, 70, true, true);
    EXPECT_EQ(m_slider.GetShownValue(), 80);
    Step(100 - 25, 70, false, false, false);
    EXPECT_FALSE(m_slider.m_dragging);
    EXPECT_EQ(m_slider.m_value, 40);
    EXPECT_FALSE(m_slider.m_valueChanged);

    // A press beside the track and thumb starts nothing.
    Step(110 + 100, 95, true, true);
    EXPECT_FALSE(m_slider.m_dragging);
}

TEST_F(SliderInputTest, WheelStepsOneTickPerFiveSteps)
{
    ASSERT_TRUE(m_slider.SetValue(50, false));
    for (int i = 0; i < 5; ++i)
        Step(0, 0, false, false, true, 1);
    EXPECT_EQ(m_slider.m_value, 40);
    EXPECT_TRUE(m_slider.m_valueChanged);
    Step(0, 0, false, false, true, -10);
    EXPECT_EQ(m_slider.m_value, 60);
    // At the minimum nothing is reported; huge and non-finite turns stay in range.
    ASSERT_TRUE(m_slider.SetValue(0, false));
    m_slider.m_valueChanged = false;
    Step(0, 0, false, false, true, 5);
    EXPECT_EQ(m_slider.m_value, 0);
    EXPECT_FALSE(m_slider.m_valueChanged);
    Step(0, 0, false, false, true, -3e9f);
    EXPECT_EQ(m_slider.m_value, 100);
    Step(0, 0, false, false, true, std::numeric_limits<float>::infinity());
    Step(0, 0, false, false, true, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m_slider.m_value, 100);
    // Not hovered: no wheel.
    Step(0, 0, false, false, false, 5);
    EXPECT_EQ(m_slider.m_value, 100);
}

TEST_F(SliderInputTest, UnsetTickOrNoTrackTakesNoPointer)
{
    // A record's tick of 0 or a width inside the offsets: no drag, no wheel, no division by zero.
    m_slider.m_tick = 0;
    Step(110 + 74, 70, true, true, true, 5);
    EXPECT_FALSE(m_slider.m_dragging);
    EXPECT_EQ(m_slider.m_value, 0);
    m_slider.m_tick = 10;
    m_slider.m_width = 20;
    Step(110, 70, true, true);
    EXPECT_FALSE(m_slider.m_dragging);
    EXPECT_FALSE(m_slider.m_hovered);
}

TEST_F(SliderInputTest, LabelsFollowTheThumbWhileDragging)
{
    ASSERT_TRUE(m_slider.Setup(0, 2, 0, 1, 1));
    m_slider.m_labels = {"Low", "Mid", "High"};
    m_slider.m_text.fontId = 3;
    testing::RecordingInterfaceCanvas canvas;
    testing::FixedFontSource fonts;
    DrawContext context;
    context.canvas = &canvas;
    context.fonts = &fonts;
    const auto middle = [&] {
        fonts.font.lines.clear();
        m_slider.Draw(&context, 100, 50, 0.016f);
        return fonts.font.lines.size() == 3 ? fonts.font.lines[1].text : std::string();
    };
    EXPECT_EQ(middle(), "Low");
    Step(110 + 100, 70, true, true);
    EXPECT_EQ(middle(), "Mid");
    Step(110 + 190, 70, false, true);
    EXPECT_EQ(middle(), "High");
    // Left, centre and right of the 200-pixel track.
    EXPECT_EQ(fonts.font.lines[0].x, 110);
    EXPECT_EQ(fonts.font.lines[1].x, 110 + 100 - 12);
    EXPECT_EQ(fonts.font.lines[2].x, 310 - 24);
    Step(110 + 190, 70, false, false);
    EXPECT_EQ(m_slider.m_value, 2);
}

TEST(SliderRecordTest, DecodeAndTrackFill)
{
    const auto bytes = testing::WriteSliderRecord({.value = 30,
                                                   .scale = 10,
                                                   .labels = {"lo", "hi"},
                                                   .text = {.fontId = 3, .text = ""},
                                                   .track = {.spriteId = 1, .edges = {4, 0, 6, 0}},
                                                   .notch = {.spriteId = -1},
                                                   .thumb = {.spriteId = -1}});
    io::ByteReader reader(bytes.data(), bytes.size());
    Slider slider;
    slider.Decode(reader, 6);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(slider.m_value, 30);
    EXPECT_EQ(slider.m_labels, (std::vector<std::string>{"lo", "hi"}));
    EXPECT_EQ(slider.m_thumbWidth, 30);

    // Width 130: track 110, edges 4 + 6, inner 100; at 30 % the fill is 30 + 10 - 3 wide, row 1.
    slider.m_width = 130;
    slider.m_height = 55;
    testing::RecordingInterfaceCanvas canvas;
    testing::ReadySpriteRequester sprites;
    DrawContext context;
    context.canvas = &canvas;
    context.sprites = &sprites;
    // Only the track sprite is set: the drawn widths are the track's 110 plus the fill's.
    const auto drawnWidth = [&](std::int32_t value) {
        slider.m_value = value;
        canvas.sprites.calls.clear();
        slider.Draw(&context, 0, 0, 0);
        float total = 0;
        for (const auto& call : canvas.sprites.calls) {
            EXPECT_EQ(call.y, 10);
            EXPECT_EQ(call.height, 20);
            total += call.width;
        }
        return total;
    };
    EXPECT_FLOAT_EQ(drawnWidth(30), 110 + 37);
    EXPECT_FLOAT_EQ(drawnWidth(0), 110);
    EXPECT_FLOAT_EQ(drawnWidth(100), 220);  // B + E reaches the track: the whole track
    EXPECT_FLOAT_EQ(drawnWidth(95), 110 + 102);
    // A record's value far outside its range: the fill is the whole track, no overflow on the way.
    slider.m_maximum = 1;
    EXPECT_FLOAT_EQ(drawnWidth(std::numeric_limits<std::int32_t>::max()), 220);
    EXPECT_FLOAT_EQ(drawnWidth(std::numeric_limits<std::int32_t>::min()), 110);

    // Cut records fail the reader.
    for (std::size_t cut : {std::size_t{3}, std::size_t{22}, bytes.size() - 1}) {
        io::ByteReader partial(bytes.data(), cut);
        Slider other;
        other.Decode(partial, 6);
        EXPECT_TRUE(partial.HasFailed());
    }
}

}  // namespace
}  // namespace kor::ui
