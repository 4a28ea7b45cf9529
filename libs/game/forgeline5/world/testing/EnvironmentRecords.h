#pragma once

#include <cstdint>
#include <map>
#include <vector>

// The bytes of area-environment records and environment-override message bodies, shared by the
// world's tests, the local test world and the game peer. No dependency beyond the standard library.
namespace kor::game::testing {

// The raw values of one 227-byte area record, as the file holds them.
struct AreaRecordFields {
    std::uint32_t sunColour = 0x00FFFFFF;
    std::int16_t sunDirection[3] = {-50, -60, -60};
    std::uint16_t ambient = 295;
    std::uint16_t sun = 179;
    std::uint16_t third = 307;
    float environmentMap[2] = {1.1f, 2.75f};
    float shadowStrength = 1.0f;
    std::uint32_t fogColour = 0x00C8C0A8;
    std::uint16_t fogDensity = 0;
    std::uint8_t fogEnabled = 1;
    float fogFarCap = 0.0f;
    float fogScalars[3] = {32.0f, 8.0f, 0.0f};
    std::uint8_t scatteringEnabled = 1;
    float scatteringScalars[4] = {0.00001f, 17500.0f, 8.0f, 1.5f};
    float scatteringVector3[3] = {0.6f, 0.6f, 0.6f};
    float scatteringVector1[3] = {0.3f, 0.3f, 0.3f};
    float scatteringVector2[3] = {0.3f, 0.3f, 0.5f};
    float volumetric[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 40.0f};
    std::uint32_t volumetricColours[2] = {0x00FFB380, 0x00060606};
    float volumetric9 = 1.0f;
    std::uint8_t postProcessEnabled = 1;
    std::uint8_t postProcessMode = 3;
    float postProcessSlots[5] = {0.01f, 1.5f, 0.55f, 3.0f, 0.5f};
    float postProcessFirst[3] = {0.0f, 0.0f, 0.0f};
    float postProcessSecond[3] = {0.0f, 0.0f, 0.0f};
    std::int16_t skyBoxId = -1;
    std::int16_t environmentMapId = -1;
    std::uint8_t areaFlag = 0;
    std::int16_t remapIds[2] = {-1, -1};
    float remapWeights[2] = {0.0f, 0.0f};
    float probeSkyBrightness = 0.15f;
    float probeOffset[3] = {0.0f, 0.0f, 0.0f};
};

std::vector<std::uint8_t> WriteAreaRecord(const AreaRecordFields& fields);

// Big-endian pieces of a message body.
std::vector<std::uint8_t> BigEndian16(std::uint16_t value);
std::vector<std::uint8_t> BigEndian32(std::uint32_t value);
std::vector<std::uint8_t> BigEndianFloats(std::initializer_list<float> values);

// A message-171 body: the mask of the bits given, each bit's bytes in the stream order of the
// message (0 to 5, 45, 46, then 6 to 44, then 47), then the transition time.
std::vector<std::uint8_t> WriteOverrideBody(const std::map<unsigned, std::vector<std::uint8_t>>& fields,
                                            std::uint16_t transitionMs);
// The stream order of the mask bits.
const std::vector<unsigned>& OverrideBitOrder();

}  // namespace kor::game::testing
