#pragma once

#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace kor::graphics {

class AttachedEffectSet;
class ParticleSystemManager;
struct ParticleEffector;
struct ParticleEmitterType;

// A model's emitter attachment: the emitter type it names (an index into the manager's table).
// Its object identifies the emitter within its set.
struct ParticleEmitterAttachment {
    std::int32_t emitterType = -1;
};

// A model's point attachment that carries an effector (an index into the manager's table).
struct ParticleEffectorAttachment {
    std::int32_t effector = -1;
};

// What the attached emitters ask of the world region: the five level heights at a point and whether
// two points lie on different tiles. Called from the update jobs; implementations must allow that.
class ParticleLevelQuery {
public:
    virtual ~ParticleLevelQuery() = default;
    // False while the heights are not known yet (ask again later).
    virtual bool GetLevelHeights(const math::Vector3& point, std::int32_t heights[5]) const = 0;
    virtual bool OnDifferentTiles(const math::Vector3& a, const math::Vector3& b) const = 0;
};

// The random source of one attached effect set: a Mersenne Twister of its own, so sets updated on
// different threads share no state.
class AttachedParticleRandom {
public:
    explicit AttachedParticleRandom(std::uint32_t seed) : m_engine(seed) {}
    std::uint32_t Next() { return static_cast<std::uint32_t>(m_engine()); }
    // (float)u × 2^-32 (it can reach 1.0).
    float Uniform();
    // a + (b - a) × uniform.
    float Between(float a, float b) { return a + (b - a) * Uniform(); }
    // Unbiased integer in [a, b] (inclusive).
    std::int32_t IntegerBetween(std::int32_t a, std::int32_t b);

private:
    std::mt19937 m_engine;
};

// One particle of an attached emitter. Colour channels are floats in 0..255 (what the fades change);
// colour is red in the top byte, alpha in the low byte.
struct AttachedParticle {
    math::Vector3 position;
    float viewDepth = 0.0f;
    math::Vector3 direction;
    float speed = 0.0f;
    float size = 0.0f;
    float age = 0.0f;
    float lifetime = 0.0f;
    float rotationSpeed = 0.0f;
    float channels[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float rotation = 0.0f;
    std::uint32_t colour = 0;
    std::uint8_t colourFading = 0;
    std::uint8_t alphaFading = 0;
    std::uint8_t directionChanged = 0;
};

// An effector instance of a set: one per point attachment of the model, placed by the model code.
struct AttachedEffector {
    shared_ptr<ParticleEffectorAttachment> attachment;
    const ParticleEffector* effector = nullptr;
    math::Vector3 worldPosition;
    math::Vector3 worldDirection;
};

// The live emitter of one emitter attachment: placed on a triangle of the model every frame, it
// spawns particles at random points of the triangle and simulates them on the CPU in steps of at
// most 0.02 s. Updated by the one job that updates its set.
class AttachedEmitter {
public:
    static constexpr std::size_t kMaxParticles = 2049;
    static constexpr std::int32_t kUnplacedUpdatesToStop = 50;

    AttachedEmitter(shared_ptr<ParticleEmitterAttachment> attachment, ParticleSystemManager* manager,
                    AttachedEffectSet* set);
    AttachedEmitter(AttachedEmitter&&) noexcept = default;
    AttachedEmitter& operator=(AttachedEmitter&&) noexcept = default;

    // The triangle's corners in world space this frame.
    void Place(const math::Vector3& a, const math::Vector3& b, const math::Vector3& c, bool hidden);
    // One frame; bounds arrives empty and leaves holding the particles' box. True when the emitter
    // has expired (not placed for 50 updates and without particles) and is to be removed.
    bool Update(float dt, math::AABB& bounds);
    // View depth of every particle (x c0 + y c1 + z c2 + c3); the smallest and largest above 0 and
    // below FLT_MAX, or (FLT_MAX, -FLT_MAX).
    std::pair<float, float> ComputeViewDepths(const float column[4]);
    // Shifts the particles and the stored corners (the entity moved a short way).
    void Translate(const math::Vector3& offset);
    // No more spawning (the owner went away); the particles live on.
    void Stop() { m_stopped = true; }
    // The manager is going: its tables and level query are no longer read.
    void ForgetManager()
    {
        m_manager = nullptr;
        m_type = nullptr;
        m_levelQuery = nullptr;
    }

    // Calls fn(step) for each sub-step of dt: 0.02 s, the last one the remainder.
    template <class Fn>
    static void ForEachSubStep(float dt, Fn&& fn)
    {
        while (dt > 0.0f) {
            const float step = dt > 0.02f ? 0.02f : dt;
            fn(step);
            dt -= step;
        }
    }

    // The spawn point of two uniform draws: reflected into the triangle when r1 + r2 > 1, then
    // r1 a + r2 b + (1 - r1 - r2) c.
    static math::Vector3 TrianglePoint(const math::Vector3& a, const math::Vector3& b, const math::Vector3& c,
                                       float r1, float r2);

    const ParticleEmitterAttachment* AttachmentObject() const { return m_attachment.Get(); }
    const ParticleEmitterType* Type() const { return m_type; }
    const std::vector<AttachedParticle>& Particles() const { return m_particles; }
    std::vector<AttachedParticle>& Particles() { return m_particles; }
    bool IsHidden() const { return m_hidden != 0; }
    const math::Vector3& Normal() const { return m_normal; }
    const math::Vector3& Centre() const { return m_centre; }

    // Exposed for tests: one spawn and one simulation step.
    bool Spawn();
    math::AABB Step(float s);
    void UpdateGeometry();

    std::uint16_t m_materialSlot = 0;

private:
    AttachedParticleRandom& Random();

    shared_ptr<ParticleEmitterAttachment> m_attachment;
    const ParticleEmitterType* m_type = nullptr;
    ParticleSystemManager* m_manager = nullptr;
    AttachedEffectSet* m_set = nullptr;
    const ParticleLevelQuery* m_levelQuery = nullptr;
    std::int32_t m_levelHeights[5] = {0, 0, 0, 0, 0};
    std::uint8_t m_heightsKnown = 0;
    std::uint8_t m_heightsPending = 0;
    std::int32_t m_level = -1;
    math::Vector3 m_corners[3];
    math::Vector3 m_centre;
    math::Vector3 m_normal;
    std::uint8_t m_placed = 0;
    std::uint8_t m_geometryChanged = 1;
    std::uint8_t m_collapsed = 0;
    std::uint8_t m_hidden = 0;
    std::uint8_t m_stopped = 0;
    std::int32_t m_updateCount = 0;
    std::int32_t m_lastPlacement = 0;
    std::vector<AttachedParticle> m_particles;
    std::vector<std::uint32_t> m_globalEffectors;
    std::vector<std::int32_t> m_effectors;
    float m_spawnAccumulator = 0.0f;
    float m_azimuthBase = 0.0f;
    float m_azimuthRange = 0.0f;
    float m_polarBase = 0.0f;
    float m_polarRange = 0.0f;
};

}  // namespace kor::graphics
