/*
 * Turns the byte streams of particle emitter types and effectors into values scaled for use. Both
 * decoders read opcodes until a 0 byte, store mostly raw numbers in a definition and return false
 * once a read fails. The build functions take such a definition, scale it to floats, derive rates
 * of change towards optional targets and split the colours into channels. A definition should be
 * built only after its decoder returned true, because the emitter decoder orders its minimum and
 * maximum pairs after the closing 0.
 */
#include "graphics/forgeline7/particles/ParticleEmitterType.h"

#include "core/io/ByteReader.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace kor::graphics {
namespace {

// 16-bit signed angle in 2048 units per turn -> radians in (-pi, pi].
float EmitterTypeAngle16(io::ByteReader& reader)
{
    // Scaling by 8 makes a turn 16384 steps, and the remainder drops whole turns. An input of 1024
    // gives 8192 and stays +pi, while 1025 gives 8200, wraps to -8184 and lands just above -pi.
    const std::int32_t v = reader.ReadInt16();
    std::int32_t k = (8 * v) % 16384;
    // The remainder keeps the sign of its left operand: -512 gives -4096, is lifted to 12288 and
    // then folds back to -4096, which is -pi/2.
    if (k < 0)
        k += 16384;
    const std::int32_t signedK = k <= 8192 ? k : k - 16384;
    return static_cast<float>(signedK) * std::numbers::pi_v<float> / 8192.0f;
}

// A list opcode: n, then n ids. The list takes exactly the count it reads; 0 empties it.
void ReadEmitterTypeList(io::ByteReader& reader, std::vector<std::uint16_t>& list)
{
    // The count is one byte, so a list holds at most 255 ids. Failed reads are not tested here;
    // the decoder tests the reader after the opcode.
    const std::uint8_t n = reader.ReadUInt8();
    if (n == 0) {
        list.clear();
        list.shrink_to_fit();
        return;
    }
    // Replaces the old content, so a list opcode that occurs twice keeps the last list instead of
    // joining both.
    list.assign(n, 0);
    for (std::uint16_t& id : list)
        id = reader.ReadUInt16();
}

// Puts the smaller value first; equal values stay as they are.
template <class T>
void OrderEmitterTypePair(T (&pair)[2])
{
    if (pair[1] < pair[0])
        std::swap(pair[0], pair[1]);
}

// The words are RGBA with red on top, so shift 24 picks red and shift 0 alpha. For 0xFF402080,
// shift 8 gives 0x20.
std::uint32_t EmitterTypeChannel(std::uint32_t rgba, int shift) { return (rgba >> shift) & 0xFFu; }

}  // namespace

bool ParticleEmitterTypeDefinition::Decode(std::uint32_t fileId, io::ByteReader& reader)
{
    // Set before any read, so the index is stored even when decoding fails.
    m_index = static_cast<std::int32_t>(fileId);
    for (;;) {
        // The reader is tested before the opcode is used, so data that ends without the closing 0
        // counts as a failure and not as an end.
        const std::uint8_t opcode = reader.ReadUInt8();
        if (reader.HasFailed())
            return false;
        if (opcode == 0)
            break;
        switch (opcode) {
        // 2048 units are one turn, since 2048 / 325.9493 is 2 pi; a raw 1024 becomes about 3.1416.
        // The four angles are two pairs, azimuth first and then polar.
        case 1:
            for (float& angle : m_angles)
                angle = static_cast<float>(reader.ReadUInt16()) / 325.9493f;
            break;
        case 2: m_opcode2Byte = reader.ReadUInt8(); break;
        case 3:
            m_speedPair[0] = reader.ReadInt32();
            m_speedPair[1] = reader.ReadInt32();
            break;
        case 4:
            m_dragMode = reader.ReadUInt8();
            m_dragByte = reader.ReadUInt8();
            break;
        // The one-value form sets both ends alike, giving a fixed size; opcode 31 stores two
        // separate ends.
        case 5: m_sizePair[0] = m_sizePair[1] = reader.ReadUInt16(); break;
        case 6:
            m_colours[0] = reader.ReadUInt32();
            m_colours[1] = reader.ReadUInt32();
            break;
        case 7:
            m_lifetimePair[0] = reader.ReadUInt16();
            m_lifetimePair[1] = reader.ReadUInt16();
            break;
        case 8:
            m_ratePair[0] = reader.ReadUInt16();
            m_ratePair[1] = reader.ReadUInt16();
            break;
        case 9: ReadEmitterTypeList(reader, m_wideConeEffectors); break;
        case 10: ReadEmitterTypeList(reader, m_globalEffectors); break;
        case 12: m_lowerLevel = reader.ReadInt8(); break;
        case 13: m_upperLevel = reader.ReadInt8(); break;
        case 14: m_settingE = reader.ReadUInt16(); break;
        case 15: m_material = reader.ReadUInt16(); break;
        case 16:
            // A flag byte counts as set only when it is exactly 1; 2 is stored as 0.
            m_opcode16Flags[0] = reader.ReadUInt8() == 1 ? 1 : 0;
            m_opcode16Pair[0] = reader.ReadUInt16();
            m_opcode16Pair[1] = reader.ReadUInt16();
            m_opcode16Flags[1] = reader.ReadUInt8() == 1 ? 1 : 0;
            break;
        // The two operands are read and dropped, which keeps the reader in step with the next
        // opcode.
        case 17:
            reader.ReadUInt8();
            reader.ReadUInt8();
            break;
        case 18: m_targetColourRaw = reader.ReadUInt32(); break;
        case 19: m_opcode19Byte = reader.ReadUInt8(); break;
        case 20: m_colourFadePercent = reader.ReadUInt8(); break;
        case 21: m_alphaFadePercent = reader.ReadUInt8(); break;
        case 22: m_targetSpeedRaw = reader.ReadInt32(); break;
        case 23: m_speedChangePercent = reader.ReadUInt8(); break;
        case 24: m_linkedColourRandom = 0; break;
        case 25: ReadEmitterTypeList(reader, m_effectors); break;
        case 26: m_switchA = 0; break;
        case 27: m_targetSizeRaw = reader.ReadUInt16(); break;
        case 28: m_sizeChangePercent = reader.ReadUInt8(); break;
        case 29: {
            // A zero byte means that one angle follows and serves as both ends of the range.
            const std::uint8_t both = reader.ReadUInt8();
            m_rotationSpeedRange[0] = EmitterTypeAngle16(reader);
            m_rotationSpeedRange[1] = both ? EmitterTypeAngle16(reader) : m_rotationSpeedRange[0];
            break;
        }
        case 31:
            m_sizePair[0] = reader.ReadUInt16();
            m_sizePair[1] = reader.ReadUInt16();
            break;
        case 32: m_switchB = 0; break;
        case 33: m_opcode33Flag = 1; break;
        case 34: m_switchD = 0; break;
        case 35: {
            // The step count is present only in the two-angle form; after a single angle
            // m_rotationSteps keeps its earlier value.
            const std::uint8_t both = reader.ReadUInt8();
            m_rotationRange[0] = EmitterTypeAngle16(reader);
            if (both) {
                m_rotationRange[1] = EmitterTypeAngle16(reader);
                m_rotationSteps = reader.ReadUInt8();
            } else {
                m_rotationRange[1] = m_rotationRange[0];
            }
            break;
        }
        case 36: m_switchC = 1; break;
        case 37: m_firstList = 1; break;
        default: break;  // no operands
        }
        // Fields written by the failing opcode stay changed, so a definition must be discarded
        // when false is returned.
        if (reader.HasFailed())
            return false;
    }
    // Ordering waits until the whole stream is read, so the result does not depend on the order in
    // which the opcodes came.
    OrderEmitterTypePair(m_ratePair);
    OrderEmitterTypePair(m_lifetimePair);
    OrderEmitterTypePair(m_speedPair);
    OrderEmitterTypePair(m_sizePair);
    // Two pairs share this array, so the helper for two-element arrays does not fit and the swaps
    // are written out.
    if (m_angles[1] < m_angles[0])
        std::swap(m_angles[0], m_angles[1]);
    if (m_angles[3] < m_angles[2])
        std::swap(m_angles[2], m_angles[3]);
    OrderEmitterTypePair(m_rotationRange);
    OrderEmitterTypePair(m_rotationSpeedRange);
    return true;
}

bool ParticleEffectorDefinition::Decode(io::ByteReader& reader)
{
    // A raw component of 1048576 becomes 1666.6666.
    constexpr float kVectorScale = 1666.6666f / 1048576.0f;
    for (;;) {
        const std::uint8_t opcode = reader.ReadUInt8();
        if (reader.HasFailed())
            return false;
        if (opcode == 0)
            return true;
        switch (opcode) {
        // Here a raw 2047 is the full turn of 6.2831855, unlike the emitter angles with their 2048
        // units.
        case 1: m_angle = static_cast<float>(reader.ReadUInt16()) / 2047.0f * 6.2831855f; break;
        case 2: m_opcode2Byte = reader.ReadUInt8(); break;
        case 3: {
            const std::int32_t x = reader.ReadInt32();
            const std::int32_t y = reader.ReadInt32();
            const std::int32_t z = reader.ReadInt32();
            m_vector[0] = static_cast<float>(x) * kVectorScale;
            // The y axis is flipped, while x and z keep their sign.
            m_vector[1] = -(static_cast<float>(y) * kVectorScale);
            m_vector[2] = static_cast<float>(z) * kVectorScale;
            break;
        }
        case 4:
            m_falloffMode = reader.ReadUInt8();
            // Kept raw, including 0; the build step replaces 0 by 1 before dividing by it.
            m_falloffParameter = reader.ReadInt32();
            break;
        case 6: m_opcode6Byte = reader.ReadUInt8(); break;
        case 8: m_modeFlag = 1; break;
        case 9: m_radialFlag = 1; break;
        case 10: m_negateFlag = 1; break;
        default: break;
        }
        if (reader.HasFailed())
            return false;
    }
}

void ParticleEmitterType::Build(std::int32_t index, const ParticleEmitterTypeDefinition& d)
{
    // A raw speed of 1048576 becomes 200.
    constexpr float kSpeedScale = 4.0f * 50.0f / 1048576.0f;
    m_index = index;
    m_azimuthMin = d.m_angles[0];
    m_azimuthMax = d.m_angles[1];
    m_polarMin = d.m_angles[2];
    m_polarMax = d.m_angles[3];

    // The factors come to 50 / 64, so a raw rate of 64 becomes 50.
    m_rateMin = static_cast<float>(d.m_ratePair[0]) * 50.0f * 0.015625f;
    m_rateMax = static_cast<float>(d.m_ratePair[1]) * 50.0f * 0.015625f;
    m_settingE = d.m_settingE;
    m_upperLevel = d.m_upperLevel;
    m_lowerLevel = d.m_lowerLevel;
    m_switchD = d.m_switchD;

    // Raw lifetimes count fiftieths: 150 becomes 3.0. The maximum must be set before percentTime
    // is called, since that reads it from this object; 50 percent then gives 1.5.
    m_lifetimeMin = static_cast<float>(d.m_lifetimePair[0]) / 50.0f;
    m_lifetimeMax = static_cast<float>(d.m_lifetimePair[1]) / 50.0f;
    const auto percentTime = [this](std::uint8_t percent) {
        return static_cast<float>(percent) * m_lifetimeMax / 100.0f;
    };

    // Speed and its change towards a target.
    const float c = static_cast<float>(d.m_speedPair[0]) * kSpeedScale;
    const float e = static_cast<float>(d.m_speedPair[1]) * kSpeedScale;
    // A raw -1 means no target. A target equal to both ends of the speed range is dropped as well,
    // as nothing would change.
    bool hasTargetSpeed = d.m_targetSpeedRaw != -1;
    const float t = static_cast<float>(d.m_targetSpeedRaw) * kSpeedScale;
    if (hasTargetSpeed && c == e && e == t)
        hasTargetSpeed = false;
    const float changeTime = hasTargetSpeed ? percentTime(d.m_speedChangePercent) : 0.0f;
    m_speedMin = c;
    m_speedMax = e;
    m_targetSpeed = hasTargetSpeed ? t : kEmitterTypeUnset;
    m_speedChangeTime = changeTime != 0.0f ? changeTime : kEmitterTypeUnset;
    // The rate runs from the middle of the range to the target: for 10 to 20, a target of 25 and a
    // time of 2, it is (25 - 15) / 2 = 5.
    m_speedChangeRate = hasTargetSpeed ? (t - ((e - c) * 0.5f + c)) / changeTime : kEmitterTypeUnset;

    // Drag.
    m_dragMode = d.m_dragMode;
    float drag = d.m_dragByte;
    if (drag != 0.0f) {
        drag = drag * 4.0f * 2.0f / 204800.0f;
        // Modes other than 1 get a factor 256 times smaller. A byte of 128 gives 0.005 in mode 1
        // and about 0.0000195 otherwise.
        if (d.m_dragMode != 1)
            drag = drag * 4.0f / 1024.0f;
    }
    m_dragFactor = drag > 0.0f ? drag : 0.0f;

    // Size and its change towards a target.
    const std::int32_t lo = d.m_sizePair[0] * 4;
    const std::int32_t hi = d.m_sizePair[1] * 4;
    const std::int32_t g = d.m_targetSizeRaw * 4;
    // The same rule as for speed: -1, or a target equal to both ends, means no change.
    const bool hasTargetSize = d.m_targetSizeRaw != -1 && !(g == lo && lo == hi);
    m_sizeMin = static_cast<float>(lo);
    m_sizeMax = static_cast<float>(hi);
    m_targetSize = hasTargetSize ? static_cast<float>(g) : kEmitterTypeUnset;
    m_sizeChangeTime = hasTargetSize ? percentTime(d.m_sizeChangePercent) : kEmitterTypeUnset;
    // Both ends are multiples of 4, so the integer halving loses nothing. For 400 to 800, a target
    // of 1000 and a time of 2, the rate is (1000 - 200 - 400) / 2 = 200. Without a target it is 0,
    // not the unset marker.
    m_sizeChangeRate = hasTargetSize ? static_cast<float>(g - (hi - lo) / 2 - lo) / m_sizeChangeTime : 0.0f;

    // Colours: ARGB words turned into RGBA words.
    std::uint32_t a = std::rotl(d.m_colours[0], 8);
    std::uint32_t b = std::rotl(d.m_colours[1], 8);
    // Colours are made opaque when both alphas are 0, or when the second is 0 and the alpha fade
    // percentage is 0 too.
    if (((a & 0xFFu) == 0 && (b & 0xFFu) == 0) || ((b & 0xFFu) == 0 && d.m_alphaFadePercent == 0)) {
        a |= 0xFFu;
        b |= 0xFFu;
    }
    m_colourMin = a;
    m_colourMax = b;
    m_linkedColourRandom = d.m_linkedColourRandom;
    const bool hasTargetColour =
        d.m_targetColourRaw != 0xFFFFFFFFu &&
        !(d.m_colours[0] == d.m_targetColourRaw && d.m_colours[1] == d.m_targetColourRaw);
    const std::uint32_t target = hasTargetColour ? std::rotl(d.m_targetColourRaw, 8) : 0u;
    m_targetColour = target;
    m_colourFadeTime = hasTargetColour ? percentTime(d.m_colourFadePercent) : kEmitterTypeUnset;
    m_alphaFadeTime = hasTargetColour ? percentTime(d.m_alphaFadePercent) : kEmitterTypeUnset;

    m_material = d.m_material;
    m_switchA = d.m_switchA;
    m_switchB = d.m_switchB;
    m_switchC = d.m_switchC;
    m_firstList = d.m_firstList;
    // Lifetimes are divided by 50, so a turn per fiftieth is multiplied by 50 to match.
    m_rotationSpeedMin = d.m_rotationSpeedRange[0] * 50.0f;
    m_rotationSpeedMax = d.m_rotationSpeedRange[1] * 50.0f;
    m_rotationMin = d.m_rotationRange[0];
    m_rotationMax = d.m_rotationRange[1];
    m_rotationSteps = d.m_rotationSteps;

    // An empty list in the definition leaves the list already held here untouched; the same goes
    // for the next two.
    if (!d.m_globalEffectors.empty())
        m_globalEffectors = d.m_globalEffectors;
    if (!d.m_effectors.empty())
        m_effectors = d.m_effectors;
    if (!d.m_wideConeEffectors.empty())
        m_wideConeEffectors = d.m_wideConeEffectors;

    // Pointers into this object let one loop fill all four channels. The rate code below relies on
    // the order red, green, blue, alpha.
    struct Channel {
        std::int32_t* min;
        std::int32_t* max;
        std::int32_t* range;
        int shift;
    };
    const Channel channels[4] = {{&m_redMin, &m_redMax, &m_redRange, 24},
                                 {&m_greenMin, &m_greenMax, &m_greenRange, 16},
                                 {&m_blueMin, &m_blueMax, &m_blueRange, 8},
                                 {&m_alphaMin, &m_alphaMax, &m_alphaRange, 0}};
    for (const Channel& ch : channels) {
        *ch.min = static_cast<std::int32_t>(EmitterTypeChannel(a, ch.shift));
        *ch.max = static_cast<std::int32_t>(EmitterTypeChannel(b, ch.shift));
        *ch.range = *ch.max - *ch.min;
        // With the flag cleared by opcode 24, the ends are put in order channel by channel;
        // otherwise they stay as the two colour words gave them.
        if (m_linkedColourRandom == 0 && *ch.max < *ch.min)
            std::swap(*ch.min, *ch.max);
    }

    if (!hasTargetColour)
        return;
    // Compared again because the alphas may have been forced to 0xFF above. Colours of 0x00FF0000
    // and a target of 0xFFFF0000 differ as raw words, yet all end up as 0xFF0000FF.
    if (target == a && target == b) {
        m_targetColour = 0;
        return;
    }
    const auto fadeRate = [&](const Channel& ch, float time) {
        const float goal = static_cast<float>(EmitterTypeChannel(target, ch.shift));
        // With a minimum of 100, a range of 50, a goal of 225 and a time of 2, the rate is (225 -
        // 125) / 2 = 50.
        return (goal - (static_cast<float>(*ch.range) * 0.5f + static_cast<float>(*ch.min))) / time;
    };
    if (m_colourFadeTime != kEmitterTypeUnset) {
        m_redFadeRate = fadeRate(channels[0], m_colourFadeTime);
        m_greenFadeRate = fadeRate(channels[1], m_colourFadeTime);
        m_blueFadeRate = fadeRate(channels[2], m_colourFadeTime);
    }
    if (m_alphaFadeTime != kEmitterTypeUnset) {
        m_alphaFadeRate = fadeRate(channels[3], m_alphaFadeTime);
        // A goal exactly at the middle of the range gives a rate of 0, which is stored as 255.
        if (m_alphaFadeRate == 0.0f)
            m_alphaFadeRate = 255.0f;
    }
}

ParticleEffector ParticleEffector::Build(std::uint32_t index, const ParticleEffectorDefinition& d)
{
    ParticleEffector out;
    out.m_index = index;
    // Copied at full length, not normalised.
    for (int i = 0; i < 3; ++i)
        out.m_direction[i] = d.m_vector[i];
    const float length = std::sqrt(d.m_vector[0] * d.m_vector[0] + d.m_vector[1] * d.m_vector[1] +
                                   d.m_vector[2] * d.m_vector[2]);
    // The sign goes into the strength alone; the ranges below use the positive length.
    out.m_strength = d.m_negateFlag ? -length : length;
    // Replacing 0 by 1 keeps the divisions below defined.
    out.m_falloffParameter = d.m_falloffParameter != 0 ? static_cast<float>(d.m_falloffParameter) : 1.0f;
    out.m_falloffMode = d.m_falloffMode;
    // With a length of 100 and a parameter of 40, mode 1 gives 20 * 20 = 400 and mode 2 gives 20.
    switch (d.m_falloffMode) {
    case 1: {
        const float r = 8.0f * length / out.m_falloffParameter;
        out.m_range = r * r;
        break;
    }
    case 2: out.m_range = 8.0f * length / out.m_falloffParameter; break;
    default: out.m_range = FLT_MAX; break;  // mode 0, and any unknown mode acts as it
    }
    out.m_angle = d.m_angle;
    out.m_cosAngle = std::cos(d.m_angle);
    out.m_mode = d.m_modeFlag;
    out.m_radial = d.m_radialFlag;
    return out;
}

}  // namespace kor::graphics
