/*
 * Draws a model as a sky that is centred on the viewer and pushed to the far plane. PrepareForPass
 * stores a pass's features and brightness, and Draw then gets the program from PassProgram, sends
 * the world and view matrices and submits the primitives in the caller's order. In the forward
 * pass the billboard groups follow through DrawGroups, with programs cached by GroupProgram.
 * PassProgram has to run before these two, since it sets the program source and the uniform buffer
 * choice they rely on. A program that is not ready yet just means nothing is drawn with it, and
 * the next Draw tries again.
 */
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
#include "graphics/view/postprocess/PostProcessSettings.h"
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
    // The index comes from the caller's draw order, so it may lie outside this level.
    if (index >= mesh.primitives.size() || !mesh.primitives[index])
        return nullptr;
    const LodPrimitive& primitive = *mesh.primitives[index];
    const PrimitiveGeometry* geometry = primitive.GetGeometry();
    if (geometry == nullptr || geometry->hidden || (primitive.flags & kPrimitiveFlag_Hidden) != 0)
        return nullptr;
    return &primitive;
}

// The pass slot of the two passes a sky draws in; -1 for any other.
int SkyPassSlot(std::uint32_t passType)
{
    // The results index m_passes, and DrawGroups uses index 1 directly for the forward pass, so
    // the numbering must match there.
    if (passType == PassType_Reflection)
        return 0;
    return passType == PassType_ForwardLighting ? 1 : -1;
}

// Whether the renderer's post-process settings in force keep bloom on (on without any).
bool SkyBloom(Renderer& renderer)
{
    const PostProcessSettings* top = renderer.m_postSettings.GetTop();
    return top == nullptr || top->toneMap.bloom;
}

}  // namespace

// m_model is a plain pointer into the object that m_asset keeps alive. It is null when the asset
// is not a Model, and then IsReady stays false and Draw does nothing. programs may be null, in
// which case PassProgram makes a source from the renderer's shaders.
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
    // These stay off for the sky's primitives even if the painter's base set comes to include one
    // of them.
    for (Feature off : {Feature::GAMMA_CORRECT_INPUTS, Feature::IRRADIANCE_LIGHTING, Feature::SPECULAR_LIGHTING,
                        Feature::POINT_LIGHTING, Feature::SUNLIGHT_SHADOWS, Feature::POINT_LIGHT_SHADOWS,
                        Feature::CAUSTICS, Feature::LIGHT_SCATTERING, Feature::GLOBAL_ENVIRONMENTMAPPING,
                        Feature::NORMALIZED_ENVIRONMENTMAPPING, Feature::FOG_DISTANCE, Feature::SSAO,
                        Feature::STIPPLE_TRANSPARENCY_CUTOUT})
        mask.Clear(off);
    return mask;
}

FeatureMask ModelSky::PassProgramFeatures(const FeatureMask& features, bool bloom)
{
    // The intersection could drop the two features set below, so they are added after it: a pass
    // set without TINT still gives a program with TINT.
    FeatureMask mask = ProgramFeatures() & features;
    mask.Set(Feature::PUSH_TO_FARPLANE);
    mask.Set(Feature::TINT);
    if (!bloom)
        mask.Clear(Feature::HDR_SCALE);
    return mask;
}

// Sunlight follows light scattering for billboard groups, whatever was requested. The intersection
// comes after that choice, so SUNLIGHT_DIRECT_LIGHTING survives only if the pass enables both
// features: with LIGHT_SCATTERING alone it is set and then removed again.
FeatureMask ModelSky::GroupProgramFeatures(const FeatureMask& requested, const FeatureMask& features, bool bloom)
{
    FeatureMask mask = requested;
    if (features.Test(Feature::LIGHT_SCATTERING))
        mask.Set(Feature::SUNLIGHT_DIRECT_LIGHTING);
    else
        mask.Clear(Feature::SUNLIGHT_DIRECT_LIGHTING);
    mask = mask & features;
    if (!bloom)
        mask.Clear(Feature::HDR_SCALE);
    return mask;
}

// Only level 0 is checked because it is the only one drawn. Draw and GetPrimitiveOrderKeys
// dereference lodMeshes[0] on the strength of this result.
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
    // Entry i belongs to primitive i, the same index that SkyDrawOrder::primitive carries. Missing
    // primitives and those without draw ranges get -1 rather than being left out, which would
    // shift the later indices.
    for (const LodPrimitiveHandle& primitive : m_model->lodMeshes[0]->primitives)
        keys.push_back(primitive && !primitive->drawRanges.empty() ? primitive->drawRanges.front().type : -1);
    return keys;
}

void ModelSky::PrepareForPass(std::uint32_t passType, bool, float brightness, const FeatureMask& features)
{
    // Set before the pass is checked and shared by both passes, so the latest call decides the
    // brightness, even one for a pass type the sky does not draw in.
    m_shading = {brightness, brightness, brightness, brightness};
    const int slot = SkyPassSlot(passType);
    if (slot < 0)
        return;
    m_passes[static_cast<std::size_t>(slot)].features = features;
    m_passes[static_cast<std::size_t>(slot)].prepared = true;
}

// Gives what the slot holds now without requesting or polling, so the program may be null or still
// being built.
const ShaderProgram* ModelSky::GetPassProgram(std::uint32_t passType) const
{
    const int slot = SkyPassSlot(passType);
    return slot < 0 ? nullptr : m_passes[static_cast<std::size_t>(slot)].program.Get();
}

// Finds, builds and sets up the program for a pass, and returns null as long as any of these steps
// is incomplete. Draw calls it each time, which is how a build moves on.
ShaderProgram* ModelSky::PassProgram(Renderer& renderer, EffectRegistry& registry, std::uint32_t passType, bool bloom)
{
    const int slotIndex = SkyPassSlot(passType);
    if (slotIndex < 0)
        return nullptr;
    // The source made here is kept, so later calls go on using the shader manager of the first
    // renderer.
    if (m_programs == nullptr) {
        if (renderer.shaders == nullptr)
            return nullptr;
        m_shaderPrograms = std::make_unique<ShaderManagerProgramSource>(*renderer.shaders);
        m_programs = m_shaderPrograms.get();
    }
    // Read later by Draw, GroupProgram and DrawGroups as well.
    m_uniformBuffers = ModelDevice::Get().SupportsUniformBuffers();
    PassSlot& slot = m_passes[static_cast<std::size_t>(slotIndex)];
    // A pass drawn without a preparation takes the registry's set.
    const FeatureMask mask = PassProgramFeatures(slot.prepared ? slot.features : registry.GetEnabled(), bloom);
    // A change in features or bloom needs another program: if the pass has HDR_SCALE, switching
    // bloom off changes the mask and drops the old one. bound is cleared along with it, or the new
    // program would miss its SetUp.
    if (slot.program && !(slot.program->mask == mask)) {
        slot.program = {};
        slot.bound = false;
    }
    if (!slot.program)
        slot.program = m_programs->GetProgram(kModelProgram_Main, &registry, mask, *GetModelVertexLayout());
    if (!slot.program)
        return nullptr;
    ShaderProgram& program = *slot.program;
    if (!program.effectsBound || program.gl.GetState() != render::ProgramState_Ready)
        program.Poll(&registry, nullptr);
    if (program.gl.GetState() != render::ProgramState_Ready)
        return nullptr;
    // SetUp and the view block binding are done once for each program the slot takes, and only
    // after its build is ready.
    if (!slot.bound) {
        ModelProgram::SetUp(program, m_uniformBuffers);
        if (m_uniformBuffers)
            Effect::BindBlockToProgram(program, render::HashedName("ViewTransforms"), kSkyModelViewBinding);
        slot.bound = true;
    }
    return &program;
}

// Keeps one program for each pair of vertex compression and feature mask, so groups that agree in
// both share it. m_programs must already be set, which PassProgram sees to.
ShaderProgram* ModelSky::GroupProgram(EffectRegistry& registry, bool compressed, const FeatureMask& mask)
{
    auto found = std::find_if(m_groupPrograms.begin(), m_groupPrograms.end(), [&](const GroupSlot& slot) {
        return slot.compressed == compressed && slot.mask == mask;
    });
    if (found == m_groupPrograms.end()) {
        GroupSlot slot;
        slot.mask = mask;
        slot.compressed = compressed;
        // A program that cannot be had yet is not cached, so the next draw asks for it again.
        slot.program = m_programs->GetProgram(kBillboardProgram, &registry, mask, *GetBillboardVertexLayout(compressed));
        if (!slot.program)
            return nullptr;
        m_groupPrograms.push_back(std::move(slot));
        // push_back may move the vector's storage, so the iterator is taken afresh.
        found = m_groupPrograms.end() - 1;
    }
    ShaderProgram& program = *found->program;
    if (!program.effectsBound || program.gl.GetState() != render::ProgramState_Ready)
        program.Poll(&registry, nullptr);
    if (program.gl.GetState() != render::ProgramState_Ready)
        return nullptr;
    if (!found->bound) {
        BillboardProgram::SetUp(program, m_uniformBuffers);
        if (m_uniformBuffers)
            Effect::BindBlockToProgram(program, render::HashedName("ViewTransforms"), kSkyModelViewBinding);
        found->bound = true;
    }
    return &program;
}

void ModelSky::DrawGroups(Renderer& renderer, const render::DrawState& state, EffectRegistry& registry,
                          const math::Matrix4& world, float fade, bool bloom)
{
    // Index 1 is the forward pass in SkyPassSlot. As in PassProgram, an unprepared pass falls back
    // on the registry's features.
    PassSlot& forward = m_passes[1];
    const FeatureMask& features = forward.prepared ? forward.features : registry.GetEnabled();
    // Holds the programs of the latest call only, one entry per group whose program was ready,
    // even if its batch then drew nothing.
    m_groupsDrawnWith.clear();
    for (const MeshGroupHandle& group : m_model->meshGroups) {
        if (!group || !group->geometry || !group->geometry->GetGpu())
            continue;
        // Prepared for the forward pass as the billboard program asks: a group never bound to its
        // materials requests the forward set now.
        PassProgramEntry& entry = group->programSet.m_entries[PassType_ForwardLighting];
        if (entry.requested == FeatureMask{})
            group->programSet.RequestForwardFeatures(group->geometry->boneCounter > 1);
        // Worked out anew at each draw because bloom and the pass's features can change in
        // between, while entry.requested stays as it was.
        entry.effective = GroupProgramFeatures(entry.requested, features, bloom);
        ShaderProgram* program = GroupProgram(registry, group->geometry->IsCompressed(), entry.effective);
        if (program == nullptr)
            continue;
        m_groupsDrawnWith.push_back(program);
        BillboardProgram::Batch batch;
        batch.program = program;
        batch.geometry = group->geometry.Get();
        batch.ranges = group->drawRanges;
        // Copies the 16 floats of the 4x4 matrix into the batch's own constants.
        std::copy(&world.m[0][0], &world.m[0][0] + 16, batch.consts.modelMatrix);
        batch.consts.fade = fade;
        batch.consts.alphaTestThreshold =
            BillboardProgram::AlphaThreshold(group->programSet.m_alphaMode, group->programSet.m_alphaThreshold);
        // A boned group's program reads its bones (the rest pose: nothing animates a sky).
        if (program->mask.Test(Feature::ANIMATION_VERTEX))
            batch.skinning = &group->skinning;
        if (m_groupDrawer.DrawBatch(*renderer.context, state, batch, m_uniformBuffers))
            ++m_groupBatches;
    }
}

void ModelSky::Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t passType,
                    EffectRegistry& registry, float fade, const std::vector<SkyDrawOrder>& order)
{
    // The pointers that DrawGroups and the loop below dereference, m_model, level 0 and the
    // context, are checked here once.
    if (!IsReady() || renderer.context == nullptr)
        return;
    const bool bloom = SkyBloom(renderer);
    ShaderProgram* program = PassProgram(renderer, registry, passType, bloom);
    if (program == nullptr)
        return;
    ModelDrawRecord& record = m_model->GetDrawRecord();
    // The sky surrounds the viewer wherever it stands.
    math::Matrix4 world;
    // Row 3 holds the translation, so the model moves with the viewer but does not turn with the
    // view.
    world.m[3][0] = list.m_view.position.x;
    world.m[3][1] = list.m_view.position.y;
    world.m[3][2] = list.m_view.position.z;
    record.drawBlock.Update(world, 0, {}, {});

    render::DrawState state(drawState);
    // Only a negative fade turns blending on: -0.5 selects alpha blending, while 0 and 0.5 leave
    // it off. The same test is passed on to AlphaThreshold for each primitive.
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
    // The depth preset writes no depth, so where primitives overlap the later entry is drawn over
    // the earlier one and the caller's order decides the picture.
    for (const SkyDrawOrder& entry : order) {
        const LodPrimitive* primitive = SkyPrimitiveAt(mesh, entry.primitive);
        if (primitive == nullptr)
            continue;
        ModelProgram::Batch batch;
        batch.program = program;
        batch.geometry = primitive->GetGeometry();
        batch.runs = primitive->materialRuns;
        batch.modelConsts = record.drawBlock.GetBuffer();
        batch.modelMatrix = &world.m[0][0];
        // A primitive's own tint counts only if its alpha is above zero. Otherwise the brightness
        // from PrepareForPass is used for all four components: 0.8 gives (0.8, 0.8, 0.8, 0.8).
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
        DrawGroups(renderer, state, registry, world, fade, bloom);
    // DrawGroups still draws with this local state, so it is released only after the groups.
    state.Release();
    // Written once, after the first call that leaves a primitive batch drawn. Billboard batches
    // have their own counter and do not set it off.
    if (!m_drawLogged && m_batches != 0) {
        m_drawLogged = true;
        core::Logger::Get().Write("sky: model " + std::to_string(m_model->modelId) + " drawn, " +
                                      std::to_string(m_batches) + " primitives",
                                  kSkyModelLogLevel);
    }
}

}  // namespace kor::graphics
