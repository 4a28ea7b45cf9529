/*
 * Draws a terrain patch for one pass of a view with the program its material holds for that pass.
 * Draw copies the incoming draw state, applies the effects, atlas and lighting to it, then sends
 * the constants and issues the draw. BindAtlas and FillConstants both write the shared m_consts
 * block, so both must run before ApplyConstants sends it, as a cached uniform block or as loose
 * uniforms. The block lasts from draw to draw, so a field that is not rewritten keeps its last
 * value. The vertex layouts are made once and shared, and the counters add up until TakeCounts
 * empties them.
 */
#include "graphics/forgeline7/terrain/TerrainProgram.h"

#include "graphics/forgeline7/terrain/TerrainDrawCall.h"
#include "graphics/forgeline7/terrain/TerrainMaterial.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "graphics/shaders/ProgramBlockTexts.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/ui/textures/MaterialAtlas.h"
#include "graphics/view/ParticleMaterialSources.h"
#include "graphics/view/PassType.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexLayout.h"

#include <algorithm>
#include <cstring>

namespace kor::graphics {

namespace {

// Format codes of the terrain layouts (the GL layer's vertex formats).
constexpr std::uint8_t kTerrainByte4 = 8;
constexpr std::uint8_t kTerrainUByte4 = 12;
constexpr std::uint8_t kTerrainShort3 = 15;
constexpr std::uint8_t kTerrainUShort1 = 17;
constexpr std::uint8_t kTerrainUShort2 = 18;
constexpr std::uint8_t kTerrainUsagePosition = 1;
constexpr std::uint8_t kTerrainUsageNormal = 4;
constexpr std::uint8_t kTerrainUsageColour = 11;
constexpr std::uint8_t kTerrainUsageGeneric = 15;

// The shadow passes' rasteriser presets of the state library: front faces culled with a depth
// bias for the ground level, no culling above it.
constexpr int kTerrainShadowRaster_Ground = 4;
constexpr int kTerrainShadowRaster_Upper = 3;

constexpr std::uint32_t kTerrainTriangles = 0x0004;  // GL_TRIANGLES

// Layout of a patch's stream 0. The attribute names must match the shader inputs. The position's
// three shorts fill six bytes, and the unfed fourth brings them to eight before the next
// attribute.
kor::shared_ptr<render::VertexLayout> MakeTerrainLayout()
{
    const VertexAttribute attributes[] = {
        {"aVertexPosition", 0, kTerrainShort3, false, kTerrainUsagePosition},
        {"aDummy0", 0, kTerrainUShort1, false, VertexAttribute::kUsageUnfed},
        {"aMaterialSettingsSlotXY_MaterialSettingsSlotXY2", 0, kTerrainUByte4, false, kTerrainUsageGeneric},
        {"aMaterialSettingsSlotXY3", 0, kTerrainUShort2, false, kTerrainUsageGeneric},
        {"aVertexNormal_FogProportion", 0, kTerrainByte4, true, kTerrainUsageNormal},
        {"aTextureScale_Weight", 0, kTerrainUByte4, false, kTerrainUsageGeneric},
        {"aVertexColour", 0, kTerrainUByte4, true, kTerrainUsageColour},
        {"aMaterialProperties", 0, kTerrainUByte4, false, kTerrainUsageGeneric},
    };
    return kor::MakeShared<render::VertexLayout>(attributes, std::size(attributes));
}

// Layout for the streams other than 0. It repeats the first two attributes of the full layout, so
// a program that reads only aVertexPosition sees the same input from either.
kor::shared_ptr<render::VertexLayout> MakeTerrainPositionLayout()
{
    const VertexAttribute attributes[] = {
        {"aVertexPosition", 0, kTerrainShort3, false, kTerrainUsagePosition},
        {"aDummy0", 0, kTerrainUShort1, false, VertexAttribute::kUsageUnfed},
    };
    return kor::MakeShared<render::VertexLayout>(attributes, std::size(attributes));
}

// Slot 0 holds the full layout and slot 1 the position-only one; no other index is valid. The
// slots start empty and are returned by reference so that CreateVertexLayouts can fill them in
// place.
kor::shared_ptr<render::VertexLayout>& TerrainLayoutSlot(int which)
{
    static kor::shared_ptr<render::VertexLayout> layouts[2];
    return layouts[which];
}

// Writes the product row by row, so the translation lands in out[12] to out[14]. The output is
// written while the inputs are still being read, so it must not overlap either of them.
void MultiplyTerrainMatrix(const math::Matrix4& a, const math::Matrix4& b, float (&out)[16])
{
    // Row-vector convention: a first, then b.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[r][k] * b.m[k][c];
            out[r * 4 + c] = sum;
        }
}

}  // namespace

// A null device is accepted and just means no listener is registered. The uniformBuffers flag
// settles for the object's lifetime which of the two ways ApplyConstants uses.
TerrainProgram::TerrainProgram(render::RenderDevice* device, bool uniformBuffers)
    : m_device(device), m_uniformBuffers(uniformBuffers)
{
    CreateVertexLayouts();
    if (m_device)
        m_device->AddListener(this);
}

// Undoes the constructor's registration, so a device that was given must still be alive here.
TerrainProgram::~TerrainProgram()
{
    Clear();
    if (m_device)
        m_device->RemoveListener(this);
}

// Fills only the empty slots. Repeated calls, from further programs or from the getters, therefore
// keep the layouts already handed out.
void TerrainProgram::CreateVertexLayouts()
{
    if (!TerrainLayoutSlot(0))
        TerrainLayoutSlot(0) = MakeTerrainLayout();
    if (!TerrainLayoutSlot(1))
        TerrainLayoutSlot(1) = MakeTerrainPositionLayout();
}

// Creates the layouts on demand, so callers need not care whether anything has made them yet.
const kor::shared_ptr<render::VertexLayout>& TerrainProgram::GetTerrainLayout()
{
    CreateVertexLayouts();
    return TerrainLayoutSlot(0);
}

const kor::shared_ptr<render::VertexLayout>& TerrainProgram::GetPositionLayout()
{
    CreateVertexLayouts();
    return TerrainLayoutSlot(1);
}

std::string TerrainProgram::GetConstantsBlockSource() { return BuildTerrainConstsSource(); }

// Returns how many of the listed blocks were bound, which may be fewer than were asked for. A
// program that has TerrainConsts but no PointLightIndices gives 1; without uniform buffers, or
// with no GL program, the result is 0.
std::uint32_t BindNamedBlocks(render::ShaderProgram_OGL& program, std::initializer_list<NamedBlockBinding> blocks,
                              bool uniformBuffers)
{
    if (!uniformBuffers || program.GetGLProgram() == 0)
        return 0;
    std::uint32_t bound = 0;
    for (const NamedBlockBinding& block : blocks) {
        // A negative index means the program has no such active block, which is normal for
        // programs built without that feature.
        const std::int32_t index = program.GetUniformBlockIndex(render::HashedName(block.name));
        if (index < 0)
            continue;
        render::BindUniformBlock(program.GetGLProgram(), index, block.binding);
        ++bound;
    }
    return bound;
}

// Ties the program's TerrainConsts block to kConstsBinding, the same slot in which ApplyConstants
// places the buffer. The two must stay in step or the shader reads another buffer.
std::uint32_t TerrainProgram::SetUp(render::ShaderProgram_OGL& program, bool uniformBuffers)
{
    return BindNamedBlocks(program, {{"TerrainConsts", kConstsBinding}, {"PointLightIndices", kPointLightBinding}},
                           uniformBuffers);
}


// Fills every constant except uAtlasMeta, which BindAtlas must have written beforehand. The mask
// holds the features of the chosen program, viewFeatures those enabled for the frame; the fade
// follows the latter.
void TerrainProgram::FillConstants(const TerrainDrawCall& call, std::uint32_t pass, const FeatureMask& mask,
                                   const FeatureMask& viewFeatures, const math::Matrix4* lightTransform,
                                   const float (&stipple)[4])
{
    m_consts.uFade = viewFeatures.Test(Feature::TRANSITIONS) ? call.fade : 0.0f;
    if (call.patch)
        m_consts.uGridSize = static_cast<float>(call.patch->GetTileSize());
    const math::Matrix4 world = call.WorldMatrixFor(pass);
    // The comparison relies on the shadow passes being numbered up to and including
    // PassType_PointLightShadowMap. Without a light transform even those passes get the plain
    // world matrix.
    if (pass <= PassType_PointLightShadowMap && lightTransform)
        MultiplyTerrainMatrix(world, *lightTransform, m_consts.uModelMatrix);
    else
        std::memcpy(m_consts.uModelMatrix, world.m, sizeof m_consts.uModelMatrix);
    m_consts.uPointLightIndicesLevel = call.patch ? static_cast<float>(call.patch->GetLevel()) : 0.0f;
    // The square's point-light record, once it has its index map and lights, bounds the lookups.
    const auto* record = mask.Test(Feature::POINT_LIGHTING)
                             ? dynamic_cast<const PointLightIndicesEffect*>(call.PointLightsFor(pass))
                             : nullptr;
    // A missing record, or an effect of another type, ends as null and gives zero limits. They are
    // cleared explicitly because m_consts would otherwise carry the previous square's limits into
    // this draw.
    if (record != nullptr && record->m_texture && record->m_lightCount != 0)
        std::copy(record->m_clampLimits.begin(), record->m_clampLimits.end(), m_consts.uPointLightIndicesClampLimits);
    else
        std::fill(std::begin(m_consts.uPointLightIndicesClampLimits), std::end(m_consts.uPointLightIndicesClampLimits),
                  0.0f);
    // The second and fourth values are stored as reciprocals: {10, 4, 50, 8} becomes {10, 0.25,
    // 50, 0.125}. Without the feature the old values stay in the block.
    if (mask.Test(Feature::STIPPLE_CLIP_PLANE_FADE)) {
        m_consts.uStippleTransparencyClipParams[0] = stipple[0];
        m_consts.uStippleTransparencyClipParams[1] = 1.0f / stipple[1];
        m_consts.uStippleTransparencyClipParams[2] = stipple[2];
        m_consts.uStippleTransparencyClipParams[3] = 1.0f / stipple[3];
    }
}

// With uniform buffers the result is that of the cache's Upload. The loose-uniform way returns
// true whatever was set, even with no program to set it on.
bool TerrainProgram::ApplyConstants(render::DrawState& draw, render::ShaderProgram_OGL* gl)
{
    if (m_uniformBuffers) {
        // Comparing the entry count before and after the upload tells a new block from a reused
        // one, for the counters only.
        const std::size_t before = m_cache.GetEntryCount();
        const bool made = m_cache.Upload(kBlockSize, &m_consts);
        if (m_cache.GetEntryCount() > before)
            ++m_counts.blocksUploaded;
        else
            ++m_counts.blocksReused;
        draw.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(kConstsBinding, m_cache.GetCurrent());
        return made;
    }
    if (gl == nullptr)
        return true;
    // Each value is set by name, and a negative location means the linked program does not use it.
    // A field added to TerrainConsts must be added here too, or programs without uniform buffers
    // never receive it.
    render::ShaderProgram_OGL& program = *gl;
    const TerrainConsts& c = m_consts;
    const std::int32_t matrix = program.GetUniformLocation(render::HashedName("uModelMatrix"));
    if (matrix >= 0)
        program.SetUniformMatrix4Array(matrix, 1, c.uModelMatrix, 0);
    const struct {
        const char* name;
        float value;
    } floats[] = {{"uFade", c.uFade}, {"uPointLightIndicesLevel", c.uPointLightIndicesLevel}, {"uGridSize", c.uGridSize}};
    for (const auto& f : floats) {
        const std::int32_t location = program.GetUniformLocation(render::HashedName(f.name));
        if (location >= 0)
            program.SetUniformFloat(location, f.value);
    }
    const struct {
        const char* name;
        const float* v;
    } vectors[] = {{"uPointLightIndicesClampLimits", c.uPointLightIndicesClampLimits},
                   {"uAtlasMeta", c.uAtlasMeta},
                   {"uStippleTransparencyClipParams", c.uStippleTransparencyClipParams}};
    for (const auto& v : vectors)
        if (program.GetUniformLocation(render::HashedName(v.name)) >= 0)
            program.SetUniform4fByName(render::HashedName(v.name), v.v[0], v.v[1], v.v[2], v.v[3]);
    return true;
}

// Turns the call's filter of batch ids into parallel lists of first vertices and vertex counts, in
// filter order. With ids 2 and 5, where batch 2 starts at vertex 300 with 40 triangles and 5 is
// not in the table, the result is {300} and {120}. The vectors are cleared, not replaced, so their
// storage serves the next draw.
void TerrainProgram::CollectRanges(const TerrainDrawCall& call, std::vector<std::int32_t>& firsts,
                                   std::vector<std::int32_t>& counts)
{
    firsts.clear();
    counts.clear();
    if (call.patch == nullptr)
        return;
    const TerrainBatchTable& batches = call.patch->GetBatches();
    for (const std::uint8_t id : call.GetFilter()) {
        const auto found = batches.find(id);
        if (found == batches.end() || found->second.triangleCount <= 0)
            continue;
        firsts.push_back(found->second.firstVertex);
        counts.push_back(found->second.triangleCount * 3);
    }
}

// Needs an atlas on the patch's material set, the feature in the program and albedo textures
// enabled for the frame. True means the layout vector was written, not that both textures were
// bound.
bool TerrainProgram::BindAtlas(const TerrainPatch& patch, render::DrawState& draw, ShaderProgram& program,
                               const FeatureMask& mask, const FeatureMask& viewFeatures)
{
    // Cleared before the early return, so a draw without an atlas does not inherit the layout of
    // the patch drawn before it.
    std::fill(std::begin(m_consts.uAtlasMeta), std::end(m_consts.uAtlasMeta), 0.0f);
    const MaterialSet* set = patch.GetMaterialSet().Get();
    const MaterialAtlas* atlas = set != nullptr ? set->GetAtlas().Get() : nullptr;
    if (atlas == nullptr || !mask.Test(Feature::TEXTURE_ATLAS) || !viewFeatures.Test(Feature::TEXTURE_ALBEDO_GLOBAL))
        return false;
    const std::array<float, 4> meta = MaterialAtlasLayoutVector(*atlas);
    std::copy(meta.begin(), meta.end(), m_consts.uAtlasMeta);
    static const render::HashedName kAtlasSampler("uTextureAtlas");
    static const render::HashedName kSettingsSampler("uTextureAtlasSettings");
    render::PipelineState* pipeline = draw.GetPipelineState();
    // Skips a sampler when its unit is negative, its texture is missing or the program has no such
    // uniform.
    const auto bind = [&](std::int32_t unit, render::Texture_OGL* texture, const render::HashedName& name) {
        const std::int32_t location = program.gl.GetUniformLocation(name);
        if (unit >= 0 && texture != nullptr && location >= 0)
            pipeline->SetTexture(static_cast<std::uint32_t>(unit), texture, location);
    };
    bind(m_atlasUnitA, atlas->GetAtlasTexture().Get(), kAtlasSampler);
    bind(m_atlasUnitB, atlas->GetSettingsTexture().Get(), kSettingsSampler);
    return true;
}

// Returns false when nothing could be drawn: no patch, a pass out of range, a program not ready or
// no vertex buffer. These checks come before any state or counter is touched.
bool TerrainProgram::Draw(const TerrainDrawCall& call, render::RenderContext& context, const render::DrawState& state,
                          std::uint32_t pass, EffectRegistry& registry, const float (&stipple)[4])
{
    if (call.patch == nullptr || pass >= PassProgramSet::kEntryCount)
        return false;
    TerrainPatch& patch = *call.patch;
    const PassProgramEntry& entry = patch.GetMaterial().m_entries[pass];
    ShaderProgram* program = entry.program.Get();
    if (program == nullptr || program->gl.GetState() != render::ProgramState_Ready)
        return false;
    // The stream chosen here also decides the vertex layout further down; buffer and layout must
    // describe the same data.
    const std::int32_t stream = call.StreamFor(pass);
    render::BufferInterface_OGL* buffer = patch.GetGpuBuffer(stream);
    if (buffer == nullptr)
        return false;

    render::DrawState draw(state);
    render::PipelineState* pipeline = draw.GetPipelineState();
    pipeline->m_program = &program->gl;
    // A copy, so whatever ApplyEffects does to it cannot reach the material's entry, which later
    // draws read again.
    FeatureMask mask = entry.effective;
    // The viewport-map effect binds the patch's texture when it applies itself.
    if (mask.Test(Feature::VIEWPORTMAP))
        if (auto* viewportMap = FindEffect<ViewportMapEffect>(registry, static_cast<std::uint32_t>(Feature::VIEWPORTMAP)))
            viewportMap->SetTextureId(patch.GetMaterial().m_viewportMapId);
    // The frame-wide effects go first, so that the patch's own lighting, applied below, can
    // replace what they set.
    registry.ApplyEffects(draw, context, *program, mask);
    if (BindAtlas(patch, draw, *program, entry.effective, registry.GetEnabled()))
        ++m_counts.atlasDraws;
    // Ground lit by its square's probe takes that light in place of the frame's.
    if (const TerrainPatch::LightingRows* lighting = patch.GetLighting();
        lighting != nullptr && mask.Test(Feature::IRRADIANCE_LIGHTING))
        if (auto* irradiance =
                FindEffect<IrradianceSHEffect>(registry, static_cast<std::uint32_t>(Feature::IRRADIANCE_LIGHTING)))
            if (irradiance->ApplyModelLighting(draw, *program, *lighting))
                ++m_counts.squareLit;
    Effect* const pointLights = call.PointLightsFor(pass);
    if (pointLights != nullptr && entry.effective.Test(static_cast<std::uint32_t>(Feature::POINT_LIGHTING))) {
        pointLights->BindUniformBlock(*program);
        pointLights->ApplyToProgram(draw, context, *program);
    }
    // The shadow programs take the light's view-projection within the model matrix.
    const math::Matrix4* lightTransform = nullptr;
    // If the registry has no view-transforms effect the pointer stays null, and FillConstants
    // falls back to the world matrix.
    if (pass <= PassType_PointLightShadowMap)
        if (const auto* view = dynamic_cast<const ViewTransformsEffect*>(
                registry.GetEffect(static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS))))
            lightTransform = &view->m_block.uViewProjMatrix;
    // Comes after BindAtlas so that the block is complete, atlas layout included, when
    // ApplyConstants sends it.
    FillConstants(call, pass, entry.effective, registry.GetEnabled(), lightTransform, stipple);
    ApplyConstants(draw, &program->gl);
    if (pass <= PassType_PointLightShadowMap) {
        if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get())
            pipeline->m_raster = &library->m_rasterStates[patch.GetLevel() == 0 ? kTerrainShadowRaster_Ground
                                                                                 : kTerrainShadowRaster_Upper];
    }
    render::BufferInterface_OGL* const buffers[] = {buffer};
    draw.GetVertexInputState()->SetVertexBuffers(stream == 0 ? GetTerrainLayout() : GetPositionLayout(), 1,
                                                 buffers);
    if (pass < m_counts.drawsPerPass.size())
        ++m_counts.drawsPerPass[pass];
    // An empty filter means the whole patch, not nothing: a patch of 200 triangles is drawn as 600
    // vertices in one call.
    if (call.GetFilter().empty()) {
        context.DrawArrays(draw, kTerrainTriangles, static_cast<std::int32_t>(patch.GetTriangleCount() * 3));
        return true;
    }
    CollectRanges(call, m_firsts, m_rangeCounts);
    // MultiDrawArrays takes no draw state, so the state has to be applied first. If no id matched
    // a batch, the range count is 0, yet the draw is still counted and reported as true.
    context.ApplyDrawState(draw);
    context.MultiDrawArrays(static_cast<std::int32_t>(m_firsts.size()), m_firsts.data(), m_rangeCounts.data());
    return true;
}

// Hands out the counts gathered since the previous call and starts again from zero, so two readers
// would each see only part of them.
TerrainDrawCounts TerrainProgram::TakeCounts()
{
    const TerrainDrawCounts counts = m_counts;
    m_counts = {};
    return counts;
}

}  // namespace kor::graphics
