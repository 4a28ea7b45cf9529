// Model parts: taking and releasing 20,000 draw items per frame from their pool against new and
// delete of the same items, and a uniform-buffer history's upload and trim per draw against the
// uniform-buffer pool's allocate and recycle straight. Ratios are printed at the end. The GL part
// needs a display: run scripts/bench under xvfb-run.
#include "BenchGLSurface.h"
#include "CHeapCounter.h"
#include "RatioReport.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "graphics/models/ModelParts.h"
#include "graphics/models/UniformBufferHistory.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using kor::graphics::DrawParameters;
using kor::graphics::PrimitiveDrawItem;
using namespace kor::render;

constexpr int kItemsPerFrame = 20000;
constexpr int kDrawsPerFrame = 256;
constexpr std::uint32_t kSkinningBlock = 7568;

kor::bench::BenchGLDevice& GetSetup()
{
    // Constructed on the first call, which comes from Prepare, and shared from then on by the GL
    // benchmarks and PrintRatios, so all of them see the same ok flag and the same device.
    static kor::bench::BenchGLDevice setup;
    return setup;
}

bool Prepare()
{
    kor::bench::StartAndJoinThread();
    if (!GetSetup().Start("model_pools"))
        std::printf("model_pools: no display, only the draw items are timed (run scripts/bench under xvfb-run)\n");
    // True even when Start fails: the draw item benchmarks need no GL, and the two that do test ok
    // themselves and skip.
    return true;
}

void BM_DrawItemPool(benchmark::State& state)
{
    const DrawParameters parameters{};
    std::vector<PrimitiveDrawItem*> bucket;
    bucket.reserve(kItemsPerFrame);
    std::uint64_t heapCalls = 0;
    bool warm = false;
    for (auto _ : state) {
        // The bucket's storage is reserved before the loop, so its push_backs add no heap calls to
        // the difference taken at the end of the frame.
        const std::uint64_t before = kor::bench::CHeapCalls();
        for (int i = 0; i < kItemsPerFrame; ++i)
            bucket.push_back(PrimitiveDrawItem::Create(parameters, 1.0f, nullptr, nullptr));
        benchmark::DoNotOptimize(bucket.data());
        // Nothing is released until all 20,000 items have been taken, so the pool has to supply
        // that many live items at once instead of handing one item round.
        for (PrimitiveDrawItem* item : bucket)
            item->Release();
        bucket.clear();
        // The first frame grows the pool; from then on no frame may reach the heap.
        if (warm)
            heapCalls += kor::bench::CHeapCalls() - before;
        warm = true;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kItemsPerFrame);
    // The first frame is left out of heapCalls, so the divisor is one less than the iterations:
    // 200 calls over 101 frames give 200 / 100 = 2.0. A run of a single frame has nothing counted
    // and reports 0.0 instead of dividing by zero.
    state.counters["heap_calls_per_frame"] =
        state.iterations() > 1 ? static_cast<double>(heapCalls) / static_cast<double>(state.iterations() - 1) : 0.0;
}

// The reference: the same items made with new and destroyed with delete.
void BM_DrawItemNewDelete(benchmark::State& state)
{
    const DrawParameters parameters{};
    std::vector<PrimitiveDrawItem*> bucket;
    bucket.reserve(kItemsPerFrame);
    for (auto _ : state) {
        // Same arguments, same reserved bucket and same order (make all, then destroy all) as the
        // pool's side, so the two times differ only in how items are obtained and given back.
        for (int i = 0; i < kItemsPerFrame; ++i)
            bucket.push_back(new PrimitiveDrawItem(parameters, 1.0f, nullptr, nullptr));
        benchmark::DoNotOptimize(bucket.data());
        for (PrimitiveDrawItem* item : bucket)
            delete item;
        bucket.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kItemsPerFrame);
}

// 7568 / 4 gives 1892 floats, which cover the block exactly. A size not divisible by 4 would round
// down and leave the data shorter than the size passed with it.
std::vector<float> SkinningData() { return std::vector<float>(kSkinningBlock / 4, 1.0f); }

void BM_HistoryUploadTrim(benchmark::State& state)
{
    if (!GetSetup().ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const std::vector<float> data = SkinningData();
    kor::graphics::UniformBufferHistory history(kor::graphics::UniformBufferHistory::kPartBlock);
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerFrame; ++i) {
            history.PushUpload(kSkinningBlock, data.data());
            history.Trim();
        }
        // Once per 256 draws and inside the timed loop, here and in the reference, so the pool's
        // end-of-frame work weighs on both sides alike.
        BufferPool::GetUniformBufferPool().OnFramePresented();
    }
    // Outside the timed loop, and while the device is still up: End is not called until
    // PrintRatios.
    history.Retire();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDrawsPerFrame);
}

// The reference: allocate and recycle a pooled uniform buffer straight for each draw.
void BM_PoolAllocateRecycleDraw(benchmark::State& state)
{
    if (!GetSetup().ok) {
        state.SkipWithError("no GL context");
        return;
    }
    const std::vector<float> data = SkinningData();
    BufferInterface_OGL buffer;
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerFrame; ++i) {
            BufferPool::AllocateUniformBuffer(buffer, kSkinningBlock, BufferFlag_Untracked, data.data());
            // The buffer goes back before the next draw asks for one, so a single variable serves
            // every draw.
            BufferPool::RecycleUniformBuffer(buffer);
        }
        BufferPool::GetUniformBufferPool().OnFramePresented();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDrawsPerFrame);
}

BENCHMARK(BM_DrawItemPool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawItemNewDelete)->Unit(benchmark::kMicrosecond);
// Wall-clock time, because work a GL driver does on other threads or waits for would not show in
// this thread's CPU time.
BENCHMARK(BM_HistoryUploadTrim)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PoolAllocateRecycleDraw)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "draw items per frame of 20,000 (time, pool / new and delete; at most 0.3 wanted):",
                                {{"BM_DrawItemPool", "BM_DrawItemNewDelete"}});
    kor::bench::PrintRatioTable(runs,
                                "skinning uploads per draw (time, history upload + trim / pool allocate + recycle; "
                                "at most 1.3 wanted):",
                                {{"BM_HistoryUploadTrim", "BM_PoolAllocateRecycleDraw"}});
    GetSetup().End();
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
