/*
 * Draws a list of models into one view with the forward-lighting pass, using a plain program and a
 * second one that moves vertices by bones. Draw needs the plain program ready, uploads the view
 * matrices once and hands each item to DrawModel, which chooses a level of detail, refreshes the
 * model's draw block and submits the primitives. The posed program is first asked for when a
 * primitive has an animation source, and until it is ready such a primitive is drawn with the
 * plain one.
 */
#include "graphics/models/ModelScenePainter.h"

#include "graphics/models/Model.h"
#include "graphics/models/ModelSubmit.h"
#include "graphics/models/ModelVertexLayouts.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/view/ViewTransforms.h"

namespace kor::graphics {
namespace {

constexpr std::uint32_t kViewTransformsBinding = 0;
// Used where the irradiance rows go out as plain uniforms instead of a block.
const render::HashedName kIrradianceRows{"uIrradianceSHCoefs"};

// Once the program is built: its model blocks at their points and the view block at the view's.
class ModelPainterBinder final : public ProgramBinder {
public:
    ModelPainterBinder(ShaderProgram& program, bool uniformBuffers, bool ownLighting)
        : m_program(program), m_uniformBuffers(uniformBuffers), m_ownLighting(ownLighting)
    {
    }
    void BindProgram(render::ShaderProgram_OGL&) override
    {
        ModelProgram::SetUp(m_program, m_uniformBuffers);
        if (!m_uniformBuffers)
            return;
        Effect::BindBlockToProgram(m_program, render::HashedName("ViewTransforms"), kViewTransformsBinding);
        // Without a registry nobody else binds the irradiance block, which would otherwise stay at
        // point 0 and read the view block.
        if (m_ownLighting)
            Effect::BindBlockToProgram(m_program, IrradianceSHEffect::kBlockName, IrradianceSHEffect::kBinding);
    }

private:
    // Borrowed: IsReady creates the binder on the stack and uses it for a single call.
    ShaderProgram& m_program;
    bool m_uniformBuffers;
    bool m_ownLighting;
};

}  // namespace

ModelScenePainter::ModelScenePainter(PassProgramSource& programs, EffectRegistry* registry, bool uniformBuffers,
                                     bool ownLighting)
    : m_programs(programs), m_registry(registry), m_uniformBuffers(uniformBuffers), m_ownLighting(ownLighting),
      m_viewBlock(UniformBufferHistory::kPartBlock),
      m_lightingBlock(IrradianceSHEffect::kBlockName, IrradianceSHEffect::kBinding)
{
    // The same byte count that ApplyOwnLighting hands to ApplyBlock.
    m_lightingBlock.m_size = sizeof(IrradianceSH);
}

// ModelSky::ProgramFeatures starts from this set too, so a feature added here also reaches the
// sky's programs unless it is cleared there.
FeatureMask ModelScenePainter::ProgramFeatures()
{
    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    mask.Set(Feature::TINT);
    return mask;
}

FeatureMask ModelScenePainter::GetProgramFeatures(bool posed) const
{
    FeatureMask mask = ProgramFeatures();
    if (m_ownLighting)
        mask.Set(Feature::IRRADIANCE_LIGHTING);
    if (posed)
        mask.Set(Feature::ANIMATION_VERTEX);
    return mask;
}

// The posed program does not count here, since DrawModel can fall back on the plain one.
bool ModelScenePainter::IsProgramReady() { return IsReady(m_plain, false); }

// Takes a slot through request, build and binding as far as one call gets, and returns true only
// at the end of that path. posed matters only while the slot is empty, because a program once
// obtained is kept.
bool ModelScenePainter::IsReady(Program& slot, bool posed)
{
    // A program the source has not got yet is asked for again at the next draw.
    if (!slot.program)
        slot.program =
            m_programs.GetProgram(kModelProgram_Main, m_registry, GetProgramFeatures(posed), *GetModelVertexLayout());
    ShaderProgram* program = slot.program.Get();
    if (!program)
        return false;
    // The build moves on and the effects' blocks are bound; the model blocks are bound here once,
    // whoever finished the program (the program manager may finish it with a binder of its own).
    if (!program->effectsBound || program->gl.GetState() != render::ProgramState_Ready)
        program->Poll(m_registry, nullptr);
    // Poll may just have finished the build, so the state is read again.
    if (program->gl.GetState() != render::ProgramState_Ready)
        return false;
    if (!slot.bound) {
        ModelPainterBinder binder(*program, m_uniformBuffers, m_ownLighting);
        binder.BindProgram(program->gl);
        slot.bound = true;
    }
    return true;
}

std::uint32_t ModelScenePainter::Draw(render::RenderContext& context, const render::DrawState& state,
                                      const View& view, std::span<const Item> items)
{
    // Leaving here uploads nothing and changes no counter.
    if (items.empty() || !IsProgramReady())
        return 0;
    render::DrawState viewState(state);
    if (m_uniformBuffers) {
        // One upload serves all items, because they share the view.
        render::ViewTransforms transforms;
        render::ViewTransforms::SetFromMatrices(transforms, view.view, view.projection);
        m_viewBlock.Upload(&transforms, sizeof transforms);
        viewState.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(kViewTransformsBinding,
                                                                            m_viewBlock.GetBuffer());
    }
    // m_counts runs on across calls, so the difference gives the uploads of this call: 40 before
    // and 43 after make 3.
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

// Returns true when at least one batch was drawn, which is what Draw counts as a drawn model. The
// draw block may have been uploaded even when the result is false.
bool ModelScenePainter::DrawModel(render::RenderContext& context, render::DrawState& state, const View& view,
                                  const Item& item)
{
    Model& model = *item.model;
    if (model.GetLoadState() != ModelLoadState::Ready || model.lodMeshes.empty() || !model.AreTexturesReady())
        return false;
    ModelDrawRecord& record = model.GetDrawRecord();

    // Matrices here keep the translation in row 3, so view depth comes from the third column: the
    // point (1, 2, 3) has depth m[0][2] + 2 * m[1][2] + 3 * m[2][2] + m[3][2].
    const math::Vector4 depthRow{view.view.m[0][2], view.view.m[1][2], view.view.m[2][2], view.view.m[3][2]};
    record.levels.Update(view.features,
                         ComputeLodInputs(model.boundsMin, model.boundsMax, item.world, depthRow,
                                          view.projection.m[1][1]));
    // The result indexes lodMeshes without a further check, so it must stay below the level count
    // passed in.
    const std::uint32_t level = record.levels.ForPass(kLodPass_ForwardLighting, false,
                                                      static_cast<std::uint32_t>(model.lodMeshes.size()));
    if (record.drawBlock.Update(item.world, 0, {}, {}, model.tilePositions))
        ++m_counts.drawBlockUploads;

    const LodMesh* mesh = model.lodMeshes[level].get();
    if (!mesh)
        return false;
    // The rows differ from model to model, so the plain program gets them once per model before
    // its primitives are drawn.
    if (m_ownLighting)
        ApplyOwnLighting(state, *m_plain.program, model);
    bool any = false;
    for (const LodPrimitiveHandle& primitive : mesh->primitives) {
        const PrimitiveGeometry* geometry = primitive ? primitive->GetGeometry() : nullptr;
        if (!geometry || geometry->hidden || (primitive->flags & kPrimitiveFlag_Hidden) != 0)
            continue;
        ModelProgram::Batch batch;
        batch.program = m_plain.program.Get();
        // A posed primitive reads its bones once the program that moves vertices by them is built.
        if (primitive->skinning.animationSource != nullptr && IsReady(m_posed, true)) {
            batch.program = m_posed.program.Get();
            batch.skinning = &primitive->skinning;
            // Plain uniforms belong to a single program, so the rows set on the plain one do not
            // reach this one.
            if (m_ownLighting)
                ApplyOwnLighting(state, *batch.program, model);
        }
        batch.geometry = geometry;
        batch.modelConsts = record.drawBlock.GetBuffer();
        // Points into the caller's item, which has to outlive the draw call below.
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

void ModelScenePainter::ApplyOwnLighting(render::DrawState& state, ShaderProgram& program, const Model& model)
{
    const auto& rows = model.lighting.rows;
    // The block is tried first. Plain uniforms take over when uniform buffers are off or
    // ApplyBlock returns false, and rows must hold at least sizeof(IrradianceSH) bytes for the
    // block.
    if (m_uniformBuffers && m_lightingBlock.ApplyBlock(state, program, rows.data(), sizeof(IrradianceSH)))
        return;
    program.gl.SetUniformVec4Array(program.gl.GetUniformLocation(kIrradianceRows),
                                   static_cast<std::int32_t>(rows.size()), &rows[0].x);
}

void ModelScenePainter::OnFrameEnd()
{
    m_drawer.OnFrameEnd();
    m_viewBlock.OnFrameEnd();
    m_lightingBlock.Age();
}

}  // namespace kor::graphics
