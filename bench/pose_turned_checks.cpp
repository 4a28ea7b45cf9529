// The turned check of posed draws: a part's pose of 129 bones rebuilt once a frame from the frame's
// computation, then drawn in four passes, each draw asking whether the pose stands away from the rest
// pose (its bones at rest but the last, so that a scan reads them all). The state's answer, worked
// out once for each rebuilt pose, against scanning the bones on every draw.

#include "RatioReport.h"

#include "graphics/models/SkinningState.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

using kor::graphics::SkinningState;
using kor::graphics::VertexTransformBlock;

constexpr std::uint32_t kBones = VertexTransformBlock::kMaxBones;
constexpr int kDrawsPerFrame = 4;
constexpr int kFramesPerIteration = 1000;

// A state whose computation stages the rest pose but for a moved last bone.
void PreparePose(SkinningState& state)
{
    constexpr std::size_t kFloats = kor::game::SkeletalPose::kBoneFloats;
    state.ResizePose(kBones, 0, 0);
    state.boneSlots.resize(kBones);
    std::iota(state.boneSlots.begin(), state.boneSlots.end(), std::uint16_t{0});
    state.computation.staged.resize(kBones * kFloats);
    for (std::uint32_t bone = 0; bone < kBones; ++bone)
        kor::game::SetIdentityBone(state.computation.staged.data() + bone * kFloats);
    state.computation.staged[(kBones - 1) * kFloats + 9] = 2.0f;
    state.player = &state.computation;
}

// The scan every draw made before: any bone away from identity by more than rounding.
bool ScanPose(const kor::game::SkeletalPose& pose)
{
    float identity[kor::game::SkeletalPose::kBoneFloats];
    kor::game::SetIdentityBone(identity);
    for (std::uint64_t bone = 0; bone < pose.boneCount; ++bone) {
        const float* m = pose.Bone(bone);
        for (std::size_t k = 0; k < kor::game::SkeletalPose::kBoneFloats; ++k)
            if (std::abs(m[k] - identity[k]) > 1e-3f)
                return true;
    }
    return false;
}

template <bool kCached>
void RunFrames(benchmark::State& state)
{
    SkinningState skinning;
    PreparePose(skinning);
    std::int64_t turned = 0;
    for (auto _ : state) {
        turned = 0;
        for (int frame = 0; frame < kFramesPerIteration; ++frame) {
            skinning.dirty = 1;
            for (int draw = 0; draw < kDrawsPerFrame; ++draw) {
                skinning.RefreshPose();
                turned += (kCached ? skinning.IsPoseTurned() : ScanPose(skinning.pose)) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(turned);
    }
    if (turned != kFramesPerIteration * kDrawsPerFrame)
        state.SkipWithError("a draw did not see its pose turned");
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration * kDrawsPerFrame);
}

void BM_TurnedOncePerPose(benchmark::State& state) { RunFrames<true>(state); }
void BM_TurnedScanEveryDraw(benchmark::State& state) { RunFrames<false>(state); }

BENCHMARK(BM_TurnedOncePerPose)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_TurnedScanEveryDraw)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "posed draws per second, answer once per pose / scan every draw:",
                                    {{"BM_TurnedOncePerPose", "BM_TurnedScanEveryDraw"}}, "items_per_second");
        const kor::bench::RecordedRun* ours = kor::bench::FindRun(runs, "BM_TurnedOncePerPose");
        const kor::bench::RecordedRun* reference = kor::bench::FindRun(runs, "BM_TurnedScanEveryDraw");
        if (ours && reference && reference->realTime > 0)
            std::printf("posed draw's pose refresh and turned check, time, once per pose / scan every draw: %.2f\n",
                        ours->realTime / reference->realTime);
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios);
}
