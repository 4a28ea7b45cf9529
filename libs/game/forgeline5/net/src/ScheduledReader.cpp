/*
 * Reads message fields whose byte order and offsets vary, following a list that holds one kind per
 * field. ScheduledReader works on a reader of its own over the source's bytes, and each read first
 * takes the next kind from the list, so reads must come in the list's order. The source buffer
 * sees nothing of this until Finish passes back the new position or the failure. ReadTransform and
 * CoordFine::Format stand apart from it: one unpacks a flag-driven transform, the other prints a
 * position.
 */
#include "game/forgeline5/net/ScheduledReader.h"

#include "game/forgeline5/net/Buffer.h"

#include <cstdio>

namespace kor::net {
namespace {

// Above 3, so the range check in the reads also covers a list that has run out.
constexpr std::uint8_t kUnknownKind = 0xFF;

}  // namespace

ScheduledReader::ScheduledReader(Buffer& source)
    : m_source(source), m_reader(source.Data(), source.Size())
{
    m_reader.SetPosition(source.Position());
}

std::uint8_t ScheduledReader::TakeKind()
{
    if (m_kinds.empty()) {
        m_reader.MarkFailed();
        return kUnknownKind;
    }
    const std::uint8_t kind = m_kinds.front();
    m_kinds = m_kinds.subspan(1);
    return kind;
}

// The field reads load the wire bytes big-endian in one bounded read (0 when they are missing)
// and then put them in the kind's order. An unknown kind reads nothing and gives 0.
std::uint8_t ScheduledReader::ReadByte()
{
    const std::uint8_t kind = TakeKind();
    if (kind > 3)
        return 0;
    const std::uint8_t b = m_reader.ReadUInt8();
    // Without this check kinds 1 and 3 would turn the 0 of a missing byte into 128.
    if (m_reader.HasFailed())
        return 0;
    switch (kind) {
    case 1: return static_cast<std::uint8_t>(b + 128);
    // The cast keeps the low eight bits: 251 gives 5, and 0 gives 256, which wraps to 0.
    case 2: return static_cast<std::uint8_t>(256 - b);
    case 3: return static_cast<std::uint8_t>(128 - b);
    default: return b;
    }
}

std::uint16_t ScheduledReader::ReadUShort()
{
    const std::uint8_t kind = TakeKind();
    if (kind > 3)
        return 0;
    const std::uint16_t v = m_reader.ReadUInt16();
    if (m_reader.HasFailed())
        return 0;
    // Only the low byte of the result carries the 128 offset. Wire bytes 01 82 give 0x0182,
    // 0x8201, 0x0102 and 0x8281 for kinds 0 to 3.
    const std::uint8_t b0 = static_cast<std::uint8_t>(v >> 8), b1 = static_cast<std::uint8_t>(v);
    std::uint8_t high = b0, low = b1;
    switch (kind) {
    case 1: high = b1, low = b0; break;
    case 2: low = static_cast<std::uint8_t>(b1 + 128); break;
    case 3: high = b1, low = static_cast<std::uint8_t>(b0 + 128); break;
    default: break;
    }
    return static_cast<std::uint16_t>(high << 8 | low);
}

std::uint32_t ScheduledReader::ReadMedium()
{
    // Each row lists wire positions from the most significant result byte down. Bytes 11 22 33
    // read as kind 2 give 0x113322.
    static constexpr std::uint8_t kOrders[4][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 0, 2}};
    const std::uint8_t kind = TakeKind();
    if (kind > 3)
        return 0;
    const std::uint32_t v = m_reader.ReadUInt24();
    if (m_reader.HasFailed())
        return 0;
    const std::uint8_t b[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    const std::uint8_t* order = kOrders[kind];
    return static_cast<std::uint32_t>(b[order[0]]) << 16 | static_cast<std::uint32_t>(b[order[1]]) << 8 | b[order[2]];
}

std::uint32_t ScheduledReader::ReadInt()
{
    // Same layout as in ReadMedium: bytes 11 22 33 44 give 0x33441122 for kind 2 and 0x22114433
    // for kind 3.
    static constexpr std::uint8_t kOrders[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}};
    const std::uint8_t kind = TakeKind();
    if (kind > 3)
        return 0;
    const std::uint32_t v = m_reader.ReadUInt32();
    if (m_reader.HasFailed())
        return 0;
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    const std::uint8_t* order = kOrders[kind];
    return static_cast<std::uint32_t>(b[order[0]]) << 24 | static_cast<std::uint32_t>(b[order[1]]) << 16 |
           static_cast<std::uint32_t>(b[order[2]]) << 8 | b[order[3]];
}

// One kind covers the whole block, and the destination must have room for n bytes. Kind 3 both
// reverses and adds 128, so 1 2 3 becomes 131 130 129.
void ScheduledReader::ReadBytes(std::uint8_t* destination, std::size_t n)
{
    const std::uint8_t kind = TakeKind();
    // Checked before copying, so a short payload leaves the destination untouched.
    if (kind > 3 || n > m_reader.Remaining()) {
        if (kind <= 3)
            m_reader.MarkFailed();
        return;
    }
    const std::uint8_t* source = m_reader.Data() + m_reader.Position();
    const bool reversed = kind == 1 || kind == 3;
    const std::uint8_t add = kind >= 2 ? 128 : 0;
    for (std::size_t i = 0; i < n; ++i)
        destination[reversed ? n - 1 - i : i] = static_cast<std::uint8_t>(source[i] + add);
    m_reader.Skip(n);
}

// Call after the last read; until then the source stays at its old position. After a failure it
// keeps that position and is marked failed.
void ScheduledReader::Finish()
{
    if (m_reader.HasFailed())
        m_source.MarkFailed();
    else
        m_source.SetPosition(m_reader.Position());
}

void ReadTransform(Transform& transform, io::ByteReader& reader)
{
    const std::uint8_t flags = reader.ReadUInt8();
    // Without this bit the rotation keeps what the caller put in, whereas absent translations
    // become 0 and absent scales 1.
    if (flags & 0x01) {
        // Fixed point: 16384 gives 0.5.
        for (float& q : transform.rotation)
            q = static_cast<float>(reader.ReadInt16()) / 32768.0f;
    }
    transform.translation[0] = (flags & 0x02) ? static_cast<float>(reader.ReadInt16()) : 0.0f;
    transform.translation[1] = (flags & 0x04) ? static_cast<float>(reader.ReadInt16()) : 0.0f;
    transform.translation[2] = (flags & 0x08) ? static_cast<float>(reader.ReadInt16()) : 0.0f;
    // A uniform scale ends the record, so the three per-axis bits are ignored. Flags 0x12 mean one
    // translation and one scale, five bytes with the flags.
    if (flags & 0x10) {
        const float uniform = static_cast<float>(reader.ReadInt16()) / 128.0f;
        transform.scale[0] = transform.scale[1] = transform.scale[2] = uniform;
        return;
    }
    transform.scale[0] = (flags & 0x20) ? static_cast<float>(reader.ReadInt16()) / 128.0f : 1.0f;
    transform.scale[1] = (flags & 0x40) ? static_cast<float>(reader.ReadInt16()) / 128.0f : 1.0f;
    transform.scale[2] = (flags & 0x80) ? static_cast<float>(reader.ReadInt16()) / 128.0f : 1.0f;
}

}  // namespace kor::net

namespace kor::game {

void CoordFine::Format(const CoordFine& position, std::string& text)
{
    const auto x = static_cast<std::int32_t>(position.x);
    const auto y = static_cast<std::int32_t>(position.y);
    const auto z = static_cast<std::int32_t>(position.z);
    char line[128];
    // A tile is 512 units and a square 64 tiles, hence the shift by 15. For x = 1638656 this
    // prints square 50, tile 0 and offset +256.
    std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d (+%d,+%d,Y=%d)", position.level, x >> 15, z >> 15, (x >> 9) & 63,
                  (z >> 9) & 63, x % 512, z % 512, y);
    text = line;
}

}  // namespace kor::game
