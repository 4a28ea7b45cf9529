// Text drawing: DrawTextLine of a 1,000-glyph marked-up line in DejaVu Sans 16 px, placed on a sprite
// page, against DrawQuad calls for the same rectangles on the same 2-D renderer, both into the batch
// only (dropped undrawn after each line). The line underlines a quarter of its words, one rectangle
// under each of their glyphs; the reference draws those rectangles too, as the untextured quads
// FillRect makes of them. Both sides count glyphs; the rounds alternate ours and the reference. The
// heap calls of the drawing loop are counted. The GL parts need a display: run scripts/bench under
// xvfb-run.
#include "BenchGLSurface.h"
#include "AllocationScope.h"
#include "RatioReport.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "core/SharedPtr.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/RecordingGuiCanvas.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/TextRenderer.h"
#include "graphics/ui/text/VectorFont.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/shaders/HalCaches.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace kor;
using namespace kor::graphics;

constexpr std::int32_t kWidth = 1280;
constexpr std::int32_t kHeight = 720;
constexpr std::int32_t kGlyphs = 1000;

class BenchDisplay final : public ScalerDisplay {
public:
    Size GetBackBufferSize() const override { return {kWidth, kHeight}; }
    std::optional<std::int32_t> GetMainWindowDpi() const override { return std::nullopt; }
};

struct Setup {
    kor::shared_ptr<kor::bench::BenchSurface> surface;
    render::RenderDevice* device = nullptr;
    bool ok = false;
    BenchDisplay display;
    std::unique_ptr<TypeTableGuiProgramSource> programs;
    std::unique_ptr<InterfaceOwner> owner;
    SpriteTextures_OGL textures;
    std::unique_ptr<SpriteCache> sprites;
    int textureManager = 0;
    std::vector<std::uint8_t> fontFile;
    kor::shared_ptr<Font> font;
    std::string line;
    std::vector<RecordingGuiCanvas::Entry> quads;  // the line's calls in order, each as a DrawQuad
    std::int64_t glyphs = 0;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

// 200 words of five drawn glyphs; every other word coloured, every fourth underlined.
std::string MarkedUpLine()
{
    std::string line;
    for (int word = 0; word < kGlyphs / 5; ++word) {
        if (word % 2 == 0)
            line += "<col=ff8000>";
        if (word % 4 == 0)
            line += "<u>";
        line += word % 3 == 0 ? "Text," : "glyph";
        if (word % 4 == 0)
            line += "</u>";
        if (word % 2 == 0)
            line += "</col>";
    }
    return line;
}

TextStyle LineStyle(Font* font)
{
    TextStyle style;
    style.font = font;
    style.colour = 0xFFFFFFFF;
    return style;
}

bool Prepare()
{
    if (!kor::bench::StartBenchVideo()) {
        std::printf("text_drawing: no display (run scripts/bench under xvfb-run)\n");
        return true;
    }
    Setup& setup = GetSetup();
    setup.surface = kor::MakeShared<kor::bench::BenchSurface>("text_drawing", kWidth);
    setup.device = render::RenderDevice::Create();
    setup.ok = setup.device->CreateContext(kor::bench::ImmediateBenchSettings(setup.surface));
    if (!setup.ok)
        return true;
    setup.device->m_textureQualityLevel = 0;
    setup.programs = std::make_unique<TypeTableGuiProgramSource>(true);
    setup.owner = std::make_unique<InterfaceOwner>(setup.display, false);
    setup.ok = setup.owner->CreateGui(*setup.programs);

    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    setup.fontFile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    setup.sprites = std::make_unique<SpriteCache>(setup.textures, [] { return std::int64_t{0}; });
    setup.sprites->Init(reinterpret_cast<TextureManager*>(&setup.textureManager), nullptr, nullptr);
    kor::shared_ptr<FontMetrics> metrics = FontDefinition::NewRecord();
    metrics->kind = 2;
    metrics->pixelSize = 16;
    FreeTypeMetricsBuilder().Build(*metrics, setup.fontFile);
    const auto face = FontFace::Open(FontLibrary::Instance(), setup.fontFile);
    if (face)
        setup.font = VectorFont::CreateFont(metrics, {FontLibrary::Instance(), face->Handle(), 16, 16},
                                            *setup.sprites, {});
    setup.ok = setup.ok && setup.font && setup.font->sprite && setup.font->sprite->PageTexture();
    if (!setup.ok)
        return true;

    // The reference's quads: the rectangles the line makes, recorded once. A filled rectangle is the
    // untextured quad over it, as the renderer's FillRect draws it.
    setup.line = MarkedUpLine();
    RecordingGuiCanvas recording(kWidth, kHeight);
    TextRenderer recorder(recording);
    const TextStyle style = LineStyle(setup.font.Get());
    recorder.ResetStyle(style);
    recorder.DrawTextLine(setup.line, 0, 40, nullptr, style);
    std::size_t rects = 0;
    for (RecordingGuiCanvas::Entry e : recording.entries) {
        if (e.call == RecordingGuiCanvas::Call::DrawQuad) {
            ++setup.glyphs;
        } else if (e.call == RecordingGuiCanvas::Call::FillRect) {
            ++rects;
            e.x1 += e.x0;
            e.y1 += e.y0;
            e.s0 = e.t0 = 0.0f;
            e.s1 = e.t1 = 1.0f;
        } else {
            continue;
        }
        setup.quads.push_back(e);
    }
    std::printf("text_drawing: %lld glyph quads, %zu filled rectangles, %zu calls in all\n",
                static_cast<long long>(setup.glyphs), rects, recording.entries.size());
    return true;
}

render::DrawState& Output()
{
    static render::DrawState output = kor::bench::BackBufferOutput(kWidth, kHeight);
    return output;
}

void BM_DrawTextLine(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no GL context or font");
        return;
    }
    GUIManager& gui = *setup.owner->GetGui();
    gui.PushDrawState(Output());
    gui.SetTarget(2, kWidth, kHeight);
    TextRenderer renderer(gui);
    const TextStyle style = LineStyle(setup.font.Get());
    std::uint64_t heapCalls = 0;
    {
        kor::bench::AllocationScope scope;
        for (auto _ : state) {
            renderer.ResetStyle(style);
            benchmark::DoNotOptimize(renderer.DrawTextLine(setup.line, 0, 40, nullptr, style));
            gui.ResetBatches();
        }
        heapCalls = scope.Count();
    }
    gui.PopDrawState();
    state.counters["heap_calls"] = static_cast<double>(heapCalls);
    state.SetItemsProcessed(state.iterations() * setup.glyphs);
}

// The reference: the same rectangles handed to DrawQuad one by one, in the line's order.
void BM_DrawQuadGlyphs(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no GL context or font");
        return;
    }
    GUIManager& gui = *setup.owner->GetGui();
    gui.PushDrawState(Output());
    gui.SetTarget(2, kWidth, kHeight);
    for (auto _ : state) {
        for (const auto& e : setup.quads)
            gui.DrawQuad(e.x0, e.y0, e.x1, e.y1, e.colour, e.s0, e.t0, e.s1, e.t1, e.texture, e.mask,
                         e.maskTransition, e.blendMode, e.tilesU, e.tilesV);
        benchmark::DoNotOptimize(gui.GetPrimitiveCount());
        gui.ResetBatches();
    }
    gui.PopDrawState();
    state.SetItemsProcessed(state.iterations() * setup.glyphs);
}

constexpr int kRounds = 7;

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRoundRateRatio(runs,
                                    "1,000-glyph marked-up line, 250 glyphs underlined (glyphs per second, "
                                    "DrawTextLine / DrawQuad)",
                                    "BM_DrawTextLine", "BM_DrawQuadGlyphs", 0.5);
    Setup& setup = GetSetup();
    const bool deviceMade = setup.device != nullptr;
    if (deviceMade) {
        setup.font = {};
        if (setup.sprites)
            setup.sprites->Clear();
        setup.sprites.reset();
        setup.owner.reset();
    }
    kor::bench::EndBenchVideo(deviceMade, setup.surface);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark("BM_DrawTextLine", BM_DrawTextLine)->UseRealTime()->MinTime(0.2);
        benchmark::RegisterBenchmark("BM_DrawQuadGlyphs", BM_DrawQuadGlyphs)->UseRealTime()->MinTime(0.2);
    }
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare);
}
