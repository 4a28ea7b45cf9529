#include "game/forgeline5/script/tests/ScriptTestBench.h"

#include "game/forgeline5/script/ScriptVarStores.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"

#include <array>
#include <vector>

namespace kor::game {
// An entity only as far as the runner hands it on: its kind.
class Entity {
public:
    explicit Entity(std::int32_t kind) : m_kind(kind) {}
    std::int32_t m_kind;
};
}  // namespace kor::game

namespace kor::game::testing {
namespace {

using config::testing::FakeKx5Client;
using content::testing::ArchiveBuilder;
using content::testing::GroupSpec;

// A loaded definition manager over the definition world, whose script archive holds the given
// scripts, with the script cache, definitions and runner over it.
class ManagerScriptTest : public ::testing::Test {
protected:
    struct ScriptGroup {
        std::uint32_t id;
        std::optional<std::uint32_t> nameKey;
        std::string text;
    };

    void Load(const std::vector<ScriptGroup>& scripts)
    {
        ArchiveBuilder builder(12);
        builder.WithNames();
        opcode::RegisterCommands();
        for (const ScriptGroup& script : scripts) {
            GroupSpec group;
            group.id = script.id;
            group.nameKey = script.nameKey;
            group.files = {AssembleScript(script.text).bytes};
            builder.AddGroup(group);
        }
        world.Load({builder.Build()});
        config::DefinitionManager* manager = world.manager.get();
        ManagerScriptDefinitions* definitions = world.definitions.get();
        FakeKx5Client& content = world.content;
        cache = std::make_unique<ScriptCache>(&manager->GetScriptBytes(), definitions, &content,
                                              config::GetArchiveGlobal(12));
        runner = std::make_unique<ScriptRunner>(client, cache.get(), definitions);
    }

    void TearDown() override
    {
        runner.reset();
        cache.reset();
        world.Unload();
    }

    const ScriptError& Run(std::uint32_t id)
    {
        const LoadResult* status = nullptr;
        const shared_ptr<ClientScript> script = cache->Get(status, id);
        EXPECT_TRUE(script) << id;
        context.m_inUse = true;
        context.SizeLocals(*script);
        context.m_script = script;
        context.m_intCount = 0;
        context.m_pc = -1;
        return runner->Execute(context, 1000);
    }

    Client client;
    LoadedDefinitionWorld world;
    std::unique_ptr<ScriptCache> cache;
    std::unique_ptr<ScriptRunner> runner;
    ScriptRunner::ExecutionContext context;
};

TEST_F(ManagerScriptTest, TriggerKeysInTurn)
{
    Load({{10, 3u << 10 | 7, "return\n"},
          {11, 0x3FFFC07u, "return\n"},
          {12, 0x4000807u, "return\n"},
          {13, 5u << 10 | 7, "2236\n"}});  // does not decode: the next key answers
    const LoadResult* status = nullptr;
    struct Case {
        std::uint32_t id;
        std::int32_t category;
        std::int32_t group;  // -1: Failed
    };
    const Case cases[] = {{3, -1, 10}, {4, -1, 11}, {4, 2, 12}, {5, -1, 11}, {1u << 22, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const shared_ptr<ClientScript> script = cache->FindTriggerScript(status, 7, c.id, c.category);
        if (c.group < 0) {
            EXPECT_TRUE(status->IsFailed());
            EXPECT_EQ(script, nullptr);
        } else {
            ASSERT_TRUE(status->IsReady());
            EXPECT_EQ(script->GetId(), c.group);
        }
    }
    EXPECT_EQ(runner->FindTriggerScript(status, 7, 3, -1)->GetId(), 10);
    EXPECT_EQ(cache->FindTriggerScript(status, 8, 3, -1), nullptr);  // no key of type 8
    EXPECT_TRUE(status->IsFailed());
    world.content.ScriptIndex(12, FakeKx5Client::Answer::Pending, 1);
    EXPECT_EQ(cache->FindTriggerScript(status, 7, 3, -1), nullptr);
    EXPECT_TRUE(status->IsPending());
    world.content.ScriptIndex(12, FakeKx5Client::Answer::Failed, 1);
    cache->FindTriggerScript(status, 7, 3, -1);
    EXPECT_TRUE(status->IsFailed());
}

TEST_F(ManagerScriptTest, VarbitsThroughTheManagersLists)
{
    // The world's varbit 0 covers bits 3 to 5 of variable 0 of domain 0.
    Load({{1, std::nullopt, "const_int 5\npop_varbit 0\npush_varbit 0\npush_var 0 0\nreturn\n"},
          {2, std::nullopt, "const_int 9\npop_varbit 0\nreturn\n"},
          {3, std::nullopt, "push_varbit 77\nreturn\n"}});
    PlainVarStore store;
    context.m_bindings[0].Bind(0, &store);
    ASSERT_EQ(Run(1).code, ScriptError::kContinue);
    EXPECT_EQ(context.m_intStack[0], 5);
    EXPECT_EQ(context.m_intStack[1], (-1 & ~0x38) | 5 << 3);  // over the variable's default -1

    // 9 does not fit in three bits: refused, unless the store is the client variable store.
    context.m_bindings[0].Bind(0, &store);
    EXPECT_EQ(Run(2).code, ScriptError::kError);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: #%d failed setting mask %u (%08X) with value %d (%08X)");
    runner->SetClientVarStore(&store);
    context.m_bindings[0].Bind(0, &store);
    EXPECT_EQ(Run(2).code, ScriptError::kContinue);

    context.m_bindings[0].Bind(0, &store);
    EXPECT_EQ(Run(3).code, ScriptError::kError);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: Invalid variable");
}


// What trigger scripts saw (command 7): script, int locals, request value, subject and the stores
// bound for domains 0, 1, 2, 6, 7, 9 and secondary 0.
struct TriggerRun {
    std::int32_t script;
    std::vector<std::int32_t> ints;
    std::uint64_t requestValue;
    bool subject;
    std::vector<const VarDomainStorage*> bound;
};
std::vector<TriggerRun> g_triggerRuns;
const ScriptError& RecordsTriggerRun(Client&, ScriptState& state)
{
    auto& context = static_cast<ScriptRunner::ExecutionContext&>(state);
    TriggerRun run{state.m_script->GetId(), state.m_intLocals, state.m_requestValue, bool(context.m_subject), {}};
    for (const std::int32_t domain : {0, 1, 2, 6, 7, 9})
        run.bound.push_back(state.m_bindings[0].Find(domain));
    run.bound.push_back(state.m_bindings[1].Find(0));
    g_triggerRuns.push_back(run);
    return kScriptContinue;
}
int g_suspensionsLeft = 0;
const ScriptError& SuspendsOnce(Client&, ScriptState&)
{
    return g_suspensionsLeft-- > 0 ? kScriptSuspend : kScriptContinue;
}

class StoreSource final : public ScriptStorageSource {
public:
    VarDomainStorage* GetPlayerVariables() override { return &player; }
    VarDomainStorage* GetClientVariables() override { return &client; }
    VarDomainStorage* GetServerMadeVariables() override { return &serverMade; }
    VarDomainStorage* GetGroupVariables() override { return nullptr; }  // no group
    VarDomainStorage* GetSubjectVariables(Entity& subject, std::int32_t& kind) override
    {
        kind = subject.m_kind;
        return &subjectStore;
    }
    PlainVarStore player, client, serverMade, subjectStore;
};

TEST_F(ManagerScriptTest, TriggersQueueRunWithTheirLocalsAndBindTheirStores)
{
    constexpr auto key = [](std::uint32_t id, std::uint32_t type) -> std::optional<std::uint32_t> {
        return id << 10 | type;
    };
    const std::string records = ".locals 3 0 0\n7\nreturn\n";
    Load({{40, key(3, 15), records},
          {41, key(3, 19), records},
          {42, key(9, 23), records},
          {43, key(5, 24), records},
          {44, key(5, 25), records},
          {45, key(1, 10), ".locals 1 0 0\n5\nreturn\n"}});
    ScopedCommandHandler recordsRun(7, &RecordsTriggerRun);
    ScopedCommandHandler suspendsOnce(5, &SuspendsOnce);
    StoreSource source;
    runner->SetStorageSource(&source);
    g_triggerRuns.clear();

    // Locals: the id; the two extras for a two-argument trigger; the value for type 23.
    runner->RunTrigger(GetScriptTrigger(15), 3, 0, 70, 80);
    runner->RunTriggerNoArgs(GetScriptTrigger(19), 3, 0);
    runner->RunTriggerWithSubject(GetScriptTrigger(23), 9, {}, 33);
    ASSERT_EQ(g_triggerRuns.size(), 3u);
    EXPECT_EQ(g_triggerRuns[0].ints, (std::vector<std::int32_t>{3, 70, 80}));
    // A plain trigger sets no locals: the freed context keeps what the last script left there.
    EXPECT_EQ(g_triggerRuns[1].ints, (std::vector<std::int32_t>{3, 70, 80}));
    EXPECT_EQ(g_triggerRuns[1].requestValue, 0u);
    EXPECT_EQ(g_triggerRuns[2].ints[0], 33);
    EXPECT_EQ(g_triggerRuns[2].requestValue, 33u);
    // Domains 0, 2 and 6 bound; no subject, clan or group.
    EXPECT_EQ(g_triggerRuns[0].bound, (std::vector<const VarDomainStorage*>{&source.player, nullptr, &source.client,
                                                                          &source.serverMade, nullptr, nullptr,
                                                                          nullptr}));

    // An NPC subject binds domain 1; a player subject the secondary domain 0.
    runner->RunTriggerWithSubject(GetScriptTrigger(24), 5, MakeShared<Entity>(1), 0);
    runner->RunTriggerWithSubject(GetScriptTrigger(25), 5, MakeShared<Entity>(2), 0);
    ASSERT_EQ(g_triggerRuns.size(), 5u);
    EXPECT_TRUE(g_triggerRuns[3].subject);
    EXPECT_EQ(g_triggerRuns[3].bound[1], &source.subjectStore);
    EXPECT_EQ(g_triggerRuns[3].bound[6], nullptr);
    EXPECT_EQ(g_triggerRuns[4].bound[1], nullptr);
    EXPECT_EQ(g_triggerRuns[4].bound[6], &source.subjectStore);

    // A context whose clan settings block is active binds the block's variables for domain 7.
    const auto clan = MakeShared<ClanSettings>();
    const LoadResult* status = nullptr;
    const shared_ptr<ClientScript> script = cache->Get(status, 40);
    ScriptRunner::ExecutionContext* context = runner->AcquireContext(script);
    ASSERT_NE(context, nullptr);
    context->m_activeClanSettings = clan;
    runner->StartScript(script, ScriptRunner::kTriggerBudget, context);
    ASSERT_EQ(g_triggerRuns.size(), 6u);
    EXPECT_EQ(g_triggerRuns[5].bound[4], &clan->GetVariables());

    // While a script is suspended: triggers queue, subject triggers do nothing; the queue runs plain
    // triggers before triggers once the resumed script ends.
    g_triggerRuns.clear();
    g_suspensionsLeft = 1;
    runner->RunTriggerNoArgs(GetScriptTrigger(10), 1, 0);
    ASSERT_EQ(runner->m_suspended.size(), 1u);
    runner->RunTrigger(GetScriptTrigger(15), 3, 0, 1, 2);
    runner->RunTriggerNoArgs(GetScriptTrigger(19), 3, 0);
    runner->RunTriggerWithSubject(GetScriptTrigger(23), 9, {}, 1);
    EXPECT_EQ(runner->GetTriggerQueueSize(), 1u);
    EXPECT_EQ(runner->GetPlainTriggerQueueSize(), 1u);
    EXPECT_TRUE(g_triggerRuns.empty());
    runner->Tick();
    ASSERT_EQ(g_triggerRuns.size(), 2u);
    EXPECT_EQ(g_triggerRuns[0].script, 41);
    EXPECT_EQ(g_triggerRuns[1].script, 40);
    EXPECT_EQ(runner->GetContextsInUse(), 0u);

    // No script for the key: nothing runs or waits.
    runner->RunTrigger(GetScriptTrigger(16), 3, 0, 1, 2);
    EXPECT_EQ(runner->GetTriggerQueueSize(), 0u);
}

// What a mount's subject trigger saw: its request value and which slot holds the subject.
struct MountTriggerRun {
    std::int32_t script;
    std::uint64_t requestValue;
    bool character, location, itemPile;
    bool operator==(const MountTriggerRun&) const = default;
};
std::vector<MountTriggerRun> g_mountRuns;
const ScriptError& RecordsMountTrigger(Client&, ScriptState& state)
{
    auto& context = static_cast<ScriptRunner::ExecutionContext&>(state);
    g_mountRuns.push_back({state.m_script->GetId(), state.m_requestValue, bool(context.m_subject),
                           bool(context.m_subjectScenery), bool(context.m_subjectGroundItem)});
    return kScriptContinue;
}

// A mount's subject goes into its own slot with the 64-bit value; a missing script or a suspended
// one runs nothing and queues nothing.
TEST_F(ManagerScriptTest, SubjectTriggersFillTheirSlotOrDoNothing)
{
    constexpr auto key = [](std::uint32_t id, std::uint32_t type) -> std::optional<std::uint32_t> {
        return id << 10 | type;
    };
    Load({{60, key(7, 26), "7\nreturn\n"}, {61, key(7, 27), "7\nreturn\n"}, {62, key(1, 10), "5\nreturn\n"}});
    ScopedCommandHandler records(7, &RecordsMountTrigger);
    ScopedCommandHandler suspendsOnce(5, &SuspendsOnce);
    g_mountRuns.clear();
    const auto subject = MakeShared<Entity>(0);
    EXPECT_TRUE(runner->RunSubjectTrigger(GetScriptTrigger(26), 7, subject, ScriptRunner::SubjectSlot::Location, 1530));
    EXPECT_TRUE(
        runner->RunSubjectTrigger(GetScriptTrigger(27), 7, subject, ScriptRunner::SubjectSlot::ItemPile, -2));
    EXPECT_EQ(g_mountRuns, (std::vector<MountTriggerRun>{{60, 1530u, false, true, false},
                                                         {61, static_cast<std::uint64_t>(-2), false, false, true}}));
    // No script of the type for the interface, or no subject: nothing runs.
    EXPECT_FALSE(runner->RunSubjectTrigger(GetScriptTrigger(26), 8, subject, ScriptRunner::SubjectSlot::Location, 0));
    EXPECT_FALSE(runner->RunSubjectTrigger(GetScriptTrigger(26), 7, {}, ScriptRunner::SubjectSlot::Location, 0));
    g_suspensionsLeft = 1;
    runner->RunTriggerNoArgs(GetScriptTrigger(10), 1, 0);
    ASSERT_EQ(runner->m_suspended.size(), 1u);
    EXPECT_FALSE(runner->RunSubjectTrigger(GetScriptTrigger(26), 7, subject, ScriptRunner::SubjectSlot::Location, 0));
    runner->Tick();
    EXPECT_EQ(g_mountRuns.size(), 2u);
    EXPECT_EQ(runner->GetContextsInUse(), 0u);
}

// An argument list fills the int locals as it stands: placeholder codes are values here, and a list
// longer than the script's locals drops the rest; queued, the list is kept until the run.
TEST_F(ManagerScriptTest, ListTriggersFillTheLocalsWithTheirArguments)
{
    constexpr auto key = [](std::uint32_t id, std::uint32_t type) -> std::optional<std::uint32_t> {
        return id << 10 | type;
    };
    Load({{50, key(0, 30), ".locals 12 0 0\n7\nreturn\n"},
          {51, key(1, 30), ".locals 2 0 0\n7\nreturn\n"},
          {52, key(1, 10), ".locals 1 0 0\n5\nreturn\n"}});
    ScopedCommandHandler recordsRun(7, &RecordsTriggerRun);
    ScopedCommandHandler suspendsOnce(5, &SuspendsOnce);
    g_triggerRuns.clear();

    std::vector<std::int32_t> codes;
    for (std::uint32_t code = 0x80000001u; code <= 0x8000000Bu; ++code)
        codes.push_back(static_cast<std::int32_t>(code));
    codes.push_back(-7);
    runner->RunTriggerWithInts(GetScriptTrigger(30), 0, 0, codes);
    const std::array<std::int32_t, 3> three = {4, 5, 6};
    runner->RunTriggerWithInts(GetScriptTrigger(30), 1, 0, three);
    ASSERT_EQ(g_triggerRuns.size(), 2u);
    EXPECT_EQ(g_triggerRuns[0].script, 50);
    EXPECT_EQ(g_triggerRuns[0].ints, codes);
    EXPECT_EQ(g_triggerRuns[1].ints, (std::vector<std::int32_t>{4, 5}));

    // Behind a suspended script the list waits with its own copy.
    g_triggerRuns.clear();
    g_suspensionsLeft = 1;
    runner->RunTriggerNoArgs(GetScriptTrigger(10), 1, 0);
    ASSERT_EQ(runner->m_suspended.size(), 1u);
    {
        std::vector<std::int32_t> transient = {static_cast<std::int32_t>(0x80000003u), 9};
        runner->RunTriggerWithInts(GetScriptTrigger(30), 1, 0, transient);
        transient.assign(2, 0);
    }
    EXPECT_EQ(runner->GetListTriggerQueueSize(), 1u);
    EXPECT_TRUE(g_triggerRuns.empty());
    runner->Tick();
    ASSERT_EQ(g_triggerRuns.size(), 1u);
    EXPECT_EQ(g_triggerRuns[0].ints, (std::vector<std::int32_t>{static_cast<std::int32_t>(0x80000003u), 9}));
    EXPECT_EQ(runner->GetContextsInUse(), 0u);

    // No script for the key, or no trigger: nothing runs or waits.
    runner->RunTriggerWithInts(GetScriptTrigger(30), 2, 0, three);
    runner->RunTriggerWithInts(nullptr, 0, 0, three);
    EXPECT_EQ(runner->GetListTriggerQueueSize(), 0u);
    EXPECT_EQ(g_triggerRuns.size(), 1u);
}

}  // namespace
}  // namespace kor::game::testing
