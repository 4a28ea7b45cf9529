/*
 * Draws interface graphics by passing calls on to the GUIManager of an InterfaceOwner, which is
 * fetched when needed; without one, drawing does nothing and target sizes are 0. Float coordinates
 * go through as they are for plain quads and lines and are rounded to whole pixels elsewhere.
 * Clipping keeps two stacks: PushClip and PopClip save and restore the owner's rectangle, while
 * BeginScissor and EndScissor turn the current rectangle into a scissor on a pushed draw state.
 * Both pairs must be balanced by the caller.
 */
#include "ui/GuiInterfaceCanvas.h"

#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "hal/render/state/DrawState.h"

#include <algorithm>
#include <cmath>

namespace kor::ui {
namespace {

// The handle is stored as a const void pointer; the GUI calls want a mutable texture, hence both
// casts.
render::Texture_OGL* TextureOf(const SpriteTexture& texture)
{
    return static_cast<render::Texture_OGL*>(const_cast<void*>(texture.handle));
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and infinity give 0, as
// std::lround has no defined result for them.
std::int32_t Pixel(float value)
{
    return std::isfinite(value) ? static_cast<std::int32_t>(std::lround(value)) : 0;
}

// Out of line: the unrotated draw, the common one, stays a straight call.
[[gnu::noinline]] void DrawRotated(graphics::GUIManager& gui, float x, float y, float width, float height,
                                   std::uint32_t colour, float u0, float v0, float u1, float v1,
                                   render::Texture_OGL* texture, float rotation, float centreX, float centreY)
{
    // The far corner is summed first and rounded after, so neighbours share an edge: 10.4 + 5.3
    // gives 16, while rounding both parts first would give 15.
    gui.DrawTransformedImage(Pixel(x), Pixel(y), Pixel(x + width), Pixel(y + height), colour, u0, v0, u1, v1, texture,
                             1, rotation, Pixel(centreX), Pixel(centreY));
}

}  // namespace

GuiInterfaceCanvas::GuiInterfaceCanvas(graphics::InterfaceOwner& owner) : m_owner(owner) {}

GuiInterfaceCanvas::~GuiInterfaceCanvas() = default;

void GuiInterfaceCanvas::DrawStretched(float x, float y, float width, float height, std::uint32_t colour, float u0,
                                       float v0, float u1, float v1, const SpriteTexture& texture, float rotation,
                                       float centreX, float centreY)
{
    graphics::GUIManager* gui = m_owner.GetGui();
    if (!gui)
        return;
    // An angle of exactly 0 keeps fractional coordinates; other angles go through rounded ones.
    if (rotation == 0)
        gui->DrawQuadFloat(x, y, x + width, y + height, colour, u0, v0, u1, v1, TextureOf(texture));
    else
        DrawRotated(*gui, x, y, width, height, colour, u0, v0, u1, v1, TextureOf(texture), rotation, centreX, centreY);
}

void GuiInterfaceCanvas::DrawUpright(float x, float y, float width, float height, std::uint32_t colour, float u0,
                                     float v0, float u1, float v1, SpriteTexture texture)
{
    if (graphics::GUIManager* gui = m_owner.GetGui())
        gui->DrawQuadFloat(x, y, x + width, y + height, colour, u0, v0, u1, v1, TextureOf(texture));
}

void GuiInterfaceCanvas::DrawRotatedTiles(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                                          float v1, const SpriteTexture& texture, float angle)
{
    if (graphics::GUIManager* gui = m_owner.GetGui())
        gui->DrawRotatedTiles(Pixel(x0), Pixel(y0), Pixel(x1), Pixel(y1), u0, v0, u1, v1, TextureOf(texture), angle);
}

void GuiInterfaceCanvas::DrawTiled(float x, float y, float width, float height, std::uint32_t colour, float u0,
                                   float v0, float u1, float v1, const SpriteTexture& texture, float tileWidth,
                                   float tileHeight)
{
    graphics::GUIManager* gui = m_owner.GetGui();
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // sizes.
    if (!gui || !(tileWidth > 0) || !(tileHeight > 0) || !(width > 0) || !(height > 0))
        return;
    // Part tiles count as whole: width 100 with tiles of 32 gives 3.125, so 4 tiles and a quad 128
    // wide, of which the clip shows 100.
    const double across = std::ceil(static_cast<double>(width) / tileWidth);
    const double down = std::ceil(static_cast<double>(height) / tileHeight);
    // Also stops an infinite size before the casts to 32 bits.
    if (across > 65536 || down > 65536)
        return;
    const auto tilesU = static_cast<std::uint32_t>(across);
    const auto tilesV = static_cast<std::uint32_t>(down);
    PushClip(x, y, width, height);
    gui->DrawQuad(Pixel(x), Pixel(y), Pixel(x + static_cast<float>(tilesU) * tileWidth),
                  Pixel(y + static_cast<float>(tilesV) * tileHeight), colour, u0, v0, u1, v1, TextureOf(texture),
                  nullptr, false, 1, tilesU, tilesV);
    PopClip();
}

// Each call needs a PopClip, which puts back the rectangle saved here; calls may nest.
void GuiInterfaceCanvas::PushClip(float x, float y, float width, float height)
{
    m_saved.push_back(m_owner.GetClipRect());
    m_owner.SetClipRect(Pixel(x), Pixel(y), Pixel(width), Pixel(height), false);
}

void GuiInterfaceCanvas::PopClip()
{
    if (m_saved.empty())
        return;
    m_owner.RestoreClipRect(m_saved.back());
    m_saved.pop_back();
}

InterfaceCanvas::Clip GuiInterfaceCanvas::GetClip() const
{
    const graphics::ClipRect& clip = m_owner.GetClipRect();
    return {clip.left, clip.top, clip.right, clip.bottom};
}

std::int32_t GuiInterfaceCanvas::GetTargetWidth() const
{
    const graphics::GUIManager* gui = m_owner.GetGui();
    return gui ? gui->GetTargetWidth() : 0;
}

std::int32_t GuiInterfaceCanvas::GetTargetHeight() const
{
    const graphics::GUIManager* gui = m_owner.GetGui();
    return gui ? gui->GetTargetHeight() : 0;
}

// Whichever way this returns, one entry goes onto m_scissors, so each BeginScissor has its
// EndScissor; false records that no draw state was pushed and none must be popped.
void GuiInterfaceCanvas::BeginScissor()
{
    graphics::GUIManager* gui = m_owner.GetGui();
    const graphics::ClipRect& clip = m_owner.GetClipRect();
    if (!gui || !clip.IsSet()) {
        m_scissors.push_back(false);
        return;
    }
    float left = static_cast<float>(clip.left);
    float top = static_cast<float>(clip.top);
    float right = static_cast<float>(clip.right);
    float bottom = static_cast<float>(clip.bottom);
    // Works in place on its two arguments; the scissor below is built from the scaled values.
    gui->ScaleForTarget(left, top);
    gui->ScaleForTarget(right, bottom);
    const auto pixel = [](float value) { return std::max<std::int32_t>(Pixel(std::round(value)), 0); };
    const std::int32_t x0 = pixel(left);
    const std::int32_t x1 = pixel(right);
    const std::int32_t y0 = pixel(top);
    const std::int32_t y1 = pixel(bottom);
    const auto targetHeight = static_cast<std::int32_t>(gui->GetTargetPixelHeight());

    render::DrawState state;
    // Starts from the current top state, so its other settings stay in force under the scissor.
    if (const render::DrawState* current = gui->GetTopDrawState())
        state = render::DrawState(*current);
    // An output of our own: the scissor must not reach the state it was copied from.
    if (state.m_outputState && !state.m_ownsOutputState) {
        // Copied by value before the pointer is cleared; with it null, GetOutputState supplies a
        // new output that the copy then fills.
        const render::OutputState shared = *state.m_outputState;
        state.m_outputState = nullptr;
        *state.GetOutputState() = shared;
    }
    render::OutputState* output = state.GetOutputState();
    output->m_scissorRects.clear();
    // Scissor rows count from the bottom, clip rows from the top: with a target 720 high, a clip
    // from 100 to 300 gives y 420 and height 200. The lower bounds of 0 keep an inverted rectangle
    // from giving a negative size.
    output->m_scissorRects.push_back(
        render::ScissorRect{x0, std::max(targetHeight - y1, 0), std::max(x1 - x0, 0), std::max(y1 - y0, 0)});
    gui->PushDrawState(state);
    m_scissors.push_back(true);
}

void GuiInterfaceCanvas::EndScissor()
{
    if (m_scissors.empty())
        return;
    const bool pushed = m_scissors.back();
    m_scissors.pop_back();
    graphics::GUIManager* gui = m_owner.GetGui();
    if (pushed && gui) {
        // Batched quads must be drawn while the scissor still holds, so the flush comes before the
        // pop.
        gui->Flush(nullptr);
        gui->PopDrawState();
    }
}

void GuiInterfaceCanvas::DrawOutline(float x, float y, float width, float height, std::uint32_t colour)
{
    DrawRectOutline(Pixel(x), Pixel(y), Pixel(width), Pixel(height), 1, colour, 1);
}

void GuiInterfaceCanvas::FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                  std::uint32_t colour, std::int32_t blendMode)
{
    if (graphics::GUIManager* gui = m_owner.GetGui())
        gui->FillRect(x, y, width, height, colour, blendMode);
}

// Goes to the GUI's edge fade, not to its plain fill, with a colour for each side.
void GuiInterfaceCanvas::FillRectClipped(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                         std::uint32_t leftColour, std::uint32_t rightColour, bool rightBand)
{
    if (graphics::GUIManager* gui = m_owner.GetGui())
        gui->DrawEdgeFade(x, y, width, height, leftColour, rightColour, rightBand);
}

void GuiInterfaceCanvas::DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                         std::int32_t thickness, std::uint32_t colour, std::int32_t blendMode)
{
    if (graphics::GUIManager* gui = m_owner.GetGui())
        gui->DrawRectOutline(x, y, width, height, thickness, colour, blendMode);
}

void GuiInterfaceCanvas::DrawLine(float x0, float y0, float x1, float y1, float width, std::uint32_t colour,
                                  std::int32_t blendMode, bool flag)
{
    if (graphics::GUIManager* gui = m_owner.GetGui())
        gui->DrawLine(x0, y0, x1, y1, width, colour, blendMode, flag);
}

void GuiInterfaceCanvas::DrawPolygon(const std::int32_t* vertices, std::int32_t vertexCount,
                                     const std::int32_t* indices, std::int32_t indexCount, std::uint32_t colour,
                                     const SpriteTexture& texture)
{
    // Layout 2: x, y and the two texture coordinates per vertex; the shared coordinate is unused.
    if (graphics::GUIManager* gui = m_owner.GetGui())
        gui->DrawPolygon(vertices, vertexCount, indices, indexCount, 2, colour, -1.0f, -1.0f, TextureOf(texture),
                         false);
}

}  // namespace kor::ui
