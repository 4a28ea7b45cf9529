#pragma once

#include "core/math/Vector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace kor::graphics {

// Four copies of a per-vertex value, one per quad corner, so a whole emitter's vertex data goes to
// the GPU by one block copy per attribute.
template <class T>
using QuadValues = std::array<T, 4>;

struct ParticleVec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

struct ParticleSortKey {
    std::uint32_t index = 0;
    float distance = 0.0f;
};

// One beam (ribbon) of particles, owned by the beam operator: the last `count` particles of the
// beam belong to it.
struct ParticleBeamRecord {
    std::uint32_t count = 0;
    math::Vector3 startOffset;
    math::Vector3 endOffset;
    float lifetime = 0.0f;
    float creationTime = 0.0f;
    // The ideal point of each particle (following beams only), in particle order.
    std::vector<math::Vector3> points;
};

// Per-particle working state of one operator, matched to particles by index (removals do not move
// it). Operators define the meaning of the floats.
struct ParticleOperatorRecord {
    math::Vector3 target;
    math::Vector3 velocity;
    float timer = 0.0f;
};

// The live particles of one emitter instance as parallel arrays (particle i is element i of each).
// No lock: the owner serialises access (the update job of the particle's system, or the renderer's
// thread for its staging set).
class ParticleArrays {
public:
    // Emitter particle record of model-attached emitters, converted by AppendEmitterParticles.
    struct EmitterParticle {
        math::Vector3 position;
        std::uint8_t colour[4] = {255, 255, 255, 255};  // R, G, B, A
        float size = 0.0f;                              // half extent
        float rotation = 0.0f;                          // radians
    };

    std::size_t Count() const { return m_positionsAndCreationTimes.size(); }

    // Appends one particle. colour is R << 24 | G << 16 | B << 8 | A.
    void AddParticle(float seed, float normalisedAge, float lifetime, const math::Vector3& position,
                     const math::Vector3& velocity, const math::Vector3& upAxis, float width, float height,
                     std::uint32_t colour, std::uint16_t materialSlot, float rotation, std::uint32_t uvAnimationData,
                     float creationTime);

    // Capacity of every array but the forward axes for at least n particles.
    void Reserve(std::size_t n);
    // The same for the per-vertex arrays only.
    void ReserveVertexData(std::size_t n);
    // Count 0 (capacities kept); beams and operator state emptied.
    void Clear();

    // Constant time: the last particle takes i's place.
    void RemoveSwap(std::size_t i);
    // Later particles move down one place, keeping their order.
    void RemoveOrdered(std::size_t i);
    // Removes first .. last - 1, keeping the order of the rest.
    void EraseRange(std::size_t first, std::size_t last);

    // Appends attached-emitter particles as vertex data only (seeds, ages, rates, rotations, sort
    // keys and forward axes are not touched).
    void AppendEmitterParticles(const EmitterParticle* particles, std::size_t count, std::uint16_t materialSlot);

    // Writes one value into all four vertex copies.
    void SetPosition(std::size_t i, const math::Vector3& p);
    void SetVelocity(std::size_t i, const math::Vector3& v);
    void SetUVScrollOffset(std::size_t i, float offset);
    void SetColour(std::size_t i, const std::uint8_t rgba[4]);
    void SetSize(std::size_t i, float width, float height);
    void SetRotationBits(std::size_t i, std::uint16_t bits);
    void SetMaterialSlot(std::size_t i, std::uint16_t slot);
    void SetUpAxis(std::size_t i, const math::Vector3& axis);
    void SetForwardAxis(std::size_t i, const math::Vector3& axis);
    math::Vector3 GetPosition(std::size_t i) const;
    math::Vector3 GetVelocity(std::size_t i) const;

    // Reorders every per-particle array but the sort keys by the sort keys' particle indexes:
    // element j takes particle m_sortKeys[j].index. The forward axes only when present; beams and
    // operator state stay. Up to 512 particles reorder through the stack.
    void ApplyOrder();

    // Packed rotation: (int)(radians × 10430.21875), low 16 bits.
    static std::uint16_t RotationBits(float radians);

    std::vector<float> m_seeds;
    std::vector<float> m_normalisedAges;
    std::vector<float> m_ageRates;
    std::vector<float> m_rotations;
    std::vector<ParticleSortKey> m_sortKeys;
    std::vector<QuadValues<ParticleVec4>> m_positionsAndCreationTimes;
    std::vector<QuadValues<std::array<float, 2>>> m_offsets;
    std::vector<QuadValues<math::Vector3>> m_upAxes;
    std::vector<QuadValues<math::Vector3>> m_forwardAxes;
    std::vector<QuadValues<ParticleVec4>> m_velocitiesAndUVScrollOffsets;
    std::vector<QuadValues<std::array<std::uint8_t, 4>>> m_colours;
    std::vector<QuadValues<std::uint32_t>> m_materialSlotsAndRotations;
    std::vector<QuadValues<std::uint32_t>> m_uvAnimationData;
    std::vector<ParticleBeamRecord> m_beams;
    std::map<const void*, std::vector<ParticleOperatorRecord>> m_operatorState;

private:
    template <class Fn>
    void ForEachArray(Fn&& fn);
    void CheckInvariant() const;
};

}  // namespace kor::graphics
