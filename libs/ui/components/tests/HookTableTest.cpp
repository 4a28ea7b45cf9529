#include "ui/components/HookTable.h"

#include "ui/components/HookProperties.h"
#include "ui/components/testing/ToyComponents.h"

#include "core/io/ByteReader.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

ScriptHook Hook(std::int32_t scriptId)
{
    ScriptHook hook;
    hook.scriptId = scriptId;
    return hook;
}

std::vector<int> Order(const HookTable& table)
{
    std::vector<int> events;
    for (const auto& entry : table.Entries())
        events.push_back(entry.first);
    return events;
}

TEST(HookTableTest, SetKeepsEntriesSortedAndReplacesArguments)
{
    HookTable table;
    table.Set(9, Hook(90));
    table.Set(3, Hook(30));
    table.Set(5, Hook(50));
    EXPECT_EQ(Order(table), (std::vector<int>{3, 5, 9}));

    ScriptHook withArgs = Hook(51);
    withArgs.arguments.emplace_back(std::int32_t{7});
    table.Set(5, withArgs);
    table.Set(5, Hook(52));
    EXPECT_EQ(Order(table), (std::vector<int>{3, 5, 9}));
    ASSERT_NE(table.Find(5), nullptr);
    EXPECT_EQ(table.Find(5)->scriptId, 52);
    EXPECT_TRUE(table.Find(5)->arguments.empty());
    EXPECT_EQ(table.GetMask(), (1ull << 3) | (1ull << 5) | (1ull << 9));
}

TEST(HookTableTest, AbsentHooks)
{
    HookTable table;
    table.Set(4, Hook(40));
    // -2 clears the presence bit; the entry stays and reads as absent.
    table.Set(4, Hook(ScriptHook::kNoScript));
    EXPECT_EQ(table.Find(4), nullptr);
    EXPECT_EQ(Order(table), (std::vector<int>{4}));
    EXPECT_EQ(table.GetMask(), 0u);
    // Event 60 has no presence bit (only 0 to 55 get one), so it is never found; nor is 56.
    table.Set(60, Hook(600));
    table.Set(56, Hook(560));
    EXPECT_EQ(table.Find(60), nullptr);
    EXPECT_EQ(table.Find(56), nullptr);
    EXPECT_EQ(table.Find(7), nullptr);
    // Bit (event & 63): event 64 would test bit 0.
    table.Set(0, Hook(1));
    EXPECT_EQ(table.Find(64), nullptr);
}

// Slots 26 to 28 by group, and no record at all.
TEST(HookTableTest, HookGroupSlots)
{
    struct Case {
        std::uint8_t event;
        bool b;
        bool a;
        bool c;
    };
    const Case cases[] = {
        {48, true, false, false}, {47, true, false, false}, {49, true, false, false}, {45, false, true, false},
        {44, false, true, false}, {46, false, true, false}, {7, false, false, true},  {8, false, false, true},
        {38, false, false, false}, {9, false, false, false},
    };
    testing::ToyComponent toy(1, 0);
    EXPECT_FALSE(toy.HasHookGroupA() || toy.HasHookGroupB() || toy.HasHookGroupC());
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.event});
        toy.m_hooks = game::HookProperties::Create();
        toy.m_hooks->m_table.Set(c.event, Hook(1));
        EXPECT_EQ(toy.HasHookGroupB(), c.b);
        EXPECT_EQ(toy.HasHookGroupA(), c.a);
        EXPECT_EQ(toy.HasHookGroupC(), c.c);
    }
    toy.m_hooks->m_table.Set(38, Hook(1));
    EXPECT_TRUE(toy.m_hooks->HasHookByIndex(9));
    EXPECT_TRUE(toy.m_hooks->HasHookByIndex(8));
    EXPECT_FALSE(toy.m_hooks->HasHookByIndex(10));
    EXPECT_TRUE(toy.m_hooks->HasLowHooks());  // event 9
    auto high = game::HookProperties::Create();
    high.get()->m_table.Set(17, Hook(1));
    EXPECT_FALSE(high->HasLowHooks());
    high->m_table.Set(16, Hook(1));
    EXPECT_TRUE(high->HasLowHooks());
}

// The hooks a record's block carries at version (20 before version 0, 21 before version 6, 24 from
// it, 25 from version 8); five watched-list counts follow them.
constexpr std::size_t HooksOfVersion(int version)
{
    return version >= 8 ? 25 : version >= 6 ? 24 : version >= 0 ? 21 : 20;
}
constexpr std::size_t kWatchedLists = 5;

// The hook block of a record: one count per hook the version carries, then the watched-list counts.
// An empty block ends exactly where the next field starts, and a single non-zero count anywhere in
// it is still read, at each version.
TEST(HookTableTest, RecordBlockAcrossVersions)
{
    for (const int version : {-1, 5, 6, 8, 12}) {
        SCOPED_TRACE(version);
        const std::size_t hookCount = HooksOfVersion(version);
        const std::size_t size = hookCount + kWatchedLists;
        std::vector<std::uint8_t> bytes(size, 0);
        bytes.push_back(0x7f);  // the next field
        {
            io::ByteReader reader(bytes);
            auto hooks = game::HookProperties::Create();
            EXPECT_FALSE(hooks->Decode(reader, version));
            EXPECT_EQ(reader.Position(), size);
            EXPECT_EQ(reader.ReadUInt8(), 0x7f);
            EXPECT_TRUE(hooks->m_table.Entries().empty());
        }
        // The last watched list (event 22's) holds one id.
        std::vector<std::uint8_t> watched(size - 1, 0);
        for (std::uint8_t byte : {1, 0, 0, 0x30, 0x39, 0x7f})
            watched.push_back(byte);
        {
            io::ByteReader reader(watched);
            auto hooks = game::HookProperties::Create();
            EXPECT_FALSE(hooks->Decode(reader, version));
            EXPECT_EQ(hooks->m_watched[4], (std::vector<std::int32_t>{12345}));
            EXPECT_EQ(reader.ReadUInt8(), 0x7f);
        }
        // The last hook of the version: a script with no arguments.
        std::vector<std::uint8_t> last(hookCount - 1, 0);
        for (std::uint8_t byte : {1, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0x7f})
            last.push_back(byte);
        {
            io::ByteReader reader(last);
            auto hooks = game::HookProperties::Create();
            EXPECT_TRUE(hooks->Decode(reader, version));
            const int event = version >= 8 ? 53 : version >= 6 ? 52 : 22;
            ASSERT_NE(hooks->m_table.Find(static_cast<std::uint8_t>(event)), nullptr);
            EXPECT_EQ(hooks->m_table.Find(static_cast<std::uint8_t>(event))->scriptId, 7);
            EXPECT_EQ(reader.ReadUInt8(), 0x7f);
        }
    }
}


// The empty block is passed over in one step only when every count in it is 0: a single non-zero
// byte at any position of the block (each version's length) keeps the reader where it was, and a
// block cut short is never passed over.
TEST(HookTableTest, EmptyBlockSkipSeesEveryCount)
{
    for (const int version : {-1, 0, 5, 6, 8, 12}) {
        SCOPED_TRACE(version);
        const std::size_t size = HooksOfVersion(version) + kWatchedLists;
        std::vector<std::uint8_t> bytes(size + 1, 0);
        bytes[size] = 0x7f;  // the next field
        {
            io::ByteReader reader(bytes);
            EXPECT_TRUE(game::HookProperties::SkipEmptyBlock(reader, version));
            EXPECT_EQ(reader.Position(), size);
        }
        for (std::size_t at = 0; at < size; ++at) {
            SCOPED_TRACE(at);
            bytes[at] = 1;
            io::ByteReader reader(bytes);
            EXPECT_FALSE(game::HookProperties::SkipEmptyBlock(reader, version));
            EXPECT_EQ(reader.Position(), 0u);
            bytes[at] = 0;
        }
        io::ByteReader shortReader(bytes.data(), size - 1);
        EXPECT_FALSE(game::HookProperties::SkipEmptyBlock(shortReader, version));
        EXPECT_EQ(shortReader.Position(), 0u);
        EXPECT_FALSE(shortReader.HasFailed());
    }
}

}  // namespace
}  // namespace kor::ui
