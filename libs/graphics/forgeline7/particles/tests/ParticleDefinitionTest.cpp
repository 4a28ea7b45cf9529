/*
 * Checks how particle system files of several versions turn into definitions, and which files are
 * refused. Tests describe emitters with specs, write them to bytes for a chosen version, decode
 * them and look at the resulting emitter definitions. Besides stored fields they cover values
 * worked out from them: frame grid, UV regions, particle caps, repeat state and the system-wide
 * flags. Refusal is tested with bad field values, where the error text must name the cause, and
 * with files cut at every shorter length.
 */
#include "graphics/forgeline7/particles/ParticleDefinition.h"

#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/forgeline7/particles/tests/ParticleTestSupport.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

using testing::DecodeParticleFile;
using testing::EmitterSpec;
using testing::ParticleDefinitionFile;
using testing::SpawnSpec;

// One emitter holding every operator type, for a version.
EmitterSpec EveryOperatorEmitter(int version)
{
    // Type 0 comes first, 1 to 10 and 12 to 17 follow in order, and 11, the beam, is added last
    // through its own builder. Index and type therefore match up to 10, while index 17 holds type
    // 11.
    EmitterSpec e;
    e.name = "all";
    e.operators.push_back(testing::SpawnOperator(version, {}));
    for (int type = 1; type < kParticleOperatorTypeCount; ++type) {
        if (type != 11)
            e.operators.push_back(testing::SampleOperator(type, version));
    }
    e.operators.push_back(testing::BeamOperator({}));
    return e;
}

TEST(ParticleDefinitionTest, EveryOperatorTypeDecodesInEveryVersion)
{
    for (int version : {2, 3, 4, 7, 8}) {
        SCOPED_TRACE(version);
        std::string error;
        auto def = DecodeParticleFile(ParticleDefinitionFile(version, "fx", 5, {EveryOperatorEmitter(version)}), &error);
        ASSERT_TRUE(def) << error;
        EXPECT_EQ(def->m_name, "fx");
        EXPECT_EQ(def->m_headerByte, 5);
        ASSERT_EQ(def->m_emitters.size(), 1u);
        const ParticleEmitterDefinition& e = def->m_emitters[0];
        // Eighteen types, 0 to 17, set one bit each, which makes 0x3FFFF.
        EXPECT_EQ(e.m_operatorTypes, 0x3FFFFu);
        ASSERT_EQ(e.m_operators.size(), 18u);
        // Emitters point back at the definition that owns them, so the pointer must hold the final
        // object's address, not that of a temporary.
        EXPECT_EQ(e.m_system, def.get());
        EXPECT_EQ(e.m_operators[10]->Type(), 10);
        EXPECT_EQ(e.m_operators[17]->Type(), 11);
        // Type 5 carries the alignment byte before version 8.
        EXPECT_EQ(e.m_settingC, version < 8 ? 2u : 0u);
    }
}

TEST(ParticleDefinitionTest, VersionSevenTakesRestartOffsetFromSpawnOperators)
{
    EmitterSpec e;
    e.settingA = 1;  // not written before version 8
    SpawnSpec first, second;
    first.restartOffset = 0.3f;
    second.restartOffset = 0.6f;
    // The two spawn operators carry different offsets; the emitter must end with the second one's
    // 0.6, not 0.3 or the sum 0.9.
    e.operators = {testing::SpawnOperator(7, first), testing::SpawnOperator(7, second)};
    auto def = DecodeParticleFile(ParticleDefinitionFile(7, "v7", 0, {e}));
    ASSERT_TRUE(def);
    const ParticleEmitterDefinition& d = def->m_emitters[0];
    EXPECT_EQ(d.m_settingA, 0u);
    EXPECT_EQ(d.m_settingC, 0u);
    EXPECT_EQ(d.m_settingD, 0u);
    EXPECT_EQ(d.m_uvScrollRate[0], 0.0f);
    EXPECT_FLOAT_EQ(d.m_restartOffset, 0.6f);
    const auto& spawn = static_cast<const ParticleSpawnOperator&>(*d.m_operators[1]);
    EXPECT_FLOAT_EQ(spawn.m_maxJumpSquared, 2048.0f * 2048.0f);
}

TEST(ParticleDefinitionTest, FrameGridAndUVScrollDerivedValues)
{
    EmitterSpec old;
    old.frameA = 16;  // frame count
    old.frameB = 4;   // columns
    auto v3 = DecodeParticleFile(ParticleDefinitionFile(3, "", 0, {old}));
    ASSERT_TRUE(v3);
    // Version 3 stores a frame count, so the rows are derived: 16 frames / 4 columns = 4 rows.
    EXPECT_EQ(v3->m_emitters[0].m_frameColumns, 4u);
    EXPECT_EQ(v3->m_emitters[0].m_frameRows, 4u);

    EmitterSpec still;
    still.frameA = 4;
    still.frameB = 2;
    still.falloffRatio = 0.25f;
    auto noScroll = DecodeParticleFile(ParticleDefinitionFile(8, "", 0, {still}));
    ASSERT_TRUE(noScroll);
    EXPECT_EQ(noScroll->m_emitters[0].m_uvRegionSize[0], 0.0f);
    EXPECT_EQ(noScroll->m_emitters[0].m_radialFalloff[0], 0.0f);
    EXPECT_EQ(noScroll->m_emitters[0].m_radialFalloff[1], 0.0f);

    EmitterSpec scrolling = still;
    scrolling.uvRate[0] = 0.5f;
    auto scroll = DecodeParticleFile(ParticleDefinitionFile(8, "", 0, {scrolling}));
    ASSERT_TRUE(scroll);
    const ParticleEmitterDefinition& d = scroll->m_emitters[0];
    // A 4 by 2 grid makes a region 1/4 wide and 1/2 high. The falloff pair splits half the width,
    // 0.125, by the ratio 0.25: 0.125 * 0.25 = 0.03125 and 0.125 * 0.75 = 0.09375.
    EXPECT_FLOAT_EQ(d.m_uvRegionSize[0], 0.25f);
    EXPECT_FLOAT_EQ(d.m_uvRegionSize[1], 0.5f);
    EXPECT_FLOAT_EQ(d.m_radialFalloff[0], 0.03125f);
    EXPECT_FLOAT_EQ(d.m_radialFalloff[1], 0.09375f);
}

TEST(ParticleDefinitionTest, ParticleCapsFromSpawnAndBeamOperators)
{
    SpawnSpec spawn;  // count 10, period 1, lifetime max 2, repeating
    // One repeating spawn operator needs room for 10 births a second living up to 2 seconds, 20
    // particles, and two of them add up to 40. A beam replaces that figure instead of adding to
    // it: 50 for spacing 100, and 2 for spacing 10000 even beside a spawn operator. A window spawn
    // operator is capped by its count, 10.5 rounded up to 11, and does not repeat; a lone beam
    // repeats with kFollow.
    struct Case {
        std::vector<std::vector<std::uint8_t>> ops;
        std::uint16_t cap;
        bool repeats;
    } cases[] = {
        {{testing::SpawnOperator(8, spawn)}, 20, true},
        {{testing::SpawnOperator(8, spawn), testing::SpawnOperator(8, spawn)}, 40, true},
        {{testing::SpawnOperator(8, spawn), testing::SpawnOperator(8, spawn), testing::BeamOperator({.spacing = 100})},
         50, true},
        {{testing::SpawnOperator(8, spawn), testing::BeamOperator({.spacing = 10000})}, 2, true},
        {{testing::SpawnOperator(8, {.flags = ParticleSpawnOperator::kWindow, .count = 10.5f})}, 11, false},
        {{testing::BeamOperator({.spacing = 10000})}, 2, false},
        {{testing::BeamOperator({.spacing = 100, .flags = ParticleBeamOperator::kFollow})}, 50, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EmitterSpec e;
        e.operators = cases[i].ops;
        auto def = DecodeParticleFile(ParticleDefinitionFile(8, "", 0, {e}));
        ASSERT_TRUE(def);
        EXPECT_EQ(def->m_emitters[0].m_particleCap, cases[i].cap);
        EXPECT_EQ(def->m_emitters[0].m_repeats, cases[i].repeats);
    }
}

TEST(ParticleDefinitionTest, FirstColourAndSizeCurveOperatorsLoseTheirMode)
{
    auto sizeCurve = testing::SampleOperator(17, 8);  // mode 1
    EmitterSpec e;
    e.operators = {testing::ColourCurveOperator(1, {1, 1, 1, 1}), testing::ColourCurveOperator(1, {1, 1, 1, 1}),
                   sizeCurve, testing::SampleOperator(6, 8), sizeCurve};
    EmitterSpec after;
    // Here a type 1 operator stands before the colour curve and a type 6 before the size curve,
    // and both curves keep mode 1. Being the first of its own type is therefore not enough to lose
    // the mode, as it is in the emitter above.
    after.operators = {testing::SampleOperator(1, 8), testing::ColourCurveOperator(1, {1, 1, 1, 1}),
                       testing::SampleOperator(6, 8), sizeCurve};
    auto def = DecodeParticleFile(ParticleDefinitionFile(8, "", 0, {e, after}));
    ASSERT_TRUE(def);
    auto mode = [&](int emitter, int index) {
        // A type other than 12 is cast to the size curve class, so callers may pass just the
        // indices of those two types; index 3 of the first emitter, type 6, must stay out.
        const ParticleOperator& op = *def->m_emitters[emitter].m_operators[index];
        return op.Type() == 12 ? static_cast<const ParticleColourCurveOperator&>(op).m_mode
                               : static_cast<const ParticleSizeCurveOperator&>(op).m_mode;
    };
    EXPECT_EQ(mode(0, 0), 0);
    EXPECT_EQ(mode(0, 1), 1);
    EXPECT_EQ(mode(0, 2), 0);
    EXPECT_EQ(mode(0, 4), 1);
    EXPECT_EQ(mode(1, 1), 1);
    EXPECT_EQ(mode(1, 3), 1);
}

TEST(ParticleDefinitionTest, FlagsSummaryAndLocalTransform)
{
    EmitterSpec sorted;
    sorted.headerFlags = 0xFF;  // kept to 5 bits
    sorted.translation = {1, 2, 3};
    EmitterSpec other;
    other.renderType = 2;
    auto def = DecodeParticleFile(ParticleDefinitionFile(8, "", 0, {sorted, other}));
    ASSERT_TRUE(def);
    const ParticleEmitterDefinition& a = def->m_emitters[0];
    EXPECT_EQ(a.m_headerFlags, 0x1Fu);
    EXPECT_TRUE(a.m_repeats);
    EXPECT_EQ(a.m_flags, 0x25u);
    EXPECT_EQ(def->m_emitters[1].m_flags, 0x20u);
    // The system gathers its emitters' flags, 0x25 | 0x20 = 0x25, and the summary has 0x05 without
    // the 0x20 bit.
    EXPECT_EQ(def->m_emitterFlags, 0x25u);
    EXPECT_EQ(def->m_summaryFlags, 0x05u);
    EXPECT_FLOAT_EQ(a.m_localTransform.m[3][2], 3.0f);
    EXPECT_FLOAT_EQ(a.m_localTransform.m[0][0], 1.0f);

    auto empty = DecodeParticleFile(ParticleDefinitionFile(8, "none", 0, {}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->m_emitters.empty());
    EXPECT_EQ(empty->m_summaryFlags, 0);
}

TEST(ParticleDefinitionTest, ValuesValidFilesNeverHoldFailTheDecode)
{
    EmitterSpec badType;
    badType.operators = {{18}};
    EmitterSpec noColumns;
    // Rows come from dividing the frame count by the columns in version 3, so 0 columns has no
    // valid result.
    noColumns.frameA = 16;
    noColumns.frameB = 0;
    EmitterSpec zeroPeriod;
    zeroPeriod.operators = {testing::SpawnOperator(8, {.period = 0.0f})};
    EmitterSpec zeroSpacing;
    zeroSpacing.operators = {testing::BeamOperator({.spacing = 0.0f})};
    EmitterSpec emptyCurve;
    emptyCurve.operators = {{2, 0, 0}};
    struct Case {
        int version;
        EmitterSpec emitter;
        const char* error;
    } cases[] = {
        {8, badType, "type 18"},       {3, noColumns, "0 columns"},   {8, zeroPeriod, "operator 0 (type 0)"},
        {8, zeroSpacing, "spacing 0"}, {8, emptyCurve, "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        // A default emitter goes first, so the bad one is reached after a good emitter has been
        // decoded.
        EXPECT_FALSE(DecodeParticleFile(ParticleDefinitionFile(c.version, "", 0, {EmitterSpec{}, c.emitter}), &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(ParticleDefinitionTest, EveryTruncationFailsCleanly)
{
    for (int version : {2, 7, 8}) {
        const auto bytes = ParticleDefinitionFile(version, "cut", 0, {EveryOperatorEmitter(version)});
        // The whole file must decode first, or the failures below would prove nothing about the
        // cut. Prefixes run from 0 bytes to one short of the full size, so no trailing byte is
        // optional.
        ASSERT_TRUE(DecodeParticleFile(bytes));
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_FALSE(DecodeParticleFile(prefix)) << "version " << version << ", " << size << " bytes";
        }
    }
}

}  // namespace
}  // namespace kor::graphics
