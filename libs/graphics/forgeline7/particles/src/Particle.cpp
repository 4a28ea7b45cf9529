/*
 * Keeps particles as parallel arrays in which index i refers to the same particle, with vertex
 * data stored four times over, once for each corner of a quad. AddParticle appends to the
 * simulation arrays and the vertex arrays together, while AppendEmitterParticles fills the vertex
 * arrays alone. Removal goes through ForEachArray so that the indices stay aligned, after
 * CheckInvariant has compared two of the sizes. The setters rewrite all four corner copies, which
 * lets the getters read just the first.
 */
#include "graphics/forgeline7/particles/ParticleArrays.h"

#include "heap/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kor::graphics {

namespace {

// Steps of the 16-bit angle per radian: a full turn of 2 pi comes to about 65535, so one circle
// spans the range of the packed field.
constexpr float kParticleRotationUnits = 10430.21875f;

template <class T>
QuadValues<T> QuadOf(const T& value)
{
    return {value, value, value, value};
}

// Doubling growth (to 1 from empty), as every array of the set grows.
template <class T>
void PushGrowing(ParticleVector<T>& array, const T& value)
{
    // Reserving before the push fixes the growth sequence at 1, 2, 4, 8 instead of leaving it to
    // push_back.
    if (array.size() == array.capacity())
        array.reserve(array.empty() ? 1 : array.capacity() * 2);
    array.push_back(value);
}

template <class T>
void ReserveExactly(ParticleVector<T>& array, std::size_t n)
{
    // Capacity is never reduced here, so a smaller n leaves the array as it is.
    if (array.capacity() < n)
        array.reserve(n);
}

}  // namespace

std::uint16_t ParticleArrays::RotationBits(float radians)
{
    // Truncation toward zero; a product outside the 32-bit range keeps the bits of its 64-bit form,
    // and one no integer holds (content angles beyond any sense, or NaN) gives 0.
    const double product = static_cast<double>(radians * kParticleRotationUnits);
    // The negated comparison also catches NaN, and the bound lies below 2^63, so the cast that
    // follows is defined.
    if (!(std::fabs(product) < 9.0e18))
        return 0;
    // Masking wraps negative angles: -1 radian gives -10430 after truncation, whose low 16 bits
    // are 55106.
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(product) & 0xFFFF);
}

// Takes a generic callable because the element types differ. m_beams and m_operatorState are not
// visited, so Clear empties them itself.
template <class Fn>
void ParticleArrays::ForEachArray(Fn&& fn)
{
    fn(m_seeds);
    fn(m_normalisedAges);
    fn(m_ageRates);
    fn(m_rotations);
    fn(m_sortKeys);
    fn(m_positionsAndCreationTimes);
    fn(m_offsets);
    fn(m_upAxes);
    // Adding particles does not fill the forward axes, so they may be empty while the other arrays
    // are not; removing an element from them would then index an empty array.
    if (!m_forwardAxes.empty())
        fn(m_forwardAxes);
    fn(m_velocitiesAndUVScrollOffsets);
    fn(m_colours);
    fn(m_materialSlotsAndRotations);
    fn(m_uvAnimationData);
}

void ParticleArrays::CheckInvariant() const
{
    KOR_ASSERT(m_seeds.size() == m_positionsAndCreationTimes.size(),
               "m_seeds.size() == m_positionsAndCreationTimes.size()");
}

// Appends one element to each per-particle array except m_forwardAxes. The order of the pushes is
// free, but leaving one out would shift that array against the others.
void ParticleArrays::AddParticle(float seed, float normalisedAge, float lifetime, const math::Vector3& position,
                                 const math::Vector3& velocity, const math::Vector3& upAxis, float width,
                                 float height, std::uint32_t colour, std::uint16_t materialSlot, float rotation,
                                 std::uint32_t uvAnimationData, float creationTime)
{
    PushGrowing(m_seeds, seed);
    PushGrowing(m_normalisedAges, normalisedAge);
    // The floor keeps the rate finite: a lifetime of 0.5 gives 2 per time unit, and zero or
    // negative lifetimes give about 1000.
    PushGrowing(m_ageRates, 1.0f / std::max(0.001f, lifetime));
    PushGrowing(m_rotations, rotation);
    PushGrowing(m_sortKeys, ParticleSortKey{});
    PushGrowing(m_positionsAndCreationTimes, QuadOf(ParticleVec4{position.x, position.y, position.z, creationTime}));
    // Splitting by shifts puts the top byte first whatever the machine's byte order: 0x11223344 is
    // stored as 11, 22, 33, 44.
    const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(colour >> 24),
                                            static_cast<std::uint8_t>(colour >> 16),
                                            static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour)};
    PushGrowing(m_colours, QuadOf(bytes));
    PushGrowing(m_velocitiesAndUVScrollOffsets, QuadOf(ParticleVec4{velocity.x, velocity.y, velocity.z, -1.0f}));
    PushGrowing(m_upAxes, QuadOf(upAxis));
    const float w = width * 0.5f;
    const float h = height * 0.5f;
    // Corner 2 holds the positive half extents, and code that reads a particle's size back depends
    // on this corner order.
    PushGrowing(m_offsets, QuadValues<std::array<float, 2>>{{{-w, -h}, {w, -h}, {w, h}, {-w, h}}});
    // The rotation fills the high 16 bits and the material slot the low 16: 1 radian with slot 3
    // packs to 0x28BE0003. Widening before the shift keeps large rotations out of signed overflow.
    PushGrowing(m_materialSlotsAndRotations,
                QuadOf(static_cast<std::uint32_t>(RotationBits(rotation)) << 16 | materialSlot));
    PushGrowing(m_uvAnimationData, QuadOf(uvAnimationData));
}

void ParticleArrays::Reserve(std::size_t n)
{
    ReserveExactly(m_seeds, n);
    ReserveExactly(m_normalisedAges, n);
    ReserveExactly(m_ageRates, n);
    ReserveExactly(m_rotations, n);
    ReserveExactly(m_sortKeys, n);
    ReserveVertexData(n);
}

// Covers the same seven arrays that AppendEmitterParticles resizes, so a set used just for drawing
// need not allocate simulation arrays.
void ParticleArrays::ReserveVertexData(std::size_t n)
{
    ReserveExactly(m_positionsAndCreationTimes, n);
    ReserveExactly(m_offsets, n);
    ReserveExactly(m_velocitiesAndUVScrollOffsets, n);
    ReserveExactly(m_colours, n);
    ReserveExactly(m_materialSlotsAndRotations, n);
    ReserveExactly(m_uvAnimationData, n);
    ReserveExactly(m_upAxes, n);
}

void ParticleArrays::Clear()
{
    ForEachArray([](auto& array) { array.clear(); });
    m_forwardAxes.clear();
    m_beams.clear();
    m_operatorState.clear();
}

// Moves the last particle into slot i, so the cost does not depend on the count but the order
// changes. A caller walking forwards must look at index i again. The index must be below the
// count.
void ParticleArrays::RemoveSwap(std::size_t i)
{
    CheckInvariant();
    ForEachArray([i](auto& array) {
        array[i] = array.back();
        array.pop_back();
    });
}

// Shifts the later particles down by one in each visited array, which costs more than RemoveSwap
// but keeps their order.
void ParticleArrays::RemoveOrdered(std::size_t i)
{
    CheckInvariant();
    ForEachArray([i](auto& array) { array.erase(array.begin() + static_cast<std::ptrdiff_t>(i)); });
}

// The range is half open: first 2 and last 5 erase particles 2, 3 and 4, and the old particle 5
// becomes particle 2.
void ParticleArrays::EraseRange(std::size_t first, std::size_t last)
{
    CheckInvariant();
    if (first == last)
        return;
    ForEachArray([first, last](auto& array) {
        array.erase(array.begin() + static_cast<std::ptrdiff_t>(first),
                    array.begin() + static_cast<std::ptrdiff_t>(last));
    });
}

// Seeds, ages, age rates, rotations and sort keys get no entries here, so after a non-empty append
// the sizes compared by CheckInvariant no longer agree.
void ParticleArrays::AppendEmitterParticles(const EmitterParticle* particles, std::size_t count,
                                            std::uint16_t materialSlot)
{
    const std::size_t n = Count();
    m_velocitiesAndUVScrollOffsets.resize(n + count, QuadOf(ParticleVec4{0.0f, 0.0f, 0.0f, -1.0f}));
    m_uvAnimationData.resize(n + count, QuadOf(std::uint32_t{0}));
    // The creation times and up axes of these particles are not used by their batches: zero them.
    m_positionsAndCreationTimes.resize(n + count);
    m_colours.resize(n + count);
    m_offsets.resize(n + count);
    m_materialSlotsAndRotations.resize(n + count);
    m_upAxes.resize(n + count);
    for (std::size_t j = 0; j < count; ++j) {
        const EmitterParticle& p = particles[j];
        const std::size_t i = n + j;
        for (ParticleVec4& v : m_positionsAndCreationTimes[i]) {
            v.x = p.position.x;
            v.y = p.position.y;
            v.z = p.position.z;
        }
        m_colours[i] = QuadOf(std::array<std::uint8_t, 4>{p.colour[0], p.colour[1], p.colour[2], p.colour[3]});
        // The size is used as a half extent without halving: size 2 spans 4 units, where a width
        // of 2 in AddParticle spans 2.
        const float s = p.size;
        m_offsets[i] = QuadValues<std::array<float, 2>>{{{-s, -s}, {s, -s}, {s, s}, {-s, s}}};
        m_materialSlotsAndRotations[i] =
            QuadOf(static_cast<std::uint32_t>(RotationBits(p.rotation)) << 16 | materialSlot);
    }
}

// The w component carries the creation time and is left untouched.
void ParticleArrays::SetPosition(std::size_t i, const math::Vector3& p)
{
    for (ParticleVec4& v : m_positionsAndCreationTimes[i]) {
        v.x = p.x;
        v.y = p.y;
        v.z = p.z;
    }
}

void ParticleArrays::SetVelocity(std::size_t i, const math::Vector3& velocity)
{
    for (ParticleVec4& v : m_velocitiesAndUVScrollOffsets[i]) {
        v.x = velocity.x;
        v.y = velocity.y;
        v.z = velocity.z;
    }
}

void ParticleArrays::SetUVScrollOffset(std::size_t i, float offset)
{
    for (ParticleVec4& v : m_velocitiesAndUVScrollOffsets[i])
        v.w = offset;
}

void ParticleArrays::SetColour(std::size_t i, const std::uint8_t rgba[4])
{
    m_colours[i] = QuadOf(std::array<std::uint8_t, 4>{rgba[0], rgba[1], rgba[2], rgba[3]});
}

void ParticleArrays::SetSize(std::size_t i, float width, float height)
{
    const float w = width * 0.5f;
    const float h = height * 0.5f;
    m_offsets[i] = QuadValues<std::array<float, 2>>{{{-w, -h}, {w, -h}, {w, h}, {-w, h}}};
}

// Changes the packed angle alone and keeps the material slot; a caller that also wants the angle
// in m_rotations to match must write it separately.
void ParticleArrays::SetRotationBits(std::size_t i, std::uint16_t bits)
{
    for (std::uint32_t& word : m_materialSlotsAndRotations[i])
        word = (word & 0xFFFFu) | static_cast<std::uint32_t>(bits) << 16;
}

void ParticleArrays::SetMaterialSlot(std::size_t i, std::uint16_t slot)
{
    for (std::uint32_t& word : m_materialSlotsAndRotations[i])
        word = (word & 0xFFFF0000u) | slot;
}

void ParticleArrays::SetUpAxis(std::size_t i, const math::Vector3& axis)
{
    m_upAxes[i] = QuadOf(axis);
}

// Needs m_forwardAxes to have an element i already, since this method does not grow the array.
void ParticleArrays::SetForwardAxis(std::size_t i, const math::Vector3& axis)
{
    m_forwardAxes[i] = QuadOf(axis);
}

math::Vector3 ParticleArrays::GetPosition(std::size_t i) const
{
    const ParticleVec4& v = m_positionsAndCreationTimes[i][0];
    return {v.x, v.y, v.z};
}

math::Vector3 ParticleArrays::GetVelocity(std::size_t i) const
{
    const ParticleVec4& v = m_velocitiesAndUVScrollOffsets[i][0];
    return {v.x, v.y, v.z};
}

}  // namespace kor::graphics
