#include "ui/components/models/ModelSceneRenderer.h"

#include "core/log/Logger.h"
#include "graphics/models/Model.h"
#include "hal/render/RenderContext.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"

namespace kor::ui {
namespace {

constexpr std::uint32_t kClearColourBit = 0x4000;
constexpr std::uint32_t kClearDepthBit = 0x100;

// Null for a model of another type; the queries below take that as the sign to ask m_parts.
const graphics::Model* RuntimeModelOf(const graphics::AssetModel& model)
{
    return dynamic_cast<const graphics::Model*>(&model);
}

}  // namespace

ModelSceneRenderer::ModelSceneRenderer(render::RenderContext& context, graphics::PassProgramSource& programs,
                                       graphics::EffectRegistry* registry, bool uniformBuffers)
    : m_context(context), m_parts(context), m_painter(programs, registry, uniformBuffers, true),
      m_iconPainter(programs, registry, uniformBuffers)
{
}

bool ModelSceneRenderer::IsReadyToDraw(const graphics::AssetModel& model)
{
    // A loaded model is still held back until its textures are ready as well.
    if (const graphics::Model* runtime = RuntimeModelOf(model))
        return runtime->GetLoadState() == graphics::ModelLoadState::Ready && runtime->AreTexturesReady();
    return m_parts.IsReadyToDraw(model);
}

std::pair<math::Vector3, math::Vector3> ModelSceneRenderer::GetBounds(const graphics::AssetModel& model)
{
    const graphics::Model* runtime = RuntimeModelOf(model);
    if (!runtime || runtime->boundsMin[0] > runtime->boundsMax[0])
        return m_parts.GetBounds(model);
    return {{runtime->boundsMin[0], runtime->boundsMin[1], runtime->boundsMin[2]},
            {runtime->boundsMax[0], runtime->boundsMax[1], runtime->boundsMax[2]}};
}

bool ModelSceneRenderer::AreGroupTexturesReady(const graphics::AssetModel& model)
{
    const graphics::Model* runtime = RuntimeModelOf(model);
    return runtime ? runtime->AreTexturesReady() : m_parts.AreGroupTexturesReady(model);
}

void ModelSceneRenderer::Paint(ModelTarget& target, const ModelSceneDraw& draw, std::int32_t originX,
                               std::int32_t originY, graphics::ModelScenePainter& painter)
{
    auto* device = dynamic_cast<DeviceModelTarget*>(&target);
    render::RenderTarget_OGL* gl = device ? device->GetTarget() : nullptr;
    if (!gl)
        return;
    // Depth is cleared only together with colour; a draw without the colour bit keeps both.
    if (draw.clearMask & kClearColourBit) {
        render::ClearColourValue clear;
        std::copy(draw.clearColour.begin(), draw.clearColour.end(), clear.rgba);
        m_context.Clear(gl, &clear, 1, 1.0f, 0, kClearColourBit | kClearDepthBit);
    }
    m_drawList.Clear();
    for (const auto& [model, world] : draw.models) {
        if (auto* runtime = dynamic_cast<graphics::Model*>(model))
            m_drawList.Add(runtime, world);
    }
    // This comes after the clear, so a scene without runtime models still leaves a cleared target.
    if (m_drawList.IsEmpty())
        return;
    render::DrawState state;
    state.GetOutputState()->SetRenderTarget(gl);
    state.GetOutputState()->m_viewports.clear();
    // The viewport places the draw at its origin in the target, such as 1, 1 for items.
    state.GetOutputState()->m_viewports.push_back(
        render::Viewport{originX, originY, draw.width, draw.height, 0.0f, 1.0f});
    graphics::ModelScenePainter::View view;
    view.view = draw.view;
    view.projection = draw.projection;
    view.features.Set(graphics::Feature::MODEL_LOD);
    // DrawListedModel reads this pointer, so it must be set before the list is drawn. It is reset
    // afterwards because the painter is only borrowed for this call.
    m_painting = &painter;
    m_drawList.Draw(*this, state, view);
    m_painting = nullptr;
    state.Release();
    // The flag limits the message to one per renderer, since Paint may run many times.
    if (!m_posedDrawLogged && painter.GetPosedDraws() > 0) {
        m_posedDrawLogged = true;
        core::Logger::Get().Write("interface models: a model drawn posed by its bones", kLogInfo);
    }
}

bool ModelSceneRenderer::DrawListedModel(const render::DrawState& state,
                                         const graphics::ModelScenePainter::View& view,
                                         const graphics::ModelScenePainter::Item& item)
{
    // Passes the painter a span of one item, so a result above 0 means that this model was drawn.
    return m_painting != nullptr && m_painting->Draw(m_context, state, view, {&item, 1}) > 0;
}

ModelTargetArea ModelSceneRenderer::RenderScene(ModelSpriteTargets& targets, const ModelSceneDraw& draw)
{
    if (targets.shared)
        Paint(*targets.shared, draw, 0, 0, m_painter);
    // The painted extent is not tracked here, so the whole target is reported.
    return kWholeTargetArea;
}

void ModelSceneRenderer::RenderBatch(ModelSpriteTargets& targets, const ModelSceneDraw& draw)
{
    if (targets.shared)
        Paint(*targets.shared, draw, 0, 0, m_painter);
}

void ModelSceneRenderer::RenderItem(ModelTarget& target, const ModelSceneDraw& draw)
{
    // Items use their own painter and start one pixel in from the left and bottom edges.
    Paint(target, draw, 1, 1, m_iconPainter);
}

}  // namespace kor::ui
