/*
 * Holds the buffer's keyed reads, its in-place XTEA passes and the bit reader. Keyed reads
 * subtract the low byte of one Isaac word from each byte read, so the count of words consumed has
 * to match the sender's or all later bytes decode wrongly. Reads past the content mark the buffer
 * as failed instead of throwing, and callers can check once at the end. The bit reader keeps its
 * own position in bits and gives it back to the buffer in FinishBits.
 */
#include "game/forgeline5/net/Buffer.h"

#include "game/forgeline5/net/src/NetLog.h"

#include "core/crypto/Isaac.h"
#include "core/text/Cp1252.h"
#include "heap/Assert.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kor::net {
namespace {

constexpr std::uint32_t kXteaDelta = 0x9E3779B9u;
// One cycle updates both halves of the block, so 32 cycles are the 64 rounds of standard XTEA.
constexpr int kXteaCycles = 32;

// Built from single bytes, so the result does not depend on the host's byte order: 00 00 01 02
// gives 258.
std::uint32_t LoadBig32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void StoreBig32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

void XteaBlockEncrypt(const std::array<std::uint32_t, 4>& key, std::uint8_t* block)
{
    std::uint32_t v0 = LoadBig32(block);
    std::uint32_t v1 = LoadBig32(block + 4);
    std::uint32_t sum = 0;
    for (int i = 0; i < kXteaCycles; ++i) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        // The sum moves between the two half steps: v0 uses the old value and v1 the new one.
        // Decryption relies on exactly this order.
        sum += kXteaDelta;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
    }
    StoreBig32(block, v0);
    StoreBig32(block + 4, v1);
}

void XteaBlockDecrypt(const std::array<std::uint32_t, 4>& key, std::uint8_t* block)
{
    std::uint32_t v0 = LoadBig32(block);
    std::uint32_t v1 = LoadBig32(block + 4);
    // Starts at the sum encryption ended on, 32 times the delta modulo 2^32, which is 0xC6EF3720,
    // and then undoes v1 before v0.
    std::uint32_t sum = kXteaDelta * static_cast<std::uint32_t>(kXteaCycles);
    for (int i = 0; i < kXteaCycles; ++i) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        sum -= kXteaDelta;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
    }
    StoreBig32(block, v0);
    StoreBig32(block + 4, v1);
}

// The UTF-8 form of every Windows-1252 byte: up to three bytes, the fourth their count (0 for the
// undefined bytes and 0, which vanish).
struct Utf8Char {
    char bytes[4];
};
using Utf8Table = std::array<Utf8Char, 256>;

const Utf8Table& MaskedTextUtf8()
{
    // Built on the first call and shared afterwards; the language runs a local static's
    // initialiser once, even with several threads.
    static const Utf8Table table = [] {
        Utf8Table made{};
        for (std::size_t b = 0; b < made.size(); ++b) {
            std::string encoded;
            text::AppendUtf8(text::Cp1252Table[b], encoded);
            std::memcpy(made[b].bytes, encoded.data(), encoded.size());
            // The count sits in the fourth byte: the euro sign, 0x80 in Windows-1252, becomes E2
            // 82 AC with count 3.
            made[b].bytes[3] = static_cast<char>(encoded.size());
        }
        return made;
    }();
    return table;
}

}  // namespace

Buffer::Buffer(std::size_t capacity) : m_storage(new std::uint8_t[capacity]), m_capacity(capacity)
{
    SetContent(0);
}

void Buffer::ReadFloatTriple(float (&out)[3])
{
    for (float& v : out)
        v = ReadFloat();
}

void Buffer::ReadFloatQuad(float (&out)[4])
{
    for (float& v : out)
        v = ReadFloat();
}

void Buffer::ReadKeyedBytes(std::uint8_t* destination, std::size_t count, crypto::Isaac& keys)
{
    // Checked for the whole run beforehand, so a short buffer consumes no key words.
    if (Remaining() < count) {
        ReadBytes(destination, count);  // fails the reader and zero-fills
        return;
    }
    // The cast wraps modulo 256: byte 5 under key byte 7 gives 254.
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = static_cast<std::uint8_t>(ReadUInt8() - (keys.Next() & 0xFF));
}

void Buffer::ReadMaskedString(std::string& out, std::int32_t limit, crypto::Isaac& keys)
{
    // Leaves the text, the position and the keys untouched.
    if (limit <= 0)
        return;
    const auto wanted = static_cast<std::size_t>(limit);
    const std::size_t available = std::min(wanted, Remaining());
    const std::uint8_t* bytes = Data() + Position();
    const Utf8Table& utf8 = MaskedTextUtf8();
    // The text is built a block at a time on the stack; each character writes four bytes and keeps
    // its length of them. Keys come straight off the results, last word first, as Next takes them.
    constexpr std::size_t kBlockBytes = 128;
    // The extra byte is for the fixed four-byte copies: the 128th character can start at 381 and
    // then writes up to index 384.
    char block[3 * kBlockBytes + 1];
    std::size_t read = 0;
    bool ended = false;
    while (read < available && !ended) {
        const std::size_t stop = std::min(available, read + kBlockBytes);
        std::size_t filled = 0;
        while (read < stop && !ended) {
            // Refills as soon as the words run out, in place of Next, which this loop bypasses.
            if (keys.count == 0) {
                keys.Generate();
                keys.count = crypto::Isaac::kSize;
            }
            // Bounded by both the block and the words left, so the inner loop needs no further
            // checks.
            const auto run = static_cast<std::uint32_t>(std::min<std::size_t>(stop - read, keys.count));
            std::uint32_t next = keys.count;
            const std::uint32_t last = next - run;
            while (next != last) {
                const auto d = static_cast<std::uint8_t>(bytes[read++] - (keys.results[--next] & 0xFF));
                // The terminator has used up its byte and its key word like any other character,
                // but adds nothing to the text.
                if (d == 0) {
                    ended = true;
                    break;
                }
                std::memcpy(block + filled, utf8[d].bytes, 4);
                // Advancing by the count lets the next copy overwrite the surplus bytes; a count
                // of 0 drops the character.
                filled += static_cast<std::size_t>(utf8[d].bytes[3]);
            }
            // Written back so that the next keyed read goes on with the first unused word.
            keys.count = next;
        }
        out.append(block, filled);
    }
    SetPosition(Position() + read);
    // Reaching the limit without a terminator is a normal end, and no terminator is looked for
    // after it.
    if (!ended && read < wanted)
        ReadUInt8();  // the content ended first: fails the reader
}

void Buffer::XteaEncrypt(const std::array<std::uint32_t, 4>& key, std::size_t start, std::size_t end)
{
    end = std::min(end, Size());
    // Whole blocks only: from 5 to 24, the blocks at 5 and 13 are encrypted and bytes 21 to 23
    // stay as they are.
    for (std::size_t at = start; at + 8 <= end; at += 8)
        XteaBlockEncrypt(key, m_storage.get() + at);
}

void Buffer::XteaDecrypt(const std::array<std::uint32_t, 4>& key, std::size_t end)
{
    end = std::min(end, Size());
    // Blocks are counted from the start of the storage, whereas encryption counts them from its
    // start argument.
    for (std::size_t at = 0; at + 8 <= end; at += 8)
        XteaBlockDecrypt(key, m_storage.get() + at);
}

std::uint32_t BitReader::ReadBits(std::uint32_t n)
{
    KOR_ASSERT(n >= 1 && n <= 32, "bit count %u out of range", n);
    const std::uint64_t end = m_bitPosition + n;
    if (end > 8 * static_cast<std::uint64_t>(m_buffer.Size())) {
        // The position moves on even in failure, so later reads fail too and FinishBits sees a
        // position past the end.
        m_bitPosition = end;
        m_buffer.MarkFailed();
        return 0;
    }
    const std::uint8_t* bytes = m_buffer.Data();
    std::uint64_t i = m_bitPosition / 8;
    // k is how many bits of the current byte are still unread; bits are taken from the high end
    // down.
    std::uint32_t k = 8 - static_cast<std::uint32_t>(m_bitPosition % 8);
    m_bitPosition = end;
    std::uint32_t value = 0;
    while (n > k) {
        // Reading 5 bits at bit position 6: k is 2, so the low two bits of this byte go in shifted
        // left by 3, and the top three bits of the next byte fill the rest.
        value += static_cast<std::uint32_t>(bytes[i] & ((1u << k) - 1)) << (n - k);
        n -= k;
        ++i;
        k = 8;
    }
    if (n == k)
        value += bytes[i] & ((1u << k) - 1);
    else
        value += (bytes[i] >> (k - n)) & ((1u << n) - 1);
    return value;
}

void BitReader::FinishBits()
{
    // Rounds up to the next whole byte: bit 11 gives byte 2, and bit 16 also gives byte 2.
    const std::uint64_t position = (m_bitPosition + 7) / 8;
    if (position > m_buffer.Size())
        m_buffer.MarkFailed();
    else
        m_buffer.SetPosition(static_cast<std::size_t>(position));
}

}  // namespace kor::net
