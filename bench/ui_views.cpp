// The interface's views over the world and its services (game view, minimap, world map, cutscene
// layer, message card): 10,000 ticks of each view's input step and drawing over light fakes, against
// the same calls made straight into the same fakes. The fakes only count and sum what they are given.

#include "AllocationScope.h"
#include "RatioReport.h"

#include "ui/components/CutsceneLayer.h"
#include "ui/components/DrawContext.h"
#include "ui/components/FrameContext.h"
#include "ui/components/GameView.h"
#include "ui/components/MessageCardView.h"
#include "ui/components/MiniMapView.h"
#include "ui/components/WorldMapViews.h"
#include "ui/components/testing/MessageCardFakes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kor::ui;

// Each of the five views gets two benchmarks: a Ticks one that drives the real view object through
// its input step and drawing, and a Direct one that writes out the calls on the fake by hand. The
// Ticks ones run through TimeViewTicks, the Direct ones loop on their own behind Opaque, and one
// iteration of either is kTicks ticks. The fakes add what they receive into sum fields, which are
// handed to DoNotOptimize at the end so the work can't be dropped. PrintRatios then divides one of
// each pair by the other, so a change to a view's calls has to be copied into its Direct half or
// the ratio compares different work.
constexpr int kTicks = 10000;

// A view's ticks: a warm-up pass, a pass counting heap allocations (the "allocs/tick" counter), then
// the timed passes.
template <class Tick>
void TimeViewTicks(benchmark::State& state, const Tick& tick)
{
    // The warm-up lets one-off work, such as the first growth of a buffer or a first-time resize,
    // happen before allocations are counted, so the counter shows the steady state. Every pass
    // starts again at i = 0 on a view that has already run, so a tick must not depend on starting
    // from a fresh one.
    for (int i = 0; i < 100; ++i)
        tick(i);
    std::uint64_t allocations = 0;
    {
        // The count is read while the scope is still alive, and the block then ends it, so the
        // timed passes below run with no scope open.
        kor::bench::AllocationScope scope;
        for (int i = 0; i < kTicks; ++i)
            tick(i);
        allocations = scope.Count();
    }
    // The reported time covers kTicks ticks, not one: 500 microseconds here means 50 nanoseconds a
    // tick.
    for (auto _ : state)
        for (int i = 0; i < kTicks; ++i)
            tick(i);
    // The conversion to double comes before the division, so 5,000 allocations over 10,000 ticks
    // give 0.5 and not an integer 0. It is a plain counter, which the library reports as it is,
    // without dividing by the iterations.
    state.counters["allocs/tick"] = double(allocations) / kTicks;
}

// The reference calls go through the same interfaces as the views' calls: the optimiser may not see
// which fake stands behind them.
template <class Base>
[[gnu::noipa]] Base* HidePointer(Base* pointer)
{
    // The pointer comes back unchanged, but noipa forbids inlining and any analysis across the
    // call, so the caller can't work out that it is the same object. Calls made through it
    // therefore stay virtual, and fields read through it are loaded from memory instead of being
    // folded into constants.
    return pointer;
}

// The caller names Base and Derived is deduced. The conversion to the base pointer happens before
// the pointer is hidden, so what comes back carries only the interface type. Without this the
// final fakes could be called directly and inlined, and the reference would cost less than the
// views' own calls.
template <class Base, class Derived>
Base& Opaque(Derived& object)
{
    return *HidePointer<Base>(&object);
}

class SummingCanvas final : public InterfaceCanvas {
public:
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t, std::int32_t) override
    {
        // The four integers are added before the conversion: the left bar of the game view, (10,
        // 20, 100, 700), adds 830. The float total loses precision as it grows, which doesn't
        // matter because it is only kept alive and never compared.
        sum += float(x + y + w + h);
    }
    void DrawRectOutline(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t,
                         std::int32_t) override
    {
    }
    void DrawLine(float, float, float, float, float, std::uint32_t, std::int32_t, bool) override {}
    void DrawStretched(float x, float y, float w, float h, std::uint32_t colour, float u0, float, float, float,
                       const SpriteTexture&, float, float, float) override
    {
        // Just the low byte of the colour goes in, so 0xFFFFFFFF adds 255. The texture is left
        // unread, which lets a fake pass a made-up handle for it.
        sum += x + y + w + h + u0 + float(colour & 0xFF);
    }
    void DrawTiled(float, float, float, float, std::uint32_t, float, float, float, float, const SpriteTexture&, float,
                   float) override
    {
    }
    void PushClip(float, float, float, float) override {}
    void PopClip() override {}
    void DrawOutline(float, float, float, float, std::uint32_t) override {}
    float sum = 0;
};

class SummingText final : public InterfaceTextDrawer {
public:
    bool IsFontReady(std::int32_t) const override { return true; }
    void DrawTextInBox(const TextStyle& style, std::string_view text, std::uint32_t colour, std::int32_t x,
                       std::int32_t y, std::int32_t w, std::int32_t h, std::optional<std::int32_t>) override
    {
        // The sum starts as a 64-bit value and is added from left to right, so a colour of
        // 0xFFFFFFFF adds 4,294,967,295 instead of wrapping in 32 bits.
        sum += std::int64_t(text.size()) + style.fontId + colour + x + y + w + h;
    }
    std::int64_t sum = 0;
};

// ---- game view

class LightEntity final : public MenuShownEntity {
public:
    void OnMenuShown(std::int32_t tick, std::int32_t, float) override { sum += tick; }
    std::int64_t sum = 0;
};

class LightGameSide final : public GameViewSide {
public:
    bool IsWorldDrawingOn() const override { return true; }
    void SetCurrentGameView(kor::shared_ptr<Component> view) override { current = std::move(view); }
    void SetGameViewDrawn() override { ++sum; }
    bool HasWorld() const override { return true; }
    void ClearWorldDrawn() override {}
    void SetWorldViewRect(const Rect& r) override { sum += r.w; }
    // With no entities there is no valid index to ask GetEntity for, so work on entities stays out
    // of the measurement.
    std::size_t GetEntityCount() const override { return 0; }
    MenuShownEntity* GetEntity(std::size_t) override { return nullptr; }
    std::int32_t GetAnimationTick() const override { return 1; }
    // This and ScreenToInterface are inverses with a fixed scale of 1.5. The view's corners (10,
    // 20) and (1010, 720) become (15, 30) and (1515, 1080), and a mouse at (300, 200) goes back to
    // (200, 133.3).
    std::array<float, 2> InterfaceToScreen(float x, float y) const override { return {x * 1.5f, y * 1.5f}; }
    std::array<float, 2> ScreenToInterface(float x, float y) const override { return {x / 1.5f, y / 1.5f}; }
    bool SetRenderSize(std::int32_t w, std::int32_t h) override
    {
        // The stored size starts at 0 x 0, so the first call reports a change and later calls with
        // the same size don't. Recreating the render targets is thus a cost of the first tick
        // alone.
        const bool changed = w != width || h != height;
        width = w;
        height = h;
        return changed;
    }
    void RecreateRenderTargets() override { ++sum; }
    bool IsAutoConfigurationRunning() const override { return false; }
    void DrawScene(const Rect& r) override { sum += r.x + r.h; }
    void CompositeScene(InterfaceCanvas&, const Rect& box) override { sum += box.w; }
    bool IsOverlayEnabled() const override { return true; }
    std::int32_t GetOverlayLineHeight() const override { return lineHeight; }
    void SetOverlayLineHeight(std::int32_t h) override { lineHeight = h; }
    std::optional<std::int32_t> GetDefaultFontLineHeight() const override { return 14; }
    void BeginOverlay(const Rect& r) override { sum += r.y; }
    void CollectPlayers() override { ++sum; }
    std::size_t GetNpcIndexCount() const override { return 8; }
    // Accepting every index keeps the collecting loop running over all 8 entries, which adds 0 + 1
    // + ... + 7 = 28 to the sum each tick. A false here would end the Direct loop early.
    bool CollectNpc(std::size_t i) override
    {
        sum += std::int64_t(i);
        return true;
    }
    void FinishOverlay() override { ++sum; }
    // This is smaller than the 1000 x 700 view on purpose of the bars: 200 pixels are left over in
    // width and 100 in height, so bars are needed on all four sides.
    std::array<std::int32_t, 2> GetCameraMaxViewSize() const override { return {800, 600}; }
    std::optional<std::array<float, 2>> GetNewestMouseSample() const override { return mouse; }
    std::array<float, 2> GetMouse() const override { return mouse; }
    bool IsMenuOpen() const override { return false; }
    bool IsMenuShown() const override { return false; }
    void AddGameViewEntries(std::int32_t x, std::int32_t y, std::int32_t, std::int32_t) override { sum += x + y; }
    std::size_t GetKeptEntryCount(std::int32_t) const override { return 2; }
    void InsertKeptEntry(std::int32_t list, std::size_t index, std::int32_t, std::int32_t) override
    {
        sum += list + std::int64_t(index);
    }

    kor::shared_ptr<Component> current;
    std::int32_t width = 0, height = 0, lineHeight = -1;
    std::array<float, 2> mouse{300, 200};
    std::int64_t sum = 0;
};

// The mouse moves every other tick; the last tick of each frame makes the view current.
void BM_GameViewTicks(benchmark::State& state)
{
    LightGameSide side;
    kor::shared_ptr<GameView> view(new GameView(nullptr, &side));
    view->m_self = view;
    // The size, and the position (10, 20) given to the tick, are repeated as plain numbers in
    // BM_GameViewDirect, where 1010 and 720 are the right and bottom edges. Change them in both
    // places.
    view->m_width = 1000;
    view->m_height = 700;
    view->m_flags |= Component::kFlagInteraction;
    SummingCanvas canvas;
    DrawContext context;
    context.canvas = &canvas;
    FrameContext frame;
    const auto tick = [&](int i) {
        // The integer division holds each position for two ticks: i = 0 and 1 give 300, 2 and 3
        // give 301, and after 306 it starts again. The ticks thus include both a moved and an
        // unmoved mouse.
        side.mouse[0] = float(300 + (i / 2) % 7);
        view->UpdateInput(frame, 10, 20, false, false, true, (i & 3) == 3);
        view->Draw(&context, 10, 20, 0.0f);
    };
    TimeViewTicks(state, tick);
    benchmark::DoNotOptimize(side.sum + std::int64_t(canvas.sum));
}

void BM_GameViewDirect(benchmark::State& state)
{
    LightGameSide light;
    GameViewSide& side = Opaque<GameViewSide>(light);
    // This view is never ticked or drawn here; it only serves as the shared pointer that
    // SetCurrentGameView receives.
    kor::shared_ptr<GameView> view(new GameView(nullptr, &side));
    SummingCanvas summing;
    InterfaceCanvas& canvas = Opaque<InterfaceCanvas>(summing);
    // No mouse position used here has an x of -1, so the very first tick counts as a move.
    float lastX = -1, lastY = -1;
    const auto tick = [&](int i) {
        light.mouse[0] = float(300 + (i / 2) % 7);
        const bool last = (i & 3) == 3;
        if (last)
            side.SetCurrentGameView(view);
        side.SetWorldViewRect({10, 20, 1000, 700});
        const auto max = side.GetCameraMaxViewSize();
        // The width left over is 1000 - 800 = 200 and the height 700 - 600 = 100. The clamp to
        // zero covers a camera limit larger than the view, which would otherwise give bars of
        // negative size.
        const std::int32_t bars = std::max(0, 1000 - max[0]), barh = std::max(0, 700 - max[1]);
        const bool refill = !last && !side.IsMenuOpen();
        if (!side.IsMenuShown()) {
            const auto sample = side.GetNewestMouseSample();
            const bool moved = (*sample)[0] != lastX || (*sample)[1] != lastY;
            // Over a frame of four ticks, i = 0 and 2 add entries because the mouse moved, i = 1
            // puts the kept ones back, and i = 3 adds entries although the mouse stands still,
            // because it is the last tick. The sample is dereferenced without a test, which holds
            // as the fake always returns one.
            if (last || moved) {
                lastX = (*sample)[0];
                lastY = (*sample)[1];
                const auto point = side.ScreenToInterface(lastX, lastY);
                side.AddGameViewEntries(std::int32_t(point[0] - 10), std::int32_t(point[1] - 20), 1000, 700);
            } else if (refill) {
                // Two lists with two kept entries each make four insertions on a refill tick. The
                // count is asked for again on each step of the loop, so those calls are part of
                // the cost too.
                for (std::int32_t list = 0; list < 2; ++list)
                    for (std::size_t k = 0; k < side.GetKeptEntryCount(list); ++k)
                        side.InsertKeptEntry(list, k, 0, list);
            }
        }
        // The answers of this call and the next are dropped because the fake's replies are fixed.
        // The calls themselves still have to be made, and Opaque keeps the compiler from removing
        // them.
        side.IsWorldDrawingOn();
        side.HasWorld();
        const auto a = side.InterfaceToScreen(10, 20);
        const auto b = side.InterfaceToScreen(1010, 720);
        // Both corners are rounded first and the size is taken from their difference, so the right
        // and bottom edges land exactly on the rounded corner. Here that gives (15, 30) with a
        // size of 1500 x 1050.
        const GameViewSide::Rect rect{std::int32_t(std::round(a[0])), std::int32_t(std::round(a[1])),
                                      std::int32_t(std::round(b[0]) - std::round(a[0])),
                                      std::int32_t(std::round(b[1]) - std::round(a[1]))};
        if (side.SetRenderSize(rect.w, rect.h))
            side.RecreateRenderTargets();
        side.IsAutoConfigurationRunning();
        side.DrawScene(rect);
        side.IsOverlayEnabled();
        side.GetOverlayLineHeight();
        side.BeginOverlay({10, 20, 1000, 700});
        side.CollectPlayers();
        // The condition does all the work, so the body is empty: the count is asked for nine times
        // and CollectNpc is called eight times.
        for (std::size_t n = 0; n < side.GetNpcIndexCount() && side.CollectNpc(n); ++n) {
        }
        side.FinishOverlay();
        // With 200 and 100 pixels left over, each bar takes half: left at x = 10 and right at x =
        // 910, both 100 wide, then top at y = 20 and bottom at y = 670, both 50 high.
        canvas.FillRect(10, 20, bars / 2, 700, 0xFF, 1);
        canvas.FillRect(1010 - bars / 2, 20, bars / 2, 700, 0xFF, 1);
        canvas.FillRect(10, 20, 1000, barh / 2, 0xFF, 1);
        canvas.FillRect(10, 720 - barh / 2, 1000, barh / 2, 0xFF, 1);
        side.SetGameViewDrawn();
    };
    for (auto _ : state)
        for (int i = 0; i < kTicks; ++i)
            tick(i);
    benchmark::DoNotOptimize(light.sum + std::int64_t(summing.sum));
}

// ---- minimap

class LightMiniMap final : public MiniMapDrawing {
public:
    void Resize(std::int32_t, std::int32_t) override {}
    void SetZoom(float) override {}
    void ResetCaches(std::int32_t, std::int32_t) override {}
    void Draw(const Focus& focus, float angle, std::int32_t value) override { sum += focus.x + angle + value; }
    void ReleaseTarget() override {}
    // The target has to be at least as large as the 200 x 150 view, since the drawing crops its
    // middle: 256 leaves margins of 28 and 53 pixels.
    std::int32_t GetTargetSide() const override { return 256; }
    SpriteTexture GetTargetTexture() const override { return {this, 256, 256}; }
    float GetScale() const override { return 1.0f; }
    double sum = 0;
};

class LightMiniMapSide final : public MiniMapSide {
public:
    ClientMiniMap& GetClientMiniMap() override { return client; }
    std::unique_ptr<MiniMapDrawing> CreateMiniMap(std::int32_t, std::int32_t) override
    {
        return std::make_unique<LightMiniMap>();
    }
    // Divided by 512, the camera's 1638400 is 3200 and the player's 1638656 is 3200.5, so the
    // fraction shows up in the walk target. The yaw isn't zero, so both the sine and the cosine
    // terms take part in the rotation.
    std::optional<Camera> GetCamera() const override { return Camera{true, 1638400, 0, 1638400, 0.3}; }
    std::optional<Player> GetPlayer() const override { return Player{0, 1638656, 0, 1638656, 1}; }
    std::int32_t GetGroundHeight(std::int32_t, std::int32_t, std::int32_t) const override { return -900; }
    bool HasWorld() const override { return true; }
    std::array<float, 2> GetMouse() const override { return mouse; }
    bool IsMenuOpen() const override { return false; }
    bool IsTargetingTiles() const override { return false; }
    bool AddTargetEntry(std::int32_t, std::int32_t) override { return true; }
    void OnMouseLeave() override {}
    void AddWalkHereEntry(std::int32_t x, std::int32_t z) override { sum += x + z; }
    void BeginMiniMapDraw() override { ++sum; }
    void EndMiniMapDraw() override { ++sum; }

    ClientMiniMap client;
    std::array<float, 2> mouse{60, 70};
    std::int64_t sum = 0;
};

void BM_MiniMapTicks(benchmark::State& state)
{
    // The side is declared before the view, so it is destroyed after it, and the view's raw
    // pointer to it stays valid for the view's whole life. The other Ticks benchmarks keep the
    // same order.
    LightMiniMapSide side;
    MiniMapView view(nullptr, &side);
    view.m_width = 200;
    view.m_height = 150;
    SummingCanvas canvas;
    DrawContext context;
    context.canvas = &canvas;
    FrameContext frame;
    const auto tick = [&](int i) {
        // The pointer runs from x = 60 to 109, which stays inside the view (10 to 210) and left of
        // its centre at 110.
        side.mouse[0] = float(60 + i % 50);
        view.UpdateInput(frame, 10, 20, false, false, true, true);
        view.Draw(&context, 10, 20, 0.0f);
    };
    TimeViewTicks(state, tick);
    benchmark::DoNotOptimize(side.sum + std::int64_t(canvas.sum));
}

void BM_MiniMapDirect(benchmark::State& state)
{
    LightMiniMapSide light;
    LightMiniMap lightMap;
    SummingCanvas summing;
    MiniMapSide& side = Opaque<MiniMapSide>(light);
    MiniMapDrawing& minimap = Opaque<MiniMapDrawing>(lightMap);
    InterfaceCanvas& canvas = Opaque<InterfaceCanvas>(summing);
    const auto tick = [&](int i) {
        light.mouse[0] = float(60 + i % 50);
        ClientMiniMap& client = side.GetClientMiniMap();
        if (client.state == 0 && !side.IsMenuOpen()) {
            const auto mouse = side.GetMouse();
            const std::int32_t dx = std::int32_t(mouse[0]) - 10 - 100, dy = std::int32_t(mouse[1]) - 20 - 75;
            const auto camera = side.GetCamera();
            const float scale = minimap.GetScale();
            const float s = std::sin(float(camera->yaw)), c = std::cos(float(camera->yaw));
            // The offset from the centre is turned by the camera's yaw. At i = 0 it is (-50, -25),
            // which becomes about (-55.2, -9.1). An eighth of that, at scale 1, is added to x and
            // subtracted from z, so 3200.5 gives a target of (3193, 3201) after truncation. With
            // no yaw, a pointer above the centre gives a larger z.
            const double rx = dy * s + dx * c, ry = dy * c - dx * s;
            const auto player = side.GetPlayer();
            if (!side.IsTargetingTiles())
                side.AddWalkHereEntry(std::int32_t(player->x / 512.0 + rx * 0.125 / scale),
                                      std::int32_t(player->z / 512.0 - ry * 0.125 / scale));
        }
        // From here on the tick stands for the drawing, which is a separate call on the view, so
        // the client state, player and camera are asked for again and not reused from the input
        // half.
        ClientMiniMap& drawn = side.GetClientMiniMap();
        const auto player = side.GetPlayer();
        const auto camera = side.GetCamera();
        MiniMapDrawing::Focus focus{player->level, camera->x, camera->y, camera->z};
        // The camera's height is only a placeholder in the focus and is replaced by the ground
        // height under it, taken at the player's level.
        focus.y = side.GetGroundHeight(player->level, focus.x, focus.z);
        side.HasWorld();
        side.BeginMiniMapDraw();
        minimap.Draw(focus, float(-camera->yaw), drawn.drawValue);
        side.EndMiniMapDraw();
        const std::int32_t p = minimap.GetTargetSide();
        // The margins are halved as integers and then scaled to the texture: u = 28 / 256 = 0.109
        // and v = 53 / 256 = 0.207. The vertical pair is passed as 1 - v, then v, which draws the
        // target upside down relative to its rows.
        const float u = float((p - 200) / 2) / float(p), v = float((p - 150) / 2) / float(p);
        canvas.DrawStretched(10, 20, 200, 150, 0xFFFFFFFF, u, 1 - v, 1 - u, v, minimap.GetTargetTexture(), 0, 0, 0);
    };
    for (auto _ : state)
        for (int i = 0; i < kTicks; ++i)
            tick(i);
    benchmark::DoNotOptimize(light.sum + std::int64_t(summing.sum) + std::int64_t(lightMap.sum));
}

// ---- world map

class LightMapState final : public WorldMapState {
public:
    void Draw(DrawContext&, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint8_t b) override
    {
        sum += x + y + w + h + b;
    }
    void DrawLoading(DrawContext&, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void DrawOverlay(DrawContext&, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void ClampScroll() override { ++sum; }
    bool LoadMapData(std::int32_t level, std::int32_t x, std::int32_t z, std::uint8_t) override
    {
        // Success is always reported, so each tick goes on to RefreshResources instead of stopping
        // at the load.
        sum += level + x + z;
        return true;
    }
    void RefreshResources() override { ++sum; }
    bool TranslateCoord(std::array<std::int32_t, 3>& out, const std::array<std::int32_t, 3>& in) const override
    {
        out = in;
        return true;
    }
    std::int64_t sum = 0;
};

class LightWorldMapSide final : public WorldMapSide {
public:
    WorldMapHolder& GetHolder() override { return holder; }
    std::unique_ptr<WorldMapState> CreateState() override { return std::make_unique<LightMapState>(); }
    // The answer follows the parity of the position. The fixed mouse at (150, 120) sums to 270,
    // which is even, so nothing is hovered in these runs.
    bool UpdateHover(std::int32_t x, std::int32_t y) override { return ((x + y) & 1) != 0; }
    std::array<float, 2> GetMouse() const override { return {150, 120}; }
    std::uint32_t GetModifierBits() const override { return 0; }
    std::optional<WorldMapPlayer> GetLocalPlayer() const override { return WorldMapPlayer{0, 0, true, 0, 1638400, 1638400}; }
    void RunTeleport(std::int32_t, std::int32_t, std::int32_t) override {}
    std::int32_t GetPendingMenuAction() const override { return 0; }
    void CloseMenu(std::int32_t, std::int32_t) override {}
    void LayoutMenu(std::int32_t, std::int32_t) override {}
    void ClearPendingMenuAction() override {}
    void SendMessage(std::uint16_t, std::span<const std::uint8_t> body) override { sum += body[0]; }
    void FlushInterfaceBatch() override { ++sum; }
    WorldMapHolder holder;
    std::int64_t sum = 0;
};

void PrepareMap(WorldMapState& state)
{
    // The loaded stage selects the real Draw over DrawLoading. Scroll and target are set to the
    // same value, the middle of the 1600 x 1600 map, so no tick has any scrolling left to do.
    state.loadStage = WorldMapState::kLoaded;
    state.mapWidth = state.mapHeight = 1600;
    state.scrollX = state.targetScrollX = state.scrollY = state.targetScrollY = 800;
}

void BM_WorldMapTicks(benchmark::State& state)
{
    LightWorldMapSide side;
    WorldMapView view(nullptr, &side);
    view.InstallState();
    // This has to follow InstallState, because it dereferences the state in the holder.
    PrepareMap(*side.holder.state);
    view.m_width = 400;
    view.m_height = 300;
    DrawContext context;
    FrameContext frame;
    const auto tick = [&] {
        view.UpdateInput(frame, 0, 0, false, false, true, true);
        view.Draw(&context, 0, 0, 0.0f);
    };
    TimeViewTicks(state, [&](int) { tick(); });
    // The cast holds because CreateState of this side makes nothing but LightMapState objects.
    benchmark::DoNotOptimize(side.sum + static_cast<LightMapState&>(*side.holder.state).sum);
}

void BM_WorldMapDirect(benchmark::State& state)
{
    LightWorldMapSide light;
    light.holder.state = light.CreateState();
    WorldMapSide& side = Opaque<WorldMapSide>(light);
    PrepareMap(*light.holder.state);
    DrawContext context;
    // The view's own fields and its tick's arguments, read from memory as the view reads them.
    struct Fields {
        std::int32_t width = 400, height = 300;
        bool dragged = false, clicked = false, pressed = false;
    } stored;
    const Fields& fields = *HidePointer(&stored);
    const auto tick = [&] {
        WorldMapHolder& holder = side.GetHolder();
        WorldMapState* map = holder.state.get();
        if (!map)
            return;
        const auto mouse = side.GetMouse();
        if (side.UpdateHover(std::int32_t(mouse[0]), std::int32_t(mouse[1])))
            holder.hovered = true;
        // Both tests are false with the stored fields, so the tick always goes on. They are kept
        // because reading the fields is part of what the view pays for.
        if (fields.clicked || (fields.pressed && holder.dragState > 0))
            return;
        if (holder.dragState > 0 && !fields.dragged)
            side.GetPendingMenuAction();
        holder.dragState = 0;
        if (const auto player = side.GetLocalPlayer(); player && player->hasEntity) {
            // The divisions are exact, 1638400 / 512 = 3200, so each tick adds 0 + 3200 + 3200 to
            // the map's sum.
            if (map->LoadMapData(player->level, player->x / 512, player->z / 512, player->mapByte)) {
                // At rest: the zoom and scroll already at their targets.
                if (map->zoom != map->targetZoom || map->scrollX != map->targetScrollX ||
                    map->scrollY != map->targetScrollY)
                    map->ClampScroll();
                map->RefreshResources();
            }
        }
        if (holder.sendClick)
            holder.sendClick = false;

        // The holder is asked for again because this half stands for the separate draw call, which
        // can't rely on what the input step found.
        WorldMapState* drawn = side.GetHolder().state.get();
        if (!drawn)
            return;
        side.FlushInterfaceBatch();
        if (drawn->loadStage == WorldMapState::kLoaded) {
            const auto player = side.GetLocalPlayer();
            drawn->Draw(context, 0, 0, fields.width, fields.height, player ? player->mapByte : 0);
        } else {
            drawn->DrawLoading(context, 0, 0, fields.width, fields.height);
        }
    };
    for (auto _ : state)
        for (int i = 0; i < kTicks; ++i)
            tick();
    benchmark::DoNotOptimize(light.sum + static_cast<LightMapState&>(*light.holder.state).sum);
}

// ---- cutscene layer

class LightCutsceneSide final : public CutsceneLayerSide {
public:
    bool DrawPlaying(DrawContext&, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override
    {
        sum += x + y + w + h;
        return true;
    }
    void Stop(std::uint32_t) override {}
    void SetFinishedHandler(const void* o, FinishedHandler h) override
    {
        // The owner is kept as a bare address to be handed back by GetFinishedHandlerOwner and is
        // never dereferenced here.
        owner = o;
        handler = std::move(h);
    }
    const void* GetFinishedHandlerOwner() const override { return owner; }
    void RunFinishedHook(const ScriptHook&, std::uint64_t, kor::shared_ptr<Component>, std::uint32_t) override {}
    const void* owner = nullptr;
    FinishedHandler handler;
    std::int64_t sum = 0;
};

void BM_CutsceneLayerTicks(benchmark::State& state)
{
    LightCutsceneSide side;
    CutsceneLayer layer(nullptr, &side);
    layer.m_width = 640;
    layer.m_height = 360;
    DrawContext context;
    FrameContext frame;
    const auto tick = [&] {
        layer.UpdateInput(frame, 0, 0, false, false, false, true);
        layer.Draw(&context, 5, 6, 0.0f);
    };
    TimeViewTicks(state, [&](int) { tick(); });
    benchmark::DoNotOptimize(side.sum);
}

void BM_CutsceneLayerDirect(benchmark::State& state)
{
    LightCutsceneSide light;
    CutsceneLayerSide& side = Opaque<CutsceneLayerSide>(light);
    DrawContext context;
    // One call a tick, adding 5 + 6 + 640 + 360 = 1011, is the whole reference. Whatever the
    // layer's input step costs therefore counts entirely as the view's overhead in the ratio.
    for (auto _ : state)
        for (int i = 0; i < kTicks; ++i)
            side.DrawPlaying(context, 5, 6, 640, 360);
    benchmark::DoNotOptimize(light.sum);
}

// ---- message card

void ShowCard(kor::ui::testing::FakeMessageCardSide& side)
{
    // A card view must exist by now, since lastView is dereferenced. The Ticks benchmark builds
    // its CRMView first, and the Direct one calls CreateCardView first.
    kor::ui::testing::ScriptedCardView& card = *side.lastView;
    // Rectangles are fractions of the card, as x, y, width and height, so these images fill the
    // top left and bottom right quarters. Two image requests follow, one for each rectangle.
    card.card.imageRects = {{0, 0, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    card.card.labels = {{"Offer", 0, {0, 0, 1, 1}, 1, 1}, {"Body text", 0, {0.1f, 0.5f, 0.8f, 0.5f}, 0, 0}};
    card.requests.push_back(std::make_unique<kor::ui::testing::CannedImageRequest>(true));
    card.requests.push_back(std::make_unique<kor::ui::testing::CannedImageRequest>(true));
    card.states = {2};
}

void BM_MessageCardTicks(benchmark::State& state)
{
    kor::ui::testing::FakeMessageCardSide side;
    CRMView view(&side);
    view.m_width = 300;
    view.m_height = 200;
    // Labels carry an index into this list, not a font id. Both labels of the card use index 0, so
    // a single entry is enough.
    view.m_availableFonts = {495};
    ShowCard(side);
    // The second and third texts are both non-empty, as are their copies in the Direct half's
    // Fields. That matters because an empty one would remove the top band there.
    view.Init("https://cards.example/feed", "https://cards.example/svc", "promo", -1);
    SummingCanvas canvas;
    SummingText text;
    DrawContext context;
    context.canvas = &canvas;
    context.text = &text;
    FrameContext frame;
    const auto tick = [&] {
        view.UpdateInput(frame, 0, 0, false, false, true, true);
        view.Draw(&context, 0, 0, 0.0f);
    };
    TimeViewTicks(state, [&](int) { tick(); });
    benchmark::DoNotOptimize(text.sum + std::int64_t(canvas.sum));
}

void BM_MessageCardDirect(benchmark::State& state)
{
    kor::ui::testing::FakeMessageCardSide side;
    auto made = side.CreateCardView();
    ShowCard(side);
    kor::crm::View& card = Opaque<kor::crm::View>(*made);
    // The step and the taking of the requests are done once, outside the timing. The image slots
    // are then filled with two local textures, so the timed ticks only ever draw images that are
    // already there.
    card.Step();
    auto requests = card.TakeImageRequests();
    kor::ui::testing::CardTexture firstImage, secondImage;
    SummingCanvas summing;
    SummingText summingText;
    InterfaceCanvas& canvas = Opaque<InterfaceCanvas>(summing);
    InterfaceTextDrawer& text = Opaque<InterfaceTextDrawer>(summingText);
    MessageCardSide& cardSide = Opaque<MessageCardSide>(side);
    // The view's own fields, read from memory as the view reads them: its size, look, fonts, the
    // texts that decide the top band and the images' slots.
    struct Fields {
        std::int32_t width = 300, height = 200;
        std::uint32_t colour = 0xffffff;
        std::uint8_t alpha = 255;
        std::vector<std::int32_t> fonts{495};
        std::string serviceAddress = "https://cards.example/svc", serviceText = "promo";
        std::vector<const ComponentTexture*> images;
    } stored;
    stored.images = {&firstImage, &secondImage};
    const Fields& fields = *HidePointer(&stored);
    TextStyle style;
    // An index outside the list gives -1, and the label loop skips such a label. Index 0 gives 495
    // here and index 1 would give -1.
    const auto fontOf = [&fields](std::int32_t index) {
        return index >= 0 && std::size_t(index) < fields.fonts.size() ? fields.fonts[std::size_t(index)] : -1;
    };
    const auto tick = [&] {
        card.GetState();
        card.Step();
        card.GetState();
        card.GetState();
        const kor::crm::Card* shown = card.GetCard();
        const bool topBand = !fields.serviceAddress.empty() && !fields.serviceText.empty() && !shown->labels.empty();
        const std::int32_t band =
            topBand ? cardSide.MeasureTextHeight(fontOf(shown->labels[0].fontIndex), shown->labels[0].text, fields.width)
                    : 0;
        // Everything but the first label is laid out in what the band leaves. If the band were 20
        // high, h would be 180 and the second image would start at y = 20 + 90 = 110 with a size
        // of 150 x 90.
        const std::int32_t h = fields.height - band;
        // The shift binds tighter than the or, so the alpha lands in the low byte: 0xffffff and
        // 255 give 0xffffffff.
        const std::uint32_t colour = fields.colour << 8 | fields.alpha;
        // The shorter of the two lists sets the limit, so a rectangle without an image, or the
        // reverse, is never read past the end. An empty slot is skipped below without shifting the
        // others.
        const std::size_t images = std::min(fields.images.size(), shown->imageRects.size());
        for (std::size_t i = 0; i < images; ++i) {
            if (!fields.images[i])
                continue;
            const kor::crm::CardRect& r = shown->imageRects[i];
            canvas.DrawStretched(float(std::int32_t(fields.width * r.x)), float(band + std::int32_t(h * r.y)),
                                 float(std::int32_t(fields.width * r.w)), float(std::int32_t(h * r.h)), colour, 0, 0, 1,
                                 1, fields.images[i]->GetTexture(), 0, 0, 0);
        }
        // In the same layout as the colour above, this is black with the card's own alpha, so the
        // shadow fades together with the text.
        style.shadowColour = fields.alpha;
        for (std::size_t i = 0; i < shown->labels.size(); ++i) {
            const kor::crm::CardLabel& label = shown->labels[i];
            const std::int32_t font = fontOf(label.fontIndex);
            if (font < 0 || !text.IsFontReady(font))
                continue;
            style.fontId = font;
            style.alignHorizontal = label.alignHorizontal;
            style.alignVertical = label.alignVertical;
            // The first label fills the band from y = 0 over its full height and ignores its own
            // vertical rectangle. The second starts at x = 30, is 240 wide, and is placed below
            // the band.
            const bool inBand = topBand && i == 0;
            text.DrawTextInBox(style, label.text, colour, std::int32_t(fields.width * label.rect.x),
                               inBand ? 0 : band + std::int32_t(h * label.rect.y),
                               std::int32_t(fields.width * label.rect.w), inBand ? band : std::int32_t(h * label.rect.h),
                               std::nullopt);
        }
    };
    for (auto _ : state)
        for (int i = 0; i < kTicks; ++i)
            tick();
    benchmark::DoNotOptimize(summingText.sum + std::int64_t(summing.sum));
}

// PrintRatios finds the runs by these function names written as strings, which the compiler can't
// check, so a renamed benchmark has to be renamed there as well.
BENCHMARK(BM_GameViewTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameViewDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MiniMapTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MiniMapDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldMapTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldMapDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CutsceneLayerTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CutsceneLayerDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageCardTicks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageCardDirect)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "10,000 view ticks / the same calls straight into the fakes (goal: 1.5 at most):",
                                {{"BM_GameViewTicks", "BM_GameViewDirect"},
                                 {"BM_MiniMapTicks", "BM_MiniMapDirect"},
                                 {"BM_WorldMapTicks", "BM_WorldMapDirect"},
                                 {"BM_CutsceneLayerTicks", "BM_CutsceneLayerDirect"},
                                 {"BM_MessageCardTicks", "BM_MessageCardDirect"}});
    // Only the Ticks runs carry this counter, as TimeViewTicks alone sets it. A run can be absent,
    // for example when a filter left it out, and is then passed over.
    for (const char* name : {"BM_GameViewTicks", "BM_MiniMapTicks", "BM_WorldMapTicks", "BM_CutsceneLayerTicks",
                             "BM_MessageCardTicks"})
        if (const kor::bench::RecordedRun* run = kor::bench::FindRun(runs, name))
            std::printf("  %s allocations per tick: %.3f\n", name, run->Counter("allocs/tick"));
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios); }
