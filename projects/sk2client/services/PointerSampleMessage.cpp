#include "sk2client/services/PointerSampleMessage.h"

#include "sk2client/services/ShellSides.h"

#include <algorithm>
#include <span>

namespace kor::net {
namespace {

constexpr std::uint32_t kFirstSampleMarker = 0xFFFF;
constexpr std::uint32_t kNoPosition = 0x80000000u;
constexpr std::uint64_t kSampleTickMs = 20;

class SampleWriter {
public:
    void U8(std::uint32_t value) { m_bytes[m_size++] = static_cast<std::uint8_t>(value); }
    void U16(std::uint32_t value)
    {
        U8(value >> 8);
        U8(value);
    }
    void U32(std::uint32_t value)
    {
        U16(value >> 16);
        U16(value & 0xFFFF);
    }
    std::uint8_t* At() { return m_bytes.data() + m_size; }
    void Skip(std::size_t count) { m_size += count; }
    std::size_t Size() const { return m_size; }
    std::uint8_t& operator[](std::size_t index) { return m_bytes[index]; }
    std::span<const std::uint8_t> Bytes() const { return {m_bytes.data(), m_size}; }

private:
    // Room for the last sample that starts below the limit: 6 bytes and up to 255 extra.
    std::array<std::uint8_t, kPointerSampleBytes + 8 + 255> m_bytes{};
    std::size_t m_size = 0;
};

std::int32_t ClampCoordinate(float value)
{
    // Truncated towards zero, as a float-to-integer conversion does; NaN counts as -1.
    if (!(value > -1.0f))
        return -1;
    if (value >= 65534.0f)
        return 65534;
    return static_cast<std::int32_t>(value);
}

std::uint32_t PackedPosition(std::int32_t x, std::int32_t y)
{
    if (x == -1 || y == -1)
        return kNoPosition;
    return static_cast<std::uint32_t>(y) << 16 | static_cast<std::uint32_t>(x);
}

}  // namespace

// Pointer-sample message body (all multi-byte values big-endian):
//   u8  number of bytes that follow
//   u8  S / n, u8 S mod n: n samples in the message, S the sum over those with a predecessor of
//       ((time - previous time) mod 20)
//   samples, each followed by the source's extra bytes:
//     first sample ever:            u16 0xFFFF, u32 position
//     ticks < 8, dx, dy in -32..31:  u16 ticks << 12 | (dx + 32) << 6 | (dy + 32)
//     ticks < 32, dx, dy in +-128:   u8 ticks + 0x80, u16 (dx + 128) << 8 | (dy + 128)
//     ticks < 32:                    u8 ticks + 0xC0, u32 position
//     otherwise:                     u16 0xE000 | (ticks & 0x1FFF), u32 position
//   ticks = (time - last time) / 20; position = y << 16 | x, or 0x80000000 when x or y is -1.
void BuildPointerSampleMessage(PointerReportSource& source, ServerConnectionPart& connection)
{
    if (source.HasData()) {
        SampleWriter writer;
        writer.Skip(3);
        const std::size_t extra = static_cast<std::size_t>(std::max(0, source.GetExtraBytesPerSample()));
        const std::size_t limit = kPointerSampleBytes > extra ? kPointerSampleBytes - extra : 0;
        std::uint32_t count = 0;
        std::uint64_t remainderSum = 0;
        while (writer.Size() - 1 < limit) {
            const std::optional<PointerSample> sample = source.NextSample();
            if (!sample)
                break;
            const std::int32_t x = ClampCoordinate(sample->x);
            const std::int32_t y = ClampCoordinate(sample->y);
            if (source.hasSentSample && x == source.lastX && y == source.lastY)
                continue;
            if (!source.hasSentSample) {
                writer.U16(kFirstSampleMarker);
                writer.U32(PackedPosition(x, y));
            } else {
                const std::uint64_t elapsed =
                    sample->timeMs > source.lastSampleTime ? sample->timeMs - source.lastSampleTime : 0;
                remainderSum += elapsed % kSampleTickMs;
                const std::uint64_t ticks = elapsed / kSampleTickMs;
                const std::int32_t dx = x - source.lastX;
                const std::int32_t dy = y - source.lastY;
                if (ticks < 8 && dx >= -32 && dx <= 31 && dy >= -32 && dy <= 31) {
                    writer.U16(static_cast<std::uint32_t>(ticks << 12) | static_cast<std::uint32_t>(dx + 32) << 6 |
                               static_cast<std::uint32_t>(dy + 32));
                } else if (ticks < 32 && dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127) {
                    writer.U8(static_cast<std::uint32_t>(ticks + 0x80));
                    writer.U16(static_cast<std::uint32_t>(dx + 128) << 8 | static_cast<std::uint32_t>(dy + 128));
                } else if (ticks < 32) {
                    writer.U8(static_cast<std::uint32_t>(ticks + 0xC0));
                    writer.U32(PackedPosition(x, y));
                } else {
                    writer.U16(0xE000u | static_cast<std::uint32_t>(ticks & 0x1FFF));
                    writer.U32(PackedPosition(x, y));
                }
            }
            writer.Skip(source.WriteSampleExtra(*sample, writer.At()));
            source.hasSentSample = true;
            source.lastX = x;
            source.lastY = y;
            source.lastSampleTime = sample->timeMs;
            ++count;
        }
        // A message without samples would divide by zero and tell the server nothing.
        if (count > 0) {
            writer[0] = static_cast<std::uint8_t>(writer.Size() - 1);
            writer[1] = static_cast<std::uint8_t>(remainderSum / count);
            writer[2] = static_cast<std::uint8_t>(remainderSum % count);
            connection.Send(ConnectionKind::Game, source.GetSampleMessage(), writer.Bytes());
        }
    }
    source.SendClick();
}

}  // namespace kor::net
