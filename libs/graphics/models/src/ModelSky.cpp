#include "graphics/models/ModelSky.h"

#include "core/log/Logger.h"
#include "graphics/models/Model.h"
#include "graphics/models/MeshGroupGeometry.h"
#include "graphics/models/ModelDevice.h"
#include "graphics/models/ModelScenePainter.h"
#include "graphics/models/ModelSubmit.h"
#include "graphics/models/ModelVertexLayouts.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneStates.h"
#include "hal/render/RenderContext.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/view/ViewTransforms.h"

#include <algorithm>
#include <string>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kSkyModelViewBinding = 0;
constexpr std::int32_t kSkyModelBlendOff = 0;
constexpr std::int32_t kSkyModelBlendAlpha = 2;
constexpr std::int32_t kSkyModelRasterNoCull = 3;
constexpr std::int32_t kSkyModelDepthLessEqualNoWrite = 7;
constexpr int kSkyModelLogLevel = 10;

// The drawable primitive of a level, or null (no geometry, hidden, never drawn).
const LodPrimitive* SkyPrimitiveAt(const LodMesh& mesh, std::uint32_t index)
{
    if (index >= mesh.primitives.size() || !mesh.primitives[index])
        return nullptr;
    const LodPrimitive& primitive = *mesh.primitives[index];
    const PrimitiveGeometry* geometry = primitive.GetGeometry();
    if (geometry == nullptr || geometry->hidden || (primitive.flags & kPrimitiveFlag_Hidden) != 0)
        return nullptr;
    return &primitive;
}

}  // namespace

ModelSky::ModelSky(kor::shared_ptr<AssetModel> model, PassProgramSource* programs)
    : m_asset(std::move(model)), m_model(dynamic_cast<Model*>(m_asset.Get())), m_programs(programs),
      m_viewBlock(UniformBufferHistory::kPartBlock)
{
}

ModelSky::~ModelSky() = default;

FeatureMask ModelSky::ProgramFeatures()
{
    FeatureMask mask = ModelScenePainter::ProgramFeatures();
    mask.Set(Feature::PUSH_TO_FARPLANE);
    mask.Set(Feature::TINT);
    for (Feature off : {Feature::GAMMA_CORRECT_INPUTS, Feature::IRRADIANCE_LIGHTING, Feature::SPECULAR_LIGHTING,
                        Feature::POINT_LIGHTING, Feature::SUNLIGHT_SHADOWS, Feature::POINT_LIGHT_SHADOWS,
                        Feature::CAUSTICS, Feature::LIGHT_SCATTERING, Feature::GLOBAL_ENVIRONMENTMAPPING,
                        Feature::NORMALIZED_ENVIRONMENTMAPPING, Feature::FOG_DISTANCE, Feature::SSAO,
                        Feature::STIPPLE_TRANSPARENCY_CUTOUT})
        mask.Clear(off);
    return mask;
}

FeatureMask ModelSky::GroupProgramFeatures()
{
    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    return mask;
}

bool ModelSky::IsReady() const
{
    return m_model != nullptr && m_model->GetLoadState() == ModelLoadState::Ready && !m_model->lodMeshes.empty() &&
           m_model->lodMeshes[0] && !m_model->lodMeshes[0]->primitives.empty();
}

std::vector<std::int32_t> ModelSky::GetPrimitiveOrderKeys() const
{
    std::vector<std::int32_t> keys;
    if (!IsReady())
        return keys;
    for (const LodPrimitiveHandle& primitive : m_model->lodMeshes[0]->primitives)
        keys.push_back(primitive && !primitive->drawRanges.empty() ? primitive->drawRanges.front().type : -1);
    return keys;
}

void ModelSky::PrepareForPass(std::uint32_t, bool, float brightness, const FeatureMask&)
{
    m_shading = {brightness, brightness, brightness, brightness};
}

bool ModelSky::IsProgramReady(Renderer& renderer, EffectRegistry& registry)
{
    if (m_programs == nullptr) {
        if (renderer.shaders == nullptr)
            return false;
        m_shaderPrograms = std::make_unique<ShaderManagerProgramSource>(*renderer.shaders);
        m_programs = m_shaderPrograms.get();
        m_uniformBuffers = ModelDevice::Get().SupportsUniformBuffers();
    } else if (!m_program) {
        m_uniformBuffers = ModelDevice::Get().SupportsUniformBuffers();
    }
    if (!m_program)
        m_program = m_programs->GetProgram(kModelProgram_Main, &registry, ProgramFeatures(), *GetModelVertexLayout());
    if (!m_program)
        return false;
    if (!m_program->effectsBound || m_program->gl.GetState() != render::ProgramState_Ready)
        m_program->Poll(&registry, nullptr);
    if (m_program->gl.GetState() != render::ProgramState_Ready)
        return false;
    if (!m_programBound) {
        ModelProgram::SetUp(*m_program, m_uniformBuffers);
        if (m_uniformBuffers)
            Effect::BindBlockToProgram(*m_program, render::HashedName("ViewTransforms"), kSkyModelViewBinding);
        m_programBound = true;
    }
    return true;
}

ShaderProgram* ModelSky::GroupProgram(EffectRegistry& registry, bool compressed)
{
    const std::size_t form = compressed ? 1 : 0;
    kor::shared_ptr<ShaderProgram>& program = m_groupPrograms[form];
    if (!program)
        program = m_programs->GetProgram(kBillboardProgram, &registry, GroupProgramFeatures(),
                                         *GetBillboardVertexLayout(compressed));
    if (!program)
        return nullptr;
    if (!program->effectsBound || program->gl.GetState() != render::ProgramState_Ready)
        program->Poll(&registry, nullptr);
    if (program->gl.GetState() != render::ProgramState_Ready)
        return nullptr;
    if (!m_groupProgramsBound[form]) {
        BillboardProgram::SetUp(*program, m_uniformBuffers);
        if (m_uniformBuffers)
            Effect::BindBlockToProgram(*program, render::HashedName("ViewTransforms"), kSkyModelViewBinding);
        m_groupProgramsBound[form] = true;
    }
    return program.Get();
}

void ModelSky::DrawGroups(Renderer& renderer, const render::DrawState& state, EffectRegistry& registry,
                          const math::Matrix4& world, float fade)
{
    for (const MeshGroupHandle& group : m_model->meshGroups) {
        if (!group || !group->geometry || !group->geometry->GetGpu())
            continue;
        ShaderProgram* program = GroupProgram(registry, group->geometry->IsCompressed());
        if (program == nullptr)
            continue;
        BillboardProgram::Batch batch;
        batch.program = program;
        batch.geometry = group->geometry.Get();
        batch.ranges = group->drawRanges;
        std::copy(&world.m[0][0], &world.m[0][0] + 16, batch.consts.modelMatrix);
        batch.consts.fade = fade;
        batch.consts.alphaTestThreshold =
            BillboardProgram::AlphaThreshold(group->programSet.m_alphaMode, group->programSet.m_alphaThreshold);
        if (m_groupDrawer.DrawBatch(*renderer.context, state, batch, m_uniformBuffers))
            ++m_groupBatches;
    }
}

void ModelSky::Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t passType,
                    EffectRegistry& registry, float fade, const std::vector<SkyDrawOrder>& order)
{
    if (!IsReady() || renderer.context == nullptr || !IsProgramReady(renderer, registry))
        return;
    ModelDrawRecord& record = m_model->GetDrawRecord();
    // The sky surrounds the viewer wherever it stands.
    math::Matrix4 world;
    world.m[3][0] = list.m_view.position.x;
    world.m[3][1] = list.m_view.position.y;
    world.m[3][2] = list.m_view.position.z;
    record.drawBlock.Update(world, 0, {}, {});

    render::DrawState state(drawState);
    SetScenePresets(state, fade < 0.0f ? kSkyModelBlendAlpha : kSkyModelBlendOff, kSkyModelRasterNoCull,
                    kSkyModelDepthLessEqualNoWrite);
    if (m_uniformBuffers) {
        render::ViewTransforms transforms;
        render::ViewTransforms::SetFromMatrices(transforms, list.m_view.view, list.m_view.projection);
        m_viewBlock.Upload(&transforms, sizeof transforms);
        state.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(kSkyModelViewBinding,
                                                                        m_viewBlock.GetBuffer());
    }
    const LodMesh& mesh = *m_model->lodMeshes[0];
    for (const SkyDrawOrder& entry : order) {
        const LodPrimitive* primitive = SkyPrimitiveAt(mesh, entry.primitive);
        if (primitive == nullptr)
            continue;
        ModelProgram::Batch batch;
        batch.program = m_program.Get();
        batch.geometry = primitive->GetGeometry();
        batch.runs = primitive->materialRuns;
        batch.modelConsts = record.drawBlock.GetBuffer();
        batch.modelMatrix = &world.m[0][0];
        const float* tint = primitive->tint[3] > 0.0f ? primitive->tint : m_shading.data();
        std::copy(tint, tint + 4, batch.consts.tint);
        batch.consts.fade = fade;
        batch.consts.alphaTestThreshold =
            ModelProgram::AlphaThreshold({passType, primitive->programSet.m_alphaMode,
                                          primitive->programSet.m_alphaThreshold, false, fade < 0.0f, false});
        if (m_drawer.DrawBatchInto(*renderer.context, state, batch, m_uniformBuffers))
            ++m_batches;
    }
    // The billboard groups draw into the sky's own map only.
    if (passType == PassType_ForwardLighting)
        DrawGroups(renderer, state, registry, world, fade);
    state.Release();
    if (!m_drawLogged && m_batches != 0) {
        m_drawLogged = true;
        core::Logger::Get().Write("sky: model " + std::to_string(m_model->modelId) + " drawn, " +
                                      std::to_string(m_batches) + " primitives",
                                  kSkyModelLogLevel);
    }
}

}  // namespace kor::graphics
