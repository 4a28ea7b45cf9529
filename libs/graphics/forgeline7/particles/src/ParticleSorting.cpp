/*
 * Orders the particles of a system from far to near for a given view. SortForView computes a
 * distance key per particle, sorts the keys of each emitter and lets ApplyOrder move all particle
 * arrays into that order. The view and the result are cached under a mutex, so a repeated view
 * costs nothing until InvalidateSortCache is called. Emitters that need no order only add to the
 * distance range that decides whether there is anything to sort.
 */
#include "graphics/forgeline7/particles/ParticleArrays.h"
#include "graphics/forgeline7/particles/ParticleDefinition.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"

#include "graphics/animation/BoneTransform.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <memory>

namespace kor::graphics {
namespace {

constexpr std::size_t kSortStackElements = 512;

template <class T>
void ReorderParticleArray(ParticleVector<T>& array, const ParticleVector<ParticleSortKey>& keys)
{
    const std::size_t n = array.size();
    // Element j comes from place keys[j].index: indices 2, 0, 1 turn a, b, c into c, a, b. The
    // temporary is needed because writing in place would overwrite elements still to be read.
    const auto gather = [&](T* temporary) {
        for (std::size_t j = 0; j < n; ++j)
            temporary[j] = array[keys[j].index];
        std::copy(temporary, temporary + n, array.begin());
    };
    if (n <= kSortStackElements) {
        std::array<T, kSortStackElements> temporary;
        gather(temporary.data());
    } else {
        const std::unique_ptr<T[]> temporary(new T[n]);
        gather(temporary.get());
    }
}

// Distance to the view plane without its sign, so a point 3 behind the plane gets the same key as
// one 3 in front.
float ParticleViewDepthKey(const math::Vector4& plane, const math::Vector3& p)
{
    return std::fabs(plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w);
}

// Keys of exactly 0 or FLT_MAX, and NaN, do not count towards the range.
void CountParticleSortKey(float key, float& lo, float& hi)
{
    if (!(key > 0.0f) || key == FLT_MAX)
        return;
    lo = std::min(lo, key);
    hi = std::max(hi, key);
}

}  // namespace

void ParticleArrays::ApplyOrder()
{
    const std::size_t n = m_sortKeys.size();
    // Every array below describes particle i at index i, so all must move by the same keys; a new
    // per-particle array has to be added here too. With a key count that differs from the particle
    // count nothing moves at all.
    if (n != Count())
        return;
    ReorderParticleArray(m_seeds, m_sortKeys);
    ReorderParticleArray(m_normalisedAges, m_sortKeys);
    ReorderParticleArray(m_ageRates, m_sortKeys);
    ReorderParticleArray(m_velocitiesAndUVScrollOffsets, m_sortKeys);
    ReorderParticleArray(m_rotations, m_sortKeys);
    ReorderParticleArray(m_positionsAndCreationTimes, m_sortKeys);
    ReorderParticleArray(m_offsets, m_sortKeys);
    ReorderParticleArray(m_colours, m_sortKeys);
    ReorderParticleArray(m_materialSlotsAndRotations, m_sortKeys);
    ReorderParticleArray(m_uvAnimationData, m_sortKeys);
    ReorderParticleArray(m_upAxes, m_sortKeys);
    if (!m_forwardAxes.empty())
        ReorderParticleArray(m_forwardAxes, m_sortKeys);
}

std::pair<float, float> ComputeParticleSortKeys(ParticleEmitterInstance& instance, const math::Vector4& plane,
                                                const math::Matrix4& systemTransform)
{
    const ParticleEmitterDefinition& def = *instance.m_definition;
    ParticleArrays& particles = instance.m_particles;
    const std::size_t n = particles.Count();
    if (particles.m_sortKeys.size() < n)
        particles.m_sortKeys.resize(n);
    float lo = FLT_MAX;
    float hi = -FLT_MAX;
    const bool unordered = def.m_renderType == 1 || def.m_settingA == 1;
    // Above 8 particles the eight corners of the bounds give the range more cheaply than the
    // particles would. Only the first key is written then, so these keys must not be sorted.
    if (unordered && n > 8) {
        for (int c = 0; c < 8; ++c) {
            math::Vector3 corner;
            instance.m_bounds.GetCorner(corner, c);
            CountParticleSortKey(ParticleViewDepthKey(plane, corner), lo, hi);
        }
        particles.m_sortKeys[0].distance = lo;
        return {lo, hi};
    }
    const bool local = (def.m_headerFlags & kParticleLocalSpace) != 0;
    const math::Matrix4 toWorld = local ? game::MultiplyMatrices(def.m_localTransform, systemTransform) : math::Matrix4{};
    for (std::size_t i = 0; i < n; ++i) {
        const ParticleVec4& first = particles.m_positionsAndCreationTimes[i][0];
        math::Vector3 p{first.x, first.y, first.z};
        if (local)
            p.Transform(toWorld);
        const float key = ParticleViewDepthKey(plane, p);
        particles.m_sortKeys[i] = {static_cast<std::uint32_t>(i), key};
        CountParticleSortKey(key, lo, hi);
    }
    // When no key counted, the range comes back inverted as FLT_MAX and -FLT_MAX, which
    // SortForView recognises.
    return {lo, hi};
}

// Has to follow any change to the particles that should show in the order, since SortForView does
// not notice such changes itself.
void ParticleSystem::InvalidateSortCache()
{
    const std::lock_guard lock(m_sortMutex);
    m_sortValid = 0;
}

bool ParticleSystem::SortForView(const math::Matrix4& view)
{
    const std::lock_guard lock(m_sortMutex);
    if (m_sortValid && view.Equals(m_sortView))
        return m_sortResult != 0;
    m_sortView = view;
    m_sortValid = 1;

    // The third column of the view matrix, which gives a point's view depth as a plane equation.
    const math::Vector4 plane{view.m[0][2], view.m[1][2], view.m[2][2], view.m[3][2]};
    float lo = FLT_MAX;
    float hi = -FLT_MAX;
    for (ParticleEmitterInstance& instance : m_emitters) {
        const auto [instanceLo, instanceHi] = ComputeParticleSortKeys(instance, plane, Transform());
        lo = std::min(lo, instanceLo);
        hi = std::max(hi, instanceHi);
    }
    // If no emitter had a countable key, hi is still -FLT_MAX and the test fails. That result is
    // cached as well.
    if (!(lo >= 0.0f && hi >= 0.0f)) {
        m_sortResult = 0;
        return false;
    }
    m_sortResult = 1;
    for (ParticleEmitterInstance& instance : m_emitters) {
        const ParticleEmitterDefinition& def = *instance.m_definition;
        // Must match the unordered test in ComputeParticleSortKeys, which may leave all keys but
        // the first unset.
        if (def.m_renderType == 1 || def.m_settingA == 1 || instance.m_particles.Count() == 0)
            continue;
        ParticleVector<ParticleSortKey>& keys = instance.m_particles.m_sortKeys;
        // NaN keys (particles at non-finite places) go last, so the order stays a strict weak one.
        const auto rank = [](float key) { return std::isnan(key) ? -FLT_MAX : key; };
        // Greater first puts the farthest particle in front: keys 3, NaN, 8 end as 8, 3, NaN.
        std::sort(keys.begin(), keys.end(), [&rank](const ParticleSortKey& a, const ParticleSortKey& b) {
            return rank(a.distance) > rank(b.distance);
        });
        instance.m_particles.ApplyOrder();
    }
    return true;
}

}  // namespace kor::graphics
