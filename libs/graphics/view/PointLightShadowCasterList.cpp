/*
 * Draws cube shadow maps for a view's point lights into one shared atlas and hands the results to
 * the shaders that receive shadows. Render clears the atlas if asked, gives each usable light a
 * face set, collects casters for the faces the camera can see, draws them, then publishes one
 * state per set. The face passes outlive the frame because they remember the last view they were
 * given, which lets an unchanged face keep its tile.
 */
#include "graphics/view/PointLightShadowCasterList.h"

#include "core/math/Quaternion.h"
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/PointLightShadowVolume.h"
#include "hal/render/RenderContext.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/view/ViewTransforms.h"

#include <cmath>

namespace kor::graphics {

namespace {

constexpr auto kCasterListShadows = static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS);
constexpr auto kCasterListShadowPass = static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS_PASS);
constexpr std::uint32_t kCasterListClearDepth = 0x100;

}  // namespace

std::atomic<bool> PointLightShadowCasterList::s_clearRequested{false};

bool PointLightShadowVisibility::operator()(std::uint8_t* classification, math::Vector4*, const math::Frustum& frustum,
                                            int slot, const math::AABB& worldBox,
                                            const math::OBB& worldOrientedBox) const
{
    const math::IntersectionType result = math::TestBoxAgainstPlanes(frustum.planes, worldOrientedBox);
    // Stored before the early return, so that the slot's byte records Outside as well.
    if (classification != nullptr && slot >= 0)
        classification[slot] = static_cast<std::uint8_t>(result);
    if (result == math::IntersectionType::Outside)
        return false;
    const math::Vector3 centre = worldBox.Centre();
    const float radius = (worldBox.max - worldBox.min).Length() * 0.5f;
    // Sphere against sphere, compared in squares to save a root: light radius 10 and bounding
    // radius 2 give a reach of 12, so a centre farther than 12 is rejected and one at exactly 12
    // goes on.
    const float reach = lightRadius + radius;
    const float distanceSquared = (centre - lightPosition).LengthSquared();
    if (reach * reach < distanceSquared)
        return false;
    // With the light inside the node's sphere there is no single shadow direction to build a
    // volume from, so the node passes.
    if (radius * radius > distanceSquared)
        return true;
    if (camera == nullptr)
        return true;
    // The volume the sphere shadows, against the camera's frustum.
    math::Vector3 forward = centre - lightPosition;
    forward.Normalise();
    math::Vector3 up{0.0f, 1.0f, 0.0f};
    // The up axis must not run along forward, or the cross product for side would shrink to almost
    // nothing; beyond 0.999 the x axis stands in.
    if (std::fabs(forward.y) > 0.999f)
        up = {1.0f, 0.0f, 0.0f};
    math::Vector3 side{up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                       up.x * forward.y - up.y * forward.x};
    // Side is up x forward and needs normalising, since up need not be at right angles to forward;
    // top then has unit length already. For forward (0, 0, 1) side is (1, 0, 0) and top (0, 1, 0).
    side.Normalise();
    const math::Vector3 top{forward.y * side.z - forward.z * side.y, forward.z * side.x - forward.x * side.z,
                            forward.x * side.y - forward.y * side.x};
    math::Matrix3 basis;
    basis.SetGroup(0, side);
    basis.SetGroup(1, top);
    basis.SetGroup(2, forward);
    PointLightShadowVolume volume;
    BuildPointLightShadowVolume(volume, centre, radius, basis, centre - forward * radius, lightPosition, lightRadius);
    math::Frustum shadow;
    for (int i = 0; i < 6; ++i)
        shadow.planes[i] = volume.planes[i];
    return camera->Intersects(shadow) != math::IntersectionType::Outside;
}

ViewRecord PointLightFaceView(std::int32_t face, const math::Vector3& light, float radius, float aspect)
{
    math::Quaternion rotations[6];
    render::BuildCubeFaceRotations(rotations, math::Quaternion{0.0f, -1.0f, 0.0f, 0.0f});
    render::CameraTransform camera;
    camera.fovY = 1.5707964f;
    camera.aspect = aspect;
    camera.nearPlane = 0.1f;
    camera.farPlane = radius;
    camera.position = light;
    // An index outside 0 to 5 falls back to face 0 instead of reading past the array.
    camera.orientation = rotations[face >= 0 && face < 6 ? face : 0];
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromCamera(transforms, camera);
    ViewRecord record;
    record.position = transforms.uCameraPosition;
    record.view = transforms.uViewMatrix;
    record.inverseView = transforms.uInvViewMatrix;
    record.projection = transforms.uProjectionMatrix;
    record.viewProjection = transforms.uViewProjMatrix;
    record.inverseViewProjection = transforms.uInvViewProjMatrix;
    return record;
}

math::Vector3 ViewForward(const math::Matrix4& view)
{
    // Points are multiplied as row vectors, so view depth comes from the third column, and that
    // column is the world direction in which depth grows.
    math::Vector3 forward{view.m[0][2], view.m[1][2], view.m[2][2]};
    forward.Normalise();
    return forward;
}

math::Vector3 CameraPosition(const math::Matrix4& view)
{
    // Inverts a copy, because Matrix4Inverse works in place. The inverse's last row is its
    // translation: a view that only shifts by (0, 0, -5) gives (0, 0, 5).
    math::Matrix4 inverse = view;
    math::Matrix4Inverse(inverse);
    return {inverse.m[3][0], inverse.m[3][1], inverse.m[3][2]};
}

PointLightShadowCasterList::PointLightShadowCasterList(SceneView& view, Renderer& renderer)
    : m_view(view), m_drawList(std::make_unique<DrawList>(renderer, SceneView::kShadowBuckets, 16, 0))
{
    for (FaceSet& set : m_sets)
        for (std::int32_t face = 0; face < 6; ++face)
            set.passes[static_cast<std::size_t>(face)] = std::make_unique<PointLightShadowPass>(nullptr, face);
}

// Defined here because the header only declares DrawList, and unique_ptr needs the whole type to
// delete it.
PointLightShadowCasterList::~PointLightShadowCasterList() = default;

void PointLightShadowCasterList::Render(render::RenderContext* context, std::uint32_t frame, std::int32_t,
                                        EffectRegistry& registry, const RenderList& list, WorldScene* world)
{
    m_facesDrawn = m_facesSkipped = 0;
    if (!registry.IsEnabled(kCasterListShadows)) {
        // While the feature is off the tiles go stale, so the next enabled frame has to clear and
        // redraw them.
        m_dirty = true;
        return;
    }
    auto* effect = FindEffect<PointLightShadowsEffect>(registry, kCasterListShadows);
    PointLightShadowCasterPool* pool = effect != nullptr ? effect->GetCasterPool() : nullptr;
    // A pool implies a found effect, so the code below uses effect without testing it again.
    if (pool == nullptr)
        return;
    render::RenderTarget_OGL* atlas = pool->GetAtlasTarget().Get();
    if (m_dirty || s_clearRequested.load()) {
        // The clear wipes tiles whose faces would otherwise pass as unchanged, so the leased
        // casters are told to redraw along with it.
        pool->ForEachLeased([](PointLightShadowCaster& caster) { caster.ForceRedraw(); });
        if (context != nullptr && atlas != nullptr) {
            const auto side = static_cast<std::int32_t>(pool->GetAtlasSize().atlasSide);
            context->SetScissor(false, 0, 0, side, side);
            context->Clear(atlas, nullptr, 0, 1.0f, 0, kCasterListClearDepth);
        }
        m_dirty = false;
        s_clearRequested.store(false);
    }
    const std::vector<FrameShadowLight>& lights = m_view.GetFrameShadowLights();
    // Switched off again after the draw loop; a return added in between would leave it on for
    // whatever is drawn next.
    registry.SetFeature(kCasterListShadowPass, !lights.empty());
    // A set left with a null caster is passed over by the loops below, which is how lights that
    // went away drop out.
    for (FaceSet& set : m_sets) {
        set.caster = nullptr;
        for (std::vector<CulledDrawable>& items : set.items)
            items.clear();
        set.visible.fill(false);
    }

    PointLightShadowVisibility visibility;
    visibility.camera = &list.m_frustum;
    std::size_t next = 0;
    for (const FrameShadowLight& light : lights) {
        // Four sets at most: any further light is left out.
        if (light.caster == nullptr || next >= kFaceSets)
            continue;
        const PointLightFaceTiles* tiles = light.caster->GetLevelTiles();
        if (tiles == nullptr)
            continue;
        // Taken only once the light has a caster and tiles, so rejected lights use up no set.
        FaceSet& set = m_sets[next++];
        set.caster = light.caster;
        visibility.lightPosition = light.position;
        visibility.lightRadius = light.radius;
        for (std::size_t face = 0; face < 6; ++face) {
            const std::array<std::int32_t, 4>& rect = tiles->faceViewports[face];
            const float aspect = rect[3] != 0 ? static_cast<float>(rect[2] / rect[3]) : 1.0f;
            RenderList& faceList = set.lists[face];
            faceList = RenderList();
            faceList.SetView(PointLightFaceView(static_cast<std::int32_t>(face), light.position, light.radius, aspect));
            faceList.m_viewports.push_back(render::Viewport{rect[0], rect[1], rect[2], rect[3], 0.0f, 1.0f});
            faceList.m_target = atlas;
            // A face the camera cannot see is neither collected nor drawn, and this loop leaves
            // its tile alone. With no world a visible face still runs its pass, over an empty
            // list.
            set.visible[face] = list.m_frustum.Intersects(faceList.m_frustum) != math::IntersectionType::Outside;
            if (!set.visible[face] || world == nullptr)
                continue;
            world->CollectVisible(set.items[face], frame, faceList.m_frustum, kShadowCollectSlot, visibility);
        }
    }

    for (FaceSet& set : m_sets) {
        if (set.caster == nullptr)
            continue;
        for (std::size_t face = 0; face < 6; ++face) {
            if (!set.visible[face])
                continue;
            PointLightShadowPass& pass = *set.passes[face];
            pass.SetCaster(set.caster);
            RenderList& faceList = set.lists[face];
            faceList.AddPass(&pass);
            m_drawList->Render(set.items[face], faceList, registry, 1u << PassType_PointLightShadowMap);
            faceList.m_passes.clear();
            faceList.m_passMask = 0;
            if (pass.WasDrawn())
                ++m_facesDrawn;
            else
                ++m_facesSkipped;
        }
    }
    registry.SetFeature(kCasterListShadowPass, false);

    // The receivers' constants: each drawn caster in its slot, at its level.
    std::array<PointLightShadowCasterState, kFaceSets> states;
    std::size_t count = 0;
    // Goes by caster, not by faces drawn: a light whose faces were all skipped can still shadow
    // from its kept tiles. The states are packed, so only the first count of them are filled and
    // passed on.
    for (const FaceSet& set : m_sets) {
        const PointLightFaceTiles* tiles = set.caster != nullptr ? set.caster->GetLevelTiles() : nullptr;
        if (tiles == nullptr)
            continue;
        PointLightShadowCasterState& state = states[count++];
        state.slot = set.caster->index;
        state.enabled = set.caster->block.visible != 0;
        state.level = set.caster->level;
        state.filter = set.caster->block.strength;
        state.uvScale = {tiles->tileScale[0], tiles->tileScale[1]};
        state.texelSize = {tiles->tileScale[2], tiles->tileScale[3]};
        state.faceRects = tiles->faceRects;
    }
    effect->UpdateConstants(std::span<const PointLightShadowCasterState>(states.data(), count));
    effect->SetAtlasTexture(atlas != nullptr ? atlas->GetDepthStencilTexture() : nullptr);
    if (context != nullptr)
        context->InsertMarker();
}

}  // namespace kor::graphics
