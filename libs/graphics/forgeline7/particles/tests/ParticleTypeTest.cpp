/*
 * Checks how emitter type and effector files become runtime values, and how the loader gathers
 * them. The first tests write a file in memory, decode it into a definition, build the runtime
 * form and compare its converted fields. The loader tests replace the content source with one that
 * can answer Pending or Failed, then call Load repeatedly and check the finished tables and the
 * requests made.
 */
#include "core/io/ByteReader.h"
#include "graphics/forgeline7/particles/ParticleEmitterType.h"
#include "graphics/forgeline7/particles/ParticleTypeLoader.h"
#include "graphics/forgeline7/particles/testing/ParticleTypeWriter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <numbers>

namespace kor::graphics {
namespace {

using testing::EffectorFile;
using testing::EmitterTypeFile;

constexpr float kPi = std::numbers::pi_v<float>;

// Builds the type even when decoding failed, so Build also runs on half-read definitions in the
// truncation test. The caller learns of the failure through decoded, if it passes one. Both steps
// get index 4, which the defaults test expects back in m_index.
ParticleEmitterType BuildType(const std::vector<std::uint8_t>& bytes, bool* decoded = nullptr)
{
    ParticleEmitterTypeDefinition definition;
    io::ByteReader reader(bytes.data(), bytes.size());
    const bool ok = definition.Decode(4, reader);
    if (decoded)
        *decoded = ok;
    ParticleEmitterType type;
    type.Build(4, definition);
    return type;
}

ParticleEffectorDefinition DecodeEffector(const std::vector<std::uint8_t>& bytes, bool* decoded = nullptr)
{
    ParticleEffectorDefinition definition;
    io::ByteReader reader(bytes.data(), bytes.size());
    const bool ok = definition.Decode(reader);
    if (decoded)
        *decoded = ok;
    return definition;
}

// A file without any settings must still decode, unlike a file of zero bytes, which the truncation
// test expects to fail. These defaults are also what the loader test relies on when it looks for
// material -1 after a failed decode.
TEST(ParticleEmitterTypeTest, EmptyFileGivesTheDefaults)
{
    bool decoded = false;
    const ParticleEmitterType type = BuildType(EmitterTypeFile().Bytes(), &decoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(type.m_index, 4);
    EXPECT_EQ(type.m_rateMin, 0.0f);
    EXPECT_EQ(type.m_rateMax, 0.0f);
    EXPECT_EQ(type.m_lifetimeMax, 0.0f);
    EXPECT_EQ(type.m_sizeMax, 0.0f);
    EXPECT_EQ(type.m_targetSpeed, kEmitterTypeUnset);
    EXPECT_EQ(type.m_targetSize, kEmitterTypeUnset);
    EXPECT_EQ(type.m_targetColour, 0u);
    EXPECT_EQ(type.m_colourFadeTime, kEmitterTypeUnset);
    EXPECT_EQ(type.m_alphaFadeTime, kEmitterTypeUnset);
    EXPECT_EQ(type.m_upperLevel, -2);
    EXPECT_EQ(type.m_lowerLevel, -2);
    EXPECT_EQ(type.m_colourMin, 0x000000FFu);
    EXPECT_EQ(type.m_colourMax, 0x000000FFu);
    EXPECT_EQ(type.m_alphaMin, 255);
    EXPECT_EQ(type.m_material, -1);
}

// The pairs are given larger first and must come out as min, then max. Lifetimes count fiftieths
// of a second (100 gives 2 s), rates are 64ths per fiftieth (128 / 64 * 50 = 100 a second), sizes
// are multiplied by 4 (10 gives 40), and a raw speed of 524288 gives 100.
TEST(ParticleEmitterTypeTest, PairsAreOrderedAndConverted)
{
    const ParticleEmitterType type =
        BuildType(EmitterTypeFile().Lifetimes(100, 50).Rates(128, 64).Sizes(10, 6).Speeds(524288, 0).Bytes());
    EXPECT_FLOAT_EQ(type.m_lifetimeMin, 1.0f);
    EXPECT_FLOAT_EQ(type.m_lifetimeMax, 2.0f);
    EXPECT_FLOAT_EQ(type.m_rateMin, 50.0f);
    EXPECT_FLOAT_EQ(type.m_rateMax, 100.0f);
    EXPECT_FLOAT_EQ(type.m_sizeMin, 24.0f);
    EXPECT_FLOAT_EQ(type.m_sizeMax, 40.0f);
    EXPECT_FLOAT_EQ(type.m_speedMin, 0.0f);
    EXPECT_FLOAT_EQ(type.m_speedMax, 100.0f);
}

// A turn is 2048 units, so 1024 is pi, and at 50 steps a second the speed is 50 pi. On that circle
// -1024 is the same angle as 1024, so both signs must give the same positive speed.
TEST(ParticleEmitterTypeTest, RotationSpeedOfHalfATurnEitherSign)
{
    for (std::int16_t raw : {std::int16_t{0x0400}, std::int16_t{-1024}}) {
        const ParticleEmitterType type = BuildType(EmitterTypeFile().RotationSpeed(raw).Bytes());
        EXPECT_FLOAT_EQ(type.m_rotationSpeedMin, 50.0f * kPi) << raw;
        EXPECT_FLOAT_EQ(type.m_rotationSpeedMax, 50.0f * kPi) << raw;
    }
    const ParticleEmitterType steps = BuildType(EmitterTypeFile().Rotations(1024, 0, 4).Bytes());
    EXPECT_FLOAT_EQ(steps.m_rotationMin, 0.0f);
    EXPECT_FLOAT_EQ(steps.m_rotationMax, kPi);
    EXPECT_EQ(steps.m_rotationSteps, 4);
}

// A dropped target must leave the change time and rate unset too, not just the speed. With a
// target, the rate starts from the midpoint of the two speeds, (0 + 100) / 2 = 50.
TEST(ParticleEmitterTypeTest, SpeedTarget)
{
    // A target equal to both speeds is no target.
    const ParticleEmitterType same = BuildType(EmitterTypeFile().Speeds(1000, 1000).TargetSpeed(1000).Lifetimes(50, 50).Bytes());
    EXPECT_EQ(same.m_targetSpeed, kEmitterTypeUnset);
    EXPECT_EQ(same.m_speedChangeTime, kEmitterTypeUnset);
    EXPECT_EQ(same.m_speedChangeRate, kEmitterTypeUnset);

    // Speeds 0 and 100, target 200 over half of a 2 s lifetime: (200 - 50) / 1.
    const ParticleEmitterType set =
        BuildType(EmitterTypeFile().Speeds(0, 524288).TargetSpeed(1048576).SpeedChangePercent(50).Lifetimes(100, 100).Bytes());
    EXPECT_FLOAT_EQ(set.m_targetSpeed, 200.0f);
    EXPECT_FLOAT_EQ(set.m_speedChangeTime, 1.0f);
    EXPECT_FLOAT_EQ(set.m_speedChangeRate, 150.0f);
}

// Min and max are sorted for each channel on its own, while the range keeps its sign from the
// first colour to the second: red goes from 255 to 0, so its range is -255, and blue goes from 0
// to 255, so its range is 255.
TEST(ParticleEmitterTypeTest, UnlinkedColourChannelsSwap)
{
    const ParticleEmitterType type =
        BuildType(EmitterTypeFile().Colours(0x80FF0000u, 0x800000FFu).UnlinkedColourRandom().Bytes());
    EXPECT_EQ(type.m_redMin, 0);
    EXPECT_EQ(type.m_redMax, 255);
    EXPECT_EQ(type.m_redRange, -255);
    EXPECT_EQ(type.m_blueMin, 0);
    EXPECT_EQ(type.m_blueMax, 255);
    EXPECT_EQ(type.m_blueRange, 255);
    EXPECT_EQ(type.m_alphaMin, 128);
}

TEST(ParticleEmitterTypeTest, ColourFadeRates)
{
    // White to a transparent red over 80 % (colour) and 90 % (alpha) of 2 s.
    const ParticleEmitterType type = BuildType(
        EmitterTypeFile().Colours(0xFFFFFFFFu, 0xFFFFFFFFu).TargetColour(0x00FF0000u).ColourFadePercent(80).AlphaFadePercent(90).Lifetimes(100, 100).Bytes());
    // The file's colour has alpha in the top byte, the built one in the lowest: 0x00FF0000 becomes
    // 0xFF000000, red 255 and alpha 0. Red therefore stays at 255 with a rate of 0, while green
    // falls by 255 in 1.6 s, about -159.4 a second.
    EXPECT_EQ(type.m_targetColour, 0xFF000000u);
    EXPECT_FLOAT_EQ(type.m_colourFadeTime, 1.6f);
    EXPECT_FLOAT_EQ(type.m_alphaFadeTime, 1.8f);
    EXPECT_FLOAT_EQ(type.m_redFadeRate, 0.0f);
    EXPECT_FLOAT_EQ(type.m_greenFadeRate, -255.0f / 1.6f);
    EXPECT_FLOAT_EQ(type.m_alphaFadeRate, -255.0f / 1.8f);
}

// An empty list counts as a replacement as well: the second global list has no entries and must
// clear the 1 and 2 before it.
TEST(ParticleEmitterTypeTest, ListOpcodeTakesTheCountItReads)
{
    // A second, longer list replaces the first one whole.
    const ParticleEmitterType type = BuildType(EmitterTypeFile().Effectors({3}).Effectors({4, 5, 6, 7}).GlobalEffectors({1, 2}).GlobalEffectors({}).Bytes());
    EXPECT_EQ(type.m_effectors, (std::vector<std::uint16_t>{4, 5, 6, 7}));
    EXPECT_TRUE(type.m_globalEffectors.empty());
}

TEST(ParticleEmitterTypeTest, OpcodesWithoutMeaningReadNothing)
{
    bool decoded = false;
    // The unknown opcodes stand before the material on purpose: if one of them consumed an
    // argument, it would swallow the material's bytes and the 7 would not arrive.
    const ParticleEmitterType type = BuildType(EmitterTypeFile().Raw({11, 30, 99}).Material(7).Bytes(), &decoded);
    EXPECT_TRUE(decoded);
    EXPECT_EQ(type.m_material, 7);
}

TEST(ParticleEmitterTypeTest, EveryOpcodeFile)
{
    bool decoded = false;
    const ParticleEmitterType type = BuildType(testing::EveryOpcodeEmitterType(), &decoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(type.m_material, 7);
    EXPECT_EQ(type.m_firstList, 1);
    EXPECT_EQ(type.m_switchA, 0);
    EXPECT_EQ(type.m_switchB, 0);
    EXPECT_EQ(type.m_switchC, 1);
    EXPECT_EQ(type.m_switchD, 0);
    EXPECT_EQ(type.m_lowerLevel, -1);
    EXPECT_EQ(type.m_globalEffectors, (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(type.m_wideConeEffectors, (std::vector<std::uint16_t>{1}));
    EXPECT_FLOAT_EQ(type.m_targetSize, 8.0f);
    EXPECT_NE(type.m_alphaFadeRate, kEmitterTypeUnset);
}

// Tries each proper prefix, from zero bytes to one byte short of the whole file, so even the last
// byte must be needed. The flag starts as true so that a decode which never reported failure would
// be caught.
TEST(ParticleEmitterTypeTest, EveryTruncationFailsCleanly)
{
    const std::vector<std::uint8_t> type = testing::EveryOpcodeEmitterType();
    for (std::size_t length = 0; length < type.size(); ++length) {
        bool decoded = true;
        BuildType(std::vector<std::uint8_t>(type.begin(), type.begin() + static_cast<std::ptrdiff_t>(length)), &decoded);
        EXPECT_FALSE(decoded) << "emitter type cut at " << length;
    }
    const std::vector<std::uint8_t> effector = testing::EveryOpcodeEffector();
    for (std::size_t length = 0; length < effector.size(); ++length) {
        bool decoded = true;
        DecodeEffector(std::vector<std::uint8_t>(effector.begin(), effector.begin() + static_cast<std::ptrdiff_t>(length)), &decoded);
        EXPECT_FALSE(decoded) << "effector cut at " << length;
    }
}

TEST(ParticleEffectorTest, DecodeAndBuild)
{
    const ParticleEffectorDefinition vector = DecodeEffector(EffectorFile().Vector(1048576, 1048576, 0).Bytes());
    EXPECT_FLOAT_EQ(vector.m_vector[0], 1666.6666f);
    // The second component changes sign on decoding; the first keeps it.
    EXPECT_FLOAT_EQ(vector.m_vector[1], -1666.6666f);
    EXPECT_FLOAT_EQ(vector.m_vector[2], 0.0f);

    bool decoded = false;
    const ParticleEffectorDefinition every = DecodeEffector(testing::EveryOpcodeEffector(), &decoded);
    ASSERT_TRUE(decoded);
    const ParticleEffector built = ParticleEffector::Build(2, every);
    EXPECT_EQ(built.m_index, 2u);
    EXPECT_FLOAT_EQ(built.m_strength, -1666.6666f);  // negated
    // 8 * 1666.6666 / 64 is about 208.33, and mode 1 stores the square of that, about 43403. Mode
    // 2, in the next test, stores the distance unsquared.
    EXPECT_FLOAT_EQ(built.m_range, (8.0f * 1666.6666f / 64.0f) * (8.0f * 1666.6666f / 64.0f));
    EXPECT_EQ(built.m_mode, 1u);
    EXPECT_EQ(built.m_radial, 1u);
    // The divisor is 2047, not 2048, so 512 is slightly more than a quarter turn, about 1.5716
    // radians.
    EXPECT_FLOAT_EQ(built.m_angle, 512.0f / 2047.0f * 6.2831855f);
}

TEST(ParticleEffectorTest, FalloffModes)
{
    struct Case {
        std::uint8_t mode;
        std::int32_t parameter;
        float range;
    };
    // Length 1666.6666 (x = 2^20).
    const float l = 1666.6666f;
    // Mode 0 ignores its parameter and has no limit. Mode 2 divides 8 * l by the parameter,
    // 13333.3 / 16 = 833.3, but a parameter of 0 leaves it undivided. Modes 3 and 255 fall back to
    // no limit.
    for (const Case& c : {Case{0, 5, FLT_MAX}, Case{2, 0, 8.0f * l}, Case{2, 16, 8.0f * l / 16.0f},
                          Case{3, 16, FLT_MAX}, Case{255, 16, FLT_MAX}}) {
        const ParticleEffector e =
            ParticleEffector::Build(0, DecodeEffector(EffectorFile().Vector(1048576, 0, 0).Falloff(c.mode, c.parameter).Bytes()));
        EXPECT_FLOAT_EQ(e.m_range, c.range) << int(c.mode);
    }
}

// Files in memory; a file answers Pending for its first `pendingPolls` requests.
class MemoryTypeContent final : public ParticleTypeContent {
public:
    struct File {
        std::vector<std::uint8_t> bytes;
        int pendingPolls = 0;
        bool missing = false;
    };
    // A group without an entry in groupPolls starts at 0 and is answered at once; a count of 1
    // gives one Pending. The lookup uses count because indexing would create the group and turn
    // Failed into Ready.
    State EnsureGroup(std::uint32_t group) override
    {
        if (groupPolls[group]-- > 0)
            return State::Pending;
        return groups.count(group) ? State::Ready : State::Failed;
    }
    void GetFileIds(std::uint32_t group, std::vector<std::uint32_t>& out) override
    {
        for (const auto& [id, file] : groups[group])
            out.push_back(id);
    }
    State GetFile(std::uint32_t group, std::uint32_t id, std::vector<std::uint8_t>& out) override
    {
        File& file = groups[group][id];
        // Counted before the state is decided, so Pending and Failed answers are included. Asking
        // for an unlisted id would also add an entry here, which is how the loader test notices
        // stray requests.
        ++requests[group][id];
        if (file.missing)
            return State::Failed;
        if (file.pendingPolls-- > 0)
            return State::Pending;
        out = file.bytes;
        return State::Ready;
    }
    std::map<std::uint32_t, std::map<std::uint32_t, File>> groups;
    std::map<std::uint32_t, int> groupPolls;
    std::map<std::uint32_t, std::map<std::uint32_t, int>> requests;
};

TEST(ParticleTypeLoaderTest, WalksTheListedIdsAndPollsUntilReady)
{
    MemoryTypeContent content;
    content.groups[0][0].bytes = EmitterTypeFile().Material(10).Bytes();
    content.groups[0][5].bytes = EmitterTypeFile().Material(15).Bytes();
    content.groups[0][5].pendingPolls = 2;
    content.groups[0][9].bytes = {15};  // cut short
    content.groups[1][2].bytes = EffectorFile().Vector(1048576, 0, 0).Bytes();
    content.groupPolls[1] = 1;
    ParticleTypeLoader loader;
    EXPECT_FALSE(loader.Load());
    loader.SetContent(&content);
    EXPECT_FALSE(loader.Load());  // effector group and type file 5 pending
    EXPECT_FALSE(loader.Load());  // type file 5 still pending; the effector file arrives
    EXPECT_TRUE(loader.Load());
    // The table is indexed by file id, so its size is the highest listed id plus one: 9 gives 10
    // entries, and effector id 2 gives 3. Entry 9 exists although its file failed to decode, but
    // only ids 0 and 5 count as decoded.
    ASSERT_EQ(loader.EmitterTypes().size(), 10u);
    EXPECT_EQ(loader.EmitterTypes()[5].m_material, 15);
    EXPECT_EQ(loader.EmitterTypes()[0].m_material, 10);
    EXPECT_EQ(loader.EmitterTypes()[9].m_material, -1);  // defaults kept
    EXPECT_EQ(loader.EmitterTypesDecoded(), 2u);
    ASSERT_EQ(loader.Effectors().size(), 3u);
    EXPECT_FLOAT_EQ(loader.Effectors()[2].m_vector[0], 1666.6666f);
    // Only listed ids were asked for; ready files only once.
    EXPECT_EQ(content.requests[0].size(), 3u);
    EXPECT_EQ(content.requests[0][0], 1);
    // Two Pending answers and then the bytes: three requests over the three Load calls made with
    // content set.
    EXPECT_EQ(content.requests[0][5], 3);
    EXPECT_EQ(content.requests[1].size(), 1u);
}

// Failed is a final answer, unlike Pending, so the first Load already returns true. The listed id
// 1 still sizes the table to 2 entries though nothing was decoded, and the absent effector group
// leaves its table empty.
TEST(ParticleTypeLoaderTest, MissingGroupsAndFilesCountAsDone)
{
    MemoryTypeContent content;
    content.groups[0][1].missing = true;
    ParticleTypeLoader loader;
    loader.SetContent(&content);
    EXPECT_TRUE(loader.Load());
    EXPECT_EQ(loader.EmitterTypes().size(), 2u);
    EXPECT_EQ(loader.EmitterTypesDecoded(), 0u);
    EXPECT_TRUE(loader.Effectors().empty());
}

}  // namespace
}  // namespace kor::graphics
