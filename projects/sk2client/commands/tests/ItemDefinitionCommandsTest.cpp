#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kor::opcode::testing {
// Named apart: the tests share unity batches.
namespace item_commands {
namespace {

using config::testing::RecordWriter;
using game::ScriptError;
constexpr std::int32_t kRan = ScriptError::kContinue;
constexpr std::int32_t kFillers = 251;

std::vector<std::uint8_t> Record(RecordWriter& writer) { return writer.End().Take(); }

// Items: 0 "Bronze Axe" with every field the commands read set; 1 a variant (template 3, link 2);
// 2 "Axe handle" with both description texts; 3 "axe"; 4 "Axe stand" marked by opcode 96, members-only; 5-9
// "plain"; 10-260 "filler NNN", all but the last for the restricted search.
config::testing::DefinitionWorldOptions ItemWorld()
{
    config::testing::DefinitionWorldOptions options;
    std::vector<std::vector<std::uint8_t>>& items = options.ownArchiveFiles[19];
    RecordWriter full;
    full.U8(2).String("Bronze Axe").U8(3).String("An axe.").U8(30).String("Chop").U8(34).String("Fifth");
    full.U8(35).String("Wield").U8(16).U8(11).U8(12).I32(500).U8(13).U8(4).U8(27).U8(7).U8(15).U8(168);
    full.U8(94).U16(9).U8(163).U16(3).U8(69).I32(250).U8(43).U32(0x123456).U8(151).U16(11);
    full.U8(97).U16(5).U8(161).U16(6).U8(65);
    items.push_back(Record(full));
    RecordWriter variant;
    variant.U8(2).String("Axe variant").U8(97).U16(2).U8(98).U16(3);
    items.push_back(Record(variant));
    RecordWriter handle;
    handle.U8(2).String("Axe handle").U8(3).String("first").U8(131).String("Second text").U8(65).U8(165);
    items.push_back(Record(handle));
    RecordWriter lower;
    lower.U8(2).String("axe").U8(65).U8(181).I64(-(std::int64_t{1} << 40));
    items.push_back(Record(lower));
    RecordWriter stand;
    stand.U8(2).String("Axe stand").U8(96).U8(1).U8(65).U8(16);
    items.push_back(Record(stand));
    while (items.size() < 10) {
        RecordWriter plain;
        plain.U8(2).String("plain");
        items.push_back(Record(plain));
    }
    for (std::int32_t i = 0; i < kFillers; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Filler %03d", kFillers - i);
        RecordWriter filler;
        filler.U8(2).String(name);
        if (i + 1 < kFillers)
            filler.U8(65);
        items.push_back(Record(filler));
    }
    return options;
}

class ItemDefinitionCommandsTest : public CommandFixture {
protected:
    ItemDefinitionCommandsTest()
    {
        m_world.Load({}, ItemWorld());
        m_sides.definitions = m_world.manager.get();
    }
    ~ItemDefinitionCommandsTest() override { m_sides.definitions = nullptr; }

    void RunRows(const std::vector<CommandRow>& rows)
    {
        for (const CommandRow& row : rows)
            RunRow(row);
    }
    std::int32_t Find(const std::string& text, std::int32_t restrict)
    {
        Load({{restrict}, {text}, {}});
        EXPECT_EQ(Run(1806).code, kRan);
        return Stacks().ints.at(0);
    }
    std::vector<std::int32_t> TakeAll()
    {
        std::vector<std::int32_t> ids;
        for (int guard = 0; guard < 300; ++guard) {
            Load({});
            EXPECT_EQ(Run(112).code, kRan);
            const std::int32_t id = Stacks().ints.at(0);
            if (id == -1)
                break;
            ids.push_back(id);
        }
        return ids;
    }

    game::testing::LoadedDefinitionWorld m_world;
};

// Each field set (item 0), left at its default (item 9), and on an item that does not exist (the
// empty definition; the id is consumed).
TEST_F(ItemDefinitionCommandsTest, FieldsSetAndDefaults)
{
    RunRows({
        {601, 0, {{0}}, kRan, {{}, {"Bronze Axe"}}},
        {601, 0, {{5000}}, kRan, {{}, {""}}},
        {1253, 0, {{0, 1}}, kRan, {{}, {"Chop"}}},
        {1253, 0, {{0, 5}}, kRan, {{}, {"Fifth"}}},
        {1253, 0, {{0, 0}}, kRan, {{}, {""}}},
        {1253, 0, {{0, 6}}, kRan, {{}, {""}}},
        {2106, 0, {{0, 1}}, kRan, {{}, {"Wield"}}},
        {2106, 0, {{0, 6}}, kRan, {{}, {""}}},
        {723, 0, {{0}}, kRan, {{}, {}, {500}}},
        {723, 0, {{3}}, kRan, {{}, {}, {-(std::int64_t{1} << 40)}}},
        {723, 0, {{9}}, kRan, {{}, {}, {1}}},
        {1770, 0, {{0}}, kRan, {{1}}},
        {1770, 0, {{9}}, kRan, {{0}}},
        {217, 0, {{0}}, kRan, {{1}}},
        {217, 0, {{2}}, kRan, {{0}}},
        {1905, 0, {{2}}, kRan, {{1}}},
        {1905, 0, {{9}}, kRan, {{0}}},
        {1215, 0, {{0}}, kRan, {{0}}},
        {1215, 0, {{9}}, kRan, {{1}}},
        {1215, 0, {{4}}, kRan, {{0}}},
        {1368, 0, {{0}}, kRan, {{0}}},
        {1368, 0, {{9}}, kRan, {{1}}},
        {66, 0, {{0}}, kRan, {{4}}},
        {66, 0, {{9}}, kRan, {{-1}}},
        {1397, 0, {{0}}, kRan, {{-1}}},
        {1190, 0, {{0}}, kRan, {{7}}},
        {1526, 0, {{0}}, kRan, {{9}}},
        {1526, 0, {{9}}, kRan, {{-1}}},
        {985, 0, {{0}}, kRan, {{3}}},
        {985, 0, {{9}}, kRan, {{0}}},
        {1616, 0, {{0}}, kRan, {{250}}},
        {1616, 0, {{9}}, kRan, {{100}}},
        {422, 0, {{0}}, kRan, {{1}}},
        {422, 0, {{9}}, kRan, {{0}}},
        {1333, 0, {{0}}, kRan, {{0x123456}}},
        {2085, 0, {{0, 2}}, kRan, {{11}}},
        {2085, 0, {{0, 1}}, kRan, {{-1}}},
        {2085, 0, {{0, 0}}, kRan, {{-1}}},
        {2085, 0, {{0, 6}}, kRan, {{-1}}},
        {2085, 0, {{9, 2}}, kRan, {{-1}}},
        {624, 0, {{9}}, kRan, {{9}}},
        {624, 0, {{5000}}, kRan, {{-1}}},
        {624, 0, {{-1}}, kRan, {{-1}}},
    });
}

// The opcode 43 defaults by the members flag; the link pairs.
TEST_F(ItemDefinitionCommandsTest, ColourDefaultsAndLinks)
{
    const std::array<std::int32_t, 2> colours{0xBB, 0xAA};
    m_sides.itemNameColours = &colours;
    RunRows({
        {1333, 0, {{9}}, kRan, {{0xBB}}},
        {1333, 0, {{4}}, kRan, {{0xAA}}},
        // Untemplated: the link without a template, the item itself with one or without a link.
        {1644, 0, {{0}}, kRan, {{5}}},
        {1644, 0, {{9}}, kRan, {{9}}},
        {1644, 0, {{1}}, kRan, {{1}}},
        {1244, 0, {{0}}, kRan, {{0}}},
        {1244, 0, {{1}}, kRan, {{2}}},
        {1244, 0, {{9}}, kRan, {{9}}},
        {1737, 0, {{0}}, kRan, {{6}}},
        {323, 0, {{0}}, kRan, {{0}}},
        {1737, 0, {{9}}, kRan, {{9}}},
    });
    m_sides.itemNameColours = nullptr;
}

// Descriptions: the second text first; a members-only item off a members' world gives the notice of
// the language (4 and 5 none); on a members' world its description.
TEST_F(ItemDefinitionCommandsTest, DescriptionsAndMembersNotice)
{
    RunRows({{826, 0, {{2}}, kRan, {{}, {"Second text"}}}, {826, 0, {{9}}, kRan, {{}, {""}}}});
    std::int32_t language = 0;
    m_sides.language = [&language] { return language; };
    std::vector<std::string> notices;
    for (language = 0; language <= 6; ++language) {
        Load({{0}});
        ASSERT_EQ(Run(826).code, kRan);
        notices.push_back(Stacks().strings.at(0));
    }
    EXPECT_EQ(notices[0], "Login to a members' server to use this object.");
    for (std::int32_t entry : {1, 2, 3, 6})
        EXPECT_FALSE(notices[static_cast<std::size_t>(entry)].empty()) << entry;
    EXPECT_TRUE(notices[4].empty() && notices[5].empty());
    m_sides.membersWorld = true;
    RunRow({826, 0, {{0}}, kRan, {{}, {"An axe."}}});
    m_sides.membersWorld = false;
    m_sides.language = {};
}

TEST_F(ItemDefinitionCommandsTest, NameSearch)
{
    // Case-blind, in name order (bytewise), without variants or opcode-96 items.
    EXPECT_EQ(Find("AXE", 0), 3);
    EXPECT_EQ(TakeAll(), (std::vector<std::int32_t>{2, 0, 3}));
    EXPECT_EQ(TakeAll(), std::vector<std::int32_t>{});
    Load({});
    ASSERT_EQ(Run(1001).code, kRan);
    EXPECT_EQ(TakeAll(), (std::vector<std::int32_t>{2, 0, 3}));
    // Restricted: only the opcode-65 items.
    EXPECT_EQ(Find("bronze", 1), 1);
    EXPECT_EQ(Find("plain", 1), 0);
    EXPECT_EQ(Find("plain", 0), 5);
    // 250 matches are kept; 251 overflow, leaving nothing.
    EXPECT_EQ(Find("filler", 1), 250);
    const std::vector<std::int32_t> kept = TakeAll();
    ASSERT_EQ(kept.size(), 250u);
    EXPECT_EQ(kept.front(), 10 + kFillers - 2);  // "Filler 002"
    EXPECT_EQ(kept.back(), 10);                  // "Filler 251"
    EXPECT_EQ(Find("filler", 0), -1);
    EXPECT_EQ(TakeAll(), std::vector<std::int32_t>{});
    EXPECT_EQ(Find("", 0), -1);
}

// The search belongs to the runner, shared by every script: another script's next reads on where
// the first script's left off.
TEST_F(ItemDefinitionCommandsTest, SearchIsSharedByEveryScript)
{
    EXPECT_EQ(Find("AXE", 0), 3);
    Load({});
    ASSERT_EQ(Run(112).code, kRan);
    EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{2});
    ScriptRunner::ExecutionContext* first = m_state;
    m_state = &m_runner->GetContext(1);
    m_state->m_runner = m_runner.get();
    EXPECT_EQ(TakeAll(), (std::vector<std::int32_t>{0, 3}));
    m_state = first;
}

}  // namespace
}  // namespace item_commands
}  // namespace kor::opcode::testing
