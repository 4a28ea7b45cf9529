// A 50-layer cutscene: the player's frame (Update, then drawing every layer by its curves) against a
// flat loop over arrays of the same keys issuing the same quads. Both draw into a canvas that only
// sums what it is given.

#include "AllocationScope.h"
#include "RatioReport.h"

#include "core/io/ByteReader.h"
#include "ui/Cutscene2DDrawing.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/components/DrawContext.h"
#include "ui/testing/Cutscene2DFakes.h"
#include "ui/testing/Cutscene2DWriter.h"

#include <vector>

namespace {

constexpr int kLayers = 50;
constexpr float kFrame = 1.0f / 60.0f;
constexpr kor::ui::PixelRect kRect{0, 0, 1920, 1080};

class SummingCanvas final : public kor::ui::InterfaceCanvas {
public:
    void FillRect(std::int32_t x, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::int32_t) override
    {
        sum += float(x);
    }
    void DrawRectOutline(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t,
                         std::int32_t) override
    {
    }
    void DrawLine(float, float, float, float, float, std::uint32_t, std::int32_t, bool) override {}
    void DrawStretched(float x, float y, float w, float h, std::uint32_t colour, float, float, float, float,
                       const kor::ui::SpriteTexture&, float rotation, float, float) override
    {
        sum += x + y + w + h + rotation + float(colour & 0xFF);
    }
    void DrawTiled(float, float, float, float, std::uint32_t, float, float, float, float, const kor::ui::SpriteTexture&,
                   float, float) override
    {
    }
    void PushClip(float, float, float, float) override {}
    void PopClip() override {}
    void DrawOutline(float, float, float, float, std::uint32_t) override {}
    float sum = 0;
};

kor::ui::Cutscene2DDefinition FiftyLayers()
{
    kor::ui::Cutscene2DDefinition definition;
    kor::ui::Cutscene2DScene& scene = definition.scenes.emplace_back();
    scene.end = 1e6f;
    for (int i = 0; i < kLayers; ++i) {
        kor::ui::Cutscene2DLayer& layer = scene.layers.emplace_back();
        layer.imageId = i;
        layer.width = 300;
        layer.height = 200;
        layer.alpha.keys.resize(4);
        layer.alpha.keys[0] = {0, 0};
        layer.alpha.keys[1] = {1, 1};
        layer.alpha.keys[2] = {5e5f, 1};
        layer.alpha.keys[3] = {5e5f + 1, 0};
        layer.rotation.keys.resize(2);
        layer.rotation.keys[0] = {0, 0};
        layer.rotation.keys[1] = {1e5f, 360};
        layer.position.keys.resize(2);
        layer.position.keys[0] = {0, float(i * 30), 100};
        layer.position.keys[1] = {1e5f, 900, float(i * 20)};
        layer.scale.keys.resize(1);
        layer.scale.keys[0] = {0, 1, 1};
    }
    return definition;
}

void BM_CutscenePlayerFrame(benchmark::State& state)
{
    kor::ui::testing::FakeCutsceneServices services;
    for (int i = 0; i < kLayers; ++i)
        services.AddImage(i);
    kor::ui::Cutscene2DPlayer player(services);
    const auto bytes = kor::ui::testing::WriteCutscene2DFile(FiftyLayers());
    kor::io::ByteReader reader(bytes.data(), bytes.size());
    player.GetDefinitions().Decode(1, reader);
    player.Play(1, false);
    player.Update(0);
    SummingCanvas canvas;
    // Warm up past the first second, where every layer is fully visible.
    for (int i = 0; i < 120; ++i) {
        player.MarkDrawn();
        player.Update(kFrame);
    }
    const auto frame = [&] {
        player.Update(kFrame);
        if (const kor::ui::Cutscene2DDefinition* definition = player.GetDrawnDefinition()) {
            kor::ui::DrawCutscene2D(canvas, *definition, kRect, player.GetShownTime(), player.GetPlayback(), nullptr);
            player.MarkDrawn();
        }
    };
    std::uint64_t allocations = 0;
    {
        kor::bench::AllocationScope scope;
        for (int i = 0; i < 100; ++i)
            frame();
        allocations = scope.Count();
    }
    for (auto _ : state)
        frame();
    benchmark::DoNotOptimize(canvas.sum);
    state.SetItemsProcessed(state.iterations() * kLayers);
    state.counters["allocs/frame"] = double(allocations) / 100.0;
}

// The same curves as plain arrays, evaluated by a linear scan, and the same quads.
void BM_FlatCurveLoop(benchmark::State& state)
{
    const kor::ui::Cutscene2DDefinition definition = FiftyLayers();
    struct FlatLayer {
        float alphaT[4], alphaV[4];
        float rotT[2], rotV[2];
        float posT[2], posX[2], posY[2];
        float w, h;
    };
    std::vector<FlatLayer> flat;
    for (const auto& layer : definition.scenes[0].layers) {
        FlatLayer f{};
        for (int k = 0; k < 4; ++k) {
            f.alphaT[k] = layer.alpha.keys[k].time;
            f.alphaV[k] = layer.alpha.keys[k].value;
        }
        for (int k = 0; k < 2; ++k) {
            f.rotT[k] = layer.rotation.keys[k].time;
            f.rotV[k] = layer.rotation.keys[k].value;
            f.posT[k] = layer.position.keys[k].time;
            f.posX[k] = layer.position.keys[k].x;
            f.posY[k] = layer.position.keys[k].y;
        }
        f.w = layer.width;
        f.h = layer.height;
        flat.push_back(f);
    }
    const auto lerp = [](const float* t, const float* v, int n, float at) {
        if (at < t[0])
            return v[0];
        for (int k = 1; k < n; ++k)
            if (at < t[k])
                return v[k - 1] + (at - t[k - 1]) / (t[k] - t[k - 1]) * (v[k] - v[k - 1]);
        return v[n - 1];
    };
    SummingCanvas canvas;
    const kor::ui::SpriteTexture texture{};
    float time = 2.0f;
    for (auto _ : state) {
        time += kFrame;
        canvas.FillRect(0, 0, 1920, 1080, 0xFF, 1);
        for (int i = kLayers; i-- > 0;) {
            const FlatLayer& f = flat[std::size_t(i)];
            const float alpha = lerp(f.alphaT, f.alphaV, 4, time);
            const auto byte = std::uint32_t(alpha * 255.0f) & 0xFF;
            if (!byte)
                continue;
            const float x = lerp(f.posT, f.posX, 2, time) - f.w / 2;
            const float y = lerp(f.posT, f.posY, 2, time) - f.h / 2;
            const float rotation = lerp(f.rotT, f.rotV, 2, time) * 0.017453292f;
            canvas.DrawStretched(x, y, f.w, f.h, 0xFFFFFF00u | byte, 0, 0, 1, 1, texture, rotation, x + f.w / 2,
                                 y + f.h / 2);
        }
    }
    benchmark::DoNotOptimize(canvas.sum);
    state.SetItemsProcessed(state.iterations() * kLayers);
}

BENCHMARK(BM_CutscenePlayerFrame);
BENCHMARK(BM_FlatCurveLoop);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "50-layer cutscene frame / flat curve loop (goal: 1.5 at most):",
                                {{"BM_CutscenePlayerFrame", "BM_FlatCurveLoop"}});
    if (const kor::bench::RecordedRun* run = kor::bench::FindRun(runs, "BM_CutscenePlayerFrame"))
        std::printf("  allocations per frame: %.3f\n", run->Counter("allocs/frame"));
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios); }
