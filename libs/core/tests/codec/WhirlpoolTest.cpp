/*
 * Checks the project's Whirlpool hash against fixed digests and against OpenSSL's implementation.
 * Digests from both sides become lowercase hex strings before they are compared, so a mismatch
 * prints in readable form. One-shot hashing is tried with fixed, boundary-sized and random
 * messages. The incremental route starts from a zeroed state, takes Update calls whose lengths
 * count bits, and ends in Final. The random generators have fixed seeds, so a failing round comes
 * back with the same data on the next run.
 */
#include "core/crypto/Whirlpool.h"

// The low-level digest interface is deprecated in OpenSSL 3 but still exported by libcrypto; it is
// the independent reference here, including its bit-wise update.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/whrlpool.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kor::crypto {
namespace {

std::string Hex(const std::uint8_t* bytes, std::size_t size)
{
    std::string out;
    // Two digits and the terminating zero that snprintf writes. The zero padding of the format
    // matters: 0x0a must give "0a", or digests would differ in length.
    char buffer[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
        out += buffer;
    }
    return out;
}

std::string HexDigest(const Whirlpool::Digest& d)
{
    return Hex(d.data(), d.size());
}

// The span points into the text and copies nothing, so the characters must outlive it.
std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string OpenSslDigest(std::span<const std::uint8_t> bytes)
{
    unsigned char digest[WHIRLPOOL_DIGEST_LENGTH];
    WHIRLPOOL(bytes.data(), bytes.size(), digest);
    return Hex(digest, sizeof digest);
}

std::vector<std::uint8_t> RandomBytes(std::mt19937& rng, std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    // Each byte takes the low eight bits of one generator draw, so changing a size also changes
    // the data of the calls that follow.
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    return data;
}

TEST(WhirlpoolTest, PublishedDigests)
{
    struct Case {
        std::string_view message;
        std::string_view digest;
    };
    const Case cases[] = {
        {"", "19fa61d75522a4669b44e39c1d2e1726c530232130d407f89afee0964997f7a7"
             "3e83be698b288febcf88e3e03c4f0757ea8964e59b63d93708b138cc42a66eb3"},
        {"abc", "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c"
                "7181eebdb6c57e277d0e34957114cbd6c797fc9d95d8b582d225292076d4eef5"},
        {"The quick brown fox jumps over the lazy dog",
         "b97de512e91e3828b40d2b0fdce9ceb3c4a71f9bea8d88e75c4fa854df36725f"
         "d2b52eb6544edcacd6f8beddfea403cb55ae31f03ad62a5ef54e42ee82c3fb35"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(HexDigest(Whirlpool::Compute(Bytes(c.message))), c.digest);
    }
}

TEST(WhirlpoolTest, StandardExampleMessagesMatchOpenSsl)
{
    const std::string_view messages[] = {
        "a", "message digest", "abcdefghijklmnopqrstuvwxyz",
        "abcdbcdecdefdefgefghfghighijhijk",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
    };
    for (auto m : messages) {
        SCOPED_TRACE(m);
        EXPECT_EQ(HexDigest(Whirlpool::Compute(Bytes(m))), OpenSslDigest(Bytes(m)));
    }
    // 1000000 bytes are exactly 15625 blocks of 64, so the padding gets a block of its own. The
    // length, 8000000 bits or 0x7A1200, fills three bytes of the counter.
    const std::string million(1000000, 'a');
    EXPECT_EQ(HexDigest(Whirlpool::Compute(Bytes(million))), OpenSslDigest(Bytes(million)));
}

TEST(WhirlpoolTest, LengthsAroundTheFinalBlockBoundary)
{
    // 31 bytes after the last full block leave room for the length; 32 and 33 need an extra block.
    std::mt19937 rng(3);
    // One padding byte and the 32-byte length follow the message, and 31 + 1 + 32 = 64 just fits.
    // 95 to 97 repeat that edge after one full block and 352 after five, while 63 to 65 cross the
    // block edge itself.
    for (std::size_t size : {0, 1, 31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 64 * 5 + 32}) {
        SCOPED_TRACE(size);
        const auto data = RandomBytes(rng, size);
        EXPECT_EQ(HexDigest(Whirlpool::Compute(data)), OpenSslDigest(data));
    }
}

TEST(WhirlpoolTest, RandomMessagesInRandomByteSplitsMatchOpenSsl)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const auto data = RandomBytes(rng, rng() % 3000);
        const std::string expected = OpenSslDigest(data);
        EXPECT_EQ(HexDigest(Whirlpool::Compute(data)), expected);

        WhirlpoolState state{};
        std::size_t pos = 0;
        while (pos < data.size()) {
            // A draw of 0 makes an empty update, which must leave the state as it was; pos stays
            // put and the loop draws again. An empty message goes straight to Final.
            const std::size_t take = std::min<std::size_t>(data.size() - pos, rng() % 150);
            Whirlpool::Update(data.data() + pos, static_cast<std::uint32_t>(take * 8), state);
            pos += take;
        }
        Whirlpool::Digest digest;
        Whirlpool::Final(state, digest.data());
        EXPECT_EQ(HexDigest(digest), expected);
    }
}

TEST(WhirlpoolTest, BitLengthUpdatesMatchOpenSsl)
{
    // Pieces of any bit length, the first bits of each source byte first.
    std::mt19937 rng(5);
    for (int round = 0; round < 60; ++round) {
        WhirlpoolState state{};
        WHIRLPOOL_CTX reference;
        WHIRLPOOL_Init(&reference);
        const int pieces = 1 + static_cast<int>(rng() % 6);
        for (int p = 0; p < pieces; ++p) {
            const std::uint32_t bits = rng() % 1200;
            // Rounds up to whole bytes: 1199 bits need 150. The bits of the last byte beyond the
            // count stay random, so hashing them by mistake would show as a mismatch.
            const auto data = RandomBytes(rng, (bits + 7) / 8);
            // After a piece of, say, 13 bits the next one starts in the middle of a byte, so its
            // bits have to be shifted into place.
            Whirlpool::Update(data.data(), bits, state);
            WHIRLPOOL_BitUpdate(&reference, data.data(), bits);
        }
        Whirlpool::Digest digest;
        Whirlpool::Final(state, digest.data());
        unsigned char expected[WHIRLPOOL_DIGEST_LENGTH];
        WHIRLPOOL_Final(expected, &reference);
        ASSERT_EQ(HexDigest(digest), Hex(expected, sizeof expected)) << "round " << round;
    }
}

TEST(WhirlpoolTest, LengthCounterCarriesAcrossBytes)
{
    WhirlpoolState state{};
    // The counter is big-endian with byte 31 lowest. It is preset to 0xFFF8, as 65528 bits would
    // otherwise take 8191 bytes of input; adding 8 gives 0x10000, so the carry has to pass through
    // two bytes into byte 29.
    state.bitLength[31] = 0xF8;
    state.bitLength[30] = 0xFF;
    const std::uint8_t byte = 0x61;
    Whirlpool::Update(&byte, 8, state);
    EXPECT_EQ(state.bitLength[31], 0x00);
    EXPECT_EQ(state.bitLength[30], 0x00);
    EXPECT_EQ(state.bitLength[29], 0x01);
    for (int i = 0; i < 29; ++i)
        EXPECT_EQ(state.bitLength[i], 0) << i;
}

}  // namespace
}  // namespace kor::crypto
