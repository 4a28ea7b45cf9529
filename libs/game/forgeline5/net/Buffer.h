#pragma once

#include "core/io/ByteReader.h"
#include "heap/Assert.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kor::crypto {
class Isaac;
}

namespace kor::net {

// An RSA public key as big-endian magnitudes (leading zero bytes allowed).
struct RsaPublicKey {
    std::vector<std::uint8_t> exponent;
    std::vector<std::uint8_t> modulus;
};

// The byte array a message handler reads its fields from: fixed storage of Capacity() bytes, of
// which the first Size() are the content (the payload of the current message), with the bounded
// reader of io::ByteReader over that content. A read past the content fails the reader (sticky), as
// every ByteReader read does; the dispatcher treats a handler whose reader failed as malformed.
// The protocol's readers (smart ids, flagged strings, floats, key-stream bytes) and the login
// ciphers work on it in place. One thread at a time (the main thread).
class Buffer : public io::ByteReader {
public:
    explicit Buffer(std::size_t capacity);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::size_t Capacity() const { return m_capacity; }
    std::uint8_t* Storage() { return m_storage.get(); }
    const std::uint8_t* Storage() const { return m_storage.get(); }

    // Makes the first size bytes of the storage the content (size at most Capacity(), asserted),
    // clears a failure and puts the cursor at 0. Inline, as Assign: once per message received.
    void SetContent(std::size_t size)
    {
        KOR_ASSERT(size <= m_capacity, "buffer content %zu exceeds its %zu bytes", size, m_capacity);
        Reset(m_storage.get(), size);
    }
    // Copies bytes (at most Capacity(), asserted) to the storage and makes them the content.
    void Assign(std::span<const std::uint8_t> bytes)
    {
        KOR_ASSERT(bytes.size() <= m_capacity, "buffer content %zu exceeds its %zu bytes", bytes.size(), m_capacity);
        CopyIn(bytes.data(), bytes.size());
        SetContent(bytes.size());
    }

    // 2 bytes 0..32766 (0x7FFF gives -1, none) when the first byte is below 128; else 4 bytes with
    // bit 31 cleared.
    std::int32_t ReadSmartId() { return ReadBigSmartOrNone(); }
    // A zero-terminated Windows-1252 string into UTF-8 (out replaced); returns its 8-bit length.
    std::size_t ReadStringInto(std::string& out) { return ReadString(out, false); }
    // Three / four big-endian IEEE-754 floats.
    void ReadFloatTriple(float (&out)[3]);
    void ReadFloatQuad(float (&out)[4]);

    // count bytes, each reduced by the low byte of the next word of keys. Fewer than count bytes
    // left: the reader fails, destination is zero-filled and no word is taken.
    void ReadKeyedBytes(std::uint8_t* destination, std::size_t count, crypto::Isaac& keys);

    // A text of at most limit bytes (none for 0 or less), each unmasked by the low byte of the next
    // key word, appended to out as UTF-8 (Windows-1252 high controls, the undefined ones dropped).
    // A byte that unmasks to 0 ends the text; it and its key are consumed. Reaching the end of the
    // content first fails the reader without taking a key for the missing byte; what was read stays.
    void ReadMaskedString(std::string& out, std::int32_t limit, crypto::Isaac& keys);

    // XTEA (32 cycles) in place over the whole 8-byte blocks of [start, end) of the content (end is
    // cut at Size()); a shorter tail stays plain. The cursor does not move.
    void XteaEncrypt(const std::array<std::uint32_t, 4>& key, std::size_t start, std::size_t end);
    // Deciphers the whole blocks of [0, end).
    void XteaDecrypt(const std::array<std::uint32_t, 4>& key, std::size_t end);

    // Textbook RSA of the bytes before the cursor, read as one unsigned big-endian m: the content
    // becomes a u16 big-endian length n + 1, a zero byte and the n bytes of c = m^e mod n, and the
    // cursor ends after them. Refuses (false, buffer unchanged, logged) a key with an empty or
    // zero modulus, an m at or above the modulus, a failed exponentiation and a result that does
    // not fit the capacity: the caller fails its step instead of sending a block the server cannot
    // decrypt.
    bool RsaEncrypt(const RsaPublicKey& key);

private:
    // Most payloads are a few bytes: those are copied in two overlapping word moves, the head
    // stored last so that the reads of the first fields take their bytes from a single store.
    void CopyIn(const std::uint8_t* from, std::size_t size)
    {
        std::uint8_t* to = m_storage.get();
        if (size >= 8 && size <= 16) {
            std::uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + size - 8, 8);
            std::memcpy(to + size - 8, &tail, 8);
            std::memcpy(to, &head, 8);
        } else if (size >= 4 && size < 8) {
            std::uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + size - 4, 4);
            std::memcpy(to + size - 4, &tail, 4);
            std::memcpy(to, &head, 4);
        } else if (size > 0) {
            std::memcpy(to, from, size);
        }
    }

    std::unique_ptr<std::uint8_t[]> m_storage;
    std::size_t m_capacity;
};

// Bit access to a Buffer's content: bit 0 is the most significant bit of byte 0. Switch from byte
// access with SetBitPosition(8 * Position()) and back with FinishBits(). Reads past the content
// fail the buffer's reader and give 0.
class BitReader {
public:
    explicit BitReader(Buffer& buffer) : m_buffer(buffer), m_bitPosition(8 * static_cast<std::uint64_t>(buffer.Position())) {}

    std::uint64_t GetBitPosition() const { return m_bitPosition; }
    void SetBitPosition(std::uint64_t position) { m_bitPosition = position; }

    // n bits (1..32), most significant first.
    std::uint32_t ReadBits(std::uint32_t n);

    // Puts the buffer's cursor on the byte after the last bit read.
    void FinishBits();

private:
    Buffer& m_buffer;
    std::uint64_t m_bitPosition;
};

}  // namespace kor::net
