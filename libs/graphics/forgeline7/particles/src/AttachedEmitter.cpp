/*
 * Simulates the particles that one triangle gives off. Place records the triangle, Update splits
 * the frame into sub-steps, and each sub-step first spawns what the rate allows and then runs Step
 * over the whole list. Geometry is derived lazily: Place and Translate only mark it changed, and
 * the next spawning sub-step recomputes it. Random numbers come from the owning set's generator,
 * so emitters of one set share a sequence. ComputeViewDepths fills in the depths by which the set
 * sorts the particles.
 */
#include "graphics/forgeline7/particles/AttachedEmitter.h"

#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/ParticleEmitterType.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <numbers>

namespace kor::graphics {
namespace {

constexpr float kAttachedTwoPi = 2.0f * std::numbers::pi_v<float>;
// A direction component beyond this is halved (and the speed doubled) before the particle moves.
constexpr float kAttachedDirectionLimit = 32767.0f;
// Halvings one rescale may take: enough for any finite float; non-finite directions stop at once.
constexpr int kAttachedMaxHalvings = 128;

bool AttachedIsSet(float value) { return value != kEmitterTypeUnset; }

// Red goes in the top byte and alpha in the lowest: 255, 128, 0, 64 gives 0xFF800040. Clamping
// first keeps a value such as 300 from spilling into the neighbouring channel.
std::uint32_t PackAttachedColour(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a)
{
    const auto byte = [](std::int32_t v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
    return byte(r) << 24 | byte(g) << 16 | byte(b) << 8 | byte(a);
}

}  // namespace

// The range is 0 to 1 with both ends included: converting the largest 32-bit draws to float rounds
// them up to 4294967296.
float AttachedParticleRandom::Uniform()
{
    return static_cast<float>(Next()) * (1.0f / 4294967296.0f);
}

// Both ends are included. The draw is multiplied by the number of values n, and the upper 32 bits
// of the product are the offset: for 10 to 15, n is 6, and a draw of 3000000000 gives offset 4, so
// 14.
std::int32_t AttachedParticleRandom::IntegerBetween(std::int32_t a, std::int32_t b)
{
    const std::uint32_t u = Next();
    const std::uint64_t n = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a) + 1;
    // The full 32-bit range takes the draw as it is; unsigned addition wraps without overflow.
    if (n == (1ull << 32))
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + u);
    // Reached when b is below a: n becomes zero or wraps to a huge number, and a is returned.
    if (n == 0 || n > (1ull << 32))
        return a;
    std::uint64_t m = n * u;
    // This is 2^32 modulo n. Products whose low half falls below it are drawn again, since they
    // would make some values slightly more likely than others.
    const std::uint32_t threshold = static_cast<std::uint32_t>((0x100000000ull - n) % n);
    while (static_cast<std::uint32_t>(m) < threshold)
        m = n * Next();
    return static_cast<std::int32_t>(a + static_cast<std::int64_t>(m >> 32));
}

// Type and level query are looked up here and not again. A type index outside the table leaves
// m_type null, and such an emitter does not spawn.
AttachedEmitter::AttachedEmitter(shared_ptr<ParticleEmitterAttachment> attachment, ParticleSystemManager* manager,
                                 AttachedEffectSet* set)
    : m_attachment(std::move(attachment)), m_manager(manager), m_set(set)
{
    if (!m_attachment)
        return;
    if (m_manager) {
        m_levelQuery = m_manager->GetLevelQuery();
        const std::vector<ParticleEmitterType>& types = m_manager->EmitterTypes();
        const std::int32_t index = m_attachment->emitterType;
        if (index >= 0 && static_cast<std::size_t>(index) < types.size())
            m_type = &types[static_cast<std::size_t>(index)];
    }
    m_particles.reserve(128);
    if (m_type) {
        m_globalEffectors.assign(m_type->m_globalEffectors.begin(), m_type->m_globalEffectors.end());
        // Both kinds share one signed list: id 5 is stored as 6 when normal and as -6 when wide.
        // Adding one keeps id 0 distinct, as 1 and -1. Step decodes this.
        for (std::uint16_t id : m_type->m_effectors)
            m_effectors.push_back(static_cast<std::int32_t>(id) + 1);
        for (std::uint16_t id : m_type->m_wideConeEffectors)
            m_effectors.push_back(~static_cast<std::int32_t>(id));
    }
    // A random starting fraction keeps emitters created together from spawning in step.
    m_spawnAccumulator = Random().Uniform();
}

AttachedParticleRandom& AttachedEmitter::Random()
{
    if (m_set)
        return m_set->Random();
    // Emitters without a set share one sequence per thread, so no lock is needed.
    thread_local AttachedParticleRandom fallback(5489u);
    return fallback;
}

void AttachedEmitter::Place(const math::Vector3& a, const math::Vector3& b, const math::Vector3& c, bool hidden)
{
    m_hidden = hidden ? 1 : 0;
    const math::Vector3* corners[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        // Corners are compared so that a triangle placed again at the same spot does not cause its
        // geometry to be derived again.
        if (!(*corners[k] == m_corners[k])) {
            m_corners[k] = *corners[k];
            m_geometryChanged = 1;
        }
    }
    m_placed = 1;
    // Both edges from a must be shorter than about 0.0003. A collapsed triangle has no usable
    // normal, so Update stops spawning from it while its living particles carry on.
    m_collapsed = (b - a).LengthSquared() < 1e-7f && (c - a).LengthSquared() < 1e-7f ? 1 : 0;
    m_lastPlacement = m_updateCount;
}

// Returns true once the emitter can be dropped: its placements have lapsed and its last particle
// is gone. Before the first Place it does nothing and returns false, so a new emitter is not
// removed early.
bool AttachedEmitter::Update(float dt, math::AABB& bounds)
{
    if (!m_placed)
        return false;
    ++m_updateCount;
    // Counts updates, not time. If Place was last called at count 10 and the limit is N, updates
    // 11 to 9 + N still spawn, and from 10 + N on the particles only run out.
    const bool placedLately = m_updateCount < m_lastPlacement + kUnplacedUpdatesToStop;
    if (!placedLately && m_particles.empty())
        return true;
    // Asked again on each update until the query answers. While it is pending, Step leaves out the
    // level band, so old heights are not applied to the new place.
    if (m_levelQuery && m_heightsPending) {
        std::int32_t heights[5];
        if (m_levelQuery->GetLevelHeights(m_centre, heights)) {
            std::copy(heights, heights + 5, m_levelHeights);
            m_heightsPending = 0;
            m_heightsKnown = 1;
            m_level = 0;
            for (std::int32_t i = 0; i < 5; ++i) {
                if (static_cast<std::int32_t>(m_centre.y) >= m_levelHeights[i]) {
                    m_level = i;
                    break;
                }
            }
        }
    }
    ForEachSubStep(dt, [&](float s) {
        if (m_type && !m_stopped && placedLately && !m_collapsed) {
            // Must come before Spawn, which reads the normal and the angle bases.
            if (m_geometryChanged)
                UpdateGeometry();
            // Fractions carry over between sub-steps. With a rate of 30 and s of 0.02 each adds
            // 0.6, so 0.5 becomes 1.1: one particle spawns and 0.1 remains.
            m_spawnAccumulator += s * Random().Between(m_type->m_rateMin, m_type->m_rateMax);
            if (m_spawnAccumulator >= 1.0f) {
                const float n = std::floor(m_spawnAccumulator);
                m_spawnAccumulator -= n;
                for (float i = 0.0f; i < n; i += 1.0f) {
                    // The whole part is already subtracted, so spawns refused here are dropped,
                    // not saved up for later.
                    if (!Spawn())
                        break;
                }
            }
        }
        // New particles age and move within the sub-step that made them. Each Step covers the
        // whole list, so the bounds of the last one replace the earlier ones.
        bounds = Step(s);
    });
    return false;
}

void AttachedEmitter::UpdateGeometry()
{
    // Kept for the tile comparison at the end, after m_centre has been overwritten.
    const math::Vector3 previousCentre = m_centre;
    const math::Vector3& a = m_corners[0];
    const math::Vector3& b = m_corners[1];
    const math::Vector3& c = m_corners[2];
    m_centre = (a + b + c) * 0.33333334f;
    // The winding of the corners decides the side: swapping b and c turns the normal round.
    m_normal = math::Cross(b - a, c - a);
    m_normal.Normalise();
    if (m_type && (m_type->m_azimuthMax != 0.0f || m_type->m_polarMax != 0.0f)) {
        m_azimuthRange = m_type->m_azimuthMax - m_type->m_azimuthMin;
        // Starts half the range before the normal's heading, so a spread with minimum 0 is centred
        // on it: a maximum of 1 gives headings from -0.5 to +0.5 around the normal.
        m_azimuthBase = std::atan2(m_normal.z, m_normal.x) + m_type->m_azimuthMin - m_azimuthRange * 0.5f;
        m_polarRange = m_type->m_polarMax - m_type->m_polarMin;
        m_polarBase = m_type->m_polarMin -
                      std::atan2(m_normal.y, std::sqrt(m_normal.x * m_normal.x + m_normal.z * m_normal.z)) -
                      m_polarRange * 0.5f;
    }
    m_geometryChanged = 0;
    // Level heights are requested only when the centre has crossed to another tile.
    if (m_levelQuery && m_levelQuery->OnDifferentTiles(previousCentre, m_centre))
        m_heightsPending = 1;
}

bool AttachedEmitter::Spawn()
{
    // The size is tested before adding, so the list can reach 2049 particles.
    if (!m_type || m_particles.size() > 2048)
        return false;
    const ParticleEmitterType& t = *m_type;
    AttachedParticleRandom& random = Random();
    AttachedParticle p;
    // The order of the draws is part of the result: adding, removing or swapping one changes what
    // later particles of the whole set receive.
    p.lifetime = random.Between(t.m_lifetimeMin, t.m_lifetimeMax);
    p.speed = random.Between(t.m_speedMin, t.m_speedMax);
    p.size = random.Between(t.m_sizeMin, t.m_sizeMax);
    std::int32_t channels[4];
    if (t.m_linkedColourRandom) {
        // One draw for all four channels keeps the colour on the straight line between minimum and
        // maximum. Separate draws, as below, can mix a high red with a low green.
        const float r = random.Uniform();
        channels[0] = t.m_redMin + static_cast<std::int32_t>(static_cast<float>(t.m_redRange) * r);
        channels[1] = t.m_greenMin + static_cast<std::int32_t>(static_cast<float>(t.m_greenRange) * r);
        channels[2] = t.m_blueMin + static_cast<std::int32_t>(static_cast<float>(t.m_blueRange) * r);
        channels[3] = t.m_alphaMin + static_cast<std::int32_t>(static_cast<float>(t.m_alphaRange) * r);
    } else {
        channels[0] = random.IntegerBetween(t.m_redMin, t.m_redMax);
        channels[1] = random.IntegerBetween(t.m_greenMin, t.m_greenMax);
        channels[2] = random.IntegerBetween(t.m_blueMin, t.m_blueMax);
        channels[3] = random.IntegerBetween(t.m_alphaMin, t.m_alphaMax);
    }
    p.colour = PackAttachedColour(channels[0], channels[1], channels[2], channels[3]);
    // The float copies are read back from the packed, clamped colour. Fades work on them because a
    // byte would lose changes smaller than one.
    for (int i = 0; i < 4; ++i)
        p.channels[i] = static_cast<float>((p.colour >> (24 - 8 * i)) & 0xFFu);
    p.rotationSpeed = random.Between(t.m_rotationSpeedMin, t.m_rotationSpeedMax);
    // Equal limits use no draw. With steps k, the angle falls on a multiple of the range divided
    // by k: for 0 to 2 and k = 4, a draw of 0.5 gives floor(2.5) = 2 and so 1.0. Zero steps means
    // a continuous range.
    if (t.m_rotationMin == t.m_rotationMax) {
        p.rotation = t.m_rotationMin;
    } else {
        const float k = static_cast<float>(t.m_rotationSteps);
        if (k != 0.0f)
            p.rotation = t.m_rotationMin + std::floor((k + 1.0f) * random.Uniform()) * (t.m_rotationMax - t.m_rotationMin) / k;
        else
            p.rotation = random.Between(t.m_rotationMin, t.m_rotationMax);
    }
    // A fade needs both its time and its rate; the red rate answers for all three colour channels.
    p.colourFading = AttachedIsSet(t.m_colourFadeTime) && AttachedIsSet(t.m_redFadeRate) ? 1 : 0;
    p.alphaFading = AttachedIsSet(t.m_alphaFadeTime) && AttachedIsSet(t.m_alphaFadeRate) ? 1 : 0;

    // The same condition as in UpdateGeometry, which sets the angle bases only when it holds.
    if (t.m_azimuthMax != 0.0f || t.m_polarMax != 0.0f) {
        const float o = m_azimuthBase + m_azimuthRange * random.Uniform();
        float q = std::fmod(m_polarBase + m_polarRange * random.Uniform(), std::numbers::pi_v<float>);
        // fmod keeps the sign, so negative angles are lifted by pi. The sine of q is then not
        // negative, and o alone decides the horizontal heading.
        if (q < 0.0f)
            q += std::numbers::pi_v<float>;
        p.direction = {std::cos(o) * std::sin(q), std::cos(q), std::sin(o) * std::sin(q)};
    } else {
        p.direction = m_normal;
    }
    // Drawn into locals because C++ leaves the evaluation order of function arguments open, which
    // could swap the two.
    const float r1 = random.Uniform();
    const float r2 = random.Uniform();
    p.position = TrianglePoint(m_corners[0], m_corners[1], m_corners[2], r1, r2);
    m_particles.push_back(p);
    return true;
}

// Turns two draws into weights that sum to 1. Pairs beyond the diagonal are folded back, which
// keeps the spread even and the third weight from going negative: 0.75 and 0.5 become 0.25 and
// 0.5, leaving 0.25 for c.
math::Vector3 AttachedEmitter::TrianglePoint(const math::Vector3& a, const math::Vector3& b, const math::Vector3& c,
                                             float r1, float r2)
{
    if (r1 + r2 > 1.0f) {
        r1 = 1.0f - r1;
        r2 = 1.0f - r2;
    }
    return a * r1 + b * r2 + c * (1.0f - r1 - r2);
}

// Advances all particles by one sub-step and returns the box around the survivors. The order
// matters: expired particles leave before work is spent on them, pushes come before the motion
// that uses them, and bounds come after the last change of position or size. Without a type,
// particles only age and expire.
math::AABB AttachedEmitter::Step(float s)
{
    // 1. Age.
    for (AttachedParticle& p : m_particles)
        p.age += s;
    std::erase_if(m_particles, [](const AttachedParticle& p) { return p.lifetime <= p.age; });
    if (!m_type)
        return math::AABB::Empty();
    const ParticleEmitterType& t = *m_type;

    // 2. Speed change and drag.
    const float change = s * t.m_speedChangeRate;
    const bool hasTargetSpeed = AttachedIsSet(t.m_targetSpeed);
    for (AttachedParticle& p : m_particles) {
        const bool changing = hasTargetSpeed && t.m_speedChangeTime > p.age;
        if (changing)
            p.speed += change;
        if (t.m_dragMode == 1 || t.m_dragMode == 2) {
            const float d2 = (p.position - m_centre).LengthSquared();
            const float d = t.m_dragMode == 1 ? std::sqrt(d2) : d2;
            // The clamp limits the loss to the whole speed, so drag can stop a particle but not
            // reverse it. At distance 10 with s 0.02 and factor 0.5, mode 1 removes a tenth of the
            // speed; mode 2 uses 100 and removes all of it.
            p.speed -= std::min(std::max(d * s * t.m_dragFactor, 0.0f), 1.0f) * p.speed;
        }
    }

    // 3. Effectors of the set's point attachments.
    if (m_set && !m_effectors.empty()) {
        for (std::int32_t reference : m_effectors) {
            // Undoes the constructor's encoding: 6 and -6 both give id 5, the negative one with
            // the wider cone.
            const std::uint32_t target = static_cast<std::uint32_t>(reference < 0 ? ~reference : reference - 1);
            const float cone = reference < 0 ? 4.0f : 1.0f;
            for (const AttachedEffector& instance : m_set->Effectors()) {
                const ParticleEffector* e = instance.effector;
                if (!e || e->m_index != target)
                    continue;
                const math::Vector3 axis{instance.worldDirection.x, e->m_direction[1], instance.worldDirection.z};
                const bool coneTest = e->m_angle != 0.0f && e->m_angle != kAttachedTwoPi;
                // A negative strength turns the tested cone to the opposite side. Angles of zero
                // and a full turn skip the test.
                math::Vector3 w = coneTest && e->m_strength < 0.0f ? -axis : axis;
                w.Normalise();
                // Distance is measured in units of 16, and squared distance in units of 256 to
                // match. With parameter 2 at distance 8, mode 1 gives 1 and mode 2 gives 0.5.
                const float falloff = e->m_falloffMode == 1 ? e->m_falloffParameter / 16.0f
                                      : e->m_falloffMode == 2 ? e->m_falloffParameter / 256.0f
                                                              : 0.0f;
                for (AttachedParticle& p : m_particles) {
                    const math::Vector3 delta = p.position - instance.worldPosition;
                    float d2 = delta.LengthSquared();
                    // Compared with the squared distance, so m_range has to hold a squared value.
                    if (d2 > e->m_range)
                        continue;
                    float d = std::sqrt(d2);
                    // A particle exactly on the effector would divide by zero. With 1 instead,
                    // delta is still zero, so a radial push adds nothing.
                    if (d == 0.0f)
                        d = d2 = 1.0f;
                    // The cone factor scales the cosine before the comparison. For a limit of 0.8
                    // and a cosine of 0.25, a normal effector skips the particle, while a wide one
                    // compares 1.0 and acts on it.
                    if (coneTest && e->m_cosAngle > math::Dot(delta, w) / d * cone)
                        continue;
                    const float g = e->m_falloffMode == 1 ? d * falloff : e->m_falloffMode == 2 ? d2 * falloff : 0.0f;
                    // A radial push has the same strength at every distance within range; falloff
                    // enters only the directional one.
                    const math::Vector3 k = e->m_radial ? delta * (s * e->m_strength / d)
                                                        : math::Vector3{axis.x - g, axis.y - g, axis.z - g} * s;
                    // Mode 0 bends the direction, which lasts into later steps; other modes shift
                    // the position for this step only.
                    if (e->m_mode == 0) {
                        p.direction = p.direction + k;
                        p.directionChanged = 1;
                    } else {
                        p.position = p.position + k;
                    }
                }
            }
        }
    }

    // 4. Global effectors.
    if (m_manager) {
        const std::vector<ParticleEffector>& table = m_manager->Effectors();
        // These act on all particles, without range or cone test. Indices outside the table are
        // passed over.
        for (std::uint32_t index : m_globalEffectors) {
            if (index >= table.size())
                continue;
            const ParticleEffector& e = table[index];
            const math::Vector3 push = math::Vector3{e.m_direction[0], e.m_direction[1], e.m_direction[2]} * s;
            for (AttachedParticle& p : m_particles) {
                if (e.m_mode == 0) {
                    p.direction = p.direction + push;
                    p.directionChanged = 1;
                } else {
                    p.position = p.position + push;
                }
            }
        }
    }

    // 5. Motion.
    for (AttachedParticle& p : m_particles) {
        // Halving the direction while doubling the speed leaves their product, the velocity,
        // unchanged: 40000 at speed 2 becomes 20000 at speed 4.
        if (p.directionChanged) {
            for (int i = 0; i < kAttachedMaxHalvings; ++i) {
                const math::Vector3& v = p.direction;
                if (!(std::fabs(v.x) > kAttachedDirectionLimit || std::fabs(v.y) > kAttachedDirectionLimit ||
                      std::fabs(v.z) > kAttachedDirectionLimit))
                    break;
                p.direction = p.direction * 0.5f;
                p.speed *= 2.0f;
            }
            p.directionChanged = 0;
        }
        p.position = p.position + p.direction * (p.speed * s);
    }

    // 6. The vertical band of the floor levels.
    if (m_heightsKnown && !m_heightsPending && !(t.m_upperLevel == -2 && t.m_lowerLevel == -2)) {
        std::int32_t upper = INT_MAX;
        bool upperFromLevel = false;
        const std::int32_t upperLevel = t.m_upperLevel == -1 ? m_level : t.m_upperLevel;
        // The upper limit is the height of the next level, so 3 is the highest value that stays
        // within the five heights.
        if (upperLevel >= 0 && upperLevel <= 3) {
            upper = m_levelHeights[upperLevel + 1];
            upperFromLevel = true;
        }
        std::int32_t lower = INT_MIN;
        bool apply = true;
        const std::int32_t lowerLevel = t.m_lowerLevel == -1 ? m_level : t.m_lowerLevel;
        if (lowerLevel >= 0 && lowerLevel <= 4)
            lower = m_levelHeights[lowerLevel];
        else
            apply = upperFromLevel;
        if (apply) {
            const float lo = static_cast<float>(lower);
            const float hi = static_cast<float>(upper);
            std::erase_if(m_particles, [lo, hi](const AttachedParticle& p) {
                return p.position.y < lo || p.position.y >= hi;
            });
        }
    }

    // 7. Size change.
    if (t.m_sizeChangeTime > kEmitterTypeUnset) {
        for (AttachedParticle& p : m_particles) {
            if (t.m_sizeChangeTime > p.age)
                p.size += s * t.m_sizeChangeRate;
            else
                p.size = t.m_targetSize;
        }
    }

    // 8. Bounds.
    math::AABB bounds = math::AABB::Empty();
    for (const AttachedParticle& p : m_particles) {
        // Size counts as a half extent: a particle at height 10 with size 2 covers 8 to 12.
        bounds.ExtendPoint(p.position - math::Vector3{p.size, p.size, p.size});
        bounds.ExtendPoint(p.position + math::Vector3{p.size, p.size, p.size});
    }

    // 9. Colour and alpha fades, rotation.
    const float rates[3] = {t.m_redFadeRate, t.m_greenFadeRate, t.m_blueFadeRate};
    for (AttachedParticle& p : m_particles) {
        if (p.colourFading) {
            if (p.age >= t.m_colourFadeTime) {
                p.colourFading = 0;
                // The fade ends on the exact target colour while the alpha byte stays, because
                // alpha fades on its own schedule.
                p.colour = (t.m_targetColour & 0xFFFFFF00u) | (p.colour & 0xFFu);
            } else {
                std::uint32_t colour = p.colour & 0xFFu;
                for (int i = 0; i < 3; ++i) {
                    // The running value keeps its fraction and only the packed byte is cut off:
                    // with a rate of -30 and s of 0.02, 200 goes to 199.4 and then 198.8, packed
                    // as 199 and 198.
                    p.channels[i] = std::clamp(p.channels[i] + s * rates[i], 0.0f, 255.0f);
                    colour |= static_cast<std::uint32_t>(p.channels[i]) << (24 - 8 * i);
                }
                p.colour = colour;
            }
        }
        if (p.alphaFading) {
            if (p.age >= t.m_alphaFadeTime) {
                p.alphaFading = 0;
                p.colour = (p.colour & 0xFFFFFF00u) | (t.m_targetColour & 0xFFu);
            } else {
                p.channels[3] = std::clamp(p.channels[3] + s * t.m_alphaFadeRate, 0.0f, 255.0f);
                p.colour = (p.colour & 0xFFFFFF00u) | static_cast<std::uint32_t>(p.channels[3]);
            }
        }
        if (p.rotationSpeed != 0.0f) {
            // fmod keeps the sign, so negative angles get a full turn added: 0.1 minus 0.3 becomes
            // about 6.08.
            p.rotation = std::fmod(p.rotation - p.rotationSpeed * s, kAttachedTwoPi);
            if (p.rotation < 0.0f)
                p.rotation += kAttachedTwoPi;
        }
    }
    return bounds;
}

// Stores a depth in each particle but reports the range of those in front only. If there are none,
// the pair stays at FLT_MAX and -FLT_MAX, which SortForView takes as nothing to draw.
std::pair<float, float> AttachedEmitter::ComputeViewDepths(const float column[4])
{
    float lo = FLT_MAX;
    float hi = -FLT_MAX;
    for (AttachedParticle& p : m_particles) {
        p.viewDepth = p.position.x * column[0] + p.position.y * column[1] + p.position.z * column[2] + column[3];
        if (p.viewDepth > 0.0f && p.viewDepth != FLT_MAX) {
            lo = std::min(lo, p.viewDepth);
            hi = std::max(hi, p.viewDepth);
        }
    }
    return {lo, hi};
}

// The corners move along with the particles, so a following Place with equally shifted corners
// continues from the same spot.
void AttachedEmitter::Translate(const math::Vector3& offset)
{
    for (AttachedParticle& p : m_particles)
        p.position = p.position + offset;
    for (math::Vector3& corner : m_corners)
        corner = corner + offset;
    m_geometryChanged = 1;
}

}  // namespace kor::graphics
