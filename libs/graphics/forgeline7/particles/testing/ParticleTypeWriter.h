/*
 * Declares two chainable builders, one for each kind of file, and two ready-made samples built
 * with them. A test creates a builder, calls the opcodes it wants in file order and takes the
 * finished vector from Bytes(). The number beside a declaration is the opcode it writes; where two
 * declarations share a number, a flag byte after the opcode tells their forms apart. The builders
 * do not stop a repeated or unsuitable opcode, which lets tests write odd files on purpose.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Byte builders of emitter type files (group 0 of the particle archive) and effector files
// (group 1) for tests and the test world: one call per opcode, each writing the opcode and its
// operands big-endian; Bytes() adds the closing opcode 0.
namespace kor::graphics::testing {

// Starts with no opcodes, so EmitterTypeFile().Bytes() is the single closing 0; tests use that as
// a type with nothing but default settings.
class EmitterTypeFile {
public:
    EmitterTypeFile& Angles(std::uint16_t a0, std::uint16_t a1, std::uint16_t a2, std::uint16_t a3);  // 1
    EmitterTypeFile& Opcode2(std::uint8_t value);                                                      // 2
    EmitterTypeFile& Speeds(std::int32_t a, std::int32_t b);                                           // 3
    EmitterTypeFile& Drag(std::uint8_t mode, std::uint8_t factor);                                     // 4
    EmitterTypeFile& Size(std::uint16_t size);                                                         // 5
    // Alpha is in the top byte: 0xFFFFA000 is opaque orange. Particles hold their colour the other
    // way round, with alpha in the lowest byte.
    EmitterTypeFile& Colours(std::uint32_t argbA, std::uint32_t argbB);                                // 6
    // Counted in steps of 0.02 s: 50 is one second and 250 is five.
    EmitterTypeFile& Lifetimes(std::uint16_t a, std::uint16_t b);                                      // 7
    EmitterTypeFile& Rates(std::uint16_t a, std::uint16_t b);                                          // 8
    // The ids are effector numbers, which are file ids in group 1; the list may hold at most 255
    // of them.
    EmitterTypeFile& WideConeEffectors(std::initializer_list<std::uint16_t> ids);                      // 9
    EmitterTypeFile& GlobalEffectors(std::initializer_list<std::uint16_t> ids);                        // 10
    EmitterTypeFile& LowerLevel(std::int8_t level);                                                    // 12
    EmitterTypeFile& UpperLevel(std::int8_t level);                                                    // 13
    EmitterTypeFile& SettingE(std::uint16_t value);                                                    // 14
    EmitterTypeFile& Material(std::uint16_t id);                                                       // 15
    EmitterTypeFile& Opcode16(std::uint8_t a, std::uint16_t b, std::uint16_t c, std::uint8_t d);       // 16
    EmitterTypeFile& Opcode17(std::uint8_t a, std::uint8_t b);                                         // 17
    // The target has an alpha of its own: 0x00FF0000 fades to red and to fully transparent.
    EmitterTypeFile& TargetColour(std::uint32_t argb);                                                 // 18
    EmitterTypeFile& Opcode19(std::uint8_t value);                                                     // 19
    // Share of the particle's life the colour fade takes: 50 with a life of 1 s ends it after 0.5
    // s. The alpha fade has its own percentage.
    EmitterTypeFile& ColourFadePercent(std::uint8_t percent);                                          // 20
    EmitterTypeFile& AlphaFadePercent(std::uint8_t percent);                                           // 21
    EmitterTypeFile& TargetSpeed(std::int32_t raw);                                                    // 22
    EmitterTypeFile& SpeedChangePercent(std::uint8_t percent);                                         // 23
    EmitterTypeFile& UnlinkedColourRandom();                                                           // 24
    EmitterTypeFile& Effectors(std::initializer_list<std::uint16_t> ids);                              // 25
    EmitterTypeFile& SwitchAOff();                                                                     // 26
    EmitterTypeFile& TargetSize(std::uint16_t raw);                                                    // 27
    EmitterTypeFile& SizeChangePercent(std::uint8_t percent);                                          // 28
    EmitterTypeFile& RotationSpeed(std::int16_t first);                                                // 29, one value
    EmitterTypeFile& RotationSpeeds(std::int16_t first, std::int16_t second);                          // 29, two
    EmitterTypeFile& Sizes(std::uint16_t a, std::uint16_t b);                                          // 31
    EmitterTypeFile& SwitchBOff();                                                                     // 32
    EmitterTypeFile& Opcode33();                                                                       // 33
    EmitterTypeFile& SwitchDOff();                                                                     // 34
    // Signed, with 1024 for half a turn (pi).
    EmitterTypeFile& Rotation(std::int16_t first);                                                     // 35, one value
    // The steps divide the range with both ends included, so 4 steps give five possible rotations.
    EmitterTypeFile& Rotations(std::int16_t first, std::int16_t second, std::uint8_t steps);           // 35, two
    EmitterTypeFile& SwitchCOn();                                                                      // 36
    EmitterTypeFile& FirstList();                                                                      // 37
    // Any opcode byte with raw operand bytes (opcodes without a meaning, broken files).
    EmitterTypeFile& Raw(std::initializer_list<std::uint8_t> bytes);

    // The finished file: a copy of the bytes so far with the closing 0 added. The builder itself
    // is unchanged and can be carried on.
    std::vector<std::uint8_t> Bytes() const;

private:
    // The writers take 32-bit values and cut them to size without a check, so signed operands are
    // cast to unsigned by the callers.
    EmitterTypeFile& U8(std::uint32_t v);
    EmitterTypeFile& U16(std::uint32_t v);
    EmitterTypeFile& U32(std::uint32_t v);
    EmitterTypeFile& List(std::uint8_t opcode, std::initializer_list<std::uint16_t> ids);
    // Opcodes and operands in call order, without the closing 0.
    std::vector<std::uint8_t> m_bytes;
};

// Works like EmitterTypeFile, with its own opcode numbers: opcode 1 has four 16-bit operands there
// and one here.
class EffectorFile {
public:
    EffectorFile& Angle(std::uint16_t value);                                  // 1
    EffectorFile& Opcode2(std::uint8_t value);                                 // 2
    EffectorFile& Vector(std::int32_t x, std::int32_t y, std::int32_t z);      // 3
    // The parameter is written as four bytes whatever the mode is.
    EffectorFile& Falloff(std::uint8_t mode, std::int32_t parameter);          // 4
    EffectorFile& Opcode6(std::uint8_t value);                                 // 6
    EffectorFile& PositionMode();                                              // 8
    EffectorFile& Radial();                                                    // 9
    EffectorFile& Negate();                                                    // 10
    // Appends the bytes as they are; the other calls write their opcode through it too.
    EffectorFile& Raw(std::initializer_list<std::uint8_t> bytes);

    std::vector<std::uint8_t> Bytes() const;

private:
    EffectorFile& U32(std::uint32_t v);
    // Kept without the closing 0, which Bytes() adds to its copy.
    std::vector<std::uint8_t> m_bytes;
};

// An emitter type using every opcode with a meaning (a flame licking up from a surface: orange to
// red, shrinking, with a global and a cone effector).
std::vector<std::uint8_t> EveryOpcodeEmitterType();
// An effector using every opcode with a meaning.
std::vector<std::uint8_t> EveryOpcodeEffector();

}  // namespace kor::graphics::testing
