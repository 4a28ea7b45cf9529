/*
 * Checks the chat text coding: UTF-8 text goes through Windows-1252 and a Huffman code built from
 * 256 code lengths, with the character count in front, and back again. The tests build their
 * codecs from a loader callback, first with tables made on the spot, then with one read from a
 * fake content client. A codec tries its loader at construction and again when it is used without
 * a table, so the order of calls matters in the loading tests.
 */
#include "game/forgeline5/net/social/ChatCodec.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "content/testing/SyntheticContent.h"
#include "core/text/Cp1252.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using config::testing::FakeKx5Client;
namespace synthetic = content::testing;

// Lengths of a complete prefix code over 256 symbols: leaves of a random binary tree split until
// there are 256 of them (no deeper than 32), dealt to the symbols in a random order.
Bytes RandomSplitTable(std::mt19937& rng)
{
    // A split turns one leaf of depth d into two of d + 1, so the sum of 2^-depth stays 1 and the
    // code stays complete: {0}, {1, 1}, then for instance {2, 1, 2}.
    std::vector<std::uint8_t> depths{0};
    while (depths.size() < 256) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, depths.size() - 1)(rng);
        // A leaf at 32 is left alone and another is drawn. Fewer than 256 leaves of depth 32
        // cannot add up to 1, so there is a shallower one to find.
        if (depths[at] == 32)
            continue;
        const std::uint8_t deeper = static_cast<std::uint8_t>(depths[at] + 1);
        depths[at] = deeper;
        depths.push_back(deeper);
    }
    std::shuffle(depths.begin(), depths.end(), rng);
    return depths;
}

HuffmanCodec CodecOf(Bytes table)
{
    return HuffmanCodec([table](Bytes& out) {
        out = table;
        return true;
    });
}

// Bytes 1 to 255 that Windows-1252 assigns a character.
std::string RandomCp1252Text(std::mt19937& rng, std::size_t length)
{
    static const std::vector<std::uint8_t> kAssigned = [] {
        std::vector<std::uint8_t> bytes;
        for (int b = 1; b < 256; ++b)
            if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
                bytes.push_back(static_cast<std::uint8_t>(b));
        return bytes;
    }();
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text.push_back(static_cast<char>(kAssigned[std::uniform_int_distribution<std::size_t>(0, kAssigned.size() - 1)(rng)]));
    return text;
}

TEST(ChatTextCodec, RandomCompleteTablesRoundTripUtf8Texts)
{
    std::mt19937 rng(84);
    for (int round = 0; round < 40; ++round) {
        HuffmanCodec codec = CodecOf(RandomSplitTable(rng));
        ASSERT_TRUE(codec.IsLoaded());
        for (int i = 0; i < 10; ++i) {
            std::string utf8;
            const std::string cp1252 = RandomCp1252Text(rng, std::uniform_int_distribution<std::size_t>(0, 300)(rng));
            text::Cp1252ToUtf8(cp1252.data(), cp1252.size(), utf8);
            Bytes wire{0xEE};  // a byte already in the buffer stays
            const std::int32_t written = CompressChatText(codec, utf8, wire);
            ASSERT_EQ(static_cast<std::size_t>(written), wire.size() - 1);
            wire.push_back(0x77);  // the next field of the message
            // Old content shows that decoding replaces the string and does not append to it.
            std::string back = "old";
            const auto taken = DecompressChatText(codec, std::span(wire).subspan(1), back);
            ASSERT_TRUE(taken);
            // The size taken stops before 0x77: the leading character count ends the text, not the
            // end of the buffer.
            EXPECT_EQ(*taken, static_cast<std::size_t>(written));
            EXPECT_EQ(back, utf8);
        }
    }
}

TEST(ChatTextCodec, CountForms)
{
    HuffmanCodec codec = CodecOf(Bytes(256, 8));  // every symbol eight bits
    struct Case {
        std::size_t length;
        Bytes countBytes;
    };
    // Counts up to 127 take one byte. Larger ones take two, high byte first with its top bit set:
    // 300 is 0x012C and becomes 0x81 0x2C.
    for (const Case& c : {Case{0, {0x00}}, Case{127, {0x7F}}, Case{128, {0x80, 0x80}}, Case{300, {0x81, 0x2C}}}) {
        Bytes wire;
        CompressChatText(codec, std::string(c.length, 'x'), wire);
        ASSERT_GE(wire.size(), c.countBytes.size());
        EXPECT_EQ(Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(c.countBytes.size())), c.countBytes)
            << c.length;
        EXPECT_EQ(wire.size(), c.countBytes.size() + c.length) << c.length;
        std::string back;
        EXPECT_EQ(DecompressChatText(codec, wire, back), wire.size());
        EXPECT_EQ(back, std::string(c.length, 'x'));
    }
}

TEST(ChatTextCodec, FirstOneBitSymbolCodesZero)
{
    // Length 0 means no code. Of the two one-bit symbols 'a' comes first and gets bit 0, 'b' gets
    // 1, so "aa" is two zero bits in a byte padded with zeros.
    Bytes table(256, 0);
    table['a'] = 1;
    table['b'] = 1;
    HuffmanCodec codec = CodecOf(table);
    Bytes wire;
    EXPECT_EQ(CompressChatText(codec, "aa", wire), 2);
    EXPECT_EQ(wire, (Bytes{0x02, 0x00}));
    wire.clear();
    // A character without a code is left out and not counted, so the reader stays in step.
    EXPECT_EQ(CompressChatText(codec, "bcb", wire), 2);
    // Two 'b' give the bits 11, padded to 0xC0; the count is 2, not 3.
    EXPECT_EQ(wire, (Bytes{0x02, 0xC0}));
}

TEST(ChatTextCodec, CutOrOverlongInputGivesNothing)
{
    HuffmanCodec codec = CodecOf(Bytes(256, 8));
    std::string text = "kept";
    // The count claims five characters; two are there.
    EXPECT_FALSE(DecompressChatText(codec, Bytes{0x05, 'h', 'i'}, text));
    EXPECT_TRUE(text.empty());
    // The set top bit announces a second count byte that is not there; the empty input lacks even
    // the first.
    EXPECT_FALSE(DecompressChatText(codec, Bytes{0x80}, text));
    EXPECT_FALSE(DecompressChatText(codec, Bytes{}, text));
}

// The archive the table is served from, its group named as the loader looks it up.
synthetic::SyntheticArchive CodeArchive(const Bytes& table, const std::string& name)
{
    synthetic::GroupSpec group;
    group.id = 4;
    group.files = {table};
    group.name = name;
    return synthetic::ArchiveBuilder(static_cast<std::uint8_t>(kChatCodeArchive)).WithNames().AddGroup(group).Build();
}

TEST(ChatTextCodec, LoadsTheNamedEntryOnceTheContentIsThere)
{
    FakeKx5Client content;
    content.AddArchive(CodeArchive(Bytes(256, 8), std::string(kChatCodeEntry)));
    // The index answers pending once and the group twice, so each of the first three load attempts
    // fails at a known step.
    content.ScriptIndex(kChatCodeArchive, FakeKx5Client::Answer::Pending, 1);
    content.ScriptContent(kChatCodeArchive, 4, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 2);
    config::ArchiveDescriptor archive;
    archive.id = kChatCodeArchive;
    HuffmanCodec codec(MakeContentCodeTableLoader([&content] { return &content; }, [&archive] { return &archive; },
                                                  std::string(kChatCodeEntry)));
    // Index pending at construction, group pending at the next two uses: nothing is written or read.
    EXPECT_FALSE(codec.IsLoaded());
    Bytes wire;
    EXPECT_EQ(CompressChatText(codec, "hi", wire), 0);
    EXPECT_TRUE(wire.empty());
    std::string text;
    EXPECT_FALSE(DecompressChatText(codec, Bytes{0x01, 'h'}, text));
    // Asking does not try to load: the scripted pending answers are used up, so an attempt here
    // would succeed.
    EXPECT_FALSE(codec.IsLoaded());
    // This fourth attempt gets the table; 3 is the count byte and the two eight-bit characters.
    EXPECT_EQ(CompressChatText(codec, "hi", wire), 3);
    EXPECT_EQ(wire, (Bytes{0x02, 'h', 'i'}));
}

TEST(ChatTextCodec, MissingSourcesOrEntryNeverLoad)
{
    FakeKx5Client content;
    content.AddArchive(CodeArchive(Bytes(256, 8), "other"));
    config::ArchiveDescriptor archive;
    archive.id = kChatCodeArchive;
    struct Case {
        Kx5Client* client;
        const config::ArchiveDescriptor* descriptor;
    };
    // In turn: an archive without the expected entry name, no client, no descriptor.
    for (const Case& c : {Case{&content, &archive}, Case{nullptr, &archive}, Case{&content, nullptr}}) {
        HuffmanCodec codec(MakeContentCodeTableLoader([&c] { return c.client; }, [&c] { return c.descriptor; },
                                                      std::string(kChatCodeEntry)));
        EXPECT_FALSE(codec.EnsureLoaded());
    }
}

}  // namespace
}  // namespace kor::net
