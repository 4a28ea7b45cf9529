/*
 * Checks Base64 encoding and decoding against known strings, random data and malformed text.
 * Encoding appends to its output and takes the alphabet as an argument. Decoding replaces its
 * output and takes no alphabet, because one shared table maps the letters of both. The tables come
 * from a single instance that the last test requests from several threads at once.
 */
#include "core/crypto/Base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kor::util {
namespace {

// The result is only a view, so the text must outlive it.
std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Encode(std::string_view text, std::span<const char, 64> alphabet)
{
    std::string out;
    Base64Encode(out, Bytes(text), alphabet);
    return out;
}

TEST(Base64Test, StandardVectorsEncodeAndDecode)
{
    const auto& tables = Base64Tables::Get();
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(Encode(plain, tables.standardAlphabet), encoded);
        // The old content shows that decoding overwrites the string, even when the result is
        // empty.
        std::string decoded = "stale";
        ASSERT_TRUE(Base64Decode(encoded, decoded));
        EXPECT_EQ(decoded, plain);
    }
}

TEST(Base64Test, EncodeAppendsToTheOutput)
{
    std::string out = "Basic ";
    Base64Encode(out, Bytes("user:pass"), Base64Tables::Get().standardAlphabet);
    EXPECT_EQ(out, "Basic dXNlcjpwYXNz");
}

TEST(Base64Test, VariantAlphabetDiffersOnlyInTheLastTwoLettersAndBothDecode)
{
    const auto& tables = Base64Tables::Get();
    // The first three bytes split into the six-bit values 62, 63, 62, 63 and the last three into
    // 0, 15, 32, 62, which gives "+/+/" and "APg+".
    const std::vector<std::uint8_t> bytes = {0xFB, 0xFF, 0xBF, 0x00, 0xF8, 0x3E};  // values 62 and 63
    std::string standard, variant;
    Base64Encode(standard, bytes, tables.standardAlphabet);
    Base64Encode(variant, bytes, tables.variantAlphabet);
    EXPECT_EQ(standard, "+/+/APg+");
    EXPECT_EQ(variant, "*-*-APg*");

    std::vector<std::uint8_t> decoded;
    ASSERT_TRUE(Base64Decode(standard, decoded));
    EXPECT_EQ(decoded, bytes);
    ASSERT_TRUE(Base64Decode(variant, decoded));
    EXPECT_EQ(decoded, bytes);
}

TEST(Base64Test, RandomBytesRoundTripInBothAlphabets)
{
    const auto& tables = Base64Tables::Get();
    std::mt19937 rng(21);
    for (int round = 0; round < 100; ++round) {
        // Lengths from 0 to 99 cover all three remainders modulo 3, and so every form of padding.
        std::vector<std::uint8_t> bytes(rng() % 100);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng());
        for (auto alphabet : {std::span<const char, 64>(tables.standardAlphabet),
                              std::span<const char, 64>(tables.variantAlphabet)}) {
            std::string text;
            Base64Encode(text, bytes, alphabet);
            // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 *
            // 4 = 8.
            EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
            std::vector<std::uint8_t> decoded;
            ASSERT_TRUE(Base64Decode(text, decoded));
            EXPECT_EQ(decoded, bytes);
        }
    }
}

TEST(Base64Test, DecodingRules)
{
    // A rejected text leaves the output empty, even if earlier groups were valid: "Zm9vY" does not
    // leave "foo" behind.
    struct Case {
        std::string_view text;
        bool ok;
        std::string_view bytes;
    };
    // A character outside the alphabets is an error in the first two places of a group, where no
    // full byte exists yet, but ends the text in the last two. "Zm9\n" therefore yields the two
    // bytes that three letters hold.
    const Case cases[] = {
        {"", true, ""},
        {"Zm8", true, "fo"},            // missing characters count as padding
        {"Zg", true, "f"},
        {"Zm9vYg", true, "foob"},
        {"Zg==Zm9v", true, "f"},        // padding ends the decoding at its group
        {"Zm\nv", true, "f"},           // third place ends successfully
        {"Zm9\n", true, "fo"},          // fourth place ends successfully
        {"=Zm9", false, ""},
        {" Zm9v", false, ""},
        {"\nZm9v", false, ""},
        {"\xC3\xA9Zm9", false, ""},    // code 128 or more at the start
        {"Zm9v\nZm9v", false, ""},      // a line break at the start of a later group
        {"Z", false, ""},               // one character cannot make a byte
        {"Zm9vY", false, ""},
        {"Z=", false, ""},
    };
    for (const auto& c : cases) {
        // Printing through gtest escapes line breaks and non-ASCII bytes in the trace.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        std::string out = "stale";
        EXPECT_EQ(Base64Decode(c.text, out), c.ok);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(Base64Test, TablesAreBuiltOnceAcrossThreads)
{
    const Base64Tables* seen[4] = {};
    std::vector<std::thread> threads;
    // The lambda captures a reference to the array element itself, so each thread writes its own
    // slot and none is shared.
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &Base64Tables::Get(); });
    for (auto& t : threads)
        t.join();
    for (auto* p : seen)
        EXPECT_EQ(p, &Base64Tables::Get());
    EXPECT_EQ(Base64Tables::Get().decodeTable['='], -1);
    EXPECT_EQ(Base64Tables::Get().decodeTable['*'], 62);
    EXPECT_EQ(Base64Tables::Get().decodeTable['-'], 63);
}

}  // namespace
}  // namespace kor::util
