/*
 * Checks how a PersistentConsole carries its variables and history over to the next console
 * through a settings group. Loading is asynchronous, so tests pump until HasLoaded or their own
 * group's callback reports. A loaded console saves in SaveState and when it is destroyed, which is
 * why many consoles sit in their own braces. Stored and Seed open another group on the same folder
 * and category to read or plant the raw text. Before its load arrives a console saves nothing, and
 * a save requested on another thread is posted to the main thread.
 */
#include "console/PersistentConsole.h"

#include "console/testing/StringEchoSink.h"
#include "content/testing/TempCacheRoots.h"
#include "core/crypto/Base64.h"

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kor {
namespace {

// The consoles and the raw groups must use the same folder and category, otherwise Stored and Seed
// would work on different data than the console.
constexpr const char* kFolder = "client";
constexpr const char* kCategory = "console";

std::string Base64(std::string_view bytes)
{
    std::string out;
    util::Base64Encode(out, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                       util::Base64Tables::Get().standardAlphabet);
    return out;
}

class PersistentConsoleTest : public ::testing::Test {
protected:
    ConsoleSetup MakeSetup()
    {
        ConsoleSetup setup;
        setup.echoSink = std::make_shared<testing::StringEchoSink>();
        // Tasks are only collected here, so a test can look at the store before it runs them
        // itself. The lock is needed because the call can come from another thread than the one
        // that empties the list.
        setup.postToMainThread = [this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(m_postedMutex);
            m_posted.push_back(std::move(task));
        };
        return setup;
    }

    std::unique_ptr<PersistentConsole> OpenLoaded()
    {
        auto console = std::make_unique<PersistentConsole>(MakeSetup(), kFolder, kCategory);
        EXPECT_TRUE(testing::PumpUntil([&] { return console->HasLoaded(); }));
        return console;
    }

    // The stored values of keys; a missing key maps to nothing.
    std::map<std::string, std::string> Stored(const std::vector<std::string>& keys)
    {
        bool loaded = false;
        SettingsGroup group("", kFolder, kCategory, [&](SettingsGroup&) { loaded = true; }, false);
        EXPECT_TRUE(testing::PumpUntil([&] { return loaded; }));
        std::map<std::string, std::string> values;
        for (const std::string& key : keys) {
            // A length of 0 is taken as a missing key, so a key holding an empty string would be
            // left out as well.
            const std::size_t size = group.GetStringLength(key);
            if (size == 0)
                continue;
            std::string text(size + 1, '\0');
            std::size_t length = text.size();
            if (group.GetString(text.data(), length, key))
                values[key] = text.substr(0, length);
        }
        return values;
    }

    void Seed(const std::map<std::string, std::string>& values)
    {
        bool loaded = false;
        SettingsGroup group("", kFolder, kCategory, [&](SettingsGroup&) { loaded = true; }, false);
        ASSERT_TRUE(testing::PumpUntil([&] { return loaded; }));
        for (const auto& [key, value] : values)
            group.SetString(key, value.data(), value.size());
    }

    static std::vector<std::string> HistoryKeys()
    {
        // Keys "0" to "109" reach ten past the 100 lines that are stored, so a line written beyond
        // the limit would change the size the tests expect.
        std::vector<std::string> keys;
        for (int i = 0; i < 110; ++i)
            keys.push_back(std::to_string(i));
        return keys;
    }

    kor::testing::TempCacheRoots m_roots;
    std::mutex m_postedMutex;
    std::vector<std::function<void()>> m_posted;
};

TEST_F(PersistentConsoleTest, VariablesAreStoredAsBase64Tokens)
{
    {
        auto console = OpenLoaded();
        console->Execute("$x = getnothing", false, {}, -1, false);  // nothing stored: no last result
        console->SaveState();
        EXPECT_EQ(Stored({PersistentConsole::kVariablesKey, "0"}),
                  (std::map<std::string, std::string>{{PersistentConsole::kVariablesKey, "0 "}}));
        console->Execute("$x = 5", false, {}, -1, false);
    }
    // Saved as the console above was destroyed: the count, then name, kind and value of the
    // variable, each token followed by a space. Name and value are Base64, the value 5 being four
    // bytes with the lowest first.
    EXPECT_EQ(Stored({PersistentConsole::kVariablesKey})[PersistentConsole::kVariablesKey], "1 JHg= 0 BQAAAA== ");

    auto console = OpenLoaded();
    EXPECT_EQ(console->GetVariable("$x"), ConsoleValue(std::in_place_index<0>, 5));
}

TEST_F(PersistentConsoleTest, EveryKindRoundTrips)
{
    ConsoleVarOpaque coord;
    coord.typeName = "CoordFine";
    coord.count = 3;
    coord.data[0] = 1;
    coord.data[1] = 0;
    coord.data[2] = 255;
    // The last entry has a space in its name and an empty value. Base64 keeps the space from
    // splitting the name, and the empty value becomes an empty token that the load must still
    // accept.
    const std::vector<std::pair<std::string, ConsoleValue>> values = {
        {"$a", ConsoleValue(std::in_place_index<0>, -7)},
        {"$b", ConsoleValue(std::in_place_index<1>, 4000000000u)},
        {"$c", ConsoleValue(std::in_place_index<2>, true)},
        {"$d", ConsoleValue(std::in_place_index<3>, -0.25f)},
        {"$e", ConsoleValue(std::in_place_index<4>, std::string("two words"))},
        {"$f", ConsoleValue(coord)},
        {"$g g", ConsoleValue(std::in_place_index<4>, std::string())},
    };
    {
        auto console = OpenLoaded();
        console->ReplaceVariables(values);
    }
    auto console = OpenLoaded();
    EXPECT_EQ(console->GetVariables().size(), values.size());
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        const auto loaded = console->GetVariable(name);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->index(), value.index());
        if (value.index() == 5) {
            const auto& opaque = std::get<5>(*loaded);
            EXPECT_EQ(opaque.typeName, "CoordFine");
            EXPECT_EQ(opaque.count, 3);
            EXPECT_EQ(opaque.data, coord.data);
        } else {
            EXPECT_EQ(*loaded, value);
        }
    }
}

TEST_F(PersistentConsoleTest, LoadingStopsAtTheFirstMalformedEntry)
{
    const std::string a = "JGE= 0 BQAAAA== ";  // $a = 5
    const std::string b = Base64("$b") + " ";
    // An opaque value is its type name, a zero byte, a count byte and the data; the explicit
    // length 2 keeps the zero in "T\0". Here all 40 data bytes are present, so it is the count
    // itself that gets the entry refused.
    const std::string opaque40 = Base64(std::string("T\0", 2) + char(40) + std::string(40, 'd'));
    const std::string opaqueShort = Base64(std::string("T\0", 2) + char(3) + "dd");
    const std::string opaqueNoName = Base64(std::string("\0", 1) + char(1) + "d");
    const std::string opaqueGood = Base64(std::string("T\0", 2) + char(2) + "dd");
    // The bad entries follow a whole one for $a, so finding $a shows that entries before the bad
    // one are kept. A count that is too high still loads the two entries present, while an
    // unreadable count loads none.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> loaded;
    } cases[] = {
        {"kind 2 of two bytes", "2 " + a + b + "2 AQE= ", {"$a"}},
        {"kind 0 of three bytes", "2 " + a + b + "0 AQID ", {"$a"}},
        {"kind 6", "2 " + a + b + "6 AQ== ", {"$a"}},
        {"kind 5 count 40", "2 " + a + b + "5 " + opaque40 + " ", {"$a"}},
        {"kind 5 data shorter than its count", "2 " + a + b + "5 " + opaqueShort + " ", {"$a"}},
        {"kind 5 without a type name", "2 " + a + b + "5 " + opaqueNoName + " ", {"$a"}},
        {"kind 5 whole", "2 " + a + b + "5 " + opaqueGood + " ", {"$a", "$b"}},
        {"count above the entries", "3 " + a + b + "0 BgAAAA== ", {"$a", "$b"}},
        {"name not base64", "2 " + a + "=== 0 BQAAAA== ", {"$a"}},
        {"kind not a number", "2 " + a + b + "x BQAAAA== ", {"$a"}},
        {"string of 10,001 bytes", "2 " + a + b + "4 " + Base64(std::string(10001, 's')) + " ", {"$a"}},
        {"count not a number", "x " + a, {}},
        {"later entry wins", "2 " + a + "JGE= 0 BgAAAA== ", {"$a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seed({{PersistentConsole::kVariablesKey, c.text}});
        // OpenLoaded would not do, because a variable has to be set before the load arrives. Even
        // the unreadable count removes it: that case expects no names at all.
        auto console = std::make_unique<PersistentConsole>(MakeSetup(), kFolder, kCategory);
        console->SetVariable("$before", ConsoleValue(std::in_place_index<0>, 1));  // replaced by the load
        ASSERT_TRUE(testing::PumpUntil([&] { return console->HasLoaded(); }));
        std::vector<std::string> names;
        for (const auto& [name, value] : console->GetVariables())
            names.push_back(name);
        EXPECT_EQ(names, c.loaded);
    }
    // The last case's console saved what it had loaded when it was destroyed, so this reads back 6
    // from the second entry for $a, not 5 from the first.
    auto console = OpenLoaded();
    EXPECT_EQ(console->GetVariable("$a"), ConsoleValue(std::in_place_index<0>, 6));
}

TEST_F(PersistentConsoleTest, HistoryKeepsTheNewest100WithoutHiddenLines)
{
    {
        auto console = OpenLoaded();
        for (int i = 0; i < 128; ++i)
            console->RecordHistory("line " + std::to_string(i));
        console->RecordHistory("dl user secret");
        console->RecordHistory("x;;directlogin user secret");
        console->RecordHistory("newest");
    }
    auto stored = Stored(HistoryKeys());
    ASSERT_EQ(stored.size(), 100u);
    EXPECT_EQ(stored["0"], "newest");
    EXPECT_EQ(stored["1"], "line 127");  // the hidden lines left no gap
    EXPECT_EQ(stored["99"], "line 29");

    {
        auto console = OpenLoaded();
        const std::vector<std::string> history = console->CopyHistory();
        ASSERT_EQ(history.size(), 100u);
        EXPECT_EQ(history.front(), "line 29");
        EXPECT_EQ(history.back(), "newest");
        // A shorter history leaves the keys above it as they were.
        std::vector<std::string> forty;
        for (int i = 0; i < 40; ++i)
            forty.push_back("run2 " + std::to_string(i));
        console->ReplaceHistory(forty);
    }
    stored = Stored(HistoryKeys());
    ASSERT_EQ(stored.size(), 100u);
    EXPECT_EQ(stored["0"], "run2 39");
    EXPECT_EQ(stored["39"], "run2 0");
    EXPECT_EQ(stored["40"], "line 88");
    EXPECT_EQ(stored["99"], "line 29");
    auto console = OpenLoaded();
    // The load takes the keys of both runs as one history: 40 new lines and 60 older ones.
    EXPECT_EQ(console->CopyHistory().size(), 100u);
}

TEST_F(PersistentConsoleTest, NothingStoredWritesNoHistoryKeyAndKeepsTheHistory)
{
    {
        auto console = OpenLoaded();
        EXPECT_TRUE(console->GetVariables().empty());
    }
    auto stored = Stored(HistoryKeys());
    EXPECT_TRUE(stored.empty());

    // No stored line: the history typed before the load stays.
    auto console = std::make_unique<PersistentConsole>(MakeSetup(), kFolder, kCategory);
    console->RecordHistory("typed early");
    ASSERT_TRUE(testing::PumpUntil([&] { return console->HasLoaded(); }));
    EXPECT_EQ(console->CopyHistory(), (std::vector<std::string>{"typed early"}));
}

TEST_F(PersistentConsoleTest, SaveBeforeTheLoadWritesNothing)
{
    const std::map<std::string, std::string> seeded = {{PersistentConsole::kVariablesKey, "1 JHg= 0 BQAAAA== "},
                                                       {"0", "kept"}};
    Seed(seeded);
    // Key "1" is asked for too, so an "early" stored next to "kept" as a further line would show
    // up.
    const std::vector<std::string> keys = {PersistentConsole::kVariablesKey, "0", "1"};
    {
        PersistentConsole console(MakeSetup(), kFolder, kCategory);
        console.SetVariable("$y", ConsoleValue(std::in_place_index<0>, 9));
        console.RecordHistory("early");
        console.SaveState();
        EXPECT_EQ(Stored(keys), seeded);
    }
    EXPECT_EQ(Stored(keys), seeded);
    {
        // Nothing pumps during this console's life, so it is destroyed unloaded; a destructor that
        // saved anyway would put an empty state over the seeded one.
        PersistentConsole console(MakeSetup(), kFolder, kCategory);
    }  // destroyed before its load arrived: nothing saved
    EXPECT_EQ(Stored(keys), seeded);
}

TEST_F(PersistentConsoleTest, SaveFromAnotherThreadIsPostedToTheMainThread)
{
    auto console = OpenLoaded();
    console->Execute("$z = 3", false, {}, -1, false);
    std::thread([&] { console->SaveState(); }).join();
    EXPECT_TRUE(Stored({PersistentConsole::kVariablesKey}).empty());  // not written on that thread
    std::vector<std::function<void()>> posted;
    {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        // The tasks are taken out under the lock but run after it, because a task that posted
        // again would lock the same non-recursive mutex.
        posted.swap(m_posted);
    }
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    EXPECT_EQ(Stored({PersistentConsole::kVariablesKey})[PersistentConsole::kVariablesKey], "1 JHo= 0 AwAAAA== ");

    // A save posted for a console that is gone does nothing.
    std::thread([&] { console->SaveState(); }).join();
    console.reset();
    {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        // The swap fetches the new task and puts the one already run back into m_posted, so posted
        // again holds exactly one.
        posted.swap(m_posted);
    }
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
}

}  // namespace
}  // namespace kor
