/*
 * Draws the minimap's two off-screen images, Square and Final, through the GUI's 2-D renderer,
 * with render targets taken from a shared pool and given back to it. BeginImage points the GUI at
 * one image and EndImage restores the GUI's former target; m_active is true only in between, and
 * the Draw and FillRect calls do nothing outside that span. The GUI queues its drawing, so a
 * change of target, a direct clear or a mip build is preceded by a flush. The GUI is fetched
 * through m_gui at each use and may be null.
 */
#include "game/forgeline5/maps/minimap/GuiMiniMapCanvas.h"

#include "graphics/ui/gui/GUIManager.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <cmath>
#include <vector>

namespace kor::game {

namespace {

// The values of GL_TEXTURE_2D, GL_COLOR_BUFFER_BIT and GL_DEPTH_BUFFER_BIT. The two bits are ORed
// into one mask when colour and depth are cleared together.
constexpr std::uint32_t kMiniMapTexture2D = 0x0DE1;
constexpr std::uint32_t kMiniMapColourBit = 0x4000;
constexpr std::uint32_t kMiniMapDepthBit = 0x100;

// Splits a colour with red in the top byte and alpha in the lowest into floats from 0 to 1. For
// example 0x000000FF becomes 0, 0, 0, 1, which is opaque black.
render::ClearColourValue MiniMapClearColour(std::uint32_t rgba)
{
    return {{static_cast<float>((rgba >> 24) & 0xFFu) / 255.0f, static_cast<float>((rgba >> 16) & 0xFFu) / 255.0f,
             static_cast<float>((rgba >> 8) & 0xFFu) / 255.0f, static_cast<float>(rgba & 0xFFu) / 255.0f}};
}

// Gives null both for a missing target and for one without colour textures, so callers need a
// single null test.
render::Texture_OGL* MiniMapColourTexture(render::RenderTarget_OGL* target)
{
    if (target == nullptr || target->GetColourTextures().empty())
        return nullptr;
    return target->GetColourTextures()[0];
}

}  // namespace

GuiMiniMapCanvas::GuiMiniMapCanvas(std::function<graphics::GUIManager*()> gui, render::RenderTargetPool& pool,
                                   render::RenderContext* context)
    : m_gui(std::move(gui)), m_pool(pool), m_context(context)
{
}

GuiMiniMapCanvas::~GuiMiniMapCanvas()
{
    // The pool must still be alive here, as both targets are handed back to it.
    ReleaseImage(MiniMapImage::Final);
    ReleaseImage(MiniMapImage::Square);
}

// A context given to the constructor wins. Otherwise the device's own is fetched at each call, so
// a device created later is still found; without a device the result is null.
render::RenderContext* GuiMiniMapCanvas::Context() const
{
    if (m_context != nullptr)
        return m_context;
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device != nullptr ? device->GetContext() : nullptr;
}

// Follows m_current, which BeginImage sets even when it then fails to start. Clear depends on
// this, as it writes straight to the target and does not test m_active.
render::RenderTarget_OGL* GuiMiniMapCanvas::Current() const
{
    return m_current == MiniMapImage::Square ? m_square.Get() : m_final.Get();
}

bool GuiMiniMapCanvas::AcquireImage(MiniMapImage image, std::int32_t side)
{
    // The old target goes back first, so a second call with another side replaces the image
    // instead of holding two.
    ReleaseImage(image);
    render::TextureDesc colour;
    colour.width = side;
    colour.height = side;
    colour.format = render::TextureFormat_RGBA8;
    colour.mipLevels = 1;
    render::TextureDesc depth;
    // Only the square image gets a depth buffer and mip levels: terrain and models are rendered
    // into it, and it is later drawn scaled. For the final image the depth description keeps its
    // defaults.
    if (image == MiniMapImage::Square) {
        const render::RenderDevice* device = render::RenderDevice::Get();
        if (device != nullptr && device->deviceCaps.m_renderableRGB565)
            colour.format = render::TextureFormat_RGB565;
        std::int32_t levels = 1;
        // Counts the levels down to a single pixel: for a side of 2048 the loop ends when 1 << 11
        // reaches it, which gives 12.
        while ((1 << (levels - 1)) < side)
            ++levels;
        colour.mipLevels = levels;
        colour.mipmapped = 1;
        depth.width = side;
        depth.height = side;
        depth.format = render::TextureFormat_D16;
        depth.mipLevels = 1;
        m_square = m_pool.Acquire("mb", kMiniMapTexture2D, &colour, 1, depth, 0, false);
        return static_cast<bool>(m_square);
    }
    // The 2-D renderer lets go of the final image before it goes back.
    m_final = m_pool.Acquire("mc", kMiniMapTexture2D, &colour, 1, depth, 0, false);
    return static_cast<bool>(m_final);
}

void GuiMiniMapCanvas::ReleaseImage(MiniMapImage image)
{
    kor::shared_ptr<render::RenderTarget_OGL>& target = image == MiniMapImage::Square ? m_square : m_final;
    if (!target)
        return;
    if (graphics::GUIManager* gui = m_gui ? m_gui() : nullptr) {
        const render::DrawState* top = gui->GetTopDrawState();
        // Queued drawing may still be aimed at this target, so it is flushed out before the pool
        // gets the target back.
        if (top != nullptr && top->m_outputState != nullptr && top->m_outputState->m_renderTarget == target.Get())
            gui->Flush(nullptr);
    }
    m_pool.Release(target);
}

// The GUI's settings are saved in one set of fields, so begin and end calls must not nest: a
// second begin would overwrite the values to restore. If the GUI or the image is missing, m_active
// stays false and the matching EndImage does nothing.
void GuiMiniMapCanvas::BeginImage(MiniMapImage image, std::int32_t side)
{
    m_current = image;
    m_side = side;
    m_active = false;
    graphics::GUIManager* gui = m_gui ? m_gui() : nullptr;
    render::RenderTarget_OGL* target = Current();
    if (gui == nullptr || target == nullptr)
        return;
    // What is queued so far belongs to the previous target and must be drawn before the state
    // changes.
    gui->Flush(nullptr);
    m_savedMode = gui->GetTargetMode();
    m_savedWidth = gui->GetTargetWidth();
    m_savedHeight = gui->GetTargetHeight();
    render::DrawState state;
    render::OutputState* output = state.GetOutputState();
    output->m_viewports.push_back(render::Viewport{0, 0, side, side, 0.0f, 1.0f});
    output->SetRenderTarget(target);
    gui->PushDrawState(state);
    state.Release();
    gui->SetTarget(2, side, side);
    m_active = true;
}

void GuiMiniMapCanvas::EndImage()
{
    graphics::GUIManager* gui = m_gui ? m_gui() : nullptr;
    if (gui == nullptr || !m_active)
        return;
    // The flush comes before the pop, or the last queued shapes would land in the outer target.
    gui->Flush(nullptr);
    gui->PopDrawState();
    gui->SetTarget(m_savedMode, m_savedWidth, m_savedHeight);
    gui->RefreshTargetSize(true);
    m_active = false;
}

void GuiMiniMapCanvas::Clear(std::uint32_t colour)
{
    render::RenderContext* context = Context();
    render::RenderTarget_OGL* target = Current();
    if (context == nullptr || target == nullptr)
        return;
    if (graphics::GUIManager* gui = m_gui ? m_gui() : nullptr)
        gui->Flush(nullptr);
    const render::ClearColourValue value = MiniMapClearColour(colour);
    // Depth goes back to 1.0 together with the colour. The clear bypasses the GUI's queue, hence
    // the flush above: shapes queued earlier would otherwise be drawn on top of the cleared image.
    context->Clear(target, &value, 1, 1.0f, 0, kMiniMapColourBit | kMiniMapDepthBit);
}

void GuiMiniMapCanvas::ClearSquareDepth(const MiniMapRect& rect)
{
    render::RenderContext* context = Context();
    if (context == nullptr || !m_square)
        return;
    if (graphics::GUIManager* gui = m_gui ? m_gui() : nullptr)
        gui->Flush(nullptr);
    // GL's rows run from the bottom, as the square image's do.
    context->SetScissor(true, rect.x, rect.y, rect.width, rect.height);
    // With no colour value and only the depth bit, the pixels stay as they are and just the depth
    // inside the scissor is reset. The scissor is switched off straight after, so it does not clip
    // later work.
    context->Clear(m_square.Get(), nullptr, 0, 1.0f, 0, kMiniMapDepthBit);
    context->SetScissor(false, 0, 0, 0, 0);
}

void GuiMiniMapCanvas::GenerateSquareMips()
{
    if (graphics::GUIManager* gui = m_gui ? m_gui() : nullptr)
        gui->Flush(nullptr);
    // The smaller levels are built from what the texture holds now, so queued drawing has to be in
    // it already.
    if (render::Texture_OGL* texture = MiniMapColourTexture(m_square.Get()))
        texture->GenerateMipmaps();
}

void GuiMiniMapCanvas::DrawSquareImage(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, float v0,
                                       float v1, float angle, std::int32_t pivotX, std::int32_t pivotY)
{
    graphics::GUIManager* gui = m_gui ? m_gui() : nullptr;
    render::Texture_OGL* texture = MiniMapColourTexture(m_square.Get());
    if (gui == nullptr || texture == nullptr || !m_active)
        return;
    // Uses the full width of the texture, while v0 and v1 let the caller turn it upside down, as
    // Compose does with 1 and 0.
    gui->DrawTransformedImage(x0, y0, x1, y1, 0xFFFFFFFFu, 0.0f, v0, 1.0f, v1, texture, 0, angle, pivotX, pivotY);
}

void GuiMiniMapCanvas::DrawTransformed(const MiniMapFrame& frame, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                       std::int32_t y1, std::uint32_t colour, float angle, std::int32_t pivotX,
                                       std::int32_t pivotY)
{
    graphics::GUIManager* gui = m_gui ? m_gui() : nullptr;
    if (gui == nullptr || frame.texture == nullptr || !m_active)
        return;
    // The frame's pointer is const and the GUI call takes a mutable one. It must really point to a
    // Texture_OGL, since static_cast does not check that.
    auto* texture = const_cast<render::Texture_OGL*>(static_cast<const render::Texture_OGL*>(frame.texture));
    gui->DrawTransformedImage(x0, y0, x1, y1, colour, frame.u0, frame.v0, frame.u1, frame.v1, texture, 1, angle, pivotX,
                              pivotY);
}

void GuiMiniMapCanvas::DrawSprite(const MiniMapFrame& frame, float x, float y, std::int32_t width, std::int32_t height,
                                  std::uint32_t colour)
{
    graphics::GUIManager* gui = m_gui ? m_gui() : nullptr;
    if (gui == nullptr || frame.texture == nullptr || !m_active)
        return;
    auto* texture = const_cast<render::Texture_OGL*>(static_cast<const render::Texture_OGL*>(frame.texture));
    const bool square = m_current == MiniMapImage::Square;
    // In the square image y names the sprite's low edge and the rows are turned over, so the
    // height is taken off to find the top. In the final image y already is the top.
    const float top = square ? Row(y) - static_cast<float>(height) : y;
    gui->DrawQuadFloat(x, top, x + static_cast<float>(width), top + static_cast<float>(height), colour, frame.u0,
                       frame.v0, frame.u1, frame.v1, texture);
}

void GuiMiniMapCanvas::DrawPolygon(std::span<const float> points, std::span<const std::uint32_t> indices,
                                   std::uint32_t colour)
{
    graphics::GUIManager* gui = m_gui ? m_gui() : nullptr;
    // Points are x, y pairs, so six values make the three corners of the smallest polygon. An odd
    // value at the end is dropped: seven values give three vertices, both in the loop and in the
    // count passed on.
    if (gui == nullptr || !m_active || points.size() < 6)
        return;
    std::vector<std::int32_t> vertices;
    vertices.reserve(points.size());
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        vertices.push_back(static_cast<std::int32_t>(std::lround(points[i])));
        vertices.push_back(static_cast<std::int32_t>(std::lround(Row(points[i + 1]))));
    }
    std::vector<std::int32_t> triangles(indices.begin(), indices.end());
    gui->DrawPolygon(vertices.data(), static_cast<std::int32_t>(points.size() / 2), triangles.data(),
                     static_cast<std::int32_t>(triangles.size()), 0, colour, 0.0f, 0.0f, nullptr, false);
}

void GuiMiniMapCanvas::DrawLine(float x0, float y0, float x1, float y1, float width, std::uint32_t colour)
{
    graphics::GUIManager* gui = m_gui ? m_gui() : nullptr;
    if (gui == nullptr || !m_active)
        return;
    gui->DrawLine(x0, Row(y0), x1, Row(y1), width, colour, 1, false);
}

void GuiMiniMapCanvas::FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                std::uint32_t colour)
{
    graphics::GUIManager* gui = m_gui ? m_gui() : nullptr;
    if (gui == nullptr || !m_active)
        return;
    // The rows are turned over here in whole pixels: with a side of 2048, a rectangle at y 100
    // that is 20 high starts at row 1928.
    const std::int32_t top = m_current == MiniMapImage::Square ? m_side - y - height : y;
    gui->FillRect(x, top, width, height, colour, 1);
}

void GuiMiniMapCanvas::Flush()
{
    // Does not test m_active, so it also works outside a begin and end pair.
    if (graphics::GUIManager* gui = m_gui ? m_gui() : nullptr)
        gui->Flush(nullptr);
}

}  // namespace kor::game
