/*
 * Checks how overhead text is coloured, moved, aged and clipped, first through the free functions
 * and then through whole Draw calls. A record's start and expiry give its age, which picks the
 * colour of some codes and the progress of some motions; the other colours and the waves follow
 * the record's animation step. Draw also writes to the record, setting its start and advancing its
 * step, so the order of calls on one record matters. A recording canvas stands in for the screen
 * and keeps each text call with the clip in force at that moment.
 */
#include "game/forgeline5/entities/moving/OverheadTextDraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kor::game {
namespace {

// Records every text call and every clip change.
class RecordingOverheadCanvas final : public OverheadTextCanvas {
public:
    // One text call with copies of its arguments, plus the clip as it stood when the call came, so
    // a clip restored afterwards doesn't hide the one used for drawing.
    struct Call {
        std::string text;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint32_t colour = 0;
        std::vector<OverheadCharOffset> offsets;
        OverheadClip clip;
    };
    void DrawShadowedText(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                          std::span<const OverheadCharOffset> offsets) override
    {
        // The view and the span only refer to the caller's storage, so both are copied to stay
        // valid after Draw returns.
        calls.push_back({std::string(text), x, y, colour, {offsets.begin(), offsets.end()}, clip});
    }
    OverheadClip GetClip() const override { return clip; }
    void SetClip(const OverheadClip& value) override
    {
        clip = value;
        clips.push_back(value);
    }

    OverheadClip clip{0, 0, 800, 600};
    std::vector<Call> calls;
    std::vector<OverheadClip> clips;
};

// Builds a record whose animation step keeps its default. A start of 0 means not drawn yet: Draw
// then takes its own time as the start, while a start such as 1000 is kept.
OverheadText TextOf(const std::string& text, std::int32_t colour, std::int32_t motion, std::uint64_t start,
                    std::uint64_t expiry)
{
    OverheadText record;
    record.text = text;
    record.colourCode = colour;
    record.motionCode = motion;
    record.startTime = start;
    record.expiry = expiry;
    return record;
}

const OverheadTextFont kOverheadFont{10, 3, 10};

TEST(OverheadTextDrawTest, ColourCodesByStepAndAge)
{
    struct Case {
        std::int32_t code;
        std::int32_t step;
        std::int32_t n;
        std::uint32_t colour;
    };
    // Colours are packed as red, green, blue, alpha. Codes 9 to 11 fade with n: for code 9 at n =
    // 75, red is 255 - (75 - 50) x 5 = 130, or 0x82. Codes 6 to 8 switch by step, so their rows
    // sit on either side of a change, at 9 and 10 or 29 and 30. Codes 12 and -1 come out yellow.
    const Case cases[] = {
        {9, 0, 150, 0xFFFF00FF}, {9, 0, 125, 0x00FF7DFF}, {9, 0, 75, 0x82FF00FF}, {9, 0, 25, 0xFF7D00FF},
        {6, 9, 0, 0xFF0000FF},   {6, 10, 0, 0xFFFF00FF},  {7, 29, 0, 0x0000FFFF}, {7, 30, 0, 0x00FFFFFF},
        {8, 9, 0, 0x00B000FF},   {8, 10, 0, 0x80FF80FF},  {10, 0, 25, 0xFF007DFF}, {11, 0, 125, 0x82FFFFFF},
        {3, 0, 0, 0x00FFFFFF},   {12, 0, 0, 0xFFFF00FF},  {-1, 0, 0, 0xFFFF00FF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverheadTextColour(c.code, c.step, c.n), c.colour) << c.code << " " << c.step << " " << c.n;
}

TEST(OverheadTextDrawTest, AgeRunsFromFirstDrawToExpiryAndZeroDurationsAreFullyAged)
{
    const OverheadText text = TextOf("hi", 9, 0, 1000, 3000);
    EXPECT_EQ(AgeOverheadText(text, 1000).n, 150);
    // 500 of 2000 is a quarter of the life, and 150 x 0.75 = 112.5 ends up as 113.
    EXPECT_EQ(AgeOverheadText(text, 1500).n, 113);
    EXPECT_DOUBLE_EQ(AgeOverheadText(text, 3000).t, 1.0);
    // An expiry equal to the start would divide by zero, and one before it would wrap the unsigned
    // difference to a huge duration. Both must give the final age instead.
    for (const std::uint64_t expiry : {1000u, 400u}) {
        const OverheadTextAge age = AgeOverheadText(TextOf("hi", 9, 0, 1000, expiry), 1000);
        EXPECT_EQ(age.n, 0);
        EXPECT_EQ(age.t, 1.0);
    }
}

TEST(OverheadTextDrawTest, MotionOffsets)
{
    std::vector<OverheadCharOffset> offsets;
    OverheadTextOffsets(1, 5, 0.0, 3, offsets);
    ASSERT_EQ(offsets.size(), 3u);
    // Offsets are cut toward zero, not rounded: sin(1.5) x 5 is about 4.99 and still gives 4.
    EXPECT_EQ(offsets[0], (OverheadCharOffset{0, 4}));    // sin(1) x 5
    EXPECT_EQ(offsets[1], (OverheadCharOffset{0, 4}));    // sin(1.5) x 5
    EXPECT_EQ(offsets[2], (OverheadCharOffset{0, 4}));    // sin(2) x 5
    OverheadTextOffsets(2, 5, 0.0, 2, offsets);
    EXPECT_EQ(offsets[1], (OverheadCharOffset{4, 4}));    // sin(1.2), sin(1.333)
    // Shake: amplitude 7 at t = 0, gone from t = 7 / 15.
    OverheadTextOffsets(3, 0, 0.0, 3, offsets);
    EXPECT_EQ(offsets[1], (OverheadCharOffset{0, 4}));    // sin(0.667) x 7
    EXPECT_EQ(offsets[2], (OverheadCharOffset{0, 6}));    // sin(1.333) x 7
    // The amplitude 7 - 15 x 0.5 is -0.5 here and is held at 0; a negative one would start the
    // shake again, upside down.
    OverheadTextOffsets(3, 0, 0.5, 3, offsets);
    EXPECT_EQ(offsets[2], (OverheadCharOffset{0, 0}));
    // The vector still holds three offsets from the call before, so a motion without offsets has
    // to clear it.
    OverheadTextOffsets(4, 0, 0.0, 3, offsets);
    EXPECT_TRUE(offsets.empty());
}

// The offsets equal the motions' formulas, sine by sine, over steps and characters (and past the
// precomputed arguments: for 80 characters, steps 5329, 7994 and 16304 are the last whose waves
// all stay in a table, 5330, 7995 and 16305 the first past it).
TEST(OverheadTextDrawTest, MotionOffsetsFollowTheirFormulas)
{
    // The cast truncates as the tested code does; rounding here would differ by one for many
    // characters.
    const auto at = [](double value) { return static_cast<std::int32_t>(value); };
    std::vector<OverheadCharOffset> offsets;
    for (const std::int32_t step :
         {0, 1, 7, 333, 2000, 5329, 5330, 7994, 7995, 9000, 16304, 16305, 16380, 54321, 1234567}) {
        // These ages give shake amplitudes of about 7, 4 and 1.
        for (const double t : {0.0, 0.2, 0.4}) {
            for (std::int32_t motion = 1; motion <= 3; ++motion) {
                OverheadTextOffsets(motion, step, t, 80, offsets);
                for (std::size_t i = 0; i < offsets.size(); ++i) {
                    const double j = static_cast<double>(i);
                    const double s = step;
                    OverheadCharOffset expected;
                    if (motion == 1)
                        expected = {0, at(std::sin(s / 5.0 + j * 0.5) * 5.0)};
                    else if (motion == 2)
                        expected = {at(std::sin(j / 5.0 + s / 5.0) * 5.0), at(std::sin(j / 3.0 + s / 5.0) * 5.0)};
                    else
                        expected = {0, at(std::sin(j / 1.5 + s) * std::max(0.0, 7.0 - t * 15.0))};
                    ASSERT_EQ(offsets[i], expected) << motion << " step " << step << " j " << i << " t " << t;
                }
            }
        }
    }
}

TEST(OverheadTextDrawTest, DrawsByMotionAndAdvancesOncePerFrame)
{
    OverheadTextDrawer drawer;
    RecordingOverheadCanvas canvas;

    // First draw sets the start; wave offsets at the anchor; the step advances once per frame.
    OverheadText wave = TextOf("abc", 9, 1, 0, 5000);
    drawer.Draw(wave, canvas, nullptr, 100, 50, 30, kOverheadFont, true, 1, 2000);
    // The same frame number again: this draw uses step 1, left by the first draw, but doesn't
    // advance it.
    drawer.Draw(wave, canvas, nullptr, 100, 50, 30, kOverheadFont, true, 1, 2000);
    EXPECT_EQ(wave.startTime, 2000u);
    EXPECT_EQ(wave.animationStep, 1);
    ASSERT_EQ(canvas.calls.size(), 2u);
    EXPECT_EQ(canvas.calls[0].colour, 0xFFFF00FFu);
    EXPECT_EQ(canvas.calls[0].x, 100);
    EXPECT_EQ(canvas.calls[0].y, 50);
    EXPECT_EQ(canvas.calls[0].offsets.size(), 3u);
    EXPECT_EQ(canvas.calls[1].offsets[0], (OverheadCharOffset{0, 0}));  // step 1: sin(0.2) x 5
    drawer.Draw(wave, canvas, nullptr, 100, 50, 30, kOverheadFont, true, 2, 2000);
    EXPECT_EQ(wave.animationStep, 2);

    // Effects off: plain yellow at the baseline, no offsets, no step.
    canvas.calls.clear();
    OverheadText plain = TextOf("abc", 9, 2, 0, 5000);
    drawer.Draw(plain, canvas, nullptr, 100, 50, 30, kOverheadFont, false, 1, 2000);
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].colour, 0xFFFF00FFu);
    // The baseline is the anchor 50 plus 10 from the font, whereas the wave above was passed the
    // anchor itself.
    EXPECT_EQ(canvas.calls[0].y, 60);
    EXPECT_TRUE(canvas.calls[0].offsets.empty());
    EXPECT_EQ(plain.animationStep, 0);

    // Scroll: clipped to 100 wide around x, entering from the right at t = 0, gone at t = 1.
    canvas.calls.clear();
    OverheadText scroll = TextOf("abc", 0, 4, 1000, 2000);
    drawer.Draw(scroll, canvas, nullptr, 100, 50, 30, kOverheadFont, true, 1, 1000);
    drawer.Draw(scroll, canvas, nullptr, 100, 50, 30, kOverheadFont, true, 2, 2000);
    ASSERT_EQ(canvas.calls.size(), 2u);
    EXPECT_EQ(canvas.calls[0].clip, (OverheadClip{50, 47, 100, 13}));
    // From 180 to 20 the text travels 160, the clip's width of 100 plus twice the text's width of
    // 30.
    EXPECT_EQ(canvas.calls[0].x, 180);
    EXPECT_EQ(canvas.calls[1].x, 20);
    EXPECT_EQ(canvas.calls[1].y, 60);
    // The drawer puts back the clip it found, or later text would be cut to the scroll window.
    EXPECT_EQ(canvas.clip, (OverheadClip{0, 0, 800, 600}));

    // Slide: below the line at t = 0, above it at t = 1, clipped to the text's box.
    canvas.calls.clear();
    OverheadText slide = TextOf("abc", 0, 5, 1000, 2000);
    drawer.Draw(slide, canvas, nullptr, 100, 50, 30, kOverheadFont, true, 1, 1000);
    drawer.Draw(slide, canvas, nullptr, 100, 50, 30, kOverheadFont, true, 2, 2000);
    ASSERT_EQ(canvas.calls.size(), 2u);
    // The box is centred on x: 100 - 30 / 2 = 85, and its height 13 is also the distance the text
    // starts below and ends above its baseline of 60.
    EXPECT_EQ(canvas.calls[0].clip, (OverheadClip{85, 50, 30, 13}));
    EXPECT_EQ(canvas.calls[0].y, 50 + 13 + 10);
    EXPECT_EQ(canvas.calls[1].y, 50 - 13 + 10);
    EXPECT_EQ(canvas.clip, (OverheadClip{0, 0, 800, 600}));

    // An empty text draws nothing but still advances; a filter replaces the text.
    canvas.calls.clear();
    OverheadText empty = TextOf("", 0, 0, 0, 5000);
    drawer.Draw(empty, canvas, nullptr, 0, 0, 0, kOverheadFont, true, 1, 10);
    EXPECT_TRUE(canvas.calls.empty());
    EXPECT_EQ(empty.animationStep, 1);
    // The filter is passed by pointer, and the null pointer in the draws above leaves the text as
    // it is.
    const OverheadTextDrawer::TextFilter filter = [](const std::string& text) { return "<" + text + ">"; };
    OverheadText filtered = TextOf("x", 0, 0, 0, 5000);
    drawer.Draw(filtered, canvas, &filter, 0, 0, 0, kOverheadFont, true, 1, 10);
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].text, "<x>");
}

}  // namespace
}  // namespace kor::game
