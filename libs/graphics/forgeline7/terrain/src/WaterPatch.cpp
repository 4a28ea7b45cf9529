// The water patch: its parameter block, pass programs, upload and submission, with the water draw
// call and the water program that draws it.
#include "graphics/forgeline7/terrain/WaterPatch.h"

#include "graphics/forgeline7/terrain/TerrainProgram.h"

#include "core/log/Logger.h"
#include "graphics/models/DrawItemPool.h"
#include "graphics/shaders/effects/CausticsEffect.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/GlobalEnvMapping.h"
#include "graphics/shaders/effects/WaterEffects.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/FullscreenPass.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/TextureDefinitions.h"
#include "graphics/view/Renderer.h"
#include "graphics/ui/textures/TextureManager.h"
#include "hal/render/DeviceCaps.h"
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
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace kor::graphics {

namespace {

using F = Feature;

// The blend preset of water drawn over the refracted scene and in the minimap.
constexpr std::int32_t kWaterBlendPreset = 2;
constexpr std::uint32_t kWaterTriangles = 0x0004;       // GL_TRIANGLES
constexpr std::uint32_t kWaterUnsignedShort = 0x1403;   // GL_UNSIGNED_SHORT
// Added to the y translation of minimap draws in Submit; the patch's stored transforms stay as
// they are.
constexpr float kWaterMinimapRaise = 100.0f;

FeatureMask WaterMaskOf(std::initializer_list<Feature> features)
{
    FeatureMask mask;
    for (Feature f : features)
        mask.Set(f);
    return mask;
}

void SetWaterFeature(FeatureMask& mask, Feature feature, bool on)
{
    if (on)
        mask.Set(feature);
    else
        mask.Clear(feature);
}

// 1 / divisor; 0 for a divisor of 0, reported once per process.
float WaterReciprocal(float divisor, const char* what)
{
    if (divisor != 0.0f)
        return 1.0f / divisor;
    // The flag is shared by all callers, so only the first zero divisor is logged, with that
    // caller's wording. The atomic exchange lets one thread win if several get here together.
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        core::Logger::Get().Write(std::string("water: a zero ") + what + " scale gives 0", kLogWarning);
    return 0.0f;
}

}  // namespace

// ---- parameters ----

void WaterParameters::FillFrom(const WaterSettingsInput& settings)
{
    // Slots 0 to 2 are normal maps, 3 is foam and 4 the emissive map. A texture 512 wide with
    // scale 2 gives 1 / 1024 here, and an unused slot (-1) gives 0 without a warning.
    for (std::size_t i = 0; i < 3; ++i)
        normalMapTextureScales[i] =
            settings.textureIds[i] == -1
                ? 0.0f
                : WaterReciprocal(settings.textureSizes[i] * settings.normalMapScales[i], "normal-map texture");
    // Unlike the normal maps, an unused foam or emissive slot leaves its scale at the value it
    // already had. The foam scale doesn't depend on the texture's size.
    if (settings.textureIds[3] != -1)
        foamScale = WaterReciprocal(settings.foamScale, "foam");
    if (settings.textureIds[4] != -1)
        emissiveMapScale = WaterReciprocal(settings.textureSizes[4] * settings.emissiveScale, "emissive map");
    extinctionDepths = settings.extinctionDepths;
    opaqueColour = settings.opaqueColour;
    caustics = settings.caustics;
    visibility = settings.visibility;
    normalLayers = settings.normalLayers;
    macroLayers = settings.macroLayers;
    normalMapValue = settings.normalMapValue;
}

std::uint32_t WaterTextureFlags(const render::DeviceCaps& caps, std::int32_t texturing)
{
    const bool s3tc = caps.m_GLTextureCompressionS3TC;
    const bool etc2 = caps.m_GLTextureCompressionETC2;
    // Raw texels are used when the device has neither compression format or when texturing is 2.
    // If both formats are there, S3TC wins.
    if ((!s3tc && !etc2) || texturing == 2)
        return TextureFormatFlags::RawRgba8;
    return s3tc ? TextureFormatFlags::Dxt5 : TextureFormatFlags::Etc2;
}

std::array<float, 4> WaterParameters::BrdfRow(bool transitions) const
{
    // The order is that of the shader row, not of the numbers. It must match what HandOver gives
    // the common effect, whose m_brdf holds the same three values in reverse order of reading.
    // Without transitions the fade slot is 0.
    return {brdf3, transitions ? fade : 0.0f, brdf1, brdf2};
}

// ---- material ----

WaterMaterial::WaterMaterial()
{
    // The normal-map and emissive features aren't listed because ChooseProgram sets them for each
    // request. These masks are upper limits: a feature takes effect only if the view has it too.
    const FeatureMask forward =
        WaterMaskOf({F::DEBUG_MODE, F::GAMMA_CORRECT_INPUTS, F::VIEW_TRANSFORMS, F::WATER_COMMON,
                     F::WATER_EXTINCTION_FOAM, F::SPECULAR_LIGHTING, F::SUNLIGHT_DIRECT_LIGHTING, F::SUNLIGHT_SHADOWS,
                     F::SHADOWS_QUALITY_LOW, F::SHADOWS_QUALITY_MED, F::SHADOWS_QUALITY_HIGH, F::SHADOWS_QUALITY_ULTRA,
                     F::SHADOWS_QUALITY_ULTRA_PLUS, F::TRANSLUCENT_SHADOWS, F::LIGHT_SCATTERING, F::REFLECTION,
                     F::REFRACTION, F::GLOBAL_ENVIRONMENTMAPPING, F::FOG_DISTANCE, F::FOG_BORDER, F::MSAA,
                     F::COMPRESSED_NORMALS, F::ETC_CHANNEL_SWIZZLE, F::TIME});
    m_entries[PassType_WaterDepth].requested = WaterMaskOf({F::VIEW_TRANSFORMS});
    m_entries[PassType_ForwardLighting].requested = forward;
    m_entries[PassType_Minimap].requested = WaterMaskOf({F::VIEW_TRANSFORMS, F::WATER_COMMON});
    m_entries[PassType_ReflectionWaterClamp].requested =
        forward | WaterMaskOf({F::CLIP_PLANE, F::CLIP_PLANE_CLAMP});
    m_entries[PassType_Caustics].requested = forward | WaterMaskOf({F::CAUSTICS, F::CAUSTICS_COMPUTE, F::CAUSTICS_STENCIL});
    // Submit compares this mask with the list's passes to leave early. The plain reflection pass
    // is included although its mask above is absent, because Submit sends it to the
    // ReflectionWaterClamp record.
    m_passMask = (1u << PassType_Reflection) | (1u << PassType_WaterDepth) | (1u << PassType_ForwardLighting) |
                 (1u << PassType_Minimap) | (1u << PassType_ReflectionWaterClamp) | (1u << PassType_Caustics);
}

WaterMaterial::~WaterMaterial() = default;

std::uint16_t WaterMaterial::ChooseProgram(std::uint32_t record, std::uint32_t pass, const FeatureMask& features,
                                           std::int32_t reflectionLevel, const TerrainProgramChoice& choice)
{
    if (record >= kEntryCount)
        return 0;
    PassProgramEntry& entry = m_entries[record];
    // This is a reference, so the edits below stay in the entry between calls. That is why each
    // branch sets or clears its own features explicitly instead of assuming a fresh mask.
    FeatureMask& m = entry.requested;
    std::uint32_t type = kWaterProgram_Lit;
    std::uint8_t flags = 3;
    std::uint8_t tag = 5;
    if (record == PassType_WaterDepth) {
        type = kWaterProgram_DepthOnly;
        m.Clear(F::WATER_NORMAL_MAPS);
        m.Clear(F::WATER_EMISSIVE);
        m.Set(F::WATER_COMMON);
        m.Clear(F::SUNLIGHT_SHADOWS);
        m.Clear(F::GLOBAL_ENVIRONMENTMAPPING);
    } else if (record == PassType_Minimap) {
        flags = 1;
        tag = 6;
    } else {
        // A planar reflection pass drops the environment map, but only with reflections on, a
        // level of at least 1 and no visible skybox texture. If one of these fails, the
        // environment map stays requested.
        const bool planar = pass == PassType_Reflection && features.Test(F::REFLECTION) && reflectionLevel >= 1 &&
                            !features.Test(F::SKYBOX_TEXTURE_VISIBLE);
        SetWaterFeature(m, F::GLOBAL_ENVIRONMENTMAPPING, !planar);
        SetWaterFeature(m, F::WATER_NORMAL_MAPS, m_hasNormalMaps);
        m.Set(F::WATER_COMMON);
        m.Set(F::WATER_EMISSIVE);
    }
    const FeatureMask effective = m & features;
    // An entry holds one program, for the last effective mask. If the view turns refraction off, a
    // mask that contained it changes and the next call fetches another program; if nothing
    // changes, the held one is reused. An entry left empty, for instance by a null source, is
    // tried again on the next call.
    if (!entry.program || !(effective == entry.effective)) {
        entry.effective = effective;
        entry.program = {};
        if (choice.source)
            entry.program =
                choice.source->GetProgram(type, choice.registry, effective, *WaterProgram::GetVertexLayout(), flags, tag);
    }
    if (!entry.program)
        return 0;
    // Polling happens on each call, not just after a fetch, so a program that is still being
    // prepared can move on while the patch is submitted. Draw checks separately that it is ready.
    entry.program->Poll(choice.registry, choice.binder);
    return entry.GetProgramId();
}

// ---- patch ----

const TextureDefinitionEntry* ResolveWaterTexture(const TextureDefinitionTable& table, std::int32_t id)
{
    // One shared entry stands in for negative ids other than -1, unknown ids and entries that
    // aren't present. Only -1 gives null, so null means the slot is unused, not that the lookup
    // failed.
    static const TextureDefinitionEntry kDefaultEntry;
    if (id == -1)
        return nullptr;
    const TextureDefinitionEntry* entry = id >= 0 ? table.Find(id) : nullptr;
    return entry != nullptr && entry->present ? entry : &kDefaultEntry;
}

WaterPatch::WaterPatch(const math::AABB& localBounds, const WaterSettingsInput& settings,
                       std::vector<std::uint16_t>&& indices, std::vector<WaterGpuVertex>&& vertices,
                       const float (&origin)[3], const TextureDefinitionTable* table)
    : m_localBounds(localBounds)
{
    // A box with min above max on some axis is left out, so an empty box isn't moved by the origin
    // and m_bounds keeps its initial value.
    if (localBounds.min.x <= localBounds.max.x && localBounds.min.y <= localBounds.max.y &&
        localBounds.min.z <= localBounds.max.z) {
        const math::Vector3 offset{origin[0], origin[1], origin[2]};
        m_bounds.min = localBounds.min + offset;
        m_bounds.max = localBounds.max + offset;
        m_bounds.radiusCache = -1.0f;
    }
    m_originTransform.m[3][0] = origin[0];
    m_originTransform.m[3][1] = origin[1];
    m_originTransform.m[3][2] = origin[2];
    // The referenced textures' sizes come from their definitions.
    WaterSettingsInput resolved = settings;
    const TextureDefinitionTable& definitions = table ? *table : TextureDefinitionTable::Get();
    for (std::size_t i = 0; i < m_textures.size(); ++i) {
        // The width replaces a size only where the caller gave 0; an explicit size wins. With size
        // 0, a definition 256 wide and a normal-map scale of 4, FillFrom later gives 1 / 1024.
        // This loop must therefore run before FillFrom.
        m_textures[i] = ResolveWaterTexture(definitions, settings.textureIds[i]);
        if (m_textures[i] != nullptr && settings.textureSizes[i] == 0.0f)
            resolved.textureSizes[i] = static_cast<float>(m_textures[i]->width);
    }
    m_material.m_parameters.FillFrom(resolved);
    m_material.m_parameters.hasEmissiveMap = m_textures[4] != nullptr;

    // The geometry goes up at once; a buffer that cannot be made leaves the patch undrawn.
    std::vector<std::uint16_t> ownIndices = std::move(indices);
    // The vectors are taken over as locals, so the CPU copy of the mesh is freed when the
    // constructor ends, whichever return is used.
    std::vector<WaterGpuVertex> ownVertices = std::move(vertices);
    if (ownIndices.empty() || ownVertices.empty())
        return;
    if (render::RenderDevice::Get() == nullptr) {
        // No GL here (tools and benchmarks): the mesh stays on the CPU; the patch submits, draws nothing.
        m_triangleCount = static_cast<std::uint32_t>(ownIndices.size() / 3);
        return;
    }
    auto indexBuffer = std::make_unique<render::VertexBuffer>();
    if (!indexBuffer->Create("WaterIndices", render::kElementArrayBuffer, render::kStaticDraw, render::kStaticDraw,
                             static_cast<std::uint32_t>(ownIndices.size() * sizeof(std::uint16_t)), 0,
                             ownIndices.data()))
        return;
    auto vertexBuffer = std::make_unique<render::VertexBuffer>();
    if (!vertexBuffer->Create("WaterVertices", render::kArrayBuffer, render::kStaticDraw, render::kStaticDraw,
                              static_cast<std::uint32_t>(ownVertices.size() * sizeof(WaterGpuVertex)), 0,
                              ownVertices.data()))
        return;
    // Both buffers are stored only after both were created, and the count is set last. Where there
    // is a device, a count set here thus means that both buffers exist. Integer division drops
    // leftover indices: 7 give 2 triangles.
    m_indexBuffer = std::move(indexBuffer);
    m_vertexBuffer = std::move(vertexBuffer);
    m_triangleCount = static_cast<std::uint32_t>(ownIndices.size() / 3);
}

WaterPatch::~WaterPatch() = default;

namespace {

// A reference whose entry names a texture (the default entry names none: nothing to load or wait for).
bool WaitsForTexture(const TextureDefinitionEntry* entry) { return entry != nullptr && entry->id >= 0; }

}  // namespace

bool WaterPatch::LoadTextures(TextureManager& textures, std::uint32_t flags)
{
    WaterParameters& parameters = m_material.m_parameters;
    bool all = true;
    for (std::size_t i = 0; i < m_textures.size(); ++i) {
        // Slots already filled are skipped, so repeated calls ask only for what is still missing.
        if (!WaitsForTexture(m_textures[i]) || parameters.textures[i])
            continue;
        // The manager's textures come with the repeating sampler.
        parameters.textures[i] =
            textures.GetTextureArray(TextureKind::Texture2D, static_cast<std::uint32_t>(m_textures[i]->id), flags, 1, false);
        // The request comes before this test, so one texture that isn't ready doesn't keep the
        // later slots from being requested in the same call.
        all = all && parameters.textures[i];
    }
    // Updated even when some textures are missing. ChooseProgram reads it to decide on normal
    // maps, so it has to be current before a program is chosen.
    m_material.m_hasNormalMaps = parameters.textures[0] || parameters.textures[1] || parameters.textures[2];
    return all;
}

bool WaterPatch::AreTexturesLoaded() const
{
    for (std::size_t i = 0; i < m_textures.size(); ++i)
        if (WaitsForTexture(m_textures[i]) && !m_material.m_parameters.textures[i])
            return false;
    return true;
}

void WaterPatch::Submit(const TerrainSubmitView& view, std::int32_t reflectionLevel)
{
    if (!m_enabled || m_triangleCount == 0 || view.tables == nullptr || view.list == nullptr)
        return;
    // The patch is left out of the frame until its textures are there, and each Submit tries
    // again. Without a texture manager a patch with missing textures can't get past this point.
    if (!AreTexturesLoaded() && (view.textures == nullptr || !LoadTextures(*view.textures, view.waterTextureFlags)))
        return;
    const RenderList& list = *view.list;
    if ((list.m_passMask & m_material.m_passMask) == 0)
        return;
    math::Matrix4 world = m_modelMatrix;
    // The origin is added to the translation row only, so it moves the patch in world space
    // without being turned or scaled by the model matrix.
    world.m[3][0] += m_originTransform.m[3][0];
    world.m[3][1] += m_originTransform.m[3][1];
    world.m[3][2] += m_originTransform.m[3][2];
    // The view depth of the box centre.
    const math::Vector3 centre{(m_localBounds.min.x + m_localBounds.max.x) * 0.5f + world.m[3][0],
                               (m_localBounds.min.y + m_localBounds.max.y) * 0.5f + world.m[3][1],
                               (m_localBounds.min.z + m_localBounds.max.z) * 0.5f + world.m[3][2]};
    const math::Matrix4& v = list.m_view.view;
    // Vectors are rows here, with the translation in row 3, so view z uses column 2 of the matrix.
    // With an unrotated view and m[3][2] = -10, a centre at z = 25 has depth 15, while one at z =
    // 4 gives -6 and is clamped to 0.
    const float depth =
        std::max(0.0f, centre.x * v.m[0][2] + centre.y * v.m[1][2] + centre.z * v.m[2][2] + v.m[3][2]);
    // The fade is stored in the patch, not in the draw call, and is read at draw time. If a patch
    // is submitted twice before drawing, both draws use the later fade.
    m_material.m_parameters.fade = view.fade;

    for (const FullscreenPass* pass : list.m_passes) {
        if (pass == nullptr)
            continue;
        const std::uint32_t type = pass->GetPassType();
        std::uint32_t record = type;
        std::uint32_t table = type;
        std::uint32_t bucketIndex = 3;
        // A value of -1 means that the target bucket's own sort kind is used.
        std::int32_t sortMode = -1;
        switch (type) {
        case PassType_Reflection:
            record = PassType_ReflectionWaterClamp;
            table = PassType_ReflectionWaterClamp;
            // Reflection draws go into the clamp table but keep the sort kind of the reflection
            // table's bucket 3.
            sortMode = view.tables[PassType_Reflection][3].sortKind;
            break;
        case PassType_WaterDepth:
            bucketIndex = 7;
            break;
        case PassType_ForwardLighting:
            // With refraction on, the water goes to bucket 7, the same index the water depth pass
            // uses; otherwise it stays in bucket 3.
            bucketIndex = view.features.Test(F::REFRACTION) ? 7 : 3;
            break;
        case PassType_Minimap:
        case PassType_Caustics:
            break;
        default:
            continue;
        }
        // This must come before the key, which contains the program id. An id of 0 doesn't stop
        // the call from being queued; Draw looks at the entry again and returns if it has no
        // program.
        const std::uint16_t program = m_material.ChooseProgram(record, type, view.features, reflectionLevel, view.choice);
        Bucket& bucket = view.tables[table][bucketIndex];
        const std::uint64_t key =
            MakeDrawSortKey(sortMode >= 0 ? sortMode : bucket.sortKind, kWaterDrawLayer, program, depth);
        WaterDrawCall* call = WaterDrawCall::Create();
        call->m_bounds = m_bounds;
        call->m_depth = depth;
        // The call holds a plain pointer, and Draw reads the patch's material and buffers through
        // it, so the patch must outlive the queued call. The matrix is stored by value, which lets
        // the minimap raise below affect this call alone.
        call->patch = this;
        call->record = record;
        call->viewDepth = depth;
        call->worldMatrix = world;
        if (type == PassType_Minimap)
            call->worldMatrix.m[3][1] += kWaterMinimapRaise;
        bucket.Add(key, call, view.source);
    }
}

TerrainSubmitView WaterSubmitView(TerrainSubmitView view, Renderer& renderer)
{
    // Missing pieces become null rather than errors: ChooseProgram accepts a null source, and
    // Submit a null texture manager.
    view.choice.source = renderer.waterProgram ? renderer.waterProgram->SourceFor(renderer.shaders) : nullptr;
    view.choice.binder = renderer.waterProgram;
    view.textures = renderer.textureManager ? renderer.textureManager() : nullptr;
    if (view.textures != nullptr)
        if (render::RenderDevice* device = render::RenderDevice::Get())
            view.waterTextureFlags = WaterTextureFlags(device->deviceCaps, view.textures->GetTexturing());
    return view;
}

// ---- draw call ----

WaterDrawCall* WaterDrawCall::Create() { return CreateDrawItem<WaterDrawCall>(); }

ObjectPool<WaterDrawCall>& WaterDrawCall::Pool() { return DrawItemPoolOf<WaterDrawCall>(); }

void WaterDrawCall::Release() { ReleaseDrawItem(this); }

void WaterDrawCall::Draw(Renderer& renderer, render::DrawState& state, const RenderList&, std::uint32_t pass,
                         EffectRegistry& registry)
{
    if (renderer.waterProgram == nullptr || renderer.context == nullptr)
        return;
    // The renderer's water texture units, once it has handed them out.
    const ProgramUnits& units = renderer.m_waterUnits;
    // Until the units are usable, the program keeps those it already has. Afterwards slots beyond
    // the end of the renderer's list become -1.
    if (units.usable)
        for (std::size_t i = 0; i < renderer.waterProgram->m_units.size(); ++i)
            renderer.waterProgram->m_units[i] = i < units.units.size() ? units.units[i] : -1;
    renderer.waterProgram->Draw(*this, *renderer.context, state, pass, registry);
}

// ---- program ----

namespace {

kor::shared_ptr<render::VertexLayout> MakeWaterLayout()
{
    constexpr std::uint8_t kByte4 = 8, kShort2 = 14, kShort4 = 16, kUByte4 = 12;
    // Draw binds the patch's single vertex buffer with this layout, so a change to the attributes
    // here needs the matching change in WaterGpuVertex. Positions are 16-bit integers, and the
    // last two entries pack several flow values into four bytes each.
    const VertexAttribute attributes[] = {
        {"aWaterPosition_Depth", 0, kShort4, false, 1},
        {"aVertexColour", 0, kUByte4, true, 11},
        {"aWaterFlowDataPatchFlow0", 0, kShort2, false, 15},
        {"aWaterFlowDataPatchFlow1", 0, kShort2, false, 15},
        {"aWaterFlowDataPatchFlow2", 0, kShort2, false, 15},
        {"aWaterFlowDataFlowNoise0_FlowNoise1", 0, kByte4, false, 15},
        {"aWaterFlowDataFlowNoise2_FlowIndex_Spare", 0, kByte4, false, 15},
    };
    return kor::MakeShared<render::VertexLayout>(attributes, std::size(attributes));
}

}  // namespace

WaterProgram::WaterProgram(render::RenderDevice* device, bool uniformBuffers)
    : m_device(device), m_uniformBuffers(uniformBuffers)
{
    // The device is kept as a plain pointer and used again in the destructor, so it must outlive
    // the program. A null device is accepted in both places.
    if (m_device)
        m_device->AddListener(this);
}

WaterProgram::~WaterProgram()
{
    // Clearing comes first, while the program is still registered with the device.
    Clear();
    if (m_device)
        m_device->RemoveListener(this);
}

const kor::shared_ptr<render::VertexLayout>& WaterProgram::GetVertexLayout()
{
    // Built on first use and then shared: ChooseProgram compiles against it and Draw binds with
    // it, so both see the same attributes.
    static const kor::shared_ptr<render::VertexLayout> layout = MakeWaterLayout();
    return layout;
}

std::uint32_t WaterProgram::SetUp(render::ShaderProgram_OGL& program, bool uniformBuffers)
{
    return BindNamedBlocks(program, {{"WaterShaderConsts", kConstsBinding}, {"VolumetricScatteringConsts", kScatteringBinding}},
                           uniformBuffers);
}

void WaterProgram::HandOver(const WaterParameters& p, const FeatureMask& mask, EffectRegistry& registry,
                            const std::array<std::int32_t, 7>& units)
{
    // The effects belong to the registry, not to the patch, so a value written here stays until
    // something overwrites it. This is why Draw hands over the parameters again for each call. A
    // feature outside the mask, or an effect that is missing or of another type, is skipped.
    if (mask.Test(F::WATER_NORMAL_MAPS))
        if (auto* normals = dynamic_cast<WaterNormalMapEffect*>(
                registry.GetEffect(static_cast<std::uint32_t>(F::WATER_NORMAL_MAPS)))) {
            WaterNormalMaps maps;
            maps.normal = p.normalLayers;
            maps.macro = p.macroLayers;
            maps.textures = {p.textures[0], p.textures[1], p.textures[2]};
            maps.stillWaterNormalStrength = p.normalMapValue;
            normals->SetFromWater(maps, {units[0], units[1], units[2]});
        }
    if (mask.Test(F::WATER_COMMON))
        if (auto* common = dynamic_cast<WaterCommonEffect*>(registry.GetEffect(static_cast<std::uint32_t>(F::WATER_COMMON)))) {
            common->m_featureFlags = {1.0f, 1.0f, 1.0f, 1.0f};
            common->m_textureScales = {p.normalMapTextureScales[0], p.normalMapTextureScales[1],
                                       p.normalMapTextureScales[2], p.flowNoiseScale};
            // The block's BRDF row reads (brdf[2], fade, brdf[1], brdf[0]).
            common->m_brdf[0] = p.brdf2;
            common->m_brdf[1] = p.brdf1;
            common->m_brdf[2] = p.brdf3;
            common->m_transition = p.fade;
        }
    if (mask.Test(F::WATER_EXTINCTION_FOAM))
        if (auto* extinction = dynamic_cast<WaterExtinctionFoamEffect*>(
                registry.GetEffect(static_cast<std::uint32_t>(F::WATER_EXTINCTION_FOAM)))) {
            std::copy(p.extinctionDepths.begin(), p.extinctionDepths.end(), extinction->m_depths);
            std::copy(p.opaqueColour.begin(), p.opaqueColour.end(), extinction->m_colour);
            extinction->m_visibility = p.visibility;
            extinction->m_foamScale = p.foamScale;
            extinction->m_foamDepth = p.foamDepth;
            extinction->m_foamTexture = p.textures[3];
            extinction->m_foamUnit = units[3];
        }
    // Only the strength comes from the water.
    if (mask.Test(F::REFLECTION))
        if (auto* reflection =
                dynamic_cast<PlanarReflectionEffect*>(registry.GetEffect(static_cast<std::uint32_t>(F::REFLECTION))))
            reflection->m_block.uWaterReflectionStrength = p.reflection;
    if (mask.Test(F::CAUSTICS))
        if (auto* caustics = dynamic_cast<CausticsEffect*>(registry.GetEffect(static_cast<std::uint32_t>(F::CAUSTICS)))) {
            // The eight caustics values are split by position: 0 is the scale, 1 the refraction
            // scale, 2 to 5 the fade and 6 to 7 the fade over water. The settings must fill the
            // array in this order.
            caustics->m_scale = p.caustics[0];
            caustics->m_refractionScale = p.caustics[1];
            std::copy_n(p.caustics.begin() + 2, 4, caustics->m_fade);
            std::copy_n(p.caustics.begin() + 6, 2, caustics->m_overWaterFade);
        }
    if (mask.Test(F::WATER_EMISSIVE))
        if (auto* emissive =
                dynamic_cast<WaterEmissiveEffect*>(registry.GetEffect(static_cast<std::uint32_t>(F::WATER_EMISSIVE)))) {
            const auto& c = p.emissiveColourSource;
            emissive->m_colourSource = {c[0], c[1], c[2], c[3]};
            emissive->m_scaleDepthModeExists = {p.emissiveScale, p.emissiveMapRefractionDepth,
                                                static_cast<float>(p.emissiveMapMode), p.hasEmissiveMap ? 1.0f : 0.0f};
            // The rotation is stored in degrees and handed over in radians: 90 becomes about
            // 1.571.
            emissive->m_flow = {p.emissiveFlowSpeed, p.emissiveFlowRotationDegrees * 0.017453292f, p.emissiveUVScale,
                                p.emissiveExtra};
            emissive->m_mapScaleUVMode[0] = p.emissiveMapScale;
            emissive->m_mapScaleUVMode[1] = static_cast<float>(p.emissiveUVMode);
            emissive->m_blend = p.emissiveBlend;
            emissive->m_map = p.textures[4];
            // The emissive map uses unit slot 5 although it is texture 4, so texture and unit
            // indices can't be swapped for one another beyond the foam.
            emissive->m_unit = units[5];
        }
}

std::int32_t WaterProgram::BlendPresetFor(std::uint32_t pass, bool refraction)
{
    // The clamp pass gets -1 whatever the refraction setting, the minimap gets the preset either
    // way, and forward lighting gets it only with refraction. With -1, Draw leaves the blend state
    // it was given.
    if (pass != PassType_ReflectionWaterClamp && (refraction || pass == PassType_Minimap))
        return kWaterBlendPreset;
    return -1;
}


bool WaterProgram::Draw(const WaterDrawCall& call, render::RenderContext& context, const render::DrawState& state,
                        std::uint32_t pass, EffectRegistry& registry)
{
    if (call.patch == nullptr || call.record >= PassProgramSet::kEntryCount)
        return false;
    WaterPatch& patch = *call.patch;
    const PassProgramEntry& entry = patch.GetMaterial().m_entries[call.record];
    ShaderProgram* program = entry.program.Get();
    // The program may still be in preparation and the patch may have no buffers, so a queued call
    // can end here without drawing. These checks come before the effects and counters are touched.
    if (program == nullptr || program->gl.GetState() != render::ProgramState_Ready || patch.GetVertexBuffer() == nullptr)
        return false;
    render::DrawState draw(state);
    render::PipelineState* pipeline = draw.GetPipelineState();
    pipeline->m_program = &program->gl;
    const WaterParameters& parameters = patch.GetMaterial().m_parameters;
    // The parameters go into the effects before ApplyEffects runs; in the other order this draw
    // would use what the previous patch left there.
    HandOver(parameters, entry.effective, registry, m_units);
    if (entry.effective.Test(F::WATER_NORMAL_MAPS) &&
        (parameters.textures[0] || parameters.textures[1] || parameters.textures[2]))
        ++m_normalMapDraws;
    FeatureMask mask = entry.effective;
    // The environment map is taken out of the general pass and bound on its own just below, so
    // ApplyEffects doesn't handle it as well.
    mask.Clear(F::GLOBAL_ENVIRONMENTMAPPING);
    registry.ApplyEffects(draw, context, *program, mask);
    if (entry.effective.Test(F::GLOBAL_ENVIRONMENTMAPPING))
        if (auto* environment = dynamic_cast<GlobalEnvMappingEffect*>(
                registry.GetEffect(static_cast<std::uint32_t>(F::GLOBAL_ENVIRONMENTMAPPING))))
            environment->BindEnvironmentMap(draw, *program);
    // The caustics map is bound only in its own pass, even if the entry's mask contains the
    // feature.
    if (pass == PassType_Caustics && entry.effective.Test(F::CAUSTICS))
        if (const auto* caustics =
                dynamic_cast<CausticsEffect*>(registry.GetEffect(static_cast<std::uint32_t>(F::CAUSTICS))))
            caustics->BindWaterCausticsMap(draw, *program, entry.effective.Test(F::CAUSTICS_STENCIL));
    // Refraction is asked of the registry, not of the entry's mask. The blend is set after
    // ApplyEffects, so nothing in that step replaces it; without a state library the earlier blend
    // stays.
    const std::int32_t blend = BlendPresetFor(pass, registry.IsEnabled(static_cast<std::uint32_t>(F::REFRACTION)));
    if (blend >= 0)
        if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get())
            pipeline->m_blend = &library->m_blendStates[blend];
    // The world matrix reaches the shader in one of two ways, chosen at construction. With uniform
    // buffers it is uploaded first and the cache's current buffer is then bound at kConstsBinding,
    // the slot that SetUp gives WaterShaderConsts. Otherwise it is a plain uniform, skipped if the
    // program has no such location.
    if (m_uniformBuffers) {
        m_cache.Upload(sizeof call.worldMatrix.m, call.worldMatrix.m);
        pipeline->m_bindingGroups[0].uniformBuffers.Set(kConstsBinding, m_cache.GetCurrent());
    } else {
        const std::int32_t location = program->gl.GetUniformLocation(render::HashedName("uModelMatrix"));
        if (location >= 0)
            program->gl.SetUniformMatrix4Array(location, 1, &call.worldMatrix.m[0][0], 0);
    }
    render::VertexInputState* input = draw.GetVertexInputState();
    render::BufferInterface_OGL* const buffers[] = {patch.GetVertexBuffer()};
    input->SetVertexBuffers(GetVertexLayout(), 1, buffers);
    input->m_indexBuffer = patch.GetIndexBuffer();
    // The names are refreshed after both buffers are set, so they match this patch's buffers when
    // the state is applied.
    input->RefreshBufferNames();
    // Calls that returned early aren't counted, and a pass beyond the array is drawn but not
    // counted.
    if (pass < m_counts.size())
        ++m_counts[pass];
    context.ApplyDrawState(draw);
    context.DrawIndexed(kWaterTriangles, static_cast<std::int32_t>(patch.GetIndexCount()), 0, kWaterUnsignedShort);
    return true;
}

// Reading also resets, so each result covers the draws since the previous call; a second reader
// would see only what is left.
std::array<std::uint32_t, 11> WaterProgram::TakeCounts()
{
    const std::array<std::uint32_t, 11> counts = m_counts;
    m_counts = {};
    return counts;
}

}  // namespace kor::graphics
