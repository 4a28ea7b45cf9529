/*
 * Draws the game world into a component's box and turns the mouse position into entries for that
 * view. Draw sizes the render targets, renders and composites the scene, then adds the overlay and
 * the black bars. UpdateInput measures those bars, publishes the view's rectangle and decides
 * whether entries are built anew or the kept ones put back. All world access goes through the
 * side, and without one both methods do nothing.
 */
#include "ui/components/GameView.h"

#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/src/ViewPixels.h"

#include <algorithm>
#include <cmath>

namespace kor::ui {

namespace {

GameViewSide* g_gameViewSide = nullptr;

kor::shared_ptr<Component> CreateGameView(const ComponentEnvironment& environment)
{
    // UpdateInput locks m_self to name this view as the current one, so it is set before the view
    // is handed out.
    kor::shared_ptr<GameView> view(new GameView(environment.layoutHost, g_gameViewSide));
    view->m_self = view;
    return view;
}

using view_pixels::RoundSaturated;
using view_pixels::TruncSaturated;

}  // namespace

GameView::GameView(InterfaceHost* host, GameViewSide* side) : Layer(host), m_side(side) {}

void GameView::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    if (!m_side)
        return;
    // With world drawing off, the drawn mark is cleared and the call ends before SetGameViewDrawn
    // at the bottom.
    if (!m_side->IsWorldDrawingOn()) {
        m_side->ClearWorldDrawn();
        return;
    }
    if (!m_side->HasWorld())
        return;
    // At least one pixel each way, so an empty box still yields a rectangle to convert.
    const std::int32_t w = std::max(1, m_width);
    const std::int32_t h = std::max(1, m_height);
    const std::array<float, 2> topLeft = m_side->InterfaceToScreen(static_cast<float>(x), static_cast<float>(y));
    const std::array<float, 2> bottomRight =
        m_side->InterfaceToScreen(static_cast<float>(x) + static_cast<float>(w), static_cast<float>(y) + static_cast<float>(h));
    const std::int32_t x0 = RoundSaturated(topLeft[0]);
    const std::int32_t y0 = RoundSaturated(topLeft[1]);
    // Both corners are rounded first and the size is their difference, so views that share an edge
    // meet without a gap. Edges at 10.4 and 20.6 become 10 and 21, a width of 11.
    const GameViewSide::Rect view{x0, y0, RoundSaturated(bottomRight[0]) - x0, RoundSaturated(bottomRight[1]) - y0};
    // The targets are rebuilt only when the side reports a changed size, and before the scene is
    // drawn into them.
    if (m_side->SetRenderSize(view.w, view.h))
        m_side->RecreateRenderTargets();
    if (!m_side->IsAutoConfigurationRunning()) {
        m_side->DrawScene(view);
        // The scene is rendered in screen pixels but composited in interface coordinates, hence
        // the two rectangles.
        if (context && context->canvas)
            m_side->CompositeScene(*context->canvas, {x, y, m_width, m_height});
        if (m_side->IsOverlayEnabled()) {
            // A height of -1 counts as unset. If the font cannot give one yet, it stays -1 and the
            // next overlay draw asks again.
            if (m_side->GetOverlayLineHeight() == -1) {
                if (const std::optional<std::int32_t> height = m_side->GetDefaultFontLineHeight())
                    m_side->SetOverlayLineHeight(*height);
            }
            m_side->BeginOverlay({x, y, m_width, m_height});
            m_side->CollectPlayers();
            const std::size_t npcs = m_side->GetNpcIndexCount();
            // The work is in the condition: the first CollectNpc that returns false ends the loop.
            for (std::size_t i = 0; i < npcs && m_side->CollectNpc(i); ++i) {
            }
            m_side->FinishOverlay();
        }
    }
    if (context && context->canvas) {
        InterfaceCanvas& canvas = *context->canvas;
        // Each side gets half of the surplus, rounded down: a bar width of 321 paints 160 on the
        // left and 160 on the right.
        if (m_barWidth > 0) {
            canvas.FillRect(x, y, m_barWidth / 2, m_height, 0x000000FF, 1);
            canvas.FillRect(x + m_width - m_barWidth / 2, y, m_barWidth / 2, m_height, 0x000000FF, 1);
        }
        if (m_barHeight > 0) {
            canvas.FillRect(x, y, m_width, m_barHeight / 2, 0x000000FF, 1);
            canvas.FillRect(x, y + m_height - m_barHeight / 2, m_width, m_barHeight / 2, 0x000000FF, 1);
        }
    }
    m_side->SetGameViewDrawn();
}

void GameView::UpdateInput(const FrameContext&, std::int32_t x, std::int32_t y, bool, bool, bool, bool lastTick)
{
    if (!m_side)
        return;
    if (lastTick)
        m_side->SetCurrentGameView(m_self.Lock());
    // The rectangle and bars are updated before the interaction flag is tested, since Draw needs
    // the bars either way.
    m_side->SetWorldViewRect({x, y, m_width, m_height});
    const std::array<std::int32_t, 2> maximum = m_side->GetCameraMaxViewSize();
    // A box 1920 wide with a camera maximum of 1600 leaves 320; a box within the maximum leaves 0.
    // The subtraction is done in 64 bits so that it cannot overflow.
    m_barWidth = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t{m_width} - maximum[0]));
    m_barHeight = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::int64_t{m_height} - maximum[1]));
    if (!(m_flags & kFlagInteraction))
        return;
    // Kept entries go back only between final ticks and while no menu is open.
    const bool refill = !lastTick && !m_side->IsMenuOpen();
    if (m_side->IsMenuShown()) {
        const std::int32_t tick = m_side->GetAnimationTick();
        const std::size_t count = m_side->GetEntityCount();
        for (std::size_t i = 0; i < count; ++i) {
            if (MenuShownEntity* entity = m_side->GetEntity(i))
                entity->OnMenuShown(tick, 0, -1.0f);
        }
    } else {
        bool moved = false;
        std::array<float, 2> mouse;
        // A newer sample is the only thing that can count as movement; the plain mouse position
        // serves a last tick without samples.
        if (const std::optional<std::array<float, 2>> sample = m_side->GetNewestMouseSample()) {
            mouse = *sample;
            moved = mouse[0] != m_lastMouseX || mouse[1] != m_lastMouseY;
        } else {
            mouse = m_side->GetMouse();
        }
        if (lastTick || moved) {
            m_lastMouseX = mouse[0];
            m_lastMouseY = mouse[1];
            const std::array<float, 2> point = m_side->ScreenToInterface(mouse[0], mouse[1]);
            m_side->AddGameViewEntries(TruncSaturated(point[0] - static_cast<float>(x)),
                                       TruncSaturated(point[1] - static_cast<float>(y)), m_width, m_height);
            // Fresh entries were just added, so the kept ones must not be inserted as well.
            return;
        }
    }
    if (!refill)
        return;
    for (std::int32_t list = 0; list < 2; ++list) {
        const std::size_t count = m_side->GetKeptEntryCount(list);
        for (std::size_t i = 0; i < count; ++i)
            m_side->InsertKeptEntry(list, i, 0, list);
    }
}

void RegisterGameViewClass(GameViewSide* side)
{
    // The side is stored before the classes are registered, because CreateGameView passes it to
    // each new view.
    g_gameViewSide = side;
    RegisterContentKindClass(GameView::kContentKind, &CreateGameView);
    RegisterContentKindClass(GameView::kAlternativeContentKind, &CreateGameView);
}

}  // namespace kor::ui
