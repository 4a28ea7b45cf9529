#pragma once

#include "content/kx5/LoadResult.h"
#include "core/io/ByteReader.h"
#include "core/io/StringBytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kor::config {

// The bytes of one record as the small definition decoders read them: a local cursor over what the
// reader has left, with the reader's checks and answers (a read that does not fit fails the record,
// moves to the end and gives 0 or an empty string). Made and finished inside one decode, never handed
// to an out-of-line call, so the compiler keeps it in registers across the opcode loop instead of
// reloading the reader after every field store. The bytes left are a count, so that where a loop has
// seen enough room the compiler can drop the checks of the reads that follow.
class RecordCursor {
public:
    // Over the bytes reader has left; a failed read fails the reader at once.
    explicit RecordCursor(io::ByteReader& reader)
        : m_reader(reader), m_at(reader.Data() + reader.Position()), m_left(reader.Remaining())
    {
    }

    std::size_t Left() const { return m_left; }

    // Hands the cursor's position back to the reader (unread since the cursor was made); returns
    // whether the reader is still unfailed.
    bool Finish() const
    {
        if (m_reader.HasFailed()) [[unlikely]]
            return false;
        m_reader.SetPosition(static_cast<std::size_t>(m_at - m_reader.Data()));
        return true;
    }

    // Reads without a check, after the caller has seen at least that many bytes left.
    std::uint8_t TakeUInt8()
    {
        --m_left;
        return *m_at++;
    }
    std::uint16_t TakeUInt16()
    {
        const auto value = static_cast<std::uint16_t>((m_at[0] << 8) | m_at[1]);
        m_at += 2;
        m_left -= 2;
        return value;
    }

    std::uint8_t ReadUInt8()
    {
        if (m_left < 1) [[unlikely]]
            return Fail();
        return TakeUInt8();
    }
    std::int8_t ReadInt8() { return static_cast<std::int8_t>(ReadUInt8()); }

    std::uint16_t ReadUInt16()
    {
        if (m_left < 2) [[unlikely]]
            return Fail();
        return TakeUInt16();
    }
    std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadUInt16()); }

    std::uint32_t ReadUInt24()
    {
        if (m_left < 3) [[unlikely]]
            return Fail();
        const std::uint32_t value = (std::uint32_t{m_at[0]} << 16) | (std::uint32_t{m_at[1]} << 8) | m_at[2];
        Advance(3);
        return value;
    }

    std::int32_t ReadInt32()
    {
        if (m_left < 4) [[unlikely]]
            return Fail();
        const std::uint32_t value = (std::uint32_t{m_at[0]} << 24) | (std::uint32_t{m_at[1]} << 16) |
                                    (std::uint32_t{m_at[2]} << 8) | m_at[3];
        Advance(4);
        return static_cast<std::int32_t>(value);
    }

    // A big smart or none (see ByteReader): u16 with 0x7FFF as -1 while the top bit is clear, else a
    // u32 with the top bit cleared.
    std::int32_t ReadSmartId()
    {
        if (m_left >= 2 && m_at[0] < 0x80) [[likely]] {
            const std::uint16_t value = TakeUInt16();
            return value == 0x7FFF ? -1 : value;
        }
        if (m_left >= 4 && m_at[0] >= 0x80) {
            const std::uint32_t value = (std::uint32_t{m_at[0] & 0x7Fu} << 24) | (std::uint32_t{m_at[1]} << 16) |
                                        (std::uint32_t{m_at[2]} << 8) | m_at[3];
            Advance(4);
            return static_cast<std::int32_t>(value);
        }
        return Fail();
    }

    // A u16 with 0xFFFF as none (-1).
    std::int32_t ReadU16OrNone()
    {
        const std::uint16_t value = ReadUInt16();
        return value == 0xFFFF ? -1 : value;
    }

    // As ByteReader::ReadString: replaces out with the UTF-8 form of a zero-terminated Windows-1252
    // string (versioned: after a version byte, and empty for a version other than 0).
    void ReadString(std::string& out, bool versioned = false)
    {
        if (versioned && ReadUInt8() != 0) {
            out.clear();
            return;
        }
        const std::size_t length = io::ReadStringBytes(m_at, m_left, out);
        if (length == io::kNoString) [[unlikely]] {
            Fail();
            return;
        }
        Advance(length + 1);
    }

private:
    void Advance(std::size_t count)
    {
        m_at += count;
        m_left -= count;
    }

    // Fails the record and gives the 0 of a failed read.
    std::uint8_t Fail()
    {
        m_reader.MarkFailed();
        m_left = 0;
        return 0;
    }

    io::ByteReader& m_reader;
    const std::uint8_t* m_at;
    std::size_t m_left;
};

// The opcode loop of a type whose opcodes never answer Pending, over a cursor: ReadOpcode(cursor,
// opcode) reads the data of one opcode. Answers as Definition::DecodeAll: Ready at a 0 or where the
// bytes end as an opcode is due (the reader just after the 0), Failed when a read did not fit or the
// reader had failed before.
template <class ReadOpcode>
const LoadResult& DecodeRecordOpcodes(io::ByteReader& reader, ReadOpcode&& readOpcode)
{
    // While the opcode's data has room for the widest fixed-size field (a 4-byte smart id), the
    // compiler sees the checks of its first reads pass: the loop runs a copy of the opcode reads
    // without them, and the checked copy only for the last bytes of the record.
    constexpr std::size_t kRoom = 4;
    RecordCursor cursor(reader);
    for (;;) {
        if (cursor.Left() > kRoom) {
            const std::uint8_t opcode = cursor.TakeUInt8();
            if (opcode == 0)
                break;
            readOpcode(cursor, opcode);
            continue;
        }
        if (cursor.Left() == 0)
            break;
        const std::uint8_t opcode = cursor.TakeUInt8();
        if (opcode == 0)
            break;
        readOpcode(cursor, opcode);
    }
    return cursor.Finish() ? LoadResult::Ready() : LoadResult::Failed();
}

}  // namespace kor::config
