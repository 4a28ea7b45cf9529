// A 50-layer cutscene: the player's frame (Update, then drawing every layer by its curves) against a
// flat loop over arrays of the same keys issuing the same quads (checked before timing). Both draw
// into a canvas that only sums what it is given.

#include "AllocationScope.h"
#include "RatioReport.h"

#include "core/io/ByteReader.h"
#include "ui/Cutscene2DDrawing.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/components/DrawContext.h"
#include "ui/testing/Cutscene2DFakes.h"
#include "ui/testing/Cutscene2DWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using kor::bench::Median;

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

// One quad as a canvas receives it.
struct Quad {
    float x, y, w, h;
    std::uint32_t colour;
    float u0, v0, u1, v1;
    const void* texture;
    int textureWidth, textureHeight;
    float rotation, centreX, centreY;
    bool operator==(const Quad&) const = default;
};

// Keeps every quad it is given, to compare what the two loops draw.
class RecordingCanvas final : public kor::ui::InterfaceCanvas {
public:
    void FillRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::int32_t) override {}
    void DrawRectOutline(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t,
                         std::int32_t) override
    {
    }
    void DrawLine(float, float, float, float, float, std::uint32_t, std::int32_t, bool) override {}
    void DrawStretched(float x, float y, float w, float h, std::uint32_t colour, float u0, float v0, float u1, float v1,
                       const kor::ui::SpriteTexture& texture, float rotation, float centreX, float centreY) override
    {
        quads.push_back({x, y, w, h, colour, u0, v0, u1, v1, texture.handle, texture.width, texture.height, rotation,
                         centreX, centreY});
    }
    void DrawTiled(float, float, float, float, std::uint32_t, float, float, float, float, const kor::ui::SpriteTexture&,
                   float, float) override
    {
    }
    void PushClip(float, float, float, float) override {}
    void PopClip() override {}
    void DrawOutline(float, float, float, float, std::uint32_t) override {}
    std::vector<Quad> quads;
};

// The player's frame on the fake device, with the images the fake hands out.
struct PlayerFrame {
    kor::ui::testing::FakeCutsceneServices services;
    kor::ui::Cutscene2DPlayer player{services};

    PlayerFrame()
    {
        for (int i = 0; i < kLayers; ++i)
            services.AddImage(i);
        const auto bytes = kor::ui::testing::WriteCutscene2DFile(FiftyLayers());
        kor::io::ByteReader reader(bytes.data(), bytes.size());
        player.GetDefinitions().Decode(1, reader);
        player.Play(1, false);
        player.Update(0);
        // Warm up past the first second, where every layer is fully visible.
        for (int i = 0; i < 120; ++i) {
            player.MarkDrawn();
            player.Update(kFrame);
        }
    }
    template <class Canvas>
    void Frame(Canvas& canvas)
    {
        player.Update(kFrame);
        if (const kor::ui::Cutscene2DDefinition* definition = player.GetDrawnDefinition()) {
            kor::ui::DrawCutscene2D(canvas, *definition, kRect, player.GetShownTime(), player.GetPlayback(), nullptr);
            player.MarkDrawn();
        }
    }
};

void BM_CutscenePlayerFrame(benchmark::State& state)
{
    PlayerFrame frame;
    SummingCanvas canvas;
    std::uint64_t allocations = 0;
    {
        kor::bench::AllocationScope scope;
        for (int i = 0; i < 100; ++i)
            frame.Frame(canvas);
        allocations = scope.Count();
    }
    for (auto _ : state)
        frame.Frame(canvas);
    benchmark::DoNotOptimize(canvas.sum);
    state.SetItemsProcessed(state.iterations() * kLayers);
    state.counters["allocs/frame"] = double(allocations) / 100.0;
}

// The same four curves of every layer as plain arrays, evaluated by a linear scan, and the same quads:
// each layer's texture and texture rectangle as its fake image hands them out on the frame, placed by
// the same fit inside the same clip.
struct FlatCutscene {
    // Room for the most keys any curve here has; each curve's own count is read with its keys, as
    // the player reads it, so that no scan runs a length known when compiling.
    static constexpr int kMaxKeys = 4;
    struct Layer {
        int alphaN, rotN, posN, scaleN;
        float alphaT[kMaxKeys], alphaV[kMaxKeys];
        float rotT[kMaxKeys], rotV[kMaxKeys];
        float posT[kMaxKeys], posX[kMaxKeys], posY[kMaxKeys];
        float scaleT[kMaxKeys], scaleX[kMaxKeys], scaleY[kMaxKeys];
        float w, h;
        // The layer's image, asked for its texture and texture rectangle on every frame as the
        // player must ask it (the sprite cache can move a held picture to another page).
        const kor::ui::Cutscene2DImage* image;
    };
    std::vector<Layer> layers;
    kor::ui::Cutscene2DFit fit;

    explicit FlatCutscene(const kor::ui::testing::FakeCutsceneServices& services)
    {
        const kor::ui::Cutscene2DDefinition definition = FiftyLayers();
        fit = kor::ui::FitCutscene2D(definition.designWidth, definition.designHeight, kRect);
        for (const auto& layer : definition.scenes[0].layers) {
            Layer f{};
            f.alphaN = int(layer.alpha.keys.size());
            for (int k = 0; k < f.alphaN; ++k) {
                f.alphaT[k] = layer.alpha.keys[k].time;
                f.alphaV[k] = layer.alpha.keys[k].value;
            }
            f.rotN = int(layer.rotation.keys.size());
            for (int k = 0; k < f.rotN; ++k) {
                f.rotT[k] = layer.rotation.keys[k].time;
                f.rotV[k] = layer.rotation.keys[k].value;
            }
            f.posN = int(layer.position.keys.size());
            for (int k = 0; k < f.posN; ++k) {
                f.posT[k] = layer.position.keys[k].time;
                f.posX[k] = layer.position.keys[k].x;
                f.posY[k] = layer.position.keys[k].y;
            }
            f.scaleN = int(layer.scale.keys.size());
            for (int k = 0; k < f.scaleN; ++k) {
                f.scaleT[k] = layer.scale.keys[k].time;
                f.scaleX[k] = layer.scale.keys[k].x;
                f.scaleY[k] = layer.scale.keys[k].y;
            }
            f.w = layer.width;
            f.h = layer.height;
            f.image = services.images.at(layer.imageId).get();
            layers.push_back(f);
        }
    }

    // Through the canvas interface, as the player draws: the device's calls are not inlined.
    void Draw(kor::ui::InterfaceCanvas& canvas, float time) const
    {
        const auto lerp = [](const float* t, const float* v, int n, float at) {
            if (at < t[0])
                return v[0];
            for (int k = 1; k < n; ++k)
                if (at < t[k])
                    return v[k - 1] + (at - t[k - 1]) / (t[k] - t[k - 1]) * (v[k] - v[k - 1]);
            return v[n - 1];
        };
        const float sx = fit.scaleX;
        const float sy = fit.scaleY;
        const auto px = static_cast<float>(fit.picture.x);
        const auto py = static_cast<float>(fit.picture.y);
        canvas.FillRect(kRect.x, kRect.y, kRect.w, kRect.h, 0xFF, 1);
        canvas.PushClip(px, py, float(fit.picture.w), float(fit.picture.h));
        for (std::size_t i = layers.size(); i-- > 0;) {
            const Layer& f = layers[i];
            const auto byte = std::uint32_t(lerp(f.alphaT, f.alphaV, f.alphaN, time) * 255.0f) & 0xFF;
            if (!byte)
                continue;
            kor::ui::SpriteTexture texture;
            float uv[4];
            if (!f.image->GetTexture(texture, uv))
                continue;
            const float w = f.w * lerp(f.scaleT, f.scaleX, f.scaleN, time) * sx;
            const float h = f.h * lerp(f.scaleT, f.scaleY, f.scaleN, time) * sy;
            const float x = sx * lerp(f.posT, f.posX, f.posN, time) - w / 2 + px;
            const float y = sy * lerp(f.posT, f.posY, f.posN, time) - h / 2 + py;
            const float rotation = lerp(f.rotT, f.rotV, f.rotN, time) * 0.017453292f;
            canvas.DrawStretched(x, y, w, h, 0xFFFFFF00u | byte, uv[0], uv[1], uv[0] + uv[2], uv[1] + uv[3], texture,
                                 rotation, x + w / 2, y + h / 2);
        }
        canvas.PopClip();
    }
};

void BM_FlatCurveLoop(benchmark::State& state)
{
    PlayerFrame player;
    const FlatCutscene flat(player.services);
    // Both must hand the canvas the same quads, or the comparison says nothing.
    RecordingCanvas played;
    player.Frame(played);
    RecordingCanvas looped;
    flat.Draw(looped, player.player.GetShownTime());
    if (played.quads.size() != std::size_t(kLayers) || played.quads != looped.quads) {
        state.SkipWithError("the flat loop draws other quads than the player");
        return;
    }
    SummingCanvas canvas;
    // The device as the player reaches it: behind its interface, which the compiler cannot see
    // through here any more than in the library.
    kor::ui::InterfaceCanvas* device = &canvas;
    benchmark::DoNotOptimize(device);
    float time = 2.0f;
    for (auto _ : state) {
        time += kFrame;
        flat.Draw(*device, time);
    }
    benchmark::DoNotOptimize(canvas.sum);
    state.SetItemsProcessed(state.iterations() * kLayers);
}

// This machine has spells of several seconds in which everything runs up to twice as slow. Timed
// back to back, a spell over the player's run alone doubled the ratio; so the two run in short
// rounds, each the player then the flat loop, and the ratio is the median of the rounds' ratios:
// the two runs of a round lie a fraction of a second apart and share whatever the machine was doing.
constexpr int kRounds = 12;
constexpr double kRoundSeconds = 0.1;
constexpr const char* kOurs = "BM_CutscenePlayerFrame";
constexpr const char* kReference = "BM_FlatCurveLoop";

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    // The n-th run of ours with the n-th of the reference: the runs of one round.
    std::vector<double> ours;
    std::vector<double> reference;
    double allocations = 0;
    for (const kor::bench::RecordedRun& run : runs) {
        if (run.function == kOurs) {
            ours.push_back(run.realTime);
            allocations = std::max(allocations, run.Counter("allocs/frame"));
        } else if (run.function == kReference) {
            reference.push_back(run.realTime);
        }
    }
    const std::size_t rounds = std::min(ours.size(), reference.size());
    std::printf("\n50-layer cutscene frame / flat curve loop (goal: 1.5 at most):\n");
    if (rounds == 0)
        return;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < rounds; ++i)
        ratios.push_back(ours[i] / reference[i]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("  %s / %s  %.3f  (%.4g ns vs %.4g ns; median of %zu rounds, %.3f to %.3f)\n", kOurs, kReference,
                Median(ratios), Median(ours), Median(reference), rounds, *low, *high);
    std::printf("  allocations per frame: %.3f\n", allocations);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark(kOurs, BM_CutscenePlayerFrame)->MinTime(kRoundSeconds);
        benchmark::RegisterBenchmark(kReference, BM_FlatCurveLoop)->MinTime(kRoundSeconds);
    }
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
