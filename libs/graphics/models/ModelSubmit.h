#pragma once

#include "core/math/Matrix.h"
#include "core/math/Plane.h"
#include "core/math/Vector.h"
#include "graphics/models/ModelGeometryTypes.h"
#include "graphics/models/ModelParts.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/RenderObject.h"

#include <cstdint>
#include <functional>
#include <span>

namespace kor::render {
class BufferInterface_OGL;
class GpuQuery;
}

namespace kor::graphics {

class Effect;
class EffectRegistry;
class ModelDrawBlockUpload;
class PassProgramSource;
class TextureManager;

// Program types of the model programs per pass.
inline constexpr std::uint32_t kModelProgram_Main = 0;
inline constexpr std::uint32_t kModelProgram_Highlight = 1;
inline constexpr std::uint32_t kModelProgram_Geometry = 2;
inline constexpr std::uint32_t kModelProgram_Shadow = 3;
inline constexpr std::uint32_t kModelProgram_PointLightShadow = 4;
inline constexpr std::uint32_t kBillboardProgram = 5;

// One pass target of a view as the submission of model parts sees it.
struct PartSubmitTarget {
    std::uint32_t passType = 0;
    // QUERY targets: whether the target takes occlusion queries, which of its buckets it takes
    // and its query mode.
    bool takesQueries = false;
    std::uint32_t bucketMask = 0xFFFFFFFFu;
    std::int32_t queryMode = 1;
};

// What a view hands every model part it submits: its bucket tables, where programs come from,
// its features, camera and pass targets, and the renderer's switches that submission reads.
struct PartSubmitView {
    BucketTable* tables = nullptr;
    PassProgramSource* programs = nullptr;
    EffectRegistry* registry = nullptr;
    FeatureMask features;
    std::uint32_t passMask = 0;
    std::span<const PartSubmitTarget> targets;
    math::Vector3 position;
    // Depth of a point p: dot(p, plane normal) + d.
    math::Plane depthPlane;
    // The bloom switch of the current post-process settings.
    bool bloom = true;
    // Whether one of the volumetric-scattering effect's strengths is non-zero.
    bool volumetricStrength = false;
    // The REFLECTION effect's quality level.
    std::int32_t reflectionQuality = 0;
    // The QUERY pass: its distance limit (negative: none) and its six planes (null: no test).
    float queryDistanceLimit = -1.0f;
    const math::Plane* queryPlanes = nullptr;
    bool objectFrustumTest = true;
    // The OBJECT_HIGHLIGHT pass's own switch.
    bool highlightSwitch = false;
    // Whether the map square of key (z << 8) | x has complete point-light index data; null: every
    // square has.
    std::function<bool(std::uint32_t key)> squareHasPointLights;
    // The renderer's texture manager, which primitives ask for their set's texture (null: none is
    // asked for), and the device's texture flags the requests carry.
    TextureManager* textures = nullptr;
    std::uint32_t textureFlags = 0;
    // The point-light index effect (grid texture and light values) of the map square of key
    // (z << 8) | x, which forward and reflection draws of models standing there bind; null: none.
    std::function<Effect*(std::uint32_t key)> squarePointLights;
};

// What the model hands each of its parts when it submits them.
struct PartSubmitModel {
    math::Matrix4 transform;
    ModelBounds bounds;  // the model's overall bounds, in model space
    math::Vector3 position;
    std::span<const std::int32_t> hiddenMaterials;
    float fade = 0.0f;
    bool animating = false;
    // The animation's colour kind: 0 HSL, 1 RGB, 2 none.
    std::uint8_t colourKind = 2;
    // Highlight: the first highlight colour's alpha, the first highlight value, the fade value and
    // the mode byte.
    float highlightAlpha = 0.0f;
    float highlightColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float highlightValue = 0.0f;
    float highlightFade = 0.0f;
    std::uint8_t highlightMode = 0;
    // The second highlight layer: its colour (nothing at alpha 0) and value, drawn over the
    // materials whose entries in materialLayers have layer bit 2 (those with bit 1 take the first).
    float secondHighlightColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float secondHighlightValue = 0.0f;
    // The hidden-material list with its flags and layer bytes, sorted by key; empty: the hidden
    // keys above, every one hidden.
    std::span<const HiddenMaterial> materialLayers;
    // The model's uploaded draw block ("ModelConsts"; null: none yet).
    const render::BufferInterface_OGL* drawBlock = nullptr;
    // The model's draw block refreshed by each drawn item from its matrix (null: none).
    ModelDrawBlockUpload* drawBlockUpload = nullptr;
    // Its vertices carry their map tiles: point lights are looked up by those.
    bool tilePositions = false;
    // The model's own ambient light (null: the frame's).
    const ModelLighting* lighting = nullptr;
    // The model's query set (null: none) and its query count.
    render::GpuQuery* const* queries = nullptr;
    std::uint32_t queryCount = 0;
    bool hasQuerySet = false;
};

// The draw item of a mesh group for one pass: the group, its distance and the model's hidden
// materials. Pooled (first block 128 items); released back to the pool by slot.
class BillboardDrawItem final : public DrawObject, private DrawItemCount<BillboardDrawItem> {
public:
    using DrawItemCount<BillboardDrawItem>::Live;

    static BillboardDrawItem* Create(MeshGroup* group, float distance, std::span<const std::int32_t> hidden);
    static ObjectPool<BillboardDrawItem>& Pool();

    BillboardDrawItem(MeshGroup* group, float distance, std::span<const std::int32_t> hidden);
    void Release() override;
    // Draws the group's quads with the renderer's billboard program and the program of the pass's
    // entry: nothing while either is missing or the program is still building.
    void Draw(Renderer& renderer, render::DrawState& state, const RenderList&, std::uint32_t pass,
              EffectRegistry&) override;

    MeshGroup* group;
    float distance;
    std::span<const std::int32_t> hidden;
    // The model's draw matrix and fade at submission.
    math::Matrix4 modelMatrix;
    float fade = 0.0f;
};

// The draw item of a model primitive for one pass. Pooled (first block 1024 items).
class ModelDrawItem final : public DrawObject, private DrawItemCount<ModelDrawItem> {
public:
    using DrawItemCount<ModelDrawItem>::Live;

    static ModelDrawItem* Create(LodPrimitive* primitive, float depth, std::span<const std::int32_t> hidden);
    static ObjectPool<ModelDrawItem>& Pool();

    ModelDrawItem(LodPrimitive* primitive, float depth, std::span<const std::int32_t> hidden);
    void Release() override;
    // Draws the primitive's material runs with the renderer's model program and the program of the
    // pass's entry (the model's hidden materials left out; the highlight pass draws the runs of
    // layer 3, or with a second highlight the runs of layer 1 in the first and those of layer 2 in
    // the second): nothing while either is missing or the program is still building.
    void Draw(Renderer& renderer, render::DrawState& state, const RenderList&, std::uint32_t pass,
              EffectRegistry&) override;
    // Shadow passes drawn from a point light inside the item's box (the view has
    // POINT_LIGHT_SHADOWS_PASS) draw every face: raster preset kOpenShadowRasterPreset (filled,
    // no culling, no offset).
    static constexpr int kOpenShadowRasterPreset = 5;
    // Highlight items drawn over the scene's depth: no depth test, no depth writes.
    static constexpr int kOverDepthPreset = 6;
    bool UsesOpenShadowRaster(std::uint32_t pass, const FeatureMask& viewFeatures,
                              const math::Vector3& viewPosition) const;

    LodPrimitive* primitive;
    std::span<const std::int32_t> hidden;
    render::GpuQuery* query = nullptr;
    // The submission's box in world space, as eight corners.
    math::Vector3 box[8];
    std::uint8_t highlight = 0;
    std::uint8_t highlightColour = 0;
    // What the highlight pass draws the item with: the tint and outline width its two flags chose
    // from the model's highlight at submission (both zero without the highlight flag), and whether
    // it draws without the depth test (the highlight flag under a non-zero mode byte).
    float highlightTint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float highlightScale = 0.0f;
    bool highlightOverDepth = false;
    // The second layer of the highlight pass, drawn when the model's second highlight colour has
    // alpha and the item carries material layers: its tint and width (the second colour and value
    // under the highlight flag, else zero).
    bool secondHighlight = false;
    float secondHighlightTint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float secondHighlightScale = 0.0f;
    // The model's hidden-material list with layer bytes (empty: the hidden keys).
    std::span<const HiddenMaterial> materialLayers;
    // The model at submission: its matrix, fade, animation and uploaded draw block.
    math::Matrix4 modelMatrix;
    float fade = 0.0f;
    bool animating = false;
    const render::BufferInterface_OGL* drawBlock = nullptr;
    // The model's draw block to refresh from the matrix when drawn (null: drawBlock as given).
    ModelDrawBlockUpload* drawBlockUpload = nullptr;
    bool tilePositions = false;
    // The point-light index effect of the square the model stands on, bound when the pass's
    // program lights with point lights (null: none).
    Effect* pointLights = nullptr;
    // The model's own ambient light, which programs lit by the irradiance block take in place of
    // the frame's (null: the frame's).
    const ModelLighting* lighting = nullptr;
};

}  // namespace kor::graphics
