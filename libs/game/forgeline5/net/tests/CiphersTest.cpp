// The login buffer ciphers against published vectors and an independent RSA implementation.
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/Connection.h"

#include "core/crypto/Isaac.h"
#include "core/text/Cp1252.h"
#include "game-peer/PeerTestKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <openssl/bn.h>
#include <tommath.h>

#include <memory>
#include <string>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const char* hex)
{
    Bytes out;
    for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

RsaPublicKey TestKey() { return {FromHex(peer::kTestPublicExponentHex), FromHex(peer::kTestModulusHex)}; }

// m^e mod n through OpenSSL, as big-endian bytes.
Bytes OpenSslPower(const Bytes& m, const Bytes& e, const Bytes& n)
{
    BN_CTX* context = BN_CTX_new();
    BIGNUM* bm = BN_bin2bn(m.data(), static_cast<int>(m.size()), nullptr);
    BIGNUM* be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
    BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM* result = BN_new();
    BN_mod_exp(result, bm, be, bn, context);
    Bytes out(static_cast<std::size_t>(BN_num_bytes(result)));
    BN_bn2bin(result, out.data());
    for (BIGNUM* b : {bm, be, bn, result})
        BN_free(b);
    BN_CTX_free(context);
    return out;
}

TEST(CiphersTest, XteaMatchesThePublishedVectorsAndRoundTrips)
{
    struct Case {
        std::array<std::uint32_t, 4> key;
        Bytes plain;
        Bytes cipher;
    };
    const Case cases[] = {
        {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F},
         {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48},
         {0x49, 0x7D, 0xF3, 0xD0, 0x72, 0x61, 0x2C, 0xB5}},
        {{0, 0, 0, 0}, {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}, {0xA0, 0x39, 0x05, 0x89, 0xF8, 0xB8, 0xEF, 0xA5}},
    };
    for (const Case& c : cases) {
        Buffer buffer(64);
        Bytes bytes = c.plain;
        bytes.insert(bytes.end(), {1, 2, 3, 4, 5});  // 13 bytes: the last 5 stay plain
        buffer.Assign(bytes);
        buffer.SetPosition(3);
        buffer.XteaEncrypt(c.key, 0, 13);
        EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + 8), c.cipher);
        EXPECT_EQ(Bytes(buffer.Data() + 8, buffer.Data() + 13), (Bytes{1, 2, 3, 4, 5}));
        EXPECT_EQ(buffer.Position(), 3u);
        buffer.XteaDecrypt(c.key, 13);
        EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + 13), bytes);
    }
    // A range that starts inside the buffer enciphers only from there.
    Buffer offset(32);
    Bytes bytes(20, 7);
    offset.Assign(bytes);
    offset.XteaEncrypt({1, 2, 3, 4}, 4, 20);
    EXPECT_EQ(Bytes(offset.Data(), offset.Data() + 4), (Bytes{7, 7, 7, 7}));
    EXPECT_NE(Bytes(offset.Data() + 4, offset.Data() + 12), Bytes(8, 7));
}

TEST(CiphersTest, RsaEqualsTheIndependentPowerAndThePrivateKeyRecoversTheBlock)
{
    const RsaPublicKey key = TestKey();
    ASSERT_EQ(key.modulus.size(), 128u);
    Bytes m(100);
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<std::uint8_t>(i * 13 + 10);
    Buffer buffer(5000);
    buffer.Assign(m);
    buffer.SetPosition(m.size());
    ASSERT_TRUE(buffer.RsaEncrypt(key));
    const Bytes c = OpenSslPower(m, key.exponent, key.modulus);
    ASSERT_EQ(buffer.Position(), 3 + c.size());
    EXPECT_EQ(buffer.Data()[0] << 8 | buffer.Data()[1], static_cast<int>(c.size() + 1));
    EXPECT_EQ(buffer.Data()[2], 0);
    EXPECT_EQ(Bytes(buffer.Data() + 3, buffer.Data() + 3 + c.size()), c);
    // The peer's private half recovers m.
    EXPECT_EQ(OpenSslPower(c, FromHex(peer::kTestPrivateExponentHex), key.modulus), m);
}

TEST(CiphersTest, ARsaResultOfTheModulusLengthTakesThreeBytesMore)
{
    // Find an m whose c has all 128 bytes (most do), then check the frame: 00 81 00 c.
    const RsaPublicKey key = TestKey();
    for (std::uint8_t seed = 1;; ++seed) {
        Bytes m(64, seed);
        if (OpenSslPower(m, key.exponent, key.modulus).size() != 128)
            continue;
        Buffer buffer(300);
        buffer.Assign(m);
        buffer.SetPosition(m.size());
        ASSERT_TRUE(buffer.RsaEncrypt(key));
        EXPECT_EQ(buffer.Position(), 131u);
        EXPECT_EQ(buffer.Size(), 131u);
        EXPECT_EQ((Bytes{buffer.Data()[0], buffer.Data()[1], buffer.Data()[2]}), (Bytes{0x00, 0x81, 0x00}));
        break;
    }
}

TEST(CiphersTest, RsaAgreesWithTheIndependentPowerForEveryKindOfKeyAndNumber)
{
    // The fixed-width path (odd moduli up to 1,024 bits, exponents up to 64 bits) and the general
    // one (an even modulus, a wide exponent) against OpenSSL, with numbers from 0 to just below n.
    const RsaPublicKey login = TestKey();
    Bytes below = login.modulus;
    below.back() -= 2;
    Bytes even = login.modulus;
    even.back() &= 0xFE;
    const Bytes small = {0x00, 0xC5, 0x3A, 0x91, 0x07, 0x5D, 0xE3};  // 48 bits behind a zero byte
    const Bytes wideExponent(9, 0x03);
    const struct {
        const char* what;
        RsaPublicKey key;
        Bytes m;
    } cases[] = {
        {"login key, zero", login, {0}},
        {"login key, one", login, {1}},
        {"login key, just below n", login, below},
        {"login key, leading zeros", login, {0, 0, 0, 10, 20, 30}},
        {"login key, exponent 3", {{3}, login.modulus}, {7, 7, 7, 7}},
        {"small odd modulus", {login.exponent, small}, {0x12, 0x34, 0x56}},
        {"even modulus", {login.exponent, even}, Bytes(100, 0x5A)},
        {"wide exponent", {wideExponent, login.modulus}, Bytes(50, 0x21)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer buffer(300);
        buffer.Assign(c.m);
        buffer.SetPosition(c.m.size());
        ASSERT_TRUE(buffer.RsaEncrypt(c.key));
        Bytes expected = OpenSslPower(c.m, c.key.exponent, c.key.modulus);
        const std::size_t lead = std::find_if(expected.begin(), expected.end(), [](std::uint8_t b) { return b != 0; }) - expected.begin();
        expected.erase(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(lead));
        ASSERT_EQ(buffer.Position(), 3 + expected.size());
        EXPECT_EQ(buffer.Data()[0] << 8 | buffer.Data()[1], static_cast<int>(expected.size() + 1));
        EXPECT_EQ(Bytes(buffer.Data() + 3, buffer.Data() + 3 + expected.size()), expected);
    }
}

TEST(CiphersTest, RsaRefusesWhatTheServerCouldNotDecrypt)
{
    const RsaPublicKey key = TestKey();
    struct Case {
        const char* what;
        Bytes m;
        RsaPublicKey key;
    };
    Bytes atModulus = key.modulus;
    Bytes aboveModulus = key.modulus;
    aboveModulus.back() += 1;
    const Case cases[] = {{"m equal to the modulus", atModulus, key},
                          {"m above the modulus", aboveModulus, key},
                          {"no modulus", {1, 2, 3}, {key.exponent, {}}},
                          {"zero modulus", {1, 2, 3}, {key.exponent, {0, 0}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer buffer(400);
        buffer.Assign(c.m);
        buffer.SetPosition(c.m.size());
        EXPECT_FALSE(buffer.RsaEncrypt(c.key));
        EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + buffer.Size()), c.m);
        EXPECT_EQ(buffer.Position(), c.m.size());
    }
    // A result that does not fit the buffer is refused too.
    Buffer small(64);
    small.Assign(Bytes(10, 1));
    small.SetPosition(10);
    EXPECT_FALSE(small.RsaEncrypt(key));
}

TEST(CiphersTest, KeyedBytesAndLoginPackets)
{
    crypto::Isaac keys;
    keys.Seed({1, 2, 3, 4});
    keys.count = 2;
    keys.results[1] = 0x12345605;
    keys.results[0] = 0x000000FF;
    Buffer buffer(8);
    buffer.Assign(Bytes{0x03, 0x10, 0x99});
    std::uint8_t out[2] = {};
    buffer.ReadKeyedBytes(out, 2, keys);
    EXPECT_EQ(out[0], 0xFE);
    EXPECT_EQ(out[1], 0x11);
    // Too few bytes left: the reader fails and no word is taken.
    const std::uint32_t count = keys.count;
    buffer.ReadKeyedBytes(out, 2, keys);
    EXPECT_TRUE(buffer.HasFailed());
    EXPECT_EQ(keys.count, count);

    shared_ptr<Packet> login = MakeLoginPacket(*FindLoginMessage(16), kSizeShortLength);
    login->Writer().WriteUInt32(7);
    EndMessage(*login);
    EXPECT_EQ(login->Writer().Position(), 7u);
    EXPECT_EQ((Bytes{login->Writer().Data()[0], login->Writer().Data()[1], login->Writer().Data()[2]}),
              (Bytes{16, 0, 4}));
}

// Masks text the way the server does: each byte plus the low byte of the next key of a copy of the
// reader's stream.
Bytes Mask(const Bytes& plain, crypto::Isaac keys)
{
    Bytes masked;
    for (std::uint8_t b : plain)
        masked.push_back(static_cast<std::uint8_t>(b + (keys.Next() & 0xFF)));
    return masked;
}

crypto::Isaac SeededKeys()
{
    crypto::Isaac keys;
    keys.Seed({9, 8, 7, 6});
    keys.count = 40;  // part way through a refill
    return keys;
}

TEST(CiphersTest, MaskedStringLimitsAndTerminator)
{
    // Limit 0 or less: nothing read, no key taken, position kept.
    for (std::int32_t limit : {0, -1}) {
        crypto::Isaac keys = SeededKeys();
        Buffer buffer(8);
        buffer.Assign(Mask({0x41, 0x42}, keys));
        std::string out = "x";
        buffer.ReadMaskedString(out, limit, keys);
        EXPECT_EQ(out, "x");
        EXPECT_EQ(buffer.Position(), 0u);
        EXPECT_EQ(keys.count, 40u);
    }
    {  // a terminator first: one byte and one key consumed, nothing appended
        crypto::Isaac keys = SeededKeys();
        Buffer buffer(8);
        buffer.Assign(Mask({0x00, 0x41}, keys));
        std::string out;
        buffer.ReadMaskedString(out, 5, keys);
        EXPECT_EQ(out, "");
        EXPECT_EQ(buffer.Position(), 1u);
        EXPECT_EQ(keys.count, 39u);
    }
    {  // no terminator: exactly limit bytes and keys
        crypto::Isaac keys = SeededKeys();
        Buffer buffer(8);
        buffer.Assign(Mask({0x41, 0x42, 0x43, 0x44}, keys));
        std::string out;
        buffer.ReadMaskedString(out, 3, keys);
        EXPECT_EQ(out, "ABC");
        EXPECT_EQ(buffer.Position(), 3u);
        EXPECT_EQ(keys.count, 37u);
        EXPECT_FALSE(buffer.HasFailed());
    }
}

TEST(CiphersTest, MaskedStringCodePoints)
{
    crypto::Isaac keys = SeededKeys();
    Buffer buffer(16);
    buffer.Assign(Mask({0x80, 0x81, 0xA0, 0x41, 0x00}, keys));
    std::string out;
    buffer.ReadMaskedString(out, 16, keys);
    EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{0xE2, 0x82, 0xAC, 0xC2, 0xA0, 0x41}));
    EXPECT_EQ(buffer.Position(), 5u);
    EXPECT_EQ(keys.count, 35u);

    // An empty stream refills once; the first key is the last result word.
    crypto::Isaac empty = SeededKeys();
    empty.count = 0;
    crypto::Isaac reference = empty;
    reference.Generate();
    Buffer one(4);
    one.Assign(Bytes{static_cast<std::uint8_t>(0x41 + (reference.results[255] & 0xFF))});
    std::string text;
    one.ReadMaskedString(text, 1, empty);
    EXPECT_EQ(text, "A");
    EXPECT_EQ(empty.count, 255u);
}

TEST(CiphersTest, MaskedStringsBackToBackAndShortPayload)
{
    crypto::Isaac keys = SeededKeys();
    Bytes payload = Mask({'h', 'i', 0, 'y', 'o', 0, 0x55}, keys);
    Buffer buffer(16);
    buffer.Assign(payload);
    std::string first, second;
    buffer.ReadMaskedString(first, 7, keys);
    buffer.ReadMaskedString(second, 4, keys);
    EXPECT_EQ(first, "hi");
    EXPECT_EQ(second, "yo");
    EXPECT_EQ(buffer.Position(), 6u);
    EXPECT_EQ(keys.count, 34u);

    // A limit past the payload: the read stops at its end, no key for the missing byte, reader failed.
    crypto::Isaac shortKeys = SeededKeys();
    Buffer shortBuffer(8);
    shortBuffer.Assign(Mask({'a', 'b'}, shortKeys));
    std::string text;
    shortBuffer.ReadMaskedString(text, 100, shortKeys);
    EXPECT_EQ(text, "ab");
    EXPECT_TRUE(shortBuffer.HasFailed());
    EXPECT_EQ(shortKeys.count, 38u);
}

// Texts longer than the keys left in a refill and than any working block, against a reading one byte
// and one key at a time: the same text, the same keys left, the same position.
TEST(CiphersTest, LongMaskedStringsMatchAByteAtATimeReading)
{
    struct Case {
        std::size_t length;
        std::int32_t limit;
        std::size_t terminatorAt;  // npos: none
    };
    constexpr std::size_t kNone = std::string::npos;
    for (const Case& c : {Case{700, 700, kNone}, Case{700, 650, kNone}, Case{700, 700, 300}, Case{600, 900, kNone},
                          Case{900, 900, 129}, Case{900, 900, 40}}) {
        Bytes plain(c.length);
        std::uint32_t state = 12345;
        for (std::uint8_t& b : plain) {
            state = state * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(1 + (state >> 16) % 255);  // every byte but 0, the undefined ones too
        }
        if (c.terminatorAt != kNone)
            plain[c.terminatorAt] = 0;
        const crypto::Isaac start = SeededKeys();
        Buffer buffer(plain.size());
        buffer.Assign(Mask(plain, start));

        crypto::Isaac expectedKeys = start;
        std::string expected = "<";
        std::size_t expectedPosition = 0;
        for (std::int32_t i = 0; i < c.limit && expectedPosition < plain.size(); ++i) {
            const auto d = static_cast<std::uint8_t>(buffer.Data()[expectedPosition++] - (expectedKeys.Next() & 0xFF));
            if (d == 0)
                break;
            text::AppendUtf8(text::Cp1252Table[d], expected);
        }

        crypto::Isaac keys = start;
        std::string out = "<";
        buffer.ReadMaskedString(out, c.limit, keys);
        EXPECT_EQ(out, expected) << c.length << " " << c.limit << " " << c.terminatorAt;
        EXPECT_EQ(buffer.Position(), expectedPosition);
        EXPECT_EQ(keys.count, expectedKeys.count);
        EXPECT_EQ(keys.results, expectedKeys.results);
        EXPECT_EQ(buffer.HasFailed(), static_cast<std::size_t>(c.limit) > plain.size() && c.terminatorAt == kNone);
    }
}

}  // namespace
}  // namespace kor::net
