/*
 * Builds binary particle definitions in memory, with multi-byte values written high byte first.
 * The byte writer appends single values, the curve, source and shape helpers combine them, the
 * operator builders return one encoded operator each, and ParticleDefinitionFile joins those into
 * emitters behind a file header. Several fields exist only in some versions, and operators are
 * appended as finished bytes, so an operator has to be built for the same version as the file that
 * holds it.
 */
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"

#include "graphics/forgeline7/particles/ParticleOperators.h"

#include <bit>

namespace kor::graphics::testing {

// Keeps only the low eight bits. The wider writers rely on this: they shift the byte they want to
// the bottom and leave the higher bits in place. Returning the object lets calls be chained in
// file order.
ParticleBytes& ParticleBytes::U8(std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    return *this;
}

// High byte first, so 0x1234 becomes 0x12, 0x34. Bits above the lowest sixteen are dropped.
ParticleBytes& ParticleBytes::U16(std::uint32_t value)
{
    return U8(value >> 8).U8(value);
}

// Writes the float's bit pattern, not a converted integer: 1.0f has the bits 0x3F800000 and
// becomes 3F 80 00 00.
ParticleBytes& ParticleBytes::F32(float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return U8(bits >> 24).U8(bits >> 16).U8(bits >> 8).U8(bits);
}

ParticleBytes& ParticleBytes::Vec3(const math::Vector3& v)
{
    return F32(v.x).F32(v.y).F32(v.z);
}

// The text sits between two zero bytes, so "ab" becomes 00 61 62 00. No length is stored, so a
// zero inside the text would look like its end.
ParticleBytes& ParticleBytes::String(const std::string& text)
{
    U8(0);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return U8(0);
}

ParticleBytes& ParticleBytes::Append(const std::vector<std::uint8_t>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

// Writes a one-byte key count, then for each key its time and values, followed by the handle's
// time and values. The number of components is not stored, so a reader must know it from the
// curve's place in the operator. The count has to fit in a byte.
void WriteCurve(ParticleBytes& out, const std::vector<CurveKeySpec>& keys)
{
    out.U8(static_cast<std::uint32_t>(keys.size()));
    for (const CurveKeySpec& key : keys) {
        out.F32(key.t);
        for (float c : key.v)
            out.F32(c);
        // A single key is stored without its handle, which is why a constant curve can pass an
        // empty one. With three components it takes 1 + 4 + 12 = 17 bytes, while two such keys
        // take 1 + 2 * 32 = 65.
        if (keys.size() == 1)
            break;
        out.F32(key.ht);
        for (float c : key.hv)
            out.F32(c);
    }
}

void WriteConstantCurve(ParticleBytes& out, std::vector<float> value)
{
    WriteCurve(out, {{0.0f, std::move(value), 0.0f, {}}});
}

// Puts the two handles one third and two thirds along the straight line between the end values, at
// matching times: 0 to 180 gives handles 60 at 1/3 and 120 at 2/3. The second vector needs at
// least as many components as the first, whose size drives the loop.
void WriteLinearCurve(ParticleBytes& out, std::vector<float> a, std::vector<float> b)
{
    std::vector<float> third(a.size()), twoThirds(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        third[i] = a[i] + (b[i] - a[i]) / 3.0f;
        twoThirds[i] = a[i] + (b[i] - a[i]) * 2.0f / 3.0f;
    }
    // Both end values are moved from here, so the handles have to be worked out first.
    WriteCurve(out, {{0.0f, std::move(a), 1.0f / 3.0f, std::move(third)},
                     {1.0f, std::move(b), 2.0f / 3.0f, std::move(twoThirds)}});
}

void WriteSource(ParticleBytes& out, std::uint8_t kind, float offset, float scale)
{
    out.U8(kind).F32(offset).F32(scale);
}

// The sizes are written without a count, so the caller must supply as many as the shape type
// takes; the samples in this code use one for type 6 and three for type 3.
void WriteShape(ParticleBytes& out, const ShapeSpec& shape)
{
    out.U8(shape.type).U8(shape.surfaceOnly).Vec3(shape.position).Vec3(shape.angles);
    for (float size : shape.sizes)
        out.F32(size);
}

// Type byte 0, flags, two shapes, then floats that depend on the version. After the shapes,
// version 2 writes seven floats (28 bytes), version 7 ten (40 bytes) and version 8 nine (36
// bytes), so a wrong version shifts everything that follows.
std::vector<std::uint8_t> SpawnOperator(int version, const SpawnSpec& spec)
{
    ParticleBytes out;
    out.U8(0).U8(spec.flags);
    WriteShape(out, spec.start);
    WriteShape(out, spec.end);
    // From version 8 on the restart offset belongs to the emitter, and ParticleDefinitionFile
    // writes it there instead.
    if (version < 8)
        out.F32(spec.restartOffset);
    out.F32(spec.count).F32(spec.period);
    if (version >= 3)
        out.F32(spec.spacing);
    if (version >= 7)
        out.F32(spec.maxJump);
    out.F32(spec.lifetimeMin).F32(spec.lifetimeMax).F32(spec.speedMin).F32(spec.speedMax);
    if (version >= 3)
        out.F32(spec.inheritFactor);
    return out.bytes;
}

// This layout is the same for all versions, so no version is passed. Unlike in the spawn operator,
// the flags come last.
std::vector<std::uint8_t> BeamOperator(const BeamSpec& spec)
{
    ParticleBytes out;
    out.U8(11);
    WriteShape(out, spec.start);
    WriteShape(out, spec.end);
    out.F32(spec.spacing).F32(spec.particleSize).F32(spec.lifetimeMin).F32(spec.lifetimeMax).U8(spec.flags);
    return out.bytes;
}

// Each value becomes a one-key, one-component curve of 1 + 4 + 4 = 9 bytes, which makes the
// operator 19 bytes with its type byte.
std::vector<std::uint8_t> GravityOperator(float a, float b)
{
    ParticleBytes out;
    out.U8(2);
    WriteConstantCurve(out, {a});
    WriteConstantCurve(out, {b});
    return out.bytes;
}

// The source takes nine bytes even with zero offset and scale. With four colour components the
// operator is 2 + 9 + 21 = 32 bytes.
std::vector<std::uint8_t> ColourCurveOperator(std::uint8_t mode, std::vector<float> rgba)
{
    ParticleBytes out;
    out.U8(12).U8(mode);
    WriteSource(out, 2, 0.0f, 0.0f);
    WriteConstantCurve(out, std::move(rgba));
    return out.bytes;
}

std::vector<std::uint8_t> UVAnimationOperator(std::uint8_t modeIndex, std::uint8_t valueA, std::uint8_t valueB)
{
    ParticleBytes out;
    out.U8(10).U8(modeIndex).U8(valueA).U8(valueB);
    return out.bytes;
}

// Gives fixed example contents for an operator type. Only type 5 differs by version. Types without
// a case, such as 0 and 11, yield just the type byte; SpawnOperator and BeamOperator build those
// in full.
std::vector<std::uint8_t> SampleOperator(int type, int version)
{
    ParticleBytes out;
    out.U8(static_cast<std::uint32_t>(type));
    switch (type) {
    case 1:
        WriteLinearCurve(out, {1.0f, 0.5f, 0.25f}, {0.5f, 0.25f, 0.0f});
        WriteLinearCurve(out, {1.0f}, {0.0f});
        WriteConstantCurve(out, {1.0f, 1.0f, 1.0f});
        WriteConstantCurve(out, {1.0f});
        break;
    // The called builder writes its own type byte, so its buffer replaces the one started above;
    // appending it would store the type twice. Type 10 works the same way.
    case 2: return GravityOperator(-9.0f, -11.0f);
    case 3:
        out.U8(1);
        WriteConstantCurve(out, {0.8f});
        WriteConstantCurve(out, {0.0f, -20.0f, 0.0f});
        WriteConstantCurve(out, {0.0f, 1.0f, 0.0f});
        break;
    case 4:
        WriteConstantCurve(out, {0.0f, 50.0f, 0.0f});
        WriteLinearCurve(out, {2.0f}, {6.0f});
        break;
    case 5:
        // Versions below 8 carry an extra byte ahead of the floats.
        if (version < 8)
            out.U8(2);
        out.F32(10.0f).F32(90.0f);
        WriteLinearCurve(out, {0.0f}, {180.0f});
        WriteConstantCurve(out, {45.0f});
        break;
    case 6:
        out.U8(0).F32(1.0f).F32(2.0f).F32(1.0f).F32(1.5f);
        WriteLinearCurve(out, {20.0f}, {40.0f});
        WriteConstantCurve(out, {30.0f});
        WriteConstantCurve(out, {25.0f});
        WriteLinearCurve(out, {10.0f}, {5.0f});
        break;
    case 7:
        WriteConstantCurve(out, {0.5f});
        WriteLinearCurve(out, {0.2f}, {1.0f});
        break;
    case 8: out.U8(3); break;
    case 9:
        out.F32(2.0f).F32(-1.0f);
        WriteLinearCurve(out, {0.0f}, {3.0f});
        WriteConstantCurve(out, {1.0f});
        break;
    case 10: return UVAnimationOperator(1, 0x35, 0x72);
    case 12:
        out.U8(2);
        WriteSource(out, 3, 0.5f, 4.0f);
        WriteLinearCurve(out, {1.0f, 0.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 1.0f});
        break;
    case 13:
        out.F32(2.0f).F32(0.5f).F32(30.0f).F32(10.0f).U8(1);
        WriteLinearCurve(out, {1.0f, 1.0f, 0.0f, 0.8f}, {1.0f, 0.0f, 0.0f, 0.2f});
        WriteLinearCurve(out, {5.0f}, {15.0f});
        break;
    case 14: WriteSource(out, 4, 0.0f, 50.0f); break;
    case 15:
        WriteSource(out, 0, 0.0f, 0.0f);
        WriteConstantCurve(out, {2.0f});
        // A type 6 shape, not surface only, at zero position and angles, with the single size 3.
        WriteShape(out, {6, 0, {}, {}, {3.0f}});
        out.F32(0.25f).F32(0.1f).U8(0);
        break;
    case 16:
        WriteSource(out, 0, 0.0f, 0.0f);
        WriteLinearCurve(out, {0.5f}, {1.5f});
        WriteSource(out, 0, 0.0f, 0.0f);
        WriteConstantCurve(out, {0.3f});
        out.Vec3({0.0f, 1.0f, 0.0f});
        break;
    case 17:
        out.U8(1);
        WriteSource(out, 2, 0.0f, 0.0f);
        WriteLinearCurve(out, {1.0f, 2.0f}, {4.0f, 3.0f});
        break;
    default: break;
    }
    return out.bytes;
}

// Writes the version, name, header byte and emitter count, then the emitters one after another.
// Emitter and operator counts are one byte each, so neither list may exceed 255 entries.
std::vector<std::uint8_t> ParticleDefinitionFile(int version, const std::string& name, std::uint8_t headerByte,
                                                 const std::vector<EmitterSpec>& emitters)
{
    ParticleBytes out;
    out.U8(static_cast<std::uint32_t>(version)).String(name).U8(headerByte).U8(
        static_cast<std::uint32_t>(emitters.size()));
    for (const EmitterSpec& e : emitters) {
        out.String(e.name);
        // The version tests must stay at these exact places, because fields carry no tags and are
        // told apart by position alone.
        if (version >= 8)
            out.U8(e.settingA).U8(e.settingC);
        out.U8(e.renderType);
        if (version >= 2)
            out.U8(e.headerFlags);
        out.U16(e.materialId).U16(e.maxParticles).U8(e.frameA).U8(e.frameB);
        if (version >= 8)
            out.F32(e.uvRate[0]).F32(e.uvRate[1]).F32(e.uvRange[0]).F32(e.uvRange[1]).F32(e.falloffRatio).U8(
                e.settingD);
        out.F32(e.warmUp);
        if (version >= 8)
            out.F32(e.restartOffset);
        out.F32(e.duration).Vec3(e.translation).Vec3(e.angles).U8(static_cast<std::uint32_t>(e.operators.size()));
        // Operators have no length prefix, so the next one, or the next emitter, can be found only
        // by reading the current operator to its end.
        for (const auto& op : e.operators)
            out.Append(op);
    }
    return out.bytes;
}

// A definition using every operator type: a world-space fountain with window and distance
// spawning, a local-space repeating emitter with a restart offset and a warm-up, and a following beam.
std::vector<std::uint8_t> EveryOperatorDefinition()
{
    EmitterSpec fountain;
    fountain.name = "fountain";
    fountain.settingA = 1;
    fountain.settingC = 2;
    fountain.frameA = 4;
    fountain.frameB = 2;
    fountain.uvRate[0] = 0.5f;
    fountain.duration = 3.0f;
    fountain.operators = {
        SpawnOperator(8, {.flags = ParticleSpawnOperator::kWindow,
                                   .start = {4, 0, {}, {}, {20.0f}},
                                   .end = {0, 0, {0.0f, 100.0f, 0.0f}, {}, {}},
                                   .count = 30.0f,
                                   .period = 1.0f,
                                   .spacing = 15.0f,
                                   .lifetimeMin = 0.5f,
                                   .lifetimeMax = 1.5f,
                                   .speedMin = 0.8f,
                                   .speedMax = 1.2f})};
    // Together with the spawn operator above this gives twelve operators. Types 12 and 14 to 17
    // follow in the second emitter and type 11 in the third, so 0 to 17 are all present; a new
    // type has to be added to one of these lists.
    for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13})
        fountain.operators.push_back(SampleOperator(type, 8));

    EmitterSpec swirl;
    swirl.name = "swirl";
    swirl.headerFlags = 0x04 | 0x10;
    swirl.settingC = 3;
    swirl.restartOffset = 0.2f;
    swirl.warmUp = 0.1f;
    swirl.duration = 1.0f;
    swirl.angles = {0.0f, 0.5f, 0.0f};
    swirl.operators = {SpawnOperator(8, {.flags = ParticleSpawnOperator::kTowardsTarget,
                                                  .start = {3, 0, {}, {}, {10.0f, 10.0f, 10.0f}},
                                                  .end = {6, 1, {}, {}, {5.0f}},
                                                  .count = 20.0f,
                                                  .period = 1.0f,
                                                  .lifetimeMin = 0.4f,
                                                  .lifetimeMax = 0.9f})};
    for (int type : {12, 14, 15, 16, 17})
        swirl.operators.push_back(SampleOperator(type, 8));

    EmitterSpec beam;
    beam.name = "beam";
    beam.settingA = 1;
    beam.duration = 2.0f;
    // The start shape keeps its defaults. Types 15 and 13 appear a second time here, next to a
    // beam instead of a spawn operator.
    beam.operators = {BeamOperator({.end = {1, 0, {}, {}, {30.0f}},
                                             .spacing = 40.0f,
                                             .particleSize = 12.0f,
                                             .lifetimeMin = 1.0f,
                                             .lifetimeMax = 2.0f,
                                             .flags = ParticleBeamOperator::kFollow}),
                      SampleOperator(15, 8), SampleOperator(13, 8)};
    // The version has to equal the 8 passed to the operator builders above.
    return ParticleDefinitionFile(8, "golden", 1, {fountain, swirl, beam});
}

// One emitter with one spawn operator: a count of 20 over a period of 1, with equal lifetime
// bounds so the range has no width. The given name goes to the definition, while the emitter keeps
// its default name.
std::vector<std::uint8_t> SteadyFireDefinition(const std::string& name)
{
    EmitterSpec emitter;
    emitter.duration = 1.0f;
    emitter.operators = {SpawnOperator(8, {.flags = ParticleSpawnOperator::kWindow,
                                           .count = 20.0f,
                                           .period = 1.0f,
                                           .lifetimeMin = 0.5f,
                                           .lifetimeMax = 0.5f})};
    return ParticleDefinitionFile(8, name, 1, {emitter});
}

}  // namespace kor::graphics::testing
