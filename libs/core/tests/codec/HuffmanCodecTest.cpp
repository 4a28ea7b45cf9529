/*
 * Checks a Huffman codec that builds its codes and decoding tree from a table of code lengths, one
 * byte per symbol, supplied by a loader callback. Packed text is a character count of one or two
 * bytes followed by the code bits, highest bit first. Random tables are checked by round trips and
 * against a simple tree walk written here as a second decoder. Other tests pin down exact bytes,
 * when the loader is called, and what happens with bad tables or input. Compress appends to its
 * output, whereas Decompress replaces it and leaves it empty on failure.
 */
#include "core/compression/HuffmanCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The closure owns its table, but the counter is only pointed to and must outlive the codec. It
// reports success for any table, so a rejection comes from the codec's own checks.
HuffmanCodec::Loader TableLoader(Bytes table, int* calls = nullptr)
{
    return [table = std::move(table), calls](Bytes& out) {
        if (calls)
            ++*calls;
        // Copied rather than moved, because the loader can be called again after a rejected table.
        out = table;
        return true;
    };
}

Bytes FromString(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Code lengths of a random complete prefix code over the given symbols: leaves of a binary tree
// grown by splitting random leaves, at most 32 deep.
Bytes RandomCompleteTable(std::mt19937& rng, std::size_t symbolCount, std::size_t codedCount)
{
    // Two leaves of depth 1 are the smallest complete code, so a codedCount below 2 still yields
    // two coded symbols.
    std::vector<std::uint8_t> depths = {1, 1};
    while (depths.size() < codedCount) {
        const std::size_t i = rng() % depths.size();
        if (depths[i] >= HuffmanCodec::kMaxCodeLength)
            continue;
        // The leaf becomes one child and the pushed entry the other, so {1, 1} may become {2, 1,
        // 2}. One half turns into two quarters, which keeps the code complete.
        ++depths[i];
        depths.push_back(depths[i]);
    }
    std::vector<std::size_t> symbols(symbolCount);
    for (std::size_t i = 0; i < symbolCount; ++i)
        symbols[i] = i;
    // Spreads the coded symbols and their lengths over the whole table. symbolCount must be at
    // least the number of leaves, or the loop below would run past the symbols.
    std::shuffle(symbols.begin(), symbols.end(), rng);
    Bytes table(symbolCount, 0);
    for (std::size_t i = 0; i < depths.size(); ++i)
        table[symbols[i]] = depths[i];
    return table;
}

// Codes sit at the top of their 32-bit word, so the first bit is bit 31. A symbol of length 0
// gives an empty string.
std::string CodeBits(const HuffmanCodec& codec, std::size_t symbol)
{
    std::string bits;
    for (std::uint32_t b = 0; b < codec.Lengths()[symbol]; ++b)
        bits += (codec.Codes()[symbol] & (0x80000000u >> b)) ? '1' : '0';
    return bits;
}

TEST(HuffmanCodecTest, SmallTableCodesAndDecoding)
{
    HuffmanCodec codec(TableLoader({1, 2, 2}));
    ASSERT_TRUE(codec.IsLoaded());
    EXPECT_EQ(CodeBits(codec, 0), "0");
    EXPECT_EQ(CodeBits(codec, 1), "10");
    EXPECT_EQ(CodeBits(codec, 2), "11");

    // Bits 1 0 0 1 1 after a count of 3.
    Bytes text;
    const auto consumed = codec.Decompress(Bytes{3, 0b10011000}, text);
    ASSERT_TRUE(consumed.has_value());
    // The five code bits take one byte after the count, and its three unused bits count as
    // consumed.
    EXPECT_EQ(*consumed, 2u);
    EXPECT_EQ(text, (Bytes{1, 0, 2}));
}

TEST(HuffmanCodecTest, SymbolsWithoutLengthGetNoCodeAndNoLeaf)
{
    HuffmanCodec codec(TableLoader({0, 1, 0, 2, 2}));
    ASSERT_TRUE(codec.IsLoaded());
    EXPECT_EQ(codec.Lengths()[0], 0u);
    EXPECT_EQ(codec.Codes()[0], 0u);
    EXPECT_EQ(CodeBits(codec, 1), "0");
    EXPECT_EQ(CodeBits(codec, 3), "10");
    EXPECT_EQ(CodeBits(codec, 4), "11");
    // A leaf holds the bitwise complement of its symbol, so ~0 and ~2 would be leaves for the two
    // symbols that have no code.
    for (std::int32_t node : codec.Tree()) {
        EXPECT_NE(node, ~0);
        EXPECT_NE(node, ~2);
    }

    // Uncoded characters are left out of the text and of its count.
    Bytes out;
    // Symbols 0 and 2 have no code and 9 lies beyond the table. Symbols 1 and 4 remain, as "0" and
    // "11", so the count is 2 and the bits are 011. The return value is the number of bytes
    // written.
    EXPECT_EQ(codec.Compress(Bytes{1, 0, 4, 2, 9}, out), 2);
    EXPECT_EQ(out, (Bytes{2, 0b01100000}));
}

TEST(HuffmanCodecTest, CodesOfLengthOrderedTablesAreTheCanonicalOnes)
{
    // With lengths that never decrease along the symbols the assignment is the usual canonical
    // code: each code is the previous one plus one, shifted left to the new length.
    std::mt19937 rng(1);
    for (int round = 0; round < 20; ++round) {
        Bytes table = RandomCompleteTable(rng, 256, 2 + rng() % 255);
        // Sorting puts the unused zero lengths first and lets the others rise, which is what the
        // simple formula below needs.
        std::sort(table.begin(), table.end());
        HuffmanCodec codec(TableLoader(table));
        ASSERT_TRUE(codec.IsLoaded());
        std::uint64_t code = 0;
        std::uint32_t previousLength = 0;
        for (std::size_t i = 0; i < table.size(); ++i) {
            if (table[i] == 0)
                continue;
            // The first coded symbol keeps code 0. For lengths 1, 2, 2 the codes run 0, then (0 +
            // 1) << 1 = 10 in binary, then 11.
            if (previousLength != 0)
                code = (code + 1) << (table[i] - previousLength);
            previousLength = table[i];
            // The expected code is moved to the top of the word, as the codec stores it; the
            // length is at least 1 here, so the shift stays below 32.
            ASSERT_EQ(codec.Codes()[i], static_cast<std::uint32_t>(code << (32 - table[i]))) << "symbol " << i;
        }
    }
}

TEST(HuffmanCodecTest, RandomCompleteTablesRoundTripRandomText)
{
    std::mt19937 rng(2);
    for (int round = 0; round < 60; ++round) {
        const Bytes table = RandomCompleteTable(rng, 256, 2 + rng() % 255);
        HuffmanCodec codec(TableLoader(table));
        ASSERT_TRUE(codec.IsLoaded()) << round;

        // The codes are prefix-free.
        std::map<std::string, std::size_t> codes;
        for (std::size_t s = 0; s < 256; ++s) {
            if (table[s] != 0)
                codes[CodeBits(codec, s)] = s;
        }
        // In sorted order a string that is a prefix of another is also a prefix of its direct
        // successor, so comparing neighbours is enough. There are at least two codes, so the first
        // std::next is valid.
        for (auto it = codes.begin(); std::next(it) != codes.end(); ++it)
            ASSERT_NE(std::next(it)->first.rfind(it->first, 0), 0u) << it->first << " prefixes " << std::next(it)->first;

        // The text may use only coded symbols, since others would be dropped and the round trip
        // would not match.
        std::vector<std::uint8_t> coded;
        for (std::size_t s = 0; s < 256; ++s) {
            if (table[s] != 0)
                coded.push_back(static_cast<std::uint8_t>(s));
        }
        // Up to 399 characters, so both the one-byte and the two-byte count occur.
        Bytes text(rng() % 400);
        for (auto& c : text)
            c = coded[rng() % coded.size()];

        Bytes packed = {0xAB};  // compress appends
        const std::int32_t written = codec.Compress(text, packed);
        ASSERT_EQ(static_cast<std::size_t>(written), packed.size() - 1);
        packed.push_back(0xFF);  // whatever follows is not read
        Bytes decoded;
        // Skips the 0xAB that was there before compressing. The consumed size must then stop short
        // of the trailing 0xFF.
        const auto consumed = codec.Decompress(std::span<const std::uint8_t>(packed).subspan(1), decoded);
        ASSERT_TRUE(consumed.has_value()) << round;
        EXPECT_EQ(*consumed, static_cast<std::size_t>(written));
        EXPECT_EQ(decoded, text);
    }
}

// The decoder as the tree defines it: one bit at a time from the root for every character.
std::optional<std::size_t> WalkTreeBitByBit(const HuffmanCodec& codec, const Bytes& input, Bytes& text)
{
    text.clear();
    if (input.empty())
        return std::nullopt;
    std::size_t count = input[0];
    std::size_t bit = 8;
    // A set top bit announces a second byte and a 15-bit count: 0x81 0x2C is 0x812C - 32768 = 300.
    if (count & 0x80) {
        if (input.size() < 2)
            return std::nullopt;
        count = ((count << 8) | input[1]) - 32768;
        bit = 16;
    }
    const auto& tree = codec.Tree();
    while (text.size() < count) {
        // The tree is a flat array. The zero branch of a node is the entry right after it, the one
        // branch is the index stored in the node, and a negative entry is a leaf.
        std::size_t node = 0;
        for (;;) {
            if (bit >= input.size() * 8)
                return std::nullopt;
            // Bits are taken from the top of each byte: position 8 is the 0x80 bit of the second
            // byte.
            const bool one = (input[bit / 8] >> (7 - bit % 8)) & 1;
            ++bit;
            // Entry 0 is the root and cannot be a child, so a value of 0 means there is no one
            // branch.
            if (one && tree[node] <= 0)
                return std::nullopt;
            node = one ? static_cast<std::size_t>(tree[node]) : node + 1;
            if (node >= tree.size())
                return std::nullopt;
            if (tree[node] < 0)
                break;
        }
        // Tables of 300 symbols have leaves above 255, which do not fit a byte of text and make
        // the decoding fail.
        if (~tree[node] > 0xFF)
            return std::nullopt;
        text.push_back(static_cast<std::uint8_t>(~tree[node]));
    }
    // Rounds up to whole bytes: 13 bits read count as 2 bytes, and a zero count consumes just its
    // own byte.
    return (bit + 7) / 8;
}

TEST(HuffmanCodecTest, DecodingAgreesWithTheBitByBitTreeWalk)
{
    // Complete tables with codes up to 32 bits, tables with gaps (some bit strings lead nowhere),
    // and tables of more than 256 symbols; random and cut inputs.
    std::mt19937 rng(7);
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        Bytes table = RandomCompleteTable(rng, round % 3 == 2 ? 300 : 256, 2 + rng() % 255);
        // Clearing lengths leaves an incomplete code, which still loads; a pick may hit an entry
        // that is already 0, so there are at most eight gaps.
        if (round % 3 == 1)
            for (int gaps = 0; gaps < 8; ++gaps)
                table[rng() % table.size()] = 0;
        HuffmanCodec codec(TableLoader(table));
        ASSERT_TRUE(codec.IsLoaded());
        for (int input = 0; input < 40; ++input) {
            Bytes bytes(1 + rng() % 64);
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(rng());
            // Keeps the count in one byte, because a long count over at most 63 bytes of bits
            // would nearly always just run out.
            bytes[0] &= 0x7F;
            if (input % 4 == 0)
                bytes[0] %= 8;  // short texts, which mostly decode
            Bytes want;
            Bytes got;
            const auto expected = WalkTreeBitByBit(codec, bytes, want);
            if (!expected)
                want.clear();  // a failed decode leaves no text
            EXPECT_EQ(codec.Decompress(bytes, got), expected);
            EXPECT_EQ(got, want);
        }
    }
}

TEST(HuffmanCodecTest, CountFieldForms)
{
    // Two symbols of length 1: "a" (97) gets 0, the next symbol 1.
    Bytes table(256, 0);
    table['a'] = 1;
    table['b'] = 1;
    HuffmanCodec codec(TableLoader(table));

    struct Case {
        std::size_t length;
        Bytes prefix;
    };
    // From 128 on the count takes two bytes with the top bit set, so 128 is 0x80 0x80; 32767 is
    // the largest that fits.
    const Case cases[] = {{0, {0}}, {2, {2}}, {127, {127}}, {128, {0x80, 0x80}}, {300, {0x81, 0x2C}},
                          {32767, {0xFF, 0xFF}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes text(c.length, 'a');
        Bytes out;
        const std::int32_t written = codec.Compress(text, out);
        // Each character takes one bit, so 300 characters need 2 + 38 = 40 bytes.
        EXPECT_EQ(static_cast<std::size_t>(written), c.prefix.size() + (c.length + 7) / 8);
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), out.begin()));
        Bytes decoded;
        EXPECT_EQ(codec.Decompress(out, decoded), std::optional<std::size_t>(out.size()));
        EXPECT_EQ(decoded, text);
    }

    Bytes out;
    EXPECT_EQ(codec.Compress(FromString("aa"), out), 2);
    EXPECT_EQ(out, (Bytes{2, 0x00}));
    // 32768 would need a sixteenth count bit, so nothing is appended and the two bytes from the
    // previous call remain.
    EXPECT_EQ(codec.Compress(Bytes(32768, 'b'), out), 0);  // beyond the count field
    EXPECT_EQ(out.size(), 2u);
}

TEST(HuffmanCodecTest, LoadingIsLazyRetriedAndDoneOnce)
{
    bool available = false;
    int calls = 0;
    // The flag is captured by reference, so flipping it later makes the same loader succeed.
    HuffmanCodec codec([&](Bytes& out) {
        ++calls;
        if (!available)
            return false;
        out = {1, 1};
        return true;
    });
    EXPECT_EQ(calls, 1);  // the constructor tries once
    EXPECT_FALSE(codec.IsLoaded());

    Bytes out;
    EXPECT_EQ(codec.Compress(Bytes{0}, out), 0);
    EXPECT_TRUE(out.empty());
    Bytes text = {7};
    EXPECT_FALSE(codec.Decompress(Bytes{1, 0}, text).has_value());
    EXPECT_TRUE(text.empty());
    // Compress and Decompress each tried once more after the constructor, while IsLoaded only
    // reports the state.
    EXPECT_EQ(calls, 3);

    available = true;
    EXPECT_EQ(codec.Compress(Bytes{0, 1}, out), 2);
    // Symbols 0 and 1 have the codes 0 and 1, which gives the bits 01 after the count.
    EXPECT_EQ(out, (Bytes{2, 0b01000000}));
    EXPECT_TRUE(codec.EnsureLoaded());
    EXPECT_EQ(codec.Decompress(out, text), std::optional<std::size_t>(2));
    // The one successful load came from Compress; EnsureLoaded and the later Decompress reuse its
    // result.
    EXPECT_EQ(calls, 4);
}

TEST(HuffmanCodecTest, BadTablesAreRejected)
{
    struct Case {
        const char* name;
        Bytes table;
    };
    // Apart from the empty table and the length of 33, these ask for more codes than exist. A code
    // of length n uses up 1/2^n of the space, so {1, 1, 2, 2} needs 3/2 and {2, 1, 1} needs 5/4.
    const Case cases[] = {
        {"empty", {}},
        {"length above 32", {1, 33, 2}},
        {"three codes of length 1", {1, 1, 1}},
        {"a code through a shorter one", {1, 1, 2, 2}},
        {"a code ending inside a longer one", {2, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        HuffmanCodec codec(TableLoader(c.table, &calls));
        EXPECT_FALSE(codec.IsLoaded());
        EXPECT_TRUE(codec.Codes().empty());
        EXPECT_TRUE(codec.Tree().empty());
        Bytes text;
        EXPECT_FALSE(codec.Decompress(Bytes{1, 0, 0, 0, 0}, text).has_value());
        // One call comes from the constructor and one from Decompress; the accessors before it do
        // not load.
        EXPECT_EQ(calls, 2);
    }

    // Length 32 is the longest allowed: 31 symbols of lengths 1..31 and two of 32.
    Bytes longest;
    for (std::uint8_t l = 1; l <= 32; ++l)
        longest.push_back(l);
    longest.push_back(32);
    HuffmanCodec codec(TableLoader(longest));
    ASSERT_TRUE(codec.IsLoaded());
    Bytes out;
    // The one-bit code of symbol 0 shifts the last 32-bit code off the byte boundary, so it is
    // spread over five bytes.
    ASSERT_GT(codec.Compress(Bytes{32, 31, 0, 32}, out), 0);
    Bytes text;
    ASSERT_TRUE(codec.Decompress(out, text).has_value());
    EXPECT_EQ(text, (Bytes{32, 31, 0, 32}));
}

TEST(HuffmanCodecTest, MalformedInputFailsWithoutReading)
{
    // Symbol 0 gets "0", symbol 1 "10"; the bit string "11" leads nowhere.
    HuffmanCodec codec(TableLoader({1, 2}));
    // A code with an unused branch is accepted; only reaching that branch while decoding is an
    // error.
    ASSERT_TRUE(codec.IsLoaded());
    struct Case {
        const char* name;
        Bytes input;
    };
    // In "bits end early" the eight zero bits decode to eight symbols and the ninth finds no bit;
    // the eight already decoded must not be left in the text.
    const Case cases[] = {
        {"no count", {}},
        {"two-byte count cut short", {0x80}},
        {"bits end early", {9, 0x00}},
        {"branch no code takes", {1, 0b11000000}},
        {"long count, no bits", {0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes text = {5};
        EXPECT_FALSE(codec.Decompress(c.input, text).has_value());
        EXPECT_TRUE(text.empty());
    }
}

}  // namespace
}  // namespace kor::net
