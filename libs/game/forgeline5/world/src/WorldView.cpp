/*
 * Feeds the world's drawables and point lights to the scene view. CollectVisible lists what a
 * frustum can see. For lights, GatherPointLights clears the previous scores and walks the squares
 * around the camera, OfferLight filters each light and records it for its square, and the lights
 * that IsShadowCandidate scores go on to GatherShadowLights. These steps share m_shadowsEffect,
 * m_offered and m_candidates, which GatherPointLights must set up before the others run.
 */
#include "game/forgeline5/world/WorldView.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/view/RenderObject.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <algorithm>
#include <cmath>

namespace kor::game {

namespace {

constexpr std::uint32_t kGatherPointLightShadows = static_cast<std::uint32_t>(graphics::Feature::POINT_LIGHT_SHADOWS);

bool GatherBoundsInFrustum(const math::Frustum& frustum, const math::AABB& box)
{
    return graphics::IsBoxInsidePlanes(frustum, box);
}

// The pixel rectangle of a box's corners under the view-projection, clamped to the viewport.
std::array<std::int32_t, 4> GatherScreenRectOf(const math::AABB& box, const graphics::RenderList& list)
{
    render::Viewport viewport;
    if (!list.m_viewports.empty())
        viewport = list.m_viewports[0];
    // The range starts inverted, so the corners pull the minimum down and the maximum up.
    float x0 = 1.0f, y0 = 1.0f, x1 = -1.0f, y1 = -1.0f;
    const math::Matrix4& m = list.m_view.viewProjection;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the index picks an end on one axis: corner 5, binary 101, takes max x, min y
        // and max z.
        const float p[3] = {(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                            (corner & 4) ? box.max.z : box.min.z};
        float clip[4];
        for (int j = 0; j < 4; ++j)
            clip[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
        // Dividing by a w of zero or less would mirror the corner or send it to infinity, so this
        // case must be caught before the projection.
        if (clip[3] <= 0.0f) {
            // A corner at or behind the eye: the light may cover the whole view.
            x0 = y0 = -1.0f;
            x1 = y1 = 1.0f;
            break;
        }
        x0 = std::min(x0, clip[0] / clip[3]);
        x1 = std::max(x1, clip[0] / clip[3]);
        y0 = std::min(y0, clip[1] / clip[3]);
        y1 = std::max(y1, clip[1] / clip[3]);
    }
    const auto toPixels = [](float ndc, std::int32_t origin, std::int32_t size) {
        // Positions outside the view land on the viewport's edge. Inside it, 0.5 with an origin of
        // 0 and a size of 800 gives 1.5 * 0.5 * 800 = 600.
        const float clamped = std::clamp(ndc, -1.0f, 1.0f);
        return origin + static_cast<std::int32_t>((clamped + 1.0f) * 0.5f * static_cast<float>(size));
    };
    return {toPixels(x0, viewport.x, viewport.width), toPixels(y0, viewport.y, viewport.height),
            toPixels(x1, viewport.x, viewport.width), toPixels(y1, viewport.y, viewport.height)};
}

}  // namespace

// Appends to out the world's visible nodes, then its particles, then the extra drawables, which
// get no frustum test. Without a root node nothing is added, not even the extras.
void WorldSceneAdapter::CollectVisible(std::vector<graphics::CulledDrawable>& out, std::uint32_t frame,
                                       const math::Frustum& frustum, std::int32_t slot,
                                       const graphics::NodeVisibilityTest& test)
{
    graphics::SceneNode* root = m_world.GetRootNode();
    m_lastVisibleNodes = 0;
    if (root == nullptr)
        return;
    std::vector<graphics::DrawItem> items;
    root->CollectVisible(items, static_cast<std::int32_t>(frame), frustum, slot, test);
    m_lastVisibleNodes = items.size();
    for (const graphics::DrawItem& item : items) {
        // Items whose owner is not a RenderObject are left out, though they still count in
        // m_lastVisibleNodes.
        if (auto* drawable = dynamic_cast<graphics::RenderObject*>(item.owner))
            out.push_back({drawable, nullptr});
    }
    // The particle systems placed in the world and those of departed owners, by their own bounds;
    // the view's own cull (slot 1) is the one counted.
    m_world.GetParticles().CollectVisible(out, frustum, slot == 1);
    for (graphics::RenderObject* extra : m_extraDrawables)
        out.push_back({extra, nullptr});
}

math::Vector4 WorldSceneAdapter::GetFogColour() const
{
    return m_world.GetFogColour();
}

WorldView::WorldView(graphics::Renderer& renderer, graphics::ViewPasses passes, std::size_t updaterCapacity,
                     std::size_t objectCapacity)
    : SceneView(renderer, std::move(passes), updaterCapacity, objectCapacity, kMainBuckets, kShadowBuckets)
{
}

void WorldView::Render(render::RenderTarget_OGL* colourTarget,
                       const kor::shared_ptr<render::RenderTarget_OGL>* normalDepthTarget, graphics::WorldScene* world,
                       std::uint32_t frame, std::int32_t cullingSlot, graphics::EffectRegistry& registry,
                       graphics::ViewSkyBox* skyBox,
                       const std::vector<kor::shared_ptr<graphics::ShadowLight>>* candidateLights, bool depthPrepared,
                       const graphics::ViewRecord& view, const render::Viewport* viewport, const float* clearColour,
                       std::uint32_t clearMask, std::uint32_t flags)
{
    // The reflection extension gets the world and its fog colour before the base class renders; a
    // null world comes with a default colour.
    if (graphics::ReflectionViewExtension* reflection = GetExtensions().reflection.get())
        reflection->SetWorld(world, world != nullptr ? world->GetFogColour() : math::Vector4{});
    SceneView::Render(colourTarget, normalDepthTarget, world, frame, cullingSlot, registry, skyBox, candidateLights,
                      depthPrepared, view, viewport, clearColour, clearMask, flags);
}

// Tests and scores a light's shadow for this frame. It returns false when the light has no shadow
// or the effect was not found. The scored flag is cleared first and set only once the key and
// distance are written, so a set flag goes with a current score.
bool WorldView::IsShadowCandidate(GatherLight& light, const graphics::RenderList& list)
{
    const kor::shared_ptr<graphics::ShadowLight> shadow = light.GetShadowLight();
    if (!shadow || m_shadowsEffect == nullptr)
        return false;
    // The position is brought up to date before the test and the scoring that follow.
    shadow->m_shadowPosition = shadow->UpdateShadowPosition();
    shadow->SetScored(false);
    if (!SceneView::IsShadowCandidate(*shadow, m_shadowsEffect->m_settings, list))
        return false;
    ScoreShadowLight(*shadow, list, shadow->m_shadowKey, shadow->m_shadowDistance);
    shadow->SetScored(true);
    // Remembered so that the next gathering can reset the flag; the entry is weak and does not
    // keep the light alive.
    m_lastScored.emplace_back(shadow);
    return true;
}

void WorldView::GatherShadowLights(graphics::EffectRegistry& registry, const graphics::RenderList& list,
                                   const std::vector<GatherLight*>& candidates)
{
    if (m_shadowsEffect == nullptr)
        return;
    // The member list is reused between frames, and it is emptied again at the end so that its
    // shared handles do not keep lights alive.
    m_shadowCandidates.clear();
    for (GatherLight* light : candidates) {
        if (kor::shared_ptr<graphics::ShadowLight> shadow = light->GetShadowLight())
            m_shadowCandidates.push_back(std::move(shadow));
    }
    SceneView::GatherShadowLights(registry, m_shadowCandidates, *m_shadowsEffect, list);
    m_shadowCandidates.clear();
}

// Chooses the frame's point lights from the squares around the camera. The reset of the previous
// frame's state comes before the early returns, so a disabled effect or an empty world still
// leaves no old scores or candidates behind.
void WorldView::GatherPointLights(graphics::EffectRegistry& registry, const graphics::RenderList& list,
                                  graphics::WorldScene*)
{
    BeginShadowGathering();
    m_candidates.clear();
    m_offered.clear();
    m_gathered = 0;
    // Lights scored last frame are no candidates until this gathering scores them again.
    for (const kor::weak_ptr<graphics::ShadowLight>& scored : m_lastScored) {
        if (const kor::shared_ptr<graphics::ShadowLight> light = scored.Lock()) {
            light->SetScored(false);
            light->SetBeyondCap(false);
        }
    }
    m_lastScored.clear();
    m_shadowsEffect = graphics::FindEffect<graphics::PointLightShadowsEffect>(registry, kGatherPointLightShadows);
    std::int32_t minX = 0, minZ = 0, maxX = 0, maxZ = 0;
    if (!registry.IsEnabled(kGatherPointLightShadows) || m_lights == nullptr ||
        !m_lights->GetSquareBounds(minX, minZ, maxX, maxZ))
        return;
    const math::Vector3& camera = list.m_view.position;
    // The camera's square, relative to the minimum corner. Rounding down matters for negative
    // positions: a camera just below zero belongs to square -1, where a plain cast would give 0.
    const auto cx = static_cast<std::int32_t>(std::floor(camera.x / kSquareSize)) - minX;
    const auto cz = static_cast<std::int32_t>(std::floor(camera.z / kSquareSize)) - minZ;
    const std::int32_t width = maxX - minX + 1;
    const std::int32_t depth = maxZ - minZ + 1;
    // Stops when the camera is so far outside the loaded extent that no square lies within reach.
    // With a width of 4, cx may run from -kGatherReach to 3 + kGatherReach.
    if (cx < -kGatherReach || cx >= width + kGatherReach || cz < -kGatherReach || cz >= depth + kGatherReach)
        return;
    const std::int32_t drawLevel = m_lights->GetDrawDistanceLevel();
    // The range is clipped to the loaded extent, in the relative coordinates that GetSquare
    // expects.
    for (std::int32_t x = std::max(0, cx - kGatherReach); x <= std::min(maxX - minX, cx + kGatherReach); ++x) {
        for (std::int32_t z = std::max(0, cz - kGatherReach); z <= std::min(maxZ - minZ, cz + kGatherReach); ++z) {
            GatherSquare* square = m_lights->GetSquare(x, z);
            if (square == nullptr)
                continue;
            // The id uses absolute coordinates, with z above the low eight bits: x 50 and z 51
            // give 51 * 256 + 50 = 13106. An x below 256 keeps the two parts apart.
            const std::uint32_t id = (static_cast<std::uint32_t>(minZ + z) << 8) | static_cast<std::uint32_t>(minX + x);
            std::vector<math::Vector4>* squareList = m_lights->FindSquareLightList(id);
            if (squareList == nullptr)
                continue;
            const bool hasLights = std::any_of(square->lists.begin(), square->lists.end(),
                                               [](const std::vector<GatherLight*>& l) { return !l.empty(); });
            // A square is used only if its wanted level is within both limits, its light state is
            // known, its bounds meet the frustum and it has at least one light.
            if (square->wantedLevel > kMaxLightLevel || square->wantedLevel > drawLevel ||
                !(square->noData || square->lightSet) || !GatherBoundsInFrustum(list.m_frustum, square->bounds) ||
                !hasLights)
                continue;
            // The list outlives the gathering, so it is emptied before the square's lights are
            // added again.
            squareList->clear();
            for (const std::vector<GatherLight*>& lights : square->lists) {
                for (GatherLight* light : lights) {
                    if (light != nullptr)
                        OfferLight(*light, list, *squareList);
                }
            }
        }
    }
    GatherShadowLights(registry, list, m_candidates);
}

void WorldView::OfferLight(GatherLight& light, const graphics::RenderList& list,
                           std::vector<math::Vector4>& squareList)
{
    // Once a frame, whichever of the square's lists names it first.
    if (!m_offered.insert(&light).second)
        return;
    // Hidden until proven otherwise: each early return below leaves the light invisible, and only
    // a light that passes all the tests is shown again.
    light.SetVisible(false);
    const math::AABB bounds = light.GetWorldBounds();
    if (!GatherBoundsInFrustum(list.m_frustum, bounds) || !m_lights->NeedsUpdate(bounds))
        return;
    const math::Vector3 position = light.GetPosition();
    // Stored as position in x, y, z and radius in w. This happens before the shadow test, so a
    // light without a usable shadow is still listed for its square.
    squareList.push_back({position.x, position.y, position.z, light.GetRadius()});
    ++m_gathered;
    if (!IsShadowCandidate(light, list))
        return;
    // The screen rectangle is worked out only for shadow candidates, and is set before the light
    // is marked visible.
    light.SetScreenData(GatherScreenRectOf(bounds, list));
    light.SetVisible(true);
    m_candidates.push_back(&light);
}

}  // namespace kor::game
