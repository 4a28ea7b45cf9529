/*
 * Turns camera values into message bytes. The free functions write single pieces straight to a
 * ByteWriter, and BytesOf takes the result out, for instance to hand controller data to LookAtData
 * or PositionData. The setters of CameraStateBuilder only store values and raise flag bits;
 * Build() then writes them in one set order. The order of setter calls therefore does not matter,
 * except for effects, which are kept as finished records in call order.
 */
#include "game/forgeline5/camera/testing/CameraMessageBuilder.h"

#include <bit>

namespace kor::game::testing {

// Coordinates are narrowed from double to float, so a decoded point matches the original only to
// float precision.
void WritePoint(io::ByteWriter& out, const math::Vector3d& point)
{
    out.WriteFloat(static_cast<float>(point.x));
    out.WriteFloat(static_cast<float>(point.y));
    out.WriteFloat(static_cast<float>(point.z));
}

// The scalar part w goes last.
void WriteQuaternion(io::ByteWriter& out, const math::Quaterniond& q)
{
    out.WriteFloat(static_cast<float>(q.x));
    out.WriteFloat(static_cast<float>(q.y));
    out.WriteFloat(static_cast<float>(q.z));
    out.WriteFloat(static_cast<float>(q.w));
}

void WriteSpline(io::ByteWriter& out, const std::vector<SplineKey>& keys)
{
    out.WriteSmartCount(static_cast<std::int32_t>(keys.size()));
    for (const SplineKey& key : keys) {
        WritePoint(out, key.point);
        WritePoint(out, key.control);
        out.WriteFloat(key.value);
    }
}

void WritePath(io::ByteWriter& out, const std::vector<PathSpline>& splines, std::int32_t kind)
{
    // The count is one byte, so a path can hold at most 255 splines.
    out.WriteUInt8(static_cast<std::uint8_t>(splines.size()));
    for (const PathSpline& spline : splines) {
        WriteSpline(out, spline.keys);
        out.WriteFloat(spline.wait);
    }
    // The speeds form a second block after all splines and are not interleaved with them. Two
    // splines of kind 2 give: count, keys and wait of the first, keys and wait of the second, then
    // start, end and duration of the first, then of the second. Kind 3 leaves out the durations,
    // and other kinds end here.
    if (kind != 2 && kind != 3)
        return;
    for (const PathSpline& spline : splines) {
        out.WriteFloat(spline.startSpeed);
        out.WriteFloat(spline.endSpeed);
        if (kind == 2)
            out.WriteFloat(spline.duration);
    }
}

void WriteLookAtEntity(io::ByteWriter& out, std::int32_t type, std::int32_t index, const math::Vector3d& offset,
                       bool turnWithEntity)
{
    out.WriteUInt8(static_cast<std::uint8_t>(type));
    // Only the low 16 bits are kept, so the index has to lie in 0 to 65535.
    out.WriteUInt16(static_cast<std::uint16_t>(index));
    WritePoint(out, offset);
    out.WriteUInt8(turnWithEntity ? 1 : 0);
}

void WriteOrbit(io::ByteWriter& out, std::int32_t type, std::int32_t index, const math::Vector3d& offset,
                const math::Quaterniond& orientation, bool turnWithEntity, std::int32_t spareTime,
                std::int32_t transitionTime)
{
    out.WriteUInt8(static_cast<std::uint8_t>(type));
    out.WriteUInt16(static_cast<std::uint16_t>(index));
    WritePoint(out, offset);
    // The record starts like the look-at entity's, but the orientation comes between the offset
    // and the turn byte.
    WriteQuaternion(out, orientation);
    out.WriteUInt8(turnWithEntity ? 1 : 0);
    out.WriteUInt16(static_cast<std::uint16_t>(spareTime));
    out.WriteUInt16(static_cast<std::uint16_t>(transitionTime));
}

std::vector<std::uint8_t> BytesOf(const io::ByteWriter& writer)
{
    // The bytes are copied, so the result outlives the writer.
    const auto written = writer.Written();
    return {written.begin(), written.end()};
}

CameraStateBuilder& CameraStateBuilder::ClientControl(bool on)
{
    m_clientControl = on;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::LookAtMode(std::int32_t mode)
{
    // A negative mode counts as not set: Build() then writes neither the header bit nor the byte.
    // Passing -1 takes back an earlier call.
    m_lookAtMode = mode;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::PositionMode(std::int32_t mode)
{
    m_positionMode = mode;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::Triple(int bit, const math::Vector3d& v)
{
    // The bit number picks both the flag and the slot in m_triples, so it must be 0 to 3. Bit 2
    // raises 0x0004 and fills m_triples[2].
    m_flags |= static_cast<std::uint16_t>(1u << bit);
    m_triples[bit] = v;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::Clip(float nearClip, float farClip)
{
    m_flags |= 0x0010;
    m_clip[0] = nearClip;
    m_clip[1] = farClip;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::FieldOfView(float horizontal, float vertical)
{
    m_flags |= 0x0020;
    m_fov[0] = horizontal;
    m_fov[1] = vertical;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::ViewByte(std::int32_t value)
{
    m_flags |= 0x0040;
    m_viewByte = value;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::Reserved()
{
    // There is no value to store; Build() writes a 32-bit zero for this flag.
    m_flags |= 0x0080;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::GroundFlags(bool lookup, bool keepAbove)
{
    m_flags |= 0x0100;
    // Lookup is bit 0 and keepAbove bit 1, so (false, true) gives 2. With both false the flag is
    // still raised and a 0 byte is sent, which differs from not calling this at all.
    m_ground = static_cast<std::uint8_t>((lookup ? 1 : 0) | (keepAbove ? 2 : 0));
    return *this;
}

namespace {
void PushFloat(std::vector<std::uint8_t>& out, float value)
{
    // The bit pattern is kept and pushed highest byte first: 1.0f is 0x3F800000 and becomes 3F 80
    // 00 00.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}
}  // namespace

CameraStateBuilder& CameraStateBuilder::AddOscillation(std::int32_t id, std::int32_t channel, float amplitude,
                                                       float frequency)
{
    m_flags |= 0x0200;
    // Counts records, not bytes. It has to grow with each record appended to m_effects, because
    // Build() writes it in front of them.
    ++m_effectCount;
    // Leading 1, id, kind 0, channel: id 3 on channel 2 starts 1, 3, 0, 2. The two floats follow,
    // 12 bytes in all.
    m_effects.insert(m_effects.end(), {1, static_cast<std::uint8_t>(id), 0, static_cast<std::uint8_t>(channel)});
    PushFloat(m_effects, amplitude);
    PushFloat(m_effects, frequency);
    return *this;
}

CameraStateBuilder& CameraStateBuilder::AddTilt(std::int32_t id, float angle)
{
    m_flags |= 0x0200;
    ++m_effectCount;
    // Kind 1 has no channel byte, so the record is 3 bytes plus one float.
    m_effects.insert(m_effects.end(), {1, static_cast<std::uint8_t>(id), 1});
    PushFloat(m_effects, angle);
    return *this;
}

CameraStateBuilder& CameraStateBuilder::UpdateEffect(std::int32_t id, std::int32_t kind,
                                                     const std::vector<std::uint8_t>& fields)
{
    m_flags |= 0x0200;
    ++m_effectCount;
    m_effects.insert(m_effects.end(), {1, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(kind)});
    // The record carries no length, so the fields must have exactly the layout of the given kind.
    m_effects.insert(m_effects.end(), fields.begin(), fields.end());
    return *this;
}

CameraStateBuilder& CameraStateBuilder::RemoveEffect(std::int32_t id)
{
    m_flags |= 0x0200;
    ++m_effectCount;
    // A leading 0 marks removal, and the record ends after the id. Removing an effect added on the
    // same builder cancels nothing: both records are sent and the count is 2.
    m_effects.insert(m_effects.end(), {0, static_cast<std::uint8_t>(id)});
    return *this;
}

CameraStateBuilder& CameraStateBuilder::SpeedReference(std::int32_t distance, float factor)
{
    m_flags |= 0x0400;
    m_referenceDistance = distance;
    m_referenceFactor = factor;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::MovementKind(std::int32_t kind)
{
    m_flags |= 0x0800;
    m_movementKind = kind;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::Springs(const math::Vector3d& lookAt, const math::Vector3d& position,
                                                float lookAtDamping, float positionDamping)
{
    m_flags |= 0x1000;
    // Slot 0 belongs to the look-at point and slot 1 to the position, in both arrays.
    m_stiffness[0] = lookAt;
    m_stiffness[1] = position;
    m_damping[0] = lookAtDamping;
    m_damping[1] = positionDamping;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::LookAtSmoothing(float value)
{
    // The two smoothing values have a flag each, so either can be sent without the other.
    m_flags |= 0x2000;
    m_smoothing[0] = value;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::PositionSmoothing(float value)
{
    m_flags |= 0x4000;
    m_smoothing[1] = value;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::LookAtData(const std::vector<std::uint8_t>& bytes)
{
    // Kept apart from the bytes so that an empty vector still raises its header bit.
    m_hasLookAtData = true;
    m_lookAtData = bytes;
    return *this;
}

CameraStateBuilder& CameraStateBuilder::PositionData(const std::vector<std::uint8_t>& bytes)
{
    m_hasPositionData = true;
    m_positionData = bytes;
    return *this;
}

std::vector<std::uint8_t> CameraStateBuilder::Build() const
{
    io::ByteWriter out = io::ByteWriter::Growable(64);
    std::uint8_t header = m_clientControl ? 0x01 : 0x00;
    // Mode 0 is a real mode and is written; only negative values mean unset.
    if (m_lookAtMode >= 0)
        header |= 0x08;
    if (m_positionMode >= 0)
        header |= 0x10;
    if (m_hasLookAtData)
        header |= 0x20;
    if (m_hasPositionData)
        header |= 0x40;
    // Without settings even the flags word is left out. ClientControl(true) and LookAtMode(1)
    // alone give two bytes: header 0x09, then 0x01.
    if (m_flags != 0)
        header |= 0x80;
    out.WriteUInt8(header);
    if (m_lookAtMode >= 0)
        out.WriteUInt8(static_cast<std::uint8_t>(m_lookAtMode));
    if (m_positionMode >= 0)
        out.WriteUInt8(static_cast<std::uint8_t>(m_positionMode));
    if (m_flags != 0) {
        out.WriteUInt16(m_flags);
        // From here the fields follow in rising flag order. A field's place depends on which flags
        // before it are set, so moving one block would shift what a reader finds after it.
        for (int bit = 0; bit < 4; ++bit)
            if (m_flags & (1u << bit))
                WritePoint(out, m_triples[bit]);
        if (m_flags & 0x0010) {
            out.WriteFloat(m_clip[0]);
            out.WriteFloat(m_clip[1]);
        }
        if (m_flags & 0x0020) {
            out.WriteFloat(m_fov[0]);
            out.WriteFloat(m_fov[1]);
        }
        if (m_flags & 0x0040)
            out.WriteUInt8(static_cast<std::uint8_t>(m_viewByte));
        if (m_flags & 0x0080)
            out.WriteUInt32(0);
        if (m_flags & 0x0100)
            out.WriteUInt8(m_ground);
        if (m_flags & 0x0200) {
            // One byte again, so at most 255 effect records fit a message.
            out.WriteUInt8(static_cast<std::uint8_t>(m_effectCount));
            for (std::uint8_t byte : m_effects)
                out.WriteUInt8(byte);
        }
        if (m_flags & 0x0400) {
            out.WriteUInt16(static_cast<std::uint16_t>(m_referenceDistance));
            out.WriteFloat(m_referenceFactor);
        }
        if (m_flags & 0x0800)
            out.WriteUInt8(static_cast<std::uint8_t>(m_movementKind));
        if (m_flags & 0x1000) {
            WritePoint(out, m_stiffness[0]);
            WritePoint(out, m_stiffness[1]);
            out.WriteFloat(m_damping[0]);
            out.WriteFloat(m_damping[1]);
        }
        if (m_flags & 0x2000)
            out.WriteFloat(m_smoothing[0]);
        if (m_flags & 0x4000)
            out.WriteFloat(m_smoothing[1]);
    }
    // Neither data block has a length in front, so the look-at bytes must come first and be
    // complete for the position bytes to be found. Data that was not set is empty and writes
    // nothing.
    for (std::uint8_t byte : m_lookAtData)
        out.WriteUInt8(byte);
    for (std::uint8_t byte : m_positionData)
        out.WriteUInt8(byte);
    return BytesOf(out);
}

}  // namespace kor::game::testing
