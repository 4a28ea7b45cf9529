#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/net/Containers.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
// Named apart: the tests share unity batches.
namespace inventory_commands {
namespace {

using config::testing::RecordWriter;
using game::ScriptError;
constexpr std::int32_t kRan = ScriptError::kContinue;

constexpr std::int32_t kBig = 0x40000000;

std::vector<std::uint8_t> Record(RecordWriter& writer) { return writer.End().Take(); }

// Inventory definitions: 0 empty, 1 size 28 with the pair 7 -> 70, 2 size 12. Items: 0 parameter 0
// = 10 and category 4; 1 parameter 0 a text; 2 parameter 0 = 2^30 and category 4. Parameter types:
// 0 int default 5, 1 text, 2 int default 7. Varbits: 0 bits 3..5 of variable 0 (default -1), 1 all
// 32 bits of it.
config::testing::DefinitionWorldOptions InventoryWorld()
{
    config::testing::DefinitionWorldOptions options;
    options.configFiles[5] = {{0}, {2, 0, 28, 4, 1, 0, 7, 0, 70, 0}, {2, 0, 12, 0}};
    options.configFiles[11] = {{1, 'i', 2, 0, 0, 0, 5, 0}, {1, 's', 5, 'd', 'f', 'l', 't', 0, 0}, {1, 'i', 2, 0, 0, 0, 7, 0}};
    RecordWriter item0;
    item0.U8(94).U16(4).U8(249).Params({{0, Variant(std::int32_t{10})}});
    RecordWriter item1;
    item1.U8(249).Params({{0, Variant(std::string_view("x"))}});
    RecordWriter item2;
    item2.U8(94).U16(4).U8(249).Params({{0, Variant(std::int32_t{kBig})}});
    options.ownArchiveFiles[19] = {Record(item0), Record(item1), Record(item2)};
    options.configFiles[60].assign(2, {3, 1, 0});
    options.configFiles[69] = {{1, 0, 0, 0, 2, 3, 5, 0}, {1, 0, 0, 0, 2, 0, 31, 0}};
    return options;
}

// Inventory 1: main slots (item, count) (0, 5) (1, 0) - (0, 3) - (2, 2) - (1, 4) (0, 1) (2, 1), the
// first three with variable maps {0: 40}, {0: -8}, {}; second slot (2, 7). Inventory 2 was never sent.
class InventoryQueryCommandsTest : public CommandFixture {
protected:
    InventoryQueryCommandsTest()
    {
        m_world.Load({}, InventoryWorld());
        m_sides.definitions = m_world.manager.get();
        m_sides.inventories = &m_inventories;
        game::Container& main = m_inventories.Reset(1, false);
        const std::vector<std::pair<std::int32_t, std::int32_t>> slots = {{0, 5}, {1, 0},  {-1, 0}, {0, 3}, {-1, 0},
                                                                          {2, 2}, {-1, 0}, {1, 4},  {0, 1}, {2, 1}};
        for (std::size_t i = 0; i < slots.size(); ++i)
            main.SetSlot(static_cast<std::int32_t>(i), slots[i].first, slots[i].second, i < 3, 0);
        main.SetParameter(0, 0, Variant(std::int32_t{40}));
        main.SetParameter(1, 0, Variant(std::int32_t{-8}));
        m_inventories.Reset(1, true).SetSlot(0, 2, 7, false, 0);
    }
    ~InventoryQueryCommandsTest() override
    {
        m_sides.definitions = nullptr;
        m_sides.inventories = nullptr;
    }

    void RunRows(const std::vector<CommandRow>& rows)
    {
        for (const CommandRow& row : rows)
            RunRow(row);
    }

    game::testing::LoadedDefinitionWorld m_world;
    game::KeyedTable m_inventories;
};

TEST_F(InventoryQueryCommandsTest, SlotsAndItemTotals)
{
    RunRows({
        // inventory_item_total: main, second, item -1 over empty slots, an unsent inventory.
        {1991, 0, {{1, 0}}, kRan, {{9}}},
        {1991, 0, {{1, 1}}, kRan, {{4}}},
        {1991, 0, {{1, -1}}, kRan, {{0}}},
        {1991, 0, {{2, 0}}, kRan, {{0}}},
        {223, 0, {{1, 2}}, kRan, {{7}}},
        {223, 0, {{1, 0}}, kRan, {{0}}},
        // inventory_slot_item: a slot, an empty slot, the bounds, an unsent inventory, the second form.
        {1270, 0, {{1, 0}}, kRan, {{0}}},
        {1270, 0, {{1, 9}}, kRan, {{2}}},
        {1270, 0, {{1, 2}}, kRan, {{-1}}},
        {1270, 0, {{1, -1}}, kRan, {{-1}}},
        {1270, 0, {{1, 10}}, kRan, {{-1}}},
        {1270, 0, {{2, 0}}, kRan, {{-1}}},
        {1042, 0, {{1, 0}}, kRan, {{2}}},
        {1042, 0, {{1, 1}}, kRan, {{-1}}},
        {1042, 0, {{2, 0}}, kRan, {{-1}}},
        // inventory_slot_count.
        {1421, 0, {{1, 0}}, kRan, {{5}}},
        {1421, 0, {{1, 10}}, kRan, {{0}}},
        {1421, 0, {{1, -1}}, kRan, {{0}}},
        {1421, 0, {{2, 0}}, kRan, {{0}}},
        {336, 0, {{1, 0}}, kRan, {{7}}},
        // inventory_total_with_opcode94value: category 4, none (-1), an absent value, no inventory.
        {1265, 0, {{1, 4}}, kRan, {{12}}},
        {1265, 0, {{1, -1}}, kRan, {{4}}},
        {1265, 0, {{1, 7}}, kRan, {{0}}},
        {1265, 0, {{2, 4}}, kRan, {{-1}}},
    });
}

TEST_F(InventoryQueryCommandsTest, SizesPairsAndParameterTotals)
{
    RunRows({
        // inventory_size and inventory_free_slots: 28 with 10 slots, 3 empty -> 21; unsent: the size.
        {2183, 0, {{1}}, kRan, {{28}}},
        {2183, 0, {{0}}, kRan, {{0}}},
        {2183, 0, {{50}}, kRan, {{0}}},
        {1759, 0, {{1}}, kRan, {{21}}},
        {1759, 0, {{2}}, kRan, {{12}}},
        {1559, 0, {{1, 7}}, kRan, {{70}}},
        {1559, 0, {{1, 8}}, kRan, {{0}}},
        {1559, 0, {{50, 7}}, kRan, {{0}}},
        // Parameter 0: 10 for item 0, the default 5 for item 1's text, 2^30 for item 2; the count-0
        // slot is skipped once and adds 0 by count; the sums wrap in 32 bits.
        {638, 0, {{1, 0}}, kRan, {{static_cast<std::int32_t>(35u + 2u * kBig)}}},
        {1800, 0, {{1, 0}}, kRan, {{static_cast<std::int32_t>(110u + 3u * kBig)}}},
        // Parameter 2 is on no item: its default 7 for each slot (6 slots; 16 items).
        {638, 0, {{1, 2}}, kRan, {{42}}},
        {1800, 0, {{1, 2}}, kRan, {{112}}},
        {638, 0, {{2, 0}}, kRan, {{-1}}},
        {1800, 0, {{2, 0}}, kRan, {{-1}}},
    });
}

TEST_F(InventoryQueryCommandsTest, SlotVariableBits)
{
    RunRows({
        // Bits 3..5 and all 32 bits of 40, of -8, and of the variable's default -1 (an empty map).
        {713, 0, {{1, 0, 0}}, kRan, {{5}}},
        {713, 0, {{1, 0, 1}}, kRan, {{40}}},
        {713, 0, {{1, 1, 0}}, kRan, {{7}}},
        {713, 0, {{1, 1, 1}}, kRan, {{-8}}},
        {713, 0, {{1, 2, 0}}, kRan, {{7}}},
        {713, 0, {{1, 2, 1}}, kRan, {{-1}}},
        // Outside the maps, no such varbit, no inventory, the second form without maps.
        {713, 0, {{1, 5, 0}}, kRan, {{0}}},
        {713, 0, {{1, -1, 0}}, kRan, {{0}}},
        {713, 0, {{1, 0, 9}}, kRan, {{0}}},
        {713, 0, {{2, 0, 0}}, kRan, {{0}}},
        {1100, 0, {{1, 0, 0}}, kRan, {{0}}},
    });
}

// Before the definitions load and without inventories the commands read empty definitions and
// answer as for an unsent inventory.
TEST_F(InventoryQueryCommandsTest, NothingLoaded)
{
    m_sides.definitions = nullptr;
    m_sides.inventories = nullptr;
    RunRows({
        {2183, 0, {{1}}, kRan, {{0}}},
        {1759, 0, {{1}}, kRan, {{0}}},
        {1559, 0, {{1, 7}}, kRan, {{0}}},
        {1270, 0, {{1, 0}}, kRan, {{-1}}},
        {638, 0, {{1, 0}}, kRan, {{-1}}},
        {713, 0, {{1, 0, 0}}, kRan, {{0}}},
    });
}

}  // namespace
}  // namespace inventory_commands
}  // namespace kor::opcode::testing
