#pragma once

#include "core/math/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

// Byte builders of particle system definition files for tests and the test world: every operator
// type, curves of one and of several keys, spawn shapes and the format versions the decoder knows.
namespace kor::graphics::testing {

// Big-endian byte writer.
class ParticleBytes {
public:
    ParticleBytes& U8(std::uint32_t value);
    ParticleBytes& U16(std::uint32_t value);
    ParticleBytes& F32(float value);
    ParticleBytes& Vec3(const math::Vector3& v);
    // Versioned string: 0, the text, 0.
    ParticleBytes& String(const std::string& text);
    ParticleBytes& Append(const std::vector<std::uint8_t>& bytes);

    std::vector<std::uint8_t> bytes;
};

// One curve key: time, value components, handle time and handle components (the handle is not
// written for one-key curves).
struct CurveKeySpec {
    float t = 0.0f;
    std::vector<float> v;
    float ht = 0.0f;
    std::vector<float> hv;
};

// A curve of any kind (components = the value's size); one key writes time and value only.
void WriteCurve(ParticleBytes& out, const std::vector<CurveKeySpec>& keys);
// One-key curve of the given value.
void WriteConstantCurve(ParticleBytes& out, std::vector<float> value);
// Two-key straight curve from a at time 0 to b at time 1 (handles on the line).
void WriteLinearCurve(ParticleBytes& out, std::vector<float> a, std::vector<float> b);
void WriteSource(ParticleBytes& out, std::uint8_t kind, float offset, float scale);

struct ShapeSpec {
    std::uint8_t type = 0;
    std::uint8_t surfaceOnly = 0;
    math::Vector3 position;
    math::Vector3 angles;
    std::vector<float> sizes;  // by type: see the shape's encoded form
};
void WriteShape(ParticleBytes& out, const ShapeSpec& shape);

struct SpawnSpec {
    std::uint8_t flags = 0;
    ShapeSpec start{};
    ShapeSpec end{};
    float restartOffset = 0.0f;  // written for versions below 8
    float count = 10.0f;
    float period = 1.0f;
    float spacing = 0.0f;
    float maxJump = 2048.0f;
    float lifetimeMin = 1.0f;
    float lifetimeMax = 2.0f;
    float speedMin = 1.0f;
    float speedMax = 1.0f;
    float inheritFactor = 0.0f;
};
// Type byte 0 and its data.
std::vector<std::uint8_t> SpawnOperator(int version, const SpawnSpec& spec);

struct BeamSpec {
    ShapeSpec start{};
    ShapeSpec end{};
    float spacing = 100.0f;
    float particleSize = 10.0f;
    float lifetimeMin = 1.0f;
    float lifetimeMax = 1.0f;
    std::uint8_t flags = 0;
};
std::vector<std::uint8_t> BeamOperator(const BeamSpec& spec);

// A valid operator of each type 1..17 but 11 with simple non-trivial data (constant or straight
// curves); the emitter version matters for type 5 only (its alignment byte before version 8).
std::vector<std::uint8_t> SampleOperator(int type, int version);
std::vector<std::uint8_t> GravityOperator(float a, float b);
std::vector<std::uint8_t> ColourCurveOperator(std::uint8_t mode, std::vector<float> rgba);
std::vector<std::uint8_t> UVAnimationOperator(std::uint8_t modeIndex, std::uint8_t valueA, std::uint8_t valueB);

struct EmitterSpec {
    std::string name = "emitter";
    std::uint8_t settingA = 0;
    std::uint8_t settingC = 0;
    std::uint8_t renderType = 0;
    std::uint8_t headerFlags = 0;
    std::uint16_t materialId = 3000;
    std::uint16_t maxParticles = 1000;
    std::uint8_t frameA = 1;  // columns (version 4 and later) or frame count (before 4)
    std::uint8_t frameB = 1;  // rows, or columns before version 4
    float uvRate[2] = {0.0f, 0.0f};
    float uvRange[2] = {0.0f, 0.0f};
    float falloffRatio = 1.0f;
    std::uint8_t settingD = 0;
    float warmUp = 0.0f;
    float restartOffset = 0.0f;
    float duration = 1.0f;
    math::Vector3 translation;
    math::Vector3 angles;
    std::vector<std::vector<std::uint8_t>> operators;
};

std::vector<std::uint8_t> ParticleDefinitionFile(int version, const std::string& name, std::uint8_t headerByte,
                                                 const std::vector<EmitterSpec>& emitters);

// Version 8, three emitters using all eighteen operator types between them: a world-space
// fountain with window and distance spawning, a local-space emitter that repeats from a restart
// offset after a 0.1 s warm-up, and a following beam.
std::vector<std::uint8_t> EveryOperatorDefinition();

// Version 8, one emitter spawning 20 particles a second in a window over a cycle of a second, each
// living 0.5 s: a steady fire.
std::vector<std::uint8_t> SteadyFireDefinition(const std::string& name);

}  // namespace kor::graphics::testing
