#pragma once

#include "core/math/Matrix.h"
#include "core/math/OBB.h"
#include "graphics/forgeline7/particles/ParticleStepState.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::io {
class ByteReader;
}
namespace kor::math {
struct AABB;
}  // namespace kor::math

namespace kor::graphics {

class ParticleArrays;
class ParticleEmitterDefinition;

inline constexpr int kParticleOperatorTypeCount = 18;

// One step of an emitter's operator list. Operators are decoded once and then shared read-only by
// every instance of their definition on any update thread: Apply keeps its per-instance state in
// the accumulator or the particle arrays only.
class ParticleOperator {
public:
    explicit ParticleOperator(int type) : m_type(type) {}
    virtual ~ParticleOperator() = default;
    // Reads the operator's data (after its type byte); false when the bytes run out or hold a value
    // valid files never do.
    virtual bool Decode(int version, io::ByteReader& reader) = 0;
    virtual void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
                       ParticleArrays& particles) const = 0;
    virtual void DebugDraw() const {}
    // The spawn region of the spawning operators; false for the others.
    virtual bool GetBounds(math::AABB&) const { return false; }
    virtual bool GetOrientedBounds(math::OBB&) const { return false; }

    int Type() const { return m_type; }

private:
    int m_type;
};

// Makes the operator of a type byte (0..17), or null for any other value.
std::unique_ptr<ParticleOperator> MakeParticleOperator(int type);

class ParticleSystemDefinition;

// One emitter of a particle system definition: header values, the values derived from them and the
// operators in list order. Immutable once decoded.
class ParticleEmitterDefinition {
public:
    // Reads one emitter of a file of the given version; false when the data runs out, an operator
    // type byte is above 17, or a value valid files never hold is met (reported through error).
    bool Decode(const ParticleSystemDefinition* system, int version, io::ByteReader& reader, std::string* error);
    // Appends the oriented spawn region of each operator that has one, in list order (the entity
    // scene query tests them, moved by the system's transform).
    void CollectPickShapes(std::vector<math::OBB>& out) const;

    const ParticleSystemDefinition* m_system = nullptr;
    std::string m_name;
    std::uint32_t m_settingA = 0;
    std::uint32_t m_settingC = 0;
    std::uint32_t m_renderType = 0;
    std::uint32_t m_headerFlags = 0;
    std::uint32_t m_materialId = 3000;
    std::uint16_t m_maxParticles = 1000;
    std::uint32_t m_frameColumns = 0;
    std::uint32_t m_frameRows = 0;
    float m_uvScrollRate[2] = {0.0f, 0.0f};
    float m_uvScrollRange[2] = {0.0f, 0.0f};
    float m_uvRegionSize[2] = {0.0f, 0.0f};
    float m_radialFalloff[2] = {0.0f, 0.0f};
    std::uint32_t m_settingD = 0;
    float m_warmUpTime = 0.0f;
    float m_restartOffset = 0.0f;
    float m_duration = 1.0f;
    math::Matrix4 m_localTransform;
    std::vector<std::unique_ptr<ParticleOperator>> m_operators;
    std::uint32_t m_operatorTypes = 0;
    std::uint16_t m_particleCap = 0;
    bool m_repeats = false;
    std::uint32_t m_flags = 0;
};

// A decoded particle system definition file. Immutable once decoded; shared by live systems.
class ParticleSystemDefinition {
public:
    // Decodes a whole file; false (with the reason in *error when given) on any failure, in which
    // case the definition must be thrown away.
    bool Decode(io::ByteReader& reader, std::string* error = nullptr);

    std::uint8_t m_summaryFlags = 0;
    std::string m_name;
    std::uint8_t m_headerByte = 0;
    std::uint32_t m_emitterFlags = 0;
    std::vector<ParticleEmitterDefinition> m_emitters;
};

}  // namespace kor::graphics
