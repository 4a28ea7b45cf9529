#include "graphics/models/ModelScenePainter.h"

#include "graphics/models/Model.h"
#include "graphics/models/ModelSubmit.h"
#include "graphics/models/ModelVertexLayouts.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/Effect.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/view/ViewTransforms.h"

namespace kor::graphics {
namespace {

constexpr std::uint32_t kViewTransformsBinding = 0;

// Once the program is built: its model blocks at their points and the view block at the view's.
class ModelPainterBinder final : public ProgramBinder {
public:
    ModelPainterBinder(ShaderProgram& program, bool uniformBuffers) : m_program(program), m_uniformBuffers(uniformBuffers)
    {
    }
    void BindProgram(render::ShaderProgram_OGL&) override
    {
        ModelProgram::SetUp(m_program, m_uniformBuffers);
        if (m_uniformBuffers)
            Effect::BindBlockToProgram(m_program, render::HashedName("ViewTransforms"), kViewTransformsBinding);
    }

private:
    ShaderProgram& m_program;
    bool m_uniformBuffers;
};

}  // namespace

ModelScenePainter::ModelScenePainter(PassProgramSource& programs, EffectRegistry* registry, bool uniformBuffers)
    : m_programs(programs), m_registry(registry), m_uniformBuffers(uniformBuffers),
      m_viewBlock(UniformBufferHistory::kPartBlock)
{
}

FeatureMask ModelScenePainter::ProgramFeatures()
{
    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    mask.Set(Feature::TINT);
    return mask;
}

bool ModelScenePainter::IsProgramReady()
{
    // A program the source has not got yet is asked for again at the next draw.
    if (!m_program)
        m_program = m_programs.GetProgram(kModelProgram_Main, m_registry, ProgramFeatures(), *GetModelVertexLayout());
    if (!m_program)
        return false;
    // The build moves on and the effects' blocks are bound; the model blocks are bound here once,
    // whoever finished the program (the program manager may finish it with a binder of its own).
    if (!m_program->effectsBound || m_program->gl.GetState() != render::ProgramState_Ready)
        m_program->Poll(m_registry, nullptr);
    if (m_program->gl.GetState() != render::ProgramState_Ready)
        return false;
    if (!m_programBound) {
        ModelPainterBinder binder(*m_program, m_uniformBuffers);
        binder.BindProgram(m_program->gl);
        m_programBound = true;
    }
    return true;
}

std::uint32_t ModelScenePainter::Draw(render::RenderContext& context, const render::DrawState& state,
                                      const View& view, std::span<const Item> items)
{
    if (items.empty() || !IsProgramReady())
        return 0;
    render::DrawState viewState(state);
    if (m_uniformBuffers) {
        render::ViewTransforms transforms;
        render::ViewTransforms::SetFromMatrices(transforms, view.view, view.projection);
        m_viewBlock.Upload(&transforms, sizeof transforms);
        viewState.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(kViewTransformsBinding,
                                                                            m_viewBlock.GetBuffer());
    }
    const std::uint64_t uploadsBefore = m_counts.drawBlockUploads;
    std::uint32_t drawn = 0;
    for (const Item& item : items) {
        if (item.model && DrawModel(context, viewState, view, item))
            ++drawn;
    }
    m_counts.modelsDrawn += drawn;
    CountModelDraws(drawn, m_counts.drawBlockUploads - uploadsBefore);
    return drawn;
}

bool ModelScenePainter::DrawModel(render::RenderContext& context, render::DrawState& state, const View& view,
                                  const Item& item)
{
    Model& model = *item.model;
    if (model.GetLoadState() != ModelLoadState::Ready || model.lodMeshes.empty() || !model.AreTexturesReady())
        return false;
    ModelDrawRecord& record = model.GetDrawRecord();

    const math::Vector4 depthRow{view.view.m[0][2], view.view.m[1][2], view.view.m[2][2], view.view.m[3][2]};
    record.levels.Update(view.features,
                         ComputeLodInputs(model.boundsMin, model.boundsMax, item.world, depthRow,
                                          view.projection.m[1][1]));
    const std::uint32_t level = record.levels.ForPass(kLodPass_ForwardLighting, false,
                                                      static_cast<std::uint32_t>(model.lodMeshes.size()));
    if (record.drawBlock.Update(item.world, 0, {}, {}))
        ++m_counts.drawBlockUploads;

    const LodMesh* mesh = model.lodMeshes[level].get();
    if (!mesh)
        return false;
    bool any = false;
    for (const LodPrimitiveHandle& primitive : mesh->primitives) {
        const PrimitiveGeometry* geometry = primitive ? primitive->GetGeometry() : nullptr;
        if (!geometry || geometry->hidden || (primitive->flags & kPrimitiveFlag_Hidden) != 0)
            continue;
        ModelProgram::Batch batch;
        batch.program = m_program.Get();
        batch.geometry = geometry;
        batch.modelConsts = record.drawBlock.GetBuffer();
        batch.modelMatrix = &item.world.m[0][0];
        const float* tint = primitive->tint;
        std::copy(tint, tint + 4, batch.consts.tint);
        batch.consts.alphaTestThreshold = ModelProgram::AlphaThreshold(
            {kLodPass_ForwardLighting, primitive->programSet.m_alphaMode, primitive->programSet.m_alphaThreshold});
        if (m_drawer.DrawBatchInto(context, state, batch, m_uniformBuffers)) {
            ++m_counts.batches;
            any = true;
        }
    }
    return any;
}

void ModelScenePainter::OnFrameEnd()
{
    m_drawer.OnFrameEnd();
    m_viewBlock.OnFrameEnd();
}

}  // namespace kor::graphics
