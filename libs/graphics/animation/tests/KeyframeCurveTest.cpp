#include "graphics/animation/KeyframeCurve.h"

#include "graphics/animation/ContentSkeletalClip.h"
#include "graphics/animation/tests/AnimationTestSupport.h"

#include <limits>

namespace {

using namespace kor::game;
using namespace kor::game::testing;

KeyframeCurve Decoded(const CurveSpec& spec)
{
    const Bytes bytes = WriteCurve(spec);
    kor::io::ByteReader reader(bytes);
    KeyframeCurve curve;
    EXPECT_TRUE(curve.Decode(reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    return curve;
}

float At(const KeyframeCurve& curve, float time)
{
    CurveState state;
    return curve.Evaluate(time, state);
}

TEST(KeyframeCurveTest, EvaluationTable)
{
    const float big = std::numeric_limits<float>::max();
    // Zero tangents hold each key until the next.
    const CurveSpec held{0, 0, 0, false, {Key(0, 0), Key(10, 5)}};
    struct Case {
        const char* name;
        CurveSpec curve;
        float time;
        float expected;
    };
    const Case cases[] = {
        {"single key before", {0, 0, 0, false, {Key(4, 2.5f)}}, -100.0f, 2.5f},
        {"single key after", {0, 0, 0, false, {Key(4, 2.5f)}}, 100.0f, 2.5f},
        {"held inside the segment", held, 9.5f, 0.0f},
        {"held reaches the next key", held, 10.0f, 5.0f},
        {"step at its own time", {0, 0, 0, false, {Key(0, 1, 0, 0, big, big), Key(10, 7)}}, 0.0f, 1.0f},
        {"step just after", {0, 0, 0, false, {Key(0, 1, 0, 0, big, big), Key(10, 7)}}, 0.25f, 7.0f},
        // Cycle with offset: 25 is 5 into the second repeat, shifted by (5 - 0) x 2 cycles.
        {"cycle with offset", {0, 0, 3, false, held.keys}, 25.0f, 0.0f + 10.0f},
        {"cycle with offset before", {0, 3, 0, false, held.keys}, -5.0f, 0.0f - 5.0f},
        // Oscillation runs 10..20 backwards: 12 reads the curve at 8.
        {"oscillate backwards", {0, 0, 4, false, {Key(0, 0, 1, 1, 1, 1), Key(10, 10, 1, 1, 1, 1)}}, 12.0f, 8.0f},
        {"oscillate forwards again", {0, 0, 4, false, {Key(0, 0, 1, 1, 1, 1), Key(10, 10, 1, 1, 1, 1)}}, 22.0f, 2.0f},
        {"linear after", {0, 0, 1, false, {Key(0, 0), Key(10, 5, 0, 0, 2, 3)}}, 14.0f, 5.0f + 4.0f * 1.5f},
        {"linear before", {0, 1, 0, false, {Key(0, 1, 2, 1, 0, 0), Key(10, 5)}}, -4.0f, 1.0f - 4.0f * 0.5f},
        {"linear with no time tangent", {0, 0, 1, false, {Key(0, 0), Key(10, 5)}}, 14.0f, 5.0f},
        {"equal key times", {0, 0, 0, false, {Key(3, 1, 1, 1, 1, 1), Key(3, 9, 1, 1, 1, 1)}}, 3.0f, 9.0f},
        {"straight Hermite", {0, 0, 0, false, {Key(0, 0, 1, 1, 1, 1), Key(10, 10, 1, 1, 1, 1)}}, 2.5f, 2.5f},
        {"empty curve", {0, 0, 0, false, {}}, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(At(Decoded(c.curve), c.time), c.expected, 1e-4f);
    }
}

TEST(KeyframeCurveTest, PreAndPostValuesAndSlots)
{
    const KeyframeCurve curve = Decoded({0, 0, 1, false, {Key(2, 1), Key(6, 3, 0, 0, 1, 2)}});
    EXPECT_EQ(curve.preValue, 1.0f);
    EXPECT_EQ(curve.postValue, 5.0f);
    const std::vector<KeyframeCurve> curves = {KeyframeCurve{}, curve};
    std::vector<CurveState> states(2);
    EXPECT_EQ(EvaluateCurveSlot(curves, states, 0, 4.0f, 9.0f), 9.0f);  // no keys: the default
    EXPECT_EQ(EvaluateCurveSlot(curves, states, 5, 4.0f, 9.0f), 9.0f);  // no slot
    EXPECT_EQ(EvaluateCurveSlot(curves, states, 1, 0.0f, 9.0f), 1.0f);
    EXPECT_EQ(EvaluateCurveSlot(curves, states, 1, 100.0f, 9.0f), 5.0f);
}

// Cubic Bezier in (time, value) evaluated independently: bisection on time in double precision.
double IndependentBezier(const double t[4], const double y[4], double x)
{
    auto bez = [](const double p[4], double u) {
        const double v = 1.0 - u;
        return v * v * v * p[0] + 3 * v * v * u * p[1] + 3 * v * u * u * p[2] + u * u * u * p[3];
    };
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 80; ++i) {
        const double mid = (lo + hi) / 2;
        (bez(t, mid) < x ? lo : hi) = mid;
    }
    return bez(y, (lo + hi) / 2);
}

TEST(KeyframeCurveTest, WeightedSegments)
{
    // Handles at exactly 1/3 and 2/3 of the span: the time is linear and the value is the plain
    // cubic through the control values, as the Hermite form gives it.
    const KeyframeCurve linear = Decoded({0, 0, 0, true, {Key(0, 0, 0, 0, 3, 6), Key(3, 3, 3, 0, 0, 0)}});
    const KeyframeCurve hermite = Decoded({0, 0, 0, false, {Key(0, 0, 0, 0, 3, 6), Key(3, 3, 3, 0, 0, 0)}});
    for (float x = 0.0f; x <= 3.0f; x += 0.125f)
        EXPECT_NEAR(At(linear, x), At(hermite, x), 1e-4f) << x;

    // Uneven handles inside the span: against the independent evaluator.
    const KeyframeCurve uneven = Decoded({0, 0, 0, true, {Key(0, 0, 0, 0, 1.5f, 9), Key(10, 4, 21, -3, 0, 0)}});
    const double t[4] = {0, 0.5, 10 - 7, 10};
    const double y[4] = {0, 3, 4 + 1, 4};
    for (double x = 0.0; x <= 10.0; x += 0.0625)
        EXPECT_NEAR(At(uneven, static_cast<float>(x)), IndependentBezier(t, y, x), 1e-4) << x;
}

TEST(KeyframeCurveTest, RepairedHandlesKeepTimeMonotonic)
{
    // The out handle reaches past the next key (e = 1.2, f = 1): time would run backwards. The
    // repair keeps e and pulls the in handle to the edge of the monotonic region, where
    // e^2 + g^2 + eg - 2e - 2g + 1 = 0 with g = 1 - f.
    const KeyframeCurve wild = Decoded({0, 0, 0, true, {Key(0, 0, 0, 0, 36, 24), Key(10, 3, 0, 0, 0, 0)}});
    const double e = 1.2;
    const double h = e - 2.0;
    const double g = (-h - std::sqrt(h * h - 4.0 * (e - 1.0) * (e - 1.0))) / 2.0;
    const double t[4] = {0, 10 * e, 10 * (1 - g), 10};
    const double y[4] = {0, 8, 3, 3};
    for (double x = 0.0; x <= 10.0; x += 0.03125) {
        const double expected = IndependentBezier(t, y, x);
        // Where time barely moves (the edge of the region) the value is ill-conditioned in x: only
        // the well-conditioned stretch is held to the tight bound; everywhere the root is found.
        double lo = 0.0, hi = 1.0;
        for (int i = 0; i < 80; ++i) {
            const double mid = (lo + hi) / 2;
            const double v = 1.0 - mid;
            (v * v * v * t[0] + 3 * v * v * mid * t[1] + 3 * v * mid * mid * t[2] + mid * mid * mid * t[3] < x ? lo : hi) = mid;
        }
        const double u = lo;
        const double slope = 3 * (1 - u) * (1 - u) * (t[1] - t[0]) + 6 * (1 - u) * u * (t[2] - t[1]) + 3 * u * u * (t[3] - t[2]);
        EXPECT_NEAR(At(wild, static_cast<float>(x)), expected, slope > 1.0 ? 1e-4 : 0.05) << x;
    }
}

TEST(KeyframeCurveTest, ShortCurvesFail)
{
    Bytes bytes = WriteCurve({0, 0, 0, false, {Key(0, 1), Key(4, 2)}});
    bytes.pop_back();
    kor::io::ByteReader reader(bytes);
    KeyframeCurve curve;
    EXPECT_FALSE(curve.Decode(reader));
    EXPECT_TRUE(curve.keys.empty());
    Bytes huge = {0xFF, 0xFF, 0, 0, 0, 0, 1, 2, 3};
    kor::io::ByteReader hugeReader(huge);
    EXPECT_FALSE(curve.Decode(hugeReader));
}

// A base of two bones (one set) and entries: origin, transparency(3), colour(2), texture offset(4),
// texture rotation(4), texture scale(4).
BaseSpec ClipBase()
{
    BaseSpec spec;
    spec.entries = {{0, {0}}, {5, {3}}, {7, {2}}, {8, {4}}, {9, {4}}, {10, {4}}};
    spec.setCount = 1;
    spec.bones = {{0xFFFF, {kIdentity16}, {}}, {0, {Translation16(0, 100, 0)}, {}}};
    spec.originBones = {0};
    return spec;
}

TEST(SkeletalClipTest, ChannelCodesSelectSlots)
{
    const auto base = DecodeBase(ClipBase());
    const std::uint8_t codeSlots[18] = {0xFF, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4, 5, 0, 0xFF};
    for (std::uint8_t code = 0; code < 20; ++code) {
        SCOPED_TRACE(static_cast<int>(code));
        ClipSpec spec{3, 0, 4, 0, {{1, 1, code, {0, 0, 0, false, {Key(0, code)}}}}};
        const auto clip = DecodeClip(base, spec);
        const std::uint8_t slot = code < 18 ? codeSlots[code] : 0xFF;
        const auto& curves = clip->boneCurves[1];
        for (std::size_t s = 0; s < 9; ++s) {
            const bool has = s < curves.size() && !curves[s].keys.empty();
            EXPECT_EQ(has, s == slot) << "slot " << s;
        }
    }
}

TEST(SkeletalClipTest, TargetKindsAndDroppedCurvesKeepTheReaderAligned)
{
    const auto base = DecodeBase(ClipBase());
    const CurveSpec one{0, 0, 0, false, {Key(0, 1)}};
    ClipSpec spec{3, 0, 4, 0, {}};
    spec.curves = {
        {0, 1, 1, one},    // kind 0: dropped
        {1, 9, 2, one},    // bone out of range: bone 0, slot 1
        {1, -1, 3, one},   // negative index: dropped
        {2, 3, 4, one},    // texture entry 3, slot 3
        {3, 2, 4, one},    // colour slot 3: dropped (no hasColour)
        {4, 1, 1, one},    // transparency entry 1, slot 0
        {4, 1, 2, one},    // transparency reserves one: dropped
        {5, 4, 3, one},    // entry 4 slot 2
        {6, 5, 9, one},    // entry 5 slot 8
        {5, 40, 1, one},   // entry beyond the base: dropped
        {1, 1, 7, {0, 0, 0, false, {Key(0, 42)}}},  // bone 1, slot 6: proves the reader is aligned
    };
    const auto clip = DecodeClip(base, spec);
    auto has = [](const std::vector<KeyframeCurve>& curves, std::size_t slot) {
        return slot < curves.size() && !curves[slot].keys.empty();
    };
    EXPECT_TRUE(has(clip->boneCurves[0], 1));
    EXPECT_FALSE(has(clip->boneCurves[0], 2));  // the negative index names no bone
    EXPECT_TRUE(has(clip->entryCurves[3], 3));
    EXPECT_TRUE(clip->entryCurves[2].empty());
    EXPECT_TRUE(has(clip->entryCurves[1], 0));
    EXPECT_FALSE(has(clip->entryCurves[1], 1));
    EXPECT_TRUE(has(clip->entryCurves[4], 2));
    EXPECT_TRUE(has(clip->entryCurves[5], 8));
    ASSERT_TRUE(has(clip->boneCurves[1], 6));
    EXPECT_EQ(clip->boneCurves[1][6].keys[0].value, 42.0f);
    EXPECT_EQ(clip->hasTexture, 1);
    EXPECT_EQ(clip->hasTransparency, 1);
    EXPECT_EQ(clip->hasColour, 0);
    EXPECT_EQ(clip->GetValues4Count(), 16u);
    EXPECT_EQ(clip->GetValues8Count(), 40u);
}

TEST(SkeletalClipTest, BadClipsAreRefusedWhole)
{
    const auto base = DecodeBase(ClipBase());
    Bytes overlong = WriteClip({3, 0, 4, 0, {}});
    overlong.push_back(0);
    Bytes shortened = WriteClip({3, 0, 4, 0, {{1, 0, 1, {0, 0, 0, false, {Key(0, 1)}}}}});
    shortened.pop_back();
    // Cut inside the header: read as zeros, it would pass for a clip of no curves.
    Bytes header = WriteClip({3, 0, 4, 0, {}});
    header.resize(6);
    // Two bones x 48 bytes x 65536 keys is 6 MiB: under the limit; a set of 1,000 bones is not.
    BaseSpec wide;
    wide.setCount = 1;
    wide.bones.assign(1000, {0, {kIdentity16}, {}});
    wide.bones[0].parent = 0xFFFF;
    const auto wideBase = DecodeBase(wide);
    // One bone but a colour channel at label 30,000: 480 KB of channel floats in every key.
    BaseSpec colourful;
    colourful.entries = {{7, {30000}}};
    colourful.setCount = 1;
    colourful.bones = {{0xFFFF, {kIdentity16}, {}}};
    const auto colourfulBase = DecodeBase(colourful);
    struct Case {
        const char* name;
        Bytes bytes;
        const kor::shared_ptr<FrameBase>* base;
    };
    const Case cases[] = {
        {"overlong", overlong, &base},
        {"short", shortened, &base},
        {"header cut short", header, &base},
        {"end before first", WriteClip({3, 5, 4, 0, {}}), &base},
        {"key store too large", WriteClip({3, 0, 0xFFFF, 0, {}}), &wideBase},
        {"channel store too large", WriteClip({3, 0, 1000, 0, {}}), &colourfulBase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentSkeletalClip clip(4, nullptr, nullptr, nullptr);
        std::string error;
        EXPECT_FALSE(clip.DecodeRecord(c.bytes, *c.base, &error));
        EXPECT_NE(error.find("clip 4"), std::string::npos) << error;
        EXPECT_FALSE(clip.base);
    }
    ContentSkeletalClip fine(4, nullptr, nullptr, nullptr);
    EXPECT_TRUE(fine.DecodeRecord(WriteClip({3, 0, 0xFFFF, 0, {}}), base));
}

}  // namespace
