/*
 * Packs a material definition into a fixed block of four-byte words, turning its float settings
 * into 8- or 16-bit codes. Values are clamped before conversion, so out-of-range input sticks at
 * an end of the range. PackMaterialSettings clears the block first and then fills words through
 * PutWord and PutHalves; it writes none of words 0, 10 and 11.
 */
#include "graphics/ui/textures/MaterialSettings.h"

namespace kor::graphics {

namespace {

// max(min(v, hi), lo): the upper bound first, so a NaN lands on hi and never reaches a conversion.
float ClampSetting(float v, float lo, float hi)
{
    const float m = v < hi ? v : hi;
    return m > lo ? m : lo;
}

// Truncated toward zero and kept inside 0 .. 65535, so that an out-of-range value sticks at the end
// of the range rather than wrapping modulo 2^16.
std::uint16_t Code16(float v)
{
    const float c = ClampSetting(v, 0.0f, 65535.0f);
    return static_cast<std::uint16_t>(c);
}

std::uint8_t Code8(float v) { return static_cast<std::uint8_t>(ClampSetting(v, 0.0f, 255.0f)); }

void PutWord(MaterialSettingsBlock& block, int word, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    block.bytes[word * 4 + 0] = r;
    block.bytes[word * 4 + 1] = g;
    block.bytes[word * 4 + 2] = b;
    block.bytes[word * 4 + 3] = a;
}

void PutHalves(MaterialSettingsBlock& block, int word, std::uint16_t high, std::uint16_t low)
{
    // The high byte of each half goes first: halves 0x1234 and 0x5678 give the bytes 0x12, 0x34,
    // 0x56, 0x78.
    PutWord(block, word, static_cast<std::uint8_t>(high >> 8), static_cast<std::uint8_t>(high),
            static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(low));
}

std::uint8_t WrapBits(std::uint8_t wrapU, std::uint8_t wrapV)
{
    // A 255 on either axis gives 0 for both. Otherwise U 0 with V 1 gives 1 | 8 = 9, and a value
    // of 2 sets no bit.
    if (wrapU == 255 || wrapV == 255)
        return 0;
    std::uint8_t bits = 0;
    if (wrapU == 0 || wrapU == 3)
        bits |= 1;
    if (wrapV == 0 || wrapV == 3)
        bits |= 2;
    if (wrapU == 1)
        bits |= 4;
    if (wrapV == 1)
        bits |= 8;
    return bits;
}

}  // namespace

// An input of -2 gives 0, 2 gives 65535, and 0 gives 32767 because 32767.5 is truncated.
std::uint16_t OffsetCode(float value) { return Code16((ClampSetting(value, -2.0f, 2.0f) + 2.0f) * 0.25f * 65535.0f); }

bool PackMaterialSettings(MaterialSettingsBlock& block, const MaterialDefinition& definition)
{
    block = {};
    const bool extended = definition.extended != 0;
    block.extended = extended ? 1 : 0;

    PutWord(block, 2, 0, 0, 0, WrapBits(definition.wrapU, definition.wrapV));
    PutHalves(block, 3, OffsetCode(definition.uvAnimation[0]), OffsetCode(definition.uvAnimation[1]));

    // The representable normal scales are -8 .. about 17.7; the code is clamped, not wrapped.
    const std::uint16_t normalCode = Code16((definition.normalScale + 8.0f) * 10.0f * 255.0f);
    // The two cases use different scales: extended spreads values up to 8192 over 16 bits, the
    // other multiplies 5 to 32 by 255, giving 1275 to 8160.
    const std::uint16_t specularCode = extended
                                           ? Code16(ClampSetting(definition.specularScale, 0.01f, 8192.0f) * 65535.0f / 8192.0f)
                                           : Code16(ClampSetting(definition.specular, 5.0f, 32.0f) * 255.0f);
    PutHalves(block, 4, specularCode, normalCode);

    const float refraction = definition.refraction;
    // Refraction is stored twice, in two bytes for 0 to 1 and 1 to 3 and as 16 bits for 0 to 10:
    // 1.5 gives 255, 63 and 9830.
    const std::uint16_t refractionWide = Code16(ClampSetting(refraction, 0.0f, 10.0f) * 65535.0f / 10.0f);
    PutWord(block, 6, Code8(ClampSetting(refraction, 0.0f, 1.0f) * 255.0f),
            Code8((ClampSetting(refraction, 1.0f, 3.0f) - 1.0f) * 255.0f * 0.5f),
            static_cast<std::uint8_t>(refractionWide >> 8), static_cast<std::uint8_t>(refractionWide));

    PutHalves(block, 8, OffsetCode(definition.viewportMapUVScale[0]), OffsetCode(definition.viewportMapUVScale[1]));
    PutHalves(block, 9, OffsetCode(definition.viewportMapUVAnimation[0]),
              OffsetCode(definition.viewportMapUVAnimation[1]));

    if (extended) {
        PutHalves(block, 1, 0, Code16(ClampSetting(definition.emissiveScale, 0.0f, 32.0f) * 65535.0f / 32.0f));
        const std::uint32_t colour = definition.emissiveColour;
        // A zero colour leaves the whole word zero, alpha included; 0xFF8000 gives 255, 128, 0,
        // 255.
        if (colour != 0)
            PutWord(block, 5, static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                    static_cast<std::uint8_t>(colour), 255);
        const std::uint16_t fresnel = Code16(ClampSetting(definition.fresnelExponent, 0.0f, 10.0f) * 65535.0f / 10.0f);
        PutWord(block, 7, Code8(ClampSetting(definition.nonMetalSpecular, 0.0f, 1.0f) * 255.0f),
                static_cast<std::uint8_t>(fresnel >> 8), static_cast<std::uint8_t>(fresnel), 0);
    }
    return true;
}

}  // namespace kor::graphics
