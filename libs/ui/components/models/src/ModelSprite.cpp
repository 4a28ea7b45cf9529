// Model sprites. Sections: geometry helpers; targets and feature overrides; the model component's
// draw; the model group's camera render; the composite.
#include "ui/components/models/ModelSprite.h"

#include "core/math/Quaternion.h"
#include "graphics/shaders/Feature.h"
#include "ui/components/models/ModelGroup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kor::ui {

using graphics::Feature;

// Doubles from 1 until the value is reached, so 300 gives 512, 512 stays 512, and zero or a
// negative value gives 1.
std::int32_t NextPowerOfTwo(std::int32_t value)
{
    std::int32_t power = 1;
    // The second test stops the doubling at 1 << 30, as one more shift would pass the largest
    // positive value. Anything larger than that gets 1 << 30, which is then smaller than what was
    // asked for.
    while (power < value && power < (1 << 30))
        power <<= 1;
    return power;
}

// Both sides are rounded up to powers of two, then forced to a shared square while they fit in 512
// or 1024. A 900 by 450 render rounds to 1024 by 512 and gets 1024 by 1024; 2000 by 300 fits
// neither square and gets 2048 by 512.
std::pair<std::int32_t, std::int32_t> ModelSpriteTargetSize(std::int32_t width, std::int32_t height)
{
    const std::int32_t w = NextPowerOfTwo(width);
    const std::int32_t h = NextPowerOfTwo(height);
    if (w <= 512 && h <= 512)
        return {512, 512};
    if (w <= 1024 && h <= 1024)
        return {1024, 1024};
    return {w, h};
}

// The size is part of the name, so targets of different sizes in one family are asked for under
// different names: "ModelSprite_" at 1024 by 1024 becomes "ModelSprite_10241024".
std::string ModelSpriteTargetName(const char* prefix, std::int32_t width, std::int32_t height)
{
    return std::string(prefix) + std::to_string(static_cast<std::uint32_t>(width)) +
           std::to_string(static_cast<std::uint32_t>(height));
}

// A full turn is 16384 units, and the result lies above -pi and up to pi. 8192 gives pi, while
// 12288 wraps to -4096 and gives -pi / 2.
float ModelAngleRadians(std::int32_t value)
{
    std::int32_t a = value;
    // Negative angles are moved into the positive turn first: -1 becomes 16383, and the last wrap
    // makes it -1 again. Negating in 64 bits keeps the lowest 32-bit value from overflowing.
    if (a < 0)
        a = 16384 - static_cast<std::int32_t>((-static_cast<std::int64_t>(a)) % 16384);
    // Still needed after the branch above, since a negative whole turn such as -16384 leaves it as
    // 16384 and has to become 0.
    a %= 16384;
    if (a > 8192)
        a -= 16384;
    return static_cast<float>(a) * std::numbers::pi_v<float> / 8192.0f;
}

// Scales 512 by size over reference, so a width of 100 against a reference of 200 gives 256. A
// reference of zero or less means no scaling and avoids the division; the product is formed in 64
// bits so that a large size can't overflow it.
std::int32_t ModelFocalLength(std::int32_t size, std::int32_t reference)
{
    return reference <= 0 ? 512 : static_cast<std::int32_t>(static_cast<std::int64_t>(size) * 512 / reference);
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and the infinities give 0, which
// the draw paths then reject as an empty size.
std::int32_t RoundHalfAway(float value)
{
    if (!std::isfinite(value))
        return 0;
    const float rounded = std::round(value);
    // The bounds are the largest floats that still fit a 32-bit integer. Converting a float beyond
    // them would be undefined behaviour.
    return static_cast<std::int32_t>(std::clamp(rounded, -2147483520.0f, 2147483520.0f));
}

// The two tests are joined before the choice is made: tier 4 gives 3 unless the vendor class is 5,
// and tiers below 4 give 1 for every vendor class.
std::int32_t ModelAmbientOcclusionQuality(std::int32_t tier, std::int32_t vendorClass)
{
    return tier < 4 || vendorClass == 5 ? 1 : 3;
}

namespace {

// Each group (a row vector) through the map.
template <class Map>
math::Matrix4 MapGroups(const math::Matrix4& m, Map map)
{
    math::Matrix4 out = m;
    for (int i = 0; i < 4; ++i) {
        // The fourth group holds the translation and is mapped too, so a rotation applied after
        // Translate also swings the offset round the origin. The fourth component of each group
        // stays as copied.
        const math::Vector3 v = map(m.Group3(i));
        out.m[i][0] = v.x;
        out.m[i][1] = v.y;
        out.m[i][2] = v.z;
    }
    return out;
}

// Moves along the axes of the space the matrix maps into, after the rotations already in it. The
// offset is multiplied by m[3][3] to stay right when that element isn't 1.
math::Matrix4 Translate(const math::Matrix4& m, float x, float y, float z)
{
    math::Matrix4 out = m;
    out.m[3][0] += x * m.m[3][3];
    out.m[3][1] += y * m.m[3][3];
    out.m[3][2] += z * m.m[3][3];
    return out;
}

// Lets the callers turn a division by a tiny number or an overflow into a refused draw instead of
// sending NaN or infinity to the renderer.
bool IsFinite(const math::Matrix4& m)
{
    for (const auto& group : m.m) {
        for (const float value : group) {
            if (!std::isfinite(value))
                return false;
        }
    }
    return true;
}

}  // namespace

// A positive quarter turn takes +x to +y. Like its two siblings it is applied after what the
// matrix already does, so the order of calls matters.
math::Matrix4 RotateZ(const math::Matrix4& m, float a)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    return MapGroups(m, [c, s](math::Vector3 v) { return math::Vector3{v.x * c - v.y * s, v.x * s + v.y * c, v.z}; });
}

// A positive quarter turn takes +z to +x and +x to -z.
math::Matrix4 RotateY(const math::Matrix4& m, float a)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    return MapGroups(m, [c, s](math::Vector3 v) { return math::Vector3{v.x * c + v.z * s, v.y, -v.x * s + v.z * c}; });
}

// A positive quarter turn takes +y to +z and +z to -y.
math::Matrix4 RotateX(const math::Matrix4& m, float a)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    return MapGroups(m, [c, s](math::Vector3 v) { return math::Vector3{v.x, v.y * c - v.z * s, v.y * s + v.z * c}; });
}

// Builds the clip matrix for row vectors from pixel-based focal lengths and a centre inside the
// viewport. Empty viewports, zero focal lengths, a zero distance in the orthographic case and an
// unordered depth range give no matrix.
std::optional<math::Matrix4> ModelProjection(const ModelView& view)
{
    // The depth test is written as a negated comparison so that a NaN in near or far is refused as
    // well.
    if (view.viewWidth <= 0 || view.viewHeight <= 0 || view.focalX == 0 || view.focalY == 0 ||
        !(view.far > view.near) || (view.orthographic && view.distance == 0))
        return std::nullopt;
    const float vw = static_cast<float>(view.viewWidth);
    const float vh = static_cast<float>(view.viewHeight);
    const float cx = static_cast<float>(view.centreX);
    const float cy = static_cast<float>(view.centreY);
    const float fx = static_cast<float>(view.focalX);
    const float fy = static_cast<float>(view.focalY);
    const float n = view.near;
    const float f = view.far;
    math::Matrix4 p;
    // Dividing the scale by the distance makes a model the same size as the perspective branch
    // would show it at that depth. Here w stays 1, so the centre offset sits in the last group.
    if (view.orthographic) {
        const float d = static_cast<float>(view.distance);
        p.SetGroup(0, {2.0f * fx / (d * vw), 0.0f, 0.0f, 0.0f});
        p.SetGroup(1, {0.0f, 2.0f * fy / (d * vh), 0.0f, 0.0f});
        p.SetGroup(2, {0.0f, 0.0f, 2.0f / (f - n), 0.0f});
        p.SetGroup(3, {2.0f * cx / vw - 1.0f, 1.0f - 2.0f * cy / vh, -(f + n) / (f - n), 1.0f});
    } else {
        p.SetGroup(0, {2.0f * fx / vw, 0.0f, 0.0f, 0.0f});
        p.SetGroup(1, {0.0f, 2.0f * fy / vh, 0.0f, 0.0f});
        // The 1 in the last place copies z into w, so the later division by w shrinks with depth
        // and leaves the centre offset constant. With a width of 600 and centreX of 150 the offset
        // is -0.5; y is flipped because pixels count downwards and clip space upwards. Depth near
        // maps to -1 and far to 1.
        p.SetGroup(2, {2.0f * cx / vw - 1.0f, 1.0f - 2.0f * cy / vh, (f + n) / (f - n), 1.0f});
        p.SetGroup(3, {0.0f, 0.0f, -2.0f * f * n / (f - n), 0.0f});
    }
    if (!IsFinite(p))
        return std::nullopt;
    return p;
}

// Places the model in view space by one of two schemes. They differ in angle units, in which
// offsets they read and in whether the distance is part of the matrix, so a change to one doesn't
// carry over to the other.
math::Matrix4 ModelComponentMatrix(const ModelComponentBase& model, std::int32_t lift, std::int32_t distance)
{
    math::Matrix4 m;
    // In this mode angles are full 16384-unit values and the offsets come after all three turns,
    // so they follow the view axes. The lift and distance arguments aren't used here.
    if (model.m_offsetMode3d) {
        m = RotateZ(m, ModelAngleRadians(model.m_angleZ));
        m = RotateY(m, ModelAngleRadians(model.m_angleY));
        m = RotateX(m, ModelAngleRadians(model.m_angleX));
        return Translate(m, static_cast<float>(model.m_offsetX), static_cast<float>(model.m_offsetY),
                         static_cast<float>(model.m_offsetZ));
    }
    // Angles in this mode have 2048 units per turn, hence the factor of 8: 512 becomes 4096, a
    // quarter turn.
    m = RotateZ(m, ModelAngleRadians(8 * model.m_angleZ));
    m = RotateY(m, ModelAngleRadians(8 * model.m_angleY));
    // The vertical offset moves the model along y and z together. An item offset of 10 with a lift
    // of 50 gives y = -90 and z = 40.
    m = Translate(m, static_cast<float>(4 * model.m_itemOffsetX), static_cast<float>(-(4 * model.m_itemOffsetY + lift)),
                  static_cast<float>(4 * model.m_itemOffsetY));
    // Comes after the translation on purpose: the tilt has to carry the offset with it, and
    // turning first would leave the offset along the untilted axes.
    m = RotateX(m, -ModelAngleRadians(8 * model.m_angleX));
    // Added last, so the distance runs straight along the view depth and isn't turned by the tilt.
    m.m[3][2] += static_cast<float>(distance);
    return m;
}

// The field of view is vertical and in degrees: 90 gives a y scale of 1, and a 600 by 300 target
// then gives an x scale of 0.5. Angles outside 0 to 180, empty sizes and unordered or NaN depths
// give no matrix.
std::optional<math::Matrix4> GroupCameraProjection(float fov, std::int32_t width, std::int32_t height, float near,
                                                   float far)
{
    if (!(fov > 0.0f && fov < 180.0f) || width <= 0 || height <= 0 || !(far > near))
        return std::nullopt;
    const float f = 1.0f / std::tan(fov * 0.017453292f * 0.5f);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    math::Matrix4 p;
    p.SetGroup(0, {f / aspect, 0.0f, 0.0f, 0.0f});
    p.SetGroup(1, {0.0f, f, 0.0f, 0.0f});
    p.SetGroup(2, {0.0f, 0.0f, (far + near) / (far - near), 1.0f});
    p.SetGroup(3, {0.0f, 0.0f, -2.0f * far * near / (far - near), 0.0f});
    if (!IsFinite(p))
        return std::nullopt;
    return p;
}

// Lists the features to force for one render; features left out keep their present state. Ambient
// occlusion and sun shadows follow the arguments, and a group ignores forceOpaque and has it
// switched off.
std::vector<FeatureOverride> ModelFeatureOverrides(bool ambientOcclusion, bool sunShadows, bool forceOpaque,
                                                   bool group)
{
    const auto f = [](Feature feature, bool on) { return FeatureOverride{static_cast<std::uint32_t>(feature), on}; };
    std::vector<FeatureOverride> list = {
        f(Feature::GLOBAL_ENVIRONMENTMAPPING, true), f(Feature::SUNLIGHT_DIRECT_LIGHTING, true),
        f(Feature::GAMMA_CORRECT_INPUTS, true), f(Feature::IRRADIANCE_LIGHTING, true),
        f(Feature::DIFFUSE_LIGHTING, true), f(Feature::SPECULAR_LIGHTING, true),
        f(Feature::LIGHT_SCATTERING, false), f(Feature::FOG_DISTANCE, false),
        f(Feature::SKYBOX_LIGHT_SCATTERING, false), f(Feature::REFLECTION, false), f(Feature::REFRACTION, false),
        f(Feature::CAUSTICS, false), f(Feature::CAUSTICS_OVERWATER, false),
        f(Feature::VOLUMETRIC_SCATTERING, false), f(Feature::STIPPLE_CLIP_PLANE_FADE, false),
        f(Feature::STIPPLE_TRANSPARENCY_CUTOUT, false), f(Feature::SKYBOX_TEXTURE_VISIBLE, false),
        f(Feature::TRANSITIONS, false), f(Feature::SSAO, ambientOcclusion), f(Feature::SUNLIGHT_SHADOWS, sunShadows),
        f(Feature::FORCE_OPAQUE, group ? false : forceOpaque)};
    // A single model also forces premultiplied alpha on and anisotropy off, while a group render
    // leaves both as it finds them.
    if (!group) {
        list.push_back(f(Feature::PREMULTIPLY_ALPHA, true));
        list.push_back(f(Feature::ANISOTROPY_BRDF, false));
    }
    return list;
}

// Keeps one set of earlier states, so it must be paired with Undo before it is called again; a
// second call would drop the first set. A null switch leaves nothing to undo.
void FeatureOverrides::Apply(ModelFeatureSwitch* features, const std::vector<FeatureOverride>& overrides)
{
    m_features = features;
    m_previous.clear();
    if (!features)
        return;
    // All states are read before the first one is written. Mixing the two loops would record a
    // forced value as the earlier one if a feature were listed twice.
    for (const FeatureOverride& entry : overrides)
        m_previous.emplace_back(entry.feature, features->IsEnabled(entry.feature));
    std::sort(m_previous.begin(), m_previous.end());
    for (const FeatureOverride& entry : overrides)
        features->SetFeature(entry.feature, entry.on);
}

// Writes the saved states back and forgets the switch, so a second call does nothing.
void FeatureOverrides::Undo()
{
    if (m_features) {
        for (const auto& [feature, on] : m_previous)
            m_features->SetFeature(feature, on);
    }
    m_previous.clear();
    m_features = nullptr;
}

// Gathers the targets for one sprite draw. A false result can leave some of them held, so the
// caller has to call Release on failure as well as after a finished draw.
bool ModelSpriteTargets::Prepare(ModelTargetPool& targetPool, std::int32_t width, std::int32_t height,
                                 std::int32_t samples, bool ambientOcclusionOn, bool r8Targets)
{
    // Stored before anything is acquired, because Release needs the pool to hand back a partly
    // prepared set.
    pool = &targetPool;
    resolve = targetPool.Acquire({ModelSpriteTargetName("ModelSpriteResolve_", width, height), width, height,
                                  kFormatRgba8, 1, false});
    ModelTarget* depthFrom = nullptr;
    // The G-buffer must exist before the shared target, which receives it as its depth source.
    // Without ambient occlusion the pointer stays null and the shared target's own descriptor flag
    // is set instead.
    if (ambientOcclusionOn) {
        gbuffer = targetPool.Acquire({ModelSpriteTargetName("ModelSpriteGBuffer_", width, height), width, height,
                                      kFormatRgba8, samples, true});
        depthFrom = gbuffer.Get();
    }
    shared = targetPool.PrepareShared({ModelSpriteTargetName("ModelSprite_", width, height), width, height,
                                       kFormatRgba8, samples, !ambientOcclusionOn},
                                      depthFrom);
    if (ambientOcclusionOn)
        ambientOcclusion = targetPool.Acquire({ModelSpriteTargetName("ModelSpriteSSAO_", width, height), width,
                                               height, r8Targets ? kFormatR8 : kFormatRgb565, 1, false});
    return resolve && shared && (!ambientOcclusionOn || (gbuffer && ambientOcclusion));
}

// Gives the three acquired targets back to the pool and skips those never obtained. The shared
// target only loses this reference, as it came from PrepareShared and isn't returned. Calling it
// twice is harmless because the pointers are empty by then.
void ModelSpriteTargets::Release()
{
    if (pool) {
        for (shared_ptr<ModelTarget>* target : {&gbuffer, &resolve, &ambientOcclusion}) {
            if (*target)
                pool->Release(*target);
        }
    }
    gbuffer.Reset();
    resolve.Reset();
    ambientOcclusion.Reset();
    shared.Reset();
}

namespace {

// The 2-D renderer's state a sprite draw saves and puts back.
struct CanvasSave {
    std::int32_t mode = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    ModelCanvas::Clip clip;

    // Reads the state at construction, so it has to be built before the first change to the
    // canvas.
    explicit CanvasSave(const ModelCanvas& canvas)
        : mode(canvas.GetOutputMode()),
          width(canvas.GetTargetWidth()),
          height(canvas.GetTargetHeight()),
          clip(canvas.GetClip())
    {
    }
    // Leaves the saved values as they are, so a failure exit and the normal end can use the same
    // object.
    void Restore(ModelCanvas& canvas) const
    {
        canvas.SetTargetSize(width, height, mode);
        canvas.SetClip(clip);
    }
};

math::Vector3 Scaled(const math::Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }


}  // namespace

// Overwrites the shared render state for one render and keeps the old values in the setup. Restore
// must follow with the same setup, before the targets are released, since the state may hold a raw
// pointer to the ambient occlusion target.
void ModelSpriteRenderer::SetUpLighting(Setup& setup, ModelLighting& lighting, ModelSpriteTargets& targets,
                                        bool ambientOcclusion)
{
    ModelRenderState& state = m_owner.state;
    setup.savedSun = state.sun;
    state.sun.colourA = Scaled(lighting.colour, lighting.intensityA);
    state.sun.colourB = Scaled(lighting.colour, lighting.intensityB);
    // The lighting vector is reversed for the sun, so (0, -2, 0) becomes (0, 1, 0) after
    // normalising.
    math::Vector3 direction = Scaled(lighting.vector, -1.0f);
    direction.Normalise();
    state.sun.direction = direction;

    // Loads only when the wanted id is set and differs from the loaded one. A failed load changes
    // neither the texture nor the loaded id, so the old texture stays in use and the next render
    // tries again.
    if (lighting.environmentTextureId >= 0 && lighting.environmentTextureId != lighting.environmentLoadedId &&
        m_owner.loadEnvironment) {
        if (const void* texture = m_owner.loadEnvironment(lighting.environmentTextureId)) {
            lighting.environmentTexture = texture;
            lighting.environmentLoadedId = lighting.environmentTextureId;
        }
    }
    setup.savedEnvironment = state.environmentOverride;
    state.environmentOverride = lighting.environmentTexture;

    // The push is noted in the setup, so Restore relies on what was done here rather than on
    // reading the shadow switch again.
    if (state.sunShadowsEnabled) {
        state.shadowStack.push_back({lighting.shadowBias, true});
        setup.pushedShadow = true;
    }
    // Tells Restore whether the two saved ambient occlusion values were filled in; without it they
    // would be written back unset.
    setup.ambientOcclusion = ambientOcclusion;
    if (ambientOcclusion) {
        setup.savedQuality = state.ambientOcclusionQuality;
        setup.savedAoTarget = state.ambientOcclusionTarget;
        state.ambientOcclusionQuality = ModelAmbientOcclusionQuality(state.benchmarkTier, state.vendorClass);
        state.ambientOcclusionTarget = targets.ambientOcclusion.Get();
    }
}

// Puts back what SetUpLighting changed and undoes the feature overrides. The shadow stack keeps
// its last record even if this render pushed one.
void ModelSpriteRenderer::Restore(Setup& setup)
{
    ModelRenderState& state = m_owner.state;
    // Only the record this render pushed comes off.
    if (setup.pushedShadow && state.shadowStack.size() > 1)
        state.shadowStack.pop_back();
    state.environmentOverride = setup.savedEnvironment;
    if (setup.ambientOcclusion) {
        state.ambientOcclusionQuality = setup.savedQuality;
        state.ambientOcclusionTarget = setup.savedAoTarget;
    }
    setup.features.Undo();
    state.sun = setup.savedSun;
}

// Resolves the shared target into the single-sample one with sprite settings, and returns the area
// of the result that may hold colour, for the composite to cut its quad to.
ModelTargetArea ModelSpriteRenderer::PostProcess(ModelSpriteTargets& targets, const ModelLighting& lighting,
                                                 const ModelTargetArea& drawn)
{
    ModelRenderState& state = m_owner.state;
    // Works on a copy of the top record, so settings not assigned below carry over from the caller
    // and the caller's own record isn't changed.
    PostProcessRecord record = state.postProcessStack.empty() ? PostProcessRecord{} : state.postProcessStack.back();
    record.exposureKey = {lighting.postProcess[0], 0};
    record.minimumAutoExposure = {lighting.postProcess[1], 0};
    record.maximumAutoExposure = {lighting.postProcess[2], 0};
    record.bloomScale = lighting.postProcess[3];
    record.toneMapping = false;
    record.bloom = false;
    record.colourCorrection = false;
    record.srgbOutput = true;
    record.toneSetting = 2;
    record.fxaa = true;
    record.cubeMap = false;
    record.depthOfField = false;
    state.postProcessStack.push_back(record);
    // The whole area is the fallback, so a caller never cuts away pixels on the strength of an
    // area nobody worked out.
    ModelTargetArea shown = kWholeTargetArea;
    if (m_owner.seam && targets.shared && targets.resolve) {
        m_owner.seam->PostProcess(record, *targets.shared, *targets.resolve);
        shown = m_owner.seam->PostProcessedArea(drawn, *targets.shared, *targets.resolve);
    }
    // Matches the push above and leaves the stack as it was before the call.
    state.postProcessStack.pop_back();
    return shown;
}

// Renders one component into its own target and draws the result over the viewport. It returns
// false when something needed is absent or a size or projection is unusable.
bool ModelSpriteRenderer::DrawModel(Model& model, std::int32_t x, std::int32_t y)
{
    if (!m_owner.seam || !m_owner.canvas || !m_owner.pool)
        return false;
    ModelRenderSeam& seam = *m_owner.seam;
    ModelCanvas& canvas = *m_owner.canvas;
    // This reference keeps the model alive for the whole draw, since the scene only receives a raw
    // pointer to it.
    const shared_ptr<graphics::AssetModel> held = model.GetModel();
    if (!held || !seam.IsReadyToDraw(*held))
        return false;
    const auto bounds = seam.GetBounds(*held);
    // Item models are raised by half their height: a y extent of 0 to 100 gives 50. Other models,
    // marked by an item id of -1, get no lift.
    const std::int32_t lift =
        model.m_itemId != -1 ? static_cast<std::int32_t>(bounds.second.y - bounds.first.y) >> 1 : 0;

    ModelView view;
    view.focalX = ModelFocalLength(model.m_width, model.m_referenceWidth);
    view.focalY = ModelFocalLength(model.m_height, model.m_referenceHeight);
    const ModelViewport viewport = m_owner.viewport;
    view.viewWidth = viewport.x1 - viewport.x0;
    view.viewHeight = viewport.y1 - viewport.y0;
    if (view.viewWidth <= 0 || view.viewHeight <= 0)
        return false;
    // The scale sets the render resolution, not the size on screen. A 600 by 300 viewport at 1.5
    // renders 900 by 450 texels, and the composite shrinks them to 600 by 300 again.
    const float scale = m_owner.scaleA * m_owner.scaleB;
    const std::int32_t w = RoundHalfAway(static_cast<float>(view.viewWidth) * scale);
    const std::int32_t h = RoundHalfAway(static_cast<float>(view.viewHeight) * scale);
    if (w <= 0 || h <= 0)
        return false;
    const auto [tw, th] = ModelSpriteTargetSize(w, h);
    // The centre is measured from the viewport's corner, as ModelProjection expects, and not from
    // the screen's.
    view.centreX = x + model.m_width / 2 - viewport.x0;
    view.centreY = y + model.m_height / 2 - viewport.y0;
    // Outside the 3-D offset mode the offsets shift the picture rather than the model. The shift
    // by 9 divides by 512: focal length 256 with offset 10 moves the centre by 5.
    if (!model.m_offsetMode3d) {
        view.centreX += (view.focalX * model.m_offsetX) >> 9;
        view.centreY += (view.focalY * model.m_offsetY) >> 9;
    }
    // The factor of 4 matches the one ModelComponentMatrix puts on the item offsets in the same
    // mode.
    view.distance = model.m_offsetMode3d ? model.m_zoom : 4 * model.m_zoom;
    view.orthographic = model.m_orthographic;

    const math::Matrix4 world = ModelComponentMatrix(model, lift, view.distance);
    const auto [zmin, zmax] = TransformedDepth(bounds, world);
    // The range starts from the transformed box and is widened by the zoom at both ends: depths
    // 350 to 450 with zoom 100 give 250 to 550.
    view.near = zmin - static_cast<float>(model.m_zoom);
    view.far = zmax + static_cast<float>(model.m_zoom);
    const std::optional<math::Matrix4> projection = ModelProjection(view);
    if (!projection)
        return false;

    // The exits above leave the canvas untouched. From here on each way out has to restore it.
    const CanvasSave saved(canvas);
    canvas.Flush();
    ModelRenderState& state = m_owner.state;
    const bool ambientOcclusion = state.ambientOcclusionEnabled;
    ModelSpriteTargets targets;
    if (!targets.Prepare(*m_owner.pool, tw, th, m_owner.mainSamples, ambientOcclusion, state.r8Targets)) {
        targets.Release();
        saved.Restore(canvas);
        return false;
    }
    canvas.SetTargetSize(view.viewWidth, view.viewHeight, 2);
    // The pose is set before the scene is rendered, with the same matrix the scene gets.
    model.Animate(*held, world);

    Setup setup;
    SetUpLighting(setup, model.m_lighting, targets, ambientOcclusion);
    setup.features.Apply(state.features, ModelFeatureOverrides(ambientOcclusion, state.sunShadowsEnabled,
                                                               seam.ForcesOpaque(*held), false));
    ModelSceneDraw draw;
    draw.models.emplace_back(held.Get(), world);
    draw.projection = *projection;
    // These are the used texels, which can be fewer than the target's tw by th; the composite
    // needs both pairs to find its texture coordinates.
    draw.width = w;
    draw.height = h;
    draw.viewFlag = model.m_renderFlag;
    const ModelTargetArea drawn = seam.RenderScene(targets, draw);
    const ModelTargetArea shown = PostProcess(targets, model.m_lighting, drawn);
    // Comes before the composite, so the quad is drawn with the caller's features and lighting
    // state back in place.
    Restore(setup);

    m_owner.viewport = viewport;
    // The sprite spans the viewport, the model mostly a small part of it: the quad is cut to the
    // part the render reached, since the rest is transparent black and would change no pixel.
    CompositeSprite(targets, viewport.x0, viewport.y0, view.viewWidth, view.viewHeight, w, h, tw, th, 255, nullptr,
                    &shown);
    // The quad samples the resolve target, so it has to be flushed before the texture is unbound
    // and the target goes back to the pool.
    canvas.Flush();
    if (targets.resolve)
        canvas.UnbindTexture(targets.resolve->GetColourTexture());
    targets.Release();
    saved.Restore(canvas);
    return true;
}

// Renders the model children of a group through one camera, then draws the result at (x, y), faded
// by the weight and with an optional mask. Projection and view are checked before any shared state
// changes.
bool ModelSpriteRenderer::RenderGroup(ModelGroup& group, const ModelGroupCamera& camera, std::int32_t x,
                                      std::int32_t y, float weight, const void* mask)
{
    if (!m_owner.seam || !m_owner.canvas || !m_owner.pool)
        return false;
    ModelRenderSeam& seam = *m_owner.seam;
    ModelCanvas& canvas = *m_owner.canvas;
    // One time value serves the camera and every child transform, so they all belong to the same
    // moment.
    const std::uint64_t now = NowMs();
    const std::int32_t cw = group.m_width;
    const std::int32_t ch = group.m_height;
    const float scale = m_owner.scaleA * m_owner.scaleB;
    const std::int32_t w = RoundHalfAway(static_cast<float>(cw) * scale);
    const std::int32_t h = RoundHalfAway(static_cast<float>(ch) * scale);
    const std::optional<math::Matrix4> projection =
        GroupCameraProjection(math::LerpOverTime(camera.fov, now), w, h, camera.near, camera.far);
    if (!projection)
        return false;
    const auto [tw, th] = ModelSpriteTargetSize(w, h);

    // The view: forward and up turned by yaw, pitch and roll, then by the look rotation.
    math::Vector3 position;
    math::Vector3 lookAt;
    math::Vector3 angles;
    math::Vec3LerpOverTime(position, camera.position, now);
    math::Vec3LerpOverTime(lookAt, camera.lookAt, now);
    math::Vec3LerpOverTime(angles, camera.yawPitchRoll, now);
    math::Vector3 look{0.0f, 0.0f, 1.0f};
    if (camera.useLookAt) {
        const math::Vector3 towards{lookAt.x - position.x, lookAt.y - position.y, lookAt.z - position.z};
        // When the camera stands on its target there is no direction to normalise, so the default
        // +z look stays.
        if (towards.LengthSquared() > 0.0f) {
            look = towards;
            look.Normalise();
        }
    }
    math::Vector3 up{0.0f, 1.0f, 0.0f};
    // With the look almost straight up or down, the y axis would be parallel to it and couldn't
    // fix the roll, so x serves as the up axis.
    if (std::fabs(look.y) + 1.1920929e-7f > 1.0f)
        up = {1.0f, 0.0f, 0.0f};
    math::Matrix3 lookRotation;
    math::QuaternionLookRotation(lookRotation, look, up);
    math::Quaternion turn;
    math::EulerToQuaternion(turn, angles.x, angles.y, angles.z);
    // The yaw, pitch and roll turn is applied first and the look rotation second, with the vector
    // as a row. The vector is passed by value, so turning it in place doesn't change the up axis
    // read later.
    const auto turned = [&](math::Vector3 v) {
        math::RotateVectorByQuaternion(v, v, turn);
        return math::Vector3{v.x * lookRotation.m[0][0] + v.y * lookRotation.m[1][0] + v.z * lookRotation.m[2][0],
                             v.x * lookRotation.m[0][1] + v.y * lookRotation.m[1][1] + v.z * lookRotation.m[2][1],
                             v.x * lookRotation.m[0][2] + v.y * lookRotation.m[1][2] + v.z * lookRotation.m[2][2]};
    };
    math::Vector3 forward = turned({0.0f, 0.0f, 1.0f});
    forward.Normalise();
    const math::Vector3 viewUp = turned(up);
    math::Matrix4 viewMatrix;
    math::LookAtMatrix(viewMatrix, position, forward, viewUp, 500.0f);
    if (!IsFinite(viewMatrix))
        return false;

    const CanvasSave saved(canvas);
    // CanvasSave doesn't hold the viewport, so it is kept apart and put back on the failure exit
    // and after the render.
    const ModelViewport viewport = m_owner.viewport;
    canvas.Flush();
    // The group renders from the corner of its own target at the scaled size, while the canvas
    // below gets the unscaled size.
    m_owner.viewport = {0, 0, w, h};
    canvas.Flush();
    ModelRenderState& state = m_owner.state;
    const bool ambientOcclusion = state.ambientOcclusionEnabled;
    ModelSpriteTargets targets;
    if (!targets.Prepare(*m_owner.pool, tw, th, m_owner.mainSamples, ambientOcclusion, state.r8Targets)) {
        targets.Release();
        m_owner.viewport = viewport;
        saved.Restore(canvas);
        return false;
    }
    canvas.SetTargetSize(cw, ch, 2);

    Setup setup;
    SetUpLighting(setup, group.m_lighting, targets, ambientOcclusion);
    setup.features.Apply(state.features, ModelFeatureOverrides(ambientOcclusion, state.sunShadowsEnabled, false, true));

    ModelSceneDraw draw;
    draw.view = viewMatrix;
    draw.projection = *projection;
    draw.width = w;
    draw.height = h;
    draw.clearColour = camera.clearColour;
    draw.viewFlag = 0;
    bool firstPass = true;
    // Children keep their models alive while the batch holds raw pointers to them.
    std::vector<shared_ptr<graphics::AssetModel>> held;
    // Collects the model children. In component order each one is rendered in a batch of its own,
    // so later children are drawn after earlier ones; otherwise they gather for a single batch.
    const auto submit = [&](const std::vector<ChildEntry>& children) {
        for (const ChildEntry& entry : children) {
            // The type check is what makes the cast below valid; empty entries and other kinds of
            // component are passed over.
            if (!entry.component || entry.component->GetType() != ModelComponentBase::kTypeCode)
                continue;
            auto& child = static_cast<ModelComponentBase&>(*entry.component);
            shared_ptr<graphics::AssetModel> model = child.GetModel();
            if (model) {
                const math::Matrix4 transform = child.GetTransform(false, now);
                child.Animate(*model, transform);
                // The raw pointer is taken before the owning pointer is moved into the held list.
                // The move changes the owner but not the model's address.
                draw.models.emplace_back(model.Get(), transform);
                held.push_back(std::move(model));
            }
            if (camera.sortByComponentOrder) {
                // Only the first batch clears. Three children get the masks 0x4000, 0 and 0, as a
                // clear in a later batch would wipe the children before it.
                draw.clearMask = firstPass ? 0x4000 : 0;
                seam.RenderBatch(targets, draw);
                draw.models.clear();
                firstPass = false;
            }
        }
    };
    // Static children are submitted before dynamic ones, which fixes their order when batches
    // follow component order.
    submit(group.GetStaticChildren());
    submit(group.GetDynamicChildren());
    if (!camera.sortByComponentOrder) {
        draw.clearMask = 0x4000;
        seam.RenderBatch(targets, draw);
        draw.models.clear();
    }
    // The returned area isn't used: a group is composited over its full rectangle.
    PostProcess(targets, group.m_lighting, kWholeTargetArea);
    Restore(setup);

    m_owner.viewport = viewport;
    // The weight is clamped before scaling and the fraction is dropped, so 0.5 gives 127 and
    // anything above 1 gives 255.
    const auto alpha = static_cast<std::uint8_t>(std::clamp(weight, 0.0f, 1.0f) * 255.0f);
    CompositeSprite(targets, x, y, cw, ch, w, h, tw, th, alpha, mask);
    canvas.Flush();
    if (targets.resolve)
        canvas.UnbindTexture(targets.resolve->GetColourTexture());
    if (mask)
        canvas.UnbindTexture(mask);
    targets.Release();
    saved.Restore(canvas);
    return true;
}

namespace {

// Rectangles that don't meet give an inverted result, which the composite has to test for before
// using it.
ModelCanvas::Clip Intersect(const ModelCanvas::Clip& a, const ModelCanvas::Clip& b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Needs a positive divisor. Plain integer division rounds towards zero, so negative values take
// the second form: -3 over 2 gives -2.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Mirrors FloorDiv, so 3 over 2 gives 2 and -3 over 2 gives -1.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); }

// The share of the quad (x, y)-(x + width, y + height) that the shown texels of the used area can
// colour. A pixel reads the texels round its sampling point with linear filtering, so the texels
// are taken one wider on every side, and their edges are rounded outwards to whole units.
ModelCanvas::Clip ShownPart(const ModelTargetArea& shown, std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height, std::int32_t usedWidth, std::int32_t usedHeight)
{
    const std::int64_t w = usedWidth;
    const std::int64_t h = usedHeight;
    // Clamping comes before the widening, so the bounds run from -1 to one past the used size. The
    // result can reach slightly outside the quad, and the caller intersects it with the quad.
    const std::int64_t c0 = std::clamp<std::int64_t>(shown.x0, 0, w) - 1;
    const std::int64_t c1 = std::clamp<std::int64_t>(shown.x1, 0, w) + 1;
    const std::int64_t r0 = std::clamp<std::int64_t>(shown.y0, 0, h) - 1;
    const std::int64_t r1 = std::clamp<std::int64_t>(shown.y1, 0, h) + 1;
    // Column c lands at x + c * width / w; row r, counted from the bottom, at y + (h - r) * height / h.
    const auto at = [](std::int64_t origin, std::int64_t value) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(origin + value, INT32_MIN, INT32_MAX));
    };
    // Take 900 by 450 used texels on a 600 by 300 quad at the origin. Shown columns 300 to 450
    // widen to 299 and 451 and give x 199 to 301. Shown rows 0 to 150 widen to -1 and 151, and
    // after the flip give y 199 to 301, at the bottom.
    return {at(x, FloorDiv(c0 * width, w)), at(y, FloorDiv((h - r1) * height, h)), at(x, CeilDiv(c1 * width, w)),
            at(y, CeilDiv((h - r0) * height, h))};
}

}  // namespace

// Draws the used corner of the resolve target as one quad on the screen. The clip is put back at
// the end, but the canvas size isn't; the callers restore that through CanvasSave.
void ModelSpriteRenderer::CompositeSprite(ModelSpriteTargets& targets, std::int32_t x, std::int32_t y,
                                          std::int32_t width, std::int32_t height, std::int32_t usedWidth,
                                          std::int32_t usedHeight, std::int32_t textureWidth,
                                          std::int32_t textureHeight, std::uint8_t alpha, const void* mask,
                                          const ModelTargetArea* shown)
{
    if (!m_owner.canvas || !targets.resolve || textureWidth <= 0 || textureHeight <= 0)
        return;
    ModelCanvas& canvas = *m_owner.canvas;
    const ModelCanvas::Clip saved = canvas.GetClip();
    ModelCanvas::Clip clip{x, y, x + width, y + height};
    if (shown) {
        // Transparent black under the premultiplied blend leaves the interface as it is.
        if (shown->IsEmpty() || usedWidth <= 0 || usedHeight <= 0)
            return;
        clip = Intersect(clip, ShownPart(*shown, x, y, width, height, usedWidth, usedHeight));
    }
    // A left edge of -1 stands for no clip being set. Intersecting with it would treat the other
    // edges as real bounds.
    if (saved.x0 != -1)
        clip = Intersect(saved, clip);
    // Nothing of the quad inside the clip (the renderer would draw an empty clip mirrored).
    if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0)
        return;
    // The canvas is first changed here, so the early returns above have nothing to put back.
    canvas.SetClip(clip);
    canvas.SetTargetSize(canvas.GetScreenWidth(), canvas.GetScreenHeight(), 1);
    // Only the used part of the texture is mapped: 900 of 1024 texels give u1 of about 0.879. The
    // quad's top takes v0 and its bottom 0, since texture rows count from the bottom.
    const float u1 = static_cast<float>(usedWidth) / static_cast<float>(textureWidth);
    const float v0 = static_cast<float>(usedHeight) / static_cast<float>(textureHeight);
    // White leaves the texture's colours as they are, and the low byte carries the alpha.
    canvas.DrawQuad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
                    static_cast<float>(y + height), 0.0f, v0, u1, 0.0f, 0xffffff00u | alpha, *targets.resolve, mask, 2);
    canvas.SetClip(saved);
}

// Without a renderer the model is still requested and the result dropped, so the request happens
// even though nothing is drawn.
void Model::Draw(DrawContext* /*context*/, std::int32_t x, std::int32_t y, float /*seconds*/)
{
    if (m_renderer)
        m_renderer->DrawModel(*this, x, y);
    else
        GetModel();
}

// Gives the depth range of a box after a transform. All eight corners are tried, because after a
// rotation any of them may be the nearest or farthest.
std::pair<float, float> TransformedDepth(const std::pair<math::Vector3, math::Vector3>& box, const math::Matrix4& m)
{
    // Starting from the infinities lets the first corner set both ends. If every depth is NaN they
    // stay reversed, and ModelProjection refuses the range.
    float zmin = INFINITY;
    float zmax = -INFINITY;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the counter picks one axis: corner 5, binary 101, takes the far x, the near
        // y and the far z.
        math::Vector3 p{corner & 1 ? box.second.x : box.first.x, corner & 2 ? box.second.y : box.first.y,
                        corner & 4 ? box.second.z : box.first.z};
        p.Transform(m);
        zmin = std::min(zmin, p.z);
        zmax = std::max(zmax, p.z);
    }
    return {zmin, zmax};
}

}  // namespace kor::ui
