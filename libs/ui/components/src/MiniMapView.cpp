/*
 * Shows a minimap inside a component and turns the mouse over it into zoom steps or menu entries
 * for a tile. Draw creates the minimap on first use, publishes a plain pointer to it in the shared
 * ClientMiniMap, follows size changes and stretches the middle of the rendered target over the
 * box. UpdateInput does nothing until Draw has made the minimap, whose scale it needs to find the
 * tile. The zoom lives in ClientMiniMap: the wheel writes it, and Draw may round it after a
 * resize.
 */
#include "ui/components/MiniMapView.h"

#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/FrameContext.h"
#include "ui/components/src/ViewPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kor::ui {

namespace {

MiniMapSide* g_miniMapSide = nullptr;

kor::shared_ptr<Component> CreateMiniMapView(const ComponentEnvironment& environment)
{
    return kor::shared_ptr<Component>(new MiniMapView(environment.layoutHost, g_miniMapSide));
}

using view_pixels::TruncSaturated;

}  // namespace

// Rounds a zoom up to a power of two counted in units of 1/512: 3.0 is 1536 units, which rises to
// 2048 and gives 4.0, while 4.0 stays. Zero, negative values and a zoom that is not a number come
// back unchanged.
float NormaliseMiniMapZoom(float zoom)
{
    if (!(zoom > 0.0f))
        return zoom;
    // The cap bounds the loop for huge or infinite zooms; it then stops at 2 to the power 30.
    const double units = std::min(static_cast<double>(zoom) * 512.0, 1.0e9);
    double power = 1.0;
    while (power < units)
        power *= 2.0;
    return static_cast<float>(power / 512.0);
}

MiniMapView::MiniMapView(InterfaceHost* host, MiniMapSide* side) : Layer(host), m_side(side) {}

MiniMapView::~MiniMapView()
{
    if (m_side && m_minimap) {
        ClientMiniMap& client = m_side->GetClientMiniMap();
        // The shared pointer is cleared if it still names this view's minimap. Another view may
        // have published its own since, and that one must stay.
        if (client.minimap == m_minimap.get())
            client.minimap = nullptr;
    }
}

// Normally centres on the camera, with the height taken from the ground there. When the player is
// further than kFarFromFocus on either axis, the player's position is used instead. Without a
// player or a valid camera there is no result. The caller must have tested m_side.
std::optional<std::pair<MiniMapDrawing::Focus, float>> MiniMapView::GetFocusAndAngle() const
{
    const std::optional<MiniMapSide::Player> player = m_side->GetPlayer();
    const std::optional<MiniMapSide::Camera> camera = m_side->GetCamera();
    if (!player || !camera || !camera->valid)
        return std::nullopt;
    MiniMapDrawing::Focus focus{player->level, camera->x, camera->y, camera->z};
    // Widened to 64 bits so that the difference of two distant positions cannot overflow.
    if (std::llabs(std::int64_t{player->x} - camera->x) > kFarFromFocus ||
        std::llabs(std::int64_t{player->z} - camera->z) > kFarFromFocus) {
        focus.x = player->x;
        focus.y = player->y;
        focus.z = player->z;
    } else {
        focus.y = m_side->GetGroundHeight(player->level, focus.x, focus.z);
    }
    return std::make_pair(focus, static_cast<float>(-camera->yaw));
}

void MiniMapView::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    if (!m_side || !context)
        return;
    ClientMiniMap& client = m_side->GetClientMiniMap();
    // In state 2 the box is painted black and the minimap is neither created nor drawn.
    if (client.state == 2) {
        if (context->canvas)
            context->canvas->FillRect(x, y, m_width, m_height, 0x000000FF, 1);
        return;
    }
    const auto focus = GetFocusAndAngle();
    if (!m_minimap) {
        m_minimap = m_side->CreateMiniMap(m_width, m_height);
        if (!m_minimap)
            return;
        m_minimap->width = m_width;
        m_minimap->height = m_height;
        client.minimap = m_minimap.get();
    } else if (m_minimap->width != m_width || m_minimap->height != m_height) {
        m_minimap->width = m_width;
        m_minimap->height = m_height;
        m_minimap->ReleaseTarget();
        m_minimap->Resize(m_width, m_height);
        const float zoom = NormaliseMiniMapZoom(client.zoom);
        // A zoom of 2.2 left by the wheel becomes 4.0 here. When the value changes, the caches are
        // marked invalid, and they are reset around the focus if there is one.
        if (zoom != client.zoom) {
            client.zoom = zoom;
            m_minimap->cacheValid = false;
            if (focus)
                m_minimap->ResetCaches(focus->first.x / kFarFromFocus, focus->first.z / kFarFromFocus);
            m_minimap->SetZoom(zoom);
            m_minimap->zoomChanged = true;
        }
        m_minimap->redraw = true;
    }
    // Creation and resizing have already happened at this point, so a missing focus or world holds
    // back just the map picture.
    if (!focus || !m_side->HasWorld())
        return;
    m_side->BeginMiniMapDraw();
    m_minimap->Draw(focus->first, focus->second, client.drawValue);
    m_side->EndMiniMapDraw();
    // The centre of the square target fills the component.
    const std::int32_t side = m_minimap->GetTargetSide();
    if (side <= 0 || !context->canvas)
        return;
    // Cuts equal margins off the square target: side 512 and width 200 leave 156 on either side,
    // so u runs from 156/512 to 356/512. The v values are passed in reverse, which flips the
    // picture vertically.
    const float u = static_cast<float>((side - m_width) / 2) / static_cast<float>(side);
    const float v = static_cast<float>((side - m_height) / 2) / static_cast<float>(side);
    context->canvas->DrawStretched(static_cast<float>(x), static_cast<float>(y), static_cast<float>(m_width),
                                   static_cast<float>(m_height), 0xFFFFFFFF, u, 1.0f - v, 1.0f - u, v,
                                   m_minimap->GetTargetTexture(), 0.0f, 0.0f, 0.0f);
}

void MiniMapView::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool, bool, bool, bool)
{
    if (!m_side || !m_minimap)
        return;
    ClientMiniMap& client = m_side->GetClientMiniMap();
    if (client.state != 0 || m_side->IsMenuOpen())
        return;
    const std::array<float, 2> mouse = m_side->GetMouse();
    std::int32_t dx = TruncSaturated(mouse[0]) - x;
    std::int32_t dy = TruncSaturated(mouse[1]) - y;
    if (dx < 0 || dx > m_width || dy < 0 || dy > m_height)
        return;
    if (frame.wheelSteps != 0) {
        // One wheel step changes the zoom by 0.2 within 1 to 7, so two positive steps take 3.0 to
        // 2.6. The call then ends without a menu entry.
        client.zoom = std::clamp(static_cast<float>(client.zoom - frame.wheelSteps / 5.0), 1.0f, 7.0f);
        return;
    }
    dx -= m_width / 2;
    dy -= m_height / 2;
    const std::optional<MiniMapSide::Camera> camera = m_side->GetCamera();
    const float scale = m_minimap->GetScale();
    // A minimap without a scale maps the pointer to no tile.
    if (!camera || !(scale != 0.0f) || !std::isfinite(scale))
        return;
    const float sinYaw = std::sin(static_cast<float>(camera->yaw));
    const float cosYaw = std::cos(static_cast<float>(camera->yaw));
    // Turns the offset from the centre by the camera's yaw, to match the negated yaw given to the
    // minimap's Draw. At yaw 0 it stays (dx, dy).
    const double rx = dy * sinYaw + dx * cosYaw;
    const double ry = dy * cosYaw - dx * sinYaw;
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
    if (const std::optional<MiniMapSide::Player> player = m_side->GetPlayer()) {
        // A tile is 512 units, and k moves a larger player's centre back to its first tile: size 1
        // gives 0, size 2 gives 256. At scale 1 a tile covers 8 pixels, so x 5120 and rx 16 give
        // tile 12. The vertical offset is subtracted, so moving up raises tileZ at yaw 0.
        const std::int64_t k = (std::int64_t{player->size} * 512 - 512) / 2;
        tileX = TruncSaturated((player->x - k) / 512.0 + rx * 0.125 / scale);
        tileZ = TruncSaturated((player->z - k) / 512.0 - ry * 0.125 / scale);
    }
    if (m_side->IsTargetingTiles()) {
        if (!m_side->AddTargetEntry(tileX, tileZ))
            m_side->OnMouseLeave();
        return;
    }
    m_side->AddWalkHereEntry(tileX, tileZ);
}

void RegisterMiniMapClass(MiniMapSide* side)
{
    // Stored before registration, because each new view copies this pointer when it is created.
    g_miniMapSide = side;
    RegisterContentKindClass(MiniMapView::kContentKind, &CreateMiniMapView);
}

}  // namespace kor::ui
