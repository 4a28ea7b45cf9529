/*
 * Chooses which point lights cast shadows this frame and carries the volumetric ones from frame to
 * frame. Gathering filters and scores the given lights, sorts them by key, gives them casters and
 * fills the frame's shadow list and the current volumetric list. UpdateVolumetricLights then holds
 * the active volumetric lights against that current list, so it has to run after the frame's
 * gathering. The active list alone outlives a frame here, since it carries the fades. Position,
 * key and distance travel between the steps in the light's own fields.
 */
#include "graphics/view/SceneView.h"

#include "core/math/Sphere.h"
#include "graphics/lighting/PointLightIndexEffects.h"
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kShadowSelectPointLighting = static_cast<std::uint32_t>(Feature::POINT_LIGHTING);
constexpr std::uint32_t kShadowSelectShadows = static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS);
constexpr std::uint32_t kShadowSelectScattering = static_cast<std::uint32_t>(Feature::VOLUMETRIC_SCATTERING);
constexpr std::uint32_t kShadowSelectScatteringLights =
    static_cast<std::uint32_t>(Feature::VOLUMETRIC_SCATTERING_POINT_LIGHTS);

// The largest distance the key tells apart: the complement below is taken of a value in 0..2^32 - 1.
constexpr double kShadowSelectMaxRounded = 4294967295.0;

// With one of the four features off, gathering records no volumetric lights, and the next
// UpdateVolumetricLights drops every active one.
bool ShadowSelectVolumetricOn(const EffectRegistry& registry)
{
    return registry.IsEnabled(kShadowSelectPointLighting) && registry.IsEnabled(kShadowSelectShadows) &&
           registry.IsEnabled(kShadowSelectScattering) && registry.IsEnabled(kShadowSelectScatteringLights);
}

// The atlas level of a caster with levelCount levels for a light t of the screen high (0: the
// largest tiles).
std::int32_t ShadowSelectLevel(float t, float bias, std::int32_t levelCount)
{
    // Worked example: t 0.25, bias 0 and 4 levels give (1 - 0.25) * 3 = 2.25, which rounds to
    // level 2; t 1 gives level 0. A positive bias moves lights towards the larger tiles.
    float v = t + bias;
    // An unknown size (NaN) counts as the smallest.
    if (!(v >= 0.0f))
        v = 0.0f;
    v = std::min(v, 1.0f);
    // A level count of zero or less is treated as one level, so the result is then 0.
    const float highest = static_cast<float>(std::max(levelCount, 1) - 1);
    return static_cast<std::int32_t>(std::round((1.0f - v) * highest));
}

}  // namespace

// Leaves m_activeVolumetric alone, because its entries hold fade progress that must last across
// frames.
void SceneView::BeginShadowGathering()
{
    m_frameShadowLights.clear();
    m_currentVolumetric.clear();
}

void SceneView::GatherPointLights(EffectRegistry&, const RenderList&, WorldScene*)
{
    BeginShadowGathering();
}

void SceneView::GatherPointLightsFrom(EffectRegistry& registry, const RenderList& list,
                                      const std::vector<kor::shared_ptr<ShadowLight>>& lights)
{
    BeginShadowGathering();
    // Emptied along with the frame's lists before the early return, so a frame without shadows
    // ends with no shadow lights rather than the previous ones.
    m_gatherCandidates.clear();
    auto* effect = FindEffect<PointLightShadowsEffect>(registry, kShadowSelectShadows);
    // Lights are only taken while some square has a point-light grid.
    if (effect == nullptr || !registry.IsEnabled(kShadowSelectShadows) || PointLightIndexRegistry::Get().GetCount() == 0)
        return;
    for (const kor::shared_ptr<ShadowLight>& light : lights) {
        // Skips null handles and lights already accepted; without this a repeated light would take
        // two ranks under the caster cap.
        if (!light || std::any_of(m_gatherCandidates.begin(), m_gatherCandidates.end(),
                                  [&light](const kor::shared_ptr<ShadowLight>& c) { return c.Get() == light.Get(); }))
            continue;
        // Must come before the test and the scoring: both, and the later selection, read this
        // stored position instead of asking the light again.
        light->m_shadowPosition = light->UpdateShadowPosition();
        // Cleared before the test, so that a light rejected now does not keep the mark of an
        // earlier frame.
        light->SetScored(false);
        if (!IsShadowCandidate(*light, effect->m_settings, list))
            continue;
        ScoreShadowLight(*light, list, light->m_shadowKey, light->m_shadowDistance);
        light->SetScored(true);
        m_gatherCandidates.push_back(light);
    }
    GatherShadowLights(registry, m_gatherCandidates, *effect, list);
    // Releases the shared handles so the view does not keep lights alive between frames; the
    // vector's capacity stays for the next gathering.
    m_gatherCandidates.clear();
}

bool SceneView::IsShadowCandidate(ShadowLight& light, const PointLightShadowSettings& settings, const RenderList& list)
{
    // The negated comparisons in this function also turn away NaN values.
    if (!(light.GetShadowIntensity() > 0.0f) || !light.CastsShadows())
        return false;
    const math::Vector3 p = light.m_shadowPosition;
    const float radius = light.GetShadowRadius();
    for (const math::Plane& plane : list.m_frustum.planes) {
        // With unit plane normals, a light of radius 10 passes until its centre lies more than 8
        // units behind a plane.
        if (!(plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d >= -(0.8f * radius)))
            return false;
    }
    const math::Vector3 d = p - list.m_view.position;
    math::Vector3 n = d;
    n.Normalise();
    // Steps back from the light's centre towards the camera by one radius: a light 120 away with
    // radius 30 is measured at 90. For a camera inside the radius the length is radius minus
    // distance, so 10 away with radius 30 gives 20.
    const math::Vector3 nearSide = d - n * radius;
    if (!(nearSide.Length() < settings.maximumDistance))
        return false;
    return radius >= settings.minimumRadius;
}

void SceneView::ScoreShadowLight(ShadowLight& light, const RenderList& list, std::uint64_t& key, float& distance) const
{
    const float radius = light.GetShadowRadius();
    const math::Vector3 p = light.m_shadowPosition;
    const math::Vector3& focus = GetShadowFocus();
    // A focus at the origin means none is set, so the world origin itself cannot serve as a focus.
    const bool noFocus = std::fabs(focus.x) <= 1e-6f && std::fabs(focus.y) <= 1e-6f && std::fabs(focus.z) <= 1e-6f;
    if (noFocus) {
        const math::Matrix4& view = list.m_view.view;
        math::Vector3 forward{view.m[0][2], view.m[1][2], view.m[2][2]};
        forward.Normalise();
        // Equals the distance from the camera position minus forward times radius, so the
        // reference point shifts with each light's radius.
        distance = (p - list.m_view.position + forward * radius).Length();
    } else {
        distance = (focus - p).Length();
    }
    // The rounded distance is kept within 0..2^32 - 1 (a NaN counts as the farthest), so that its
    // complement never wraps, and the weighted sum within the 32 bits of the key, so that nearer
    // lights never sort after farther ones and no score sorts before a valid one.
    double rounded = std::round(static_cast<double>(distance));
    if (!(rounded >= 0.0))
        rounded = std::isnan(rounded) ? kShadowSelectMaxRounded : 0.0;
    rounded = std::min(rounded, kShadowSelectMaxRounded);
    // Turns near into large: distance 0 gives 4294967295 and distance 100 gives 4294967195.
    const auto complement = static_cast<std::uint32_t>(kShadowSelectMaxRounded - rounded);
    float value = static_cast<float>(complement) * kScoreDistanceWeight + radius * kScoreRadiusWeight +
                  light.GetShadowIntensity() * kScoreIntensityWeight;
    // A negative or NaN sum becomes 0, the smallest key, and such a light ranks last.
    if (!(value >= 0.0f))
        value = 0.0f;
    // The limit becomes 4294967296 as a float, and the largest float below it is 4294967040, so
    // the cast fits in 32 bits; anything at or above the limit gets 4294967295.
    key = value >= static_cast<float>(kShadowSelectMaxRounded) ? static_cast<std::uint64_t>(kShadowSelectMaxRounded)
                                                               : static_cast<std::uint64_t>(value);
}

void SceneView::GatherShadowLights(EffectRegistry& registry, std::vector<kor::shared_ptr<ShadowLight>>& candidates,
                                   PointLightShadowsEffect& effect, const RenderList& list)
{
    // Neither sort below is stable, so lights with equal keys may swap ranks between frames.
    const auto largerKey = [](const kor::shared_ptr<ShadowLight>& a, const kor::shared_ptr<ShadowLight>& b) {
        return a->m_shadowKey > b->m_shadowKey;
    };
    const PointLightShadowSettings& settings = effect.m_settings;
    PointLightShadowCasterPool* pool = effect.GetCasterPool();
    const bool volumetric = ShadowSelectVolumetricOn(registry);
    const math::Vector3& camera = list.m_view.position;
    // The index is the light's rank, so this may only run on a part of the list that is already
    // sorted.
    const auto select = [&](std::size_t i) {
        ShadowLight& light = *candidates[i];
        // A caster held from an earlier frame is kept. Without a pool, or when the lease yields
        // null, a light without one is flagged but not recorded.
        if (light.GetShadowCaster() == nullptr && pool != nullptr) {
            if (PointLightShadowCaster* caster = pool->Lease())
                light.SetShadowCaster(caster);
        }
        light.SetBeyondCap(i >= settings.casterCount);
        PointLightShadowCaster* caster = light.GetShadowCaster();
        if (caster == nullptr)
            return;
        const math::Vector3 p = light.m_shadowPosition;
        const float radius = light.GetShadowRadius();
        // A camera inside the light's sphere counts as full size without projecting it.
        const float t = radius * radius > (camera - p).LengthSquared()
                            ? 1.0f
                            : 2.0f * math::Sphere{p, radius}.ProjectedSize(list.m_view.view, list.m_view.projection);
        const std::int32_t level = ShadowSelectLevel(t, settings.levelBias, caster->levelCount);
        if (level != caster->level)
            caster->SetLevel(level);
        m_frameShadowLights.push_back({caster, p, radius, light.m_shadowKey, light.m_shadowDistance});
        // Reached only by lights with a caster. The entry holds the light weakly, so this list
        // does not prolong its life.
        if (volumetric && light.IsVolumetric() && light.GetScatteringAmount() > 0.0f && !IsVolumetricCurrent(&light))
            m_currentVolumetric.push_back({weak_ptr<ShadowLight>(candidates[i]), 0.0f, 0.0f,
                                           VolumetricLightEntry::kFadingIn});
    };
    // The lights within the cap in key order first. Past the cap the order only tells which lights
    // take the casters still free and in which order the holders are recorded: without either, those
    // lights are only flagged.
    const std::size_t head = std::min<std::size_t>(settings.casterCount, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(head), candidates.end(),
                      largerKey);
    for (std::size_t i = 0; i < head; ++i)
        select(i);
    // Read after the head has leased, so it counts only casters those lights left over.
    const bool casterFree = pool != nullptr && pool->GetLeasedCount() < pool->GetCap();
    const bool casterHeld = std::any_of(candidates.begin() + static_cast<std::ptrdiff_t>(head), candidates.end(),
                                        [](const kor::shared_ptr<ShadowLight>& light) {
                                            return light->GetShadowCaster() != nullptr;
                                        });
    if (!casterFree && !casterHeld) {
        for (std::size_t i = head; i < candidates.size(); ++i)
            candidates[i]->SetBeyondCap(true);
        return;
    }
    // The partial sort left no larger key in the tail than in the head, so sorting the tail alone
    // orders the whole list.
    std::sort(candidates.begin() + static_cast<std::ptrdiff_t>(head), candidates.end(), largerKey);
    for (std::size_t i = head; i < candidates.size(); ++i)
        select(i);
}

bool SceneView::IsVolumetricCurrent(const ShadowLight* light) const
{
    // Matches by object address; an entry whose light is gone locks to null and cannot match a
    // live light.
    return std::any_of(m_currentVolumetric.begin(), m_currentVolumetric.end(),
                       [light](const VolumetricLightEntry& entry) { return entry.light.Lock().Get() == light; });
}

// Fades, drops, publishes, then admits. A light admitted at the end is first published by the next
// call, once its fade has begun.
void SceneView::UpdateVolumetricLights(EffectRegistry& registry, float frameSeconds)
{
    for (VolumetricLightEntry& entry : m_activeVolumetric) {
        if (entry.state != VolumetricLightEntry::kFadingIn)
            continue;
        entry.fade += frameSeconds;
        // After 0.25 seconds the factor is 0.5; at 0.5 seconds it is 1 and the entry turns steady,
        // keeping that factor because later calls skip it.
        entry.factor = std::min(std::max(2.0f * entry.fade, 0.0f), 1.0f);
        if (entry.fade >= 0.5f) {
            entry.state = VolumetricLightEntry::kSteady;
            entry.fade = 0.0f;
        }
    }
    // A light that went (or stopped being volumetric, or is no longer admissible) is dropped; the
    // weak handle is never read past its light.
    for (VolumetricLightEntry& entry : m_activeVolumetric) {
        const kor::shared_ptr<ShadowLight> light = entry.light.Lock();
        // Removal is immediate, with no fade out; a light that comes back starts again from factor
        // 0.
        if (!light || !light->IsLightEnabled() || !light->IsVolumetric() || !(light->GetScatteringAmount() > 0.0f) ||
            !IsVolumetricCurrent(light.Get()))
            entry.state = VolumetricLightEntry::kRemove;
    }
    std::erase_if(m_activeVolumetric,
                  [](const VolumetricLightEntry& entry) { return entry.state == VolumetricLightEntry::kRemove; });

    if (auto* effect = FindEffect<VolumetricScatteringEffect>(registry, kShadowSelectScattering)) {
        effect->ClearLights();
        auto* shadows = FindEffect<PointLightShadowsEffect>(registry, kShadowSelectShadows);
        const PointLightShadowSettings settings = shadows != nullptr ? shadows->m_settings : PointLightShadowSettings{};
        const float span = settings.volumetricFadeEnd - settings.volumetricFadeStart;
        for (const VolumetricLightEntry& entry : m_activeVolumetric) {
            const kor::shared_ptr<ShadowLight> light = entry.light.Lock();
            if (!light || light->GetShadowCaster() == nullptr)
                continue;
            const float beyond = light->m_shadowDistance - settings.volumetricFadeStart;
            // With a fade from 50 to 100, distance 75 gives 0.5, and an entry factor of 0.5 then
            // publishes 0.25. A span of zero or less makes a hard step at the start distance and
            // avoids the division.
            const float faded = span > 0.0f ? std::min(std::max(beyond / span, 0.0f), 1.0f) : (beyond < 0.0f ? 0.0f : 1.0f);
            VolumetricPointLight record;
            light->GetShaderParameters(record.parameters);
            record.factor = (1.0f - faded) * entry.factor;
            // A refused record ends the publishing for this frame; the remaining lights stay
            // active.
            if (!effect->AddLight(record))
                break;
        }
    }

    // The current list follows the shadow ranking, so free places go to the best ranked lights
    // first. A newcomer does not displace an active light, whatever its rank.
    for (const VolumetricLightEntry& entry : m_currentVolumetric) {
        if (m_activeVolumetric.size() >= kMaxVolumetricLights)
            break;
        const kor::shared_ptr<ShadowLight> light = entry.light.Lock();
        if (!light || light->GetShadowCaster() == nullptr)
            continue;
        const bool active =
            std::any_of(m_activeVolumetric.begin(), m_activeVolumetric.end(),
                        [&light](const VolumetricLightEntry& a) { return a.light.Lock().Get() == light.Get(); });
        if (!active)
            m_activeVolumetric.push_back(entry);
    }
}

}  // namespace kor::graphics
