/*
 * Turns chained calls into the byte streams of emitter type and effector files. An opcode call
 * appends its opcode byte and then its operands to m_bytes and returns the same object, so the
 * order of the calls is the order in the file. EmitterTypeFile sends its values through U8, U16,
 * U32 and List, while EffectorFile builds on Raw and its own U32. The closing 0 is added to a copy
 * in Bytes() and is not stored. The two functions at the end chain the builders into one sample
 * file of each kind. Operands and call order are not checked.
 */
#include "graphics/forgeline7/particles/testing/ParticleTypeWriter.h"

namespace kor::graphics::testing {

// Keeps the low eight bits of v and drops the rest; U16 and U32 rely on this and pass their value
// on without masking it.
EmitterTypeFile& EmitterTypeFile::U8(std::uint32_t v)
{
    m_bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
}
// High byte first: 0x1234 is written as 12 34.
EmitterTypeFile& EmitterTypeFile::U16(std::uint32_t v) { return U8(v >> 8).U8(v); }
// Two U16 writes, upper half first: 0xC0FF3000 becomes C0 FF 30 00.
EmitterTypeFile& EmitterTypeFile::U32(std::uint32_t v) { return U16(v >> 16).U16(v); }

// Writes the opcode, a count byte and two bytes for each id: List(9, {1}) gives 9, 1, 0, 1. The
// count has one byte, so a list may hold at most 255 ids; an empty list is the opcode and a 0.
EmitterTypeFile& EmitterTypeFile::List(std::uint8_t opcode, std::initializer_list<std::uint16_t> ids)
{
    U8(opcode).U8(static_cast<std::uint32_t>(ids.size()));
    for (std::uint16_t id : ids)
        U16(id);
    return *this;
}

EmitterTypeFile& EmitterTypeFile::Angles(std::uint16_t a0, std::uint16_t a1, std::uint16_t a2, std::uint16_t a3)
{
    return U8(1).U16(a0).U16(a1).U16(a2).U16(a3);
}
EmitterTypeFile& EmitterTypeFile::Opcode2(std::uint8_t value) { return U8(2).U8(value); }
// The casts keep the two's complement bits, so a negative speed is written as a signed 32-bit
// value: -1 becomes FF FF FF FF.
EmitterTypeFile& EmitterTypeFile::Speeds(std::int32_t a, std::int32_t b)
{
    return U8(3).U32(static_cast<std::uint32_t>(a)).U32(static_cast<std::uint32_t>(b));
}
EmitterTypeFile& EmitterTypeFile::Drag(std::uint8_t mode, std::uint8_t factor) { return U8(4).U8(mode).U8(factor); }
EmitterTypeFile& EmitterTypeFile::Size(std::uint16_t size) { return U8(5).U16(size); }
EmitterTypeFile& EmitterTypeFile::Colours(std::uint32_t argbA, std::uint32_t argbB) { return U8(6).U32(argbA).U32(argbB); }
EmitterTypeFile& EmitterTypeFile::Lifetimes(std::uint16_t a, std::uint16_t b) { return U8(7).U16(a).U16(b); }
EmitterTypeFile& EmitterTypeFile::Rates(std::uint16_t a, std::uint16_t b) { return U8(8).U16(a).U16(b); }
EmitterTypeFile& EmitterTypeFile::WideConeEffectors(std::initializer_list<std::uint16_t> ids) { return List(9, ids); }
EmitterTypeFile& EmitterTypeFile::GlobalEffectors(std::initializer_list<std::uint16_t> ids) { return List(10, ids); }
// The cast to an unsigned byte comes before U8 widens the value, so level -1 is the single byte
// FF.
EmitterTypeFile& EmitterTypeFile::LowerLevel(std::int8_t level) { return U8(12).U8(static_cast<std::uint8_t>(level)); }
EmitterTypeFile& EmitterTypeFile::UpperLevel(std::int8_t level) { return U8(13).U8(static_cast<std::uint8_t>(level)); }
EmitterTypeFile& EmitterTypeFile::SettingE(std::uint16_t value) { return U8(14).U16(value); }
EmitterTypeFile& EmitterTypeFile::Material(std::uint16_t id) { return U8(15).U16(id); }
EmitterTypeFile& EmitterTypeFile::Opcode16(std::uint8_t a, std::uint16_t b, std::uint16_t c, std::uint8_t d)
{
    return U8(16).U8(a).U16(b).U16(c).U8(d);
}
EmitterTypeFile& EmitterTypeFile::Opcode17(std::uint8_t a, std::uint8_t b) { return U8(17).U8(a).U8(b); }
EmitterTypeFile& EmitterTypeFile::TargetColour(std::uint32_t argb) { return U8(18).U32(argb); }
EmitterTypeFile& EmitterTypeFile::Opcode19(std::uint8_t value) { return U8(19).U8(value); }
EmitterTypeFile& EmitterTypeFile::ColourFadePercent(std::uint8_t percent) { return U8(20).U8(percent); }
EmitterTypeFile& EmitterTypeFile::AlphaFadePercent(std::uint8_t percent) { return U8(21).U8(percent); }
EmitterTypeFile& EmitterTypeFile::TargetSpeed(std::int32_t raw) { return U8(22).U32(static_cast<std::uint32_t>(raw)); }
EmitterTypeFile& EmitterTypeFile::SpeedChangePercent(std::uint8_t percent) { return U8(23).U8(percent); }
EmitterTypeFile& EmitterTypeFile::UnlinkedColourRandom() { return U8(24); }
EmitterTypeFile& EmitterTypeFile::Effectors(std::initializer_list<std::uint16_t> ids) { return List(25, ids); }
EmitterTypeFile& EmitterTypeFile::SwitchAOff() { return U8(26); }
EmitterTypeFile& EmitterTypeFile::TargetSize(std::uint16_t raw) { return U8(27).U16(raw); }
EmitterTypeFile& EmitterTypeFile::SizeChangePercent(std::uint8_t percent) { return U8(28).U8(percent); }
// The byte after opcode 29 tells the two forms apart: 0 is followed by one value, 1 by two. It has
// to match the number of values, or the bytes after it would be read out of step.
EmitterTypeFile& EmitterTypeFile::RotationSpeed(std::int16_t first)
{
    return U8(29).U8(0).U16(static_cast<std::uint16_t>(first));
}
// RotationSpeeds(-64, 64) gives 29, 1, FF C0, 00 40.
EmitterTypeFile& EmitterTypeFile::RotationSpeeds(std::int16_t first, std::int16_t second)
{
    return U8(29).U8(1).U16(static_cast<std::uint16_t>(first)).U16(static_cast<std::uint16_t>(second));
}
EmitterTypeFile& EmitterTypeFile::Sizes(std::uint16_t a, std::uint16_t b) { return U8(31).U16(a).U16(b); }
EmitterTypeFile& EmitterTypeFile::SwitchBOff() { return U8(32); }
EmitterTypeFile& EmitterTypeFile::Opcode33() { return U8(33); }
EmitterTypeFile& EmitterTypeFile::SwitchDOff() { return U8(34); }
EmitterTypeFile& EmitterTypeFile::Rotation(std::int16_t first) { return U8(35).U8(0).U16(static_cast<std::uint16_t>(first)); }
// The step count ends the two-value form; Rotation writes none. Rotations(0, 1024, 4) gives 35, 1,
// 00 00, 04 00, 4.
EmitterTypeFile& EmitterTypeFile::Rotations(std::int16_t first, std::int16_t second, std::uint8_t steps)
{
    return U8(35).U8(1).U16(static_cast<std::uint16_t>(first)).U16(static_cast<std::uint16_t>(second)).U8(steps);
}
EmitterTypeFile& EmitterTypeFile::SwitchCOn() { return U8(36); }
EmitterTypeFile& EmitterTypeFile::FirstList() { return U8(37); }
EmitterTypeFile& EmitterTypeFile::Raw(std::initializer_list<std::uint8_t> bytes)
{
    m_bytes.insert(m_bytes.end(), bytes);
    return *this;
}

// Works on a copy, so the builder stays open: more opcodes may be added and Bytes() called again
// without a 0 left in the middle.
std::vector<std::uint8_t> EmitterTypeFile::Bytes() const
{
    std::vector<std::uint8_t> out = m_bytes;
    out.push_back(0);
    return out;
}

// Shifts by 24, 16, 8 and 0, which puts the highest byte first.
EffectorFile& EffectorFile::U32(std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        m_bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    return *this;
}
// Split into two bytes by hand, as there is no U16 here; the casts are needed because a braced
// list of bytes refuses to narrow an int. Angle(512) gives 1, 2, 0.
EffectorFile& EffectorFile::Angle(std::uint16_t value) { return Raw({1, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}); }
EffectorFile& EffectorFile::Opcode2(std::uint8_t value) { return Raw({2, value}); }
EffectorFile& EffectorFile::Vector(std::int32_t x, std::int32_t y, std::int32_t z)
{
    // The opcode goes in before the three components, each of which takes four bytes, so the whole
    // entry is 13 bytes long.
    Raw({3});
    return U32(static_cast<std::uint32_t>(x)).U32(static_cast<std::uint32_t>(y)).U32(static_cast<std::uint32_t>(z));
}
EffectorFile& EffectorFile::Falloff(std::uint8_t mode, std::int32_t parameter)
{
    Raw({4, mode});
    return U32(static_cast<std::uint32_t>(parameter));
}
EffectorFile& EffectorFile::Opcode6(std::uint8_t value) { return Raw({6, value}); }
EffectorFile& EffectorFile::PositionMode() { return Raw({8}); }
EffectorFile& EffectorFile::Radial() { return Raw({9}); }
EffectorFile& EffectorFile::Negate() { return Raw({10}); }
EffectorFile& EffectorFile::Raw(std::initializer_list<std::uint8_t> bytes)
{
    m_bytes.insert(m_bytes.end(), bytes);
    return *this;
}

std::vector<std::uint8_t> EffectorFile::Bytes() const
{
    std::vector<std::uint8_t> out = m_bytes;
    out.push_back(0);
    return out;
}

// Runs through the opcodes in rising order; 11 and 30 have no call in the builder and are left
// out. Opcodes 29 and 35 appear in their two-value forms, so the one-value forms are not covered
// by this file.
std::vector<std::uint8_t> EveryOpcodeEmitterType()
{
    return EmitterTypeFile()
        .Angles(0, 200, 0, 300)
        .Opcode2(1)
        .Speeds(2621, 5242)
        .Drag(1, 20)
        .Size(8)
        .Colours(0xFFFFA000u, 0xC0FF3000u)
        .Lifetimes(40, 60)
        .Rates(64, 128)
        .WideConeEffectors({1})
        .GlobalEffectors({0})
        .LowerLevel(-1)
        .UpperLevel(-1)
        .SettingE(3)
        .Material(7)
        .Opcode16(1, 10, 20, 0)
        .Opcode17(5, 6)
        .TargetColour(0x00FF0000u)
        .Opcode19(2)
        .ColourFadePercent(80)
        .AlphaFadePercent(90)
        .TargetSpeed(7864)
        .SpeedChangePercent(50)
        .UnlinkedColourRandom()
        .Effectors({1})
        .SwitchAOff()
        .TargetSize(2)
        .SizeChangePercent(75)
        .RotationSpeeds(-64, 64)
        .Sizes(6, 10)
        .SwitchBOff()
        .Opcode33()
        .SwitchDOff()
        .Rotations(0, 1024, 4)
        .SwitchCOn()
        .FirstList()
        .Bytes();
}

// Covers 1 to 4, 6 and 8 to 10, the opcodes EffectorFile has calls for. The y component -1048576
// is written as FF F0 00 00.
std::vector<std::uint8_t> EveryOpcodeEffector()
{
    return EffectorFile().Angle(512).Opcode2(1).Vector(0, -1048576, 0).Falloff(1, 64).Opcode6(3).PositionMode().Radial().Negate().Bytes();
}

}  // namespace kor::graphics::testing
