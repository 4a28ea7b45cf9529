// The minimap: Compose for one frame with 500 map-element icons and 200 entity marks, through the
// 2-D renderer on a GL device (Mesa under Xvfb), against drawing the same sprites straight through
// the 2-D renderer into the same image (at most 1.5x wanted); and the worst square pass (1,000
// scenery draws) against issuing the same 1,000 draws raw through the minimap's scene pass (at most
// 1.3x wanted). Both sides draw a scenery cell as the program's world does: one render of the
// top-down list (its minimap pass) through a draw list of the scene renderer over the cell's node,
// whose 63 children each put one entry into the pass's bucket 0; the entries' draws are stand-ins of
// equal cost on both sides (a transform through the list's view-projection, no GL). The floor's
// queries are real calls through the world's interface, as the pass's are (the file is built
// without speculative devirtualisation, which would inline them into the floor alone).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include "game/forgeline5/maps/minimap/GuiMiniMapCanvas.h"
#include "game/forgeline5/maps/minimap/MiniMap.h"
#include "game/forgeline5/maps/minimap/MiniMapMarks.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneView.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace {

using namespace kor::game;

// A light canvas: keeps the sprites it is handed, as the 2-D renderer's batch would.
class BenchMiniMapCanvas final : public MiniMapCanvas {
public:
    struct Sprite {
        float x, y;
        std::int32_t width, height;
        std::uint32_t colour;
    };
    bool AcquireImage(MiniMapImage, std::int32_t) override { return true; }
    void ReleaseImage(MiniMapImage) override {}
    void BeginImage(MiniMapImage, std::int32_t) override {}
    void EndImage() override {}
    void Clear(std::uint32_t) override {}
    void ClearSquareDepth(const MiniMapRect&) override {}
    void GenerateSquareMips() override {}
    kor::render::RenderTarget_OGL* GetSquareTarget() override { return nullptr; }
    void DrawSquareImage(std::int32_t, std::int32_t, std::int32_t, std::int32_t, float, float, float, std::int32_t,
                         std::int32_t) override
    {
        ++quads;
    }
    void DrawTransformed(const MiniMapFrame&, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t,
                         float, std::int32_t, std::int32_t) override
    {
        ++quads;
    }
    void DrawSprite(const MiniMapFrame&, float x, float y, std::int32_t width, std::int32_t height,
                    std::uint32_t colour) override
    {
        sprites.push_back({x, y, width, height, colour});
    }
    void DrawPolygon(std::span<const float>, std::span<const std::uint32_t>, std::uint32_t) override { ++quads; }
    void DrawLine(float, float, float, float, float, std::uint32_t) override { ++quads; }
    void FillRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { ++quads; }
    void Flush() override {}

    std::vector<Sprite> sprites;
    std::int64_t quads = 0;
};

// A node's draw as the stand-in makes it: its point through the list's view-projection.
__attribute__((noinline)) std::int64_t BenchNodeDraw(const kor::graphics::RenderList& list, std::int32_t x, std::int32_t z)
{
    const kor::math::Matrix4& m = list.m_view.viewProjection;
    const float fx = static_cast<float>(x);
    const float fz = static_cast<float>(z);
    const float w = fx * m.m[0][3] + fz * m.m[2][3] + m.m[3][3];
    return static_cast<std::int64_t>(fx * m.m[0][0] + fz * m.m[2][0] + m.m[3][0] + w);
}

// One scenery node: a drawable that puts its one entry into bucket 0 of the minimap pass, and the
// entry's stand-in draw.
class BenchNodeDrawable final : public kor::graphics::RenderObject, public kor::graphics::DrawObject {
public:
    void CollectDrawEntries(kor::graphics::BucketTable* tables, kor::graphics::Renderer&, kor::graphics::CollectNode*,
                            const kor::graphics::RenderList&, kor::graphics::EffectRegistry&) override
    {
        tables[kor::graphics::PassType_Minimap][0].Add(key, this, this);
    }
    void Release() override {}
    void Draw(kor::graphics::Renderer&, kor::render::DrawState&, const kor::graphics::RenderList& list, std::uint32_t,
              kor::graphics::EffectRegistry&) override
    {
        *renders += BenchNodeDraw(list, x, z);
        ++*drawn;
    }

    std::int64_t* renders = nullptr;
    std::int64_t* drawn = nullptr;
    std::uint64_t key = 0;
    std::int32_t x = 0;
    std::int32_t z = 0;
};

// A scene node as the draw list walks it: stamped when the cell's stamp is the walk's.
class BenchCollectNode final : public kor::graphics::CollectNode {
public:
    bool IsStamped(std::uint32_t, std::int32_t stamp) const override { return *m_stamp == stamp; }
    void UpdateBounds() override {}
    kor::graphics::RenderObject* GetDrawable() override { return m_drawable; }
    std::size_t GetChildCount() const override { return m_children.size(); }
    kor::graphics::CollectNode* GetChild(std::size_t index) override { return &m_children[index]; }

    const std::int32_t* m_stamp = nullptr;
    kor::graphics::RenderObject* m_drawable = nullptr;
    std::vector<BenchCollectNode> m_children;
};

// The 64 scenery cells of the focus square, each a node with its nodes' drawables under it, and
// the scene renderer's draw list that renders a cell's node through a top-down list's passes.
class BenchSceneryScene {
public:
    static constexpr std::int32_t kNodesPerCell = 63;

    BenchSceneryScene()
        : m_registry(
              [](std::uint32_t feature) -> std::unique_ptr<kor::graphics::Effect> {
                  if (feature == static_cast<std::uint32_t>(kor::graphics::Feature::VIEW_TRANSFORMS))
                      return std::make_unique<kor::graphics::ViewTransformsEffect>();
                  return nullptr;
              },
              false),
          m_drawList(m_renderer, kor::graphics::SceneView::kMainBuckets, 16, 64)
    {
        for (std::size_t block = 0; block < m_cells.size(); ++block) {
            Cell& cell = m_cells[block];
            cell.drawables.resize(kNodesPerCell);
            cell.root.m_stamp = &cell.stamp;
            cell.root.m_children.resize(kNodesPerCell);
            for (std::int32_t node = 0; node < kNodesPerCell; ++node) {
                BenchNodeDrawable& drawable = cell.drawables[static_cast<std::size_t>(node)];
                drawable.renders = &renders;
                drawable.drawn = &drawn;
                drawable.key = static_cast<std::uint64_t>(node);
                drawable.x = static_cast<std::int32_t>(block / 8) * 8 + node;
                drawable.z = static_cast<std::int32_t>(block % 8) * 8;
                BenchCollectNode& child = cell.root.m_children[static_cast<std::size_t>(node)];
                child.m_stamp = &cell.stamp;
                child.m_drawable = &drawable;
            }
        }
    }
    ~BenchSceneryScene() { kor::graphics::DrawList::ClearBuckets(m_drawList.GetTables()); }

    // The cell holding the tile, stamped for the frame, rendered through the list; answers its draws.
    std::int32_t RenderCell(std::uint32_t frame, std::int32_t tileX, std::int32_t tileZ,
                            const kor::graphics::RenderList& list)
    {
        Cell& cell = m_cells[static_cast<std::size_t>(((tileX & 63) / 8) * 8 + (tileZ & 63) / 8)];
        cell.stamp = static_cast<std::int32_t>(frame);
        m_drawList.RenderWithPrepare(cell.stamp, list, &cell.root, m_registry);
        return kNodesPerCell;
    }

    std::int64_t renders = 0;
    // Entries the pass has drawn.
    std::int64_t drawn = 0;

private:
    struct Cell {
        std::int32_t stamp = -1;
        BenchCollectNode root;
        std::vector<BenchNodeDrawable> drawables;
    };
    kor::graphics::Renderer m_renderer;
    kor::graphics::EffectRegistry m_registry;
    kor::graphics::DrawList m_drawList;
    std::array<Cell, 64> m_cells;
};

// Squares 48..53 loaded and settled; the focus square's scenery (1,000 locations over its 64
// cells) gives the draws of one pass's budget; map elements 1..500 with a 16-pixel sprite.
class BenchMiniMapWorld final : public MiniMapWorld {
public:
    BenchMiniMapWorld()
    {
        element.sprite = {this, 0, 0, 1, 1, 16, 16};
        element.horizontalAlign = element.verticalAlign = 1;
    }
    bool IsReady() const override { return true; }
    void GetSquareBounds(std::int32_t& minX, std::int32_t& minZ, std::int32_t& maxX, std::int32_t& maxZ) const override
    {
        minX = minZ = 0;
        maxX = maxZ = 200;
    }
    SquareState GetSquareState(std::int32_t, std::int32_t) const override { return SquareState::Loaded; }
    std::uint8_t GetDetailLimit() const override { return 4; }
    std::int32_t GetTileFlags(std::int32_t, std::int32_t, std::int32_t) const override { return 0; }
    MiniMapLoadState GetTerrain(std::uint32_t, std::int32_t, std::int32_t, std::int32_t) override
    {
        return {true, 0, 0, false, true};
    }
    void RenderTerrain(std::uint32_t, std::int32_t, std::int32_t, const kor::graphics::RenderList&) override {}
    bool GetInstancedElements(std::int32_t, std::int32_t, std::vector<MiniMapElementPosition>&) override { return true; }
    std::span<const MiniMapLocation> GetLocations(std::int32_t x, std::int32_t z) override
    {
        return x == 50 && z == 50 ? std::span<const MiniMapLocation>(locations) : std::span<const MiniMapLocation>();
    }
    MiniMapLoadState GetSceneryCell(std::int32_t, std::int32_t, std::int32_t tileX, std::int32_t tileZ,
                                    std::int32_t& blockTileX, std::int32_t& blockTileZ) override
    {
        blockTileX = tileX;
        blockTileZ = tileZ;
        return {true, cellState, cellState, false, true};
    }
    // The cell's node through the top-down list's minimap pass, as the raw reference renders it.
    std::int32_t RenderSceneryCell(std::uint32_t frame, std::int32_t, std::int32_t, std::int32_t tileX,
                                   std::int32_t tileZ, const kor::graphics::RenderList& list) override
    {
        return scene.RenderCell(frame, tileX, tileZ, list);
    }
    MiniMapIcon GetMapIcon(std::int32_t) override { return {}; }
    bool GetLocationSize(std::int32_t, std::int32_t& x, std::int32_t& z) override
    {
        x = z = 1;
        return true;
    }
    std::span<const MiniMapChunk> GetChunkTable(std::int32_t, std::int32_t, std::int32_t) override { return {}; }
    AreaElements GetAreaElements(std::int32_t tileX, std::int32_t tileZ, std::vector<MiniMapElementPosition>& out) override
    {
        if ((tileX >> 6) == 50 && (tileZ >> 6) == 50)
            out.insert(out.end(), elements.begin(), elements.end());
        return AreaElements::Loaded;
    }
    bool GetElementType(std::int32_t, const MiniMapElement::Polygon*& polygon) override
    {
        polygon = nullptr;
        return true;
    }
    const MiniMapElement* ResolveElement(std::int32_t) override { return &element; }

    MiniMapElement element;
    std::vector<MiniMapLocation> locations;
    std::vector<MiniMapElementPosition> elements;
    std::uint8_t cellState = 0;
    BenchSceneryScene scene;
};

class BenchMarkSource final : public MiniMapMarkSource {
public:
    BenchMarkSource()
    {
        for (int i = 0; i < 9; ++i)
            dots.push_back({{this, 0, 0, 1, 1, 5, 5}, 5, 5});
    }
    void GetMarkedEntities(std::vector<MiniMapCoord>&) override {}
    void GetNpcs(std::vector<MiniMapNpcInfo>& out) override { out = npcs; }
    void GetPlayers(std::vector<MiniMapPlayerInfo>& out) override { out = players; }
    std::int32_t GetLocalTeam() const override { return 3; }
    std::optional<std::array<float, 2>> GetLocalPosition() const override { return std::nullopt; }
    void GetWorldMarkers(std::vector<MiniMapMarkerInfo>&) override {}
    const std::vector<MiniMapSetSprite>& GetMapDots() override { return dots; }
    const std::vector<MiniMapSetSprite>& GetDestinationFlags() override { return dots; }
    const std::vector<MiniMapSetSprite>& GetMarkerSprites() override { return dots; }
    const std::vector<MiniMapSetSprite>& GetMarkerArrows() override { return dots; }
    std::array<float, 2> GetFlagAnchor() const override { return {0.0f, 0.0f}; }
    std::uint32_t GetTick() const override { return 0; }
    void PostDestinationUpdate() override {}
    const MiniMapElement* ResolveElement(std::int32_t) override { return nullptr; }

    std::vector<MiniMapSetSprite> dots;
    std::vector<MiniMapNpcInfo> npcs;
    std::vector<MiniMapPlayerInfo> players;
};

constexpr float kBenchFocus = (50 * 64 + 32) * 512 + 256;

// The GL device with the 2-D renderer and a sprite texture, for the whole run.
class BenchMiniMapDisplay final : public kor::graphics::ScalerDisplay {
public:
    Size GetBackBufferSize() const override { return {256, 256}; }
    std::optional<std::int32_t> GetMainWindowDpi() const override { return std::nullopt; }
};

struct MiniMapGL {
    kor::bench::BenchGLDevice gl;
    BenchMiniMapDisplay display;
    std::unique_ptr<kor::graphics::TypeTableGuiProgramSource> programs;
    std::unique_ptr<kor::graphics::InterfaceOwner> owner;
    kor::shared_ptr<kor::render::Texture_OGL> texture;
    std::unique_ptr<kor::render::RenderTargetPool> pool;
    bool ok = false;
};

MiniMapGL& GetMiniMapGL()
{
    static MiniMapGL setup;
    return setup;
}

bool PrepareMiniMapGL()
{
    MiniMapGL& setup = GetMiniMapGL();
    if (!setup.gl.Start("minimap", 256) || !setup.gl.ok) {
        std::printf("minimap: no display (run under xvfb-run): the compose benchmarks time nothing\n");
        return true;
    }
    setup.programs = std::make_unique<kor::graphics::TypeTableGuiProgramSource>(true);
    setup.owner = std::make_unique<kor::graphics::InterfaceOwner>(setup.display, false);
    setup.ok = setup.owner->CreateGui(*setup.programs);
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 200);
    setup.texture = kor::MakeShared<kor::render::Texture_OGL>(kor::render::kTexture2D);
    kor::render::TextureDesc desc;
    desc.width = desc.height = 16;
    desc.format = kor::render::TextureFormat_RGBA8;
    desc.mipLevels = desc.maxLevelCount = 1;
    setup.ok = setup.ok && setup.texture->Create(desc, pixels.data(), pixels.size());
    setup.pool = std::make_unique<kor::render::RenderTargetPool>("MiniMapBench", 8, -1, false);
    return true;
}

// A minimap over the bench world, drawn through the 2-D renderer, with its window drawn and 500
// icons and 200 marks in view.
struct ComposeBench {
    explicit ComposeBench(MiniMapGL& gl)
        : gl(gl),
          canvas([&gl] { return gl.owner->GetGui(); }, *gl.pool),
          minimap(canvas, [this] { return now; }, 256, 256, 100),
          marks(source)
    {
        world.element.sprite.texture = gl.texture.Get();
        for (MiniMapSetSprite& dot : source.dots)
            dot.frame.texture = gl.texture.Get();
        for (int i = 0; i < 500; ++i)
            world.elements.push_back({0, 50 * 64 + 8 + (i % 48), 50 * 64 + 8 + (i / 48) * 4, 1 + i});
        for (int i = 0; i < 100; ++i)
            source.npcs.push_back({.hasDefinition = true, .x = kBenchFocus + (i % 10) * 512.0f, .z = kBenchFocus + (i / 10) * 512.0f});
        for (int i = 0; i < 100; ++i)
            source.players.push_back({.team = i % 3, .statusFlag = i % 5 == 0, .x = kBenchFocus - (i % 10) * 512.0f,
                                      .z = kBenchFocus - (i / 10) * 512.0f});
        for (int i = 0; i < 20; ++i)
            Frame([this] { Compose(); });
    }
    template <class Body>
    void Frame(Body&& body)
    {
        kor::render::RenderContext& context = *gl.gl.device->GetContext();
        context.BeginFrame(false);
        gl.owner->ResetFrameState();
        kor::graphics::GUIManager& gui = *gl.owner->GetGui();
        gui.PushDrawState(kor::bench::BackBufferOutput(256, 256));
        gui.SetTarget(2, 256, 256);
        body();
        gui.PopDrawState();
        glFinish();
        context.EndFrame();
        gl.gl.device->NotifyFramePresented();
    }
    void Compose()
    {
        minimap.Draw(++frame, 1, &world, focus, 0.3f, 1.0f,
                     [this](MiniMap& map, const MiniMapCoord& at) { marks.DrawMarks(map, at); });
    }

    MiniMapGL& gl;
    GuiMiniMapCanvas canvas;
    BenchMiniMapWorld world;
    BenchMarkSource source;
    std::uint64_t now = 1000;
    std::uint32_t frame = 0;
    MiniMapCoord focus{0, kBenchFocus, 0.0f, kBenchFocus};
    MiniMap minimap;
    MiniMapMarks marks;
};

void BM_MiniMapCompose(benchmark::State& state)
{
    MiniMapGL& gl = GetMiniMapGL();
    if (!gl.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    ComposeBench bench(gl);
    for (auto _ : state)
        bench.Frame([&bench] { bench.Compose(); });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The reference: the final image cleared, the square image and then the same 700 sprites (as a
// recording canvas saw them) straight through the 2-D renderer into it.
void BM_SpritesStraight(benchmark::State& state)
{
    MiniMapGL& gl = GetMiniMapGL();
    if (!gl.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    ComposeBench bench(gl);
    BenchMiniMapCanvas recorder;
    {
        MiniMap recorded(recorder, [] { return std::uint64_t{1000}; }, 256, 256, 100);
        MiniMapMarks marks(bench.source);
        for (int i = 0; i < 3; ++i) {
            recorder.sprites.clear();  // the last frame's
            recorded.Draw(static_cast<std::uint32_t>(i + 1), 1, &bench.world, bench.focus, 0.3f, 1.0f,
                          [&marks](MiniMap& map, const MiniMapCoord& at) { marks.DrawMarks(map, at); });
        }
    }
    const std::vector<BenchMiniMapCanvas::Sprite> sprites = recorder.sprites;
    kor::render::Texture_OGL* texture = gl.texture.Get();
    for (auto _ : state) {
        bench.Frame([&] {
            bench.canvas.BeginImage(MiniMapImage::Final, 256);
            bench.canvas.Clear(0x000000FFu);
            bench.canvas.DrawSquareImage(-896, -896, 1152, 1152, 1.0f, 0.0f, 0.3f, 128, 128);
            kor::graphics::GUIManager& gui = *gl.owner->GetGui();
            for (const BenchMiniMapCanvas::Sprite& sprite : sprites)
                gui.DrawQuadFloat(sprite.x, sprite.y, sprite.x + static_cast<float>(sprite.width),
                                  sprite.y + static_cast<float>(sprite.height), sprite.colour, 0.0f, 0.0f, 1.0f, 1.0f,
                                  texture);
            bench.canvas.EndImage();
        });
    }
    state.counters["sprites"] = static_cast<double>(sprites.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The focus square's 1,000 locations over its 64 blocks; a block draws its 63 nodes once a load
// state, so a pass spends its 1,000-draw budget.
void FillBudgetScenery(BenchMiniMapWorld& world)
{
    for (std::int32_t i = 0; i < 1000; ++i)
        world.locations.push_back({0, i % 64, (i / 64) % 64, 10, 0, -1, -1, false});
}

void BM_MiniMapSquarePass(benchmark::State& state)
{
    BenchMiniMapCanvas canvas;
    BenchMiniMapWorld world;
    FillBudgetScenery(world);
    MiniMap minimap(canvas, [] { return std::uint64_t{1000}; }, 256, 256, 100);
    const MiniMapCoord focus{0, kBenchFocus, 0.0f, kBenchFocus};
    minimap.Draw(1, 1, &world, focus, 0.0f, 1.0f, nullptr);
    std::uint32_t frame = 1;
    std::int32_t draws = 0;
    const std::int64_t drawnBefore = world.scene.drawn;
    for (auto _ : state) {
        // A lower load state makes every block draw again: the pass spends its whole budget.
        world.cellState = static_cast<std::uint8_t>(frame % 2);
        minimap.ResetCachesAtAnchor();
        minimap.DrawSquares(++frame, world);
        draws = minimap.GetSceneryDraws();
        benchmark::DoNotOptimize(world.scene.renders);
    }
    state.counters["draws"] = draws;
    state.counters["entries"] =
        static_cast<double>(world.scene.drawn - drawnBefore) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The top-down list of a minimap whose camera is set over the bench world: the scene pass the raw
// draws go through.
struct TopDownList {
    TopDownList()
    {
        FillBudgetScenery(world);
        minimap.Draw(1, 1, &world, MiniMapCoord{0, kBenchFocus, 0.0f, kBenchFocus}, 0.0f, 1.0f, nullptr);
    }
    const kor::graphics::RenderList& Get() { return minimap.GetTopDownList(); }

    BenchMiniMapCanvas canvas;
    BenchMiniMapWorld world;
    MiniMap minimap{canvas, [] { return std::uint64_t{1000}; }, 256, 256, 100};
};

// The reference: the same 1,000 draws issued raw through the minimap's scene pass.
void BM_SquareDrawsRaw(benchmark::State& state)
{
    TopDownList topDown;
    BenchMiniMapWorld& world = topDown.world;
    const kor::graphics::RenderList& list = topDown.Get();
    std::uint32_t frame = 1;
    // The blocks the pass draws, in its order, until its budget is spent.
    std::vector<std::array<std::int32_t, 2>> blocks;
    std::int32_t draws = 0;
    std::array<bool, 64> seen{};
    for (const MiniMapLocation& location : world.locations) {
        const std::size_t block = static_cast<std::size_t>((location.tileX / 8) * 8 + location.tileZ / 8);
        if (draws >= MiniMap::kDrawBudget)
            break;
        if (seen[block])
            continue;
        seen[block] = true;
        blocks.push_back({location.tileX, location.tileZ});
        draws += BenchSceneryScene::kNodesPerCell;
    }
    const std::int64_t drawnBefore = world.scene.drawn;
    for (auto _ : state) {
        ++frame;
        for (const auto& [x, z] : blocks)
            world.scene.RenderCell(frame, x, z, list);
        benchmark::DoNotOptimize(world.scene.renders);
    }
    state.counters["entries"] =
        static_cast<double>(world.scene.drawn - drawnBefore) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The floor: the same draws with the one query the pass must make of every location it visits (its
// scenery cell's load state and block, through the world's interface), up to the same budget.
void BM_SquareDrawsWithQueries(benchmark::State& state)
{
    TopDownList topDown;
    BenchMiniMapWorld& world = topDown.world;
    const kor::graphics::RenderList& list = topDown.Get();
    MiniMapWorld* port = &world;
    benchmark::DoNotOptimize(port);
    std::uint32_t frame = 1;
    for (auto _ : state) {
        ++frame;
        std::array<bool, 64> drawn{};
        std::int32_t draws = 0;
        for (const MiniMapLocation& location : world.locations) {
            std::int32_t blockX = location.tileX;
            std::int32_t blockZ = location.tileZ;
            const MiniMapLoadState cell = port->GetSceneryCell(50, 50, location.tileX, location.tileZ, blockX, blockZ);
            if (draws >= MiniMap::kDrawBudget || !cell.exists)
                break;
            const std::size_t block = static_cast<std::size_t>(((blockX & 63) / 8) * 8 + (blockZ & 63) / 8);
            if (drawn[block])
                continue;
            drawn[block] = true;
            draws += world.scene.RenderCell(frame, location.tileX, location.tileZ, list);
        }
        benchmark::DoNotOptimize(world.scene.renders);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_MiniMapCompose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MiniMapSquarePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SquareDrawsRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SquareDrawsWithQueries)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "minimap compose with 500 icons and 200 marks / the sprites straight (at most 1.5 wanted):",
                                    {{"BM_MiniMapCompose", "BM_SpritesStraight"}});
        kor::bench::PrintRatioTable(runs, "minimap worst square pass / its 1,000 draws raw (at most 1.3 wanted):",
                                    {{"BM_MiniMapSquarePass", "BM_SquareDrawsRaw"}});
        kor::bench::PrintRatioTable(runs, "the floor: the raw draws with one scenery-cell query a visited location / raw:",
                                    {{"BM_SquareDrawsWithQueries", "BM_SquareDrawsRaw"}});
        if (const kor::bench::RecordedRun* straight = kor::bench::FindRun(runs, "BM_SpritesStraight"))
            std::printf("  sprites per composed frame: %.0f\n", straight->Counter("sprites"));
        const kor::bench::RecordedRun* raw = kor::bench::FindRun(runs, "BM_SquareDrawsRaw");
        if (const kor::bench::RecordedRun* pass = kor::bench::FindRun(runs, "BM_MiniMapSquarePass"))
            std::printf("  scenery draws per square pass: %.0f (entries drawn through the minimap pass: %.0f; "
                        "raw: %.0f)\n",
                        pass->Counter("draws"), pass->Counter("entries"),
                        raw != nullptr ? raw->Counter("entries") : 0.0);
    };
    const int result = kor::bench::RunBenchmarks(argc, argv, printRatios, PrepareMiniMapGL);
    MiniMapGL& gl = GetMiniMapGL();
    gl.owner.reset();
    gl.texture = {};
    gl.pool.reset();
    gl.programs.reset();
    gl.gl.End();
    return result;
}
