#pragma once

#include "core/ObjectPool.h"
#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "graphics/forgeline7/terrain/TerrainMaterial.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "graphics/forgeline7/terrain/WaterEnvironmentBlock.h"
#include "graphics/shaders/effects/WaterEffects.h"
#include "graphics/view/RenderObject.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kor::graphics {
class WaterDrawCall;
}
KOR_OBJECT_POOL_TRAITS(kor::graphics::WaterDrawCall, 16, false);

namespace kor::render {
struct DeviceCaps;
class DrawState;
class RenderContext;
class RenderDevice;
class ShaderProgram_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
class TextureDefinitionTable;
class TextureManager;
struct TextureDefinitionEntry;

// The texture-definition entry a water texture id selects: null for -1; the table's entry for an
// index inside the table whose entry is present; the default entry (64 x 64) for any other id.
const TextureDefinitionEntry* ResolveWaterTexture(const TextureDefinitionTable& table, std::int32_t id);

// One vertex of a water surface: 32 bytes, as the terrain build makes them.
struct WaterGpuVertex {
    std::int16_t positionDepth[4] = {};
    std::uint8_t colour[4] = {};
    std::int16_t flow[6] = {};
    std::int8_t noise[6] = {};
    std::uint8_t flowIndex = 0;
    std::uint8_t spare = 0;
};
static_assert(sizeof(WaterGpuVertex) == 32);

// The water settings of a body's environment as the water patch reads them.
struct WaterSettingsInput {
    // Texture ids of normal maps 0-2, the foam and the emissive map (-1: none), with the sizes of
    // the textures they name (0 when unknown) and the settings' scales.
    std::array<std::int32_t, 5> textureIds{-1, -1, -1, -1, -1};
    std::array<float, 5> textureSizes{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::array<float, 3> normalMapScales{1.0f, 1.0f, 1.0f};
    float foamScale = 1.0f;
    float emissiveScale = 1.0f;
    std::array<float, 3> extinctionDepths{45.0f, 75.0f, 300.0f};
    std::array<float, 3> opaqueColour{0.616f, 0.616f, 0.616f};
    std::array<float, 8> caustics{5.0f, 0.18f, 2400.0f, 3.0f, 100.0f, 200.0f, 700.0f, 2300.0f};
    float visibility = 50.0f;
    // The three normal-map layers and three macro layers, and the still-water normal strength.
    std::array<WaterNormalLayer, 3> normalLayers{};
    std::array<WaterNormalLayer, 3> macroLayers{};
    float normalMapValue = 0.25f;
};

// The format flags water textures are asked for: raw RGBA8 when the device has neither compressed
// family or texturing is 2 ("Texturing" option), else DXT5 with the first family, else ETC2.
std::uint32_t WaterTextureFlags(const render::DeviceCaps& caps, std::int32_t texturing);

// The parameter block the water effects read, with its defaults.
struct WaterParameters {
    float normalMapValue = 0.25f;
    std::array<float, 3> normalMapTextureScales{0.0f, 0.0f, 0.0f};
    float flowNoiseScale = 0.0f;
    float foamScale = 0.0f;
    float foamDepth = 0.0f;
    float brdf1 = 1.0f;
    float brdf2 = 0.0f;
    float fade = -1.0f;
    float brdf3 = 0.0f;
    float reflection = 1.0f;
    float emissiveMapScale = 1.0f;
    float emissiveUVScale = 0.0f;
    float emissiveExtra = 0.0f;
    std::array<float, 4> emissiveColourSource{0.0f, 0.0f, 0.0f, 0.0f};
    float emissiveScale = 0.0f;
    float emissiveMapRefractionDepth = 0.0f;
    std::uint8_t emissiveMapMode = 0;
    std::uint8_t emissiveUVMode = 1;
    float emissiveFlowSpeed = 0.0f;
    float emissiveFlowRotationDegrees = 0.0f;
    float emissiveBlend = 0.0f;
    bool hasEmissiveMap = false;
    std::array<float, 3> extinctionDepths{45.0f, 75.0f, 300.0f};
    std::array<float, 3> opaqueColour{0.616f, 0.616f, 0.616f};
    std::array<float, 8> caustics{5.0f, 0.18f, 2400.0f, 3.0f, 100.0f, 200.0f, 700.0f, 2300.0f};
    float visibility = 50.0f;
    std::array<WaterNormalLayer, 3> normalLayers{};
    std::array<WaterNormalLayer, 3> macroLayers{};
    // The loaded textures: normal maps 0-2, the foam and the emissive map (empty: none or not yet).
    std::array<kor::shared_ptr<render::Texture_OGL>, 5> textures;

    // Fills the block from the settings: a texture scale is 1 / (texture size x settings scale)
    // for a referenced texture, the foam scale 1 / the settings' foam scale, the emissive map scale
    // 1 / (size x emissive scale); a divisor of 0 gives 0 (logged once) in place of infinity.
    void FillFrom(const WaterSettingsInput& settings);
    // The BRDF row (third value, fade, first, second); the fade only when transitions are on.
    std::array<float, 4> BrdfRow(bool transitions) const;
};

// The pass programs of a water patch: the pass masks it starts with and the passes it takes part
// in (2, 4, 5, 6, 7, 8; the reflection pass draws with the REFLECTION_WATER_CLAMP record).
class WaterMaterial final : public PassProgramSet {
public:
    WaterMaterial();
    ~WaterMaterial() override;

    // The program of record (4, 5, 6, 7 or 8) asked for pass for a view with features: the lit,
    // depth or minimap program, chosen again only when the effective mask changed. reflectionLevel:
    // the view's reflection setting. Answers the program's key (0: none).
    std::uint16_t ChooseProgram(std::uint32_t record, std::uint32_t pass, const FeatureMask& features,
                                std::int32_t reflectionLevel, const TerrainProgramChoice& choice);

    WaterParameters m_parameters;
    bool m_hasNormalMaps = false;
};

// The surface of one water body: its mesh uploaded at once, its parameter block and its
// submission to the water-related passes of a view. Main thread.
class WaterPatch {
public:
    // The texture sizes of the settings' referenced textures come from table's entries (the
    // process's table unless given). Takes the mesh's indices and vertices over: uploaded when a render device exists (a buffer
    // that cannot be made leaves the patch without triangles), else kept on the CPU (the patch then
    // submits but draws nothing).
    WaterPatch(const math::AABB& localBounds, const WaterSettingsInput& settings, std::vector<std::uint16_t>&& indices,
               std::vector<WaterGpuVertex>&& vertices, const float (&origin)[3],
               const TextureDefinitionTable* table = nullptr);
    ~WaterPatch();
    WaterPatch(const WaterPatch&) = delete;
    WaterPatch& operator=(const WaterPatch&) = delete;

    // As a terrain patch's submission: one draw call per water pass of the view, keyed with layer 2
    // and the depth of the box centre. Nothing while a referenced texture is not loaded (asked of
    // the view's texture manager; with none it never is). reflectionLevel: the view's reflection
    // setting.
    void Submit(const TerrainSubmitView& view, std::int32_t reflectionLevel = 0);
    // Asks the texture manager for every referenced texture not yet held (one layer, flags); true
    // when all are there. The normal maps' feature follows whether any normal map is held.
    bool LoadTextures(TextureManager& textures, std::uint32_t flags);
    bool AreTexturesLoaded() const;

    std::uint32_t GetTriangleCount() const { return m_triangleCount; }
    const math::AABB& GetBounds() const { return m_bounds; }
    WaterMaterial& GetMaterial() { return m_material; }
    // The texture-definition entries of normal maps 0-2, the foam and the emissive map (null: none).
    const std::array<const TextureDefinitionEntry*, 5>& GetTextureReferences() const { return m_textures; }
    render::VertexBuffer* GetVertexBuffer() { return m_vertexBuffer.get(); }
    render::VertexBuffer* GetIndexBuffer() { return m_indexBuffer.get(); }
    std::uint32_t GetIndexCount() const { return m_triangleCount * 3; }

    bool m_enabled = true;
    // The square's model matrix.
    math::Matrix4 m_modelMatrix;
    // The surface's own lighting and fog values.
    WaterEnvironmentBlock m_environment;

private:
    math::AABB m_localBounds;
    math::AABB m_bounds = math::AABB::Empty();
    math::Matrix4 m_originTransform;
    WaterMaterial m_material;
    std::array<const TextureDefinitionEntry*, 5> m_textures{};
    std::uint32_t m_triangleCount = 0;
    std::unique_ptr<render::VertexBuffer> m_indexBuffer;
    std::unique_ptr<render::VertexBuffer> m_vertexBuffer;
};

// The view of a terrain submission with the renderer's water program as program source and binder.
TerrainSubmitView WaterSubmitView(TerrainSubmitView view, Renderer& renderer);

// One water patch's draw in one pass. Pooled like the terrain draw calls.
class WaterDrawCall final : public DrawObject {
public:
    static WaterDrawCall* Create();
    static ObjectPool<WaterDrawCall>& Pool();
    void Release() override;
    void Draw(Renderer& renderer, render::DrawState& state, const RenderList& list, std::uint32_t pass,
              EffectRegistry& registry) override;

    WaterPatch* patch = nullptr;
    // The material record the draw uses (7 for the reflection pass).
    std::uint32_t record = 0;
    float viewDepth = 0.0f;
    math::Matrix4 worldMatrix;
};

// The renderer's one object that draws water draw calls: the water vertex layout, the blocks'
// bindings ("WaterShaderConsts" 23, "VolumetricScatteringConsts" 22), the model matrix by content
// and the indexed draw. Main thread.
class WaterProgram final : public ProgramBinder, public render::DeviceListener {
public:
    static constexpr std::uint32_t kConstsBinding = 23;
    static constexpr std::uint32_t kScatteringBinding = 22;

    WaterProgram(render::RenderDevice* device, bool uniformBuffers);
    ~WaterProgram() override;
    WaterProgram(const WaterProgram&) = delete;
    WaterProgram& operator=(const WaterProgram&) = delete;

    static const kor::shared_ptr<render::VertexLayout>& GetVertexLayout();
    static std::uint32_t SetUp(render::ShaderProgram_OGL& program, bool uniformBuffers);
    void BindProgram(render::ShaderProgram_OGL& program) override { SetUp(program, m_uniformBuffers); }
    // The water blend preset outside the REFLECTION_WATER_CLAMP pass when the view refracts or in
    // the minimap; the default blend otherwise. Answers whether a draw was issued.
    bool Draw(const WaterDrawCall& call, render::RenderContext& context, const render::DrawState& state,
              std::uint32_t pass, EffectRegistry& registry);
    // Hands a patch's parameters to the water effects of mask in registry (the common block: texture
    // scales, the BRDF values and the fade; extinction and foam; the emissive values, the flow
    // rotation in radians).
    // units: the program's texture units (normal maps 0-2, foam, the unused entry, emissive,
    // caustics), -1 where none; the textures go with them.
    static void HandOver(const WaterParameters& parameters, const FeatureMask& mask, EffectRegistry& registry,
                         const std::array<std::int32_t, 7>& units = kNoUnits);
    static constexpr std::array<std::int32_t, 7> kNoUnits{-1, -1, -1, -1, -1, -1, -1};
    // The renderer's units for the water textures.
    std::array<std::int32_t, 7> m_units = kNoUnits;
    // The blend preset a water draw of pass takes (-1: the state's own).
    static std::int32_t BlendPresetFor(std::uint32_t pass, bool refraction);
    void OnFramePresented() override { m_cache.Age(); }
    void Clear() { m_cache.ReleaseDeferred(); }
    TerrainProgramSource* SourceFor(ShaderManager* shaders) { return m_source.For(shaders); }
    // Water draws per pass since the last call.
    std::array<std::uint32_t, 11> TakeCounts();
    // Water draws with normal maps since the last call.
    std::uint32_t TakeNormalMapDraws() { return std::exchange(m_normalMapDraws, 0u); }

private:
    render::RenderDevice* m_device;
    bool m_uniformBuffers;
    kor::ContentHashCache m_cache;
    ShaderManagerSourceSlot m_source;
    std::array<std::uint32_t, 11> m_counts{};
    std::uint32_t m_normalMapDraws = 0;
};

}  // namespace kor::graphics
