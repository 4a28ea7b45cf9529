#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "graphics/ui/sprites/Sprite.h"
#include "ui/components/models/ModelComponent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Model sprites: a model (or a model group's children) rendered off screen, post-processed and
// composited into the interface as one quad.
//
// The render seam. The 3-D scene renderer and its post-processing are not part of this library; a
// model render reaches them through ModelRenderSeam only:
//   RenderScene  one model's scene view into the shared model-sprite target (view transforms from
//                the identity camera and the projection; viewport (0, 0, w, h); clear colour
//                (0, 0, 0, 0); GL clear mask 0x4000; render flags 225; the component's flag byte).
//   RenderBatch  a model group's draw list through its camera into the same target; the first pass
//                clears (mask 0x4000) with the camera's clear colour, later passes draw over (0).
//   RenderItem   an item icon's model into an icon target (viewport from (1, 1), forward pass only;
//                draw.view is the icon camera, the model stands at identity).
//   PostProcess  the settings record on top of the stack, from a target's colour into a target
//                (the same target for icons: outline and shadow in place).
//   Clear, DrawTargetOver, CopyToSprite  the icon layers: clear to (0, 0, 0, 0) and depth 1, one
//                layer over another with the 2-D renderer's blend mode 1, the icon area into its
//                rectangle of the sprite atlas.
// Readiness and bounds (IsReadyToDraw, AreGroupTexturesReady, GetBounds, ForcesOpaque) are asked of
// the same seam, since the runtime model that answers them belongs to the renderer as well.
// RenderScene answers the part of the target it drew into, and PostProcessedArea the part of the
// post-process's output that this can reach (all of it unless the chain says otherwise): the
// composite leaves out the rest of the viewport, where the sprite is transparent black and its
// premultiplied blend would change nothing. A renderer that cannot tell answers the whole target.
// The stand-in behind it (ModelSceneStandIn) draws a test mesh flat-coloured (the projected bounds)
// and copies colour with the device's copy programs for the post-process. Everything else a render changes and restores (sun light, features, shadow
// stack, ambient-occlusion quality and pass target, environment override, post-process stack) sits
// in ModelRenderState, whose stand-ins keep state so that a test can compare it before and after.
// Main thread only.
namespace kor::ui {

// A render target the sprite renders into or composites from; rows run bottom-up.
class ModelTarget {
public:
    virtual ~ModelTarget() = default;
    virtual std::int32_t GetWidth() const = 0;
    virtual std::int32_t GetHeight() const = 0;
    virtual bool HasColour() const = 0;
    // The colour texture as the 2-D renderer binds it (opaque).
    virtual const void* GetColourTexture() const = 0;
};

// Texture format codes of the hardware layer.
inline constexpr std::uint8_t kFormatRgba8 = 5;
inline constexpr std::uint8_t kFormatRgb565 = 13;
inline constexpr std::uint8_t kFormatDepth16 = 17;
inline constexpr std::uint8_t kFormatR8 = 18;

struct ModelTargetDesc {
    std::string name;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t colourFormat = kFormatRgba8;
    std::int32_t samples = 1;
    bool depth = false;
};

// A group camera's transition mask as loaded: released with the last handle.
class ModelMask {
public:
    virtual ~ModelMask() = default;
    // The texture as the 2-D renderer binds it (opaque).
    virtual const void* GetTexture() const = 0;
};

// The renderer's pool of named targets.
class ModelTargetPool {
public:
    virtual ~ModelTargetPool() = default;
    // Null when the target cannot be made.
    virtual shared_ptr<ModelTarget> Acquire(const ModelTargetDesc& desc) = 0;
    virtual void Release(shared_ptr<ModelTarget>& target) = 0;
    // The shared model-sprite target ("ModelSprite_%u%u"): kept between frames and made again when
    // its colour is missing or its size differs. depthFrom: the G-buffer whose depth it shares.
    virtual shared_ptr<ModelTarget> PrepareShared(const ModelTargetDesc& desc, ModelTarget* depthFrom) = 0;
};

// The sprite's targets for one draw.
struct ModelSpriteTargets {
    shared_ptr<ModelTarget> gbuffer;
    shared_ptr<ModelTarget> resolve;
    shared_ptr<ModelTarget> ambientOcclusion;
    shared_ptr<ModelTarget> shared;
    ModelTargetPool* pool = nullptr;

    // Makes or reuses the targets of one render of width x height; false when one cannot be made.
    bool Prepare(ModelTargetPool& targetPool, std::int32_t width, std::int32_t height, std::int32_t samples,
                 bool ambientOcclusion, bool r8Targets);
    // Hands the targets back to the pool.
    void Release();
};

// Settings of one post-process run (the top record of the stack is copied and changed).
struct PostProcessRecord {
    struct Timed {
        float value = 0.0f;
        std::uint64_t endTime = 0;
        bool operator==(const Timed&) const = default;
    };
    Timed exposureKey{1.0f, 0};
    Timed minimumAutoExposure{0.0f, 0};
    Timed maximumAutoExposure{5.0f, 0};
    float bloomScale = 1.0f;
    bool toneMapping = true;
    bool bloom = true;
    bool colourCorrection = true;
    bool srgbOutput = false;
    std::int32_t toneSetting = 1;
    bool fxaa = false;
    bool cubeMap = true;
    bool depthOfField = true;
    bool outlineEnabled = false;
    std::int32_t outlineMode = 0;
    std::int32_t outlineConstant = 0;
    std::uint32_t outlineColour = 0;
    bool operator==(const PostProcessRecord&) const = default;
};

// The sunlight effect's record as a model render sets it.
struct SunLight {
    math::Vector3 colourA{1.0f, 1.0f, 1.0f};
    math::Vector3 colourB{1.0f, 1.0f, 1.0f};
    math::Vector3 direction{0.0f, -1.0f, 0.0f};
    bool operator==(const SunLight& o) const
    {
        return colourA.x == o.colourA.x && colourA.y == o.colourA.y && colourA.z == o.colourA.z &&
               colourB.x == o.colourB.x && colourB.y == o.colourB.y && colourB.z == o.colourB.z &&
               direction.x == o.direction.x && direction.y == o.direction.y && direction.z == o.direction.z;
    }
};

struct ShadowSettings {
    float bias = 0.0f;
    bool overridden = false;
    bool operator==(const ShadowSettings&) const = default;
};

// Switches shader features (the effect registry's SetFeature).
class ModelFeatureSwitch {
public:
    virtual ~ModelFeatureSwitch() = default;
    virtual bool IsEnabled(std::uint32_t feature) const = 0;
    virtual void SetFeature(std::uint32_t feature, bool on) = 0;
};

// The renderer state a model render changes; every path puts back what it changed.
struct ModelRenderState {
    SunLight sun;
    ModelFeatureSwitch* features = nullptr;
    std::vector<ShadowSettings> shadowStack{ShadowSettings{}};
    bool sunShadowsEnabled = false;
    bool ambientOcclusionEnabled = false;
    std::int32_t ambientOcclusionQuality = 2;
    const ModelTarget* ambientOcclusionTarget = nullptr;  // null: the renderer's own
    const void* environmentOverride = nullptr;
    std::int32_t benchmarkTier = 4;
    std::int32_t vendorClass = 0;
    bool r8Targets = true;
    std::vector<PostProcessRecord> postProcessStack{PostProcessRecord{}};
};

// The 2-D interface renderer's share that a model sprite uses.
class ModelCanvas {
public:
    struct Clip {
        std::int32_t x0 = -1;
        std::int32_t y0 = -1;
        std::int32_t x1 = -1;
        std::int32_t y1 = -1;
        bool operator==(const Clip&) const = default;
    };
    virtual ~ModelCanvas() = default;
    virtual void Flush() = 0;
    virtual std::int32_t GetOutputMode() const = 0;
    virtual std::int32_t GetTargetWidth() const = 0;
    virtual std::int32_t GetTargetHeight() const = 0;
    // Sets the target size and output mode, refreshing when either changed.
    virtual void SetTargetSize(std::int32_t width, std::int32_t height, std::int32_t outputMode) = 0;
    virtual Clip GetClip() const = 0;
    virtual void SetClip(const Clip& clip) = 0;
    // One quad over (x0, y0)-(x1, y1) with texture coordinates (u0, v0) at the top-left and (u1, v1) at
    // the bottom-right, colour 0xRRGGBBAA.
    virtual void DrawQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                          std::uint32_t colour, const ModelTarget& texture, const void* mask, std::int32_t blendMode) = 0;
    // Unbinds the texture when it is the one bound.
    virtual void UnbindTexture(const void* texture) = 0;
    virtual std::int32_t GetScreenWidth() const = 0;   // in interface units
    virtual std::int32_t GetScreenHeight() const = 0;
};

struct ModelViewport {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    bool operator==(const ModelViewport&) const = default;
};

// A part of a target in its pixels, rows counted from the bottom as the framebuffer counts them:
// columns x0 to x1 - 1, rows y0 to y1 - 1.
struct ModelTargetArea {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    bool IsEmpty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const ModelTargetArea&) const = default;
};
// Every pixel of any target.
inline constexpr ModelTargetArea kWholeTargetArea{0, 0, INT32_MAX, INT32_MAX};

// What RenderScene and RenderBatch draw: the model (or a group's models) with their world
// transforms, the view and projection, the sprite size and the clear.
struct ModelSceneDraw {
    std::vector<std::pair<graphics::AssetModel*, math::Matrix4>> models;
    math::Matrix4 view;
    math::Matrix4 projection;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::array<float, 4> clearColour{0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t clearMask = 0x4000;
    std::uint32_t renderFlags = 225;
    std::uint8_t viewFlag = 0;
};

// The scene renderer as model sprites reach it (see the header comment).
class ModelRenderSeam {
public:
    virtual ~ModelRenderSeam() = default;
    // Returns the part of the shared target it drew into; the rest holds the clear colour.
    virtual ModelTargetArea RenderScene(ModelSpriteTargets& targets, const ModelSceneDraw& draw) = 0;
    virtual void RenderBatch(ModelSpriteTargets& targets, const ModelSceneDraw& draw) = 0;
    // Post-processes from's colour into to with the top record of the stack.
    virtual void PostProcess(const PostProcessRecord& settings, ModelTarget& from, ModelTarget& to) = 0;
    // The part of to that PostProcess from from may leave other than transparent black when from
    // is transparent black outside drawn. A chain that spreads colour (filters, outlines) or lifts
    // black must widen it; by default the whole target.
    virtual ModelTargetArea PostProcessedArea(const ModelTargetArea& /*drawn*/, const ModelTarget& /*from*/,
                                              const ModelTarget& /*to*/)
    {
        return kWholeTargetArea;
    }
    // Model readiness for drawing: uploaded (state 5), textures ready when it has drawable meshes.
    virtual bool IsReadyToDraw(const graphics::AssetModel& model) = 0;
    // Bounds (min, max) and height of the model; whether any primitive forces opacity.
    virtual std::pair<math::Vector3, math::Vector3> GetBounds(const graphics::AssetModel& model) = 0;
    virtual bool ForcesOpaque(const graphics::AssetModel& model) = 0;

    // Item icons. An icon's model (draw.view the icon camera, the model at identity) drawn with the
    // forward pass only into target at (1, 1) with draw's width and height.
    virtual void RenderItem(ModelTarget& target, const ModelSceneDraw& draw) = 0;
    // Whether every texture of the model's groups is ready.
    virtual bool AreGroupTexturesReady(const graphics::AssetModel& model) = 0;
    // Clears colour to (0, 0, 0, 0) and depth to 1.
    virtual void Clear(ModelTarget& target) = 0;
    // Draws from's colour over to's (blend mode 1, the 2-D renderer's depth state).
    virtual void DrawTargetOver(ModelTarget& from, ModelTarget& to) = 0;
    // Copies width x height of from's colour, from (x, y), into the sprite's atlas rectangle.
    virtual bool CopyToSprite(ModelTarget& from, std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height, const graphics::Sprite& sprite) = 0;
};

// Everything of the renderer that model sprites read and set: the viewport, the screen transform's
// two scales, the main target's sample count, the clock, the pools and the restorable state.
struct ModelRenderOwner {
    ModelViewport viewport;
    float scaleA = 1.0f;
    float scaleB = 1.0f;
    std::int32_t mainSamples = 1;
    ModelTargetPool* pool = nullptr;
    ModelRenderSeam* seam = nullptr;
    ModelCanvas* canvas = nullptr;
    ModelRenderState state;
    // The item icon targets "ObjectSprite0" to "ObjectSprite3".
    std::array<shared_ptr<ModelTarget>, 4> iconTargets;
    std::function<std::uint64_t()> clockMs;  // the animation clock; transitions and tracks use it
    // Loads a group camera's mask sprite (null until loaded) and the environment texture by id.
    std::function<shared_ptr<ModelMask>(std::int32_t spriteId)> loadMask;
    std::function<const void*(std::int32_t textureId)> loadEnvironment;
};

// Feature numbers a model render overrides.
struct FeatureOverride {
    std::uint32_t feature;
    bool on;
};

// Applies overrides and undoes them (each feature back to its previous state, in feature order).
class FeatureOverrides {
public:
    void Apply(ModelFeatureSwitch* features, const std::vector<FeatureOverride>& overrides);
    void Undo();

private:
    ModelFeatureSwitch* m_features = nullptr;
    std::vector<std::pair<std::uint32_t, bool>> m_previous;
};

// The geometry of one model sprite.
std::int32_t NextPowerOfTwo(std::int32_t value);
// 512 x 512 when both fit, else 1024 x 1024 when both fit, else the two powers of two.
std::pair<std::int32_t, std::int32_t> ModelSpriteTargetSize(std::int32_t width, std::int32_t height);
// "<prefix><width><height>".
std::string ModelSpriteTargetName(const char* prefix, std::int32_t width, std::int32_t height);
// An angle in 16384 units per turn, reduced and taken signed, in radians.
float ModelAngleRadians(std::int32_t value);
// The nearest and farthest depth of a box's eight corners through the matrix.
std::pair<float, float> TransformedDepth(const std::pair<math::Vector3, math::Vector3>& box, const math::Matrix4& m);
// cw x 512 / reference (512 when the reference is 0 or less).
std::int32_t ModelFocalLength(std::int32_t size, std::int32_t reference);
// Rounded to the nearest integer, halves away from zero.
std::int32_t RoundHalfAway(float value);
// Ambient-occlusion quality of a model render: 1 below tier 4 or on vendor class 5, else 3.
std::int32_t ModelAmbientOcclusionQuality(std::int32_t tier, std::int32_t vendorClass);

// Row-vector rotations (the first listed acts first).
math::Matrix4 RotateZ(const math::Matrix4& m, float radians);
math::Matrix4 RotateY(const math::Matrix4& m, float radians);
math::Matrix4 RotateX(const math::Matrix4& m, float radians);

// The camera of a model component's sprite.
struct ModelView {
    std::int32_t viewWidth = 0;   // vw, vh
    std::int32_t viewHeight = 0;
    std::int32_t centreX = 0;
    std::int32_t centreY = 0;
    std::int32_t focalX = 512;
    std::int32_t focalY = 512;
    std::int32_t distance = 0;
    bool orthographic = false;
    float near = 0.0f;
    float far = 0.0f;
};
// The projection of the view; none for a degenerate view (size 0 or below, distance 0 with the
// orthographic projection, focal length 0, far not above near, or values that are not finite).
std::optional<math::Matrix4> ModelProjection(const ModelView& view);
// The model matrix of a model component (item-view or 3D-offset mode).
math::Matrix4 ModelComponentMatrix(const ModelComponentBase& model, std::int32_t lift, std::int32_t distance);
// A group camera's perspective; none when the field of view is outside (0, 180), a size is 0 or
// below, or far is not above near.
std::optional<math::Matrix4> GroupCameraProjection(float fovDegrees, std::int32_t width, std::int32_t height,
                                                   float near, float far);

// The feature overrides of a model component's render and of a model group's render.
std::vector<FeatureOverride> ModelFeatureOverrides(bool ambientOcclusion, bool sunShadows, bool forceOpaque,
                                                   bool group);

class ModelGroup;
struct ModelGroupCamera;

// Renders model components and model groups as sprites. Main thread only.
class ModelSpriteRenderer {
public:
    explicit ModelSpriteRenderer(ModelRenderOwner& owner) : m_owner(owner) {}

    // A model component's Draw at (x, y); false when nothing was drawn.
    bool DrawModel(Model& model, std::int32_t x, std::int32_t y);
    // One camera's image of a group at (x, y) with the weight (0 to 1) and mask.
    bool RenderGroup(ModelGroup& group, const ModelGroupCamera& camera, std::int32_t x, std::int32_t y,
                     float weight, const void* mask);
    // Draws the used part of the resolve target as one quad. shown: the part of the resolve target
    // that holds anything but transparent black (null: all of it); the quad is cut to it.
    void CompositeSprite(ModelSpriteTargets& targets, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height, std::int32_t usedWidth, std::int32_t usedHeight,
                         std::int32_t textureWidth, std::int32_t textureHeight, std::uint8_t alpha, const void* mask,
                         const ModelTargetArea* shown = nullptr);

    std::uint64_t NowMs() const { return m_owner.clockMs ? m_owner.clockMs() : 0; }
    ModelRenderOwner& GetOwner() { return m_owner; }

private:
    // Lighting, shadows and ambient occlusion set for a render; Restore undoes them in order.
    struct Setup {
        SunLight savedSun;
        bool pushedShadow = false;
        bool ambientOcclusion = false;
        std::int32_t savedQuality = 0;
        const ModelTarget* savedAoTarget = nullptr;
        const void* savedEnvironment = nullptr;
        FeatureOverrides features;
    };
    void SetUpLighting(Setup& setup, ModelLighting& lighting, ModelSpriteTargets& targets, bool ambientOcclusion);
    void Restore(Setup& setup);
    // Returns the part of the resolve target that the post-process can have left other than
    // transparent black, given the part of the shared target the render drew.
    ModelTargetArea PostProcess(ModelSpriteTargets& targets, const ModelLighting& lighting,
                                const ModelTargetArea& drawn);

    ModelRenderOwner& m_owner;
};

}  // namespace kor::ui
