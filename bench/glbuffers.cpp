// GPU buffers: the content hash of 176-byte uniform blocks against memcpy of the same blocks,
// a pooled uniform-buffer allocate and recycle against making and deleting a GL buffer each time,
// and a vertex-array cache hit against pointing the attributes directly. Ratios are printed at
// the end. The GL parts need a display: run scripts/bench under xvfb-run (without DISPLAY only the
// hash is timed).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "core/SharedPtr.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/vertex/VertexArrayCache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace kor::render;

// One pass over the blocks covers 64 * 176 = 11264 bytes, the figure both byte-rate benchmarks
// report per iteration.
constexpr std::size_t kBlock = 176;
constexpr std::size_t kBlocks = 64;
// Also the number of items per iteration. The table title in PrintRatios spells out "frame of 64"
// as text, so a change here needs one there.
constexpr int kBuffersPerFrame = 64;

// Built on the first call and shared by Prepare, the GL benchmarks and PrintRatios, which ends it.
kor::bench::BenchGLDevice& GetSetup()
{
    static kor::bench::BenchGLDevice setup;
    return setup;
}

// Returns true on every path, so a missing display or a failed GL start doesn't stop the run: the
// hash and memcpy benchmarks need no GL, and the others test ok and skip themselves.
bool Prepare()
{
    if (!GetSetup().Start("glbuffers")) {
        std::printf("glbuffers: no display, only the hash is timed (run scripts/bench under xvfb-run)\n");
        return true;
    }
    kor::bench::BenchGLDevice& setup = GetSetup();
    if (setup.ok) {
        // Set whatever value the caps held before, since BM_VertexArrayCacheHit is there to time
        // the cached path.
        setup.device->deviceCaps.m_useVertexArrayCache = true;
        VertexArrayCache::Create();
    }
    return true;
}

// A fixed pattern, the same on every run: the bytes start 7, 138, 13 (2 * 131 + 7 = 269, cut to 8
// bits). It repeats every 256 bytes, so block 16, at offset 2816 = 11 * 256, has the same content
// as block 0.
std::vector<std::uint8_t> Blocks()
{
    std::vector<std::uint8_t> bytes(kBlock * kBlocks);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return bytes;
}

void BM_ContentHash176(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = Blocks();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        // The hashes are summed into a value handed to DoNotOptimize; with the results unused, the
        // compiler could drop the calls.
        for (std::size_t b = 0; b < kBlocks; ++b)
            sum += kor::ContentHash(bytes.data() + b * kBlock, kBlock);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock * kBlocks));
}

// The floor: copying the same blocks.
void BM_Memcpy176(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = Blocks();
    std::uint8_t target[kBlock];
    for (auto _ : state) {
        for (std::size_t b = 0; b < kBlocks; ++b) {
            std::memcpy(target, bytes.data() + b * kBlock, kBlock);
            // Each copy overwrites the one before it. The barrier keeps the compiler from treating
            // the earlier copies as dead and leaving only the last.
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(target);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock * kBlocks));
}

void BM_PoolAllocateRecycle(benchmark::State& state)
{
    if (!GetSetup().ok) {
        state.SkipWithError("no GL context");
        return;
    }
    // Made once outside the timed loop, so constructing the 64 objects isn't measured.
    std::vector<BufferInterface_OGL> buffers(kBuffersPerFrame);
    for (auto _ : state) {
        // All 64 are taken before the first is given back, so the pool has to serve a whole
        // frame's worth at once and not one buffer over and over.
        for (BufferInterface_OGL& buffer : buffers)
            BufferPool::AllocateUniformBuffer(buffer, kBlock, 0, nullptr);
        for (BufferInterface_OGL& buffer : buffers)
            BufferPool::RecycleUniformBuffer(buffer);
        // Inside the timed loop, so the pool's end-of-frame work counts towards its cost.
        BufferPool::GetUniformBufferPool().OnFramePresented();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBuffersPerFrame);
}

// The reference: a new GL buffer of the same size for every request, deleted when given back.
void BM_CreateDeleteEach(benchmark::State& state)
{
    if (!GetSetup().ok) {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<BufferInterface_OGL> buffers(kBuffersPerFrame);
    for (auto _ : state) {
        // Same order as the pool benchmark, all created and then all released, so both sides hold
        // 64 buffers at the peak.
        for (BufferInterface_OGL& buffer : buffers)
            buffer.Create("bench", 0x8A11, 0x88E4, 0x88E8, kBlock, 0x11, nullptr);
        for (BufferInterface_OGL& buffer : buffers)
            buffer.Release(0x8A11);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBuffersPerFrame);
}

// Two vertex-input states over different buffers, bound in turn.
struct VertexInputs {
    VertexBuffer buffers[2];
    VertexInputState states[2];

    explicit VertexInputs(std::uint32_t flags)
    {
        const kor::graphics::VertexAttribute attributes[] = {
            {"aPosition", 0, 2}, {"aColour", 0, 12, true}, {"aTexCoord0", 0, 1}};
        // One layout serves both states, so they differ only in the buffer they read.
        auto layout = kor::MakeShared<VertexLayout>(attributes, 3);
        for (int i = 0; i < 2; ++i) {
            buffers[i].Create("bench", 0x8892, 0x88E4, 0x88E8, 4096, 0x01, nullptr);
            BufferInterface_OGL* list[] = {&buffers[i]};
            states[i].m_flags = flags;
            states[i].SetVertexBuffers(layout, 1, list);
        }
    }
    // Each vertex array goes before the buffer it refers to. This needs the GL context still
    // current, which holds because the object is local to BindInTurn.
    ~VertexInputs()
    {
        for (int i = 0; i < 2; ++i) {
            states[i].ReleaseVertexArray();
            buffers[i].Destroy();
        }
    }
};

void BindInTurn(benchmark::State& state, std::uint32_t flags)
{
    if (!GetSetup().ok) {
        state.SkipWithError("no GL context");
        return;
    }
    GLStateApplier& gl = GetSetup().device->GetContext()->GetState();
    VertexInputs inputs(flags);
    for (auto _ : state) {
        // Two states alternate, also across iterations, so no bind repeats the one just before it
        // and could pass as already bound.
        gl.BindVertexInput(&inputs.states[0]);
        gl.BindVertexInput(&inputs.states[1]);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}

void BM_VertexArrayCacheHit(benchmark::State& state) { BindInTurn(state, 0); }
// The reference: the same states bound without the cache, pointing the attributes each time.
void BM_VertexArrayDirect(benchmark::State& state) { BindInTurn(state, VertexInputFlag_NoVertexArrayCache); }

// Wall-clock time is used for these, so time spent waiting on the driver or its threads counts
// too, not just this thread's CPU time.
BENCHMARK(BM_ContentHash176)->UseRealTime();
BENCHMARK(BM_Memcpy176)->UseRealTime();
BENCHMARK(BM_PoolAllocateRecycle)->UseRealTime();
BENCHMARK(BM_CreateDeleteEach)->UseRealTime();
BENCHMARK(BM_VertexArrayCacheHit)->UseRealTime();
BENCHMARK(BM_VertexArrayDirect)->UseRealTime();

// Each pair is the measured benchmark, then its reference. The first table compares rates, so
// higher is better; the other two compare times, so lower is better. The names are plain text and
// have to follow any renamed benchmark function.
void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "content hash of 176-byte blocks (bytes per second, hash / memcpy)",
                                {{"BM_ContentHash176", "BM_Memcpy176"}}, "bytes_per_second");
    kor::bench::PrintRatioTable(runs, "uniform buffer allocate + recycle (time per frame of 64, pool / new GL buffer)",
                                {{"BM_PoolAllocateRecycle", "BM_CreateDeleteEach"}});
    kor::bench::PrintRatioTable(runs, "vertex input binds (time per pair, cache hit / direct attributes)",
                                {{"BM_VertexArrayCacheHit", "BM_VertexArrayDirect"}});
    GetSetup().End();
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
