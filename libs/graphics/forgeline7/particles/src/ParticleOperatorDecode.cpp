#include "core/io/ByteReader.h"
#include "graphics/forgeline7/particles/ParticleOperators.h"

// Operator data by type, after the type byte (f32 big-endian; curve = u8 key count then keys;
// source = u8 kind, f32 offset, f32 scale; shape = see DecodeParticleShape):
//   0 spawn       u8 flags (bits 0-4), shape start, shape end, v < 8: f32 restart offset, f32 count,
//                 f32 period, v >= 3: f32 spacing, v >= 7: f32 maximum jump, f32 lifetime min/max,
//                 f32 speed min/max, v >= 3: f32 inherit factor
//   1 colour      curve3 by age, curve by age, curve3 by seed, curve by seed
//   2 gravity     curve A, curve B
//   3 plane       u8 mode, curve strength, curve3 point, curve3 normal
//   4 attractor   curve3 point, curve strength
//   5 rotation    (v < 8: u8 alignment, read by the emitter) f32 angle A/B, curve A, curve B
//   6 size        u8 uniform, f32 width scale A/B, f32 height scale A/B, curves width A/B, height A/B
//   7 turbulence  curve A, curve B
//   8 frame       u8 frame
//   9 speed       f32 acceleration A/B, curve A, curve B
//  10 UV anim     u8 mode index, u8 value A, u8 value B
//  11 beam        shape start, shape end, f32 spacing, f32 size, f32 lifetime min/max, u8 flags (0-1)
//  12 colour crv  u8 mode, source, curve4
//  13 pulse       f32 period, sharpness, pulse length, gap length, u8 flag (bit 0), curve4, curve
//  14 UV scroll   source
//  15 jitter      source, curve magnitude, shape, f32 interval, f32 duration, u8 accumulate (bit 0)
//  16 orbit       source speed, curve speed, source angle, curve angle, f32 x 3 axis
//  17 size curve  u8 mode, source, curve2
namespace kor::graphics {

bool DecodeParticleShape(math::EmitterShape& shape, io::ByteReader& reader)
{
    if (reader.HasFailed())
        return false;
    std::size_t offset = reader.Position();
    if (!shape.Decode(reader.Data(), reader.Size(), offset)) {
        reader.MarkFailed();
        return false;
    }
    reader.SetPosition(offset);
    return true;
}

bool ParticleSpawnOperator::Decode(int version, io::ByteReader& reader)
{
    m_flags = reader.ReadUInt8() & 0x1F;
    DecodeParticleShape(m_startShape, reader);
    DecodeParticleShape(m_endShape, reader);
    if (version < 8)
        m_restartOffset = reader.ReadFloat();
    m_count = reader.ReadFloat();
    m_period = reader.ReadFloat();
    if (version >= 3)
        m_spacing = reader.ReadFloat();
    if (version >= 7) {
        const float jump = reader.ReadFloat();
        m_maxJumpSquared = jump * jump;
    }
    m_lifetimeMin = reader.ReadFloat();
    m_lifetimeMax = reader.ReadFloat();
    m_speedMin = reader.ReadFloat();
    m_speedMax = reader.ReadFloat();
    if (version >= 3)
        m_inheritFactor = reader.ReadFloat();
    // A zero period makes the rate infinite: valid files never hold it.
    return !reader.HasFailed() && m_period != 0.0f;
}

bool ParticleColourOperator::Decode(int, io::ByteReader& reader)
{
    return m_colourByAge.Decode(reader) && m_alphaByAge.Decode(reader) && m_colourBySeed.Decode(reader) &&
           m_alphaBySeed.Decode(reader);
}

bool ParticleGravityOperator::Decode(int, io::ByteReader& reader)
{
    return m_accelerationA.Decode(reader) && m_accelerationB.Decode(reader);
}

bool ParticlePlaneOperator::Decode(int, io::ByteReader& reader)
{
    m_mode = reader.ReadUInt8();
    return m_strength.Decode(reader) && m_planePoint.Decode(reader) && m_planeNormal.Decode(reader);
}

bool ParticleAttractorOperator::Decode(int, io::ByteReader& reader)
{
    return m_point.Decode(reader) && m_strength.Decode(reader);
}

bool ParticleRotationOperator::Decode(int, io::ByteReader& reader)
{
    m_angleA = reader.ReadFloat();
    m_angleB = reader.ReadFloat();
    return m_curveA.Decode(reader) && m_curveB.Decode(reader);
}

bool ParticleSizeOperator::Decode(int, io::ByteReader& reader)
{
    m_uniform = reader.ReadUInt8() == 1;
    m_widthScaleA = reader.ReadFloat();
    m_widthScaleB = reader.ReadFloat();
    m_heightScaleA = reader.ReadFloat();
    m_heightScaleB = reader.ReadFloat();
    return m_widthCurveA.Decode(reader) && m_widthCurveB.Decode(reader) && m_heightCurveA.Decode(reader) &&
           m_heightCurveB.Decode(reader);
}

bool ParticleTurbulenceOperator::Decode(int, io::ByteReader& reader)
{
    return m_strengthA.Decode(reader) && m_strengthB.Decode(reader);
}

bool ParticleFrameOperator::Decode(int, io::ByteReader& reader)
{
    m_frame = reader.ReadUInt8();
    return !reader.HasFailed();
}

bool ParticleSpeedOperator::Decode(int, io::ByteReader& reader)
{
    m_accelerationA = reader.ReadFloat();
    m_accelerationB = reader.ReadFloat();
    return m_curveA.Decode(reader) && m_curveB.Decode(reader);
}

bool ParticleUVAnimationOperator::Decode(int, io::ByteReader& reader)
{
    m_modeIndex = reader.ReadUInt8();
    m_valueA = reader.ReadUInt8();
    m_valueB = reader.ReadUInt8();
    return !reader.HasFailed();
}

bool ParticleBeamOperator::Decode(int, io::ByteReader& reader)
{
    DecodeParticleShape(m_startShape, reader);
    DecodeParticleShape(m_endShape, reader);
    m_spacing = reader.ReadFloat();
    m_particleSize = reader.ReadFloat();
    m_lifetimeMin = reader.ReadFloat();
    m_lifetimeMax = reader.ReadFloat();
    m_flags = reader.ReadUInt8() & 0x03;
    // The emitter rejects a zero spacing (the beam would need endless particles).
    return !reader.HasFailed();
}

bool ParticleColourCurveOperator::Decode(int, io::ByteReader& reader)
{
    m_mode = reader.ReadUInt8();
    return m_source.Decode(reader) && m_colour.Decode(reader);
}

bool ParticlePulseOperator::Decode(int, io::ByteReader& reader)
{
    m_period = reader.ReadFloat();
    m_sharpness = reader.ReadFloat();
    m_pulseLength = reader.ReadFloat();
    m_gapLength = reader.ReadFloat();
    m_flag = reader.ReadUInt8() & 0x01;
    return m_colour.Decode(reader) && m_size.Decode(reader);
}

bool ParticleUVScrollOperator::Decode(int, io::ByteReader& reader)
{
    return m_source.Decode(reader);
}

bool ParticleJitterOperator::Decode(int, io::ByteReader& reader)
{
    if (!m_source.Decode(reader) || !m_magnitude.Decode(reader) || !DecodeParticleShape(m_shape, reader))
        return false;
    m_interval = reader.ReadFloat();
    m_duration = reader.ReadFloat();
    m_accumulate = (reader.ReadUInt8() & 0x01) != 0;
    return !reader.HasFailed();
}

bool ParticleOrbitOperator::Decode(int, io::ByteReader& reader)
{
    if (!m_speedSource.Decode(reader) || !m_speed.Decode(reader) || !m_angleSource.Decode(reader) ||
        !m_angle.Decode(reader))
        return false;
    m_axis = {reader.ReadFloat(), reader.ReadFloat(), reader.ReadFloat()};
    return !reader.HasFailed();
}

bool ParticleSizeCurveOperator::Decode(int, io::ByteReader& reader)
{
    m_mode = reader.ReadUInt8();
    return m_source.Decode(reader) && m_size.Decode(reader);
}

}  // namespace kor::graphics
