#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game/forgeline5/camera/CameraPath.h"
#include "game/forgeline5/camera/testing/CameraMessageBuilder.h"

namespace kor::game {
namespace {

using math::Vector3d;
using testing::PathSpline;
using testing::SplineKey;

// Keys along x, 1,000 apart, their controls a third of the way on: straight segments of length 1,000.
std::vector<SplineKey> StraightKeys(int count, double y = 0.0)
{
    std::vector<SplineKey> keys;
    for (int k = 0; k < count; ++k)
        keys.push_back({{1000.0 * k, y, 0.0}, {1000.0 * k + 333.3333, y, 0.0}, static_cast<float>(k)});
    return keys;
}

std::vector<std::uint8_t> SplineBytes(const std::vector<SplineKey>& keys)
{
    io::ByteWriter out = io::ByteWriter::Growable(64);
    testing::WriteSpline(out, keys);
    return testing::BytesOf(out);
}

KeyframeSpline DecodedSpline(const std::vector<SplineKey>& keys)
{
    const std::vector<std::uint8_t> bytes = SplineBytes(keys);
    io::ByteReader reader(bytes);
    KeyframeSpline spline;
    EXPECT_TRUE(spline.Decode(reader));
    return spline;
}

std::vector<std::uint8_t> PathBytes(const std::vector<PathSpline>& splines, int kind)
{
    io::ByteWriter out = io::ByteWriter::Growable(64);
    testing::WritePath(out, splines, kind);
    return testing::BytesOf(out);
}

TEST(KeyframeSplineTest, KeyCountsUseTheOneOrTwoByteForm)
{
    struct Case {
        std::vector<std::uint8_t> prefix;
        int count;
    };
    const Case cases[] = {{{0x81, 0x05}, 261}, {{0x05}, 5}, {{0x80, 0x03}, 3}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = c.prefix;
        bytes.resize(bytes.size() + static_cast<std::size_t>(c.count) * 28, 0);
        io::ByteReader reader(bytes);
        KeyframeSpline spline;
        ASSERT_TRUE(spline.Decode(reader)) << c.count;
        EXPECT_EQ(spline.SegmentCount(), c.count - 1);
        EXPECT_EQ(spline.Path().values.size(), static_cast<std::size_t>(c.count));
        EXPECT_EQ(reader.Remaining(), 0u);
    }
}

TEST(KeyframeSplineTest, SegmentsMirrorTheArrivingControl)
{
    EXPECT_EQ(DecodedSpline(StraightKeys(2)).SegmentCount(), 1);

    std::vector<SplineKey> keys = StraightKeys(5);
    keys[2].control = {2000.0, 500.0, 0.0};
    const std::vector<std::uint8_t> five = SplineBytes(keys);
    io::ByteReader reader(five);
    KeyframeSpline spline;
    ASSERT_TRUE(spline.Decode(reader));
    ASSERT_EQ(spline.SegmentCount(), 4);
    const auto& segments = spline.Path().segments;
    // Segment 1 arrives at key 2 from the mirror of its control about it.
    EXPECT_DOUBLE_EQ(segments[1].p2.y, -500.0);
    // Segment 2 leaves key 2 from the mirror of that third control: the key's own control.
    EXPECT_DOUBLE_EQ(segments[2].p0.x, 2000.0);
    EXPECT_DOUBLE_EQ(segments[2].p1.y, 500.0);
    EXPECT_DOUBLE_EQ(spline.KeyValueAt(0.5), 0.5);
    // From the last segment on, the last key's value.
    EXPECT_DOUBLE_EQ(spline.KeyValueAt(3.5), 4.0);
}

TEST(KeyframeSplineTest, RefusesShortCountsAndRecordsWithoutChangingTheSpline)
{
    const std::vector<std::uint8_t> good = SplineBytes(StraightKeys(3));
    KeyframeSpline spline;
    io::ByteReader goodReader(good);
    ASSERT_TRUE(spline.Decode(goodReader));

    std::vector<std::vector<std::uint8_t>> bad = {
        {0x00},                 // no keys: the key loop would run count - 2 times on an unsigned count
        {0x01},                 // one key
        {0xFF, 0xFF},           // 32,767 keys that the bytes cannot hold
        {},                     // nothing at all
        {good.begin(), good.end() - 1},  // one byte short
    };
    for (const auto& bytes : bad) {
        io::ByteReader reader(bytes);
        EXPECT_FALSE(spline.Decode(reader)) << bytes.size();
        EXPECT_TRUE(reader.HasFailed());
        EXPECT_EQ(spline.SegmentCount(), 2);
    }
}

TEST(CameraPathTest, WaitOfTheNextSplineTakesAtMostTheRestOfTheCall)
{
    CameraPath path(2);
    const std::vector<std::uint8_t> bytes = PathBytes(
        {{StraightKeys(2), 0.0f, 1000.0f, 1000.0f, 0.0f}, {StraightKeys(2, 50.0), 2.0f, 1000.0f, 1000.0f, 0.0f}}, 2);
    io::ByteReader reader(bytes);
    ASSERT_TRUE(path.Decode(reader));
    // 1,000 units a second: 20 per 0.02 s step along the first spline, then on to the second.
    int calls = 0;
    while (path.GetCurrentIndex() == 0 && calls < 100) {
        ASSERT_TRUE(path.Advance(0.02f, 0.02, {}, {}));
        ++calls;
    }
    EXPECT_GE(calls, 50);
    EXPECT_LE(calls, 52);
    // The call that moved on spent what was left of it on the 2 s wait, which is then over.
    EXPECT_EQ(path.GetCurrentIndex(), 1);
    EXPECT_EQ(path.GetDistance(), 0.0);
    ASSERT_TRUE(path.Advance(0.02f, 0.02, {}, {}));
    EXPECT_NEAR(path.GetDistance(), 20.0, 1e-6);
    // Decoded splines queue no events.
    std::vector<std::int32_t> events;
    EXPECT_FALSE(path.TakeEvents(events));
}

TEST(CameraPathTest, ParameterLawCrossesASegmentInTwoSteps)
{
    const KeyframeSpline spline = DecodedSpline(StraightKeys(2));
    CameraPath path(3);
    path.AppendSpline(spline, 0.0f, 0.5, 0.5);
    ASSERT_TRUE(path.Advance(0.02f, 0.02, {}, {}));
    EXPECT_DOUBLE_EQ(path.GetParameter(), 0.5);
    ASSERT_TRUE(path.Advance(0.02f, 0.02, {}, {}));
    EXPECT_DOUBLE_EQ(path.GetParameter(), 1.0);
    EXPECT_TRUE(path.IsFinished());
    EXPECT_NEAR(path.GetPoint().x, 1000.0, 1e-6);
    EXPECT_FALSE(path.Advance(0.02f, 0.02, {}, {}));
}

TEST(CameraPathTest, AppendedSplinesQueueTheirEventOnce)
{
    const KeyframeSpline spline = DecodedSpline(StraightKeys(2));
    CameraPath path(3);
    path.AppendSpline(spline, 0.0f, 0.5, 0.5);
    path.AppendSpline(spline, 0.0f, 0.5, 0.5);
    std::vector<std::int32_t> events;
    path.Advance(0.02f, 0.02, {}, {});
    path.Advance(0.02f, 0.02, {}, {});
    EXPECT_FALSE(path.TakeEvents(events));
    // The third step finds the first spline done and moves on.
    path.Advance(0.02f, 0.02, {}, {});
    EXPECT_TRUE(path.TakeEvents(events));
    EXPECT_EQ(events, std::vector<std::int32_t>{-1});
    EXPECT_FALSE(path.TakeEvents(events));
    EXPECT_EQ(events.size(), 1u);
}

TEST(CameraPathTest, PhysicsLawAndUnknownLaws)
{
    const KeyframeSpline spline = DecodedSpline(StraightKeys(2));
    CameraPath physics(1);
    physics.AppendSpline(spline, 0.0f);
    // Infinite acceleration runs at the length of the maximum speed, one speed per step.
    ASSERT_TRUE(physics.Advance(0.02f, 0.02, {30.0f, 40.0f, 0.0f}, {INFINITY, 0.0f, 0.0f}));
    EXPECT_NEAR(physics.GetDistance(), 50.0, 1e-9);

    CameraPath unknown(7);
    unknown.AppendSpline(spline, 0.0f);
    EXPECT_FALSE(unknown.Advance(0.02f, 0.02, {}, {}));
    EXPECT_EQ(unknown.GetDistance(), 0.0);
    // A path without splines stays at the origin.
    EXPECT_EQ(CameraPath(3).GetPoint().x, 0.0);
}

TEST(CameraPathTest, TruncatedPathsFailAndKeepThePath)
{
    const std::vector<std::uint8_t> bytes =
        PathBytes({{StraightKeys(3), 0.5f, 0.2f, 0.4f, 0.0f}, {StraightKeys(2), 0.0f, 0.4f, 0.2f, 0.0f}}, 3);
    CameraPath path(3);
    path.AppendSpline(DecodedSpline(StraightKeys(2)), 0.0f, 1.0, 1.0);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        io::ByteReader reader(bytes.data(), size);
        EXPECT_FALSE(path.Decode(reader)) << size;
        EXPECT_TRUE(path.IsReady());
        EXPECT_EQ(path.FirstSpline()->SegmentCount(), 1) << size;
    }
    io::ByteReader whole(bytes);
    ASSERT_TRUE(path.Decode(whole));
    EXPECT_EQ(path.FirstSpline()->SegmentCount(), 2);
}

TEST(CameraSplineSlotsTest, ScriptsBuildSplinesKeyByKeyWithinTheLimit)
{
    CameraSplineSlots slots;
    slots.Reset(0, 3);
    slots.Reset(1, 1);  // refused: a limit below 2
    EXPECT_EQ(slots.GetKeyLimit(0), 3);
    EXPECT_EQ(slots.GetKeyLimit(1), 0);
    EXPECT_EQ(slots.GetKeyLimit(7), 0);
    slots.AddPoint(0, 0, {0.0, 0.0, 0.0}, {100.0, 0.0, 0.0}, 0.25);
    EXPECT_TRUE(slots.Get(0).IsEmpty());
    slots.AddPoint(0, 1, {1000.0, 0.0, 0.0}, {1100.0, 0.0, 0.0}, 0.5);
    ASSERT_EQ(slots.Get(0).SegmentCount(), 1);
    const auto& first = slots.Get(0).Path().segments[0];
    EXPECT_DOUBLE_EQ(first.p0.x, 0.0);
    EXPECT_DOUBLE_EQ(first.p1.x, 100.0);
    EXPECT_DOUBLE_EQ(first.p2.x, 900.0);
    EXPECT_DOUBLE_EQ(first.p3.x, 1000.0);
    slots.AddPoint(0, 3, {2000.0, 0.0, 0.0}, {2100.0, 0.0, 0.0}, 0.75);  // beyond the limit
    slots.AddPoint(0, -1, {2000.0, 0.0, 0.0}, {2100.0, 0.0, 0.0}, 0.75);
    EXPECT_EQ(slots.Get(0).SegmentCount(), 1);
    slots.AddPoint(0, 2, {2000.0, 0.0, 0.0}, {2100.0, 0.0, 0.0}, 0.75);
    EXPECT_EQ(slots.Get(0).SegmentCount(), 2);
    EXPECT_DOUBLE_EQ(slots.Get(0).KeyValueAt(0.5), 0.375);
    EXPECT_TRUE(slots.Get(5).IsEmpty());
}

}  // namespace
}  // namespace kor::game
