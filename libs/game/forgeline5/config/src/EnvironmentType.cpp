/*
 * Decodes the opcode stream of an environment into m_values and copies the result into a settings
 * object. The constructor fills in the starting lights, so an opcode missing from the stream
 * leaves its default standing. Decode sends opcodes 33 to 80 to DecodeLight, which uses
 * MapLightOpcode to find the light and field, handles 99 to 107 through a pointer table and the
 * rest in a switch. CopyTo comes after decoding and turns two packed colours into fractions on the
 * way.
 */
#include "game/forgeline5/config/EnvironmentType.h"

#include <bit>

// Opcode stream of an environment. Integers big-endian. Encodings: u16/256 an unsigned 16-bit value
// times 1/256; u8/32 a byte times 1/32; u8/100 a byte divided by 100 (single precision); raw a
// 32-bit word stored as read (float bits, integer or colour 0xRRGGBBAA).
namespace kor::config {

namespace {

// A stored 384 gives 1.5, and the largest value, 65535, gives just under 256.
float ReadSixteenthsOfSixteen(io::ByteReader& reader) { return static_cast<float>(reader.ReadUInt16()) * (1.0f / 256.0f); }
// Reinterprets the bits and does not convert the number: 0x3F800000 gives 1.0, where a plain cast
// would give about 1.07 billion.
float ReadRawFloat(io::ByteReader& reader) { return std::bit_cast<float>(reader.ReadUInt32()); }

// A colour word 0xRRGGBBAA as red, green and blue fractions; alpha is dropped.
std::array<float, 3> ColourComponents(std::uint32_t colour)
{
    // Worked example: 0xFF8000FF gives 1.0, about 0.502 and 0.0; the last FF is the alpha.
    return {static_cast<float>((colour >> 24) & 0xFF) / 255.0f, static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
            static_cast<float>((colour >> 8) & 0xFF) / 255.0f};
}

}  // namespace

// Both sets are reset before the single fields are assigned, because a later Reset would wipe
// these defaults. Fields not named here keep what Reset gave them, as d[0] does in the lights of
// the second set.
EnvironmentType::EnvironmentType(DefinitionList* owner, std::int32_t id) : Definition(owner, id)
{
    EnvironmentLight::Reset(m_values.lightsA);
    EnvironmentLight::Reset(m_values.lightsB);
    auto& a = m_values.lightsA;
    auto& b = m_values.lightsB;
    a[0].b = 1.1f;
    a[0].c = 0.25f;
    a[0].d = {-0.87f, -1.2f};
    a[1].b = 0.8f;
    a[1].c = 0.25f;
    a[1].g = -25.0f;
    a[2].b = 0.8f;
    a[2].c = 0.25f;
    a[2].f = -90.0f;
    a[2].g = 25.0f;
    b[0].a = 0.5f;
    b[0].b = 0.8f;
    b[0].d[1] = 2.0f;
    b[0].f = -45.0f;
    b[1].a = 0.8f;
    b[1].b = 1.0f;
    b[1].d[1] = 2.0f;
    b[1].g = 180.0f;
    b[2].a = 0.33f;
    b[2].b = 0.33f;
    b[2].f = 90.0f;
    b[2].g = 20.0f;
}

// The 48 light opcodes run through 2 sets of 3 lights with 8 fields each, the field changing
// fastest. Opcode 62 gives k = 29: field 29 % 8 + 1 = 6, set 2 since 29 is not below 24, and light
// (29 / 8) % 3 = 0. Fields count from 1 and lights from 0; an opcode outside the range gets a
// default slot.
EnvironmentLightSlot EnvironmentType::MapLightOpcode(std::int32_t opcode)
{
    if (opcode < 33 || opcode > 80)
        return {};
    const std::int32_t k = opcode - 33;
    return {k % 8 + 1, k < 24 ? 1 : 2, (k / 8) % 3};
}

// Needs an opcode from 33 to 80, which Decode checks before the call. Fields 5 and 6 take two
// words each, field 1 a single byte and the others one word, so a wrong width here would shift
// every later opcode.
void EnvironmentType::DecodeLight(io::ByteReader& reader, std::uint8_t opcode)
{
    const EnvironmentLightSlot slot = MapLightOpcode(opcode);
    auto& set = slot.set == 1 ? m_values.lightsA : m_values.lightsB;
    EnvironmentLight& light = set[static_cast<std::size_t>(slot.index)];
    switch (slot.field) {
    case 1: light.enabled = reader.ReadUInt8() != 0; break;
    case 2: light.a = ReadRawFloat(reader); break;
    case 3: light.b = ReadRawFloat(reader); break;
    case 4: light.c = ReadRawFloat(reader); break;
    case 5:
        light.d[0] = ReadRawFloat(reader);
        light.d[1] = ReadRawFloat(reader);
        break;
    case 6:
        light.e[0] = ReadRawFloat(reader);
        light.e[1] = ReadRawFloat(reader);
        break;
    case 7: light.f = ReadRawFloat(reader); break;
    case 8: light.g = ReadRawFloat(reader); break;
    default: break;
    }
}

const LoadResult& EnvironmentType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    Values& v = m_values;
    // The two ranges are taken out before the switch, which therefore has no cases for them.
    if (opcode >= 33 && opcode <= 80) {
        DecodeLight(reader, opcode);
        return LoadResult::Ready();
    }
    if (opcode >= 99 && opcode <= 107) {
        // The order must follow the opcodes, since the opcode minus 99 is the index: 99 picks
        // entry 0 and 107 entry 8.
        float* const raws[] = {&v.value99,  &v.value100, &v.value101, &v.value102, &v.value103,
                               &v.value104, &v.value105, &v.value106, &v.value107};
        *raws[opcode - 99] = ReadRawFloat(reader);
        return LoadResult::Ready();
    }
    switch (opcode) {
    case 1: v.value1 = reader.ReadUInt16(); break;
    case 2: v.value2 = ReadSixteenthsOfSixteen(reader); break;
    case 3: v.value3 = reader.ReadUInt16(); break;
    case 4: v.value4 = ReadSixteenthsOfSixteen(reader); break;
    case 5: v.value5 = ReadSixteenthsOfSixteen(reader); break;
    case 6: {
        // Read into locals because the operands of | have no fixed order of evaluation, while the
        // stream order is red, green, blue. Bytes 0x12, 0x34, 0x56 give 0x123456, a layout without
        // alpha, unlike colour89 and colour98.
        const std::int32_t red = reader.ReadUInt8();
        const std::int32_t green = reader.ReadUInt8();
        const std::int32_t blue = reader.ReadUInt8();
        v.colour6 = red << 16 | green << 8 | blue;
        break;
    }
    case 7:
        v.value7[0] = reader.ReadUInt16();
        v.value7[1] = reader.ReadUInt16();
        break;
    case 8: v.value8 = reader.ReadUInt16(); break;
    case 9: v.value9 = reader.ReadUInt16(); break;
    case 10: v.value10 = ReadSixteenthsOfSixteen(reader); break;
    case 11: v.value11 = reader.ReadUInt16(); break;
    case 12: v.value12 = reader.ReadUInt32(); break;
    case 13: v.value13 = reader.ReadUInt16(); break;
    case 14: v.value14 = reader.ReadUInt16(); break;
    case 15: v.value15 = reader.ReadInt32(); break;
    case 16: v.value16 = reader.ReadUInt16(); break;
    case 17: v.value17 = reader.ReadUInt16(); break;
    // A byte of 48 gives 1.5, and 255 gives just under 8.
    case 18: v.value18 = static_cast<float>(reader.ReadUInt8()) * (1.0f / 32.0f); break;
    case 19: v.value19 = static_cast<float>(reader.ReadUInt8()) * (1.0f / 32.0f); break;
    case 20: v.value20 = ReadSixteenthsOfSixteen(reader); break;
    case 21: v.value21 = reader.ReadUInt16(); break;
    case 22: v.value22 = reader.ReadUInt16(); break;
    case 23: v.value23 = static_cast<float>(reader.ReadUInt16()); break;
    case 24: v.value24 = static_cast<float>(reader.ReadUInt8()) / 100.0f; break;
    case 25: v.value25 = ReadSixteenthsOfSixteen(reader); break;
    case 26:
        for (float& value : v.value26)
            value = ReadSixteenthsOfSixteen(reader);
        break;
    case 27: v.value27 = reader.ReadUInt16(); break;
    case 28: v.value28 = reader.ReadInt16(); break;
    case 29: v.value29 = reader.ReadUInt16(); break;
    case 30: v.value30 = reader.ReadUInt16(); break;
    case 31: v.value31 = reader.ReadUInt16(); break;
    case 32: v.value32 = ReadSixteenthsOfSixteen(reader); break;
    case 81: v.value81 = ReadRawFloat(reader); break;
    case 82: v.value82 = ReadRawFloat(reader); break;
    case 83: v.value83 = reader.ReadUInt32(); break;
    // The word is not kept, but its four bytes must still be passed over so that the next opcode
    // is read from the right place.
    case 84: reader.Skip(4); break;
    case 85: v.useFlag = reader.ReadUInt8() != 0; break;
    case 86: v.value86 = reader.ReadUInt16(); break;
    case 87: v.value87 = ReadSixteenthsOfSixteen(reader); break;
    case 88:
        v.value88[0] = ReadRawFloat(reader);
        v.value88[1] = ReadRawFloat(reader);
        break;
    case 89: v.colour89 = reader.ReadUInt32(); break;
    case 90: v.value90 = ReadRawFloat(reader); break;
    case 91: v.value91 = reader.ReadUInt32(); break;
    case 92: v.value92 = reader.ReadUInt8(); break;
    case 93: v.value93 = ReadRawFloat(reader); break;
    case 94: v.value94 = reader.ReadUInt32(); break;
    case 95: v.value95 = reader.ReadUInt32(); break;
    case 96: v.value96 = reader.ReadUInt8(); break;
    case 97:
        for (float& value : v.value97)
            value = ReadRawFloat(reader);
        break;
    case 98: v.colour98 = reader.ReadUInt32(); break;
    case 108: v.value108 = reader.ReadUInt32(); break;
    default: break;  // carries nothing (249 included: this type has no parameters)
    }
    return LoadResult::Ready();
}

void EnvironmentType::CopyTo(EnvironmentSettings& s) const
{
    const Values& v = m_values;
    // Assigns just the shared base part of the settings. A value outside that base needs its own
    // line below, or the settings keep their former one.
    static_cast<EnvironmentSharedValues&>(s) = v;
    s.environmentId = GetId();
    s.value82 = v.value82;
    s.value14 = v.value14;
    s.value10 = v.value10;
    s.value87 = v.value87;
    s.colour89 = ColourComponents(v.colour89);
    s.lightsA = v.lightsA;
    s.lightsB = v.lightsB;
    s.value25 = v.value25;
    s.value27 = v.value27;
    s.colour98 = ColourComponents(v.colour98);
    s.value12 = v.value12;
}

}  // namespace kor::config
