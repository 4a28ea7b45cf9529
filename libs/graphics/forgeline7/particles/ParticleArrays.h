#pragma once

#include "core/math/Vector.h"
#include "heap/Memory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <utility>
#include <vector>

namespace kor::graphics {

// Storage of the particle arrays and their containers: 16-byte aligned blocks from the program's
// allocator (a failed allocation stops the process there), so block copies into vertex buffers and
// vector loads need no alignment fix-ups.
template <class T>
struct ParticleAllocator {
    using value_type = T;
    static constexpr std::size_t kAlignment = alignof(T) > 16 ? alignof(T) : 16;
    ParticleAllocator() = default;
    template <class U>
    ParticleAllocator(const ParticleAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(memory::AllocateAligned(n * sizeof(T), kAlignment));
    }
    void deallocate(T* p, std::size_t) noexcept { memory::Deallocate(p); }
    template <class U>
    bool operator==(const ParticleAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using ParticleVector = std::vector<T, ParticleAllocator<T>>;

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
    ParticleVector<math::Vector3> points;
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

    ParticleVector<float> m_seeds;
    ParticleVector<float> m_normalisedAges;
    ParticleVector<float> m_ageRates;
    ParticleVector<float> m_rotations;
    ParticleVector<ParticleSortKey> m_sortKeys;
    ParticleVector<QuadValues<ParticleVec4>> m_positionsAndCreationTimes;
    ParticleVector<QuadValues<std::array<float, 2>>> m_offsets;
    ParticleVector<QuadValues<math::Vector3>> m_upAxes;
    ParticleVector<QuadValues<math::Vector3>> m_forwardAxes;
    ParticleVector<QuadValues<ParticleVec4>> m_velocitiesAndUVScrollOffsets;
    ParticleVector<QuadValues<std::array<std::uint8_t, 4>>> m_colours;
    ParticleVector<QuadValues<std::uint32_t>> m_materialSlotsAndRotations;
    ParticleVector<QuadValues<std::uint32_t>> m_uvAnimationData;
    ParticleVector<ParticleBeamRecord> m_beams;
    using OperatorStateMap =
        std::map<const void*, ParticleVector<ParticleOperatorRecord>, std::less<const void*>,
                 ParticleAllocator<std::pair<const void* const, ParticleVector<ParticleOperatorRecord>>>>;
    OperatorStateMap m_operatorState;

private:
    template <class Fn>
    void ForEachArray(Fn&& fn);
    void CheckInvariant() const;
};

}  // namespace kor::graphics
