#include "game/forgeline5/script/tests/ScriptTestBench.h"

#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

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
        archives = config::RegisterArchives(std::nullopt, nullptr);
        for (const auto& archive : config::testing::MakeDefinitionWorld())
            content.AddArchive(archive);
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
        content.AddArchive(builder.Build());
        content.SetMasterArchiveCount(config::kArchiveGlobalCount);
        std::vector<std::int32_t> policies(config::kConfigTypeCount, 2);
        manager = std::make_unique<config::DefinitionManager>(content, nullptr, nullptr, 1, nullptr, policies, true);
        for (int tick = 1; tick <= 300; ++tick) {
            content.SetTick(static_cast<std::uint64_t>(tick));
            manager->Update();
            if (manager->GetState() == config::DefinitionManager::kLoaded && manager->GetProgress() >= 75.0f)
                break;
        }
        ASSERT_EQ(manager->GetState(), config::DefinitionManager::kLoaded);
        definitions = std::make_unique<ManagerScriptDefinitions>(*manager);
        cache = std::make_unique<ScriptCache>(&manager->GetScriptBytes(), definitions.get(), &content,
                                              config::GetArchiveGlobal(12));
        runner = std::make_unique<ScriptRunner>(client, cache.get(), definitions.get());
    }

    void TearDown() override
    {
        runner.reset();
        cache.reset();
        manager.reset();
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
    std::unique_ptr<config::RegisteredArchives> archives;
    FakeKx5Client content;
    std::unique_ptr<config::DefinitionManager> manager;
    std::unique_ptr<ManagerScriptDefinitions> definitions;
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
    content.ScriptIndex(12, FakeKx5Client::Answer::Pending, 1);
    EXPECT_EQ(cache->FindTriggerScript(status, 7, 3, -1), nullptr);
    EXPECT_TRUE(status->IsPending());
    content.ScriptIndex(12, FakeKx5Client::Answer::Failed, 1);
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

}  // namespace
}  // namespace kor::game::testing
