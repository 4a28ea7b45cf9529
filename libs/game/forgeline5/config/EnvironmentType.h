#pragma once

#include "core/ObjectPool.h"
#include "game/forgeline5/config/Definition.h"

#include <array>
#include <cstdint>

namespace kor::config {

// One light of an environment's two sets of three.
struct EnvironmentLight {
    bool enabled = true;
    float a = 1.0f;
    float b = 1.0f;
    float c = 0.5f;
    std::array<float, 2> d{1.0f, 1.0f};
    std::array<float, 2> e{0.0f, 0.0f};
    float f = 0.0f;
    float g = 0.0f;

    // Sets three records to the initial values above.
    static void Reset(std::array<EnvironmentLight, 3>& lights) { lights.fill(EnvironmentLight{}); }
};

// The values that a definition and a settings record both hold with the same type and initial
// value; CopyTo copies them as one.
struct EnvironmentSharedValues {
    std::int32_t value9 = -1;
    std::int32_t value29 = -1;
    std::int32_t value30 = -1;
    std::int32_t value31 = -1;
    float value2 = 1.0f;
    float value4 = 1.0f;
    float value32 = 1.0f;
    std::int32_t value86 = -1;
    std::array<float, 2> value88{1.0f, 1.0f};
    float value93 = 1.0f;
    float value90 = 1.0f;
    std::uint32_t value91 = 0;
    std::uint8_t value92 = 0;
    std::uint8_t value96 = 1;
    std::uint32_t value94 = 0;
    std::uint32_t value95 = 0;
    std::uint32_t value108 = 0;
    float value81 = 0.5f;
    std::uint32_t value83 = 0;
    float value5 = 1.0f;
    std::array<float, 3> value97{45.0f, 75.0f, 300.0f};
    float value99 = 50.0f;
    float value100 = 5.0f;
    float value101 = 0.18f;
    float value102 = 2400.0f;
    float value103 = 3.0f;
    float value104 = 100.0f;
    float value105 = 200.0f;
    float value106 = 700.0f;
    float value107 = 2300.0f;
};

// The environment settings record its users fill from a definition with EnvironmentType::CopyTo:
// the definition's rendering values (colours as red, green and blue floats) plus fields of the users'
// own that CopyTo leaves alone (vectorA, wordsA, quad, wordsB, wordC, vectorsB, direction).
struct EnvironmentSettings : EnvironmentSharedValues {
    std::int32_t environmentId = -1;
    std::array<float, 3> vectorA{0.0f, 0.0f, 0.0f};
    std::array<std::int32_t, 2> wordsA{0, 0};
    std::array<float, 4> quad{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<std::int32_t, 2> wordsB{0, 0};
    float value82 = 0.0f;
    std::int32_t value14 = 0;
    float value10 = 0.0f;
    float value87 = 1.0f;
    std::array<float, 3> colour89{0.0f, 0.0f, 0.0f};
    std::array<EnvironmentLight, 3> lightsA{};
    std::array<EnvironmentLight, 3> lightsB{};
    float value25 = 0.0f;
    std::int32_t value27 = 0;
    std::array<float, 3> colour98{0.616f, 0.616f, 0.616f};
    std::uint32_t value12 = 0;
    std::int32_t wordC = 0;
    std::array<std::array<float, 3>, 3> vectorsB{};
    std::array<float, 2> direction{0.0f, 0.0f};
};

// Where a light opcode (33-80) lands: field 1-8 (enabled, a, b, c, d, e, f, g), set 1 (lightsA) or
// 2 (lightsB), record 0-2; field 0 for any other opcode.
struct EnvironmentLightSlot {
    std::int32_t field = 0;
    std::int32_t set = 0;
    std::int32_t index = 0;
};

// An environment (config type 76): rendering parameters that users copy into their own settings
// records. A raw word is stored as read: its bits as a float, an integer or a colour 0xRRGGBBAA.
// Decoded once, then read only.
class EnvironmentType final : public Definition {
public:
    struct Values : EnvironmentSharedValues {
        bool useFlag = false;
        float value82 = 0.25f;
        std::int32_t value14 = 32;
        float value10 = 1.0f;
        std::array<EnvironmentLight, 3> lightsA{};
        std::array<EnvironmentLight, 3> lightsB{};
        float value87 = 6.0f;
        std::uint32_t colour89 = 0;
        float value25 = 0.5f;
        std::int32_t value27 = 800;
        std::uint32_t colour98 = 0x9d9d9dffu;
        std::uint32_t value12 = 0x5168ccddu;
        std::int32_t value1 = -1;
        std::int32_t value3 = -1;
        std::int32_t value21 = 0;
        std::int32_t value22 = -1;
        float value23 = 1.0f;
        float value24 = 0.0f;
        float value18 = 0.9f;
        float value19 = 0.9f;
        float value20 = 0.17f;
        std::int32_t colour6 = 0xffffff;
        std::array<std::int32_t, 2> value7{0, 0};
        std::int32_t value8 = 0;
        std::int32_t value16 = 1;
        std::int32_t value11 = 0;
        std::int32_t value13 = 128;
        std::int32_t value17 = 256;
        std::int32_t value15 = -253;
        std::int32_t value28 = 0;
        std::array<float, 3> value26{0.0f, 0.0f, 0.0f};
    };

    EnvironmentType(DefinitionList* owner, std::int32_t id);

    // Every opcode answers Ready; unknown ones read nothing.
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    // Fills the record's definition fields (its own fields stay); the definition is not changed.
    void CopyTo(EnvironmentSettings& settings) const;

    static EnvironmentLightSlot MapLightOpcode(std::int32_t opcode);

    const Values& GetValues() const { return m_values; }

private:
    void DecodeLight(io::ByteReader& reader, std::uint8_t opcode);

    Values m_values;
};

}  // namespace kor::config

KOR_OBJECT_POOL_TRAITS(kor::config::EnvironmentType, 16, true);
