/*
 * Runs the world map's two layers, which share one state object kept in the side's holder. The
 * larger view installs that state and lets it go, loads and eases the map, and turns the mouse
 * into drags, menu actions and click messages. The overview only draws the same state and moves
 * its scroll. Registration stores the side that the factories hand to new views, so it has to run
 * before a view is created; the hook then installs the state. Until there is a side and a state,
 * drawing and input return early.
 */
#include "ui/components/WorldMapViews.h"

#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/src/ViewPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace kor::ui {

namespace {

WorldMapSide* g_worldMapSide = nullptr;

constexpr std::uint32_t kTeleportModifier = 1u << 2;

// value within 0 .. size - 1 (0 for an empty size).
std::int32_t ClampToMap(std::int64_t value, std::int32_t size)
{
    // The lower bound is applied last, so size 0, whose upper bound is -1, still gives 0. The
    // 64-bit value lets callers pass sums that would overflow 32 bits.
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(value, size - 1)));
}

// Screen pixels per 8 map units at zoom.
std::int32_t PixelsPerEight(float zoom)
{
    // Half the zoom per map unit, rounded up to whole pixels per block of 8: zoom 3.0 gives 12,
    // zoom 2.1 gives 8.4 and so 9.
    const double g = std::ceil(static_cast<double>(zoom) * 8.0 * 0.5);
    // Written as a negated test so that a NaN zoom also ends up as 0.
    if (!(g > 0.0))
        return 0;
    // The cap keeps the conversion to an integer in range, even for an infinite zoom.
    return static_cast<std::int32_t>(std::min(g, 1.0e6));
}

// The ready map's step towards its targets: zoom, then scroll; then its overlays and resources.
void EaseTowardsTargets(WorldMapState& state)
{
    bool changed = false;
    if (state.zoom != state.targetZoom) {
        // A tenth of the current zoom, so the change is proportional: from 4 towards 8 the first
        // steps reach 4.4 and 4.84. The last step lands exactly on the target, which lets the
        // inequality test above end the easing.
        const float step = state.zoom / 10.0f;
        if (state.zoom < state.targetZoom)
            state.zoom = state.zoom + step >= state.targetZoom ? state.targetZoom : state.zoom + step;
        else
            state.zoom = state.zoom - step <= state.targetZoom ? state.targetZoom : state.zoom - step;
        changed = true;
    }
    // Each axis moves by distance / min(|distance|, 8): 2 per tick from 16 away, then 1.
    const auto approach = [&changed](std::int32_t& value, std::int32_t target) {
        const std::int64_t distance = std::int64_t{target} - value;
        if (distance == 0)
            return;
        // The divisor keeps the sign of the distance and is never larger than it, so the step
        // can't be 0: 80 away moves 10, 20 away moves 2, -5 away moves -1.
        value = static_cast<std::int32_t>(value + distance / std::min<std::int64_t>(std::llabs(distance), 8));
        changed = true;
    };
    approach(state.scrollX, state.targetScrollX);
    approach(state.scrollY, state.targetScrollY);
    if (changed)
        state.ClampScroll();
    // Runs on every call, also when zoom and scroll already stand at their targets.
    state.RefreshResources();
}

using view_pixels::FloorSaturated;
using view_pixels::TruncSaturated;

kor::shared_ptr<Component> CreateWorldMapView(const ComponentEnvironment& environment)
{
    return kor::shared_ptr<Component>(new WorldMapView(environment.layoutHost, g_worldMapSide));
}

kor::shared_ptr<Component> CreateWorldMapOverview(const ComponentEnvironment& environment)
{
    return kor::shared_ptr<Component>(new WorldMapOverview(environment.layoutHost, g_worldMapSide));
}

void InstallWorldMapState(const ComponentEnvironment&, Component& view)
{
    // The hook receives a plain Component, so the content kind has to be checked before the
    // downcast.
    if (view.GetContentType() == WorldMapView::kContentKind)
        static_cast<WorldMapView&>(view).InstallState();
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> EncodeWorldMapClick(std::int32_t level, std::int32_t x, std::int32_t z)
{
    // The limits are the field widths used below, 2 bits for level and 14 each for x and z; a
    // larger value would spill into its neighbour.
    if (level < 0 || level > 3 || x < 0 || x > 16383 || z < 0 || z > 16383)
        return std::nullopt;
    // Level 1, x 3200, z 3200 packs to 0x13200C80. The bytes go out low half first, each half high
    // byte first: 0C 80 13 20.
    const std::uint32_t v = static_cast<std::uint32_t>(level) << 28 | static_cast<std::uint32_t>(x) << 14 |
                            static_cast<std::uint32_t>(z);
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v),
                                       static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16)};
}

WorldMapView::WorldMapView(InterfaceHost* host, WorldMapSide* side)
    : Layer(host), m_side(side), m_holder(side ? &side->GetHolder() : nullptr)
{
}

WorldMapView::~WorldMapView()
{
    // Another view may have installed its own state since. Its higher serial then differs from
    // m_installed, and this destructor leaves the newer state alone. An m_installed of 0 means
    // this view installed nothing.
    if (m_holder && m_installed != 0 && m_holder->serial == m_installed)
        m_holder->state.reset();
}

void WorldMapView::InstallState()
{
    if (!m_side)
        return;
    m_holder->state = m_side->CreateState();
    m_installed = ++m_holder->serial;
}

void WorldMapView::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    // Takes the byte left by UpdateInput and resets it ahead of the early returns, so it serves
    // one draw at most. With -1 the player is asked here instead, and without a player the byte
    // stays 0.
    const std::int32_t tickMapByte = std::exchange(m_tickMapByte, -1);
    if (!m_side || !context)
        return;
    WorldMapState* state = m_holder->state.get();
    if (!state)
        return;
    m_side->FlushInterfaceBatch();
    if (state->loadStage == WorldMapState::kLoaded) {
        std::uint8_t mapByte = 0;
        if (tickMapByte >= 0) {
            mapByte = static_cast<std::uint8_t>(tickMapByte);
        } else if (const std::optional<WorldMapPlayer> player = m_side->GetLocalPlayer()) {
            mapByte = player->mapByte;
        }
        state->Draw(*context, x, y, m_width, m_height, mapByte);
    } else {
        state->DrawLoading(*context, x, y, m_width, m_height);
    }
}

void WorldMapView::UpdateInput(const FrameContext&, std::int32_t x, std::int32_t y, bool clicked, bool pressed, bool,
                               bool)
{
    m_tickMapByte = -1;
    if (!m_side)
        return;
    WorldMapHolder& holder = *m_holder;
    WorldMapState* state = holder.state.get();
    if (!state)
        return;
    const std::array<float, 2> mouse = m_side->GetMouse();
    const std::int32_t mx = TruncSaturated(mouse[0]);
    const std::int32_t my = TruncSaturated(mouse[1]);
    if (m_side->UpdateHover(mx, my))
        holder.hovered = true;

    // Click and drag ticks return early: they neither load map data, ease, nor send. A click
    // recorded by OnClick therefore goes out on a later tick that has no click or drag.
    if (clicked) {
        OnClick(holder, *state, x, y, mx, my);
        return;
    }
    if (pressed && holder.dragState > 0) {
        OnDrag(holder, *state, mx, my);
        return;
    }
    // Reached with a drag state above 0 only once the button is no longer held. A press that never
    // moved counts as a plain click and runs the menu action; a real drag does not.
    if (holder.dragState > 0 && !m_dragged)
        RunPendingMenuAction();
    holder.dragState = 0;

    const std::optional<WorldMapPlayer> player = m_side->GetLocalPlayer();
    m_tickMapByte = player ? player->mapByte : 0;
    if (player && player->hasEntity) {
        // Easing waits until the load reports success, since it works on the ready map.
        if (state->LoadMapData(player->level, player->x / 512, player->z / 512, player->mapByte))
            EaseTowardsTargets(*state);
    }
    if (holder.sendClick)
        SendClick(holder);
}

void WorldMapView::OnDrag(WorldMapHolder& holder, WorldMapState& state, std::int32_t mx, std::int32_t my)
{
    // State 1 is a press that hasn't moved, state 2 a drag. Scroll and press point are recorded at
    // the change, and returning to the press point later doesn't end the drag.
    if (holder.dragState == 1 && (mx != m_pressX || my != m_pressY)) {
        state.dragStartScrollX = state.scrollX;
        state.dragStartScrollY = state.scrollY;
        state.dragStartMouseX = m_pressX;
        state.dragStartMouseY = m_pressY;
        holder.dragState = 2;
    }
    if (holder.dragState == 1)
        return;
    m_dragged = true;
    // At a zoom that shows nothing the drag moves nothing.
    const double p = PixelsPerEight(state.zoom) * 0.125;
    if (p > 0.0) {
        // Computed from the recorded start each tick, so rounding doesn't add up. At zoom 2, p is
        // 1: moving the mouse 10 pixels right lowers scrollX by 10, and 10 pixels down raises
        // scrollY by 10, because map z grows upwards.
        const std::int32_t tx =
            ClampToMap(std::int64_t{FloorSaturated((m_pressX - mx) / p)} + state.dragStartScrollX, state.mapWidth);
        const std::int32_t ty =
            ClampToMap(std::int64_t{state.dragStartScrollY} - FloorSaturated((m_pressY - my) / p), state.mapHeight);
        // The targets follow the scroll, otherwise easing would pull the map back after the drag.
        state.scrollX = state.targetScrollX = tx;
        state.scrollY = state.targetScrollY = ty;
        state.ClampScroll();
    }
}

void WorldMapView::RunPendingMenuAction()
{
    const std::int32_t action = m_side->GetPendingMenuAction();
    if (action == 1)
        m_side->CloseMenu(m_pressX, m_pressY);
    else if (action == 2)
        m_side->LayoutMenu(m_pressX, m_pressY);
    if (action != 0)
        m_side->ClearPendingMenuAction();
}

void WorldMapView::SendClick(WorldMapHolder& holder)
{
    if (const auto payload = EncodeWorldMapClick(m_clicked[0], m_clicked[1], m_clicked[2]))
        m_side->SendMessage(WorldMapSide::kClickMessage, *payload);
    // Cleared even when the position couldn't be encoded, so such a click is dropped and not tried
    // again.
    holder.sendClick = false;
}

void WorldMapView::OnClick(WorldMapHolder& holder, WorldMapState& state, std::int32_t x, std::int32_t y,
                           std::int32_t mx, std::int32_t my)
{
    const std::int32_t g = PixelsPerEight(state.zoom);
    if (g > 0) {
        const double h = g;
        // Places the map's left edge so that scrollX falls on the middle of the view. With width
        // 400, x 0, zoom 2 (g 8) and scrollX 80, left is 200 - 80 = 120; a click at 200 then maps
        // back to 80 before the origin is added.
        const std::int64_t left = std::int64_t{TruncSaturated(m_width * 0.5 - state.scrollX * 0.125 * h)} + x;
        const std::int64_t bottom =
            std::int64_t{TruncSaturated((state.scrollY + 0.5) * 0.125 * h + m_height * 0.5)} + y;
        const std::int64_t right = left + std::int64_t{g} * (state.mapWidth / 8);
        const std::int64_t top = bottom - std::int64_t{g} * (state.mapHeight / 8);
        if (mx >= left && my <= bottom && mx <= right && my >= top) {
            const std::array<std::int32_t, 3> position{
                0, FloorSaturated((mx - left) / h * 8.0 + 0.5) + state.originX,
                FloorSaturated((bottom - my) / h * 8.0 + 0.5) + state.originZ};
            if (state.TranslateCoord(m_clicked, position)) {
                const std::optional<WorldMapPlayer> player = m_side->GetLocalPlayer();
                // A convenience only: the server decides whether the teleport happens.
                if ((m_side->GetModifierBits() & kTeleportModifier) && player && player->privilege > 0) {
                    m_side->RunTeleport(m_clicked[0], m_clicked[1], m_clicked[2]);
                    // Leaves before the press is recorded, so a teleport neither starts a drag nor
                    // queues a click message.
                    return;
                }
                holder.sendClick = true;
            }
        }
    }
    // Also reached for clicks outside the map, which can still begin a drag or a menu action.
    holder.dragState = 1;
    m_dragged = false;
    m_pressX = mx;
    m_pressY = my;
}

WorldMapOverview::WorldMapOverview(InterfaceHost* host, WorldMapSide* side)
    : Layer(host), m_side(side), m_holder(side ? &side->GetHolder() : nullptr)
{
}

void WorldMapOverview::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    if (!m_side || !context)
        return;
    WorldMapState* state = m_holder->state.get();
    if (!state)
        return;
    m_side->FlushInterfaceBatch();
    state->DrawOverlay(*context, x, y, m_width, m_height);
}

void WorldMapOverview::UpdateInput(const FrameContext&, std::int32_t x, std::int32_t y, bool, bool pressed, bool,
                                   bool)
{
    if (!pressed || !m_side)
        return;
    WorldMapState* state = m_holder->state.get();
    // An empty overview or map has no position to point at.
    if (!state || m_width <= 0 || m_height <= 0 || state->mapWidth <= 0 || state->mapHeight <= 0)
        return;
    const std::array<float, 2> mouse = m_side->GetMouse();
    float fy = (mouse[1] - static_cast<float>(y)) / static_cast<float>(m_height);
    float fx = (mouse[0] - static_cast<float>(x)) / static_cast<float>(m_width);
    const float a = static_cast<float>(state->mapWidth) / static_cast<float>(state->mapHeight);
    if (a > 1.0f)
        fy = std::clamp((fy - 0.5f) / a + 0.5f, 0.0f, 1.0f);
    else if (a < 1.0f)
        fx = std::clamp((fx - 0.5f) / a + 0.5f, 0.0f, 1.0f);
    // Setting the targets as well makes the map jump instead of easing. The vertical fraction is
    // flipped because the mouse counts from the top and scrollY from the bottom.
    state->scrollX = state->targetScrollX = TruncSaturated(static_cast<double>(state->mapWidth) * fx);
    state->scrollY = state->targetScrollY = TruncSaturated(static_cast<double>(state->mapHeight) * (1.0f - fy));
    state->ClampScroll();
}

void RegisterWorldMapClasses(WorldMapSide* side)
{
    // Kept as a raw pointer that views copy, along with the address of its holder, so the side
    // must outlive them. Their destructors still read the holder.
    g_worldMapSide = side;
    RegisterContentKindClass(WorldMapView::kContentKind, &CreateWorldMapView);
    RegisterContentKindClass(WorldMapOverview::kContentKind, &CreateWorldMapOverview);
    SetWorldMapViewHook(&InstallWorldMapState);
}

}  // namespace kor::ui
