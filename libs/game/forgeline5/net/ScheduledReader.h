#pragma once

#include "core/io/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kor::net {

class Buffer;

// Reads the fields of the player and NPC update blocks, whose byte order is fixed per field by a
// static schedule of kind bytes (0 to 3). Reads the source buffer's payload in place (nothing
// writes it while the blocks are read), from the buffer's cursor; Finish writes the end position
// back. Plain reads (Reader()) mix freely with scheduled ones and take no kind byte. Every read is
// bounded by the payload: a read past it fails the reader and gives 0. Main thread.
class ScheduledReader {
public:
    explicit ScheduledReader(Buffer& source);
    ScheduledReader(const ScheduledReader&) = delete;
    ScheduledReader& operator=(const ScheduledReader&) = delete;

    // The kind bytes of the block being read (a slice of the schedule); reads take them in order.
    void SetSchedule(std::span<const std::uint8_t> kinds) { m_kinds = kinds; }
    // The remaining kinds, to save before a repeated entry and restore after it.
    std::span<const std::uint8_t> GetSchedule() const { return m_kinds; }

    io::ByteReader& Reader() { return m_reader; }

    // Kind 0 b, 1 b + 128, 2 -b, 3 128 - b (mod 256).
    std::uint8_t ReadByte();
    // Kind 0 b0 b1, 1 b1 b0, 2 b0 (b1 + 128), 3 b1 (b0 + 128) (high byte first).
    std::uint16_t ReadUShort();
    std::int16_t ReadShort() { return static_cast<std::int16_t>(ReadUShort()); }
    // Kind 0 b0 b1 b2, 1 b2 b1 b0, 2 b0 b2 b1, 3 b1 b0 b2.
    std::uint32_t ReadMedium();
    // Kind 0 b0 b1 b2 b3, 1 b3 b2 b1 b0, 2 b2 b3 b0 b1, 3 b1 b0 b3 b2.
    std::uint32_t ReadInt();
    // Kind 0 copy, 1 reversed, 2 each + 128, 3 reversed and each + 128. Nothing is written to the
    // destination when the read fails or the kind is unknown.
    void ReadBytes(std::uint8_t* destination, std::size_t n);

    // Writes the position back into the source buffer (failing it when this reader failed).
    void Finish();

private:
    // The next kind byte; an empty schedule fails the reader and gives an unknown kind.
    std::uint8_t TakeKind();

    Buffer& m_source;
    io::ByteReader m_reader;
    std::span<const std::uint8_t> m_kinds;
};

// The optional transform block of scenery, location and entity messages.
struct Transform {
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w
    float translation[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
};

// Flags byte, then by its bits (values i16 big-endian): 0x01 rotation x, y, z, w / 32768; 0x02,
// 0x04, 0x08 translation components; 0x10 one uniform scale / 128 (0x20 to 0x80 then ignored),
// else 0x20, 0x40, 0x80 scale components / 128. Translation and scale are always written (absent:
// 0 and 1), the rotation only with 0x01. A short payload fails the reader.
void ReadTransform(Transform& transform, io::ByteReader& reader);

}  // namespace kor::net

namespace kor::game {

// A position in fine units (512 to a tile, 64 tiles to a map square) on a level.
struct CoordFine {
    std::int32_t level = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    // "level,squareX,squareZ,tileX,tileZ (+fineX,+fineZ,Y=y)" of the truncated coordinates.
    static void Format(const CoordFine& position, std::string& text);
};

}  // namespace kor::game
