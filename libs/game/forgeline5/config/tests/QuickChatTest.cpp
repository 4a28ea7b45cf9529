/*
 * Feeds hand-built records to the quick-chat lists and checks what they decode, the text phrases
 * build and the bytes they encode. A test puts records into a QuickChatFixture, hands a list a
 * pointer to its files, and asks for ids that are record positions within a group. A ByteReader
 * then plays the received values into BuildText, while EncodeValues writes values the other way.
 * The last test covers the index and the eviction order of the 64-entry cache.
 */
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game/forgeline5/config/QuickChat.h"
#include "game/forgeline5/config/testing/RecordWriter.h"

#include <gtest/gtest.h>

namespace kor::config {
namespace {

using testing::RecordWriter;

// Group 0 categories, group 1 phrases, as the quick-chat archive is laid out.
struct QuickChatFixture {
    // The lists receive a pointer to this vector, so a fixture must outlive them. Two groups
    // exist, and Add indexes without a check, so group must be 0 or 1.
    QuickChatFiles files{2};
    void Add(std::uint32_t group, const std::vector<std::uint8_t>& record)
    {
        files[group].push_back(MakeKx5Buffer(record));
    }
};

std::vector<std::uint8_t> Written(const io::ByteWriter& writer)
{
    const auto span = writer.Written();
    return {span.begin(), span.end()};
}

TEST(QuickChatTest, TextSplitsAtAngleBrackets)
{
    using V = std::vector<std::string>;
    // A bracket ends one piece and starts the next, so a lone "<" gives two empty pieces, yet a
    // doubled bracket adds no empty piece between its neighbours. Empty text gives no pieces at
    // all rather than one empty piece.
    EXPECT_EQ(QuickChatPhraseType::SplitText("<"), (V{"", ""}));
    EXPECT_EQ(QuickChatPhraseType::SplitText("plain"), (V{"plain"}));
    EXPECT_EQ(QuickChatPhraseType::SplitText("I have <<coins"), (V{"I have ", "coins"}));
    EXPECT_EQ(QuickChatPhraseType::SplitText("<x<"), (V{"", "x", ""}));
    EXPECT_EQ(QuickChatPhraseType::SplitText(""), V{});
}

TEST(QuickChatTest, CategoriesDecodeTheirEntries)
{
    QuickChatFixture f;
    // Opcode 1 is the name, opcode 2 one subcategory (id 3, key 'a'), opcode 3 two phrases (7 with
    // 'b', 8 with 'c'), and opcode 4 sets flagY.
    f.Add(0, RecordWriter().U8(1).String("Menu").U8(2).U8(1).U16(3).U8('a').U8(3).U8(2).U16(7).U8('b').U16(8).U8('c').U8(4).End().Take());
    f.Add(0, {});
    QuickChatCategoryList categories(&f.files);
    auto menu = categories.Get(0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->name, "Menu");
    ASSERT_EQ(menu->subCategories.size(), 1u);
    EXPECT_EQ(menu->subCategories[0].id, 3);
    EXPECT_EQ(menu->phrases.size(), 2u);
    EXPECT_EQ(menu->phrases[1].key, 'c');
    EXPECT_TRUE(menu->flagY);
    // Comparing the pointers shows that the second request returns the same object instead of
    // decoding again.
    EXPECT_EQ(categories.Get(0), menu);
    // An empty record: a category with defaults; beyond the records: empty.
    auto empty = categories.Get(1);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->name, "");
    EXPECT_FALSE(categories.Get(2));
    EXPECT_FALSE(categories.Get(-1));
}

TEST(QuickChatTest, PhrasesBuildTextFromValuesAndEncodeTheirOwn)
{
    QuickChatFixture f;
    // "I have <" + command 0 (one parameter, 2 bytes received) + " and <" + command 2 (4 bytes).
    f.Add(1, RecordWriter()
                 .U8(1)
                 .String("I have < and <.")
                 .U8(3)
                 .U8(2)
                 .U16(0)
                 .U16(995)
                 .U16(2)
                 .U8(2)
                 .U8(1)
                 .U16(5)
                 .U8(4)
                 .End()
                 .Take());
    QuickChatPhraseList phrases(&f.files);
    auto phrase = phrases.Get(0);
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->pieces.size(), 3u);
    EXPECT_EQ(phrase->parameters[0], (std::vector<std::int32_t>{995}));
    EXPECT_EQ(phrase->responses, (std::vector<std::int32_t>{5}));
    EXPECT_FALSE(phrase->selectable);

    // Command 0 takes the first two bytes, 0x012C = 300; command 2 takes the next four as a signed
    // number, 0xFFFFFFFE = -2.
    const std::vector<std::uint8_t> received{0x01, 0x2C, 0xFF, 0xFF, 0xFF, 0xFE};
    io::ByteReader reader(received);
    EXPECT_EQ(phrase->BuildText(reader), "I have 300 and -2.");
    EXPECT_EQ(reader.Remaining(), 0u);
    // Without values, three dots stand in for each one. The fourth dot at the end is the phrase's
    // own last piece.
    EXPECT_EQ(phrase->DisplayText(), "I have ... and ....");

    io::ByteWriter writer = io::ByteWriter::Growable();
    phrase->EncodeValues(writer, {300, -2});
    EXPECT_EQ(Written(writer), (std::vector<std::uint8_t>{0x01, 0x2C, 0xFF, 0xFF, 0xFF, 0xFE}));

    // Command 6 sends nothing; command 2 four bytes; extra values are ignored.
    QuickChatPhraseType six(1, nullptr);
    six.commands = {6, 2};
    six.parameters = {{1, 2}, {}};
    io::ByteWriter sixWriter = io::ByteWriter::Growable();
    // Values pair with commands by position: 7 goes to command 6 and is dropped, 1 goes to command
    // 2 and becomes 0, 0, 0, 1, and 99 has no command.
    six.EncodeValues(sixWriter, {7, 1, 99});
    EXPECT_EQ(Written(sixWriter), (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

TEST(QuickChatTest, FormatterTextReplacesTheDecimalValue)
{
    struct Named final : QuickChatFormatter {
        void Format(std::string& out, const QuickChatDynamicCommand& command, const std::vector<std::int32_t>& parameters,
                    std::uint64_t value) const override
        {
            out += "[" + std::to_string(command.id) + ":" + std::to_string(parameters.at(0)) + "=" +
                   std::to_string(value) + "]";
        }
    };
    QuickChatFixture f;
    f.Add(1, RecordWriter().U8(1).String("a<b").U8(3).U8(1).U16(4).U16(17).End().Take());
    QuickChatPhraseList phrases(&f.files);
    const Named named;
    phrases.SetFormatter(&named);
    // Command 4 takes a single byte here, so the formatter sees the value 9 along with parameter
    // 17 from the record.
    const std::vector<std::uint8_t> received{9};
    io::ByteReader reader(received);
    EXPECT_EQ(phrases.Get(0)->BuildText(reader), "a[4:17=9]b");
}

TEST(QuickChatTest, UnusedCommandsEndTheRecordKeepingWhatWasRead)
{
    QuickChatFixture f;
    // Command 1 is read; command 3 is unused, so nothing after it is.
    f.Add(1, RecordWriter().U8(1).String("x<y<z").U8(3).U8(3).U16(1).U16(3).U16(7).U16(0).U16(1).U8(4).End().Take());
    // Here the very first command is unused, so no command is kept. The opcode 4 behind it is not
    // reached either, which leaves selectable at its default of true.
    f.Add(1, RecordWriter().U8(3).U8(1).U16(17).U8(4).End().Take());
    QuickChatPhraseList phrases(&f.files);
    auto phrase = phrases.Get(0);
    EXPECT_EQ(phrase->commands, (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(phrase->selectable);
    EXPECT_TRUE(phrases.Get(1)->commands.empty());
    EXPECT_TRUE(phrases.Get(1)->selectable);
}

TEST(QuickChatTest, IndexHasAnEntryPerRecordAndTheCacheKeeps64)
{
    QuickChatFixture f;
    for (int i = 0; i < 70; ++i)
        f.Add(1, i == 2 ? std::vector<std::uint8_t>{} : RecordWriter().U8(1).String("p" + std::to_string(i)).End().Take());
    QuickChatPhraseList phrases(&f.files);
    // Unlike an empty category record, an empty phrase record gives no object.
    EXPECT_FALSE(phrases.Get(2));
    EXPECT_FALSE(phrases.Get(70));
    phrases.BuildIndex();
    // Record 2 still gets a blank entry, so that a position in the index equals the phrase id.
    ASSERT_EQ(phrases.GetIndex().size(), 70u);
    EXPECT_EQ(phrases.GetIndex()[2].text, "");
    EXPECT_FALSE(phrases.GetIndex()[2].selectable);
    EXPECT_EQ(phrases.GetIndex()[69].text, "p69");
    EXPECT_EQ(phrases.GetCache().Size(), 64u);

    // 64 ids decoded; the 65th evicts the least recently used (id 0 after 1 was asked again).
    QuickChatPhraseList fresh(&f.files);
    auto first = fresh.Get(0);
    auto second = fresh.Get(1);
    // Id 2 has no phrase and is skipped: 0, 1 and 3 to 64 make exactly 64 entries.
    for (int i = 3; i < 65; ++i)
        fresh.Get(i);
    ASSERT_EQ(fresh.GetCache().Size(), 64u);
    EXPECT_EQ(fresh.Get(1), second);
    fresh.Get(65);
    // Holding first keeps the old object alive, so a newly decoded phrase cannot reuse its address
    // and the pointers must differ. Reloading id 0 pushes out id 3, by then the oldest, and id 1
    // stays.
    EXPECT_NE(fresh.Get(0), first);
    EXPECT_EQ(fresh.Get(1), second);
}

}  // namespace
}  // namespace kor::config
