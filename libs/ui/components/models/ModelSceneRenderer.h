#pragma once

#include "graphics/models/ModelScenePainter.h"
#include "ui/components/models/ModelDrawList.h"
#include "ui/components/models/ModelRenderParts.h"

namespace kor::graphics {
class EffectRegistry;
class PassProgramSource;
}  // namespace kor::graphics

namespace kor::ui {

// The model sprites' scene drawn with the real model programs: runtime models (graphics::Model)
// that are ready draw their level of detail's primitives with the forward model program into the
// sprite's target; clears, copies, composites and post-processing are the device parts' own (those
// of ModelSceneStandIn). Models of any other kind draw nothing. A draw's runtime models go through
// its model draw list, one painter draw each. Model components and groups are lit by each model's
// own irradiance (the default lighting until someone writes it); item icons draw without it. Main
// thread.
class ModelSceneRenderer final : public ModelRenderSeam, private ModelDrawSink {
public:
    // programs and registry (may be null) must outlive the renderer.
    ModelSceneRenderer(render::RenderContext& context, graphics::PassProgramSource& programs,
                       graphics::EffectRegistry* registry, bool uniformBuffers);

    ModelSceneStandIn& GetDeviceParts() { return m_parts; }
    // The painter of model components and groups.
    graphics::ModelScenePainter& GetPainter() { return m_painter; }
    // Per frame end: constant buffers no frame reads any more go back.
    void OnFrameEnd()
    {
        m_painter.OnFrameEnd();
        m_iconPainter.OnFrameEnd();
    }

    ModelTargetArea RenderScene(ModelSpriteTargets& targets, const ModelSceneDraw& draw) override;
    void RenderBatch(ModelSpriteTargets& targets, const ModelSceneDraw& draw) override;
    void PostProcess(const PostProcessRecord& settings, ModelTarget& from, ModelTarget& to) override
    {
        m_parts.PostProcess(settings, from, to);
    }
    ModelTargetArea PostProcessedArea(const ModelTargetArea& drawn, const ModelTarget& from,
                                      const ModelTarget& to) override
    {
        return m_parts.PostProcessedArea(drawn, from, to);
    }
    // A runtime model once it is Ready with its textures; other kinds at level 5.
    bool IsReadyToDraw(const graphics::AssetModel& model) override;
    // A runtime model's own bounds (a cube of side 64 round the origin before they are known).
    std::pair<math::Vector3, math::Vector3> GetBounds(const graphics::AssetModel& model) override;
    bool ForcesOpaque(const graphics::AssetModel& model) override { return m_parts.ForcesOpaque(model); }
    void RenderItem(ModelTarget& target, const ModelSceneDraw& draw) override;
    bool AreGroupTexturesReady(const graphics::AssetModel& model) override;
    void Clear(ModelTarget& target) override { m_parts.Clear(target); }
    void DrawTargetOver(ModelTarget& from, ModelTarget& to) override { m_parts.DrawTargetOver(from, to); }
    bool CopyToSprite(ModelTarget& from, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      const graphics::Sprite& sprite) override
    {
        return m_parts.CopyToSprite(from, x, y, width, height, sprite);
    }

private:
    // Clears as the draw asks, then paints its models into the viewport at (originX, originY).
    void Paint(ModelTarget& target, const ModelSceneDraw& draw, std::int32_t originX, std::int32_t originY,
               graphics::ModelScenePainter& painter);
    bool DrawListedModel(const render::DrawState& state,
                         const graphics::ModelScenePainter::View& view,
                         const graphics::ModelScenePainter::Item& item) override;

    render::RenderContext& m_context;
    ModelSceneStandIn m_parts;
    graphics::ModelScenePainter m_painter;
    graphics::ModelScenePainter m_iconPainter;
    graphics::ModelScenePainter* m_painting = nullptr;  // the painter of the draw under way
    bool m_posedDrawLogged = false;                      // the first posed model was logged
    ModelDrawList m_drawList;
};

}  // namespace kor::ui
