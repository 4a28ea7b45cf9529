/*
 * Checks the CRC-32 and FNV hashes against known values, with zlib as the reference for checksums
 * of random buffers. The CRC tests also pass a finished checksum back in as the start of the next
 * piece, which must equal hashing everything in one go. The FNV tests cover text, byte and integer
 * inputs, and the combining of several hashes into one key.
 */
#include "core/hash/Crc32.h"
#include "core/hash/Fnv.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string_view>
#include <vector>

namespace kor::hash {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Crc32Test, CheckValueAndEmpty)
{
    EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32(Bytes("")), 0u);
    EXPECT_EQ(Crc32(Bytes("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

TEST(Crc32Test, MatchesZlibOnRandomBuffersInOneGoAndInPieces)
{
    // The fixed seed makes every run use the same buffers.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> data(rng() % 5000);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(rng());
        const auto expected = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
        EXPECT_EQ(Crc32(data), expected);

        // The guard avoids a modulo by zero for an empty buffer. The cut may be 0, so an empty
        // first piece is covered as well.
        const std::size_t cut = data.empty() ? 0 : rng() % data.size();
        const std::span<const std::uint8_t> all(data);
        EXPECT_EQ(Crc32(Crc32(all.first(cut)), all.subspan(cut)), expected);
    }
}

// Lengths about the sixteen- and sixty-four-byte steps of the folding loop and the length below
// which the table loop runs alone, from starts off any alignment, continuing running checksums.
TEST(Crc32Test, MatchesZlibAboutTheFoldingSteps)
{
    std::mt19937 rng(11);
    // The 64 spare bytes keep the longest range, 1 << 20 bytes from start 15, inside the buffer.
    std::vector<std::uint8_t> data((1u << 20) + 64);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    // Most lengths sit at or next to a multiple of 16 or 64, where an off-by-one in a loop bound
    // or tail would show.
    const std::size_t lengths[] = {127, 128, 129, 143, 144, 191, 192, 193, 255, 256, 257, 1023, 4111, 1u << 20};
    const std::size_t starts[] = {0, 1, 7, 15};
    // A running value of zero, one with all bits set and an arbitrary one show that the earlier
    // checksum enters the result.
    const std::uint32_t running[] = {0u, 0xFFFFFFFFu, 0x1234ABCDu};
    for (const std::size_t length : lengths) {
        for (const std::size_t start : starts) {
            for (const std::uint32_t crc : running) {
                const std::span<const std::uint8_t> bytes(data.data() + start, length);
                // Unlike crc32, crc32_z takes its length as a size_t, so no cast is needed.
                const auto expected = static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
                EXPECT_EQ(Crc32(crc, bytes), expected) << "length " << length << " start " << start;
            }
        }
    }
}

// For empty text FNV-1 and FNV-1a both return their common starting value; they differ only in
// whether the multiplication or the xor comes first for each byte.
struct FnvCase {
    std::string_view text;
    std::uint32_t fnv1;
    std::uint32_t fnv1a;
    std::uint64_t fnv1a64;
};

// Published FNV test vectors.
constexpr FnvCase kFnvCases[] = {
    {"", 0x811C9DC5u, 0x811C9DC5u, 0xCBF29CE484222325ull},
    {"a", 0x050C5D7Eu, 0xE40C292Cu, 0xAF63DC4C8601EC8Cull},
    {"foobar", 0x31F0B262u, 0xBF9CF968u, 0x85944171F73967E8ull},
};

TEST(FnvTest, PublishedVectorsForEveryVariant)
{
    for (const auto& c : kFnvCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Fnv1Hash32(c.text), c.fnv1);
        EXPECT_EQ(Fnv1aHash32(c.text), c.fnv1a);
        EXPECT_EQ(Fnv1aHash64(c.text), c.fnv1a64);
        // The byte overloads must give the same hashes as the text ones.
        EXPECT_EQ(Fnv1Hash32(Bytes(c.text)), c.fnv1);
        EXPECT_EQ(Fnv1aHash32(Bytes(c.text)), c.fnv1a);
        EXPECT_EQ(Fnv1aHash64(Bytes(c.text)), c.fnv1a64);
    }
    static_assert(Fnv1aHash32("foobar") == 0xBF9CF968u, "usable at compile time");
}

TEST(FnvTest, VertexAttributeNameHashAndKey)
{
    // A vertex attribute "aPos" with stream 0, format 2, normalised 0, usage 1, index 0: its name
    // hash is FNV-1 and its key folds in the FNV-1a 64 hashes of the fields (4, 1, 1, 1, 4 bytes).
    const std::uint32_t nameHash = Fnv1Hash32("aPos");
    EXPECT_EQ(nameHash, 0xD56C5B70u);
    // The 32-bit name hash is widened to 64 bits and used directly as the starting key.
    std::uint64_t key = nameHash;
    // The explicit types matter, since they fix how many bytes are hashed: a four-byte zero and a
    // one-byte zero give different hashes.
    key = HashCombine(key, Fnv1aHash64OfValue(std::int32_t{0}));
    key = HashCombine(key, Fnv1aHash64OfValue(std::uint8_t{2}));
    key = HashCombine(key, Fnv1aHash64OfValue(std::uint8_t{0}));
    key = HashCombine(key, Fnv1aHash64OfValue(std::uint8_t{1}));
    key = HashCombine(key, Fnv1aHash64OfValue(std::int32_t{0}));
    EXPECT_EQ(key, 0xAF8FAE20E1BF254Full);
}

TEST(FnvTest, ValueHashTakesLeastSignificantByteFirst)
{
    // 0x01020304 is hashed as 04 03 02 01, which keeps the result independent of the byte order of
    // the machine.
    const std::uint8_t bytes[] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(Fnv1aHash64OfValue(std::uint32_t{0x01020304}), Fnv1aHash64(std::span<const std::uint8_t>(bytes)));
    const std::uint8_t minusOne[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Fnv1aHash64OfValue(std::int32_t{-1}), Fnv1aHash64(std::span<const std::uint8_t>(minusOne)));
}

}  // namespace
}  // namespace kor::hash
