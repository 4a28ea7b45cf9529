// Positional sound and world text labels against plain references, in the same run: the audio
// manager's distance update of 64 positional instances against the same arithmetic written out in
// a loop over 64 plain records; and drawing 50 world text labels against drawing the same 50 texts
// at fixed points through the text renderer. Both draw onto a canvas that only counts quads.
// Prints the ratios ours / reference at the end (bounds 1.5 and 1.3).
#include "RatioReport.h"

#include "audio/AudioManager.h"
#include "audio/testing/ManagerRig.h"
#include "audio/testing/SoundBuilder.h"
#include "graphics/ui/gui/GuiCanvas.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextRenderer.h"
#include "graphics/ui/text/testing/TextFixtures.h"
#include "sk2client/services/WorldTextList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace kor;

constexpr std::int32_t kPositional = 64;
constexpr std::int32_t kLabels = 50;

// Listener at the origin, instances on a spiral out to twice the full-pan distance.
float SpiralX(std::int32_t i) { return std::cos(0.7f * float(i)) * 128.0f * float(i + 1); }
// With SpiralX this puts instance i exactly 128 * (i + 1) from the origin: instance 7 at 1024,
// instance 31 at 4096 and instance 63 at 8192.
float SpiralZ(std::int32_t i) { return std::sin(0.7f * float(i)) * 128.0f * float(i + 1); }

void BM_ManagerDistance(benchmark::State& state)
{
    audio::testing::ManagerRig rig;
    audio::testing::SoundSpec spec;
    spec.seconds = 0.1f;
    rig.AddWhole(1, audio::testing::BuildSound(spec));
    // The yaw and the radii in the requests below must equal the constants in BM_PlainDistance, or
    // the two loops no longer do the same work.
    rig.manager->SetCameraYaw(0.4);
    std::vector<audio::SoundInstance*> instances;
    for (std::int32_t i = 0; i < kPositional; ++i) {
        audio::AudioManager::PlayRequest request;
        request.soundId = 1;
        request.type = 0;
        request.innerRadius = 1024;
        request.outerRadius = 16384;
        request.x = SpiralX(i);
        request.z = SpiralZ(i);
        audio::SoundInstance* instance = rig.manager->Play(request);
        // A missing instance ends the benchmark with an error, since a shorter list would make our
        // side look faster than it is.
        if (!instance) {
            state.SkipWithError("no instance");
            return;
        }
        instances.push_back(instance);
    }
    for (auto _ : state) {
        for (audio::SoundInstance* instance : instances)
            rig.manager->UpdateDistance(*instance);
        // Makes the compiler treat memory as read and written here, so the stored results of a
        // pass can't be dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPositional);
}
BENCHMARK(BM_ManagerDistance);

// Inputs and results of one instance sit side by side, and the records lie in one vector, whereas
// the manager's instances are reached through pointers. The member order matters, because the
// records are filled by position.
struct PlainPositional {
    float x, z, inner, outer, base;
    std::int32_t type;
    float volume, pan;
};

void BM_PlainDistance(benchmark::State& state)
{
    std::vector<PlainPositional> records;
    for (std::int32_t i = 0; i < kPositional; ++i)
        records.push_back({SpiralX(i), SpiralZ(i), 1024.0f, 16384.0f, 1.0f, 0, 0.0f, 0.0f});
    const double yaw = 0.4;
    const float listenerX = 0.0f, listenerZ = 0.0f;
    for (auto _ : state) {
        for (PlainPositional& r : records) {
            const float dx = r.x - listenerX, dz = r.z - listenerZ;
            const float d = std::sqrt(dx * dx + dz * dz);
            // Full gain inside the inner radius, then a straight fall to zero at the outer one. At
            // 8192 this gives 1 - 7168 / 15360, about 0.53. The division is reached only when
            // inner <= d < outer, so its divisor is above zero.
            const float g = d < r.inner ? 1.0f : d < r.outer ? 1.0f - (d - r.inner) / (r.outer - r.inner) : 0.0f;
            r.volume = std::clamp(0.9f * g, 0.0f, 1.0f) * r.base;
            // A silent record or one of type 2 keeps its old pan. Neither occurs with this data:
            // the farthest instance is at 8192, well inside 16384, and the type is 0 throughout.
            if (g <= 0.0f || r.type == 2)
                continue;
            // Angles are whole numbers with 16384 to a full turn, and the factor is 16384 / (2 *
            // pi). A yaw of 0.4 becomes 1043.
            const auto yawUnits = static_cast<std::int32_t>(yaw * 2607.594482421875);
            // The mask wraps the angle into 0 to 16383, negative sums included. Instance 0 lies at
            // x = 128, z = 0, a quarter turn: -4096 - 1043 - 4096 = -9235, which wraps to 7149.
            const std::int32_t a =
                (static_cast<std::int32_t>(std::atan2(dx, dz) * -2607.5945f) - yawUnits - 4096) & 16383;
            // Folds the turn in half, so that angles mirrored about the axis give the same t, from
            // 0 to 8192: 12288 becomes 4096.
            const std::int32_t t = a <= 8192 ? a : 16384 - a;
            // Grows from 8192 at the listener to 16384 at distance 4096 and stays there. Instance
            // 0, at 128, gets 256 + 8192 = 8448.
            const std::int32_t u =
                d <= 0.0f ? 8192 : d >= 4096.0f ? 16384 : static_cast<std::int32_t>(d * 8192.0f * (1.0f / 4096.0f) + 8192.0f);
            // At the listener v can only run from 0.25 to 0.75; from 4096 outwards it spans 0 to
            // 1, so near sounds are panned less. Instance 0 gives (3968 + 7372) / 16384, about
            // 0.69. The product t * u is at most 2^27 and fits the integer.
            const float v = static_cast<float>(((16384 - u) >> 1) + (t * u) / 8192) / 16384.0f;
            // v = 0.5 gives the centre, 0. The ends reach plus and minus the square root of 2,
            // hence the clamp. Instance 0 comes to about 0.39.
            r.pan = std::clamp(std::sqrt(2.0f * v) - std::sqrt(2.0f * (1.0f - v)), -1.0f, 1.0f);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPositional);
}
BENCHMARK(BM_PlainDistance);

// A canvas that only counts what it is handed.
class CountingCanvas final : public graphics::GuiCanvas {
public:
    void DrawQuad(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, float, float, float, float,
                  render::Texture_OGL*, render::Texture_OGL*, bool, std::int32_t, std::uint32_t, std::uint32_t) override
    {
        ++quads;
    }
    void FillRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::int32_t) override {}
    void DrawImage(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, float, float, float, float,
                   render::Texture_OGL*, std::int32_t) override
    {
    }
    void DrawSprite(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t, const graphics::SpriteRef&,
                    std::int32_t) override
    {
    }
    std::int32_t GetTargetWidth() const override { return 1280; }
    std::int32_t GetTargetHeight() const override { return 720; }
    // Adds up over all iterations without a reset, so the benchmarks divide it by their iteration
    // count.
    std::uint64_t quads = 0;
};

// Built on the first call and kept until the program ends, so the pointers both benchmarks take to
// it stay valid.
graphics::Font& LabelFont()
{
    static graphics::Font font = [] {
        graphics::FontMetrics metrics = graphics::fixtures::MakeFixedMetrics(9);
        metrics.kind = 1;
        metrics.atlasWidth = 256;
        metrics.atlasHeight = 1;
        // All glyphs share one set of measures, so a text's width depends on its length alone.
        // Glyph c takes pixel c of the 256 x 1 atlas, whose size must match the sprite made below.
        for (std::size_t c = 0; c < 256; ++c) {
            metrics.glyphs[c] = {7, 9, 9, 1, -2};
            metrics.glyphRects[c] = {static_cast<std::uint16_t>(c), 0, 1, 1};
        }
        graphics::Font made;
        made.metrics = MakeShared<graphics::FontMetrics>(std::move(metrics));
        made.sprite = graphics::fixtures::MakeTextSprite(true, 256, 1, {0.0f, 0.0f, 1.0f, 1.0f});
        return made;
    }();
    return font;
}

std::string LabelText(std::int32_t i) { return "Label number " + std::to_string(i); }

void BM_WorldLabels(benchmark::State& state)
{
    game::WorldTextList list;
    for (std::int32_t i = 0; i < kLabels; ++i) {
        game::WorldText label;
        label.text = LabelText(i);
        // Ten columns by five rows: x runs from -0.7 to 0.65 and y from -0.7 to 0.5. The row
        // relies on i / 10 being an integer division.
        label.x = float(i % 10) * 0.15f - 0.7f;
        label.z = 1.0f;
        label.y = float(i / 10) * 0.3f - 0.7f;
        label.colour = 0xFFE040FF;
        list.Add(std::move(label));
    }
    game::WorldMatrices world;
    world.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Taken with row vectors, this passes x and y through and sets w to z. The labels have z = 1,
    // so dividing by w leaves their positions as they are.
    world.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    game::WorldTextFrame frame;
    frame.fontId = 0;
    frame.font = [](std::int32_t) { return &LabelFont(); };
    frame.world = [&world] { return &world; };
    CountingCanvas canvas;
    graphics::TextRenderer renderer(canvas);
    for (auto _ : state)
        list.Draw(renderer, frame);
    // Quads per pass, reported by both text benchmarks. The time ratio is a fair one only if the
    // two figures agree.
    state.counters["quads"] = double(canvas.quads) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_WorldLabels);

void BM_FixedPointTexts(benchmark::State& state)
{
    // The strings are made before the timed loop, from the same LabelText as the labels, so
    // neither side is timed building them.
    std::vector<std::string> texts;
    std::vector<std::pair<std::int32_t, std::int32_t>> points;
    for (std::int32_t i = 0; i < kLabels; ++i) {
        texts.push_back(LabelText(i));
        // The same ten by five grid in pixels, from 100 to 964 across and 100 to 532 down, inside
        // the canvas of 1280 x 720.
        points.emplace_back(100 + (i % 10) * 96, 100 + (i / 10) * 108);
    }
    graphics::TextStyle style;
    style.font = &LabelFont();
    style.horizontalAlign = 1;
    style.hasShadow = 1;
    style.colour = 0xFFE040FF;
    style.shadowColour = 0xFF;
    CountingCanvas canvas;
    graphics::TextRenderer renderer(canvas);
    for (auto _ : state)
        for (std::size_t i = 0; i < texts.size(); ++i)
            renderer.DrawStyledText(texts[i], points[i].first, points[i].second, 0, style);
    state.counters["quads"] = double(canvas.quads) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_FixedPointTexts);

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "Distance update of 64 positional instances / the same arithmetic inlined (bound 1.5):",
                                    {{"BM_ManagerDistance", "BM_PlainDistance"}});
        kor::bench::PrintRatioTable(runs, "50 world labels / 50 texts at fixed points (bound 1.3):",
                                    {{"BM_WorldLabels", "BM_FixedPointTexts"}});
    });
}
