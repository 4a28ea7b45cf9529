// UpdateEmitters for 500 animated models with four three-point emitter attachments each, against
// the bare point transforms of the same attachments in a loop (pose, then world matrix).

#include "RatioReport.h"

#include "graphics/animation/AnimationController.h"
#include "graphics/models/Model.h"

#include <bit>
#include <memory>
#include <vector>

namespace {

using namespace kor::graphics;

// Both benchmarks cover the same grid in each iteration: 500 x 4 = 2000 attachments, or 6000
// points at three per attachment.
constexpr int kModels = 500;
constexpr int kAttachments = 4;

// Transform k moves a point by k hundredths along each axis.
class BenchPose final : public kor::game::PoseProvider {
public:
    // The matrix and channel queries report failure and leave their spans untouched, so moving a
    // single point is the one transform this pose can supply.
    bool GetMatrices4x3(std::span<float>, std::span<const kor::game::BoneMapEntry>) const override { return false; }
    bool GetMatrices(std::span<kor::math::Matrix4>, std::span<const kor::game::BoneMapEntry>) const override
    {
        return false;
    }
    bool TransformPoint(float p[3], std::span<const kor::game::BoneMapEntry> map) const override
    {
        // Exactly one map entry is accepted. With none or several the point stays as it was and
        // the caller gets false.
        if (map.size() != 1)
            return false;
        // Source 3 gives d = 0.03, so (1, 2, 0) becomes (1.03, 2.03, 0.03).
        const float d = static_cast<float>(map[0].source) * 0.01f;
        p[0] += d;
        p[1] += d;
        p[2] += d;
        return true;
    }
    bool GetChannels(std::span<float>, std::span<const kor::game::BoneMapEntry>, std::int32_t) const override
    {
        return false;
    }
    void Update(std::uint64_t, std::uint64_t) override {}
    bool IsEvaluated() const override { return true; }
    const kor::game::PoseSource* GetOutput() const override { return nullptr; }
};

// Stores the latest attachment and its three world points, which keeps the work on the particle
// side down to a few copies. Attachments are matched by address, and none matches before the first
// UpdateEmitter. The pointer does not own the attachment, which must outlive its use here.
class BenchSystem final : public AttachmentParticleSystem {
public:
    bool IsEmittingFor(const EmitterAttachment& a) const override { return attachment == &a; }
    void UpdateEmitter(const EmitterAttachment& a, const kor::math::Vector3 (&world)[3], bool) override
    {
        attachment = &a;
        points[0] = world[0];
        points[1] = world[1];
        points[2] = world[2];
    }
    const EmitterAttachment* attachment = nullptr;
    kor::math::Vector3 points[3];
};

class BenchSide final : public AttachmentParticleSide {
public:
    kor::shared_ptr<AttachmentParticleSystem> CreateEmitterSystem(const EmitterAttachment&) override
    {
        return kor::MakeShared<BenchSystem>();
    }
    kor::shared_ptr<AttachmentParticleSystem> CreateSystem(const kor::shared_ptr<EffectAttachment>&,
                                                           const kor::game::PoseProvider*,
                                                           const kor::math::Matrix4&) override
    {
        return {};
    }
};

// The three vectors run in parallel: index m picks a model, its own system list and its world
// matrix. The pose and the side are shared by all models.
struct AttachmentScene {
    std::vector<std::unique_ptr<Model>> models;
    std::vector<AttachmentSystemList> systems;
    std::vector<kor::math::Matrix4> worlds;
    BenchPose pose;
    BenchSide side;
};

AttachmentScene& GetAttachmentScene()
{
    // Built once, on the first call, and then shared by both benchmarks, so they measure the same
    // models and matrices.
    static AttachmentScene scene = [] {
        AttachmentScene s;
        for (int m = 0; m < kModels; ++m) {
            auto model = std::make_unique<Model>();
            model->animationPrepared = true;
            for (int a = 0; a < kAttachments; ++a) {
                auto emitter = EmitterAttachment::Make();
                emitter->kind = 1;
                for (int i = 0; i < 3; ++i) {
                    // The slots are integers, so coordinates go in as float bit patterns; a plain
                    // conversion would store different bits. For m = 20, a = 2, i = 1 the point is
                    // (3, 3, 1), as 20 % 17 = 3.
                    emitter->blocks[i][0] = std::bit_cast<std::int32_t>(static_cast<float>(a + i));
                    emitter->blocks[i][1] = std::bit_cast<std::int32_t>(static_cast<float>(m % 17));
                    emitter->blocks[i][2] = std::bit_cast<std::int32_t>(static_cast<float>(i));
                    emitter->blocks[i][3] = a + 1;
                    emitter->blocks[i][4] = -1;
                }
                model->emitters.push_back(emitter);
            }
            kor::math::Matrix4 world;
            world.m[3][0] = static_cast<float>(m);
            s.worlds.push_back(world);
            s.models.push_back(std::move(model));
        }
        // The lists must exist before the loop below indexes them. That loop updates every model
        // once, which keeps first-call work out of the timed loops.
        s.systems.resize(kModels);
        for (int m = 0; m < kModels; ++m)
            s.models[m]->UpdateEmitters(s.side, s.systems[m], s.worlds[m], &s.pose, nullptr);
        return s;
    }();
    return scene;
}

void BM_UpdateEmitters(benchmark::State& state)
{
    AttachmentScene& scene = GetAttachmentScene();
    for (auto _ : state) {
        for (int m = 0; m < kModels; ++m)
            scene.models[m]->UpdateEmitters(scene.side, scene.systems[m], scene.worlds[m], &scene.pose, nullptr);
        benchmark::ClobberMemory();
    }
    // Counts attachments, not points, exactly as the other benchmark does; otherwise their
    // items_per_second could not be compared.
    state.SetItemsProcessed(state.iterations() * kModels * kAttachments);
}

void BM_BarePointTransforms(benchmark::State& state)
{
    AttachmentScene& scene = GetAttachmentScene();
    // Allocated ahead of the timed loop, so the reference pays for transforms and stores only.
    std::vector<kor::math::Vector3> out(kModels * kAttachments * 3);
    for (auto _ : state) {
        // Restarts at zero in each iteration, since one pass fills all 6000 elements.
        std::size_t n = 0;
        for (int m = 0; m < kModels; ++m) {
            for (const auto& emitter : scene.models[m]->emitters) {
                for (std::size_t i = 0; i < 3; ++i) {
                    kor::math::Vector3 p;
                    TransformPointByPose(p, GetAttachmentPoint(*emitter, i), &scene.pose);
                    out[n++] = TransformAttachmentByWorld(scene.worlds[m], p);
                }
            }
        }
        // Exposes the buffer to the compiler as used, so that together with the clobber below the
        // stores cannot be dropped as dead.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kModels * kAttachments);
}

BENCHMARK(BM_UpdateEmitters)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_BarePointTransforms)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    // Forces the static scene into being. The benchmarks do not depend on it, as each fetches the
    // scene before its timed loop.
    const auto prepare = [] {
        GetAttachmentScene();
        return true;
    };
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        // These strings must match the registered function names, so renaming a benchmark means
        // changing them here and in the table below.
        const kor::bench::RecordedRun* ours = kor::bench::FindRun(runs, "BM_UpdateEmitters");
        const kor::bench::RecordedRun* reference = kor::bench::FindRun(runs, "BM_BarePointTransforms");
        kor::bench::PrintRatioTable(runs, "attachments updated per second, UpdateEmitters / bare transforms:",
                                    {{"BM_UpdateEmitters", "BM_BarePointTransforms"}}, "items_per_second");
        // The row needs both runs and a nonzero divisor. It compares times, so lower is better,
        // the reverse of the throughput table above: 300 against 200 gives 1.5.
        if (ours && reference && reference->realTime > 0)
            kor::bench::PrintSummaryRow("attachment update time, UpdateEmitters / bare point transforms",
                                        ours->realTime / reference->realTime, 2.0, false);
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, prepare);
}
