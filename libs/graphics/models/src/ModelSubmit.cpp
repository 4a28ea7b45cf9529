/*
 * Turns the parts of a model into draw items filed in per-pass buckets, then draws those items
 * through the renderer's billboard and model programs. A Submit call places the part's box in the
 * world, settles the feature mask in the part's entry for the pass, refreshes the program, and
 * files a pooled item under a sort key. When the item is drawn it goes back to that same entry for
 * its program and effective mask, so submission has to come first. The entry belongs to the part
 * and not to the item: items of one part in one pass share it, and the latest submission decides
 * what it holds.
 */
#include "graphics/models/ModelSubmit.h"

#include "graphics/models/DrawItemPool.h"
#include "graphics/models/DrawKeys.h"
#include "graphics/models/ModelActivity.h"
#include "graphics/models/MeshGroupGeometry.h"
#include "graphics/models/ModelDevice.h"
#include "graphics/models/ModelLod.h"
#include "graphics/models/ModelPrograms.h"
#include "graphics/models/ModelVertexLayouts.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/queries/GpuQuery.h"

#include <algorithm>
#include <cmath>

namespace kor::graphics {

// Pins these enumerators to fixed bit numbers, so that inserting or reordering a Feature stops the
// build here instead of quietly moving bits.
static_assert(static_cast<int>(Feature::LOW_PRECISION) == 1 && static_cast<int>(Feature::POINT_LIGHTING) == 7 &&
              static_cast<int>(Feature::SUNLIGHT_SHADOWS) == 10 &&
              static_cast<int>(Feature::POINT_LIGHT_SHADOWS_PASS) == 17 &&
              static_cast<int>(Feature::TRANSLUCENT_SHADOWS) == 18 && static_cast<int>(Feature::CAUSTICS) == 25 &&
              static_cast<int>(Feature::CAUSTICS_OVERWATER) == 28 &&
              static_cast<int>(Feature::VOLUMETRIC_SCATTERING) == 31 &&
              static_cast<int>(Feature::FL7_MATERIAL) == 41 && static_cast<int>(Feature::NORMAL_MAP) == 43 &&
              static_cast<int>(Feature::TEXTURE_ATLAS) == 45 && static_cast<int>(Feature::ALPHA_ENABLED) == 47 &&
              static_cast<int>(Feature::ANIMATION_VERTEX) == 55 && static_cast<int>(Feature::TRANSITIONS) == 72 &&
              static_cast<int>(Feature::REFRACTION) == 86 && static_cast<int>(Feature::SSAO) == 88 &&
              static_cast<int>(Feature::FACE_NORMAL) == 92);

namespace {

// Writes the bit both ways: an off value clears what an earlier submission left in the mask, which
// matters because the requested masks live on in the program set between submissions.
void SetSubmitFeature(FeatureMask& mask, Feature feature, bool on)
{
    if (on)
        mask.Set(feature);
    else
        mask.Clear(feature);
}

// The eight corners of a box moved by a transform, and the world box around them.
struct SubmitBox {
    // The index's bits pick the side on each axis: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
    // (binary 101) is high x, low y, high z.
    math::Vector3 corners[8];
    math::Vector3 minimum;
    math::Vector3 maximum;
    // When false the box is a single point: the corners, minimum and maximum all equal the
    // transform's translation.
    bool valid = false;

    SubmitBox(const ModelBounds& bounds, const math::Matrix4& transform)
    {
        valid = bounds.IsValid();
        // Each corner is ((x term + y term) + z term) + translation, the terms being a matrix row
        // times the corner's low or high value on that axis: six products serve all eight corners
        // (the same sums a full transform of each corner makes). Without bounds every corner is the
        // origin's.
        const math::Matrix4& m = transform;
        // Indexed by axis, then by side, with 0 for the low bound and 1 for the high one. Vectors
        // are treated as rows, so an axis uses matrix row m[axis] and the translation sits in row
        // 3.
        math::Vector3 terms[3][2];
        for (int axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                const float v = valid ? (side != 0 ? bounds.maximum[axis] : bounds.minimum[axis]) : 0.0f;
                terms[axis][side] = {m.m[axis][0] * v, m.m[axis][1] * v, m.m[axis][2] * v};
            }
        }
        const math::Vector3 t{m.m[3][0], m.m[3][1], m.m[3][2]};
        for (int i = 0; i < 8; ++i) {
            const math::Vector3& x = terms[0][i & 1];
            const math::Vector3& y = terms[1][(i >> 1) & 1];
            const math::Vector3& z = terms[2][(i >> 2) & 1];
            corners[i] = {x.x + y.x + z.x + t.x, x.y + y.y + z.y + t.y, x.z + y.z + z.z + t.z};
        }
        // Rounded sums grow with their terms, so the box's corners come from each axis's smaller
        // and larger terms.
        const auto low = [](const math::Vector3& a, const math::Vector3& b) {
            return math::Vector3{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
        };
        const auto high = [](const math::Vector3& a, const math::Vector3& b) {
            return math::Vector3{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
        };
        // Taking the smaller product per component keeps the box right when the matrix mirrors or
        // rotates. With m[0][0] = -1 and x from 2 to 5 the products are -2 and -5, so the low
        // bound contributes -5 and the high bound -2.
        const math::Vector3 lx = low(terms[0][0], terms[0][1]), ly = low(terms[1][0], terms[1][1]),
                            lz = low(terms[2][0], terms[2][1]);
        const math::Vector3 hx = high(terms[0][0], terms[0][1]), hy = high(terms[1][0], terms[1][1]),
                            hz = high(terms[2][0], terms[2][1]);
        minimum = {lx.x + ly.x + lz.x + t.x, lx.y + ly.y + lz.y + t.y, lx.z + ly.z + lz.z + t.z};
        maximum = {hx.x + hy.x + hz.x + t.x, hx.y + hy.y + hz.y + t.y, hx.z + hy.z + hz.z + t.z};
    }

    math::Vector3 Centre() const { return (minimum + maximum) * 0.5f; }

    // Distance in front of the plane of the closest corner. Distance to a plane varies linearly,
    // so the minimum over a box lies at a corner. A box that straddles the plane, with corners at
    // -3 and 8, gives 0, so depths handed to the sort keys are not negative.
    float NearestDepth(const math::Plane& plane) const
    {
        float nearest = plane.Distance(corners[0]);
        for (const math::Vector3& c : corners)
            nearest = std::min(nearest, plane.Distance(c));
        return std::max(0.0f, nearest);
    }

    // Squared distance to the farthest point of the axis-aligned world box, found one axis at a
    // time. From the origin to a box reaching from (1, 1, 1) to (2, 3, 6) it is 4 + 9 + 36 = 49.
    // For a rotated model this can exceed the distance to its real corners. The root is left to
    // the caller that needs it.
    float FarthestSquared(const math::Vector3& from) const
    {
        const auto far = [](float p, float lo, float hi) { return std::max(std::fabs(p - lo), std::fabs(p - hi)); };
        const float x = far(from.x, minimum.x, maximum.x);
        const float y = far(from.y, minimum.y, maximum.y);
        const float z = far(from.z, minimum.z, maximum.z);
        return x * x + y * y + z * z;
    }

    // Not wholly behind any of the six planes.
    bool IsInside(const math::Plane* planes) const
    {
        // A box is rejected only when one single plane has all eight corners behind it. A box
        // outside near the meeting of two planes can therefore still pass, so the test may keep
        // too much but does not drop a box that reaches inside. The pointer must lead to six
        // planes.
        for (int p = 0; p < 6; ++p) {
            bool anyInFront = false;
            for (const math::Vector3& c : corners)
                anyInFront = anyInFront || planes[p].Distance(c) >= 0.0f;
            if (!anyInFront)
                return false;
        }
        return true;
    }
};

std::span<const std::int32_t> SubmitHiddenList(const PartSubmitModel& model)
{
    // The span borrows the model's list and copies nothing.
    return model.hiddenMaterials.empty() ? std::span<const std::int32_t>() : model.hiddenMaterials;
}

// The key (z << 8) | x of the map square under position; false outside the map (or for no
// position at all), where there is no square and so no point-light data.
bool SubmitSquareKey(const math::Vector3& position, std::uint32_t& key)
{
    // Written as negated comparisons so that a NaN coordinate is turned away too. The upper limit
    // is 256 squares of 32768 units, which keeps x and z within 0 to 255, so x cannot spill into
    // the bits of z.
    if (!(position.x >= 0.0f) || !(position.z >= 0.0f) || position.x >= 8388608.0f || position.z >= 8388608.0f)
        return false;
    const auto x = static_cast<std::uint32_t>(position.x / 32768.0f);
    const auto z = static_cast<std::uint32_t>(position.z / 32768.0f);
    // For position x = 70000, z = 40000 the square is x = 2, z = 1, and the key is (1 << 8) | 2 =
    // 258.
    key = (z << 8) | x;
    return true;
}

// Without a callback the answer is yes, so point lighting stays allowed when nobody can tell. With
// one, a position outside the map counts as having no lights.
bool SquareHasPointLights(const PartSubmitView& view, const math::Vector3& position)
{
    if (!view.squareHasPointLights)
        return true;
    std::uint32_t key = 0;
    return SubmitSquareKey(position, key) && view.squareHasPointLights(key);
}

// Null when there is no callback or no square under the position; the item then draws without
// binding point lights of its own.
Effect* SquarePointLightEffect(const PartSubmitView& view, const math::Vector3& position)
{
    std::uint32_t key = 0;
    return view.squarePointLights && SubmitSquareKey(position, key) ? view.squarePointLights(key) : nullptr;
}

}  // namespace

// ---- draw items ----

namespace {

// The model's hidden material keys as a sorted hidden list in list; null when there are none.
const std::vector<HiddenMaterial>* HiddenListOfKeys(std::span<const std::int32_t> keys,
                                                    std::vector<HiddenMaterial>& list)
{
    // The returned pointer leads into the caller's list, so that list must stay alive until the
    // batch has been drawn. Both Draw methods keep it as a local of the whole function for this
    // reason.
    if (keys.empty())
        return nullptr;
    list.clear();
    for (std::int32_t key : keys)
        list.push_back({key, 1, 0});
    std::sort(list.begin(), list.end(), [](const HiddenMaterial& a, const HiddenMaterial& b) { return a.key < b.key; });
    return &list;
}

// The tint and width a highlight item draws with (pass 9): the highlight flag takes the model's
// colour, with its width under the colour flag, else with its alpha scaled by the silhouette
// switch; no highlight flag, nothing.
void SetHighlightTint(ModelDrawItem& item, const PartSubmitModel& model)
{
    // Everything is reset before the highlight flag is looked at, so an item without the flag
    // keeps zero tints and zero widths.
    std::fill(std::begin(item.highlightTint), std::end(item.highlightTint), 0.0f);
    item.highlightScale = 0.0f;
    // Reads item.highlight, and the branch further down reads item.highlightColour, so the caller
    // must set both flags before calling this.
    item.highlightOverDepth = item.highlight != 0 && model.highlightMode != 0;
    std::fill(std::begin(item.secondHighlightTint), std::end(item.secondHighlightTint), 0.0f);
    item.secondHighlightScale = 0.0f;
    item.secondHighlight = model.secondHighlightColour[3] > 0.0f;
    if (item.highlight == 0)
        return;
    std::copy(std::begin(model.secondHighlightColour), std::end(model.secondHighlightColour),
              item.secondHighlightTint);
    item.secondHighlightScale = model.secondHighlightValue;
    std::copy(std::begin(model.highlightColour), std::end(model.highlightColour), item.highlightTint);
    if (item.highlightColour != 0)
        item.highlightScale = model.highlightValue;
    else
        item.highlightTint[3] *= model.highlightFade;
}

// The part's material atlas at the program's two atlas units (none while the renderer has not
// given it usable units).
bool BindPartAtlas(render::DrawState& draw, ShaderProgram& program, const ModelMaterialSet* set,
                   const ProgramUnits& units, float (&meta)[4])
{
    // The units are indexed directly below, so fewer than two must stop here. A false result
    // leaves meta as the caller had it.
    if (!units.usable || units.units.size() < 2)
        return false;
    return BindMaterialAtlas(draw, program, set, units.units[0], units.units[1], meta);
}

}  // namespace

BillboardDrawItem::BillboardDrawItem(MeshGroup* group, float distance, std::span<const std::int32_t> hidden)
    : group(group), distance(distance), hidden(hidden)
{
    // A missing group still gets a flag that keeps the item out of occlusion testing; Draw later
    // ignores such an item.
    m_flags = static_cast<std::uint8_t>(group ? group->m_drawFlags : kDrawFlag_NeverOcclusionTested);
    m_depth = distance;
}

// Takes the item from the pool for its type; Release is the matching way back.
BillboardDrawItem* BillboardDrawItem::Create(MeshGroup* group, float distance, std::span<const std::int32_t> hidden)
{
    return CreateDrawItem<BillboardDrawItem>(group, distance, hidden);
}

ObjectPool<BillboardDrawItem>& BillboardDrawItem::Pool() { return DrawItemPoolOf<BillboardDrawItem>(); }

void BillboardDrawItem::Release() { ReleaseDrawItem(this); }

void BillboardDrawItem::Draw(Renderer& renderer, render::DrawState& state, const RenderList&, std::uint32_t pass,
                             EffectRegistry& registry)
{
    // The pass number indexes the entries array next, so it is checked here along with the objects
    // the draw dereferences.
    if (!group || !group->geometry || !renderer.context || !renderer.billboardProgram ||
        pass >= PassProgramSet::kEntryCount)
        return;
    const PassProgramEntry& entry = group->programSet.m_entries[pass];
    ShaderProgram* program = entry.program.Get();
    // A program that is not ready yet skips the draw; the item is simply missing from the frame
    // until the program's state is ready.
    if (program == nullptr || program->gl.GetState() != render::ProgramState_Ready)
        return;
    const bool uniformBuffers = ModelDevice::Get().SupportsUniformBuffers();
    // A program of the shader manager binds the group's blocks once, before its first draw.
    if (!program->setupDone) {
        BillboardProgram::SetUp(*program, uniformBuffers);
        program->setupDone = true;
    }
    BillboardProgram::Batch batch;
    batch.program = program;
    batch.geometry = group->geometry.Get();
    batch.ranges = group->drawRanges;
    // Lives at function scope because batch.hidden may point into it until DrawBatch returns.
    std::vector<HiddenMaterial> hiddenList;
    batch.hidden = HiddenListOfKeys(hidden, hiddenList);
    // Copies the matrix as 16 consecutive floats, row after row, into the constants.
    std::copy(&modelMatrix.m[0][0], &modelMatrix.m[0][0] + 16, batch.consts.modelMatrix);
    batch.consts.fade = fade;
    batch.consts.alphaTestThreshold =
        BillboardProgram::AlphaThreshold(group->programSet.m_alphaMode, group->programSet.m_alphaThreshold);
    // The pass's view and the features' blocks, then the group's own.
    render::DrawState draw(state);
    draw.GetPipelineState()->m_program = &program->gl;
    // A copy goes to the registry, so the mask that submission stored in the shared entry is not
    // handed out for change.
    FeatureMask mask = entry.effective;
    registry.ApplyEffects(draw, *renderer.context, *program, mask);
    // Also fills batch.consts.atlasMeta, so it has to run before DrawBatch takes the constants.
    BindPartAtlas(draw, *program, group->materialSet.Get(), renderer.m_billboardUnits, batch.consts.atlasMeta);
    // A program that moves quads by bones reads the group's pose (or the rest pose).
    if (program->mask.Test(Feature::ANIMATION_VERTEX))
        batch.skinning = &group->skinning;
    renderer.billboardProgram->DrawBatch(*renderer.context, draw, batch, uniformBuffers);
}

ModelDrawItem::ModelDrawItem(LodPrimitive* primitive, float depth, std::span<const std::int32_t> hidden)
    : primitive(primitive), hidden(hidden)
{
    m_flags = static_cast<std::uint8_t>(primitive ? primitive->m_drawFlags : 0);
    m_depth = depth;
}

ModelDrawItem* ModelDrawItem::Create(LodPrimitive* primitive, float depth, std::span<const std::int32_t> hidden)
{
    return CreateDrawItem<ModelDrawItem>(primitive, depth, hidden);
}

ObjectPool<ModelDrawItem>& ModelDrawItem::Pool() { return DrawItemPoolOf<ModelDrawItem>(); }

void ModelDrawItem::Release() { ReleaseDrawItem(this); }

// True when a shadow pass is drawn with the point-light shadow feature on and the view position
// lies within the item's world bounds, faces included. Draw passes the registry's enabled features
// and the list's view position. The bounds are those Submit stored, so they must be set before the
// item draws.
bool ModelDrawItem::UsesOpenShadowRaster(std::uint32_t pass, const FeatureMask& viewFeatures,
                                         const math::Vector3& viewPosition) const
{
    if (pass != PassType_ShadowMap && pass != PassType_PointLightShadowMap)
        return false;
    if (!viewFeatures.Test(Feature::POINT_LIGHT_SHADOWS_PASS))
        return false;
    const math::Vector3& low = m_bounds.min;
    const math::Vector3& high = m_bounds.max;
    return low.x <= viewPosition.x && viewPosition.x <= high.x && low.y <= viewPosition.y &&
           viewPosition.y <= high.y && low.z <= viewPosition.z && viewPosition.z <= high.z;
}

void ModelDrawItem::Draw(Renderer& renderer, render::DrawState& state, const RenderList& list, std::uint32_t pass,
                         EffectRegistry& registry)
{
    if (!primitive || !renderer.context || !renderer.modelProgram || pass >= PassProgramSet::kEntryCount)
        return;
    const PassProgramEntry& entry = primitive->programSet.m_entries[pass];
    ShaderProgram* program = entry.program.Get();
    if (program == nullptr || program->gl.GetState() != render::ProgramState_Ready) {
        // An unready program is counted as a view draw that did not happen, while the early return
        // above for missing objects counts nothing.
        CountModelViewDraw(pass, false);
        return;
    }
    const bool uniformBuffers = ModelDevice::Get().SupportsUniformBuffers();
    // A program of the shader manager binds the model's blocks once, before its first draw.
    if (!program->setupDone) {
        ModelProgram::SetUp(*program, uniformBuffers);
        program->setupDone = true;
    }
    // The model's draw block follows its matrix on the drawing thread (a new buffer only when the
    // bytes change), for items that were submitted without an uploaded one.
    const render::BufferInterface_OGL* block = drawBlock;
    // An upload object takes precedence over drawBlock. It is refreshed with this item's matrix
    // before its buffer is fetched, since Update may replace the buffer.
    if (drawBlockUpload != nullptr) {
        drawBlockUpload->Update(modelMatrix, 0, {}, {}, tilePositions);
        block = drawBlockUpload->GetBuffer();
    }
    ModelProgram::Batch batch;
    batch.program = program;
    batch.geometry = primitive->GetGeometry();
    batch.runs = primitive->materialRuns;
    std::vector<HiddenMaterial> hiddenList;
    // Material layers replace the plain hidden keys entirely. They are copied in the order given,
    // whereas the key list is sorted on the way.
    if (materialLayers.empty()) {
        batch.hidden = HiddenListOfKeys(hidden, hiddenList);
    } else {
        hiddenList.assign(materialLayers.begin(), materialLayers.end());
        batch.hidden = &hiddenList;
    }
    // Mode 3 is for an ordinary highlight draw and 0 for the other passes; the second-highlight
    // path below overrides it with 1 and then 2.
    batch.mode = pass == PassType_ObjectHighlight ? 3 : 0;
    ModelProgram::AlphaInputs alpha;
    alpha.passType = pass;
    alpha.alphaMode = primitive->programSet.m_alphaMode;
    alpha.threshold = primitive->programSet.m_alphaThreshold;
    alpha.alphaEnabled = entry.effective.Test(Feature::ALPHA_ENABLED);
    // A negative fade counts only when the entry runs with TRANSITIONS. Submit applies the same
    // sign test, against the view's features, when it decides whether the primitive is blended.
    alpha.fadingIn = fade < 0.0f && entry.effective.Test(Feature::TRANSITIONS);
    alpha.animating = animating;
    batch.consts.alphaTestThreshold = ModelProgram::AlphaThreshold(alpha);
    batch.consts.fade = fade;
    // The highlight pass uses the item's tint even when it is all zero. In other passes the
    // primitive's own tint is copied only if its alpha is above zero, otherwise the constants keep
    // their initial tint.
    if (pass == PassType_ObjectHighlight) {
        std::copy(std::begin(highlightTint), std::end(highlightTint), batch.consts.tint);
        batch.consts.highlightScale = highlightScale;
    } else if (primitive->tint[3] > 0.0f) {
        std::copy(std::begin(primitive->tint), std::end(primitive->tint), batch.consts.tint);
    }
    // Stippled fading near the clip plane: the drawn list's fade start and width on both sides,
    // the widths as their reciprocals.
    if (entry.effective.Test(Feature::STIPPLE_CLIP_PLANE_FADE)) {
        const float* fade = list.m_clipPlaneFade;
        float* stipple = batch.consts.stippleClipParams;
        stipple[0] = fade[0];
        // A width of 4 is passed on as 0.25. The widths at fade[1] and fade[3] must not be zero
        // for the reciprocal to be finite.
        stipple[1] = 1.0f / fade[1];
        stipple[2] = fade[2];
        stipple[3] = 1.0f / fade[3];
    }
    batch.modelConsts = block;
    batch.modelMatrix = &modelMatrix.m[0][0];
    // Asks the program's own mask and not the entry's, because it is the compiled program that
    // decides whether bone data is read.
    if (program->mask.Test(Feature::ANIMATION_VERTEX))
        batch.skinning = &primitive->skinning;
    // The material's viewport map (its second texture) is the one the viewport-map effect binds.
    if (entry.effective.Test(Feature::VIEWPORTMAP) && primitive->programSet.m_secondTextureId != -1)
        if (auto* viewportMap =
                FindEffect<ViewportMapEffect>(registry, static_cast<std::uint32_t>(Feature::VIEWPORTMAP)))
            viewportMap->SetTextureId(primitive->programSet.m_secondTextureId);
    // The pass's view and the features' blocks, then the model's own.
    render::DrawState draw(state);
    draw.GetPipelineState()->m_program = &program->gl;
    // The copy given to the registry is the one tested for IRRADIANCE_LIGHTING further down, while
    // the other feature tests read the entry's mask.
    FeatureMask mask = entry.effective;
    registry.ApplyEffects(draw, *renderer.context, *program, mask);
    // The result is kept so that the atlas draw is counted only if the batch really draws. As with
    // billboards, the atlas values must be in the constants before DrawBatch.
    const bool atlas = entry.effective.Test(Feature::TEXTURE_ATLAS) &&
                       BindPartAtlas(draw, *program, primitive->materialSet.Get(), renderer.m_modelUnits,
                                     batch.consts.atlasMeta);
    // The square's light grid and light values for the point-light term of forward and
    // reflection programs.
    if (pointLights != nullptr && entry.effective.Test(Feature::POINT_LIGHTING) &&
        (pass == PassType_ForwardLighting || pass == PassType_Reflection)) {
        pointLights->BindUniformBlock(*program);
        pointLights->ApplyToProgram(draw, *renderer.context, *program);
    }
    // A model lit by the square it stands in takes that light in place of the frame's.
    if (lighting != nullptr && mask.Test(Feature::IRRADIANCE_LIGHTING))
        if (auto* irradiance =
                FindEffect<IrradianceSHEffect>(registry, static_cast<std::uint32_t>(Feature::IRRADIANCE_LIGHTING)))
            irradiance->ApplyModelLighting(draw, *program, lighting->rows);
    // Swaps in the preset depth-stencil state for highlights whose model has a highlight mode
    // other than 0. Without a state library the state that came in is kept.
    if (pass == PassType_ObjectHighlight && highlightOverDepth)
        if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get()) {
            draw.GetPipelineState()->m_depthStencil = &library->m_depthStencilStates[kOverDepthPreset];
            draw.GetPipelineState()->m_hasDepthStencilOverride = false;
        }
    if (UsesOpenShadowRaster(pass, registry.GetEnabled(), list.m_view.position))
        if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get())
            draw.GetPipelineState()->m_raster = &library->m_rasterStates[kOpenShadowRasterPreset];
    // A second highlight draws the runs of layer 1 in the first highlight and those of layer 2 in
    // the second, each from a fresh copy of the state.
    if (pass == PassType_ObjectHighlight && secondHighlight && !batch.runs.empty() && batch.hidden) {
        // Layer 1 is drawn first, with the tint and width already in the constants. They are then
        // overwritten for layer 2, so the two draws cannot change places without moving the copies
        // too.
        batch.mode = 1;
        bool drawn = renderer.modelProgram->DrawBatch(*renderer.context, draw, batch, uniformBuffers);
        std::copy(std::begin(secondHighlightTint), std::end(secondHighlightTint), batch.consts.tint);
        batch.consts.highlightScale = secondHighlightScale;
        batch.mode = 2;
        // DrawBatch stands left of the || so that the second batch is issued even when the first
        // one drew something.
        drawn = renderer.modelProgram->DrawBatch(*renderer.context, draw, batch, uniformBuffers) || drawn;
        // The two batches count as one view draw. This path returns before the query code, so a
        // second highlight is not measured by a query.
        if (drawn) {
            CountModelViewDraw(pass, true);
            if (atlas)
                CountModelViewAtlasDraw();
        }
        return;
    }
    // The query the item measures with brackets its draw; the oldest answer of its ring is read
    // behind it.
    if (query != nullptr)
        query->RecordBegin();
    const bool drawn = renderer.modelProgram->DrawBatch(*renderer.context, draw, batch, uniformBuffers);
    // Runs whether or not the batch drew anything, so that each RecordBegin above gets its
    // RecordEnd.
    if (query != nullptr) {
        query->RecordEnd();
        query->RecordRead();
    }
    if (drawn) {
        CountModelViewDraw(pass, true);
        if (atlas)
            CountModelViewAtlasDraw();
    }
}


// ---- mesh groups ----

std::uint64_t MeshGroup::ComputeSortKey(std::int32_t sortKind, std::uint32_t pass, const PartSubmitView& view,
                                        float distance)
{
    // Updates the group's stored entry as well as returning a key: BillboardDrawItem::Draw later
    // reads the program and the effective mask from it.
    PassProgramEntry& entry = programSet.m_entries[pass];
    const FeatureMask& features = view.features;
    const bool compressed = geometry && geometry->IsCompressed();
    // These two changes to the requested mask must come before the effective mask is derived from
    // it. LOW_PRECISION follows the geometry's compression, which also picks the vertex layout
    // below.
    SetSubmitFeature(entry.requested, Feature::LOW_PRECISION, compressed);
    SetSubmitFeature(entry.requested, Feature::SUNLIGHT_DIRECT_LIGHTING, features.Test(Feature::LIGHT_SCATTERING));
    entry.effective = entry.requested & features;
    // Seen by the next submission's effective mask.
    SetSubmitFeature(entry.requested, Feature::VOLUMETRIC_SCATTERING,
               features.Test(Feature::VOLUMETRIC_SCATTERING) && features.Test(Feature::SUNLIGHT_SHADOWS) &&
                   features.Test(Feature::SUNLIGHT_DIRECT_LIGHTING) && view.volumetricStrength);
    // Cleared in the effective mask only, so the request survives and the feature returns once the
    // view has bloom again.
    if (!view.bloom)
        entry.effective.Clear(Feature::HDR_SCALE);
    std::uint16_t program = 0;
    // The masks are settled before the program is refreshed. Without a program manager the key
    // carries program 0.
    if (view.programs != nullptr)
        program = programSet.RefreshProgram(pass, *view.programs, kBillboardProgram, view.registry,
                                            *GetBillboardVertexLayout(compressed));
    // A group without draw ranges sorts with 255, the highest value of the byte.
    const std::uint8_t range = drawRanges.empty() ? 255 : drawRanges.front().type;
    return MakeDrawKey(sortKind, kDrawCategory_Model, program, range, DrawKeyDistance(distance));
}

// Files one item per target the group takes part in. Depth is measured at the centre of the world
// box and clamped to 0, unlike LodPrimitive::Submit, which uses the nearest corner.
void MeshGroup::Submit(const PartSubmitView& view, const PartSubmitModel& model)
{
    if (view.tables == nullptr || !geometry || !programSet.WantsPasses(view.passMask))
        return;
    const SubmitBox box(geometry->bounds, model.transform);
    const float distance = std::max(0.0f, view.depthPlane.Distance(box.Centre()));
    const std::uint8_t alpha = programSet.m_alphaMode;
    for (const PartSubmitTarget& target : view.targets) {
        std::uint32_t bucketIndex = 0;
        switch (target.passType) {
        case PassType_Geometry:
        case PassType_Query:
            // Groups with any alpha mode stay out of the geometry and query passes. The continue
            // belongs to the loop over targets, so only this target is skipped.
            if (alpha != 0)
                continue;
            break;
        case PassType_ForwardLighting:
            // Alpha mode 2 goes to bucket 2, the same one blended primitives use. Alpha modes 0
            // and 1 share bucket 0.
            bucketIndex = alpha == 2 ? 2 : 0;
            break;
        default:
            continue;
        }
        Bucket& bucket = view.tables[target.passType][bucketIndex];
        // The bucket has to be picked first, because its sort kind decides how the key is laid
        // out.
        const std::uint64_t key = ComputeSortKey(bucket.sortKind, target.passType, view, distance);
        BillboardDrawItem* item = BillboardDrawItem::Create(this, distance, SubmitHiddenList(model));
        if (item) {
            item->modelMatrix = model.transform;
            item->fade = model.fade;
        }
        bucket.Add(key, item, this);
    }
}

// ---- model primitives ----

void LodPrimitive::ResolveFeatures(PassProgramEntry& entry, const PartSubmitView& view, const PartSubmitModel& model,
                                   bool blended)
{
    // The set's own texture, asked for with the device's flags until the manager has it.
    if (programSet.m_textureId >= 0 && !programSet.m_texture && view.textures != nullptr)
        programSet.m_texture = view.textures->GetTexture(
            TextureKind::Texture2D, static_cast<std::uint32_t>(programSet.m_textureId), view.textureFlags, true, false);
    // Rebuilds entry.effective from scratch: a feature survives only if the view has it, the
    // primitive requests it and no test below rules it out.
    const FeatureMask& features = view.features;
    const PrimitiveGeometry* geometry = GetGeometry();
    const std::uint64_t flags = programSet.m_materialFlags;
    // Starts with all 64 low and 32 high bits set. The tests that follow only clear bits, so their
    // order does not matter.
    FeatureMask allowed(~0ull, 0xFFFFFFFFull);
    // The request is tested first, so the map square is looked up only for primitives that want
    // point lighting.
    if (!entry.requested.Test(Feature::POINT_LIGHTING) || !SquareHasPointLights(view, model.position))
        allowed.Clear(Feature::POINT_LIGHTING);
    // Geometry counts as skinned with more than one bone or with any skin bones. Vertex animation
    // also stays allowed for an animating model or a colourKind other than 2.
    const bool skinned = geometry != nullptr && (geometry->boneCounter > 1 || geometry->skinBoneCount > 0);
    if (!(model.animating || model.colourKind != 2 || skinned))
        allowed.Clear(Feature::ANIMATION_VERTEX);
    const bool refractive =
        features.Test(Feature::REFRACTION) && (refraction[0] > 0.0f || refraction[2] > 0.0f);
    if (!refractive)
        allowed.Clear(Feature::REFRACTION);
    if ((flags & (kMaterialFlag_Fl7Material | kMaterialFlag_NormalMapping)) == 0)
        allowed.Clear(Feature::NORMAL_MAP);
    const bool scattering = features.Test(Feature::VOLUMETRIC_SCATTERING) && features.Test(Feature::SUNLIGHT_SHADOWS) &&
                            features.Test(Feature::SUNLIGHT_DIRECT_LIGHTING) && view.volumetricStrength;
    // Only blended primitives keep volumetric scattering, and only while shadows, direct sunlight
    // and a volumetric strength are all there. Translucent shadows, just below, are the reverse
    // case and stay with unblended primitives.
    if (!blended || !scattering)
        allowed.Clear(Feature::VOLUMETRIC_SCATTERING);
    if (!features.Test(Feature::SUNLIGHT_SHADOWS) || blended)
        allowed.Clear(Feature::TRANSLUCENT_SHADOWS);
    if (!features.Test(Feature::POINT_LIGHTING) || !features.Test(Feature::POINT_LIGHT_SHADOWS))
        allowed.Clear(Feature::POINT_LIGHT_SHADOWS);
    if (blended || refractive)
        allowed.Clear(Feature::SSAO);
    // The two caustics features go together: without the view feature or the primitive's flag,
    // neither is kept.
    if (!features.Test(Feature::CAUSTICS) || (m_drawFlags & kPrimitiveDrawFlag_Caustics) == 0) {
        allowed.Clear(Feature::CAUSTICS);
        allowed.Clear(Feature::CAUSTICS_OVERWATER);
    }
    if (!programSet.m_materialSet)
        allowed.Clear(Feature::TEXTURE_ATLAS);
    entry.effective = features & allowed & entry.requested;
    // Done after the intersection because alpha depends on the material and on blending alone,
    // whatever the view's mask or the request says.
    SetSubmitFeature(entry.effective, Feature::ALPHA_ENABLED, programSet.m_alphaMode != 0 || blended);
}

namespace {

// The key of one primitive submission to pass (the mask adjustments and program type of the
// pass, then the program refresh).
struct PrimitiveKeyRequest {
    std::uint32_t pass;
    std::int32_t sortKind;
    std::uint32_t category;
    std::uint8_t rangeByte;
    // Reaches the key through DrawKeyDistance. It can differ from the depth stored in the item, as
    // it does for some blended forward draws.
    float distance;
};

// Adjusts the mask that ResolveFeatures left in the entry, so that must have run first. The
// adjustments set or clear bits outright, which lets the highlight pass call this several times
// for one primitive with the same outcome.
std::uint64_t BuildPrimitiveKey(LodPrimitive& primitive, const PartSubmitView& view, const PrimitiveKeyRequest& r)
{
    PassProgramEntry& entry = primitive.programSet.m_entries[r.pass];
    FeatureMask& mask = entry.effective;
    const FeatureMask& features = view.features;
    std::uint32_t programType = kModelProgram_Main;
    switch (r.pass) {
    case PassType_Reflection:
    case PassType_ForwardLighting:
        mask.Set(Feature::ALPHA_ENABLED);
        // Follows the view alone here, so the bit is set even where ResolveFeatures cleared it for
        // lack of a material flag.
        if (features.Test(Feature::NORMAL_MAP))
            mask.Set(Feature::NORMAL_MAP);
        if (!view.bloom)
            mask.Clear(Feature::HDR_SCALE);
        if (r.pass == PassType_Reflection && view.reflectionQuality < 3)
            mask.Clear(Feature::FL7_MATERIAL);
        break;
    case PassType_Geometry:
        programType = kModelProgram_Geometry;
        SetSubmitFeature(mask, Feature::FACE_NORMAL, features.Test(Feature::FACE_NORMAL));
        // In this pass the atlas is kept only for alpha or normal mapping; with neither in the
        // mask the binding is dropped. The shadow, highlight and query cases below keep it for
        // alpha alone.
        if (!mask.Test(Feature::ALPHA_ENABLED) && !mask.Test(Feature::NORMAL_MAP))
            mask.Clear(Feature::TEXTURE_ATLAS);
        break;
    case PassType_ShadowMap:
    case PassType_PointLightShadowMap:
        // The view's feature picks the program, not the pass number, so both shadow passes share
        // this case.
        programType = features.Test(Feature::POINT_LIGHT_SHADOWS_PASS) ? kModelProgram_PointLightShadow
                                                                        : kModelProgram_Shadow;
        if (!mask.Test(Feature::ALPHA_ENABLED))
            mask.Clear(Feature::TEXTURE_ATLAS);
        break;
    case PassType_Minimap:
        mask.Set(Feature::ALPHA_ENABLED);
        break;
    default:  // highlight and query
        programType = kModelProgram_Highlight;
        if (!mask.Test(Feature::ALPHA_ENABLED))
            mask.Clear(Feature::TEXTURE_ATLAS);
        // The highlight pass draws nothing but its items' tints: its program always writes them.
        if (r.pass == PassType_ObjectHighlight)
            mask.Set(Feature::TINT);
        break;
    }
    std::uint16_t program = 0;
    if (view.programs != nullptr)
        program = primitive.programSet.RefreshProgram(r.pass, *view.programs, programType, view.registry,
                                                      *GetModelVertexLayout());
    // The distance and program are packed last, once the refresh has returned the program's
    // number.
    return MakeDrawKey(r.sortKind, r.category, program, r.rangeByte, DrawKeyDistance(r.distance));
}

}  // namespace

// Files the primitive's items for one target. The position argument is the primitive's place
// within its model: it breaks ties in the forward key and picks the query in the query pass.
void LodPrimitive::Submit(const PartSubmitView& view, const PartSubmitTarget& target, const PartSubmitModel& model,
                          std::uint8_t position)
{
    const PrimitiveGeometry* geometry = GetGeometry();
    const std::uint64_t flags = programSet.m_materialFlags;
    if (view.tables == nullptr || geometry == nullptr || !programSet.WantsPasses(view.passMask) ||
        (flags & kMaterialFlag_Hidden) != 0 || geometry->hidden || !programSet.IsShownInView(view.features))
        return;
    const FeatureMask& features = view.features;
    // Three things make a primitive blended: a negative fade while transitions are on, alpha mode
    // 2, or an animating model.
    const bool blended = (model.fade < 0.0f && features.Test(Feature::TRANSITIONS)) || programSet.m_alphaMode == 2 ||
                         model.animating;
    // Blended primitives measure the whole model's bounds, so those of one model get the same
    // depth instead of being ordered by their own boxes.
    SubmitBox box(blended ? model.bounds : geometry->bounds, model.transform);
    float nearest = box.NearestDepth(view.depthPlane);
    float farSquared = box.FarthestSquared(view.position);
    const std::span<const std::int32_t> hidden = SubmitHiddenList(model);
    std::uint32_t bucketIndex = programSet.m_alphaMode;
    // Blending wins over refraction, and refraction over the plain alpha mode. An unblended
    // refractive primitive goes to bucket 8, other unblended ones to the bucket numbered like
    // their alpha mode.
    if (blended)
        bucketIndex = 2;
    else if (features.Test(Feature::REFRACTION) && (refraction[0] > 0.0f || refraction[2] > 0.0f))
        bucketIndex = 8;
    bucketIndex = std::min<std::uint32_t>(bucketIndex, kBucketsPerTable - 1);

    const std::uint32_t pass = target.passType;
    // The pass indexes both the bucket tables and the program entries, so this check must precede
    // either use.
    if (pass >= kBucketTableCount)
        return;
    PassProgramEntry& entry = programSet.m_entries[pass];
    ResolveFeatures(entry, view, model, blended);
    const std::uint8_t sortByte = drawRanges.empty() ? 255 : drawRanges.front().type;
    // Builds the key, creates the item and copies the model's state into it. The box is captured
    // by reference, so a case that replaces it before calling add files the new one. The sort kind
    // in the request is only a filler that the bucket's own replaces.
    const auto add = [&](std::uint32_t bucketNumber, const PrimitiveKeyRequest& request, float depth) {
        Bucket& bucket = view.tables[pass][bucketNumber];
        PrimitiveKeyRequest keyed = request;
        keyed.sortKind = bucket.sortKind;
        const std::uint64_t key = BuildPrimitiveKey(*this, view, keyed);
        ModelDrawItem* item = ModelDrawItem::Create(this, depth, hidden);
        std::copy(std::begin(box.corners), std::end(box.corners), item->box);
        item->modelMatrix = model.transform;
        item->fade = model.fade;
        item->animating = model.animating;
        item->drawBlock = model.drawBlock;
        item->drawBlockUpload = model.drawBlockUpload;
        item->tilePositions = model.tilePositions;
        item->lighting = model.lighting;
        item->materialLayers = model.materialLayers;
        item->m_bounds = math::AABB{box.minimum, box.maximum};
        bucket.Add(key, item, this);
        return item;
    };
    switch (pass) {
    case PassType_ShadowMap:
    case PassType_PointLightShadowMap:
        // Both the material and the primitive must say that they cast shadows.
        if ((flags & kMaterialFlag_CastsShadows) == 0 || (m_drawFlags & kPrimitiveDrawFlag_CastsShadows) == 0)
            return;
        if (DrawObject* item = add(bucketIndex, {pass, 0, kDrawCategory_Model, 0, nearest}, nearest);
            pass == PassType_PointLightShadowMap) {
            // A point light's face redraws when a model casting or taking its shadow moves within
            // it, and every frame while an animated one is in it.
            item->m_worldBox.centre = (box.minimum + box.maximum) * 0.5f;
            // A side from 10 to 30 gives centre 20 and half extent 10.
            item->m_worldBox.halfExtents = (box.maximum - box.minimum) * 0.5f;
            item->m_kind = kDrawKind_Caster | kDrawKind_Receiver | (model.animating ? kDrawKind_Moving : 0u);
        }
        return;
    case PassType_Reflection:
    case PassType_ForwardLighting: {
        const std::uint8_t mainByte = drawRanges.empty() ? 0 : drawRanges.front().type;
        // The first range's type fills the high four bits and the position the low four: type 3 at
        // position 5 gives 0x35, or 53. Positions above 15 share 15, and only the low four bits of
        // the type survive.
        const auto range = static_cast<std::uint8_t>((mainByte << 4) | std::min<std::uint8_t>(position, 15));
        // Blended primitives sort by the true distance to the farthest point of their box, unless
        // linearDistance is set. The others use depth along the view. Only the key changes; the
        // item still stores the nearest depth.
        const float distance = blended && linearDistance == 0 ? std::sqrt(farSquared) : nearest;
        ModelDrawItem* item = add(bucketIndex, {pass, 0, kDrawCategory_Model, range, distance}, nearest);
        // Read after add, because building the key is what finishes the effective mask.
        if (item != nullptr && entry.effective.Test(Feature::POINT_LIGHTING))
            item->pointLights = SquarePointLightEffect(view, model.position);
        return;
    }
    case PassType_Geometry:
        add(bucketIndex, {pass, 0, kDrawCategory_Model, sortByte, nearest}, nearest);
        return;
    case PassType_Minimap:
        add(bucketIndex, {pass, 0, kDrawCategory_Minimap, sortByte, nearest}, nearest);
        return;
    case PassType_ObjectHighlight: {
        if (!(model.highlightAlpha > 0.0f) || (flags & kMaterialFlag_Highlight) == 0)
            return;
        // Highlights always use the whole model's box, so both the box and the depth are replaced
        // before the first add.
        box = SubmitBox(model.bounds, model.transform);
        nearest = box.NearestDepth(view.depthPlane);
        struct Layer {
            std::uint32_t bucket;
            std::uint32_t layer;
            std::uint8_t highlight;
            std::uint8_t colour;
        };
        Layer layers[4];
        std::size_t count = 0;
        // A positive highlightValue files two items in bucket 10, category 1 with the highlight
        // flag and category 16 without it.
        if (model.highlightValue > 0.0f) {
            layers[count++] = {10, 1, 1, 1};
            layers[count++] = {10, 16, 0, 1};
        }
        // With highlightValue 2, highlightFade 0.5 and mode 2, three items result: two in bucket
        // 10 and one in bucket 11. Bucket 12 gets its item only in mode 1, or in mode 0 while the
        // view's switch is off. Four is thus the most the array must hold.
        if (model.highlightFade > 0.0f) {
            layers[count++] = {11, 1, 1, 0};
            if (model.highlightMode == 1 || (model.highlightMode == 0 && !view.highlightSwitch))
                layers[count++] = {12, 16, 0, 0};
        }
        for (std::size_t i = 0; i < count; ++i) {
            ModelDrawItem* item = add(layers[i].bucket, {pass, 0, layers[i].layer, sortByte, nearest}, nearest);
            if (item == nullptr)
                continue;
            // Both flags are written before SetHighlightTint, which chooses the tint and width by
            // them.
            item->highlight = layers[i].highlight;
            item->highlightColour = layers[i].colour;
            SetHighlightTint(*item, model);
        }
        return;
    }
    case PassType_Query: {
        if (!target.takesQueries)
            return;
        if (model.hasQuerySet) {
            // A model with its own query set goes to bucket 9 and skips the material flag,
            // distance and frustum tests that the others must pass.
            bucketIndex = 9;
        } else {
            if ((flags & kMaterialFlag_OcclusionQuery) == 0)
                return;
            // A negative limit turns the distance test off.
            if (view.queryDistanceLimit >= 0.0f && nearest > view.queryDistanceLimit)
                return;
            if (view.objectFrustumTest && view.queryPlanes != nullptr && !box.IsInside(view.queryPlanes))
                return;
        }
        // Bucket 9 needs only its bit, 1 << 9 = 512, in the target's mask. Other buckets need
        // theirs and also query mode 1.
        if ((target.bucketMask & (1u << bucketIndex)) == 0 || (bucketIndex != 9 && target.queryMode != 1))
            return;
        ModelDrawItem* item = add(bucketIndex, {pass, 0, 2, sortByte, nearest}, nearest);
        // The position picks the query, so a primitive beyond the model's query count is still
        // filed but draws without measuring.
        if (model.hasQuerySet && position < model.queryCount && model.queries != nullptr)
            item->query = model.queries[position];
        return;
    }
    default:
        return;
    }
}

}  // namespace kor::graphics
