/*
 * Checks that particle curves decode from bytes and evaluate to the right values, and that
 * parameter sources return the right input. Scalar tests pass keys through the test writer and the
 * real decoder, then compare the sample table behind Evaluate, and the direct EvaluateKeys, with
 * values worked out separately. A Bezier evaluator in double precision supplies the reference for
 * the table. The parameter source test needs no curve: it evaluates sources against eight
 * particles and an emitter state.
 */
#include "graphics/forgeline7/particles/ParticleCurve.h"

#include "core/io/ByteReader.h"
#include "graphics/forgeline7/particles/ParticleArrays.h"
#include "graphics/forgeline7/particles/ParticleStepState.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/forgeline7/particles/tests/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::graphics {
namespace {

using testing::CurveKeySpec;
using testing::ParticleBytes;

// De Casteljau evaluation of one coordinate of a cubic Bezier.
double DeCasteljau(double p0, double p1, double p2, double p3, double s)
{
    const double a = p0 + (p1 - p0) * s, b = p1 + (p2 - p1) * s, c = p2 + (p3 - p2) * s;
    const double d = a + (b - a) * s, e = b + (c - b) * s;
    return d + (e - d) * s;
}

// Sends keys through the byte format and back. A key lists its position and value, then the
// position and value of its control handle. The reader must end with nothing left, which catches a
// decoder that stops early yet reports success.
ParticleCurve DecodeScalar(const std::vector<CurveKeySpec>& keys)
{
    ParticleBytes bytes;
    testing::WriteCurve(bytes, keys);
    io::ByteReader reader(bytes.bytes.data(), bytes.bytes.size());
    ParticleCurve curve;
    EXPECT_TRUE(curve.Decode(reader));
    EXPECT_EQ(reader.Remaining(), 0u);
    return curve;
}

TEST(ParticleCurveTest, OneKeyIsConstantEverywhere)
{
    const ParticleCurve curve = DecodeScalar({{0.3f, {7.0f}, 0.0f, {}}});
    for (float x : {-5.0f, 0.0f, 0.3f, 0.9f, 1.0f, 12.0f}) {
        EXPECT_FLOAT_EQ(curve.Evaluate(x), 7.0f);
        EXPECT_FLOAT_EQ(curve.EvaluateKeys(x), 7.0f);
    }
    EXPECT_TRUE(curve.Samples().empty());
}

TEST(ParticleCurveTest, TwoKeySamplesMatchBezierInversion)
{
    const ParticleCurve curve = DecodeScalar({{0.0f, {0.0f}, 0.5f, {0.0f}}, {1.0f, {1.0f}, 0.5f, {1.0f}}});
    ASSERT_EQ(curve.Samples().size(), 10u);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const double x = i / 9.0;
        EXPECT_NEAR(curve.Samples()[i].x, x, 1e-6);
        // Find s with X(s) = x by fine bisection, then the value there: the table's inversion stops
        // at 0.005, so the sample lies within what that tolerance allows.
        double lo = 0.0, hi = 1.0;
        // Halving works because X(s) with controls 0, 0.5, 0.5, 1 rises throughout; 60 rounds
        // narrow the range to about the limit of double precision.
        for (int k = 0; k < 60; ++k) {
            const double mid = (lo + hi) / 2;
            (DeCasteljau(0.0, 0.5, 0.5, 1.0, mid) < x ? lo : hi) = mid;
        }
        // The curve is steepest in the middle, where value over x has slope 1.5 / 0.75 = 2, so an
        // x error of 0.005 shifts the value by about 0.01, inside the 0.02 allowed.
        EXPECT_NEAR(curve.Samples()[i].v[0], DeCasteljau(0.0, 0.0, 1.0, 1.0, lo), 0.02);
    }
    EXPECT_FLOAT_EQ(curve.Evaluate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(curve.Evaluate(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(curve.EvaluateKeys(0.5f), 0.5f);
    // 0.5 lies halfway between samples 4 (0.444) and 5 (0.556), so linear blending must return
    // their mean.
    const float lo = curve.Samples()[4].v[0], hi = curve.Samples()[5].v[0];
    const float mid = curve.Evaluate(0.5f);
    EXPECT_GT(mid, lo);
    EXPECT_LT(mid, hi);
    EXPECT_NEAR(mid, (lo + hi) / 2, 1e-5);
}

TEST(ParticleCurveTest, EndsAndGapsBetweenSegments)
{
    // Keys starting after 0 and ending before 1: x = 0 and x = 1 give the end keys' values.
    const ParticleCurve inner = DecodeScalar({{0.2f, {3.0f}, 0.3f, {3.0f}}, {0.8f, {5.0f}, 0.7f, {5.0f}}});
    EXPECT_FLOAT_EQ(inner.Evaluate(0.0f), 3.0f);
    EXPECT_FLOAT_EQ(inner.Evaluate(0.1f), 3.0f);
    EXPECT_FLOAT_EQ(inner.Evaluate(1.0f), 5.0f);
    EXPECT_FLOAT_EQ(inner.Evaluate(0.9f), 5.0f);

    // Keys pair up into segments, 0 to 0.4 and 0.6 to 1, with ten samples apiece. Between them the
    // value runs straight from 2 to 4, so 0.45, a quarter of the way, gives 2.5.
    const ParticleCurve gap = DecodeScalar({{0.0f, {0.0f}, 0.1f, {0.0f}},
                                            {0.4f, {2.0f}, 0.3f, {2.0f}},
                                            {0.6f, {4.0f}, 0.7f, {4.0f}},
                                            {1.0f, {0.0f}, 0.9f, {0.0f}}});
    EXPECT_EQ(gap.Samples().size(), 20u);
    EXPECT_NEAR(gap.Evaluate(0.5f), 3.0f, 1e-5);
    EXPECT_NEAR(gap.Evaluate(0.45f), 2.5f, 1e-5);
}

TEST(ParticleCurveTest, VectorCurvesInterpolatePerComponent)
{
    ParticleBytes bytes;
    testing::WriteLinearCurve(bytes, {0.0f, 1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f, 7.0f});
    io::ByteReader reader(bytes.bytes.data(), bytes.bytes.size());
    ParticleCurve4 curve;
    ASSERT_TRUE(curve.Decode(reader));
    const auto v = curve.EvaluateKeys(0.25f);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[3], 4.0f);
    const auto s = curve.Evaluate(0.5f);
    EXPECT_NEAR(s[1], 3.0f, 0.05f);
}

TEST(ParticleCurveTest, InvalidKeyCountsAndShortDataFail)
{
    // Counts of 0 and 3 are refused, while 1 and 2 are legal counts that run out of data here. The
    // reader itself must be left failed as well as Decode returning false.
    for (std::vector<std::uint8_t> bytes : std::vector<std::vector<std::uint8_t>>{
             {0}, {3, 0, 0, 0, 0}, {1, 0x3F, 0x80, 0, 0}, {2, 0x3F, 0x80, 0, 0, 0, 0, 0, 0}}) {
        io::ByteReader reader(bytes.data(), bytes.size());
        ParticleCurve curve;
        EXPECT_FALSE(curve.Decode(reader));
        EXPECT_TRUE(reader.HasFailed());
    }
}

TEST(ParticleCurveTest, ParameterSourcesByKind)
{
    ParticleArrays particles;
    for (int i = 0; i < 8; ++i)
        testing::AddTestParticle(particles, {}, {}, 0.125f * static_cast<float>(i), 0.5f);
    ParticleEmitterStepState state;
    state.m_normalisedTime = 0.25f;
    // Kind 3 without a scale is index over last index, 7 / 7 = 1. With offset 0.5 and scale 4 it
    // is (7 + 0.5) / 4 = 1.875; whole keeps that, otherwise the fraction 0.875 remains. The
    // unknown kind 9 gives 0 despite its offset and scale.
    struct Case {
        std::int32_t kind;
        float offset, scale;
        std::size_t index;
        bool whole;
        float expected;
    } cases[] = {
        {0, 0, 0, 3, false, 0.375f}, {1, 0, 0, 3, false, 0.25f},   {2, 0, 0, 3, false, 0.5f},
        {3, 0, 0, 0, false, 0.0f},   {3, 0, 0, 7, false, 1.0f},    {3, 0.5f, 4, 7, false, 0.875f},
        {3, 0.5f, 4, 7, true, 1.875f}, {4, 0, 0, 7, false, 1.0f}, {9, 1, 1, 3, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const ParticleParameterSource source{c.kind, c.offset, c.scale};
        EXPECT_FLOAT_EQ(source.Evaluate(particles, c.index, state, c.whole), c.expected);
    }
    // Distance along the beam: anchors 70 apart, particle 7 of 8 at the end.
    state.m_targetPosition = {70.0f, 0.0f, 0.0f};
    // The index fraction 1 times the length 70 over the scale 100 gives 0.7.
    const ParticleParameterSource beam{4, 0.0f, 100.0f};
    EXPECT_FLOAT_EQ(beam.Evaluate(particles, 7, state, false), 0.7f);
    // Anchors together: the plain index fraction.
    state.m_targetPosition = {};
    EXPECT_FLOAT_EQ(beam.Evaluate(particles, 7, state, false), 1.0f);
}

}  // namespace
}  // namespace kor::graphics
