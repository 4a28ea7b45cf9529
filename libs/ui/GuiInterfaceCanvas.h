#pragma once

#include "ui/components/DrawContext.h"

#include <cstdint>
#include <vector>

namespace kor::graphics {
class InterfaceOwner;
struct ClipRect;
}

namespace kor::ui {

// The components' drawing calls on the 2-D renderer and its owner's clip rectangle. Sprite textures
// are the renderer's textures (SpriteTexture::handle holds a render::Texture_OGL). Draw calls are
// dropped while the owner has no 2-D renderer. Main thread.
class GuiInterfaceCanvas final : public InterfaceCanvas {
public:
    explicit GuiInterfaceCanvas(graphics::InterfaceOwner& owner);
    ~GuiInterfaceCanvas() override;

    void DrawStretched(float x, float y, float width, float height, std::uint32_t colour, float u0, float v0, float u1,
                       float v1, const SpriteTexture& texture, float rotation, float centreX, float centreY) override;
    void DrawUpright(float x, float y, float width, float height, std::uint32_t colour, float u0, float v0, float u1,
                     float v1, SpriteTexture texture) override;
    // Whole tiles from the box's corner, cut at the box by a clip narrowed to it.
    void DrawTiled(float x, float y, float width, float height, std::uint32_t colour, float u0, float v0, float u1,
                   float v1, const SpriteTexture& texture, float tileWidth, float tileHeight) override;
    // Narrows the owner's clip to its intersection with the box; PopClip restores it as it was.
    void PushClip(float x, float y, float width, float height) override;
    void PopClip() override;
    Clip GetClip() const override;
    std::int32_t GetTargetWidth() const override;
    std::int32_t GetTargetHeight() const override;
    // A pushed draw state whose scissor is the clip in target pixels (y from the bottom).
    void BeginScissor() override;
    void EndScissor() override;
    void DrawOutline(float x, float y, float width, float height, std::uint32_t colour) override;
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour,
                  std::int32_t blendMode) override;
    void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::int32_t thickness, std::uint32_t colour, std::int32_t blendMode) override;
    void DrawLine(float x0, float y0, float x1, float y1, float width, std::uint32_t colour, std::int32_t blendMode,
                  bool flag) override;
    // The renderer's edge fade: cut to the clip, with its bevel on the band's outer side.
    void FillRectClipped(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::uint32_t leftColour, std::uint32_t rightColour, bool rightBand) override;
    void DrawRotatedTiles(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          const SpriteTexture& texture, float angle) override;
    void DrawPolygon(const std::int32_t* vertices, std::int32_t vertexCount, const std::int32_t* indices,
                     std::int32_t indexCount, std::uint32_t colour, const SpriteTexture& texture) override;

private:
    graphics::InterfaceOwner& m_owner;
    std::vector<graphics::ClipRect> m_saved;
    std::vector<bool> m_scissors;
};

}  // namespace kor::ui
