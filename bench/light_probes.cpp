// The light-probe queue's capture of a four-square region against the plain draws it is made of:
// Process with a budget of six faces (six faces a call, the whole region in four calls, each face
// rendered through the holder's cube-face render and the world's draw, then copied into its
// square's read-back) against six plain World::DrawView calls a step with the same face size and
// the same copies. Both sides draw a face by filling a 64 x 64 RGBA face and copy it into a
// 6N x N read-back, so the ratio is what the queue's scheduling adds to the draws.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "RatioReport.h"
#include "game/forgeline5/world/CubeFaces.h"
#include "game/forgeline5/world/EnvironmentSettings.h"
#include "game/forgeline5/world/MapSquareTerrain.h"
#include "game/forgeline5/world/SquareLightProbeQueue.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/scene/SceneNode.h"

namespace {

using namespace kor::game;

constexpr std::int32_t kFaceSize = 64;
constexpr std::int32_t kFacesPerRegion = 24;
constexpr std::size_t kFaceBytes = static_cast<std::size_t>(kFaceSize) * kFaceSize * 4;

// Every built square gets a terrain over the whole square.
class ProbeBenchStep final : public SquareLoadStep {
public:
    std::int32_t Update(MapSquare& square, const SquareUpdateArgs&) override
    {
        if (!square.GetTerrain()) {
            auto terrain = std::make_unique<MapSquareTerrain>(kor::graphics::SceneNode::Create(0),
                                                              square.GetOwnerWorld());
            kor::math::AABB bounds;
            bounds.min = {0.0f, -200.0f, 0.0f};
            bounds.max = {32768.0f, 800.0f, 32768.0f};
            terrain->GetNode()->SetLocalBounds(bounds);
            terrain->SetLoadState(0);
            terrain->SetTargetLoadState(0);
            square.SetTerrain(std::move(terrain));
        }
        square.SetLoadState(square.GetTargetLoadState());
        return 0;
    }
    void Unload(MapSquare&) override {}
    void OnChunkMapChanged(MapSquare&, const kor::shared_ptr<SquareChunkTable>&, std::int32_t) override {}
};

class ProbesOn final : public WorldRendererSide {
public:
    bool IsLightProbeFeatureOn() const override { return true; }
};

// A face drawn by filling the face buffer.
class FillingViewSide final : public WorldViewSide {
public:
    bool DrawView(World&, const WorldViewRequest& request) override
    {
        std::memset(face.data(), static_cast<int>(request.faceCode & 0xFF), face.size());
        return true;
    }
    std::vector<std::uint8_t> face = std::vector<std::uint8_t>(kFaceBytes);
};

// The capture side: a pool of nine read-backs of six faces side by side; faces go through the
// holder's cube-face render and are copied row by row into their slot.
class CopyingCapture final : public LightProbeCapture {
public:
    std::int32_t AllocateTarget() override
    {
        for (std::int32_t target = 0; target < 9; ++target)
            if (!used[static_cast<std::size_t>(target)]) {
                used[static_cast<std::size_t>(target)] = true;
                return target;
            }
        return kNoTarget;
    }
    void ReleaseTarget(std::int32_t target) override { used[static_cast<std::size_t>(target)] = false; }
    std::int32_t GetFaceSize(std::int32_t) const override { return kFaceSize; }
    bool RenderCubeFace(const CubeFaceRequest& request) override
    {
        return holder->RenderCubeFaces(request.position, request.nearPlane, request.farPlane, request.viewport,
                                       request.viewValue, request.passKind, request.viewKind,
                                       static_cast<std::int32_t>(request.faceCode), request.faceCount,
                                       request.faceFlags != 0, request.drawFlags) > 0;
    }
    void CopyFace(std::int32_t target, std::int32_t slot, std::int32_t faceSize) override
    {
        CopyInto(readBacks[static_cast<std::size_t>(target)], view->face, slot, faceSize);
    }
    ReadBack ReadBackLighting(std::int32_t, SquareIrradiance& lighting) override
    {
        lighting.rows[0][3] = 1.0f;
        return ReadBack::Success;
    }

    // Out of line, so that both sides copy through the same code.
    [[gnu::noinline]] static void CopyInto(std::vector<std::uint8_t>& readBack, const std::vector<std::uint8_t>& face, std::int32_t slot,
                         std::int32_t faceSize)
    {
        const std::size_t row = static_cast<std::size_t>(faceSize) * 4;
        for (std::int32_t y = 0; y < faceSize; ++y)
            std::memcpy(readBack.data() + static_cast<std::size_t>(y) * row * 6 + static_cast<std::size_t>(slot) * row,
                        face.data() + static_cast<std::size_t>(y) * row, row);
    }

    WorldInstanceHolder* holder = nullptr;
    FillingViewSide* view = nullptr;
    std::array<bool, 9> used{};
    std::array<std::vector<std::uint8_t>, 9> readBacks;
};

struct ProbeRegion {
    ProbeBenchStep step;
    ProbesOn renderer;
    CopyingCapture capture;
    FillingViewSide view;
    std::unique_ptr<WorldInstanceHolder> holder;
    World* world = nullptr;

    ProbeRegion()
    {
        for (auto& readBack : capture.readBacks)
            readBack.resize(kFaceBytes * 6);
        WorldContext context;
        context.loadStep = &step;
        context.renderer = &renderer;
        context.probes = &capture;
        holder = std::make_unique<WorldInstanceHolder>(context);
        holder->SetViewSide(&view);
        holder->CreateWorld({}, 50, 50, 51, 51);
        world = holder->GetCurrentWorld();
        world->UpdateFocus(false, {51.0f * 32768.0f, 0.0f, 51.0f * 32768.0f}, nullptr, 0);
        world->ForEachLoadedSquare(
            [](SquareSlot& slot) { slot.square->GetEnvironment().SetWhole(kor::MakeShared<EnvironmentSettings>()); });
        capture.holder = holder.get();
        capture.view = &view;
        // The frame prepared once, as the game view's draw leaves it.
        WorldViewRequest request;
        request.eye = {51.0f * 32768.0f, 0.0f, 51.0f * 32768.0f};
        request.farPlane = 65536.0f;
        world->DrawView(&view, request);
    }
    ~ProbeRegion() { holder->Reset(); }
};

ProbeRegion& GetProbeRegion()
{
    static ProbeRegion region;
    return region;
}

// The region's 24 faces: requeued, four calls of budget six, the four read-backs turned into
// lighting.
void BM_ProcessBudgetSix(benchmark::State& state)
{
    ProbeRegion& region = GetProbeRegion();
    SquareLightProbeQueue& queue = region.world->GetLightProbeQueue();
    for (auto _ : state) {
        queue.RequeueAll();
        for (int call = 0; call < 4; ++call)
            queue.Process(1, 6, 9, false);
        for (int square = 0; square < 4; ++square)
            queue.ProcessNextLighting();
        benchmark::DoNotOptimize(region.capture.readBacks[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kFacesPerRegion);
}

// The same 24 faces as plain world draws of the same size with the same copies.
void BM_PlainDrawViews(benchmark::State& state)
{
    ProbeRegion& region = GetProbeRegion();
    WorldViewRequest request;
    request.eye = {51.0f * 32768.0f, 5800.0f, 51.0f * 32768.0f};
    request.viewport[2] = request.viewport[3] = kFaceSize;
    request.farPlane = 65536.0f;
    request.drawFlags = 0x19;
    for (auto _ : state) {
        for (int square = 0; square < 4; ++square)
            for (std::uint32_t face = 0; face < 6; ++face) {
                request.faceCode = kCubeFacePositiveX + face;
                region.world->DrawView(&region.view, request);
                CopyingCapture::CopyInto(region.capture.readBacks[static_cast<std::size_t>(square)], region.view.face,
                                         static_cast<std::int32_t>(face), kFaceSize);
            }
        benchmark::DoNotOptimize(region.capture.readBacks[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kFacesPerRegion);
}

BENCHMARK(BM_ProcessBudgetSix);
BENCHMARK(BM_PlainDrawViews);

}  // namespace

int main(int argc, char** argv)
{
    const auto build = [] {
        GetProbeRegion();
        return true;
    };
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs,
                                    "faces per second, queue capture / plain world draws (above 1/1.3 meets the bound):",
                                    {{"BM_ProcessBudgetSix", "BM_PlainDrawViews"}}, "items_per_second");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, build);
}
