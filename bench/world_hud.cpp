// The world-space HUD: one pass over 500 entities, each with an overhead text, two health bars and
// one hit mark, against the same 2-D draws issued straight to the renderer from a list recorded
// beforehand. The renderer stands in for the GUI manager's batching (quads into a kept vertex
// buffer). The pass over 100 entities (the HUD's inline room for texts) also counts heap
// allocations per pass.
#include "sk2client/hud/WorldSpaceHud.h"
#include "sk2client/testing/StraightAheadHudView.h"

#include "AllocationScope.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace kor;

// One recorded draw, replayed by the direct loop.
struct HudBenchDraw {
    // The kind decides how the other fields are read: for Text, id holds the font, y the baseline,
    // and w and h are 0; for Fill, id is 0.
    enum Kind : std::uint8_t { Sprite, Fill, Text } kind;
    std::int32_t id, x, y, w, h;
    std::uint32_t colour;
    // A view and not a copy, so the list owns no characters; their owner has to keep them until
    // the last replay.
    std::string_view text;
};

// Stands in for the GUI manager's batching: every sprite and rectangle becomes one quad of four
// vertices in a kept buffer, every text one quad per character, as the text renderer's glyphs do.
class BatchingHudCanvas final : public WorldHudCanvas {
public:
    // u and v are not real texture coordinates: u carries the sprite id or the character code, so
    // that differing draws write differing vertices.
    struct Vertex {
        float x, y, u, v;
        std::uint32_t colour;
    };

    // Room for 65536 vertices, or 16384 quads. Up to that size a frame never grows the buffer,
    // which keeps the canvas itself out of the allocation count.
    BatchingHudCanvas() { vertices.reserve(1 << 16); }

    // Sprites 0 to 3 exist, and HudBenchScene uses exactly these. Sprite 0 is 60 wide and the
    // others 8; any other id has no sprite.
    std::optional<HudSpriteSize> GetSprite(std::int32_t id) override
    {
        if (id < 0 || id >= 4)
            return std::nullopt;
        return HudSpriteSize{id == 0 ? 60 : 8, 8, 0};
    }
    void DrawSprite(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    std::uint32_t colour) override
    {
        Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h), colour,
             static_cast<float>(id));
        if (recording)
            recording->push_back({HudBenchDraw::Sprite, id, x, y, w, h, colour, {}});
    }
    // The clip arguments are ignored: a clipped sprite costs one full quad and is recorded as a
    // plain Sprite, so the replay issues the same work through DrawSprite.
    void DrawSpriteClipped(std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           std::int32_t, std::int32_t, std::uint32_t colour) override
    {
        DrawSprite(id, x, y, w, h, colour);
    }
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) override
    {
        Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h), colour, 0.0f);
        if (recording)
            recording->push_back({HudBenchDraw::Fill, 0, x, y, w, h, colour, {}});
    }
    // Font 1 is the only one, and HudBenchSides names it for both overheads and hit marks.
    std::optional<HudFontMetrics> GetFont(std::int32_t id) override
    {
        return id == 1 ? std::optional<HudFontMetrics>(HudFontMetrics{12, 10}) : std::nullopt;
    }
    std::int32_t TextWidth(std::int32_t, std::string_view text) override
    {
        // Six pixels a character, the same step DrawText moves its pen by: "Npc 42" is 36 wide.
        return static_cast<std::int32_t>(text.size()) * 6;
    }
    void DrawText(std::int32_t font, std::string_view text, std::int32_t x, std::int32_t baseline,
                  std::uint32_t colour) override
    {
        float pen = static_cast<float>(x);
        for (const char c : text) {
            // The quad starts 10 above the baseline and is 12 high.
            Quad(pen, static_cast<float>(baseline - 10), 6.0f, 12.0f, colour, static_cast<float>(c));
            pen += 6.0f;
        }
        // One record for the whole text, although it wrote one quad per character; the replay
        // splits it again.
        if (recording)
            recording->push_back({HudBenchDraw::Text, font, x, baseline, 0, 0, colour, text});
    }

    // Clearing keeps the capacity, so the next frame writes into the same memory.
    void NewFrame() { vertices.clear(); }

    std::vector<Vertex> vertices;
    // Not owned. Null means recording is off, which leaves a single pointer test per draw in the
    // timed loops.
    std::vector<HudBenchDraw>* recording = nullptr;

private:
    void Quad(float x, float y, float w, float h, std::uint32_t colour, float page)
    {
        // Corners run from the top left to the top right, bottom right and bottom left, with u
        // going from page to page + 1.
        vertices.push_back({x, y, page, 0.0f, colour});
        vertices.push_back({x + w, y, page + 1.0f, 0.0f, colour});
        vertices.push_back({x + w, y + h, page + 1.0f, 1.0f, colour});
        vertices.push_back({x, y + h, page, 1.0f, colour});
    }
};

class HudBenchEntity final : public HudEntity {
public:
    math::Vector3 GetPosition() const override { return position; }
    std::int32_t GetHeight() const override { return 200; }
    std::int32_t GetLevel() const override { return 0; }
    const HudSceneView* GetSceneView() const override { return view; }
    std::int32_t GetOverheadIndex() const override { return 0; }
    bool SuppressesOverhead() const override { return false; }
    const std::string* GetOverheadText(std::uint32_t) override { return &text; }
    void DrawOverheadText(WorldHudCanvas& canvas, std::string_view shown, std::int32_t x, std::int32_t top,
                          std::int32_t width, std::int32_t font, std::uint32_t) override
    {
        // Centres the text on x and turns its top into a baseline: x = 100 with a width of 36
        // starts at 82.
        canvas.DrawText(font, shown, x - width / 2, top + 10, 0xFFFF00FF);
    }
    std::span<const HudHeadIcon> GetHeadIcons() override { return {}; }
    std::vector<HudBarSlot>* GetHealthBars() override { return &bars; }
    std::int32_t GetBarState(const HudBarDefinition&, std::int32_t) override { return 0; }
    std::span<const HudHitMark> GetHitMarks() override { return {&hitMark, 1}; }
    HudNpcMarker* GetMarker() override { return nullptr; }

    math::Vector3 position;
    const HudSceneView* view = nullptr;
    std::string text;
    std::vector<HudBarSlot> bars;
    HudHitMark hitMark;
};

class HudBenchSides final : public WorldHudSides {
public:
    // The tick stands still, so time moves nothing in the scene from one pass to the next and a
    // list recorded in one pass fits the later ones.
    std::uint32_t GetTick() override { return 100; }
    std::int32_t GetOverheadFont() override { return 1; }
    std::int32_t GetDefaultHitMarkFont() override { return 1; }
    const HudHitMarkDefinition* GetHitMarkDefinition(std::int32_t type) override { return type == 0 ? &mark : nullptr; }

    HudHitMarkDefinition mark;
};

// The entities point to view and bar inside this same object, so a scene must not be copied or
// moved: the pointers would still lead to the old one.
struct HudBenchScene {
    explicit HudBenchScene(std::size_t count)
    {
        // The ids 0 and 1 here and 2 and 3 for the hit mark are ones that
        // BatchingHudCanvas::GetSprite knows.
        bar.background = {0, 0, 0};
        bar.fill = {1, 1, 1};
        bar.spacing = 2;
        bar.displayTicks = 1000;
        sides.mark.icon = 2;
        sides.mark.middle = 3;
        entities.resize(count);
        // Entity 27 lands in column 2 of row 1, at x = -750 and y = -710. 500 entities fill the
        // grid exactly; beyond that, positions would repeat.
        for (std::size_t i = 0; i < count; ++i) {
            HudBenchEntity& entity = entities[i];
            // A 25 x 20 grid across the view, far enough apart that the texts rarely meet.
            entity.position = {-900.0f + 75.0f * static_cast<float>(i % 25),
                               -800.0f + 90.0f * static_cast<float>(i / 25 % 20), 1000.0f};
            entity.view = &view;
            entity.text = "Npc " + std::to_string(i);
            entity.bars = {{{{90, 255, 128, 20, &bar, nullptr, 0, 0}}}, {{{95, 200, 50, 0, &bar, nullptr, 0, 0}}}};
            entity.hitMark = {0, static_cast<std::int32_t>(i), 150, -1, 0, 100};
        }
    }

    // One frame of the HUD: the viewport is set first, then the entities are handed over one by
    // one, and FinishPass closes the pass. The canvas is not cleared here, so callers run NewFrame
    // before it.
    void Pass(WorldSpaceHud& hud)
    {
        hud.BeginPass({0, 0, 1280, 960});
        for (HudBenchEntity& entity : entities)
            hud.DrawNpc(entity);
        hud.FinishPass();
    }

    testing::StraightAheadHudView view;
    HudBarDefinition bar;
    HudBenchSides sides;
    std::vector<HudBenchEntity> entities;
};

// Runs one uncounted pass first, so that buffers kept between passes have grown by then, and
// counts the heap allocations of the second. The scope opens after NewFrame and therefore covers
// the pass alone.
std::uint64_t CountPassAllocations(HudBenchScene& scene, WorldSpaceHud& hud, BatchingHudCanvas& canvas)
{
    canvas.NewFrame();
    scene.Pass(hud);
    canvas.NewFrame();
    kor::bench::AllocationScope scope;
    scene.Pass(hud);
    return scope.Count();
}

void BM_HudPass(benchmark::State& state)
{
    HudBenchScene scene(static_cast<std::size_t>(state.range(0)));
    BatchingHudCanvas canvas;
    WorldSpaceHud hud(scene.sides, canvas);
    hud.m_lineHeight = 12;
    // Counted before the timed loop, which also means the first timed pass no longer meets a cold
    // HUD.
    const std::uint64_t allocations = CountPassAllocations(scene, hud, canvas);
    for (auto _ : state) {
        canvas.NewFrame();
        scene.Pass(hud);
        benchmark::DoNotOptimize(canvas.vertices.data());
    }
    state.counters["allocs/pass"] = static_cast<double>(allocations);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DirectDraws(benchmark::State& state)
{
    HudBenchScene scene(static_cast<std::size_t>(state.range(0)));
    BatchingHudCanvas canvas;
    std::vector<HudBenchDraw> draws;
    {
        WorldSpaceHud hud(scene.sides, canvas);
        hud.m_lineHeight = 12;
        // Recording is on for one real pass, so the list holds the very draws the HUD issues, in
        // its order.
        canvas.recording = &draws;
        scene.Pass(hud);
        // Has to be switched off before the loop: the replay would otherwise append to draws while
        // iterating over it.
        canvas.recording = nullptr;
    }
    // Calling through a base pointer the compiler can't see through keeps the calls virtual, as
    // they are for the HUD; the canvas class is final, so they could otherwise be resolved and
    // inlined.
    WorldHudCanvas* target = &canvas;
    benchmark::DoNotOptimize(target);
    for (auto _ : state) {
        canvas.NewFrame();
        for (const HudBenchDraw& draw : draws) {
            switch (draw.kind) {
            case HudBenchDraw::Sprite:
                target->DrawSprite(draw.id, draw.x, draw.y, draw.w, draw.h, draw.colour);
                break;
            case HudBenchDraw::Fill:
                target->FillRect(draw.x, draw.y, draw.w, draw.h, draw.colour);
                break;
            case HudBenchDraw::Text:
                // For a text, id is the font and y the baseline.
                target->DrawText(draw.id, draw.text, draw.x, draw.y, draw.colour);
                break;
            }
        }
        benchmark::DoNotOptimize(canvas.vertices.data());
    }
    state.counters["draws"] = static_cast<double>(draws.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The arguments become part of the run names, such as "BM_HudPass/500", which PrintRatios looks
// up; change both together.
BENCHMARK(BM_HudPass)->Arg(500)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectDraws)->Arg(500)->Arg(100)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "HUD pass / the same draws from a recorded list (goal: 1.5 at most):",
                                {{"BM_HudPass/500", "BM_DirectDraws/500"}, {"BM_HudPass/100", "BM_DirectDraws/100"}});
    // A run that was filtered out is passed over. The counter name must match the one set in
    // BM_HudPass.
    for (const char* name : {"BM_HudPass/500", "BM_HudPass/100"})
        if (const kor::bench::RecordedRun* run = kor::bench::FindRun(runs, name))
            std::printf("  %s allocations per pass: %.0f\n", name, run->Counter("allocs/pass"));
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios); }
