/*
 * Draws one frame of the interface tree and, over it, the overlays, then picks the mouse cursor.
 * Draw fills the shared drawing context, opens the frame's target and walks the root's components,
 * which DrawComponents clips and places one after another. A dragged component can be held back
 * during that walk and drawn in a second one, with m_dragDeferred carrying the state between the
 * two. World texts and the status box go through DrawClientLayer, which opens and closes a target
 * of its own. Begin and end calls, like clip pushes and pops, have to stay paired on each path.
 */
#include "ui/InterfaceManager.h"

#include "ui/components/AnimationBinding.h"
#include "ui/components/InterfaceAnimation.h"
#include "ui/components/Component.h"
#include "ui/components/Interface.h"
#include "ui/src/WalkFacts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kor::ui {
namespace {

// Tested against a component's event mask in PlaceDraggedComponent; when set, a dragged component
// is drawn after the tree unless its render mode is 3.
constexpr std::uint32_t kDrawOnTopEventBit = 1u << 23;

// A clip's edges as the walk compares boxes with them; without a clip, edges no box reaches.
struct DrawEdges {
    // Held in 64 bits, so comparing them with a position plus a size cannot overflow where 32-bit
    // coordinates would.
    std::int64_t x0, y0, x1, y1;

    static DrawEdges Of(const InterfaceCanvas::Clip& clip)
    {
        if (!clip.IsSet())
            return {INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX};
        return {clip.x0, clip.y0, clip.x1, clip.y1};
    }
};

// Whether the walk draws the component with its box's top left corner at (left, top): its box as the
// layout sees it has an area (no class makes it smaller than the resolved size, so only a component
// without a resolved area is asked; a line's box is one larger) and the resolved box meets the clip.
// Out of line: the walk's own test covers the boxes with a resolved area inside the clip.
[[gnu::noinline]] bool IsDrawnInClip(Component& component, std::int64_t left, std::int64_t top,
                                     const DrawEdges& clip)
{
    // GetWidth and GetHeight are asked only when a resolved side is zero or negative. A line with
    // m_width 0 and m_height 40 passes if GetWidth gives 1 and GetHeight gives 41.
    if ((component.m_width <= 0 || component.m_height <= 0) &&
        (component.GetWidth() <= 0 || component.GetHeight() <= 0))
        return false;
    // Touching an edge counts as meeting the clip: with x0 at 0, a box 50 wide at left -50 passes,
    // and one at -51 does not.
    return !(left > clip.x1 || left + component.m_width < clip.x0 || top > clip.y1 ||
             top + component.m_height < clip.y0);
}

}  // namespace

// Without a frame side nothing is drawn, yet animations still advance and the cursor is still
// chosen. EndTarget is called only if BeginTarget succeeded.
void InterfaceManager::Draw(float seconds)
{
    InterfaceDrawing& drawing = m_drawing;
    // Last frame's flag is saved before the reset, because the swap interval near the end changes
    // only when the two differ.
    drawing.gameViewDrawnPrevious = drawing.gameViewDrawn;
    drawing.gameViewDrawn = false;
    ++drawing.frames;
    if (m_animationManager)
        m_animationManager->Update(seconds);

    InterfaceFrameSide* frame = drawing.frame;
    InterfaceOverlaySide* overlays = drawing.overlays;
    const InterfaceFrameSide::Metrics metrics = frame ? frame->GetMetrics() : InterfaceFrameSide::Metrics{};
    const std::int32_t width = metrics.width;
    const std::int32_t height = metrics.height;
    // One smaller side of the back buffer is enough to count as downscaling; it affects the sRGB
    // choice and the composite program, while unitsPerPixel alone decides whether the target is
    // offscreen.
    const bool downscale = metrics.backWidth < width || metrics.backHeight < height;
    const bool offscreen = metrics.unitsPerPixel != 1.0f;
    const bool srgb = offscreen && downscale && metrics.srgbDownscaleCapable;
    const bool started = frame && frame->BeginTarget(offscreen, width, height, srgb);

    drawing.context.host = this;
    drawing.context.screenWidth = width;
    drawing.context.screenHeight = height;
    drawing.context.loadingText = m_frameContext.loadingText;
    drawing.context.pendingContinue = m_pendingContinue.Get();
    drawing.context.serviceUrl = m_frameContext.serviceUrl;
    // This handle keeps the dragged component alive for the whole call, since the context holds
    // just a raw pointer to it.
    const kor::shared_ptr<Component> dragged = m_dragComponent.Lock();
    drawing.context.dragged = dragged.Get();

    if (started) {
        // With no root, or when the overlays hide the interfaces, the target is cleared to opaque
        // black and the tree is skipped; the overlay pass below still runs.
        const bool hidden = !m_rootInterface || (overlays && overlays->HidesInterfaces());
        if (hidden) {
            frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        } else {
            frame->BeginGui(width, height);
            // An offscreen target starts fully transparent, so areas no component covers keep
            // alpha 0. The back buffer is cleared only when the metrics ask for it.
            if (offscreen)
                frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            else if (metrics.clearBackBuffer)
                frame->Clear(0.0f, 0.0f, 0.0f, 1.0f);
            InterfaceCanvas* canvas = drawing.context.canvas;
            // This clip stays pushed through the tree, the focused drop-down and the deferred
            // dragged component, and is popped after all three.
            if (canvas)
                canvas->PushClip(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
            // A handle of our own: a component's draw may not take the root from under the walk.
            const kor::shared_ptr<Interface> root = m_rootInterface;
            DrawComponents(TopLevelList(*root), 0, 0, {0, 0, width, height}, seconds);
            // The focused target's open drop-down lies above every tree.
            if (TextInputTarget* focus = m_keyboardFocus.Get()) {
                // Not read again, but holding the owner keeps it alive while its target draws the
                // popup.
                const kor::shared_ptr<Component> owner = focus->GetOwner();
                focus->DrawPopup(&drawing.context);
            }
            // Set by PlaceDraggedComponent during the walk above, so this test has to follow that
            // walk; drawing here puts the dragged component over the tree and the popup.
            if (m_dragDeferred)
                DrawDraggedComponent(width, height, seconds);
            if (canvas)
                canvas->PopClip();
            frame->EndGui();
        }

        // The overlays get a begin and end pair of their own, outside the interface clip but in
        // the same target, so an offscreen frame composites them together with the interface.
        frame->BeginGui(width, height);
        if (overlays) {
            overlays->StepCutscene(seconds);
            overlays->DrawDeveloperOverlays();
            if (overlays->IsTextOverlayEnabled())
                overlays->DrawTextOverlay();
            overlays->DrawClickCross();
            if (overlays->IsMenuOpen() && !overlays->IsMenuScripted())
                overlays->DrawMenu();
            overlays->DrawConsole();
        }
        frame->EndGui();

        if (offscreen) {
            InterfaceFrameSide::Composite composite;
            composite.srgb = srgb;
            // The downscale program needs both a smaller back buffer and a pixelsPerUnit no
            // greater than kDownscaleProgramFactor; everything else takes the Lanczos program.
            composite.programType = !downscale || metrics.pixelsPerUnit > kDownscaleProgramFactor
                                        ? kLanczosProgramType
                                        : kDownscaleProgramType;
            // The size test guards the divisions below. For 800 by 600 the constants are 800, 600,
            // 0, 0, 0.00125, about 0.00167, 0, 0.
            if (composite.programType == kLanczosProgramType && width > 0 && height > 0) {
                const float w = static_cast<float>(width);
                const float h = static_cast<float>(height);
                const float constants[8] = {w, h, 0.0f, 0.0f, 1.0f / w, 1.0f / h, 0.0f, 0.0f};
                std::memcpy(composite.constants, constants, sizeof constants);
                // The constants are uploaded the first time and whenever their bytes differ from
                // the last upload, so an unchanged size costs a comparison only.
                composite.uploadConstants = !drawing.constantsUploaded ||
                                            std::memcmp(drawing.lastConstants, constants, sizeof constants) != 0;
                if (composite.uploadConstants) {
                    std::memcpy(drawing.lastConstants, constants, sizeof constants);
                    drawing.constantsUploaded = true;
                }
            }
            frame->CompositeToBackBuffer(composite);
        }
    }

    // Precedence runs from the menu's cursor to m_cursor to m_defaultCursor, with -1 meaning none
    // at each step. An open console forces the default, and custom cursors being off overrides all
    // of it with -1. For example, a menu cursor of -1 and m_cursor 5 give 5 while the console is
    // closed.
    std::int32_t cursor = overlays ? overlays->GetMenuCursor() : -1;
    if (cursor == -1)
        cursor = m_cursor;
    if (cursor == -1 || (overlays && overlays->IsConsoleOpen()))
        cursor = m_defaultCursor;
    if (!overlays || !overlays->IsCustomCursorOn())
        cursor = -1;
    SetCursor(cursor);

    // The interval is set only on a change of the game view flag: the overlays' vsync interval
    // when the view was drawn, 1 when it was not or there are no overlays.
    if (frame && drawing.gameViewDrawn != drawing.gameViewDrawnPrevious)
        frame->SetSwapInterval(drawing.gameViewDrawn && overlays ? overlays->GetVsyncInterval() : 1);
    if (started)
        frame->EndTarget();
    // The local handle is released on return, so the raw pointer must not outlive this call.
    drawing.context.dragged = nullptr;
}

void InterfaceManager::DrawWorldTextLayer()
{
    DrawClientLayer([](InterfaceOverlaySide& overlays, const DrawContext&, const ContentMargins&) {
        overlays.DrawWorldTexts();
    });
}

void InterfaceManager::DrawStatusLayer()
{
    DrawClientLayer([](InterfaceOverlaySide& overlays, const DrawContext& context, const ContentMargins& insets) {
        overlays.DrawStatusBox(context, insets);
    });
}

// Runs one overlay callback inside its own target and GUI pair, never offscreen. It returns before
// anything is opened if either side is absent, and needs no EndTarget when BeginTarget fails.
void InterfaceManager::DrawClientLayer(
    const std::function<void(InterfaceOverlaySide&, const DrawContext&, const ContentMargins&)>& draw)
{
    InterfaceFrameSide* frame = m_drawing.frame;
    InterfaceOverlaySide* overlays = m_drawing.overlays;
    if (!frame || !overlays)
        return;
    const InterfaceFrameSide::Metrics metrics = frame->GetMetrics();
    if (!frame->BeginTarget(false, metrics.width, metrics.height, false))
        return;
    // The callback receives this shared context, so the screen size has to be refreshed before it
    // runs.
    m_drawing.context.screenWidth = metrics.width;
    m_drawing.context.screenHeight = metrics.height;
    frame->BeginGui(metrics.width, metrics.height);
    draw(*overlays, m_drawing.context, m_viewportOffset);
    frame->EndGui();
    frame->EndTarget();
}

// Draws the list's entries in order, so later ones lie over earlier ones. x and y are the origin
// the entries' layout positions are added to, and clip is given as a corner and a size.
void InterfaceManager::DrawComponents(const std::vector<ChildEntry>& list, std::int32_t x, std::int32_t y,
                                      const Clip& clip, float seconds)
{
    InterfaceCanvas* canvas = m_drawing.context.canvas;
    // Turns corner and size into edges: 10, 20, 100, 50 becomes 10, 20, 110, 70. With a canvas,
    // the clip it reports after the push replaces these.
    InterfaceCanvas::Clip edges{clip.x, clip.y, clip.x + clip.width, clip.y + clip.height};
    if (canvas) {
        canvas->PushClip(static_cast<float>(clip.x), static_cast<float>(clip.y), static_cast<float>(clip.width),
                         static_cast<float>(clip.height));
        edges = canvas->GetClip();
    }
    // An empty clip ends the walk before any entry is looked at, so no resources are requested
    // either. The clip just pushed must still be popped.
    if (edges.IsSet() && (edges.x1 - edges.x0 <= 0 || edges.y1 - edges.y0 <= 0)) {
        if (canvas)
            canvas->PopClip();
        return;
    }

    const kor::shared_ptr<Component> dragged = m_dragComponent.Lock();
    // Kind 1405, the text overlay's, is left out while the overlay is off: its content kind as the
    // walks remember it.
    const bool textOverlay = m_drawing.overlays && m_drawing.overlays->IsTextOverlayEnabled();
    // A mask of 0 matches no component, so with the text overlay on nothing is skipped by its
    // facts.
    const std::uint8_t skippedFacts = textOverlay ? 0 : Component::kWalkDeveloperView;
    // Without a clip the edges lie beyond any box, so the walk tests every box the same way.
    const DrawEdges open = DrawEdges::Of(edges);
    DrawContext* const context = &m_drawing.context;
    // By index, the list's bounds read again for each entry: a draw that changes the list leaves the
    // walk on valid entries.
    for (std::size_t i = 0; list.data() + i < list.data() + list.size(); ++i) {
        const ChildEntry& entry = list.data()[i];
        Component* component = entry.component.Get();
        if (entry.hidden || !component)
            continue;
        if (WalkFacts(*component) & skippedFacts)
            continue;
        std::int32_t px = x + component->m_layoutX;
        std::int32_t py = y + component->m_layoutY;
        // A null handle cannot match here, because entries without a component were passed over
        // above.
        if (component == dragged.Get()) [[unlikely]] {
            const DraggedPlace place = PlaceDraggedComponent(*component, x, y, px, py);
            // Held back means left out of this walk altogether; DrawDraggedComponent draws it
            // later from the origin saved for it.
            if (place.heldBack)
                continue;
            px = place.x;
            py = place.y;
        }
        // A resolved area inside the clip is drawn at once; anything else is decided out of line.
        const std::int64_t left = px;
        const std::int64_t top = py;
        const std::int32_t width = component->m_width;
        const std::int32_t height = component->m_height;
        if ((width <= 0 || height <= 0 || left > open.x1 || left + width < open.x0 || top > open.y1 ||
             top + height < open.y0) &&
            !IsDrawnInClip(*component, left, top, open)) [[unlikely]] {
            // Draw is not called for a component outside the clip or without an area, so its
            // resources are requested here instead. Hidden entries never get this far.
            component->RequestResources();
            continue;
        }
        component->Draw(context, px, py, seconds);
    }
    if (canvas)
        canvas->PopClip();
}

// Out of line: the walk keeps its registers for the components that are not dragged.
[[gnu::noinline]] InterfaceManager::DraggedPlace
InterfaceManager::PlaceDraggedComponent(Component& component, std::int32_t x, std::int32_t y, std::int32_t px,
                                        std::int32_t py)
{
    // Mode 3 stays in tree order at its layout position. Modes 0 and 2 are deferred, and any other
    // mode is deferred only with the on-top event bit.
    const std::uint8_t mode = component.m_dragRenderMode;
    const bool onTop = (static_cast<std::uint32_t>(FindComponentEvents(component).mask) & kDrawOnTopEventBit) != 0;
    // The flag tells the two walks apart: the first sets it and holds the component back, the
    // second finds it set and falls through to the placement below.
    if ((mode == 0 || mode == 2 || (onTop && mode != 3)) && !m_dragDeferred) {
        m_dragDeferred = true;
        // The parent's origin is saved, not px and py, because the second walk adds the
        // component's layout position again.
        m_dragDrawOrigin[0] = static_cast<float>(x);
        m_dragDrawOrigin[1] = static_cast<float>(y);
        return {true, px, py};
    }
    // Until the drag is under way and its layer has been seen, the component keeps its layout
    // position, even when it is drawn in the second walk.
    if (m_dragging && m_dragLayerSeen && mode != 3) {
        float dragX = 0.0f;
        float dragY = 0.0f;
        GetDragDrawPosition(dragX, dragY);
        px = TruncToInt32(dragX);
        py = TruncToInt32(dragY);
    }
    return {false, px, py};
}

// Draws the top level of the interface mounted under packedId, with x and y as its origin. A
// missing mount, one not in the open state, or an interface the list does not return draws
// nothing.
void InterfaceManager::DrawMountedInterface(std::int32_t packedId, std::int32_t x, std::int32_t y, const Clip& clip,
                                            float seconds)
{
    const kor::shared_ptr<SubInterfaceMount> mount = FindMount(packedId);
    if (!mount || mount->m_state != SubInterfaceMount::kStateOpen)
        return;
    const kor::shared_ptr<Interface> loaded = m_interfaceList.GetInterface(mount->m_interfaceId, false);
    if (loaded)
        DrawComponents(TopLevelList(*loaded), x, y, clip, seconds);
}

// Reuses DrawComponents with a list of one, so the dragged component gets the usual hidden, clip
// and placement handling, but against the whole screen instead of its parent's clip.
void InterfaceManager::DrawDraggedComponent(std::int32_t clipWidth, std::int32_t clipHeight, float seconds)
{
    if (const kor::shared_ptr<Component> dragged = m_dragComponent.Lock()) {
        // The entry's hidden mark is rebuilt from the component's flags, so a hidden component is
        // not drawn while dragged.
        const std::vector<ChildEntry> one{
            {static_cast<std::uint8_t>((dragged->m_flags & Component::kFlagHidden) != 0), dragged}};
        DrawComponents(one, TruncToInt32(m_dragDrawOrigin[0]), TruncToInt32(m_dragDrawOrigin[1]),
                       {0, 0, clipWidth, clipHeight}, seconds);
    }
    // Cleared only after the walk: clearing it earlier would make PlaceDraggedComponent hold the
    // component back again. It is also cleared when the component is gone, ready for the next
    // frame.
    m_dragDeferred = false;
}

// Gives the pointer less the grab offset, kept inside the drag bounds, which are stored as left,
// top, width and height.
void InterfaceManager::GetDragDrawPosition(float& x, float& y) const
{
    x = m_frameContext.pointerX;
    y = m_frameContext.pointerY;
    if (m_drawing.cursors)
        m_drawing.cursors->GetPointer(x, y);
    x -= m_grabOffset[0];
    y -= m_grabOffset[1];
    const kor::shared_ptr<Component> dragged = m_dragComponent.Lock();
    const float width = dragged ? static_cast<float>(dragged->m_width) : 0.0f;
    const float height = dragged ? static_cast<float>(dragged->m_height) : 0.0f;
    const float left = static_cast<float>(m_dragBounds[0]);
    const float top = static_cast<float>(m_dragBounds[1]);
    const float right = left + static_cast<float>(m_dragBounds[2]);
    const float bottom = top + static_cast<float>(m_dragBounds[3]);
    // With left 100, bounds width 200 and a component 50 wide, x 320 becomes 250. The right edge
    // is applied last, so it wins when the component is wider than the bounds.
    x = std::max(x, left);
    if (x + width > right)
        x = right - width;
    y = std::max(y, top);
    if (y + height > bottom)
        y = bottom - height;
}

// Applies a cursor only when it differs from the one shown; -1 stands for the default cursor.
void InterfaceManager::SetCursor(std::int32_t id)
{
    InterfaceCursorSide* cursors = m_drawing.cursors;
    if (!cursors)
        return;
    // Negative start values count as outside the window if the call leaves them untouched.
    float x = -1.0f;
    float y = -1.0f;
    // A pointer that is unavailable or outside the window falls back to the default cursor. The
    // negated test also treats NaN coordinates as outside.
    if (!cursors->GetPointer(x, y) || !(x >= 0.0f && y >= 0.0f && x < static_cast<float>(m_windowWidth) &&
                                        y < static_cast<float>(m_windowHeight)))
        id = -1;
    if (id == m_shownCursor)
        return;
    if (id == -1) {
        cursors->SetDefaultCursor();
        m_shownCursor = -1;
        return;
    }
    CursorFrame frame;
    switch (cursors->GetCursorFrame(id, frame)) {
    case InterfaceCursorSide::Load::Pending:
    case InterfaceCursorSide::Load::Missing:
        return;  // the shown cursor stays; the next frame asks again
    case InterfaceCursorSide::Load::Ready:
        break;
    }
    if (const std::optional<hal::CursorImage> image = MakeScaledCursor(frame, m_cursorScale))
        cursors->SetCursorImage(*image);
    else
        cursors->SetDefaultCursor();
    // Recorded even when no image could be made and the default was set, so the failed conversion
    // is not repeated each frame.
    m_shownCursor = id;
}

// Enlarges the frame by a whole factor, repeating pixels without blending; scales below 1 count as
// 1. Returns no image when the frame's sizes or data do not fit.
std::optional<hal::CursorImage> MakeScaledCursor(const CursorFrame& frame, std::int32_t scale)
{
    const std::int32_t factor = scale > 1 ? scale : 1;
    // Signs and limits are checked first, so the byte count is computed from small positive sizes.
    // The data must be exactly four bytes a pixel: 32 by 32 needs 4096.
    if (frame.width <= 0 || frame.height <= 0 || frame.width > hal::kMaxCursorSide ||
        frame.height > hal::kMaxCursorSide || factor > hal::kMaxCursorSide ||
        frame.rgba.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4u)
        return std::nullopt;
    const std::int64_t width64 = std::int64_t{frame.width} * factor;
    const std::int64_t height64 = std::int64_t{frame.height} * factor;
    if (width64 > hal::kMaxCursorSide || height64 > hal::kMaxCursorSide)
        return std::nullopt;
    const auto width = static_cast<std::int32_t>(width64);
    const auto height = static_cast<std::int32_t>(height64);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
    for (std::int32_t row = 0; row < height; ++row) {
        // Integer division repeats source rows: with factor 2, target rows 4 and 5 both read
        // source row 2. Columns work the same way below.
        const std::uint8_t* source = frame.rgba.data() + static_cast<std::size_t>(row / factor) * frame.width * 4u;
        std::uint8_t* target = pixels.data() + static_cast<std::size_t>(row) * width * 4u;
        for (std::int32_t column = 0; column < width; ++column)
            std::memcpy(target + column * 4, source + (column / factor) * 4, 4);
    }
    // The offset is subtracted after scaling, so it counts in enlarged pixels: hotX 3, factor 2
    // and offsetX 1 give 5. The clamp keeps the result between 0 and the enlarged width.
    const std::int64_t hotX = std::clamp<std::int64_t>(std::int64_t{frame.hotX} * factor - frame.offsetX, 0, width);
    const std::int64_t hotY = std::clamp<std::int64_t>(std::int64_t{frame.hotY} * factor - frame.offsetY, 0, height);
    return hal::MakeCursorImage(pixels, width, height, static_cast<std::int32_t>(hotX),
                                static_cast<std::int32_t>(hotY), nullptr);
}

}  // namespace kor::ui
