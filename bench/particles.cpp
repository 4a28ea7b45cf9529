// Particle operators: 100,000 particles stepped through the gravity, attractor, colour, size,
// rotation and turbulence operators against the same arithmetic written as one plain loop over the
// same arrays (at most 2x), and RemoveSwap against RemoveOrdered over 10,000 removals (side by side;
// the ordered form is for strips only).
#include "RatioReport.h"

#include "core/io/ByteReader.h"
#include "core/math/Colour.h"
#include "core/math/ThreadRandom.h"
#include "graphics/forgeline7/particles/ParticleArrays.h"
#include "graphics/forgeline7/particles/ParticleEnvironment.h"
#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

using namespace kor;
using namespace kor::graphics;

// Measures what the operator design costs by running six effects in two ways over equal particle
// sets. Operators decodes one static set that both benchmarks read: the first applies each
// operator to the whole arrays in turn, the second computes all six effects for one particle
// before going to the next. Particles are not reset between iterations, so their state moves on
// from step to step. A separate pair times the two ways of removing a particle, on arrays rebuilt
// for each iteration.
constexpr std::size_t kParticleCount = 100000;
constexpr float kStep = 1.0f / 60.0f;

// The array owns the operators, and the typed pointers refer to the same objects. They stay valid
// when the set is moved, as the operators themselves live on the heap.
struct OperatorSet {
    std::unique_ptr<ParticleOperator> ops[6];
    const ParticleGravityOperator* gravity;
    const ParticleAttractorOperator* attractor;
    const ParticleColourOperator* colour;
    const ParticleSizeOperator* size;
    const ParticleRotationOperator* rotation;
    const ParticleTurbulenceOperator* turbulence;
};

std::unique_ptr<ParticleOperator> DecodeBenchOperator(const std::vector<std::uint8_t>& bytes)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    // The first byte selects the operator's class and is consumed here, so Decode starts at the
    // byte after it.
    auto op = MakeParticleOperator(reader.ReadUInt8());
    op->Decode(8, reader);
    return op;
}

const OperatorSet& Operators()
{
    static const OperatorSet set = [] {
        OperatorSet s;
        // The position in this list ties a type number to its slot and to the unchecked
        // static_cast below, so a reordering has to change both. It is also the order in which the
        // effects are applied, which the plain loop follows.
        const int types[6] = {2, 4, 1, 6, 5, 7};
        for (int i = 0; i < 6; ++i)
            s.ops[i] = DecodeBenchOperator(testing::SampleOperator(types[i], 8));
        s.gravity = static_cast<const ParticleGravityOperator*>(s.ops[0].get());
        s.attractor = static_cast<const ParticleAttractorOperator*>(s.ops[1].get());
        s.colour = static_cast<const ParticleColourOperator*>(s.ops[2].get());
        s.size = static_cast<const ParticleSizeOperator*>(s.ops[3].get());
        s.rotation = static_cast<const ParticleRotationOperator*>(s.ops[4].get());
        s.turbulence = static_cast<const ParticleTurbulenceOperator*>(s.ops[5].get());
        return s;
    }();
    return set;
}

ParticleArrays MakeBenchParticles(std::size_t count)
{
    ParticleArrays particles;
    particles.Reserve(count);
    math::Lcg30 random;
    for (std::size_t i = 0; i < count; ++i) {
        const math::Vector3 p{random.NextFraction() * 400.0f, random.NextFraction() * 400.0f,
                              random.NextFraction() * 400.0f};
        // The y part is always 1, so no particle starts at rest and the turbulence step has a
        // direction to turn.
        const math::Vector3 v{random.NextFraction() - 0.5f, 1.0f, random.NextFraction() - 0.5f};
        particles.AddParticle(random.NextFraction(), random.NextFraction(), 2.0f, p, v, {}, 10.0f, 10.0f,
                              0xFFFFFFFFu, 1, 0.0f, 0, 0.0f);
    }
    return particles;
}

void BM_ParticleOperators(benchmark::State& state)
{
    const OperatorSet& set = Operators();
    ParticleArrays particles = MakeBenchParticles(kParticleCount);
    ParticleEmitterStepState step;
    // Equal to the particle count, so no index falls into the range of new particles.
    step.m_firstNewParticle = kParticleCount;
    ParticleSpawnAccumulator accumulator;
    // The result is not needed here: the call only moves any cost of the table's first use out of
    // the timed loop.
    ParticleTurbulenceTable();
    for (auto _ : state) {
        for (const auto& op : set.ops)
            op->Apply(kStep, step, accumulator, particles);
        benchmark::DoNotOptimize(particles.m_colours.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kParticleCount));
}

// The same six effects as one pass per particle, reading the operators' curves directly.
void BM_PlainParticleLoop(benchmark::State& state)
{
    const OperatorSet& set = Operators();
    ParticleArrays p = MakeBenchParticles(kParticleCount);
    const double* table = ParticleTurbulenceTable();
    const auto lerp = [](float a, float b, float s) { return a + s * (b - a); };
    // Wraps a coordinate into 0 to 31. fmod keeps the sign, so negative results are lifted by 32:
    // 70.9 becomes 6 and -3.7 becomes 29.
    const auto cell = [](float product) {
        const double c = std::fmod(std::trunc(static_cast<double>(product)), 32.0);
        return static_cast<int>(c < 0.0 ? c + 32.0 : c);
    };
    for (auto _ : state) {
        math::Lcg30& random = math::ThreadRandom();
        // Point and strength are evaluated once per step at 0 and hold for all particles, unlike
        // the curves below, which depend on each particle's age.
        const auto target = set.attractor->m_point.Evaluate(0.0f);
        const float pull = set.attractor->m_strength.Evaluate(0.0f);
        for (std::size_t i = 0; i < kParticleCount; ++i) {
            const float a = p.m_normalisedAges[i];
            const float s = p.m_seeds[i];
            math::Vector3 pos = p.GetPosition(i);
            math::Vector3 vel = p.GetVelocity(i);
            // The seed picks a fixed place between the two curves, so each particle keeps its own
            // mix for life. A value of -10 changes the velocity by -0.167 and the position by
            // -0.0014 in one step; the travel from the velocity itself is not part of this loop.
            const float g = lerp(set.gravity->m_accelerationA.Evaluate(a), set.gravity->m_accelerationB.Evaluate(a), s);
            pos.y += g * 0.5f * kStep * kStep;
            vel.y += g * kStep;
            const math::Vector3 d = math::Vector3{target[0], target[1], target[2]} - pos;
            const float length = d.Length();
            // A particle exactly on the attractor's point has no direction to it, and the division
            // would be by zero.
            if (length > 0.0f) {
                const math::Vector3 n = d * (1.0f / length);
                pos = pos + n * (pull * 0.5f * kStep * kStep);
                vel = vel + n * (pull * kStep);
            }
            const auto byAge = set.colour->m_colourByAge.EvaluateKeys(a);
            const auto bySeed = set.colour->m_colourBySeed.EvaluateKeys(s);
            std::uint32_t packed = 0;
            PackColourRGBA8(packed, byAge[0] * bySeed[0], byAge[1] * bySeed[1], byAge[2] * bySeed[2],
                            set.colour->m_alphaByAge.EvaluateKeys(a) * set.colour->m_alphaBySeed.EvaluateKeys(s));
            // Shifts take the bytes from the top down, whatever the machine's byte order:
            // 0x11223344 becomes {0x11, 0x22, 0x33, 0x44}. The four corners then share this
            // colour.
            const std::array<std::uint8_t, 4> rgba{static_cast<std::uint8_t>(packed >> 24),
                                                   static_cast<std::uint8_t>(packed >> 16),
                                                   static_cast<std::uint8_t>(packed >> 8),
                                                   static_cast<std::uint8_t>(packed)};
            p.m_colours[i] = {rgba, rgba, rgba, rgba};
            // The final 0.5 makes this a half width, as the corners lie on both sides of the
            // centre. A curve value of 2 with a scale of 3 gives 3, so the quad runs from -3 to 3.
            const float w = lerp(set.size->m_widthCurveA.Evaluate(a), set.size->m_widthCurveB.Evaluate(a), s) *
                            lerp(set.size->m_widthScaleA, set.size->m_widthScaleB, s) * 0.5f;
            const float h = lerp(set.size->m_heightCurveA.Evaluate(a), set.size->m_heightCurveB.Evaluate(a), s) *
                            lerp(set.size->m_heightScaleA, set.size->m_heightScaleB, s) * 0.5f;
            p.m_offsets[i] = {{{-w, -h}, {w, -h}, {w, h}, {-w, h}}};
            const float degrees = lerp(set.rotation->m_angleA - set.rotation->m_curveA.Evaluate(a),
                                       set.rotation->m_angleB - set.rotation->m_curveB.Evaluate(a), s);
            const float radians = degrees * 0.017453292f;
            p.m_rotations[i] = radians;
            // The angle is stored twice, as radians and in its RotationBits form, and both have to
            // be kept in step.
            p.SetRotationBits(i, ParticleArrays::RotationBits(radians));
            const float speed = vel.Length();
            if (speed > 0.0f) {
                const math::Vector3 n = vel * (1.0f / speed);
                // Scaling by the seed lets particles at the same place read different cells. Each
                // axis has a stride of 64 while cell stays below 32, so the largest index is (31 *
                // 64 + 31) * 64 + 31 = 128991.
                const int index = (cell(s * pos.z) * 64 + cell(s * pos.y)) * 64 + cell(s * pos.x);
                const float t = static_cast<float>(table[index]) * kStep *
                                lerp(set.turbulence->m_strengthA.Evaluate(a), set.turbulence->m_strengthB.Evaluate(a), s) *
                                5.0f * 6.2831855f;
                // Without a positive turn the velocity stays as it is and no random numbers are
                // drawn.
                if (t > 0.0f) {
                    const float polar = random.NextFraction() * std::numbers::pi_v<float>;
                    const float azimuth = random.NextFraction() * 2.0f * std::numbers::pi_v<float>;
                    const math::Vector3 r{std::sin(polar) * std::cos(azimuth), std::cos(polar),
                                          std::sin(polar) * std::sin(azimuth)};
                    // Rounding can push the dot product of two unit vectors just past 1, where
                    // acos would return NaN.
                    const float k = std::clamp(math::Dot(r, n), -1.0f, 1.0f);
                    // Limits the turn to the angle between the two directions: with t = 0.2, an
                    // angle of 1.0 gives a turn of 0.2, while an angle of 0.1 gives 0.1 and ends
                    // on r.
                    const float turn = std::min(t, std::acos(k));
                    // Rotates n towards r in the plane of both, using the part of r at right
                    // angles to n. The result has unit length, so multiplying by speed changes
                    // only the direction.
                    vel = (n * std::cos(turn) + math::Normalised(r - n * k) * std::sin(turn)) * speed;
                }
            }
            p.SetPosition(i, pos);
            p.SetVelocity(i, vel);
        }
        benchmark::DoNotOptimize(p.m_colours.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kParticleCount));
}

constexpr std::size_t kRemovals = 10000;

template <bool kOrdered>
void RemoveParticles(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Twice as many particles as removals, so 10,000 are left at the end and the arrays never
        // run empty.
        ParticleArrays particles = MakeBenchParticles(2 * kRemovals);
        state.ResumeTiming();
        for (std::size_t k = 0; k < kRemovals; ++k) {
            // The middle of what is left, from index 10000 at first down to 5000 at the last
            // removal. The ordered form therefore has about half of the particles to move up each
            // time.
            const std::size_t i = particles.Count() / 2;
            // Chosen at compile time, so the timed loop carries no test for the variant.
            if constexpr (kOrdered)
                particles.RemoveOrdered(i);
            else
                particles.RemoveSwap(i);
        }
        benchmark::DoNotOptimize(particles.m_seeds.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRemovals));
}

void BM_RemoveSwap(benchmark::State& state) { RemoveParticles<false>(state); }
void BM_RemoveOrdered(benchmark::State& state) { RemoveParticles<true>(state); }

}  // namespace

BENCHMARK(BM_ParticleOperators)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainParticleLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveSwap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveOrdered)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "time per step, operators / plain loop (at most 2 meets the bound):",
                                    {{"BM_ParticleOperators", "BM_PlainParticleLoop"}});
        kor::bench::PrintRatioTable(runs, "time for 10,000 removals, swap / ordered (side by side, no bound):",
                                    {{"BM_RemoveSwap", "BM_RemoveOrdered"}});
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios);
}
