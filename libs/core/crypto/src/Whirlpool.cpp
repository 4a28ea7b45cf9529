/*
 * Hashes a bit stream in 512-bit blocks, with look-up tables computed at compile time. Update
 * first counts the new bits in bitLength, then fills buffer and calls ProcessBlock whenever it is
 * full, which folds the block into hash. Final appends the padding and the length, runs the last
 * one or two blocks and writes out hash. Between calls the buffer is never full, and the unused
 * bits of the byte at bufferPos are zero; the bit-wise path and Final rely on this because they OR
 * into that byte.
 */
#include "core/crypto/Whirlpool.h"

#include <algorithm>
#include <cstring>

namespace kor::crypto {
namespace {

constexpr int kRounds = 10;

// The 8-bit S-box is built from its three 4-bit mini-boxes E, E^-1 and R; the eight byte-sliced
// tables C0..C7 and the round constants follow from it, all at compile time.
struct Tables {
    // c[0] combines the S-box with the matrix row; c[k] holds the same words rotated right by k
    // bytes.
    std::uint64_t c[8][256];
    // Indexed by round number from 1, so entry 0 stays zero.
    std::uint64_t rc[kRounds + 1];
};

constexpr std::uint8_t kMiniE[16] = {0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3,
                                     0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0};
constexpr std::uint8_t kMiniR[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF,
                                     0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1 (0x11D).
constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b)
{
    unsigned result = 0;
    // Before step i, x is a multiplied by 2 to the power i, already reduced. It is wider than a
    // byte so that the bit shifted out can be tested: 0x80 doubles to 0x100 and reduces to 0x1D.
    unsigned x = a;
    for (int i = 0; i < 8; ++i) {
        if (b & (1u << i))
            result ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11D;
    }
    return static_cast<std::uint8_t>(result);
}

constexpr Tables MakeTables()
{
    std::uint8_t inverseE[16] = {};
    for (std::uint8_t i = 0; i < 16; ++i)
        inverseE[kMiniE[i]] = i;

    std::uint8_t sbox[256] = {};
    for (unsigned u = 0; u < 256; ++u) {
        // For u = 0: a = 1, b = 15 and r = kMiniR[14] = 1, so the entry is kMiniE[0] << 4 |
        // inverseE[14] = 0x18.
        const std::uint8_t a = kMiniE[u >> 4];
        const std::uint8_t b = inverseE[u & 0xF];
        const std::uint8_t r = kMiniR[a ^ b];
        sbox[u] = static_cast<std::uint8_t>((kMiniE[a ^ r] << 4) | inverseE[b ^ r]);
    }

    // First row of the diffusion matrix circ(1, 1, 4, 1, 8, 5, 2, 9).
    constexpr std::uint8_t row[8] = {1, 1, 4, 1, 8, 5, 2, 9};
    Tables t{};
    for (unsigned x = 0; x < 256; ++x) {
        std::uint64_t v = 0;
        for (int j = 0; j < 8; ++j)
            v = (v << 8) | GfMul(sbox[x], row[j]);
        // k = 0 stands apart because a shift by 64 bits is undefined.
        for (int k = 0; k < 8; ++k)
            t.c[k][x] = k == 0 ? v : (v >> (8 * k)) | (v << (64 - 8 * k));
    }
    t.rc[0] = 0;
    for (int r = 1; r <= kRounds; ++r) {
        std::uint64_t v = 0;
        // Round r packs S-box entries 8(r - 1) to 8r - 1, the first one in the top byte.
        for (int j = 0; j < 8; ++j)
            v = (v << 8) | sbox[8 * (r - 1) + j];
        t.rc[r] = v;
    }
    return t;
}

constexpr Tables kTables = MakeTables();
// These stop the build if a change to the mini-boxes, the field multiplication or the byte order
// alters the first entries.
static_assert(kTables.c[0][0] == 0x18186018C07830D8ull);
static_assert(kTables.rc[1] == 0x1823C6E887B8014Full);

// Word i of rho(x): the XOR over j of Cj[byte j of word (i - j) mod 8], byte 0 the most significant.
inline std::uint64_t RhoWord(const std::uint64_t (&x)[8], int i)
{
    const auto& c = kTables.c;
    return c[0][x[i & 7] >> 56] ^
           c[1][(x[(i + 7) & 7] >> 48) & 0xFF] ^
           c[2][(x[(i + 6) & 7] >> 40) & 0xFF] ^
           c[3][(x[(i + 5) & 7] >> 32) & 0xFF] ^
           c[4][(x[(i + 4) & 7] >> 24) & 0xFF] ^
           c[5][(x[(i + 3) & 7] >> 16) & 0xFF] ^
           c[6][(x[(i + 2) & 7] >> 8) & 0xFF] ^
           c[7][x[(i + 1) & 7] & 0xFF];
}

// x and out must be different arrays, since each output word draws on all eight input words.
inline void Rho(const std::uint64_t (&x)[8], std::uint64_t (&out)[8])
{
    out[0] = RhoWord(x, 0);
    out[1] = RhoWord(x, 1);
    out[2] = RhoWord(x, 2);
    out[3] = RhoWord(x, 3);
    out[4] = RhoWord(x, 4);
    out[5] = RhoWord(x, 5);
    out[6] = RhoWord(x, 6);
    out[7] = RhoWord(x, 7);
}

// Adds a bit count to the 256-bit big-endian length counter.
void AddToLength(WhirlpoolState& state, std::uint64_t bits)
{
    std::uint32_t carry = 0;
    for (int i = 31; i >= 0 && (carry != 0 || bits != 0); --i) {
        // Adds one byte with carry, from the last byte upwards: 0xF8 plus 8 stores 0 and carries 1
        // into the byte before. The loop ends once neither carry nor bits remain.
        carry += state.bitLength[i] + static_cast<std::uint32_t>(bits & 0xFF);
        state.bitLength[i] = static_cast<std::uint8_t>(carry);
        carry >>= 8;
        bits >>= 8;
    }
}

// Whole bytes into a buffer that holds whole bytes: copied block-wise. Same result as the
// bit-wise path; the byte after the filled part is kept zero for Final's padding bit.
void UpdateAligned(const std::uint8_t* source, std::size_t length, WhirlpoolState& state)
{
    while (length > 0) {
        const std::size_t take = std::min<std::size_t>(length, 64 - state.bufferPos);
        std::memcpy(state.buffer.data() + state.bufferPos, source, take);
        source += take;
        length -= take;
        state.bufferPos += static_cast<std::int32_t>(take);
        state.bufferBits += static_cast<std::int32_t>(8 * take);
        if (state.bufferPos == 64) {
            Whirlpool::ProcessBlock(state);
            state.bufferBits = 0;
            state.bufferPos = 0;
        }
    }
    // After a processed block this byte still holds old data, which a later bit-wise Update would
    // also merge into its bits.
    state.buffer[state.bufferPos] = 0;
}

}  // namespace

// Uses hash as the key to encrypt the block, then XORs both the result and the block into hash. It
// leaves bufferBits and bufferPos alone, so callers reset them.
void Whirlpool::ProcessBlock(WhirlpoolState& state)
{
    std::uint64_t m[8];
    for (int i = 0; i < 8; ++i) {
        std::uint64_t w = 0;
        for (int j = 0; j < 8; ++j)
            w = (w << 8) | state.buffer[8 * i + j];
        m[i] = w;
    }

    std::uint64_t k[8], s[8], t[8];
    for (int i = 0; i < 8; ++i) {
        k[i] = state.hash[i];
        s[i] = m[i] ^ k[i];
    }
    for (int r = 1; r <= kRounds; ++r) {
        // The key advances first, because this round's state is mixed with the new key, not the
        // previous one.
        Rho(k, t);
        t[0] ^= kTables.rc[r];
        for (int i = 0; i < 8; ++i)
            k[i] = t[i];
        Rho(s, t);
        for (int i = 0; i < 8; ++i)
            s[i] = t[i] ^ k[i];
    }
    for (int i = 0; i < 8; ++i)
        state.hash[i] ^= s[i] ^ m[i];
}

void Whirlpool::Update(const std::uint8_t* source, std::uint32_t sourceBits, WhirlpoolState& state)
{
    AddToLength(state, sourceBits);

    if ((sourceBits & 7) == 0 && (state.bufferBits & 7) == 0) {
        UpdateAligned(source, sourceBits / 8, state);
        return;
    }

    // The reference's bit-wise path: each step merges one source byte, shifted into place, across
    // the partly filled buffer byte and the next one.
    const int gap = (8 - static_cast<int>(sourceBits & 7)) & 7;
    // rem is how many bits of the current buffer byte are taken; it stays the same through the
    // loop because each pass adds eight bits.
    const int rem = state.bufferBits & 7;
    std::uint32_t pos = 0;
    std::uint32_t b;
    while (sourceBits > 8) {
        // With 12 source bits gap is 4, so b joins the low four bits of source[0] to the high four
        // of source[1]. More than eight bits remain here, so the second byte exists.
        b = ((source[pos] << gap) & 0xFF) | ((source[pos + 1] & 0xFF) >> (8 - gap));
        state.buffer[state.bufferPos++] |= static_cast<std::uint8_t>(b >> rem);
        state.bufferBits += 8 - rem;
        if (state.bufferBits == 512) {
            ProcessBlock(state);
            state.bufferBits = 0;
            state.bufferPos = 0;
        }
        // Assigns rather than ORs, which clears old data below the rem bits carried over. With rem
        // = 3, five bits of b completed the previous byte and three start this one.
        state.buffer[state.bufferPos] = static_cast<std::uint8_t>(b << (8 - rem));
        state.bufferBits += rem;
        sourceBits -= 8;
        ++pos;
    }
    if (sourceBits > 0) {
        b = (source[pos] << gap) & 0xFF;
        state.buffer[state.bufferPos] |= static_cast<std::uint8_t>(b >> rem);
    } else {
        // Reached only when the call itself passed zero bits, as the loop leaves between one and
        // eight.
        b = 0;
    }
    // The rest either fits in the current byte with room to spare or completes it. With rem = 5
    // and six bits left, three complete the byte and three open the next.
    if (rem + static_cast<int>(sourceBits) < 8) {
        state.bufferBits += static_cast<std::int32_t>(sourceBits);
    } else {
        ++state.bufferPos;
        state.bufferBits += 8 - rem;
        sourceBits -= 8 - rem;
        if (state.bufferBits == 512) {
            ProcessBlock(state);
            state.bufferBits = 0;
            state.bufferPos = 0;
        }
        state.buffer[state.bufferPos] = static_cast<std::uint8_t>(b << (8 - rem));
        state.bufferBits += static_cast<std::int32_t>(sourceBits);
    }
}

void Whirlpool::Update(std::span<const std::uint8_t> bytes, WhirlpoolState& state)
{
    // One call adds fewer than 2^32 bits; larger ranges go in pieces.
    constexpr std::size_t kPiece = std::size_t{1} << 28;
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), kPiece);
        // A full piece is 2^28 bytes, or 2^31 bits, which fits the 32-bit count. Splitting does
        // not alter the digest, since the state carries over between calls.
        Update(bytes.data(), static_cast<std::uint32_t>(take * 8), state);
        bytes = bytes.subspan(take);
    }
}

void Whirlpool::Final(WhirlpoolState& state, std::uint8_t* digest)
{
    // Sets the bit right after the message: with three bits in the current byte, this is 0x10.
    state.buffer[state.bufferPos] |= static_cast<std::uint8_t>(0x80u >> (state.bufferBits & 7));
    ++state.bufferPos;
    // The length needs the last 32 bytes of a block. A 31-byte message ends at position 32 and
    // fits in one block; a 40-byte message is filled with zeros, processed, and followed by a
    // block of 32 zeros and the length.
    if (state.bufferPos > 32) {
        if (state.bufferPos < 64)
            std::memset(state.buffer.data() + state.bufferPos, 0, 64 - state.bufferPos);
        ProcessBlock(state);
        state.bufferPos = 0;
    }
    if (state.bufferPos < 32)
        std::memset(state.buffer.data() + state.bufferPos, 0, 32 - state.bufferPos);
    std::memcpy(state.buffer.data() + 32, state.bitLength.data(), 32);
    ProcessBlock(state);

    // Writes each word from its top byte down, matching how ProcessBlock reads the buffer.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            digest[8 * i + j] = static_cast<std::uint8_t>(state.hash[i] >> (56 - 8 * j));
    state.bufferPos = 32;
}

Whirlpool::Digest Whirlpool::Compute(std::span<const std::uint8_t> bytes)
{
    // The braces matter: hashing must start from a zero chaining value, length and buffer.
    WhirlpoolState state{};
    Update(bytes, state);
    Digest digest;
    Final(state, digest.data());
    return digest;
}

}  // namespace kor::crypto
