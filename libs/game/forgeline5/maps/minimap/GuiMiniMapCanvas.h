#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/maps/minimap/MiniMapSides.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kor::graphics {
class GUIManager;
}
namespace kor::render {
class RenderContext;
class RenderTargetPool;
class RenderTarget_OGL;
}  // namespace kor::render

namespace kor::game {

// The minimap's images as render targets of the pool and its 2-D drawing through the interface
// renderer. The square image is RGB565 where the device renders to it (else RGBA8) with a 16-bit
// depth and its mip chain; the final image is RGBA8. Square-image draws are turned y-up, the
// image's row 0 being its lowest z. Main thread.
class GuiMiniMapCanvas final : public MiniMapCanvas {
public:
    // gui answers the interface renderer (null: nothing is drawn); context the render context the
    // clears go to (null: the device's main context).
    GuiMiniMapCanvas(std::function<graphics::GUIManager*()> gui, render::RenderTargetPool& pool,
                     render::RenderContext* context = nullptr);
    ~GuiMiniMapCanvas() override;
    GuiMiniMapCanvas(const GuiMiniMapCanvas&) = delete;
    GuiMiniMapCanvas& operator=(const GuiMiniMapCanvas&) = delete;

    bool AcquireImage(MiniMapImage image, std::int32_t side) override;
    void ReleaseImage(MiniMapImage image) override;
    void BeginImage(MiniMapImage image, std::int32_t side) override;
    void EndImage() override;
    void Clear(std::uint32_t colour) override;
    void ClearSquareDepth(const MiniMapRect& rect) override;
    void GenerateSquareMips() override;
    render::RenderTarget_OGL* GetSquareTarget() override { return m_square.Get(); }
    void DrawSquareImage(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, float v0, float v1,
                         float angle, std::int32_t pivotX, std::int32_t pivotY) override;
    void DrawTransformed(const MiniMapFrame& frame, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::uint32_t colour, float angle, std::int32_t pivotX, std::int32_t pivotY) override;
    void DrawSprite(const MiniMapFrame& frame, float x, float y, std::int32_t width, std::int32_t height,
                    std::uint32_t colour) override;
    void DrawPolygon(std::span<const float> points, std::span<const std::uint32_t> indices,
                     std::uint32_t colour) override;
    void DrawLine(float x0, float y0, float x1, float y1, float width, std::uint32_t colour) override;
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                  std::uint32_t colour) override;
    void Flush() override;

    render::RenderTarget_OGL* GetFinalTarget() { return m_final.Get(); }

private:
    render::RenderContext* Context() const;
    render::RenderTarget_OGL* Current() const;
    // A y of the square image as the 2-D renderer places it (y down).
    float Row(float y) const { return m_current == MiniMapImage::Square && m_active ? static_cast<float>(m_side) - y : y; }

    std::function<graphics::GUIManager*()> m_gui;
    render::RenderTargetPool& m_pool;
    render::RenderContext* m_context;
    kor::shared_ptr<render::RenderTarget_OGL> m_square;
    kor::shared_ptr<render::RenderTarget_OGL> m_final;
    MiniMapImage m_current = MiniMapImage::Final;
    bool m_active = false;
    std::int32_t m_side = 0;
    // The 2-D renderer's target as Begin found it.
    std::int32_t m_savedMode = 0;
    std::int32_t m_savedWidth = 0;
    std::int32_t m_savedHeight = 0;
};

}  // namespace kor::game
