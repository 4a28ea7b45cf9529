#pragma once

#include <cstdint>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::graphics {

// A float field of an emitter type that holds this value is unset (the smallest normal float).
inline constexpr float kEmitterTypeUnset = 1.1754944e-38f;

// One emitter type file of the particle archive (group 0), decoded from its opcode stream. Fields
// keep the units of the file; ParticleEmitterType::Build converts them.
struct ParticleEmitterTypeDefinition {
    // Reads opcodes up to opcode 0, then orders every pair so its first value is the smaller. False
    // when the data ends before opcode 0 (the record is then to be thrown away).
    bool Decode(std::uint32_t fileId, io::ByteReader& reader);

    std::int32_t m_index = -1;
    float m_angles[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::uint8_t m_opcode2Byte = 0;
    std::int32_t m_speedPair[2] = {0, 0};
    std::uint8_t m_dragMode = 0;
    std::uint8_t m_dragByte = 0;
    std::int32_t m_targetSpeedRaw = -1;
    std::uint8_t m_speedChangePercent = 100;
    std::int32_t m_sizePair[2] = {0, 0};
    std::int32_t m_targetSizeRaw = -1;
    std::uint8_t m_sizeChangePercent = 100;
    std::uint32_t m_colours[2] = {0, 0};  // ARGB
    std::uint8_t m_linkedColourRandom = 1;
    std::uint32_t m_targetColourRaw = 0xFFFFFFFFu;  // ARGB, all ones: unset
    std::uint8_t m_colourFadePercent = 100;
    std::uint8_t m_alphaFadePercent = 100;
    std::int32_t m_lifetimePair[2] = {0, 0};  // ticks of 20 ms
    std::int32_t m_ratePair[2] = {0, 0};
    std::int8_t m_upperLevel = -2;
    std::int8_t m_lowerLevel = -2;
    std::uint16_t m_settingE = 0;
    std::uint8_t m_opcode16Flags[2] = {1, 1};
    std::int32_t m_opcode16Pair[2] = {-1, -1};
    std::uint8_t m_opcode19Byte = 0;
    std::uint8_t m_switchA = 1;
    std::uint8_t m_firstList = 0;
    float m_rotationRange[2] = {0.0f, 0.0f};
    std::uint8_t m_rotationSteps = 0;
    std::uint8_t m_switchB = 1;
    std::uint8_t m_opcode33Flag = 0;
    std::uint8_t m_switchD = 1;
    std::uint8_t m_switchC = 0;
    std::int32_t m_material = -1;
    float m_rotationSpeedRange[2] = {0.0f, 0.0f};  // radians per tick
    std::vector<std::uint16_t> m_globalEffectors;
    std::vector<std::uint16_t> m_effectors;
    std::vector<std::uint16_t> m_wideConeEffectors;
};

// One effector file of the particle archive (group 1).
struct ParticleEffectorDefinition {
    // False when the data ends before opcode 0.
    bool Decode(io::ByteReader& reader);

    float m_angle = 0.0f;  // radians
    std::uint8_t m_opcode2Byte = 0;
    float m_vector[3] = {0.0f, 0.0f, 0.0f};
    std::uint8_t m_falloffMode = 0;
    std::int32_t m_falloffParameter = 0;
    std::uint8_t m_opcode6Byte = 0;
    std::uint8_t m_modeFlag = 0;
    std::uint8_t m_radialFlag = 0;
    std::uint8_t m_negateFlag = 0;
};

// The runtime emitter type the model-attached emitters read: rates per second, times in seconds,
// colours as RGBA words (red in the top byte), unset floats kEmitterTypeUnset.
struct ParticleEmitterType {
    // Fills the record from a decoded definition; the record starts at its defaults.
    void Build(std::int32_t index, const ParticleEmitterTypeDefinition& d);

    std::int32_t m_index = -1;
    float m_azimuthMin = 0.0f, m_azimuthMax = 0.0f;
    float m_polarMin = 0.0f, m_polarMax = 0.0f;
    float m_rateMin = 0.0f, m_rateMax = 0.0f;
    std::uint16_t m_settingE = 0;
    std::int8_t m_upperLevel = -2, m_lowerLevel = -2;
    std::uint8_t m_switchD = 1;
    float m_lifetimeMin = 0.0f, m_lifetimeMax = 0.0f;
    float m_speedMin = 0.0f, m_speedMax = 0.0f;
    float m_targetSpeed = kEmitterTypeUnset;
    float m_speedChangeTime = kEmitterTypeUnset;
    float m_speedChangeRate = kEmitterTypeUnset;
    std::uint8_t m_dragMode = 0;
    float m_dragFactor = 0.0f;
    float m_sizeMin = 0.0f, m_sizeMax = 0.0f;
    float m_targetSize = kEmitterTypeUnset;
    float m_sizeChangeTime = kEmitterTypeUnset;
    float m_sizeChangeRate = 0.0f;
    std::uint32_t m_colourMin = 0, m_colourMax = 0;
    std::uint8_t m_linkedColourRandom = 1;
    std::uint32_t m_targetColour = 0;
    float m_colourFadeTime = kEmitterTypeUnset;
    float m_alphaFadeTime = kEmitterTypeUnset;
    std::int32_t m_material = -1;
    std::uint8_t m_switchA = 1, m_switchB = 1, m_switchC = 0, m_firstList = 0;
    float m_rotationSpeedMin = 0.0f, m_rotationSpeedMax = 0.0f;  // radians per second
    float m_rotationMin = 0.0f, m_rotationMax = 0.0f;
    std::uint8_t m_rotationSteps = 0;
    std::vector<std::uint16_t> m_globalEffectors;
    std::vector<std::uint16_t> m_effectors;
    std::vector<std::uint16_t> m_wideConeEffectors;
    // Per channel: min, max and range (max - min before any swap).
    std::int32_t m_redMin = 0, m_redMax = 0, m_redRange = 0;
    std::int32_t m_greenMin = 0, m_greenMax = 0, m_greenRange = 0;
    std::int32_t m_blueMin = 0, m_blueMax = 0, m_blueRange = 0;
    std::int32_t m_alphaMin = 0, m_alphaMax = 0, m_alphaRange = 0;
    float m_redFadeRate = kEmitterTypeUnset;
    float m_greenFadeRate = kEmitterTypeUnset;
    float m_blueFadeRate = kEmitterTypeUnset;
    float m_alphaFadeRate = kEmitterTypeUnset;
};

// An effector of the manager's table, built from a decoded effector definition.
struct ParticleEffector {
    static ParticleEffector Build(std::uint32_t index, const ParticleEffectorDefinition& d);

    std::uint32_t m_index = 0;
    float m_direction[3] = {0.0f, 0.0f, 0.0f};
    float m_strength = 0.0f;
    float m_range = 0.0f;
    float m_angle = 0.0f;
    float m_cosAngle = 1.0f;
    std::uint32_t m_mode = 0;
    std::uint32_t m_radial = 0;
    std::uint32_t m_falloffMode = 0;
    float m_falloffParameter = 1.0f;
};

}  // namespace kor::graphics
