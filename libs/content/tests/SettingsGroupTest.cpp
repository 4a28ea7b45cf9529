/*
 * Checks a settings group against real store files below temporary roots. A test sets values
 * through a group, then opens the store behind it, or a second group on the same category, to see
 * what was written as text and how it converts back. The group loads its category through the
 * store's queue, and a read waits for that load up to a time-out on a clock the tests can replace.
 * So a test that needs stored values installs the slow clock first, while the time-out tests count
 * or jump the clock themselves.
 */
#include "content/cache/SettingsGroup.h"

#include "content/tests/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

using kor::SettingsGroup;
using kor::SqlKeyValueStore;
using kor::StoreLayout;
using kor::StoreScope;
using kor::testing::ReadCategory;
using kor::testing::RowsOf;

namespace fs = std::filesystem;

class SettingsGroupTest : public ::testing::Test {
protected:
    // Opens the store that a group with an empty suffix and false as its last argument writes to,
    // so a test can read or change rows without going through the group.
    kor::shared_ptr<SqlKeyValueStore> UserStore()
    {
        return SqlKeyValueStore::Open("Settings", StoreScope::User, "game", StoreLayout::Category);
    }

    // Gives the group's load as long as it takes on a loaded machine: its time-out's clock runs forty
    // times slower than real time (two minutes, a bound against a hang, for the three seconds), where
    // a test needs the stored values and not the time-out.
    static void WaitPatiently(SettingsGroup& group)
    {
        group.SetClock([] {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            // The integer division makes this clock step by one for 40 ms of real time: 120,000 ms
            // must pass before it has moved by 3,000.
            return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) / 40;
        });
    }

    kor::testing::TempCacheRoots m_roots;
};

TEST_F(SettingsGroupTest, ValuesRoundTripAsDecimalText)
{
    {
        SettingsGroup group("", "game", 1, "Config", false);
        WaitPatiently(group);
        group.SetInt("Negative", -5);
        group.SetInt("Zero", 0);
        group.SetInt("Lowest", std::numeric_limits<std::int64_t>::min());
        group.SetString("Text", "12abc", 5);
        group.SetString("Letters", "abc", 3);
        group.SetString("Spaced", "  +42x", 6);
        group.SetString("Huge", "99999999999999999999", 20);
    }
    auto store = UserStore();
    const auto rows = RowsOf(ReadCategory(*store, "Config"));
    EXPECT_EQ(rows.at("Negative"), "-5");
    EXPECT_EQ(rows.at("Zero"), "0");
    EXPECT_EQ(rows.at("Lowest"), "-9223372036854775808");

    SettingsGroup group("", "game", 1, "Config", false);
    WaitPatiently(group);
    const struct {
        const char* name;
        std::int64_t value;
    } cases[] = {
        {"Negative", -5},
        {"Zero", 0},
        {"Lowest", std::numeric_limits<std::int64_t>::min()},
        {"Text", 12},
        {"Letters", 0},
        {"Spaced", 42},
        {"Huge", std::numeric_limits<std::int64_t>::max()},
    };
    // GetInt skips leading blanks and a plus sign, reads digits up to the first other character
    // and stops at the limits of the type: "  +42x" gives 42, and twenty nines end at the largest
    // 64-bit value. Text without digits still counts as found and gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t value = 777;
        EXPECT_TRUE(group.GetInt(value, c.name));
        EXPECT_EQ(value, c.value);
    }
    std::int64_t untouched = 777;
    EXPECT_FALSE(group.GetInt(untouched, "Absent"));
    EXPECT_EQ(untouched, 777);
}

// The length is the buffer size on entry, terminator included. "hello" needs 6: with 5 the call
// fails and leaves buffer and length as they were. An absent name sets the length to 0.
TEST_F(SettingsGroupTest, GetStringNeedsRoomForTheTerminator)
{
    SettingsGroup group("", "game", 1, "Config", false);
    WaitPatiently(group);
    group.SetString("Name", "hello", 5);
    EXPECT_EQ(group.GetStringLength("Name"), 5u);
    EXPECT_EQ(group.GetStringLength("Absent"), 0u);

    char buffer[8] = "xxxxxxx";
    std::size_t length = 5;
    EXPECT_FALSE(group.GetString(buffer, length, "Name"));
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(buffer[0], 'x');
    length = 6;
    EXPECT_TRUE(group.GetString(buffer, length, "Name"));
    EXPECT_STREQ(buffer, "hello");
    length = sizeof buffer;
    EXPECT_FALSE(group.GetString(buffer, length, "Absent"));
    EXPECT_EQ(length, 0u);
}

TEST_F(SettingsGroupTest, AnUnchangedValueWritesNothing)
{
    auto store = UserStore();
    SettingsGroup group("", "game", 1, "Config", false);
    WaitPatiently(group);
    group.SetInt("Volume", 5);
    // The row now differs from what the group holds. If the next set wrote anyway, the 7 would
    // turn back into 5.
    ASSERT_TRUE(kor::testing::PutAndWait(*store, "Config\\Volume", "7"));  // changed behind the group's back
    group.SetInt("Volume", 5);                                             // same as the group holds: no write
    kor::testing::Flush(*store);
    EXPECT_EQ(RowsOf(ReadCategory(*store, "Config")).at("Volume"), "7");
    group.SetInt("Volume", 6);
    kor::testing::Flush(*store);
    EXPECT_EQ(RowsOf(ReadCategory(*store, "Config")).at("Volume"), "6");
}

TEST_F(SettingsGroupTest, ACategoryNeverWrittenLoadsEmptyAndCallsTheListenerOnce)
{
    int calls = 0;
    SettingsGroup group("", "game", "console", [&](SettingsGroup& g) {
        ++calls;
        EXPECT_EQ(g.GetCategory(), "console");
    }, false);
    // The store answers an unwritten category with an error and no rows; the group must take that
    // as a finished load, or this would wait in vain.
    ASSERT_TRUE(kor::testing::PumpUntil([&] { return group.IsLoaded(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(group.GetStringLength("anything"), 0u);
    group.SetString("cl_fps", "1", 1);
    kor::testing::PumpUntil([] { return true; });
    EXPECT_EQ(calls, 1);
}

TEST_F(SettingsGroupTest, SuffixAndScopeChooseTheStore)
{
    {
        // true as the last argument puts the group in the cache-scope store GlobalSettings, with
        // the suffix appended after a dash; false, with an empty suffix, puts it in the user-scope
        // store Settings.
        SettingsGroup login("beta", "game", 0, "login", true);
        WaitPatiently(login);
        login.SetString("user", "someone", 7);
        SettingsGroup config("", "game", 1, "Config", false);
        WaitPatiently(config);
        config.SetInt("Language", 1);
    }
    auto global = SqlKeyValueStore::Open("GlobalSettings-beta", StoreScope::Cache, "game", StoreLayout::Category);
    EXPECT_EQ(RowsOf(ReadCategory(*global, "login")).at("user"), "someone");
    EXPECT_TRUE(fs::is_regular_file(m_roots.CacheRoot() + "/game/GlobalSettings-beta.kxcache"));
    EXPECT_TRUE(fs::is_regular_file(m_roots.UserRoot() + "/game/Settings.kxcache"));

    // A suffix the store refuses as a file name leaves a group that works on its own values.
    SettingsGroup odd("../x", "game", 0, "login", true);
    // Without a store there is no load to wait for, so the group counts as loaded at once.
    EXPECT_TRUE(odd.IsLoaded());
    odd.SetInt("n", 3);
    std::int64_t n = 0;
    EXPECT_TRUE(odd.GetInt(n, "n"));
    EXPECT_EQ(n, 3);
}

TEST_F(SettingsGroupTest, AStoreThatCannotMakeItsFolderAnswersWithoutTheTimeout)
{
    fs::create_directories(m_roots.UserRoot());
    std::ofstream(m_roots.UserRoot() + "/blocked") << "a file where the folder should be";
    // Counting the reads tells the two ways out apart: the time-out would need about 3,000 of
    // them, a failed store answers within the first few.
    int clockReads = 0;
    SettingsGroup group("", "blocked", 1, "Config", false);
    group.SetClock([&] { return static_cast<std::uint64_t>(clockReads++); });  // 1 ms per read

    std::int64_t value = 0;
    EXPECT_FALSE(group.GetInt(value, "Language"));
    EXPECT_TRUE(group.IsLoaded());
    EXPECT_LT(clockReads, 10);  // answered by the first pump, not after 3,000 ms
    group.SetInt("Language", 2);
    EXPECT_TRUE(group.GetInt(value, "Language"));
    EXPECT_EQ(value, 2);
}

TEST_F(SettingsGroupTest, AfterTheTimeoutLocalValuesWinOverALateLoad)
{
    {
        auto store = UserStore();
        ASSERT_TRUE(kor::testing::PutAndWait(*store, "Config\\Language", "stored"));
        ASSERT_TRUE(kor::testing::PutAndWait(*store, "Config\\Volume", "80"));
    }
    int listenerCalls = 0;
    SettingsGroup group("", "game", "Config", [&](SettingsGroup&) { ++listenerCalls; }, false);
    // The clock jumps past the time-out at once: WaitLoaded gives up before it pumps anything.
    std::uint64_t now = 0;
    // The first read gives 0 and the second 5,000, past the 3,000 ms limit. now also records how
    // often the clock was read, which the test uses further down to show that a loaded group no
    // longer looks at it.
    group.SetClock([&] {
        const std::uint64_t t = now;
        now += 5000;
        return t;
    });
    EXPECT_EQ(group.GetStringLength("Language"), 0u);
    EXPECT_TRUE(group.IsLoaded());
    group.SetString("Language", "local", 5);
    const std::uint64_t readsBefore = now;

    // The time-out did not cancel the load. When its rows come in, they fill the names the group
    // lacks, here Volume, and leave Language, which was set in the meantime.
    ASSERT_TRUE(kor::testing::PumpUntil([&] { return listenerCalls == 1; }));
    char buffer[16];
    std::size_t length = sizeof buffer;
    ASSERT_TRUE(group.GetString(buffer, length, "Language"));
    EXPECT_STREQ(buffer, "local");
    length = sizeof buffer;
    ASSERT_TRUE(group.GetString(buffer, length, "Volume"));  // the rest of the load arrives
    EXPECT_STREQ(buffer, "80");
    EXPECT_EQ(now, readsBefore);  // loaded: no further waiting

    group.Close();
    auto store = UserStore();
    EXPECT_EQ(RowsOf(ReadCategory(*store, "Config")).at("Language"), "local");
}

TEST_F(SettingsGroupTest, AGroupDestroyedBeforeItsLoadArrivesIsNotCalled)
{
    auto store = UserStore();
    ASSERT_TRUE(kor::testing::PutAndWait(*store, "Config\\Language", "1"));
    int calls = 0;
    auto group = std::make_unique<SettingsGroup>("", "game", "Config", [&](SettingsGroup&) { ++calls; }, false);
    group.reset();  // its load is still queued on the store, which stays open
    kor::testing::Flush(*store);
    // Pumps until no answer is left waiting, so a call to the dead group's listener would have
    // happened by the time the count is checked.
    kor::testing::PumpUntil([&] { return store->GetCompletionCount() == 0; });
    EXPECT_EQ(calls, 0);
}

}  // namespace
