/*
 * Checks interface animations from the stored records up to the values written into components.
 * Curve and track records are built as bytes and decoded, a track turns progress into a segment
 * (two keyframes and a blend), and a player applies that segment to its component in SET, add or
 * multiply mode. The manager owns the players: an update first releases finished players and those
 * whose component is gone, running their completion actions, and then plays the rest. Because of
 * that order a player that ends in one update is still counted until the next one, which is why
 * many tests update twice.
 */
#include "ui/components/InterfaceAnimation.h"

#include "core/math/Easing.h"
#include "ui/components/testing/AnimationRecords.h"
#include "ui/components/testing/RecordingAssertHandler.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>

namespace kor::ui {
namespace {

using testing::CurvePointRecord;
using testing::TrackRecord;
using Value = KeyframeValue;

// Goes through the byte format, so each curve used in these tests also exercises Decode. A failed
// decode is reported but does not stop the test, and the points read so far are returned.
EasingCurve CurveFrom(const std::vector<CurvePointRecord>& points)
{
    const std::vector<std::uint8_t> bytes = testing::WriteCurveRecord(points);
    io::ByteReader reader(bytes.data(), bytes.size());
    EasingCurve curve;
    EXPECT_TRUE(curve.Decode(reader));
    return curve;
}

// Like CurveFrom, for tracks. With the default empty table a record that names a curve by index
// finds none, so tests of curve sources pass their own table.
KeyframeTrackHandle TrackFrom(const TrackRecord& record, const EasingCurveTable& curves = {})
{
    const std::vector<std::uint8_t> bytes = testing::WriteTrackRecord(record);
    io::ByteReader reader(bytes.data(), bytes.size());
    auto track = kor::MakeShared<KeyframeTrack>();
    EXPECT_TRUE(track->Decode(reader, curves));
    return track;
}

// Cubic Bezier value at s.
double Cubic(double a, double b, double c, double d, double s)
{
    const double r = 1.0 - s;
    return r * r * r * a + 3 * r * r * s * b + 3 * r * s * s * c + s * s * s * d;
}

TEST(EasingCurveTest, DecodeAndEvaluate)
{
    // Linear flags: set on a point when it and the one before sit on their control points.
    const EasingCurve curve = CurveFrom({{0.0f, 0.0f, 0.0f, 0.0f},
                                         {0.5f, 0.8f, 0.5f, 0.8f},
                                         {1.0f, 1.0f, 0.6f, 1.2f}});
    // The first point has no point before it and is never linear here. The third is not either,
    // because its control point (0.6, 1.2) lies away from the point itself (1, 1).
    ASSERT_EQ(curve.points.size(), 3u);
    EXPECT_FALSE(curve.points[0].linear);
    EXPECT_TRUE(curve.points[1].linear);
    EXPECT_FALSE(curve.points[2].linear);
    // 0.25 is halfway along the segment from x 0 to 0.5, so the result is half of 0.8.
    EXPECT_FLOAT_EQ(curve.Evaluate(0.25f), 0.4f);  // linear segment, exact
    EXPECT_EQ(curve.Evaluate(1.0f), 1.0f);
    EXPECT_EQ(curve.Evaluate(3.0f), 1.0f);
    // The Bezier segment against a bisection in double precision on the same control points.
    for (float x : {0.55f, 0.7f, 0.8f, 0.95f}) {
        // The segment runs from x 0.5 to 1, so x is rescaled to 0..1. Its control points become 0
        // and (0.6 - 0.5) / 0.5 = 0.2, which are the middle arguments of Cubic in the loop; the y
        // values 0.8, 0.8, 1.2 and 1 need no scaling.
        const double u = (x - 0.5) / 0.5;
        double lo = 0.0, hi = 1.0;
        // x rises steadily with the parameter for these control points, so bisection finds the one
        // root. Sixty halvings leave an error far below the tolerance of 0.005, which is there for
        // the approximation in Evaluate.
        for (int i = 0; i < 60; ++i) {
            const double m = (lo + hi) / 2;
            (Cubic(0.0, 0.0, 0.2, 1.0, m) < u ? lo : hi) = m;
        }
        EXPECT_NEAR(curve.Evaluate(x), Cubic(0.8, 0.8, 1.2, 1.0, lo), 0.005) << x;
    }
    // Under two points: the last y; no points: x; a segment of zero width: its end y.
    EXPECT_EQ(CurveFrom({{0.2f, 0.7f, 0.2f, 0.7f}}).Evaluate(0.1f), 0.7f);
    EXPECT_EQ(CurveFrom({{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.3f, 0.0f, 0.3f}, {1.0f, 1.0f, 1.0f, 1.0f}}).Evaluate(0.0f),
              0.3f);
    EasingCurve empty;
    EXPECT_EQ(empty.Evaluate(0.42f), 0.42f);
}

TEST(EasingCurveTest, RecordsAreBounded)
{
    testing::RecordingAssertHandler reports;
    std::vector<std::uint8_t> bytes = testing::WriteCurveRecord({{0, 0, 0, 0}, {1, 1, 1, 1}});
    bytes.resize(bytes.size() - 3);  // cut inside the second point
    io::ByteReader reader(bytes.data(), bytes.size());
    EasingCurve curve;
    // A record that ends early fails quietly and keeps its whole points, while a record with no
    // points decodes successfully but is reported.
    EXPECT_FALSE(curve.Decode(reader));
    EXPECT_EQ(curve.points.size(), 1u);
    EXPECT_TRUE(reports.m_reports.empty());
    EXPECT_EQ(CurveFrom({}).points.size(), 0u);
    EXPECT_EQ(reports.m_reports.size(), 1u);  // a curve without points is reported
}

TEST(KeyframeTrackTest, KeyframeKindsByTargetAndMode)
{
    struct Case {
        std::uint8_t target, mode;
        std::vector<std::int32_t> values;
        Value expected;
    };
    // Targets 0 and 3 take pairs, 6 takes a colour and the rest a single value. In mode 2 the
    // stored integers are thousandths, so 1500 becomes 1.5. Colours stay integers in that mode
    // too, and each channel keeps the low 16 bits as a signed number: 0x12345 becomes 0x2345 and
    // 0xffff becomes -1.
    const Case cases[] = {
        {0, 0, {3, -4}, Value::IntPair(3, -4)},
        {0, 2, {1500, 250}, Value::FloatPair(1.5f, 0.25f)},
        {3, 1, {7, 8}, Value::IntPair(7, 8)},
        {3, 2, {-2000, 0}, Value::FloatPair(-2.0f, 0.0f)},
        {6, 0, {0x12345, 0xffff, 255}, Value::Colour(0x2345, -1, 255)},
        {6, 2, {500, 0, 1}, Value::Colour(500, 0, 1)},
        {1, 0, {-9}, Value::Int(-9)},
        {5, 1, {9}, Value::Int(9)},
        {7, 2, {750}, Value::Float(0.75f)},
        {2, 2, {3000}, Value::Float(3.0f)},
    };
    for (const Case& c : cases) {
        const KeyframeTrackHandle track = TrackFrom({.target = c.target, .mode = c.mode, .keyframes = {c.values}});
        ASSERT_EQ(track->keyframes.size(), 1u);
        const Value& v = track->keyframes[0];
        EXPECT_EQ(v.kind, c.expected.kind) << int(c.target) << "/" << int(c.mode);
        // Slots that the kind does not use are compared as well, so a decoder that leaves stray
        // values in them fails here.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(v.i[k], c.expected.i[k]) << int(c.target) << "/" << int(c.mode);
        for (int k = 0; k < 2; ++k)
            EXPECT_FLOAT_EQ(v.f[k], c.expected.f[k]) << int(c.target) << "/" << int(c.mode);
    }
    // The first keyframe settles the kind of the track. Evaluate hands out neighbouring keyframes
    // to be blended, so they have to be of one kind.
    KeyframeTrack track;
    EXPECT_TRUE(track.Append(Value::Int(1)));
    EXPECT_FALSE(track.Append(Value::Float(1.0f)));  // another kind is dropped
    EXPECT_EQ(track.keyframes.size(), 1u);
}

TEST(KeyframeTrackTest, DecodeSourcesAndShortRecords)
{
    testing::RecordingAssertHandler reports;
    const EasingCurveTable curves{EasingCurveHandle(kor::MakeShared<EasingCurve>(CurveFrom({{0, 0, 0, 0}, {1, 1, 1, 1}})))};
    EXPECT_EQ(TrackFrom({.source = 1, .curveIndex = 0, .target = 4, .keyframes = {{1}}}, curves)->curve.Get(),
              curves[0].Get());
    EXPECT_TRUE(reports.m_reports.empty());
    // An index past the table is reported once but does not fail the decode, and both keyframes
    // are still read.
    const KeyframeTrackHandle outside =
        TrackFrom({.source = 1, .curveIndex = 5, .target = 4, .keyframes = {{1}, {2}}}, curves);
    EXPECT_FALSE(outside->curve);  // the easing type serves
    EXPECT_EQ(reports.m_reports.size(), 1u);
    const KeyframeTrackHandle eased = TrackFrom({.easingType = 9, .loopFlag = 1, .target = 7, .keyframes = {{1}}});
    EXPECT_EQ(eased->easingType, 9);
    EXPECT_EQ(eased->loopMode, 1);
    // A source of 3 gives a track that animates nothing. It still decodes successfully, and the
    // keyframe in the record is not kept.
    const KeyframeTrackHandle none = TrackFrom({.source = 3, .target = 4, .keyframes = {{1}}});
    EXPECT_EQ(none->target, kAnimateNothing);
    EXPECT_EQ(none->mode, 3);
    EXPECT_TRUE(none->keyframes.empty());

    // Three pairs with the last two bytes cut off: the third pair is incomplete and dropped, the
    // first two remain.
    std::vector<std::uint8_t> bytes = testing::WriteTrackRecord({.target = 0, .keyframes = {{1, 2}, {3, 4}, {5, 6}}});
    bytes.resize(bytes.size() - 2);
    io::ByteReader reader(bytes.data(), bytes.size());
    KeyframeTrack cut;
    EXPECT_FALSE(cut.Decode(reader, {}));
    EXPECT_EQ(cut.keyframes.size(), 2u);  // what was read whole stays
    // The count promises 65535 keyframes where one follows, so decoding has to stop at the end of
    // the bytes. The track is reused on purpose: a size of 1 shows that the two pairs of the
    // earlier decode were cleared first.
    bytes = testing::WriteTrackRecord({.target = 1, .keyframes = {{1}}, .countOverride = 65535});
    io::ByteReader huge(bytes.data(), bytes.size());
    EXPECT_FALSE(cut.Decode(huge, {}));
    EXPECT_EQ(cut.keyframes.size(), 1u);
}

TEST(KeyframeTrackTest, Evaluate)
{
    KeyframeTrack track;
    AnimationSegment s;
    // Without keyframes there is nothing to blend, so Evaluate returns false; callers must check
    // that before using the segment.
    EXPECT_FALSE(track.Evaluate(0.5f, s));
    track.Append(Value::Int(10));
    ASSERT_TRUE(track.Evaluate(0.7f, s));  // one key holds
    EXPECT_EQ(s.from.i[0], 10);
    EXPECT_EQ(s.to.i[0], 10);
    EXPECT_EQ(s.t, 0.0f);
    track.Append(Value::Int(20));
    track.Append(Value::Int(40));
    // Three keys make two segments: 0.75 x 2 = 1.5, which is the second segment at a blend of 0.5.
    ASSERT_TRUE(track.Evaluate(0.75f, s));
    EXPECT_EQ(s.from.i[0], 20);
    EXPECT_EQ(s.to.i[0], 40);
    EXPECT_FLOAT_EQ(s.t, 0.5f);
    // At the very end the segment starts from the last key instead of looking for one beyond it.
    ASSERT_TRUE(track.Evaluate(1.0f, s));
    EXPECT_EQ(s.from.i[0], 40);
    EXPECT_EQ(s.t, 1.0f);
    // Back in undershoots at 0.25 (-0.078125): the first step mirrored.
    track.easingType = 16;
    // The missing key before the first is made by mirroring: 10 - (20 - 10) = 0. The blend is 1
    // plus the undershoot, not scaled by the number of segments, so the value is 0 + 10 x 0.921875
    // = 9.21875, a little below the first key.
    ASSERT_TRUE(track.Evaluate(0.25f, s));
    EXPECT_EQ(s.from.i[0], 0);
    EXPECT_EQ(s.to.i[0], 10);
    EXPECT_FLOAT_EQ(s.t, 1.0f - 0.078125f);
    // Back out overshoots at 0.7 (1.099): past the last key.
    track.easingType = 17;
    // The same idea past the end: 40 + (40 - 20) = 60, and the blend is the part of the eased
    // value above 1. The result is about 40 + 20 x 0.099 = 41.98.
    ASSERT_TRUE(track.Evaluate(0.7f, s));
    EXPECT_EQ(s.from.i[0], 40);
    EXPECT_EQ(s.to.i[0], 60);
    EXPECT_NEAR(s.t, 0.099f, 1e-5f);
    // Linear clamped timing is Ease(0, ApplyLoopMode(p, 0)) with a curve of two keys: the same
    // blend and keys for every progress, the edges included.
    KeyframeTrack linear;
    linear.Append(Value::Int(0));
    linear.Append(Value::Int(100));
    const float inf = std::numeric_limits<float>::infinity();
    // The awkward inputs are the point of this list: not-a-number, both infinities, negative zero
    // and the largest float below 1. The sign bit is compared separately because -0.0f and 0.0f
    // are equal to EXPECT_EQ, and a not-a-number blend would fail as it never equals itself.
    for (const float p : {std::numeric_limits<float>::quiet_NaN(), -inf, -2.0f, -0.0f, 0.0f, 1e-8f, 0.3f,
                          0.99999994f, 1.0f, 1.5f, inf}) {
        const float e = math::Ease(0, math::ApplyLoopMode(p, 0));
        ASSERT_TRUE(linear.Evaluate(p, s));
        EXPECT_EQ(std::signbit(s.t), std::signbit(e)) << p;
        EXPECT_EQ(s.t, e) << p;
        EXPECT_EQ(s.from.i[0], e == 1.0f ? 100 : 0) << p;
        EXPECT_EQ(s.to.i[0], 100) << p;
    }
    // A curve far beyond 1: the blend stops at 1.
    track.curve = EasingCurveHandle(kor::MakeShared<EasingCurve>(CurveFrom({{0, 0, 0, 0}, {1, 3, 1, 3}})));
    ASSERT_TRUE(track.Evaluate(0.9f, s));
    EXPECT_EQ(s.t, 1.0f);
    EXPECT_EQ(s.to.i[0], 60);
}

TEST(KeyframeTrackTest, ExtrapolationByKind)
{
    struct Case {
        Value near, far, expected;
    };
    // The result is near + (near - far), so 10 and 4 give 16. Bytes and colour channels are
    // clamped to 0..255: 200 and 50 would give 350 and become 255, 20 and 50 would give -10 and
    // become 0. Packed values cannot be mirrored as one number and come back unchanged.
    const Case cases[] = {
        {Value::Int(10), Value::Int(4), Value::Int(16)},
        {Value::Float(1.5f), Value::Float(2.0f), Value::Float(1.0f)},
        {Value::IntPair(1, -3), Value::IntPair(3, 0), Value::IntPair(-1, -6)},
        {Value::FloatPair(0.5f, 2.0f), Value::FloatPair(0.0f, 1.0f), Value::FloatPair(1.0f, 3.0f)},
        {Value::Byte(200), Value::Byte(50), Value::Byte(255)},
        {Value::Byte(20), Value::Byte(50), Value::Byte(0)},
        {Value::Colour(200, 10, 100), Value::Colour(100, 60, 100), Value::Colour(255, 0, 100)},
        {Value::Packed(0x123456), Value::Packed(0xffffff), Value::Packed(0x123456)},
    };
    for (const Case& c : cases) {
        const Value v = ExtrapolateKeyframe(c.near, c.far);
        EXPECT_EQ(v.kind, c.expected.kind);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(v.i[k], c.expected.i[k]) << int(c.near.kind);
        for (int k = 0; k < 2; ++k)
            EXPECT_FLOAT_EQ(v.f[k], c.expected.f[k]) << int(c.near.kind);
    }
}

// Holds one manager and one component with known geometry, colour and alpha. m_toy is normally the
// one holder outside the manager, so resetting it is how a test makes the component count as gone.
class AnimationPlayerTest : public ::testing::Test {
protected:
    AnimationPlayerTest() { Reset(); }

    // Makes a new component rather than restoring the old one, so players still bound to the old
    // one go at the next update. Size, position, colour and alpha start at different values, so a
    // write to the wrong field shows up.
    void Reset()
    {
        m_toy = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
        m_toy->m_width = 40;
        m_toy->m_height = 30;
        m_toy->m_layoutX = 100;
        m_toy->m_layoutY = 200;
        m_toy->m_colour = 0x102030;
        m_toy->m_alpha = 100;
    }

    // x from 0 to 20, linear, SET.
    static KeyframeTrackHandle XTrack(std::uint8_t mode = kAnimationSet)
    {
        // x is 20 times the progress: with a duration of 1, an update of 0.25 gives 5 and one of
        // 0.5 gives 10. Many expectations below rest on this.
        return TrackFrom({.target = kAnimateX, .mode = mode, .keyframes = {{0}, {20}}});
    }

    AnimationManager m_manager;
    kor::shared_ptr<testing::ToyComponent> m_toy;
};

TEST_F(AnimationPlayerTest, EveryTargetInEveryMode)
{
    struct Case {
        std::uint8_t target, mode;
        std::vector<std::vector<std::int32_t>> keys;
        std::int32_t width, height, x, y;
        std::uint32_t colour;
        std::uint8_t alpha;
    };
    // Each case is read at half progress. Mode 0 writes the blended value, mode 1 adds it to the
    // starting value and mode 2 multiplies by it: a width of 40 with factors 1 to 2 gives 40 x 1.5
    // = 60. For colours in mode 2 the channels are thousandths, so a blend of 100 turns 0x10, 0x20
    // and 0x30 (16, 32, 48) into 1, 3 and 4, rounded down.
    const Case cases[] = {
        {0, 0, {{0, 0}, {20, 10}}, 10, 5, 100, 200, 0x102030, 100},
        {1, 0, {{0}, {20}}, 10, 30, 100, 200, 0x102030, 100},
        {2, 0, {{0}, {20}}, 40, 10, 100, 200, 0x102030, 100},
        {3, 0, {{0, 0}, {20, 10}}, 40, 30, 10, 5, 0x102030, 100},
        {4, 0, {{0}, {20}}, 40, 30, 10, 200, 0x102030, 100},
        {5, 0, {{0}, {20}}, 40, 30, 100, 10, 0x102030, 100},
        {6, 0, {{0, 0, 0}, {200, 100, 50}}, 40, 30, 100, 200, 0x643219, 100},
        {7, 0, {{0}, {200}}, 40, 30, 100, 200, 0x102030, 100},
        {0, 1, {{0, 0}, {20, 10}}, 50, 35, 100, 200, 0x102030, 100},
        {1, 1, {{0}, {20}}, 50, 30, 100, 200, 0x102030, 100},
        {2, 1, {{0}, {20}}, 40, 40, 100, 200, 0x102030, 100},
        {3, 1, {{0, 0}, {20, 10}}, 40, 30, 110, 205, 0x102030, 100},
        {4, 1, {{0}, {20}}, 40, 30, 110, 200, 0x102030, 100},
        {5, 1, {{0}, {20}}, 40, 30, 100, 210, 0x102030, 100},
        {6, 1, {{0, 0, 0}, {40, 20, 10}}, 40, 30, 100, 200, 0x242A35, 100},
        {7, 1, {{0}, {400}}, 40, 30, 100, 200, 0x102030, 255},  // +200 clamped
        {0, 2, {{1000, 1000}, {2000, 3000}}, 60, 60, 100, 200, 0x102030, 100},
        {1, 2, {{1000}, {2000}}, 60, 30, 100, 200, 0x102030, 100},
        {2, 2, {{1000}, {2000}}, 40, 45, 100, 200, 0x102030, 100},
        {3, 2, {{1000, 1000}, {2000, 3000}}, 40, 30, 150, 400, 0x102030, 100},
        {4, 2, {{1000}, {2000}}, 40, 30, 150, 200, 0x102030, 100},
        {5, 2, {{1000}, {2000}}, 40, 30, 100, 300, 0x102030, 100},
        {6, 2, {{0, 0, 0}, {200, 200, 200}}, 40, 30, 100, 200, 0x010304, 100},
        {7, 2, {{1000}, {3000}}, 40, 30, 100, 200, 0x102030, 200},
    };
    for (const Case& c : cases) {
        // The previous case dropped the component at its end, and the starting values have to be
        // fresh because modes 1 and 2 build on them.
        Reset();
        const KeyframeTrackHandle track = TrackFrom({.target = c.target, .mode = c.mode, .keyframes = c.keys});
        ASSERT_NE(m_manager.StartAnimation(track, m_toy, 1.0f, 0.0f, 1, 0.0f, false, {}), nullptr);
        m_manager.Update(0.5f);
        const std::string where = std::to_string(c.target) + "/" + std::to_string(c.mode);
        EXPECT_EQ(m_toy->m_width, c.width) << where;
        EXPECT_EQ(m_toy->m_height, c.height) << where;
        EXPECT_EQ(m_toy->m_layoutX, c.x) << where;
        EXPECT_EQ(m_toy->m_layoutY, c.y) << where;
        EXPECT_EQ(m_toy->m_colour, c.colour) << where;
        EXPECT_EQ(m_toy->m_alpha, c.alpha) << where;
        // Size targets tell the component its content changed after each step; the others do not.
        EXPECT_EQ(m_toy->m_layoutDirtyCalls, c.target <= kAnimateHeight ? 1 : 0) << where;
        m_toy.Reset();
        m_manager.Update(0.0f);  // the component is gone: released
        EXPECT_EQ(m_manager.GetPlayerCount(), 0u) << where;
    }
}

// Code that a frame calls (here a custom applier) may stop later players or drop their components:
// those are then not played in that frame, as Advance would refuse them.
TEST_F(AnimationPlayerTest, AFrameThatCallsOutCanFinishTheLaterPlayers)
{
    const KeyframeTrackHandle track = XTrack();
    std::vector<ComponentHandle> others;
    for (int i = 0; i < 3; ++i)
        others.push_back(kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0));
    AnimationPlayer* first = m_manager.StartAnimation(track, m_toy, 1.0f, 0.0f, 1, 0.0f, false, {});
    AnimationPlayer* stopped = m_manager.StartAnimation(track, others[0], 1.0f, 0.0f, 1, 0.0f, false, {});
    AnimationPlayer* dropped = m_manager.StartAnimation(track, others[1], 1.0f, 0.0f, 1, 0.0f, false, {});
    ASSERT_NE(m_manager.StartAnimation(track, others[2], 1.0f, 0.0f, 1, 0.0f, false, {}), nullptr);
    ASSERT_TRUE(first && stopped && dropped);
    m_manager.Update(0.25f);  // nothing calls out: all four play
    for (const ComponentHandle& other : others)
        EXPECT_EQ(other->m_layoutX, 5);

    // A plain pointer, so that it does not count as a holder. It can still be read after others[1]
    // is reset, because the player keeps the component until the release in the next update.
    Component* droppedComponent = others[1].Get();
    bool calledOut = false;
    // The custom applier runs in place of the normal write, each time this player plays. The flag
    // limits its effect to the first call, so the later update does not touch the others again.
    first->binding.SetCustomApplier([&](AnimationBinding&, const AnimationSegment&) {
        if (std::exchange(calledOut, true))
            return;
        stopped->repeatsLeft = 0;
        others[1].Reset();
    });
    // The first player runs before the others, as it was started first. The two it finishes keep
    // the 5 from the previous frame, and the last goes on to 10.
    m_manager.Update(0.25f);
    EXPECT_EQ(others[0]->m_layoutX, 5);
    EXPECT_EQ(droppedComponent->m_layoutX, 5);
    EXPECT_EQ(others[2]->m_layoutX, 10);  // alive and running
    m_manager.Update(0.0f);
    EXPECT_EQ(m_manager.GetPlayerCount(), 2u);
}

// A completion action that drops a component finishes that component's player in the same release
// pass (its action runs there too); a player on a live component before it stays.
TEST_F(AnimationPlayerTest, ActionsThatDropComponentsReleaseTheirPlayersAtOnce)
{
    const KeyframeTrackHandle x = XTrack();
    ComponentHandle kept = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    ComponentHandle dropped = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    int keptActions = 0, droppedActions = 0;
    m_manager.StartAnimation(x, kept, 1.0f, 0.0f, 1, 0.0f, false, [&](const ComponentHandle&) { ++keptActions; });
    // A duration of 0 ends this player in the first update. Its place between the other two
    // matters: the pass has already gone by the kept player and has yet to reach the dropped one.
    m_manager.StartAnimation(x, m_toy, 0.0f, 0.0f, 1, 0.0f, false, [&](const ComponentHandle&) { dropped.Reset(); });
    m_manager.StartAnimation(x, dropped, 1.0f, 0.0f, 1, 0.0f, false,
                             [&](const ComponentHandle&) { ++droppedActions; });
    m_manager.Update(0.1f);  // the second ends at once
    // Ended but still counted, as its action and its release wait for the next update.
    EXPECT_EQ(m_manager.GetPlayerCount(), 3u);
    m_manager.Update(0.1f);
    EXPECT_EQ(keptActions, 0);
    EXPECT_EQ(droppedActions, 1);
    EXPECT_EQ(m_manager.GetPlayerCount(), 1u);
    EXPECT_EQ(kept->m_layoutX, 4);
    EXPECT_TRUE(m_manager.IsConsistent());
}

// A component whose only holders are its players here is gone, however many players it has: endless
// ones included, they all go at the next release with their actions, and their slots come back.
TEST_F(AnimationPlayerTest, ComponentsHeldOnlyByTheirPlayersAreGone)
{
    const KeyframeTrackHandle x = XTrack();
    const KeyframeTrackHandle y = TrackFrom({.target = kAnimateY, .keyframes = {{0}, {20}}});
    int actions = 0;
    const auto count = [&](const ComponentHandle&) { ++actions; };
    // So many plays of one second each that the count cannot run out during the test; if these
    // players go, it is because of their component.
    constexpr std::int32_t kEndless = 1 << 30;
    ASSERT_NE(m_manager.StartAnimation(x, m_toy, 1.0f, 0.0f, kEndless, 0.0f, false, count), nullptr);
    ASSERT_NE(m_manager.StartAnimation(y, m_toy, 1.0f, 0.0f, kEndless, 0.0f, false, count), nullptr);
    ComponentHandle second = m_toy;  // a second holder outside: still alive
    m_manager.Update(0.25f);
    m_toy.Reset();
    // m_toy is gone but second still holds the component, so both players go on: two updates of
    // 0.25 bring y to 10.
    m_manager.Update(0.25f);
    EXPECT_EQ(second->m_layoutY, 10);
    EXPECT_EQ(m_manager.GetPlayerCount(), 2u);
    EXPECT_EQ(actions, 0);

    // Now the two players are the last holders. If each counted the other's hold as a live owner,
    // neither would ever be released.
    second.Reset();
    m_manager.Update(0.25f);
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(m_manager.GetPlayerCount(), 0u);
    EXPECT_TRUE(m_manager.IsConsistent());

    // Opening, animating and closing an interface over and over never fills the pool.
    for (int i = 0; i < 2000; ++i) {
        ComponentHandle opened = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
        ASSERT_NE(m_manager.StartAnimation(x, opened, 1.0f, 0.0f, kEndless, 0.0f, false, {}), nullptr) << i;
        ASSERT_NE(m_manager.StartAnimation(y, opened, 1.0f, 0.5f, kEndless, 0.0f, false, {}), nullptr) << i;
        m_manager.Update(0.1f);
    }
    m_manager.Update(0.1f);
    EXPECT_EQ(m_manager.GetPlayerCount(), 0u);
}

// A completion action that stops another player: that player's own action runs exactly once, in the
// same release pass when its turn comes later, else at the next one (and it does not play meanwhile).
TEST_F(AnimationPlayerTest, PlayersStoppedByAnActionKeepTheirOwnAction)
{
    // Release goes through players in the order they were started. When the stopped player comes
    // first the pass is already beyond it, so its action waits for the next update; when it comes
    // second its action runs in the same pass.
    for (const bool stoppedFirst : {true, false}) {
        Reset();
        const KeyframeTrackHandle x = XTrack();
        const KeyframeTrackHandle y = TrackFrom({.target = kAnimateY, .keyframes = {{0}, {20}}});
        ComponentHandle other = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
        int stoppedActions = 0;
        AnimationPlayer* stopped = nullptr;
        const auto startStopped = [&] {
            stopped = m_manager.StartAnimation(x, m_toy, 1.0f, 0.0f, 1, 0.0f, false,
                                               [&](const ComponentHandle&) { ++stoppedActions; });
        };
        if (stoppedFirst)
            startStopped();
        // The action captures the pointer by reference, since in one of the two orders the stopped
        // player is started after this one.
        AnimationPlayer* stopper = m_manager.StartAnimation(y, other, 1.0f, 0.0f, 1, 0.0f, false,
                                                            [&](const ComponentHandle&) { stopped->repeatsLeft = 0; });
        if (!stoppedFirst)
            startStopped();
        ASSERT_TRUE(stopped && stopper);
        m_manager.Update(0.25f);
        stopper->repeatsLeft = 0;
        m_manager.Update(0.25f);
        // x stays at the 5 of the first update in both orders: a player with no repeats left is
        // not played, even while its release is still due.
        EXPECT_EQ(m_toy->m_layoutX, 5) << stoppedFirst;
        EXPECT_EQ(stoppedActions, stoppedFirst ? 0 : 1) << stoppedFirst;
        m_manager.Update(0.25f);
        // One update more than needed, to show that the action does not run a second time.
        m_manager.Update(0.25f);
        EXPECT_EQ(stoppedActions, 1) << stoppedFirst;
        EXPECT_EQ(m_manager.GetPlayerCount(), 0u) << stoppedFirst;
        EXPECT_TRUE(m_manager.IsConsistent()) << stoppedFirst;
    }
}

TEST_F(AnimationPlayerTest, RepeatsGapsAndLongFrames)
{
    AnimationPlayer* player = m_manager.StartAnimation(XTrack(), m_toy, 1.0f, 0.0f, 3, 0.5f, false, {});
    ASSERT_NE(player, nullptr);
    // Three plays of 1 with two gaps of 0.5 take 4, so a single step of 10 covers them all. The
    // step that reaches the end still returns true, because it applied a value; the next returns
    // false.
    EXPECT_TRUE(player->Advance(10.0f));
    EXPECT_EQ(m_toy->m_layoutX, 20);
    EXPECT_EQ(player->repeatsLeft, 0);
    EXPECT_FALSE(player->Advance(0.1f));

    // In the gap the end value holds; the next play starts over.
    AnimationPlayer* again = m_manager.StartAnimation(XTrack(), m_toy, 1.0f, 0.0f, 2, 0.5f, false, {});
    // The first play ends at 1 and the gap lasts until 1.5, so 1.25 falls into the gap. The next
    // step reaches 1.75, which is 0.25 into the second play.
    again->Advance(1.25f);
    EXPECT_EQ(m_toy->m_layoutX, 20);
    again->Advance(0.5f);  // 0.25 into the second play
    EXPECT_EQ(m_toy->m_layoutX, 5);

    // No playable duration (0, negative, not a number): the end value at once, then finished.
    for (float duration : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // Three plays are asked for, but without a playable duration one step uses them all up, so
        // the loop over repeats cannot run on without end.
        Reset();
        AnimationPlayer* at = m_manager.StartAnimation(XTrack(), m_toy, duration, 0.0f, 3, 0.0f, false, {});
        EXPECT_TRUE(at->Advance(0.1f));
        EXPECT_EQ(m_toy->m_layoutX, 20);
        EXPECT_FALSE(at->Advance(0.1f));
    }
}

TEST_F(AnimationPlayerTest, RestartWithAndWithoutMerge)
{
    int completed = 0;
    const KeyframeTrackHandle track = XTrack();
    AnimationPlayer* first =
        m_manager.StartAnimation(track, m_toy, 1.0f, 0.0f, 1, 0.0f, false, [&](const ComponentHandle&) { ++completed; });
    m_manager.Update(0.5f);
    EXPECT_EQ(m_toy->m_layoutX, 10);
    // Merge: the same player, its progress (one half) kept under the new duration.
    EXPECT_EQ(m_manager.StartAnimation(track, m_toy, 2.0f, 0.0f, 1, 0.0f, true, {}), first);
    // Half of the old duration of 1 becomes half of the new duration of 2. The next 0.5 brings the
    // time to 1.5, which is 0.75 of the way, so x is 15.
    EXPECT_FLOAT_EQ(first->time, 1.0f);
    m_manager.Update(0.5f);
    EXPECT_EQ(m_toy->m_layoutX, 15);
    // Without merge: the old play returns to the start once and goes at the next release.
    AnimationPlayer* second = m_manager.StartAnimation(track, m_toy, 1.0f, 0.0f, 1, 0.0f, false, {});
    EXPECT_NE(second, first);
    EXPECT_EQ(m_toy->m_layoutX, 0);
    EXPECT_EQ(m_manager.GetPlayers(m_toy.Get()).size(), 2u);
    m_manager.Update(0.25f);
    // The merge passed an empty action, yet the one given at the first start still runs, once,
    // when the old player is released.
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(m_manager.GetPlayers(m_toy.Get()).size(), 1u);
    EXPECT_EQ(m_toy->m_layoutX, 5);
    EXPECT_TRUE(m_manager.IsConsistent());
}

TEST_F(AnimationPlayerTest, CompletionStartsTakeEffectAtTheNextUpdate)
{
    const KeyframeTrackHandle follow = TrackFrom({.target = kAnimateY, .keyframes = {{0}, {20}}});
    m_manager.StartAnimation(XTrack(), m_toy, 1.0f, 0.0f, 1, 0.0f, false, [&](const ComponentHandle& c) {
        m_manager.StartAnimation(follow, c, 1.0f, 0.0f, 1, 0.0f, false, {});
    });
    // The end value is written here, but the action does not run yet.
    m_manager.Update(1.5f);  // past the end: finished
    EXPECT_EQ(m_toy->m_layoutX, 20);
    // The player started by the action counts at once but is not played in this update, and this
    // 0.5 is not credited to it. It joins at the next one and then reaches 10.
    m_manager.Update(0.5f);  // releases the first; the second waits in the pending list
    EXPECT_EQ(m_toy->m_layoutY, 200);
    EXPECT_EQ(m_manager.GetPlayerCount(), 1u);
    m_manager.Update(0.5f);
    EXPECT_EQ(m_toy->m_layoutY, 10);
}

TEST_F(AnimationPlayerTest, StartsBeyondThePendingRoomGrowTheList)
{
    testing::RecordingAssertHandler reports;
    const KeyframeTrackHandle track = XTrack();
    std::vector<ComponentHandle> others;
    for (int i = 0; i < 200; ++i)
        others.push_back(kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0));
    // The zero duration makes this player end in the first update, so the 200 starts happen in the
    // release pass of the second, while new players have to wait in the pending list.
    m_manager.StartAnimation(track, m_toy, 0.0f, 0.0f, 1, 0.0f, false, [&](const ComponentHandle&) {
        for (const ComponentHandle& other : others)
            EXPECT_NE(m_manager.StartAnimation(track, other, 1.0f, 0.0f, 1, 0.0f, false, {}), nullptr);
    });
    m_manager.Update(0.1f);
    m_manager.Update(0.1f);
    // Outgrowing the room is reported once, not per start, and no start is refused: all 200
    // players are there and become active at the next update.
    EXPECT_EQ(reports.m_reports.size(), 1u);
    EXPECT_EQ(m_manager.GetPlayerCount(), 200u);
    EXPECT_TRUE(m_manager.IsConsistent());
    m_manager.Update(0.5f);
    EXPECT_EQ(m_manager.GetActivePlayers().size(), 200u);
    EXPECT_EQ(others.back()->m_layoutX, 10);
}

TEST_F(AnimationPlayerTest, DeferredDefinitions)
{
    AnimationManager::DeferredAnimation a = m_manager.CreateEasedDefinition(3, true, kAnimateAlpha, 0);
    const AnimationManager::DeferredAnimation b = m_manager.CreateDefinition(0, kAnimateX, 1);
    // The id counter is static and shared by managers, so other tests may have moved it on. The
    // test therefore checks a lower bound and the step between two ids, not an exact number.
    EXPECT_GT(a.id, AnimationManager::kFirstDeferredId);
    EXPECT_EQ(b.id, a.id + 1);
    EXPECT_EQ(a.track->loopMode, 1);
    EXPECT_FALSE(b.track->curve);  // the base manager has no curves
    EXPECT_EQ(m_manager.FindDefinition(a.id).Get(), a.track.Get());
    EXPECT_FALSE(m_manager.FindDefinition(5));
    // The id is copied first because clearing a drops the last outside hold on its definition. b
    // keeps its own, so the update removes one definition and leaves the other.
    const std::uint32_t id = a.id;
    a = {};
    m_manager.Update(0.0f);  // nothing holds a any more
    EXPECT_FALSE(m_manager.FindDefinition(id));
    EXPECT_TRUE(m_manager.FindDefinition(b.id));
}

TEST_F(AnimationPlayerTest, DelayedStartRunsItsActionThenPlaysFromItsOvershoot)
{
    // The definition starts without keyframes. The action fills them in when the delay ends, so
    // the animation begins at the x the component has then, not the one it had when queued.
    AnimationManager::DeferredAnimation d = m_manager.CreateDefinition(-1, kAnimateX, 0);
    std::int32_t seen = -1;
    m_manager.QueueDelayedStart(d, m_toy, 1.0f, 0.5f, [&](const KeyframeTrackHandle& track, const ComponentHandle& c) {
        seen = c->m_layoutX;
        track->Append(Value::Int(c->m_layoutX));
        track->Append(Value::Int(200));
    });
    // The queued start keeps the track by itself, so it survives without a holder here.
    d = {};
    m_manager.Update(0.3f);
    EXPECT_EQ(seen, -1);
    m_manager.Update(0.45f);
    EXPECT_EQ(seen, 100);
    // 0.75 has passed against a delay of 0.5, so the play starts 0.25 in: 100 + (200 - 100) x 0.25
    // = 125.
    EXPECT_EQ(m_toy->m_layoutX, 125);
    EXPECT_EQ(m_manager.GetDelayedStartCount(), 0u);
}

// The deferred ids stay script ints: after the largest they start again above the table's ids,
// passing over those still held.
TEST_F(AnimationPlayerTest, DeferredIdsWrapAndSkipHeldOnes)
{
    AnimationManager::SetNextDeferredId(AnimationManager::kFirstDeferredId + 1);
    const AnimationManager::DeferredAnimation held = m_manager.CreateDefinition(-1, kAnimateX, 0);
    EXPECT_EQ(held.id, AnimationManager::kFirstDeferredId + 1);
    // Jumps to the largest id a signed 32-bit script int can hold, so the next definition has to
    // wrap. The first candidate after the wrap is the id of held, which is why wrapped gets the
    // one after it.
    AnimationManager::SetNextDeferredId(AnimationManager::kLastDeferredId);
    const AnimationManager::DeferredAnimation last = m_manager.CreateDefinition(-1, kAnimateX, 0);
    EXPECT_EQ(last.id, 2147483647u);
    const AnimationManager::DeferredAnimation wrapped = m_manager.CreateDefinition(-1, kAnimateX, 0);
    EXPECT_EQ(wrapped.id, AnimationManager::kFirstDeferredId + 2);
    EXPECT_EQ(m_manager.FindDefinition(held.id).Get(), held.track.Get());
    EXPECT_EQ(m_manager.FindDefinition(wrapped.id).Get(), wrapped.track.Get());
    EXPECT_EQ(m_manager.FindDefinition(last.id).Get(), last.track.Get());
}

// A delayed start does not keep its component: one gone before the delay runs out starts nothing.
TEST_F(AnimationPlayerTest, DelayedStartOfAComponentGoneStartsNothing)
{
    AnimationManager::DeferredAnimation d = m_manager.CreateDefinition(-1, kAnimateX, 0);
    ComponentHandle gone = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    const kor::weak_ptr<Component> watch = gone;
    bool ran = false;
    m_manager.QueueDelayedStart(d, gone, 1.0f, 0.5f, [&](const KeyframeTrackHandle&, const ComponentHandle&) { ran = true; });
    d = {};
    // The weak pointer expires at once, before any update, which shows that the queue holds no
    // owning reference.
    gone = {};
    EXPECT_TRUE(watch.Expired());
    m_manager.Update(0.6f);
    EXPECT_FALSE(ran);
    // The entry is removed once its delay has passed, even though its action never ran.
    EXPECT_EQ(m_manager.GetDelayedStartCount(), 0u);
    EXPECT_EQ(m_manager.GetPlayerCount(), 0u);
}

TEST_F(AnimationPlayerTest, FullPoolStartsNothing)
{
    std::vector<ComponentHandle> components;
    const KeyframeTrackHandle track = XTrack();
    for (std::size_t i = 0; i < AnimationManager::kPoolSize; ++i) {
        // The vector keeps the components alive, so their players hold on to their slots until the
        // resize below.
        components.push_back(kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0));
        ASSERT_NE(m_manager.StartAnimation(track, components.back(), 1.0f, 0.0f, 1, 0.0f, false, {}), nullptr);
    }
    // A full pool is an ordinary result: the caller gets null, and the pool's own records stay in
    // agreement.
    EXPECT_EQ(m_manager.StartAnimation(track, m_toy, 1.0f, 0.0f, 1, 0.0f, false, {}), nullptr);
    EXPECT_TRUE(m_manager.IsConsistent());
    // Dropping all but ten components frees the other slots, but not before the next update
    // releases their players; the start after it then succeeds.
    components.resize(10);
    m_manager.Update(0.0f);
    EXPECT_EQ(m_manager.GetPlayerCount(), 10u);
    EXPECT_NE(m_manager.StartAnimation(track, m_toy, 1.0f, 0.0f, 1, 0.0f, false, {}), nullptr);
}

// Random starts, merges, completion starts, dropped components and updates keep the pool arrays, the
// lists and the per-component map in agreement.
TEST_F(AnimationPlayerTest, RandomStartsAndReleasesKeepThePoolWhole)
{
    // A fixed seed, so the generator gives the same numbers on every run and the step printed on
    // failure can be found again.
    std::mt19937 random(48);
    std::vector<KeyframeTrackHandle> tracks;
    // One track for each of the eight targets, spread over the three modes. Three values per
    // keyframe are enough for a colour, the widest kind.
    for (std::uint8_t target = 0; target < 8; ++target)
        tracks.push_back(TrackFrom({.target = target, .mode = static_cast<std::uint8_t>(target % 3),
                                    .keyframes = {{1, 1, 1}, {2, 2, 2}}}));
    std::vector<ComponentHandle> components(40);
    for (int step = 0; step < 4000; ++step) {
        // Out of ten operations six are starts, two drop a component and two update, so players
        // pile up between releases and several often share a component.
        const int op = static_cast<int>(random() % 10);
        auto& component = components[random() % components.size()];
        if (op < 6) {
            if (!component)
                component = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
            const KeyframeTrackHandle& track = tracks[random() % tracks.size()];
            AnimationCompletion done;
            if (random() % 4 == 0) {
                const KeyframeTrackHandle& next = tracks[random() % tracks.size()];
                // The track handle is copied into the action, which runs in some later update,
                // long after this step's locals are gone.
                done = [this, next](const ComponentHandle& c) {
                    m_manager.StartAnimation(next, c, 0.2f, 0.0f, 1, 0.0f, false, {});
                };
            }
            // The ranges include a duration of 0 and a repeat count of 0, so players that have
            // nothing to play also pass through the pool.
            m_manager.StartAnimation(track, component, static_cast<float>(random() % 4) * 0.1f,
                                     static_cast<float>(random() % 3) * 0.1f, static_cast<std::int32_t>(random() % 3),
                                     0.05f, random() % 2 == 0, std::move(done));
        } else if (op < 8) {
            component.Reset();
        } else {
            m_manager.Update(static_cast<float>(random() % 5) * 0.05f);
        }
        ASSERT_TRUE(m_manager.IsConsistent()) << step;
    }
    // Two updates are needed: the first releases the remaining players, and their actions may
    // start new ones that wait in the pending list; the second releases those.
    components.clear();
    m_manager.Update(0.0f);
    m_manager.Update(0.0f);
    EXPECT_EQ(m_manager.GetPlayerCount(), 0u);
}

}  // namespace
}  // namespace kor::ui
