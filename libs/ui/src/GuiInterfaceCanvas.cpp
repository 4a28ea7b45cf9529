#include "ui/GuiInterfaceCanvas.h"

#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/InterfaceOwner.h"

#include <cmath>

namespace kor::ui {
namespace {

render::Texture_OGL* TextureOf(const SpriteTexture& texture)
{
    return static_cast<render::Texture_OGL*>(const_cast<void*>(texture.handle));
}

std::int32_t Pixel(float value)
{
    return std::isfinite(value) ? static_cast<std::int32_t>(std::lround(value)) : 0;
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
    if (rotation == 0) {
        gui->DrawQuadFloat(x, y, x + width, y + height, colour, u0, v0, u1, v1, TextureOf(texture));
        return;
    }
    gui->DrawTransformedImage(Pixel(x), Pixel(y), Pixel(x + width), Pixel(y + height), colour, u0, v0, u1, v1,
                              TextureOf(texture), 1, rotation, Pixel(centreX), Pixel(centreY));
}

void GuiInterfaceCanvas::DrawTiled(float x, float y, float width, float height, std::uint32_t colour, float u0,
                                   float v0, float u1, float v1, const SpriteTexture& texture, float tileWidth,
                                   float tileHeight)
{
    graphics::GUIManager* gui = m_owner.GetGui();
    if (!gui || !(tileWidth > 0) || !(tileHeight > 0) || !(width > 0) || !(height > 0))
        return;
    const double across = std::ceil(static_cast<double>(width) / tileWidth);
    const double down = std::ceil(static_cast<double>(height) / tileHeight);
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
