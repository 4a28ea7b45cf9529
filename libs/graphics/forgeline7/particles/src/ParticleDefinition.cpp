/*
 * Decodes a particle system into emitters, each with an ordered list of operators made by
 * MakeParticleOperator. While reading, the emitter also derives values the file does not state
 * outright, such as the particle cap, whether it repeats and a bit mask of operator types. Caps
 * and flags accumulate, so Decode expects a newly made definition. A false result means the object
 * is partly filled and must be dropped; the error text tells bad values from a file that ends
 * early.
 */
#include "graphics/forgeline7/particles/ParticleDefinition.h"

#include "core/io/ByteReader.h"
#include "graphics/forgeline7/particles/ParticleOperators.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Particle system definition file, big-endian:
//   u8 version v, versioned string name, u8 header byte, u8 emitter count, emitters.
// Emitter:
//   string name; v >= 8: u8 setting A, u8 setting C; u8 render type; v >= 2: u8 header flags;
//   u16 material id; u16 maximum particles; v < 4: u8 frame count, u8 columns, else u8 columns,
//   u8 rows; v >= 8: f32 x 2 UV scroll rate, f32 x 2 UV scroll range, f32 falloff ratio, u8 setting
//   D; f32 warm-up time; v >= 8: f32 restart offset; f32 duration; f32 x 3 translation; f32 x 3
//   angles; u8 operator count; operators (u8 type, then the type's data; see ParticleOperators.h).
namespace kor::graphics {

namespace {

void SetParticleDecodeError(std::string* error, const char* format, auto... values)
{
    // Callers may pass no error string. Longer messages are cut to the 159 characters that fit.
    if (!error)
        return;
    char text[160];
    std::snprintf(text, sizeof(text), format, values...);
    *error = text;
}

// The integer particle count of an operator's rate, as a 16-bit value; false when it is not a
// finite number an integer can hold.
bool ParticleCapTerm(double q, std::uint16_t& out)
{
    const double ceiling = std::ceil(q);
    // The limit lies just under the largest 64-bit integer, about 9.22e18, which keeps the cast
    // below defined. NaN and infinity stop here as well.
    if (!std::isfinite(ceiling) || std::fabs(ceiling) > 9.0e18)
        return false;
    // The low 16 bits are kept, so 2.1 becomes 3 but 70000 becomes 4464.
    out = static_cast<std::uint16_t>(static_cast<std::int64_t>(ceiling) & 0xFFFF);
    return true;
}

}  // namespace

std::unique_ptr<ParticleOperator> MakeParticleOperator(int type)
{
    // The type number from the file selects the class, and Decode relies on this mapping for its
    // static casts. It is also used as a bit position in a mask, so new types must stay below 32.
    switch (type) {
    case 0: return std::make_unique<ParticleSpawnOperator>();
    case 1: return std::make_unique<ParticleColourOperator>();
    case 2: return std::make_unique<ParticleGravityOperator>();
    case 3: return std::make_unique<ParticlePlaneOperator>();
    case 4: return std::make_unique<ParticleAttractorOperator>();
    case 5: return std::make_unique<ParticleRotationOperator>();
    case 6: return std::make_unique<ParticleSizeOperator>();
    case 7: return std::make_unique<ParticleTurbulenceOperator>();
    case 8: return std::make_unique<ParticleFrameOperator>();
    case 9: return std::make_unique<ParticleSpeedOperator>();
    case 10: return std::make_unique<ParticleUVAnimationOperator>();
    case 11: return std::make_unique<ParticleBeamOperator>();
    case 12: return std::make_unique<ParticleColourCurveOperator>();
    case 13: return std::make_unique<ParticlePulseOperator>();
    case 14: return std::make_unique<ParticleUVScrollOperator>();
    case 15: return std::make_unique<ParticleJitterOperator>();
    case 16: return std::make_unique<ParticleOrbitOperator>();
    case 17: return std::make_unique<ParticleSizeCurveOperator>();
    default: return nullptr;
    }
}

bool ParticleEmitterDefinition::Decode(const ParticleSystemDefinition* system, int version, io::ByteReader& reader,
                                       std::string* error)
{
    m_system = system;
    reader.ReadString(m_name, true);
    if (version >= 8) {
        m_settingA = reader.ReadUInt8();
        m_settingC = reader.ReadUInt8();
    }
    m_renderType = reader.ReadUInt8();
    if (version >= 2) {
        m_headerFlags = reader.ReadUInt8() & 0x1Fu;
        // This bit is one of several ways to repeat; spawn and beam operators further down can set
        // m_repeats too.
        m_repeats = (m_headerFlags & 0x10u) != 0;
    }
    m_materialId = reader.ReadUInt16();
    m_maxParticles = reader.ReadUInt16();
    if (version < 4) {
        const std::uint32_t frameCount = reader.ReadUInt8();
        m_frameColumns = reader.ReadUInt8();
        // Tested before the column count, so that a truncated file is not reported as one with 0
        // columns.
        if (reader.HasFailed())
            return false;
        if (m_frameColumns == 0) {
            SetParticleDecodeError(error, "emitter \"%s\": frame count %u with 0 columns", m_name.c_str(),
                                   frameCount);
            return false;
        }
        // Integer division drops an incomplete last row: 10 frames in 4 columns give 2 rows.
        m_frameRows = frameCount / m_frameColumns;
    } else {
        m_frameColumns = reader.ReadUInt8();
        m_frameRows = reader.ReadUInt8();
    }
    if (version >= 8) {
        m_uvScrollRate[0] = reader.ReadFloat();
        m_uvScrollRate[1] = reader.ReadFloat();
        m_uvScrollRange[0] = reader.ReadFloat();
        m_uvScrollRange[1] = reader.ReadFloat();
        const float ratio = reader.ReadFloat();
        if (m_uvScrollRate[0] != 0.0f || m_uvScrollRate[1] != 0.0f) {
            // The size of one frame as a share of the texture, for example 0.25 for 4 columns.
            m_uvRegionSize[0] = 1.0f / static_cast<float>(m_frameColumns);
            m_uvRegionSize[1] = 1.0f / static_cast<float>(m_frameRows);
        }
        if (ratio != 1.0f) {
            // Splits half the shorter region side by the ratio. A region of 0.25 by 0.5 with ratio
            // 0.25 gives h = 0.125, hence 0.03125 and 0.09375.
            const float h = 0.5f * std::fmin(m_uvRegionSize[0], m_uvRegionSize[1]);
            m_radialFalloff[0] = ratio * h;
            m_radialFalloff[1] = (1.0f - ratio) * h;
        }
        m_settingD = reader.ReadUInt8();
    }
    m_warmUpTime = reader.ReadFloat();
    if (version >= 8)
        m_restartOffset = reader.ReadFloat();
    m_duration = reader.ReadFloat();
    // Braced initialisers are evaluated left to right, so the reads match the file order. Function
    // arguments have no such guarantee, which is why the angles go through locals before
    // FromEuler.
    const math::Vector3 translation{reader.ReadFloat(), reader.ReadFloat(), reader.ReadFloat()};
    const float ax = reader.ReadFloat();
    const float ay = reader.ReadFloat();
    const float az = reader.ReadFloat();
    math::Matrix3 rotation;
    math::Matrix3::FromEuler(rotation, ay, ax, az);
    math::Matrix4::FromMatrix3AndTranslation(m_localTransform, rotation, translation);

    const std::size_t operatorCount = reader.ReadUInt8();
    if (reader.HasFailed())
        return false;
    // Slots stay null until their operator has decoded, so an early return leaves null entries
    // behind.
    m_operators.resize(operatorCount);
    bool colourBefore = false, firstColourCurve = true;
    bool sizeBefore = false, firstSizeCurve = true;
    for (std::size_t index = 0; index < operatorCount; ++index) {
        const int type = reader.ReadUInt8();
        if (reader.HasFailed())
            return false;
        std::unique_ptr<ParticleOperator> op = MakeParticleOperator(type);
        if (!op) {
            SetParticleDecodeError(error, "emitter \"%s\": operator %zu has type %d (0..17 known)", m_name.c_str(),
                                   index, type);
            return false;
        }
        // Before version 8 this setting was stored in front of the rotation operator's own data,
        // so it must be read before op->Decode.
        if (type == 5 && version < 8)
            m_settingC = reader.ReadUInt8();
        if (!op->Decode(version, reader) || reader.HasFailed()) {
            // When the reader has failed, the system's Decode writes the message instead.
            if (!reader.HasFailed())
                SetParticleDecodeError(error, "emitter \"%s\": operator %zu (type %d) holds a value valid files "
                                       "never do", m_name.c_str(), index, type);
            return false;
        }
        if (type == 0) {
            auto& spawn = static_cast<ParticleSpawnOperator&>(*op);
            if ((spawn.m_flags & ParticleSpawnOperator::kWindow) == 0)
                m_repeats = true;
            // A zero period makes the rate infinite.
            double q = spawn.m_period != 0.0f ? static_cast<double>(spawn.m_count / spawn.m_period) : NAN;
            // A repeating emitter needs room for what is alive at once: 10 particles per 0.5 s
            // living up to 2 s give 20 * 2 = 40. m_repeats has to be settled before this test.
            if (m_repeats)
                q = static_cast<double>(static_cast<float>(q) * spawn.m_lifetimeMax);
            std::uint16_t term = 0;
            // The NaN chosen for a zero period ends up here and rejects the file.
            if (!ParticleCapTerm(q, term)) {
                SetParticleDecodeError(error, "emitter \"%s\": spawn operator %zu: count %g over period %g gives no "
                                       "particle count", m_name.c_str(), index, static_cast<double>(spawn.m_count),
                                       static_cast<double>(spawn.m_period));
                return false;
            }
            // The maximum limits each operator's term, not the sum: two terms of 80 under a
            // maximum of 100 give a cap of 160.
            m_particleCap = static_cast<std::uint16_t>(m_particleCap + std::min(term, m_maxParticles));
            if (version < 8)
                m_restartOffset = spawn.m_restartOffset;
        } else if (type == 11) {
            auto& beam = static_cast<ParticleBeamOperator&>(*op);
            if (beam.m_flags & ParticleBeamOperator::kFollow)
                m_repeats = true;
            // The spacing is a divisor below.
            if (beam.m_spacing == 0.0f) {
                SetParticleDecodeError(error, "emitter \"%s\": beam operator %zu has spacing 0", m_name.c_str(),
                                       index);
                return false;
            }
            const double q = std::ceil(5000.0 / static_cast<double>(beam.m_spacing));
            // At least 2 points, unless the emitter's own maximum is lower. Spacing 100 gives 50,
            // or 30 under a maximum of 30, and spacing 10000 gives 1, raised to 2. The result
            // replaces the cap instead of adding to it.
            double cap = std::min(q, static_cast<double>(m_maxParticles));
            cap = std::max(cap, 2.0);
            cap = std::min(cap, static_cast<double>(m_maxParticles));
            m_particleCap = static_cast<std::uint16_t>(std::isfinite(cap) ? cap : 2.0);
        } else if (type == 12) {
            // The first colour curve is forced to mode 0 when no colour operator (type 1) precedes
            // it; size curves follow the same rule with type 6.
            if (firstColourCurve && !colourBefore)
                static_cast<ParticleColourCurveOperator&>(*op).m_mode = 0;
            firstColourCurve = false;
        } else if (type == 17) {
            if (firstSizeCurve && !sizeBefore)
                static_cast<ParticleSizeCurveOperator&>(*op).m_mode = 0;
            firstSizeCurve = false;
        }
        colourBefore = colourBefore || type == 1;
        sizeBefore = sizeBefore || type == 6;
        // ParticleEmitterInstance tests this mask to learn whether a UV scroll operator is
        // present.
        m_operatorTypes |= 1u << type;
        m_operators[index] = std::move(op);
    }
    m_flags = 0x20;
    if (m_renderType != 2) {
        m_flags |= 0x04;
        if (m_headerFlags & 0x01)
            m_flags |= 0x01;
    }
    return !reader.HasFailed();
}

bool ParticleSystemDefinition::Decode(io::ByteReader& reader, std::string* error)
{
    const int version = reader.ReadUInt8();
    reader.ReadString(m_name, true);
    m_headerByte = reader.ReadUInt8();
    const std::size_t count = reader.ReadUInt8();
    if (reader.HasFailed()) {
        SetParticleDecodeError(error, "header cut short at byte %zu", reader.Size());
        return false;
    }
    // Sized once before decoding, so emitters do not move while others are being read. Emitter
    // instances keep pointers to these elements, so the vector must not be resized later.
    m_emitters.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        ParticleEmitterDefinition& emitter = m_emitters[i];
        if (!emitter.Decode(this, version, reader, error)) {
            // Truncation is reported here; for other failures the emitter's own message stands.
            if (reader.HasFailed())
                SetParticleDecodeError(error, "emitter %zu cut short (file of %zu bytes)", i, reader.Size());
            return false;
        }
        m_emitterFlags |= emitter.m_flags;
        // Collects which kinds of emitter the system holds: 0x04 for render type 2, otherwise 0x01
        // or 0x02 depending on header bit 1.
        if (emitter.m_renderType == 2)
            m_summaryFlags |= 0x04;
        else
            m_summaryFlags |= (emitter.m_headerFlags & 0x02) ? 0x01 : 0x02;
    }
    return true;
}

}  // namespace kor::graphics
