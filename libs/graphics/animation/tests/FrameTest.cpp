/*
 * Checks how a Frame is filled, either decoded from a record against its FrameBase or computed
 * from keyframe curves, and how a ContentFrameSet loads a group of such records. A frame stores
 * entries only for the base entries it changes, so the tests look them up by base index through
 * EntryOf. The set tests poll LoadGroup against a fake content client, advancing its tick so that
 * pending answers arrive, and then check that frames with the same base id share one decoded base.
 */
#include "graphics/animation/Frame.h"

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "graphics/animation/ContentFrameSet.h"
#include "graphics/animation/KeyframeCurve.h"
#include "graphics/animation/tests/AnimationTestSupport.h"

namespace {

using namespace kor::game;
using namespace kor::game::testing;
using kor::config::testing::FakeKx5Client;

// Entries: origin(0) translate(1) rotate(2) scale(3) colour(4) texrot(5) origin(6) translate(7)
// scale(8).
BaseSpec AllTypesBase()
{
    BaseSpec spec;
    spec.entries = {{0, {0}}, {1, {1}}, {2, {2}}, {3, {3}}, {7, {4}}, {9, {5}}, {0, {6}}, {1, {7}}, {3, {8}}};
    return spec;
}

// The position in frame.entries is not the base index, since unchanged entries are left out.
// Returns null for an entry the frame lacks; the pointer refers into the frame and must not
// outlive it.
const FrameEntry* EntryOf(const Frame& frame, std::int32_t entry)
{
    for (const FrameEntry& e : frame.entries) {
        if (e.entry == entry)
            return &e;
    }
    return nullptr;
}

TEST(FrameTest, ValuesByTypeWithTheirDefaults)
{
    const auto base = DecodeBase(AllTypesBase());
    FrameSpec spec;
    spec.format = 2;
    //            origin  trans  rot   scale  colour texrot origin trans scale
    spec.flags = {0b011, 0b010, 0b100, 0b001, 0b001, 0b111, 0, 0, 0b001 | 0b11000};
    // Values are read in entry order and, within an entry, in x, y, z order, one for each of the
    // three low flag bits; a rotation takes a sine and a cosine per axis. Absent axes keep their
    // neutral value: 0 for a sine, 1 for a cosine or a scale. Scales are in 128ths, so 64 gives
    // 0.5 and 256 gives 2. Bits 3 and 4 become noBlend, and the two entries with zero flags leave
    // 7 of 9.
    spec.values = {5, 6,       // origin x, y
                   9,          // translate y
                   8000, 300,  // rotate z: sine, cosine
                   64,         // scale x
                   40, 99,     // colour x and the smart format 2 skips
                   16383, -16383, 100,  // texture rotation
                   256};       // second scale x
    const auto frame = DecodeFrame(base, spec);
    EXPECT_EQ(frame->count, 7u);
    const FrameEntry& origin = *EntryOf(*frame, 0);
    EXPECT_EQ(origin.x, 5.0f);
    EXPECT_EQ(origin.y, -6.0f);  // translations and origins flip y
    EXPECT_EQ(EntryOf(*frame, 1)->y, -9.0f);
    const FrameEntry& rotate = *EntryOf(*frame, 2);
    EXPECT_EQ(rotate.x, 0.0f);
    EXPECT_EQ(rotate.y, 0.0f);
    EXPECT_EQ(rotate.cosines[0], 1.0f);
    EXPECT_EQ(rotate.cosines[1], 1.0f);
    EXPECT_EQ(rotate.z, 8000.0f / 16383.0f);
    EXPECT_EQ(rotate.cosines[2], 300.0f / 16383.0f);
    const FrameEntry& scale = *EntryOf(*frame, 3);
    EXPECT_EQ(scale.x, 0.5f);
    EXPECT_EQ(scale.y, 1.0f);
    EXPECT_EQ(scale.z, 1.0f);
    EXPECT_EQ(EntryOf(*frame, 4)->x, 40.0f);
    const FrameEntry& texture = *EntryOf(*frame, 5);
    // Angles fall in the half-open range from -pi up to pi, so the stored 16383, a positive half
    // turn, comes out as -pi just as -16383 does.
    EXPECT_FLOAT_EQ(texture.x, -std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(texture.y, -std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(texture.z, std::numbers::pi_v<float> * 100.0f / 16383.0f);
    const FrameEntry& last = *EntryOf(*frame, 8);
    EXPECT_EQ(last.x, 2.0f);
    EXPECT_EQ(last.noBlend, 3);
}

// An origin with zero flags gets no entry of its own, so the next transform records its index in
// originEntry. In the first case entry 1 claims origin 0, leaving -1 for entry 3, and entry 7
// claims origin 6, leaving -1 for entry 8. A colour gets -1, and a later transform takes the
// nearest origin before it.
TEST(FrameTest, OriginEntriesAreClaimedByTheFirstTransformAfterThem)
{
    const auto base = DecodeBase(AllTypesBase());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> flags;
        std::vector<std::int32_t> values;
        std::vector<std::pair<std::int32_t, std::int32_t>> expected;  // (entry, originEntry)
    };
    const Case cases[] = {
        {"absent origin, first transform claims it",
         {0, 1, 0, 1, 0, 0, 0, 1, 1},
         {1, 1, 1, 1},
         {{1, 0}, {3, -1}, {7, 6}, {8, -1}}},
        {"present origin accounts for itself",
         {1, 1, 0, 0, 0, 0, 1, 1, 0},
         {1, 1, 1, 1},
         {{0, -1}, {1, -1}, {6, -1}, {7, -1}}},
        {"colours do not claim an origin",
         {0, 0, 0, 0, 1, 0, 0, 0, 1},
         {1, 1},
         {{4, -1}, {8, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSpec spec;
        spec.flags = c.flags;
        spec.values = c.values;
        const auto frame = DecodeFrame(base, spec);
        for (const auto& [entry, origin] : c.expected) {
            ASSERT_NE(EntryOf(*frame, entry), nullptr);
            EXPECT_EQ(EntryOf(*frame, entry)->originEntry, origin) << "entry " << entry;
        }
    }
}

TEST(FrameTest, BadRecordsAreRefusedWhole)
{
    const auto base = DecodeBase(AllTypesBase());
    FrameSpec good;
    good.flags = {0, 1, 0, 0, 0, 0, 0, 0, 0};
    good.values = {3};
    Bytes overlong = WriteFrame(good);
    overlong.push_back(0);
    Bytes shortened = WriteFrame(good);
    shortened.pop_back();
    // The base has nine entries, so a record with eight flags must fail even though it is well
    // formed by itself.
    FrameSpec fewer = good;
    fewer.flags.pop_back();
    const std::pair<const char*, Bytes> cases[] = {
        {"overlong", overlong}, {"short", shortened}, {"entry count", WriteFrame(fewer)}, {"header", Bytes{1, 0}}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        kor::io::ByteReader reader(bytes);
        Frame frame;
        std::string error;
        EXPECT_FALSE(frame.Decode(base, reader, &error));
        // The ready flag stays 0 after a failed decode.
        EXPECT_EQ(frame.ready.load(), 0);
        EXPECT_FALSE(error.empty());
    }
}

// A frame set over a fake content client: archive 48 group 5 with files 0, 2 and 7 (two bases),
// archive 1 groups 10 and 11.
struct FrameSetRig {
    FrameSetRig()
    {
        BaseSpec small;
        small.entries = {{1, {0}}};
        kor::content::testing::ArchiveBuilder bases(1);
        for (const std::uint32_t id : {10u, 11u}) {
            kor::content::testing::GroupSpec group;
            group.id = id;
            group.files = {WriteBase(small)};
            bases.AddGroup(group);
        }
        content.AddArchive(bases.Build());
        kor::content::testing::ArchiveBuilder frames(48);
        kor::content::testing::GroupSpec group;
        group.id = 5;
        // Each record names its base: files 0 and 7 use base 10 and file 2 uses base 11. The
        // translate values 4, 5 and 6 tell the three frames apart.
        group.files = {WriteFrame({1, 10, {1}, {4}}), WriteFrame({1, 11, {1}, {5}}), WriteFrame({1, 10, {1}, {6}})};
        group.fileIds = {0, 2, 7};
        frames.AddGroup(group);
        content.AddArchive(frames.Build());
        frameArchive.id = 48;
        baseArchive.id = 1;
    }

    FakeKx5Client content;
    kor::config::ArchiveDescriptor frameArchive;
    kor::config::ArchiveDescriptor baseArchive;
};

TEST(FrameSetTest, LoadGroupAsksEachFileOnceAndDecodesEachBaseOnce)
{
    FrameSetRig rig;
    rig.content.ScriptContent(48, 5, 2, FakeKx5Client::Answer::Pending, 2);
    // The base has to lag behind the files. If both arrived in the same call, LoadGroup would
    // return true at once and the loop body would never see filesFetched on its own.
    rig.content.ScriptContent(1, 11, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 1);
    ContentFrameSet set(5, &rig.content, &rig.frameArchive, &rig.baseArchive);
    int polls = 0;
    std::size_t fileAsksAtFetch = 0;
    // LoadGroup is called again until it reports completion; the cap of 20 keeps a set that never
    // finishes from hanging the test.
    while (!set.LoadGroup() && polls < 20) {
        ++polls;
        rig.content.SetTick(static_cast<std::uint64_t>(polls));
        if (set.filesFetched && fileAsksAtFetch == 0) {
            for (const auto& request : rig.content.GetRequests())
                fileAsksAtFetch += request.archive == 48 && request.operation == "GetGroup" ? 1 : 0;
        }
    }
    ASSERT_TRUE(set.IsLoaded());
    EXPECT_GT(polls, 1);
    std::size_t fileAsks = 0;
    for (const auto& request : rig.content.GetRequests())
        fileAsks += request.archive == 48 && request.operation == "GetGroup" ? 1 : 0;
    // Once the files are in, the pending base makes further calls ask for bases only.
    EXPECT_EQ(fileAsks, fileAsksAtFetch);
    // The vector is indexed by file id, so the highest id, 7, gives eight slots, and the gaps
    // between ids stay empty.
    ASSERT_EQ(set.frames.size(), 8u);
    EXPECT_TRUE(set.frames[0] && set.frames[2] && set.frames[7]);
    EXPECT_FALSE(set.frames[1]);
    EXPECT_EQ(set.frames[0]->base.Get(), set.frames[7]->base.Get());
    EXPECT_NE(set.frames[0]->base.Get(), set.frames[2]->base.Get());
    EXPECT_EQ(set.frames[2]->entries[0].x, 5.0f);
    EXPECT_EQ(set.GetFrame(7).Get(), set.frames[7].Get());
    EXPECT_FALSE(set.GetFrame(8));
}

// A bad record does not fail or stall the group: loading still completes, so code using a loaded
// set must check each frame for null.
TEST(FrameSetTest, AFrameThatDoesNotDecodeStaysEmpty)
{
    FrameSetRig rig;
    rig.content.SetGroupBytes(48, 5, {1, 0, 10, 0, 9});
    ContentFrameSet set(5, &rig.content, &rig.frameArchive, &rig.baseArchive);
    for (int i = 0; i < 20 && !set.LoadGroup(); ++i)
        rig.content.SetTick(static_cast<std::uint64_t>(i + 1));
    ASSERT_TRUE(set.IsLoaded());
    for (const auto& frame : set.frames)
        EXPECT_FALSE(frame);
}

}  // namespace

namespace {

using namespace kor::game;
using namespace kor::game::testing;

// Frames of curve-defined sequences: a bone at (1, 2, 3) drives an origin, a translate, a rotate
// and a texture rotation entry.
TEST(FrameTest, FromCurvesTurnsBoneSpaceValuesIntoModelSpace)
{
    BaseSpec spec;
    // Entries 0 and 4 get no curves below and so produce nothing, which leaves three frame entries
    // for five base entries.
    spec.entries = {{0, {0}}, {1, {1}}, {2, {1}}, {9, {2}}, {1, {3}}};
    spec.setCount = 1;
    spec.bones = {{0xFFFF, {Translation16(1, 2, 3)}, {}}};
    spec.originBones = {0};
    const auto base = DecodeBase(spec);
    auto curve = [](float value) {
        KeyframeCurve c;
        c.keys = {Key(0, value)};
        // A single key with equal values before and after it makes the curve constant, whatever
        // time is sampled.
        c.preValue = c.postValue = value;
        return c;
    };
    std::vector<std::vector<KeyframeCurve>> curves(5);
    curves[1] = {curve(5)};                          // translate x only: y and z rest at 2 and 3
    curves[2] = {curve(0), curve(0), curve(0)};      // the rest rotation
    curves[3] = {curve(1), curve(2), curve(0.25f)};  // texture rotation takes the third
    // One state per possible channel, laid out in parallel with the curves: five entries of three
    // axes.
    std::vector<std::vector<CurveState>> states(5, std::vector<CurveState>(3));
    Frame frame;
    frame.FromCurves(base, curves, states, 0.0f, 0);
    ASSERT_EQ(frame.count, 3u);
    const FrameEntry& translate = frame.entries[0];
    // (5, 2, 3) in the bone's bind space is 4 along x from its rest position.
    EXPECT_NEAR(translate.x, 4.0f, 1e-5f);
    EXPECT_NEAR(translate.y, 0.0f, 1e-5f);
    EXPECT_NEAR(translate.z, 0.0f, 1e-5f);
    // The pivot is the bone's world bind position (z mirrored).
    EXPECT_EQ(translate.pivot[0], 1.0f);
    EXPECT_EQ(translate.pivot[2], -3.0f);
    const FrameEntry& rotate = frame.entries[1];
    EXPECT_NEAR(rotate.x, 0.0f, 1e-6f);
    EXPECT_NEAR(rotate.cosines[1], 1.0f, 1e-6f);
    // Only the size of w is compared, because a quaternion and its negation describe the same
    // rotation.
    EXPECT_NEAR(std::fabs(rotate.rotation.w), 1.0f, 1e-6f);
    EXPECT_EQ(frame.entries[2].x, 0.25f);
    EXPECT_EQ(frame.entries[2].noBlend, 0);
    EXPECT_EQ(frame.entries[2].originEntry, -1);
}

}  // namespace
