/*
 * Checks the script commands that read, walk, sort and refresh the world list and choose the
 * endpoint, using an in-memory list whose state the tests set and inspect directly. The fixture
 * hands that list to the commands through the side table, and a test then runs an opcode and
 * compares the stacks, the fake's fields or both. Sorting is checked from end to end: 2138
 * reorders the list, and a walk with 399 followed by 1586 reads the new order back. The comparison
 * behind the sort is also called directly on random worlds.
 */
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/commands/opcodes/WorldOrder.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// The commands see this object only through the interface, while the tests set its public fields
// to stage a state and read them back to see what a command changed.
class FakeWorlds final : public WorldListSide {
public:
    bool IsLoaded() const override { return loaded; }
    std::optional<WorldRecord> Find(std::int32_t world) const override
    {
        const auto it = worlds.find(world);
        // A world is found only once the list counts as loaded, even if the map already holds it.
        return loaded && it != worlds.end() ? std::optional<WorldRecord>(it->second) : std::nullopt;
    }
    const std::vector<std::int32_t>& GetOrder() const override { return order; }
    void SetOrder(std::vector<std::int32_t> ids) override { order = std::move(ids); }
    std::size_t GetIterationIndex() const override { return index; }
    void SetIterationIndex(std::size_t i) override { index = i; }
    void SetPinging(bool on) override { pinging = on; }
    std::int32_t RefreshIfDue() override
    {
        ++refreshes;
        return refreshAnswer;
    }
    std::int32_t GetEndpointWorld() const override { return endpoint.id; }
    void SetEndpoint(std::int32_t world, const std::string& host, std::uint16_t first, std::uint16_t second) override
    {
        endpoint = {world, host, first, second};
    }
    void RestoreEndpoint() override
    {
        // A saved id of -1 means nothing was saved, so the current endpoint stays.
        if (saved.id != -1)
            endpoint = saved;
    }
    bool IsLiveEnvironment() const override { return live; }

    // Replaces the records and resets the order to ascending id, so a test starts from a known
    // order whatever sequence the records come in. The iteration index and the endpoint are left
    // as they were.
    void Load(const std::vector<WorldRecord>& records)
    {
        loaded = true;
        worlds.clear();
        order.clear();
        for (const WorldRecord& record : records) {
            worlds[record.id] = record;
            order.push_back(record.id);
        }
        std::sort(order.begin(), order.end());
    }

    struct Endpoint {
        std::int32_t id = -1;
        std::string host;
        std::uint16_t first = 0, second = 0;
        bool operator==(const Endpoint&) const = default;
    };
    bool loaded = false;
    std::map<std::int32_t, WorldRecord> worlds;
    std::vector<std::int32_t> order;
    std::size_t index = 0;
    bool pinging = false;
    std::int32_t refreshes = 0;
    std::int32_t refreshAnswer = 0;
    Endpoint endpoint;
    Endpoint saved;
    bool live = false;
};

// Worlds that differ under every key.
std::vector<WorldRecord> KeyDistinctWorlds()
{
    // World 2 carries the special values: activity "-", players -1 and ping -1. World 9 has ping
    // 1000, the value an unknown ping is ranked as when ascending, so the two tie there. The names
    // mix cases on purpose: a byte comparison would put "Charlie" before "alphabet", a caseless
    // one puts it last.
    return {
        {5, 0b0001, "Trade", 1, "bravo", 300, 40, "w5.example.test"},
        {2, 0b1010, "-", 2, "Alpha", -1, -1, "w2.example.test"},
        {9, 0b0100, "quests", 3, "alphabet", 1200, 1000, "w9.example.test"},
        {7, 0b1000, "Minigames", 4, "Charlie", 0, 120, "w7.example.test"},
    };
}

class WorldListCommandsTest : public CommandFixture {
protected:
    WorldListCommandsTest()
    {
        m_sides.worlds = &m_worlds;
        // Main state 20 is one in which both the refresh and the endpoint commands act; tests that
        // need another state set it themselves.
        m_client.SetMainState(20);
    }
    // The fake is destroyed before the base class, so the base must not be left holding a pointer
    // to it.
    ~WorldListCommandsTest() override { m_sides.worlds = nullptr; }

    // Collects the ids in list order as a script would: 399 starts at the first world and 1586
    // steps on. The stacks are reloaded empty before each command so that the id is at index 0. An
    // id of -1 ends the walk, and so does an empty int stack, which keeps a command that pushes
    // nothing from looping forever.
    std::vector<std::int32_t> Iterate()
    {
        std::vector<std::int32_t> ids;
        Load({});
        Run(399);
        for (;;) {
            const StackImage out = Stacks();
            if (out.ints.empty() || out.ints[0] == -1)
                break;
            ids.push_back(out.ints[0]);
            Load({});
            Run(1586);
        }
        return ids;
    }
    FakeWorlds m_worlds;
};

TEST_F(WorldListCommandsTest, EmptyAnswersBeforeAListAndTheFieldsAfter)
{
    RunRow({399, 0, {}, ScriptError::kContinue, {{-1, -1, 0, 0, 0}, {"", "", ""}}});
    // The lookup by id does not return the id, so its answer has one int fewer than that of 399,
    // and the -1 stands in the flags' place.
    RunRow({1321, 0, {{5}}, ScriptError::kContinue, {{-1, 0, 0, 0}, {"", "", ""}}});
    RunRow({1313, 0, {}, ScriptError::kContinue, {{0}}});
    m_worlds.Load(KeyDistinctWorlds());
    RunRow({1321, 0, {{5}}, ScriptError::kContinue, {{1, 1, 300, 40}, {"Trade", "bravo", "w5.example.test"}}});
    RunRow({1321, 0, {{6}}, ScriptError::kContinue, {{-1, 0, 0, 0}, {"", "", ""}}});
    // The first world by id is 2: flags 0b1010 read as 10, location 2, and the -1 for players and
    // ping is passed on unchanged.
    RunRow({399, 0, {}, ScriptError::kContinue, {{2, 10, 2, -1, -1}, {"-", "Alpha", "w2.example.test"}}});
    RunRow({1586, 0, {}, ScriptError::kContinue, {{5, 1, 1, 300, 40}, {"Trade", "bravo", "w5.example.test"}}});
    EXPECT_EQ(Iterate(), (std::vector<std::int32_t>{2, 5, 7, 9}));
    m_worlds.endpoint.id = 9;
    // The answer is the flags of the endpoint's world: world 9 has 0b0100, which is 4, while its
    // location is 3, so the two fields cannot be mistaken for each other.
    RunRow({1313, 0, {}, ScriptError::kContinue, {{4}}});
    RunRow({401, 0, {{1}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_worlds.pinging);
    // Pinging is switched on by exactly 1; 2 turns it off.
    RunRow({401, 0, {{2}}, ScriptError::kContinue, {}});
    EXPECT_FALSE(m_worlds.pinging);
}

// Every key both ways on worlds that differ under each: -1 players and "-" last either way, names
// without regard to case, ping -1 as 1000 ascending and 1000 as -1 descending.
TEST_F(WorldListCommandsTest, OrderByEveryKeyBothWays)
{
    m_worlds.Load(KeyDistinctWorlds());
    struct Case {
        std::int32_t key;
        std::vector<std::int32_t> ascending, descending;
    };
    // For key 1, players 0, 300 and 1200 give 7, 5, 9, and world 2 with -1 stays last in both
    // directions. Keys 4 to 7 test flag bits 3, 1, 2 and 0, with unset bits first when ascending.
    // Key 42 is not a known key and sorts by id, as 0 does.
    const Case cases[] = {
        {1, {7, 5, 9, 2}, {9, 5, 7, 2}},
        {2, {2, 9, 5, 7}, {7, 5, 9, 2}},
        {3, {7, 9, 5, 2}, {5, 9, 7, 2}},
        {4, {5, 9, 2, 7}, {2, 7, 5, 9}},
        {5, {5, 7, 9, 2}, {2, 5, 7, 9}},
        {6, {2, 5, 7, 9}, {9, 2, 5, 7}},
        {7, {2, 7, 9, 5}, {5, 2, 7, 9}},
        {8, {5, 7, 2, 9}, {7, 5, 2, 9}},
        {0, {2, 5, 7, 9}, {9, 7, 5, 2}},
        {42, {2, 5, 7, 9}, {9, 7, 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The flag bits tie: the world id breaks their ties; the other keys sort alone.
        const std::int32_t key2 = c.key >= 4 && c.key <= 7 ? 0 : -1;
        // The arguments are the first key, its descending flag, the second key and its descending
        // flag; a second key of -1 means there is none.
        RunRow({2138, 0, {{c.key, 0, key2, 0}}, ScriptError::kContinue, {}});
        EXPECT_EQ(Iterate(), c.ascending);
        RunRow({2138, 0, {{c.key, 1, key2, 0}}, ScriptError::kContinue, {}});
        EXPECT_EQ(Iterate(), c.descending);
    }
    // The second key breaks the first one's ties: bit 3 descending, then the name.
    RunRow({2138, 0, {{4, 1, 2, 0}}, ScriptError::kContinue, {}});
    // Worlds 2 and 7 have bit 3 set and come first, as Alpha before Charlie; 9 and 5 follow, as
    // alphabet before bravo.
    EXPECT_EQ(Iterate(), (std::vector<std::int32_t>{2, 7, 9, 5}));
}

// On random worlds the comparison is a strict weak order for every key and direction: irreflexive,
// asymmetric and transitive, with transitive ties, so std::sort's result is sorted.
TEST(WorldOrderTest, RandomWorldsKeepTheOrderingAxioms)
{
    // The fixed seed gives the same worlds on every run, so a failure can be repeated.
    std::mt19937 random(7);
    const char* const texts[] = {"-", "", "a", "A", "ab", "Ab", "b", "-x", "Zed"};
    std::vector<WorldRecord> worlds;
    for (std::int32_t i = 0; i < 40; ++i) {
        WorldRecord world;
        // Forty worlds share ten ids, so ties occur even under the id key.
        world.id = static_cast<std::int32_t>(random() % 10);
        world.flags = static_cast<std::int32_t>(random() % 16);
        world.activity = texts[random() % std::size(texts)];
        world.locationName = texts[random() % std::size(texts)];
        const std::int32_t counts[] = {-1, 0, 1, 2000, 2001, 2002};
        world.players = counts[random() % std::size(counts)];
        const std::int32_t pings[] = {-1, 0, 5, 999, 1000};
        world.ping = pings[random() % std::size(pings)];
        worlds.push_back(world);
    }
    // Key 9 lies past the named keys and covers the fallback.
    for (std::int32_t key = 0; key <= 9; ++key)
        for (const bool desc : {false, true}) {
            SCOPED_TRACE(std::to_string(key) + (desc ? " desc" : " asc"));
            const auto less = [&](const WorldRecord& a, const WorldRecord& b) { return CompareWorldsBy(a, b, key, desc) < 0; };
            const auto tie = [&](const WorldRecord& a, const WorldRecord& b) { return !less(a, b) && !less(b, a); };
            for (const WorldRecord& a : worlds) {
                EXPECT_FALSE(less(a, a));
                for (const WorldRecord& b : worlds) {
                    // The negation must be exact, not just opposite in sign; for a world compared
                    // with itself this means 0.
                    EXPECT_EQ(CompareWorldsBy(a, b, key, desc), -CompareWorldsBy(b, a, key, desc));
                    for (const WorldRecord& c : worlds) {
                        if (less(a, b) && less(b, c)) {
                            EXPECT_TRUE(less(a, c));
                        }
                        if (tie(a, b) && tie(b, c)) {
                            EXPECT_TRUE(tie(a, c));
                        }
                    }
                }
            }
        }
}

// Refresh: outside the lobby and the game, or while a login runs, 1 and nothing asked; else the
// list's own answer.
TEST_F(WorldListCommandsTest, RefreshAsksOnlyInTheLobbyOrGameWithNoLoginRunning)
{
    m_client.SetMainState(10);
    // The fake would answer 0 here, so the 1 comes from the command itself.
    RunRow({1993, 0, {}, ScriptError::kContinue, {{1}}});
    EXPECT_EQ(m_worlds.refreshes, 0);
    for (const std::int32_t main : {20, 30}) {
        m_client.SetMainState(main);
        m_worlds.refreshAnswer = 0;
        RunRow({1993, 0, {}, ScriptError::kContinue, {{0}}});
        m_worlds.refreshAnswer = 1;
        RunRow({1993, 0, {}, ScriptError::kContinue, {{1}}});
    }
    // Two states with two runs each make 4; the run in state 10 added none.
    EXPECT_EQ(m_worlds.refreshes, 4);
}

// The endpoint: ports by environment (world 30000 wraps to 4464 and 14464 off live), plain hosts
// only, the listed host when the list holds the world, only in the lobby; restore takes the saved
// one back.
TEST_F(WorldListCommandsTest, EndpointChoiceAndRestore)
{
    m_worlds.Load(KeyDistinctWorlds());
    RunRow({1126, 0, {{30000}, {"10.0.0.7"}}, ScriptError::kContinue, {{1}}});
    // World 30000 is not in the list, so the host only has to be plain. The ports are 16 bits
    // wide: 40000 + 30000 = 70000 becomes 4464, and 50000 + 30000 = 80000 becomes 14464.
    EXPECT_EQ(m_worlds.endpoint, (FakeWorlds::Endpoint{30000, "10.0.0.7", 4464, 14464}));
    m_worlds.live = true;
    RunRow({1126, 0, {{5}, {"w5.example.test"}}, ScriptError::kContinue, {{1}}});
    EXPECT_EQ(m_worlds.endpoint, (FakeWorlds::Endpoint{5, "w5.example.test", 43594, 443}));
    const FakeWorlds::Endpoint chosen = m_worlds.endpoint;
    // Another world's host for a listed world; hosts that are not plain for a world the list lacks.
    RunRow({1126, 0, {{5}, {"w2.example.test"}}, ScriptError::kContinue, {{0}}});
    EXPECT_EQ(m_worlds.endpoint, chosen);
    // In turn: empty, with a port, with a user part, with a path, with a space, and a bracketed
    // IPv6 address. World 6 is not listed, so the form of the host alone decides.
    const char* const refused[] = {"", "evil.test:80", "user@w6.example.test", "w6.example.test/x", "w6 .example.test",
                                   "[::1]"};
    for (const char* host : refused) {
        SCOPED_TRACE(host);
        RunRow({1126, 0, {{6}, {host}}, ScriptError::kContinue, {{0}}});
        EXPECT_EQ(m_worlds.endpoint, chosen);
    }
    // 254 characters is one more than the longest name DNS allows.
    RunRow({1126, 0, {{6}, {std::string(254, 'a')}}, ScriptError::kContinue, {{0}}});
    m_client.SetMainState(30);
    // The host is plain and the world unlisted, as in the accepted case above, so only the main
    // state can cause this refusal.
    RunRow({1126, 0, {{6}, {"ok.test"}}, ScriptError::kContinue, {{0}}});
    EXPECT_EQ(m_worlds.endpoint, chosen);

    RunRow({2040, 0, {}, ScriptError::kContinue, {}});
    // Nothing has been saved yet, so restoring changes nothing.
    EXPECT_EQ(m_worlds.endpoint, chosen);
    // World 3 is not in the list and the main state is still 30: restoring depends on neither.
    m_worlds.saved = {3, "w3.example.test", 1, 2};
    RunRow({2040, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_worlds.endpoint, m_worlds.saved);
}

}  // namespace
}  // namespace kor::opcode::testing
