#include "game/forgeline5/script/ClientVarStore.h"

#include "game/forgeline5/config/QuestType.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/script/tests/ScriptTestBench.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor::game::testing {
namespace {

// A store on a manual clock over in-memory domain-0 definitions (int variables 1 to 9), with a
// tick that drains it into the change log every 20 ms.
class ClientVarStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeVarDomains();
        for (std::int32_t id = 1; id <= 9; ++id)
            vars.push_back(definitions.AddVar(0, id, 0));
        store = std::make_unique<ClientVarStore>([this] { return now; });
        store->SetDefinitions(&definitions);
    }
    void TearDown() override
    {
        store.reset();
        vars.clear();
        definitions.vars.clear();
        config::FreeVarDomains();
        config::FreeScriptVarTypes();
        config::FreeValueTypeHandlers();
    }

    // Advances the clock by ms and drains as the client tick does; answers the ids that entered ring 0.
    std::vector<std::int32_t> Tick(std::uint64_t ms = 20)
    {
        now += ms;
        const std::uint32_t before = changes.GetCount(ChangeTracker::kClientVarRing);
        store->DrainChanged(changes, firstFlag, secondFlag);
        std::vector<std::int32_t> ids;
        for (std::uint32_t n = before; n < changes.GetCount(ChangeTracker::kClientVarRing); ++n)
            ids.push_back(changes.GetId(ChangeTracker::kClientVarRing, n));
        return ids;
    }
    // Ticks until the id enters ring 0; answers the time then, or 0 when it did not within limit ms.
    std::uint64_t TickUntilChanged(std::int32_t id, std::uint64_t limit = 2000)
    {
        for (const std::uint64_t end = now + limit; now < end;) {
            for (const std::int32_t changed : Tick())
                if (changed == id)
                    return now;
        }
        return 0;
    }
    std::int32_t Visible(std::int32_t id) { return store->GetValue(vars[id - 1]).GetInt32(); }

    std::uint64_t now = 1000;
    FakeScriptDefinitions definitions;
    std::vector<shared_ptr<config::VarType>> vars;
    std::unique_ptr<ClientVarStore> store;
    ChangeTracker changes;
    bool firstFlag = false;
    bool secondFlag = false;
};

// The five steps of one variable's timeline.
TEST_F(ClientVarStoreTest, TimelineOfOneVariable)
{
    // 1: a server value shows on the next tick and enters ring 0.
    store->Set(1, ScriptValue(10));
    EXPECT_EQ(Visible(1), 0);
    EXPECT_EQ(Tick(), std::vector<std::int32_t>{1});
    EXPECT_EQ(Visible(1), 10);

    // 2: a local change shows at once and is dropped silently after 500 ms.
    store->SetValue(vars[0], ScriptValue(20));
    EXPECT_EQ(Visible(1), 20);
    const std::uint64_t localAt = now;
    while (now <= localAt + 520)
        EXPECT_TRUE(Tick().empty());
    EXPECT_EQ(store->GetPendingCount(), 0u);
    EXPECT_EQ(Visible(1), 20);

    // 3 and 4: server values during a local hold wait 500 ms from the first of them.
    store->SetValue(vars[0], ScriptValue(30));
    Tick();
    store->Set(1, ScriptValue(40));
    const std::uint64_t serverAt = now;
    Tick(200);
    store->Set(1, ScriptValue(41));
    EXPECT_EQ(Visible(1), 30);
    const std::uint64_t shownAt = TickUntilChanged(1);
    EXPECT_GT(shownAt, serverAt + 500);
    EXPECT_LE(shownAt, serverAt + 520);
    EXPECT_EQ(Visible(1), 41);

    // 5: a local change after a held server value keeps the server value out of sight.
    store->SetValue(vars[0], ScriptValue(50));
    Tick();
    store->Set(1, ScriptValue(60));
    Tick(100);
    store->SetValue(vars[0], ScriptValue(70));
    EXPECT_EQ(TickUntilChanged(1), 0u);
    EXPECT_EQ(Visible(1), 70);
    EXPECT_EQ(store->FindServerValue(1)->GetInt32(), 60);
}

TEST_F(ClientVarStoreTest, ServerUpdatesWithinOneTickAndAfterALocalChange)
{
    store->Set(2, ScriptValue(1));
    store->Set(2, ScriptValue(2));
    EXPECT_EQ(Tick(), std::vector<std::int32_t>{2});
    EXPECT_EQ(Visible(2), 2);
    EXPECT_TRUE(Tick().empty());

    // A local change, then a server update 100 ms later: visible on the first tick after 600 ms.
    store->SetValue(vars[2], ScriptValue(5));
    const std::uint64_t localAt = now;
    Tick(100);
    store->Set(3, ScriptValue(6));
    const std::uint64_t shownAt = TickUntilChanged(3);
    EXPECT_GT(shownAt, localAt + 600);
    EXPECT_LE(shownAt, localAt + 620);
    EXPECT_EQ(Visible(3), 6);
}

// A drain resumes where the last call stopped, but a value set meanwhile is still found.
TEST_F(ClientVarStoreTest, DrainFindsValuesSetBetweenItsCalls)
{
    store->Set(5, ScriptValue(1));
    store->Set(7, ScriptValue(1));
    now += 20;
    EXPECT_EQ(store->NextChanged(), 5);
    store->Set(2, ScriptValue(1));
    EXPECT_EQ(store->NextChanged(), 2);
    EXPECT_EQ(store->NextChanged(), 7);
    EXPECT_EQ(store->NextChanged(), -1);
    store->Set(1, ScriptValue(1));
    EXPECT_EQ(store->NextChanged(), 1);
}

// Values the server sends before the definitions exist are kept and shown once they do.
TEST_F(ClientVarStoreTest, ServerValueWithoutDefinitionWaitsForIt)
{
    store->Set(12, ScriptValue(7));
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_TRUE(Tick().empty());
    ASSERT_NE(store->FindServerValue(12), nullptr);
    EXPECT_EQ(store->FindServerValue(12)->GetInt32(), 7);
    const shared_ptr<config::VarType> late = definitions.AddVar(0, 12, 0);
    EXPECT_EQ(Tick(), std::vector<std::int32_t>{12});
    EXPECT_EQ(store->GetValue(late).GetInt32(), 7);

    // No definitions at all: still kept.
    store->SetDefinitions(nullptr);
    store->Set(4, ScriptValue(8));
    EXPECT_TRUE(Tick().empty());
    store->SetDefinitions(&definitions);
    EXPECT_EQ(Tick(), std::vector<std::int32_t>{4});
}

TEST_F(ClientVarStoreTest, ClientCodesSetTheFlags)
{
    struct Case {
        std::uint16_t code;
        std::int32_t value;
        bool first;
        bool second;
    };
    for (const Case c : {Case{5, 3, true, false}, Case{5, 0, false, false}, Case{6, 0, false, true},
                         Case{6, 4, false, false}, Case{7, 0, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << " value " << c.value);
        auto variable = MakeShared<config::VarType>(nullptr, 20, config::VarDomain::ById(0));
        const std::vector<std::uint8_t> opcodes{3, 0, 110, 0, static_cast<std::uint8_t>(c.code), 0};
        io::ByteReader reader(opcodes);
        ASSERT_TRUE(variable->DecodeAll(reader).IsReady());
        definitions.vars[{0, 20}] = variable;
        firstFlag = secondFlag = false;
        store->Set(20, ScriptValue(c.value));
        EXPECT_EQ(Tick(), std::vector<std::int32_t>{20});
        EXPECT_EQ(firstFlag, c.first);
        EXPECT_EQ(secondFlag, c.second);
    }
}

TEST_F(ClientVarStoreTest, RequirementTotalIsNotCachedWhileDefinitionsAreNotReady)
{
    int evaluations = 0;
    bool ready = false;
    store->SetRequirementEvaluator([&](ClientVarStore&) -> std::optional<std::int32_t> {
        ++evaluations;
        if (!ready)
            return std::nullopt;
        return 42;
    });
    EXPECT_EQ(store->GetRequirementTotal(), 0);
    ready = true;
    EXPECT_EQ(store->GetRequirementTotal(), 42);
    EXPECT_EQ(store->GetRequirementTotal(), 42);
    EXPECT_EQ(evaluations, 2);

    // Stale after a local change and after a server value became visible.
    store->SetValue(vars[0], ScriptValue(1));
    EXPECT_EQ(store->GetRequirementTotal(), 42);
    EXPECT_EQ(evaluations, 3);
    store->Set(2, ScriptValue(1));
    EXPECT_EQ(store->GetRequirementTotal(), 42);
    EXPECT_EQ(evaluations, 3);
    Tick();
    EXPECT_EQ(store->GetRequirementTotal(), 42);
    EXPECT_EQ(evaluations, 4);
}

// Past the inline room the tables grow and keep every entry; within it nothing is allocated.
TEST_F(ClientVarStoreTest, TablesGrowPastTheirRoom)
{
    for (std::int32_t id = 0; id < 128; ++id)
        store->Set(id, ScriptValue(id));
    EXPECT_FALSE(store->HasAllocated());
    store->Set(128, ScriptValue(128));
    EXPECT_TRUE(store->HasAllocated());
    EXPECT_EQ(store->GetPendingCount(), 129u);
    EXPECT_EQ(store->FindServerValue(77)->GetInt32(), 77);
    InlineIdTable<std::int32_t, 4> table;
    for (std::int32_t id = 0; id < 4; ++id)
        table.FindOrInsert(id * 5) = id;
    EXPECT_FALSE(table.HasGrown());
    EXPECT_EQ(table.GetBucketCount(), 5u);
    for (std::int32_t id = 4; id < 40; ++id)
        table.FindOrInsert(id * 5) = id;
    EXPECT_TRUE(table.HasGrown());
    EXPECT_EQ(table.GetBucketCount(), 40u);
    for (std::int32_t id = 0; id < 40; id += 2)
        EXPECT_TRUE(table.Erase(id * 5));
    for (std::int32_t id = 0; id < 40; ++id) {
        const std::int32_t* found = table.Find(id * 5);
        EXPECT_EQ(found != nullptr, id % 2 == 1) << id;
        if (found) {
            EXPECT_EQ(*found, id);
        }
    }
    EXPECT_EQ(table.GetSize(), 20u);
}

// A quest passes as soon as one player-variable requirement reaches its minimum.
TEST_F(ClientVarStoreTest, QuestRequirementTest)
{
    store->SetValue(vars[2], ScriptValue(5));
    store->SetValue(vars[3], ScriptValue(1));
    struct Case {
        std::vector<std::pair<std::int32_t, std::int32_t>> requirements;  // (variable id, minimum)
        bool met;
    };
    const Case cases[] = {
        {{}, false},
        {{{3, 5}}, true},
        {{{3, 6}}, false},
        {{{4, 2}, {3, 5}}, true},   // the second one reaches it
        {{{99, 0}, {4, 1}}, true},  // a variable without a definition is passed over
        {{{4, 2}, {5, 1}}, false},  // 5 was never set: its default 0
    };
    for (const Case& c : cases) {
        config::QuestType quest(nullptr, 1);
        for (const auto& [id, minimum] : c.requirements)
            quest.variableRequirements.push_back({id, minimum, 0, {}});
        EXPECT_EQ(QuestRequirementsMet(quest, *store, definitions), c.met) << c.requirements.size();
    }
}

// The varbit world of the definition manager: varbit 0 is bits 3..5 of variable 0 (a flagged type-1
// variable whose default is -1).
class ClientVarStoreVarbitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.Load();
        varbit = world.Varbit0();
        ASSERT_TRUE(varbit && varbit->GetBaseVariable());
        store = std::make_unique<ClientVarStore>([this] { return now; });
        store->SetDefinitions(world.definitions.get());
    }
    void TearDown() override
    {
        varbit = {};
        store.reset();
        world.Unload();
    }

    std::uint64_t now = 1000;
    LoadedDefinitionWorld world;
    std::unique_ptr<ClientVarStore> store;
    shared_ptr<config::VarBitType> varbit;
    ChangeTracker changes;
    bool firstFlag = false;
    bool secondFlag = false;
};

TEST_F(ClientVarStoreVarbitTest, FirstServerVarbitStartsFromTheDefault)
{
    EXPECT_EQ(store->GetValue(varbit->GetBaseVariable()).GetInt32(), -1);
    store->SetVarbitFromServer(varbit, 2);
    // -1 with bits 3..5 set to 2: ...11010111.
    EXPECT_EQ(store->FindServerValue(0)->GetInt32(), ~0x28);
    now += 20;
    store->DrainChanged(changes, firstFlag, secondFlag);
    EXPECT_EQ(store->GetVarbit(varbit), 2);

    // A value that does not fit leaves the server value as it was.
    store->SetVarbitFromServer(varbit, 8);
    EXPECT_EQ(store->FindServerValue(0)->GetInt32(), ~0x28);
    store->SetVarbitFromServer({}, 1);
}

// Over the loaded world's quests (none with a requirement) the total is 0 and kept; before the
// manager is loaded nothing is kept.
TEST_F(ClientVarStoreVarbitTest, QuestEvaluatorWalksTheLoadedQuestList)
{
    ClientVarStore::RequirementEvaluator evaluator = MakeQuestRequirementEvaluator(*world.manager);
    EXPECT_EQ(evaluator(*store), std::optional<std::int32_t>(0));
    world.manager->Reset();
    EXPECT_EQ(evaluator(*store), std::nullopt);
}

TEST_F(ClientVarStoreVarbitTest, RefusedVarbitStillRestartsTheHold)
{
    store->SetVarbit(varbit, 3, nullptr);
    now += 400;
    bool fitted = true;
    store->SetVarbit(varbit, 9, &fitted);
    EXPECT_FALSE(fitted);
    EXPECT_EQ(store->GetVarbit(varbit), 3);
    // 150 ms later the first write's hold has passed, the refused one's has not: a server value
    // that follows still waits 500 ms.
    now += 150;
    EXPECT_EQ(store->NextChanged(), -1);
    store->Set(0, ScriptValue(0));
    now += 20;
    EXPECT_EQ(store->NextChanged(), -1);
    EXPECT_EQ(store->GetVarbit(varbit), 3);
    now += 500;
    EXPECT_EQ(store->NextChanged(), 0);
    EXPECT_EQ(store->GetVarbit(varbit), 0);
}

}  // namespace
}  // namespace kor::game::testing
