#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kor::crypto {

// State of one Whirlpool computation. Value-initialising it (`WhirlpoolState state{};`) is the
// initialisation; it owns no memory and lives on its user's stack.
struct WhirlpoolState {
    std::array<std::uint8_t, 32> bitLength{};  // bits hashed so far, 256-bit big-endian
    std::array<std::uint8_t, 64> buffer{};     // the block being filled
    std::int32_t bufferBits = 0;               // bits in buffer
    std::int32_t bufferPos = 0;                // byte of buffer being filled
    std::array<std::uint64_t, 8> hash{};       // chaining value
};

// The final (2003) Whirlpool digest with the bit-oriented incremental interface of the designers'
// reference code. The content store checks reference tables and groups against it. Any number of
// threads may hash at once, each with its own state.
class Whirlpool {
public:
    static constexpr std::size_t kDigestSize = 64;
    using Digest = std::array<std::uint8_t, kDigestSize>;

    // Adds sourceBits bits of source, most significant bit of each byte first; source must hold at
    // least ceil(sourceBits / 8) bytes.
    static void Update(const std::uint8_t* source, std::uint32_t sourceBits, WhirlpoolState& state);

    // Whole bytes; spans of any size (fed in pieces below 2^32 bits).
    static void Update(std::span<const std::uint8_t> bytes, WhirlpoolState& state);

    // Pads, completes the digest and writes its 64 bytes. The state needs a new initialisation
    // before it is used again.
    static void Final(WhirlpoolState& state, std::uint8_t* digest);

    // One-shot digest of a byte range.
    static Digest Compute(std::span<const std::uint8_t> bytes);

    // The compression function over the full buffer; Update and Final call it.
    static void ProcessBlock(WhirlpoolState& state);
};

}  // namespace kor::crypto
