// The world map: building one 512-pixel tile with overlays against a plain nearest-pixel scaling of
// the same base pixels without overlays (at most 3x wanted), and a full draw of a 40 x 40-chunk view
// against replaying the same 2-D calls into the same light canvas (at most 2x wanted), with the
// calls per visible chunk reported.
#include "RatioReport.h"

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/WorldMapState.h"
#include "game/forgeline5/maps/testing/WorldMapAreaBytes.h"

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace kor::game;

// One square of base pixels (64 x 64) with a quarter of its tiles overlaid, shapes 1..8 in all
// rotations, half of them blending.
void FillTileBench(WorldMapState& state)
{
    // The fixed seed gives the tile build and its reference identical base pixels on every run.
    std::mt19937 random(7);
    state.viewWidth = state.viewHeight = 64;
    state.baseImage.width = state.baseImage.height = 64;
    // Four bytes a pixel, 16384 in all.
    state.baseImage.pixels.resize(64 * 64 * 4);
    for (std::uint8_t& byte : state.baseImage.pixels)
        byte = static_cast<std::uint8_t>(random());
    // One square, hence a single overlay list below.
    state.baseSquaresAcross = state.baseSquaresDown = 1;
    state.overlays.assign(1, {});
    // 1024 overlays for 4096 tiles. Positions are random, so two can land on the same tile and the
    // covered share can be a little under a quarter.
    for (int i = 0; i < 64 * 64 / 4; ++i) {
        WorldMapOverlay overlay;
        overlay.x = static_cast<std::uint8_t>(random() % 64);
        overlay.y = static_cast<std::uint8_t>(random() % 64);
        overlay.colourA = static_cast<std::uint32_t>(random());
        overlay.colourB = static_cast<std::uint32_t>(random());
        overlay.blend = i % 2 == 0;
        // The low bits hold the shape and the top two bits the rotation: i = 13 gives shape 6 and
        // rotation 1, so 6 | 64 = 70.
        overlay.shape = static_cast<std::uint8_t>((1 + i % 8) | ((i / 8) % 4) << 6);
        state.overlays[0].push_back(overlay);
    }
}

void BM_WorldMapTileBuild(benchmark::State& state)
{
    WorldMapAreaList areas;
    WorldMapState map(areas, nullptr);
    FillTileBench(map);
    for (auto _ : state) {
        // The image comes back by value, so the cost of making its pixel buffer is part of the
        // measurement.
        WorldMapImage image = map.BuildTileImage(0, 0, 512);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The reference: the same base pixels scaled to 512 by nearest pixel, flipped the same way.
void BM_NearestScaleTile(benchmark::State& state)
{
    WorldMapAreaList areas;
    // The map is needed here just as the holder of the same base pixels.
    WorldMapState map(areas, nullptr);
    FillTileBench(map);
    const std::vector<std::uint8_t>& base = map.baseImage.pixels;
    for (auto _ : state) {
        // Allocated and zeroed inside the loop, because the measured build also hands out a new
        // image each time.
        std::vector<std::uint8_t> out(512 * 512 * 4, 0);
        for (int r = 0; r < 512; ++r) {
            // Each source pixel covers 8 x 8 output pixels, and rows run upside down: output rows
            // 0 to 7 read source row 63, and row 511 reads row 0.
            const std::uint8_t* row = &base[static_cast<std::size_t>(63 - r / 8) * 64 * 4];
            // Column 17 reads source pixel 2, which starts at byte 8 of the row.
            for (int c = 0; c < 512; ++c)
                std::copy_n(row + (c / 8) * 4, 4, &out[(static_cast<std::size_t>(r) * 512 + c) * 4]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// A canvas that keeps each call as a small record: what the draw pays per call beyond its own work.
class CallListCanvas final : public WorldMapCanvas {
public:
    // The kind is the number that Replay switches on, so the two must agree. Line widths, polygon
    // indices, images and text are not kept.
    struct Call {
        int kind;
        float a, b, c, d;
        std::uint32_t colour;
    };
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour) override
    {
        calls.push_back({0, float(x), float(y), float(w), float(h), colour});
    }
    void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t,
                         std::uint32_t colour) override
    {
        calls.push_back({1, float(x), float(y), float(w), float(h), colour});
    }
    void DrawLine(float x0, float y0, float x1, float y1, float, std::uint32_t colour) override
    {
        calls.push_back({2, x0, y0, x1, y1, colour});
    }
    // Keeps the first two points and no more, so the span must hold at least four floats.
    void DrawPolygon(std::span<const float> points, std::span<const std::uint32_t>, std::uint32_t colour) override
    {
        calls.push_back({3, points[0], points[1], points[2], points[3], colour});
    }
    // Returns an empty sprite and ignores the image, so no upload cost enters the draw's time.
    std::unique_ptr<WorldMapTileSprite> MakeTileSprite(const WorldMapImage&) override
    {
        return std::make_unique<WorldMapTileSprite>();
    }
    void DrawTileSprite(const WorldMapTileSprite&, std::int32_t x, std::int32_t y, std::int32_t w,
                        std::int32_t h) override
    {
        calls.push_back({4, float(x), float(y), float(w), float(h), 0});
    }
    void DrawOverviewImage(const WorldMapImage&, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, float,
                           float, float, float) override
    {
        calls.push_back({5, float(x), float(y), float(w), float(h), 0});
    }
    void DrawSprite(const WorldMapSprite&, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    std::uint32_t colour) override
    {
        calls.push_back({6, float(x), float(y), float(w), float(h), colour});
    }
    // Six pixels a character and 10 high, whatever the font.
    WorldMapTextSize MeasureText(const kor::graphics::Font&, std::string_view text, std::int32_t) override
    {
        return {static_cast<std::int32_t>(text.size()) * 6, 10};
    }
    void DrawText(const kor::graphics::Font&, std::string_view, std::int32_t x, std::int32_t y, std::int32_t w,
                  std::int32_t h, std::uint32_t colour, std::uint32_t, bool) override
    {
        calls.push_back({7, float(x), float(y), float(w), float(h), colour});
    }
    // The flag is stored as 1 or 0 in a, where Replay turns it back into a bool.
    void Flush(bool last) override { calls.push_back({8, last ? 1.0f : 0.0f, 0, 0, 0, 0}); }

    // Issues the recorded calls again on this canvas.
    void Replay(const std::vector<Call>& recorded)
    {
        // Shared placeholders made once, so the replay does not pay for building them on each
        // call.
        static const WorldMapTileSprite kSprite;
        static const WorldMapImage kImage;
        // The list must not be this canvas's own calls: the replayed calls append to that vector,
        // which could move it in the middle of the loop.
        for (const Call& call : recorded) {
            // The integer arguments were stored as floats and come back unchanged for sizes such
            // as these; whole numbers are exact up to 2^24.
            const auto x = static_cast<std::int32_t>(call.a);
            const auto y = static_cast<std::int32_t>(call.b);
            const auto w = static_cast<std::int32_t>(call.c);
            const auto h = static_cast<std::int32_t>(call.d);
            switch (call.kind) {
            case 0: FillRect(x, y, w, h, call.colour); break;
            case 1: DrawRectOutline(x, y, w, h, 1, call.colour); break;
            case 2: DrawLine(call.a, call.b, call.c, call.d, 1.0f, call.colour); break;
            case 3: {
                // Just two points were recorded, so the third is made from the first one's x and
                // the second one's y, giving a valid triangle for the three indices.
                const float points[6] = {call.a, call.b, call.c, call.d, call.a, call.d};
                static constexpr std::uint32_t kIndices[3] = {0, 1, 2};
                DrawPolygon(points, kIndices, call.colour);
                break;
            }
            case 4: DrawTileSprite(kSprite, x, y, w, h); break;
            case 5: DrawOverviewImage(kImage, x, y, w, h, 0, 0, 1, 1); break;
            case 6: DrawSprite(WorldMapSprite{}, x, y, w, h, call.colour); break;
            case 8: Flush(call.a != 0.0f); break;
            // Text (kind 7) ends up here and is copied as a record, since the list keeps neither
            // the font nor the string that DrawText takes.
            default: calls.push_back(call); break;
            }
        }
    }

    std::vector<Call> calls;
};

// A 320 x 320-tile area (40 x 40 chunks), every chunk covered, a chequer of open chunks, two wall
// lines per chunk, the default area (so closed chunks are covered), loaded through its stages.
struct DrawWorld {
    DrawWorld()
    {
        archives = kor::config::RegisterArchives(std::nullopt, nullptr);
        testing::AreaDetailsSpec spec;
        spec.internalName = "bench";
        // The corner tiles are inclusive: 0 to 319 makes 320 tiles a side.
        spec.rects = {testing::AreaRectSpec{0, 0, 0, 319, 319, 0, 0, 319, 319}};
        kor::content::testing::ArchiveBuilder builder(kWorldMapAreaArchive);
        kor::content::testing::GroupSpec details;
        details.id = 0;
        details.files = {testing::MakeAreaDetails(spec)};
        kor::content::testing::GroupSpec layout;
        layout.id = 1;
        layout.files = {testing::MakeAreaLayout()};
        builder.AddGroup(std::move(details));
        builder.AddGroup(std::move(layout));
        // The archive has to be in the client before areas.Load() below, which loads from that
        // client.
        client.AddArchive(builder.Build());
        client.SetMasterArchiveCount(24);
        areas.SetContent(&client);
        areas.Load();
        // The same id as the details group above, so the selected area is also the default one.
        defaults.defaultAreaId = 0;
        // The callback captures this and returns the address of a member, so a DrawWorld must stay
        // where it was built.
        map = std::make_unique<WorldMapState>(areas, [this] { return &defaults; }, &client, nullptr);
        map->SelectArea(0, 0, 0, false);
        map->SetUpView({});
        // Adding the row number shifts every other row by one: chunks 0 and 41 get 0, while 1 and
        // 40 get 1, so direct neighbours always differ. The 40 is the number of chunks in a row.
        for (std::size_t i = 0; i < map->chunkOpen.size(); ++i)
            map->chunkOpen[i] = ((i / 40) + i) % 2;
        // Called after the chequer is written, so that it works from the final chunkOpen values.
        map->MarkHiddenSquares();
        for (auto& lines : map->chunkWallLines)
            lines = {{0.0f, 0.0f, 0.0f, 0.125f, 0xCCCCCCFFu}, {0.5f, 0.5f, 0.625f, 0.625f, 0xCC0000FFu}};
        FillTileBench(*map);
        // Replaces the single 64-pixel square with the full area: 320 / 64 = 5 squares a side, so
        // there have to be 25 overlay lists. They stay empty, and all base bytes are 90.
        map->viewWidth = map->viewHeight = 320;
        map->baseImage.width = map->baseImage.height = 320;
        map->baseImage.pixels.assign(320 * 320 * 4, 90);
        map->baseSquaresAcross = map->baseSquaresDown = 5;
        map->overlays.assign(25, {});
        // Both are set, so the zoom starts at its target. 320 tiles times 2 gives the 640 pixels
        // that the benchmarks draw into, and 160 is the middle of the area.
        map->zoom = map->targetZoom = 2.0f;
        map->centreX = map->centreY = 160;
    }

    std::unique_ptr<kor::config::RegisteredArchives> archives;
    kor::config::testing::FakeKx5Client client;
    WorldMapAreaList areas;
    WorldMapDefaults defaults;
    // Declared last and so destroyed first, while the areas, defaults and client it was given
    // still exist.
    std::unique_ptr<WorldMapState> map;
};

void BM_WorldMapDraw(benchmark::State& state)
{
    DrawWorld world;
    CallListCanvas canvas;
    std::uint64_t now = 1000;
    world.map->Draw(canvas, 0, 0, 640, 640, false, now);  // builds the tiles once
    std::size_t calls = 0;
    for (auto _ : state) {
        canvas.calls.clear();
        // The time moves on by one for each draw, and clearing the list beforehand keeps its
        // memory, so later draws append without growing it.
        world.map->Draw(canvas, 0, 0, 640, 640, false, ++now);
        calls = canvas.calls.size();
        benchmark::DoNotOptimize(canvas.calls.data());
    }
    // The lower limit of 1 avoids a division by zero when no chunk is visible. 8000 calls over
    // 1600 chunks would report 5.00.
    state.counters["calls_per_visible_chunk"] =
        static_cast<double>(calls) / static_cast<double>(std::max<std::size_t>(world.map->visibleChunkCount, 1));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_WorldMapReplay(benchmark::State& state)
{
    DrawWorld world;
    CallListCanvas recorder;
    // The first draw also builds the tiles, so its calls are thrown away; the second matches what
    // BM_WorldMapDraw times, and its calls are the ones replayed.
    world.map->Draw(recorder, 0, 0, 640, 640, false, 1000);
    recorder.calls.clear();
    world.map->Draw(recorder, 0, 0, 640, 640, false, 1001);
    // A copy in a vector of its own, apart from the canvas that the replay appends to.
    const std::vector<CallListCanvas::Call> recorded = recorder.calls;
    CallListCanvas canvas;
    for (auto _ : state) {
        canvas.calls.clear();
        canvas.Replay(recorded);
        benchmark::DoNotOptimize(canvas.calls.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_WorldMapTileBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestScaleTile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldMapDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldMapReplay)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "world-map tile build with overlays / nearest scaling (at most 3 wanted):",
                                    {{"BM_WorldMapTileBuild", "BM_NearestScaleTile"}});
        kor::bench::PrintRatioTable(runs, "world-map draw / replay of its calls (at most 2 wanted):",
                                    {{"BM_WorldMapDraw", "BM_WorldMapReplay"}});
        // The line is left out when the draw benchmark did not run; the counter name must match
        // the one set there.
        if (const kor::bench::RecordedRun* draw = kor::bench::FindRun(runs, "BM_WorldMapDraw"))
            std::printf("  2-D calls per visible chunk: %.2f\n", draw->Counter("calls_per_visible_chunk"));
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, [] { return true; });
}
