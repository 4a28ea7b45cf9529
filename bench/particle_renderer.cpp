// Particle renderer: one batch of 10,000 particles flushed (the item appended, its sort job waited
// for, the eight streams written, the ranges and the "ParticleConsts" block built) against a plain
// memcpy of the same stream bytes (at most 3x); and hashing the 1,056-byte block against that flush
// (at most 0.05x).
#include "RatioReport.h"

#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "graphics/forgeline7/particles/ParticleSystemRenderer.h"

#include <cstring>
#include <vector>

namespace {

using namespace kor;
using namespace kor::graphics;

constexpr std::uint32_t kBenchParticles = 10000;

// Programs that are always ready.
class BenchParticlePrograms final : public ParticleProgramSource {
public:
    kor::shared_ptr<ShaderProgram> GetProgram(std::uint32_t type, const FeatureMask& mask,
                                              const render::VertexLayout*) override
    {
        // Gives a new program on each call and ignores the vertex layout; only the type and the
        // mask reach it.
        return kor::MakeShared<ShaderProgram>(type, mask, 0, 0);
    }
    void Poll(ShaderProgram&) override {}
    bool IsReady(ShaderProgram&) override { return true; }
};

// Streams in memory; the draw does nothing.
class BenchParticleBackend final : public ParticleDrawBackend {
public:
    void* MapStream(std::uint32_t stream, std::uint32_t bytes) override
    {
        // With an unchanged byte count, resize neither allocates nor clears, so later flushes
        // write into the same memory. The pointer holds until this stream is mapped at a larger
        // size.
        streams[stream].resize(bytes);
        return streams[stream].data();
    }
    void UnmapStreams() override {}
    // Nothing is drawn, but the ranges count as used, so the work of building them stays in the
    // timing.
    void Draw(const ParticleBatchDraw& draw) override { benchmark::DoNotOptimize(draw.ranges); }

    std::vector<std::uint8_t> streams[kParticleStreamCount];
};

struct RendererWorld {
    RendererWorld() : renderer(nullptr)
    {
        renderer.SetBackend(&backend);
        renderer.Materials().m_programs = &programs;
        for (std::uint32_t t = 0; t < 6; ++t)
            renderer.Materials().m_materials[t].SetType(t);
        // Assembled by hand instead of decoded, so the emitter's pointer back to its definition
        // has to be set here. It is a raw pointer; the definition member keeps its target alive.
        definition = MakeShared<ParticleSystemDefinition>();
        definition->m_emitters.resize(1);
        definition->m_emitters[0].m_system = definition.Get();
        item.system = MakeShared<ParticleSystem>(definition, ParticleAttachmentState());
        item.textures = MakeShared<ParticleTextureSet>();
        ParticleArrays& arrays = item.system->m_emitters[0].m_particles;
        // A 100 x 100 sheet at z = 50: particle 1234 sits at x = 34, y = 12.
        for (std::uint32_t p = 0; p < kBenchParticles; ++p)
            arrays.AddParticle(0.5f, 0.0f, 1.0f, {static_cast<float>(p % 100), static_cast<float>(p / 100), 50.0f}, {},
                               {0.0f, 1.0f, 0.0f}, 1.0f, 1.0f, 0xFFFFFFFFu, 1, 0.0f, 0, 0.0f);
        // Each key pairs a particle's index with its depth. All depths are 50, so the order of
        // creation already is a valid sorted order. The keys are written by index, so the
        // particles have to be added first.
        for (std::uint32_t p = 0; p < kBenchParticles; ++p)
            arrays.m_sortKeys[p] = {p, 50.0f};
        // Sorted for the identity view already: the flush's sort job finds its cached result.
        renderer.RenderItem(item, pass);
        // A first flush outside the timing: it gives the streams their size and fills the
        // constants block that BM_HashParticleConsts reads without flushing itself.
        renderer.FlushBatch(pass);
    }

    // The renderer is given the addresses of programs and backend. Declared before it, they are
    // destroyed after it.
    BenchParticlePrograms programs;
    BenchParticleBackend backend;
    ParticleSystemRenderer renderer;
    kor::shared_ptr<ParticleSystemDefinition> definition;
    ParticleItem item;
    ParticlePass pass;
};

void BM_FlushBatch(benchmark::State& state)
{
    RendererWorld world;
    for (auto _ : state) {
        // RenderItem has to be repeated before each flush, so that the flush finds a batch to
        // write.
        world.renderer.RenderItem(world.item, world.pass);
        world.renderer.FlushBatch(world.pass);
        benchmark::DoNotOptimize(world.backend.streams[0].data());
    }
}

// The length comes from the source array alone, so the target must already be at least that large.
template <class T>
void CopyBenchStream(std::vector<std::uint8_t>& to, const kor::graphics::ParticleVector<T>& from)
{
    std::memcpy(to.data(), from.data(), from.size() * sizeof(T));
}

void BM_MemcpyStreams(benchmark::State& state)
{
    RendererWorld world;
    const ParticleArrays& p = world.item.system->m_emitters[0].m_particles;
    std::vector<std::uint8_t> to[kParticleStreamCount];
    // Sized before the loop, so that neither allocation nor the first touch of the memory counts
    // as copying time.
    for (std::uint32_t k = 0; k < kParticleStreamCount; ++k)
        to[k].resize(kBenchParticles * kParticleStreamBytes[k]);
    for (auto _ : state) {
        CopyBenchStream(to[0], p.m_positionsAndCreationTimes);
        CopyBenchStream(to[1], p.m_offsets);
        CopyBenchStream(to[2], p.m_colours);
        CopyBenchStream(to[3], p.m_materialSlotsAndRotations);
        CopyBenchStream(to[4], p.m_uvAnimationData);
        CopyBenchStream(to[5], p.m_velocitiesAndUVScrollOffsets);
        CopyBenchStream(to[6], p.m_upAxes);
        benchmark::DoNotOptimize(to[0].data());
        benchmark::ClobberMemory();
    }
}

void BM_HashParticleConsts(benchmark::State& state)
{
    RendererWorld world;
    for (auto _ : state)
        benchmark::DoNotOptimize(HashParticleConsts(world.renderer.Consts()));
}

}  // namespace

BENCHMARK(BM_FlushBatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyStreams)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashParticleConsts)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "flush of 10,000 particles / memcpy of their stream bytes (at most 3):",
                                    {{"BM_FlushBatch", "BM_MemcpyStreams"}});
        // The flush is the divisor here, while it is the dividend in the table above.
        kor::bench::PrintRatioTable(runs, "hash of the constants block / the flush (at most 0.05):",
                                    {{"BM_HashParticleConsts", "BM_FlushBatch"}});
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios);
}
