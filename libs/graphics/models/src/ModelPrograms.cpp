/*
 * Draws batches of billboards and of model parts: it picks the index ranges to draw, fills in the
 * batch constants, binds the bone block and issues the draw calls. Both programs take a batch
 * through the same steps, from a readiness test through the index plan, the constants and the
 * skinning set-up to IssueIndexDrawPlan, and a refusal on the way ends the batch without a draw.
 * Hidden materials disappear because their index ranges are left out of the plan, not because of
 * any shader work. With uniform buffers, constants equal to the last upload are not sent again;
 * without them, they are set uniform by uniform.
 */
#include "graphics/models/ModelPrograms.h"

#include "graphics/models/MeshGroupGeometry.h"
#include "graphics/models/ModelActivity.h"
#include "graphics/models/ModelParts.h"
#include "graphics/models/PrimitiveGeometry.h"
#include "graphics/models/SkinningState.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/ui/textures/MaterialAtlasSet.h"
#include "graphics/view/ParticleMaterialSources.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/queries/GpuQuery.h"
#include "hal/render/state/DrawState.h"

#include <algorithm>
#include <cstring>

namespace kor::graphics {
namespace {

// The GL values of GL_TRIANGLES and GL_UNSIGNED_SHORT. Every draw issued here passes the 16-bit
// index type.
constexpr std::uint32_t kGlTriangles = 0x0004;
constexpr std::uint32_t kGlUnsignedShort = 0x1403;
// The passes in which ModelProgram::AlphaThreshold cuts out blended materials at kCutoutThreshold
// instead of at their own threshold.
constexpr std::uint32_t kShadowPass = 0;
constexpr std::uint32_t kPointShadowPass = 1;
constexpr std::uint32_t kQueryPass = 10;
constexpr std::uint8_t kBlendedAlpha = 2;
constexpr std::uint8_t kCutoutThreshold = 90;

// BillboardProgram::SetUniforms puts its buffer at 19, so the constants block has to keep that
// binding.
const ProgramBlockBinding kBillboardBlocks[] = {
    {render::HashedName("VertexTransformData"), 18},
    {render::HashedName("BilloardConsts"), 19},
    {render::HashedName("VolumetricScatteringConsts"), 20},
};

// DrawBatchInto puts the model constants at 18 and the batch constants at 19; a binding changed
// here has to change there too.
const ProgramBlockBinding kModelBlocks[] = {
    {render::HashedName("ModelConsts"), 18},
    {render::HashedName("BatchConsts"), 19},
    {render::HashedName("VertexTransformData"), 20},
    {render::HashedName("VolumetricScatteringConsts"), 21},
    {render::HashedName("PointLightIndices"), 5},
};

// The half step puts the threshold between two 8-bit alpha values: an alpha byte equal to
// threshold lies below it and the next byte above it. For example, 90 gives 90.5 / 255, about
// 0.355.
float ThresholdOfByte(std::uint8_t threshold) { return (static_cast<float>(threshold) + 0.5f) / 255.0f; }

// Appends [first, end) to the runs, extending the last run when it ends where this one starts.
void AppendIndexRun(IndexRunList& runs, std::uint32_t& runFirst, std::uint32_t& runEnd, bool& open,
                    std::uint32_t first, std::uint32_t end)
{
    // With [0, 6) open, [6, 12) extends it to [0, 12); a following [18, 24) writes out 12 indices
    // from 0 and opens a new run at 18.
    if (open && first == runEnd) {
        runEnd = end;
        return;
    }
    // A run is written only once it can grow no further. Empty ranges may open a run but are never
    // added.
    if (open && runEnd > runFirst)
        runs.Add(runEnd - runFirst, runFirst, kGlUnsignedShort);
    runFirst = first;
    runEnd = end;
    open = true;
}

// Writes out the run that AppendIndexRun left open. It has to be called after the last range, or
// that run is lost; calling it with nothing open adds nothing.
void CloseIndexRun(IndexRunList& runs, std::uint32_t runFirst, std::uint32_t runEnd, bool& open)
{
    if (open && runEnd > runFirst)
        runs.Add(runEnd - runFirst, runFirst, kGlUnsignedShort);
    open = false;
}

// A skinned draw's bone set-up, shared by the billboard and the model program: the pose brought up
// to the frame's computation, then its block bound at binding (false: no block could be made, the
// draw is skipped); a draw of an animated part counts as posed.
bool SetUpSkinnedDraw(render::DrawState& draw, render::ShaderProgram_OGL& program, SkinningState& skinning,
                      std::uint32_t binding, UniformBufferHistory& history, bool smooth, std::uint64_t& posedDraws)
{
    skinning.RefreshPose();
    ProgramSkinningTarget target(program);
    if (!skinning.SetUpDraw(draw, target, binding, history, smooth))
        return false;
    // Reached only once the block is bound, so a skipped draw is not counted. A part without an
    // animation source is still drawn, just not counted as posed.
    if (skinning.animationSource != nullptr) {
        ++posedDraws;
        CountPosedModelDraw(skinning.IsPoseTurned());
    }
    return true;
}

}  // namespace

// Binds the set's atlas and settings textures and writes the atlas layout to meta. False means
// there is no atlas or no atlas unit, and meta is then all zero.
bool BindMaterialAtlas(render::DrawState& state, ShaderProgram& program, const ModelMaterialSet* set,
                       std::int32_t atlasUnit, std::int32_t settingsUnit, float (&meta)[4])
{
    static const render::HashedName kAtlasSampler("uTextureAtlas");
    static const render::HashedName kSettingsSampler("uTextureAtlasSettings");
    // Cleared before the early return, so a caller that ignores the result does not pass on an old
    // layout.
    std::fill(std::begin(meta), std::end(meta), 0.0f);
    const MaterialAtlas* atlas = set && set->textures ? set->textures->GetAtlas().Get() : nullptr;
    if (atlas == nullptr || atlasUnit == -1)
        return false;
    const std::array<float, 4> layout = MaterialAtlasLayoutVector(*atlas);
    std::copy(layout.begin(), layout.end(), meta);
    render::PipelineState* pipeline = state.GetPipelineState();
    // A unit of -1, a missing texture or a sampler the program does not have skips that one
    // texture; the function still returns true, because the layout in meta is valid.
    const auto bind = [&](std::int32_t unit, render::Texture_OGL* texture, const render::HashedName& name) {
        const std::int32_t location = program.gl.GetUniformLocation(name);
        if (unit != -1 && texture != nullptr && location >= 0)
            pipeline->SetTexture(static_cast<std::uint32_t>(unit), texture, location);
    };
    bind(atlasUnit, atlas->GetAtlasTexture().Get(), kAtlasSampler);
    bind(settingsUnit, atlas->GetSettingsTexture().Get(), kSettingsSampler);
    return true;
}

// Binary search, so list must be sorted by ascending key. The result points into list and is null
// for an unlisted key. A found entry is not necessarily hidden: callers still have to look at its
// hidden field.
const HiddenMaterial* FindHiddenMaterial(std::span<const HiddenMaterial> list, std::int32_t key)
{
    const auto it = std::lower_bound(list.begin(), list.end(), key,
                                     [](const HiddenMaterial& entry, std::int32_t k) { return entry.key < k; });
    return it != list.end() && it->key == key ? &*it : nullptr;
}

// Returns how many blocks were bound. A block that cannot be bound does not stop the ones after
// it. Without uniform buffers nothing is bound, as the constants then go through plain uniforms.
std::uint32_t BindProgramBlocks(ShaderProgram& program, std::span<const ProgramBlockBinding> blocks,
                                bool uniformBuffers)
{
    if (!uniformBuffers)
        return 0;
    std::uint32_t bound = 0;
    for (const ProgramBlockBinding& entry : blocks) {
        if (Effect::BindBlockToProgram(program, entry.block, entry.binding))
            ++bound;
    }
    return bound;
}

// Pushes data only when its bytes or size differ from the last push, and returns whether it did.
// The comparison covers raw bytes, so a difference in struct padding alone also causes an upload.
bool ChangedConstantUpload::Upload(const void* data, std::uint32_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // m_hasUpload marks that m_last holds a real upload; without it, an empty first upload would
    // equal the empty m_last and be dropped.
    if (m_hasUpload && m_last.size() == size && std::memcmp(m_last.data(), bytes, size) == 0)
        return false;
    m_last.assign(bytes, bytes + size);
    m_hasUpload = true;
    m_history.PushUpload(size, data);
    return true;
}

// Turns a plan into draw calls. Only the Split kind uses queries; a null queries draws the parts
// without them.
void IssueIndexDrawPlan(render::RenderContext& context, render::DrawState& state, const IndexDrawPlan& plan,
                        render::GpuQuerySet* queries)
{
    switch (plan.kind) {
    case IndexDrawPlan::Kind::Nothing:
        return;
    case IndexDrawPlan::Kind::Runs:
        context.ApplyDrawState(state);
        // One call draws all runs from the parallel arrays of counts and offsets. A billboard plan
        // with every range hidden also arrives here, with a size of 0.
        context.MultiDrawIndexed(static_cast<std::int32_t>(plan.runs.Size()), plan.runs.Counts().data(),
                                 plan.runs.Offsets().data(), kGlUnsignedShort);
        return;
    case IndexDrawPlan::Kind::Whole:
        context.ApplyDrawState(state);
        context.DrawIndexed(kGlTriangles, static_cast<std::int32_t>(plan.indexCount), 0, kGlUnsignedShort);
        return;
    case IndexDrawPlan::Kind::Split:
        // The state is applied once for all parts, since only the index range and the query change
        // between them.
        context.ApplyDrawState(state);
        for (const IndexDrawPlan::SplitPart& part : plan.parts) {
            if (queries)
                queries->Begin(part.query);
            context.DrawIndexed(kGlTriangles, static_cast<std::int32_t>(part.indexCount), part.firstIndex,
                                kGlUnsignedShort);
            if (queries)
                queries->End(part.query);
        }
        return;
    }
}

std::span<const ProgramBlockBinding> BillboardProgram::Blocks() { return kBillboardBlocks; }

// The result of -1 lies below every alpha, so it stands for no test. It is returned when the mode
// or the threshold is 0; mode 1 with threshold 127 gives 127.5 / 255 = 0.5.
float BillboardProgram::AlphaThreshold(std::uint8_t alphaMode, std::uint8_t threshold)
{
    return alphaMode != 0 && threshold != 0 ? ThresholdOfByte(threshold) : -1.0f;
}

// Plans a billboard draw from the ranges whose ownerKey is not hidden. Visible [0, 6), hidden [6,
// 18), visible [18, 24) and [24, 30) give two runs: 6 indices from 0 and 12 from 18.
IndexDrawPlan BillboardProgram::GatherIndexRuns(std::span<const DrawRange> ranges,
                                                const std::vector<HiddenMaterial>* hidden, std::uint32_t indexCount)
{
    IndexDrawPlan plan;
    plan.kind = IndexDrawPlan::Kind::Runs;
    // Without a hidden list or without ranges there is nothing to leave out, so the whole index
    // buffer becomes one run.
    if (!hidden || ranges.empty()) {
        plan.runs.Add(indexCount, 0, kGlUnsignedShort);
        return plan;
    }
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    bool open = false;
    for (const DrawRange& range : ranges) {
        const HiddenMaterial* entry = FindHiddenMaterial(*hidden, range.ownerKey);
        // A key without an entry counts as visible.
        if (entry && entry->hidden != 0) {
            CloseIndexRun(plan.runs, first, end, open);
            continue;
        }
        // Neighbours merge only when ranges come in index order; in another order the same indices
        // are drawn, but in more runs.
        AppendIndexRun(plan.runs, first, end, open, range.indexStart, range.indexEnd);
    }
    CloseIndexRun(plan.runs, first, end, open);
    return plan;
}

namespace {

constexpr int kBillboardDepthPreset = 4;

// DrawBatch dereferences the program, the geometry and its GPU data without further tests, so all
// of them are checked here.
bool BillboardBatchDrawable(const BillboardProgram::Batch& batch)
{
    return batch.program && batch.program->gl.GetState() == render::ProgramState_Ready && batch.geometry &&
           batch.geometry->IsUploaded() && batch.geometry->GetGpu() != nullptr;
}

// Depth test less without depth writes: the device's preset 4, or the same state without a
// state library.
void UseBillboardDepthState(render::PipelineState& pipeline)
{
    // The preset is referenced, not copied, so the library has to outlive the use of this pipeline
    // state. The override flag is cleared because the state copied from the caller may have it
    // set.
    if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get()) {
        pipeline.m_hasDepthStencilOverride = false;
        pipeline.m_depthStencil = &library->m_depthStencilStates[kBillboardDepthPreset];
        return;
    }
    render::DepthStencilState state;
    state.depthWrite = 0;
    pipeline.SetDepthStencilOverride(state);
}

}  // namespace

// Returns false when the batch is not ready or its bone block cannot be made; nothing is drawn
// then.
bool BillboardProgram::DrawBatch(render::RenderContext& context, const render::DrawState& state, Batch& batch,
                                 bool uniformBuffers)
{
    if (!BillboardBatchDrawable(batch))
        return false;
    const MeshGroupGpu& gpu = *batch.geometry->GetGpu();
    const IndexDrawPlan plan = GatherIndexRuns(batch.ranges, batch.hidden,
                                               static_cast<std::uint32_t>(batch.geometry->indices.size()));
    // The caller's state is const, so the program, depth state and vertex input of this batch are
    // set on a copy.
    render::DrawState draw(state);
    render::PipelineState* pipeline = draw.GetPipelineState();
    pipeline->m_program = &batch.program->gl;
    SetUniforms(*pipeline, *batch.program, batch.consts, uniformBuffers);
    UseBillboardDepthState(*pipeline);
    *draw.GetVertexInputState() = gpu.input;
    if (batch.skinning != nullptr && !SetUpSkinnedDraw(draw, batch.program->gl, *batch.skinning,
                                                       VertexTransformBlock::kBillboardBinding, m_bones,
                                                       batch.geometry->jointCount > 0, m_posedDraws))
        return false;
    IssueIndexDrawPlan(context, draw, plan, nullptr);
    return true;
}

// Hands the constants to the program, as a buffer at binding 19 or as single uniforms.
void BillboardProgram::SetUniforms(render::PipelineState& pipeline, ShaderProgram& program,
                                   const BillboardConsts& consts, bool uniformBuffers)
{
    if (uniformBuffers) {
        // m_uploads counts real uploads only; constants equal to the last ones leave it unchanged.
        if (m_consts.Upload(&consts, sizeof consts))
            ++m_uploads;
        // Needed even when the upload was skipped, because the pipeline belongs to a fresh copy of
        // the caller's state. The buffer is fetched after the upload so that the latest one is
        // bound.
        for (render::BindingGroup& group : pipeline.m_bindingGroups)
            group.uniformBuffers.Set(19, m_consts.GetBuffer());
        return;
    }
    render::ShaderProgram_OGL& gl = program.gl;
    gl.SetUniformMatrix4Array(gl.GetUniformLocation(render::HashedName("uModelMatrix")), 1, consts.modelMatrix, 0);
    gl.SetUniformFloat(gl.GetUniformLocation(render::HashedName("uFade")), consts.fade);
    gl.SetUniformFloat(gl.GetUniformLocation(render::HashedName("uAlphaTestThreshold")), consts.alphaTestThreshold);
    gl.SetUniform4fByName(render::HashedName("uAtlasMeta"), consts.atlasMeta[0], consts.atlasMeta[1],
                          consts.atlasMeta[2], consts.atlasMeta[3]);
}

std::span<const ProgramBlockBinding> ModelProgram::Blocks() { return kModelBlocks; }

// Chooses the alpha threshold of a model batch, with -1 for no test as in the billboard program.
float ModelProgram::AlphaThreshold(const AlphaInputs& in)
{
    const bool cutoutPass = in.passType == kShadowPass || in.passType == kPointShadowPass || in.passType == kQueryPass;
    // Comes before the material's own settings, so a blended material is cut out in these passes
    // even when its threshold is 0.
    if (cutoutPass && in.alphaMode == kBlendedAlpha)
        return ThresholdOfByte(kCutoutThreshold);
    // Any one of the four conditions asks for the test, but a threshold of 0 still switches it
    // off.
    const bool tested = in.alphaEnabled || in.fadingIn || in.alphaMode != 0 || in.animating;
    return tested && in.threshold != 0 ? ThresholdOfByte(in.threshold) : -1.0f;
}

// Plans a model draw: runs when a hidden list and material runs are given, otherwise the whole
// buffer or splitParts pieces of it. In the first case indexCount and splitParts are not used; in
// the others mode has no effect.
IndexDrawPlan ModelProgram::PlanMaterialRuns(std::uint32_t indexCount, std::span<const MaterialRun> runs,
                                             const std::vector<HiddenMaterial>* hidden, std::uint32_t mode,
                                             std::uint32_t splitParts)
{
    IndexDrawPlan plan;
    if (hidden && !runs.empty()) {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
        bool open = false;
        for (const MaterialRun& run : runs) {
            const HiddenMaterial* entry = FindHiddenMaterial(*hidden, run.key);
            // The default turns round with mode. At mode 0 a material without an entry is drawn;
            // at any other mode it needs an entry that is not hidden and shares a layer bit with
            // mode. Layer 6 is drawn for mode 2 but not for mode 1.
            const bool drawable = mode == 0 ? (!entry || entry->hidden == 0)
                                            : (entry && entry->hidden == 0 && (entry->layer & mode) != 0);
            if (!drawable) {
                CloseIndexRun(plan.runs, first, end, open);
                continue;
            }
            AppendIndexRun(plan.runs, first, end, open, run.indexStart, run.indexEnd);
        }
        CloseIndexRun(plan.runs, first, end, open);
        // With every run left out the kind keeps its initial value, and DrawBatchInto gives up
        // when that is Nothing.
        if (plan.runs.Size() > 0)
            plan.kind = IndexDrawPlan::Kind::Runs;
        return plan;
    }
    if (indexCount < 3)
        return plan;
    // Leftover indices that make no full triangle are dropped: 10 indices give 3 triangles, so 9
    // are drawn.
    const std::uint32_t triangles = indexCount / 3;
    if (splitParts == 0) {
        plan.kind = IndexDrawPlan::Kind::Whole;
        plan.indexCount = triangles * 3;
        return plan;
    }
    plan.kind = IndexDrawPlan::Kind::Split;
    // Rounded up so that the parts cover every triangle: 10 triangles in 4 parts give 3 per part,
    // drawn as 3, 3, 3 and 1.
    const std::uint32_t perPart = (triangles + splitParts - 1) / splitParts;
    for (std::uint32_t part = 0; part < splitParts; ++part) {
        // The clamp can leave the last parts empty: 5 triangles in 4 parts give 2, 2, 1 and none.
        // An empty part is left out, while the others keep their part number as query index.
        const std::uint32_t begin = std::min(triangles, part * perPart);
        const std::uint32_t stop = std::min(triangles, begin + perPart);
        if (stop > begin)
            plan.parts.push_back({part, begin * 3, (stop - begin) * 3});
    }
    return plan;
}

namespace {

bool ModelBatchDrawable(const ModelProgram::Batch& batch)
{
    return batch.program && batch.program->gl.GetState() == render::ProgramState_Ready && batch.geometry &&
           batch.geometry->IsUploaded();
}

}  // namespace

// Draws on a copy of state. The batch is tested before the copy is made, so one that is not ready
// costs no copy.
bool ModelProgram::DrawBatch(render::RenderContext& context, const render::DrawState& state, Batch& batch,
                             bool uniformBuffers)
{
    if (!ModelBatchDrawable(batch))
        return false;
    render::DrawState draw(state);
    return DrawBatchInto(context, draw, batch, uniformBuffers);
}

// Draws with the caller's own draw state and leaves its changes in it, so one state can serve
// several batches in turn. It repeats the readiness test because it can be called without
// DrawBatch.
bool ModelProgram::DrawBatchInto(render::RenderContext& context, render::DrawState& draw, Batch& batch,
                                 bool uniformBuffers)
{
    if (!ModelBatchDrawable(batch))
        return false;
    ShaderProgram* program = batch.program;
    const PrimitiveGpu& gpu = *batch.geometry->gpu;
    const IndexDrawPlan plan =
        PlanMaterialRuns(gpu.indexCount, batch.runs, batch.hidden, batch.mode, batch.splitParts);
    // Decided before draw is touched, so a batch with nothing to show leaves the caller's state as
    // it was.
    if (plan.kind == IndexDrawPlan::Kind::Nothing)
        return false;
    render::PipelineState* pipeline = draw.GetPipelineState();
    pipeline->m_program = &program->gl;
    render::VertexInputState* input = draw.GetVertexInputState();
    // The input is replaced only when the index buffer or the first vertex buffer differs; batches
    // that share both keep the input already in draw.
    if (input->m_indexBufferId != gpu.input.m_indexBufferId ||
        input->m_vertexBufferIds[0] != gpu.input.m_vertexBufferIds[0])
        *input = gpu.input;
    // Has to be set before the upload below, which compares and sends the whole struct.
    batch.consts.vertexScale = batch.geometry->positionScale;
    if (uniformBuffers) {
        if (m_batchConsts.Upload(&batch.consts, sizeof batch.consts))
            ++m_uploads;
        for (render::BindingGroup& group : pipeline->m_bindingGroups)
            group.uniformBuffers.Set(19, m_batchConsts.GetBuffer());
        // Goes into the first group only. Without model constants, binding 18 keeps whatever draw
        // already held.
        if (batch.modelConsts)
            pipeline->m_bindingGroups[0].uniformBuffers.Set(18, batch.modelConsts);
    } else {
        render::ShaderProgram_OGL& gl = program->gl;
        const BatchConsts& c = batch.consts;
        gl.SetUniformFloat(gl.GetUniformLocation(render::HashedName("uFade")), c.fade);
        gl.SetUniformFloat(gl.GetUniformLocation(render::HashedName("uVertexScale")), c.vertexScale);
        gl.SetUniform4fByName(render::HashedName("uTint"), c.tint[0], c.tint[1], c.tint[2], c.tint[3]);
        gl.SetUniformFloat(gl.GetUniformLocation(render::HashedName("uHighlightScale")), c.highlightScale);
        gl.SetUniformFloat(gl.GetUniformLocation(render::HashedName("uAlphaTestThreshold")), c.alphaTestThreshold);
        gl.SetUniform4fByName(render::HashedName("uAtlasMeta"), c.atlasMeta[0], c.atlasMeta[1], c.atlasMeta[2],
                              c.atlasMeta[3]);
        gl.SetUniform4fByName(render::HashedName("uStippleTransparencyClipParams"), c.stippleClipParams[0],
                              c.stippleClipParams[1], c.stippleClipParams[2], c.stippleClipParams[3]);
        // Without a matrix uModelMatrix is not written, so the program keeps the value set last.
        if (batch.modelMatrix)
            gl.SetUniformMatrix4Array(gl.GetUniformLocation(render::HashedName("uModelMatrix")), 1, batch.modelMatrix,
                                      0);
    }
    // A program that moves vertices by bones reads the part's pose (or the rest pose) at 20; the
    // draw is skipped when no block could be made for it.
    if (batch.skinning != nullptr && !SetUpSkinnedDraw(draw, program->gl, *batch.skinning,
                                                       VertexTransformBlock::kModelBinding, m_bones,
                                                       batch.geometry->skinBoneCount > 0, m_posedDraws))
        return false;
    // True means the plan was issued; batch.queries matters only when the plan is split.
    IssueIndexDrawPlan(context, draw, plan, batch.queries);
    return true;
}

}  // namespace kor::graphics
