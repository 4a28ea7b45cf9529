/*
 * Runs a DefinitionManager against a fake content client, one tick at a time, from its start to
 * the state where the lists answer. The manager waits for archive indexes, creates the definition
 * lists, steps its loaders and reports a progress that normally ends at 75. Tests script delayed
 * answers, change the policies or leave out archives, then look at states, creation order and the
 * ticks of recorded requests. Script types, variable domains, compare operators and value handlers
 * are process-wide and exist only while a manager does, so the order in which managers are made
 * and dropped matters.
 */
#include "game/forgeline5/config/ArchiveLoaders.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kor::config {
namespace {

using testing::FakeKx5Client;

// One policy for each config type, indexed by the type number. Policy 0 gives a type no list at
// all, which some tests use by changing a copy of these values.
std::vector<std::int32_t> ClientPolicies()
{
    std::vector<std::int32_t> policies(kConfigTypeCount, 2);
    policies[34] = 1;
    policies[83] = 3;
    return policies;
}

// The client's archives registered, the definition world served, and a manager over them.
class DefinitionManagerTest : public ::testing::Test {
protected:
    // Makes no manager, so that a test can first script answers, filter archives or change
    // policies. Archives are registered before the manager exists.
    void SetUp() override
    {
        archives = RegisterArchives(std::nullopt, nullptr);
        for (const auto& archive : testing::MakeDefinitionWorld())
            content.AddArchive(archive);
        content.SetMasterArchiveCount(kArchiveGlobalCount);
    }

    // The new manager is built before the assignment destroys the old one, and both would then
    // share the process-wide tables. Tests that call this in a loop therefore reset the manager at
    // the end of each pass.
    DefinitionManager& Make(bool fullLoad = true, std::vector<std::int32_t> policies = ClientPolicies())
    {
        manager = std::make_unique<DefinitionManager>(content, nullptr, nullptr, 1, nullptr, std::move(policies),
                                                      fullLoad);
        return *manager;
    }

    // Updates until the state is reached and the lists are loaded (state 4 with every list done), at
    // most maxTicks; the ticks taken or -1.
    int RunUntilLoaded(int maxTicks = 200)
    {
        // This tick counts the passes of the loop and hides the member of the same name, which
        // Tick() advances.
        for (int tick = 1; tick <= maxTicks; ++tick) {
            Tick();
            // Progress is checked as well as the state, since the loaded state can begin before
            // the lists are done. A set-up whose progress ends below 75, as without loaders, would
            // run into -1 here.
            if (manager->GetState() == DefinitionManager::kLoaded && manager->GetProgress() >= 75.0f)
                return tick;
        }
        return -1;
    }

    void Tick()
    {
        // The clock moves before the update, so requests made during Update() carry the new tick
        // and can be compared with the member afterwards. The first update runs at tick 1.
        content.SetTick(++tick);
        manager->Update();
    }

    // Ticks of the requests of one operation for an archive.
    std::vector<std::uint64_t> AskTicks(const std::string& operation, std::uint32_t archive) const
    {
        std::vector<std::uint64_t> ticks;
        for (const auto& request : content.GetRequests())
            if (request.operation == operation && request.archive == archive)
                ticks.push_back(request.tick);
        return ticks;
    }

    // Members are destroyed in reverse order: first the manager, then the content it was given,
    // then the archive registration. Keep the declarations in this order.
    std::unique_ptr<RegisteredArchives> archives;
    FakeKx5Client content;
    std::unique_ptr<DefinitionManager> manager;
    std::uint64_t tick = 0;
};

TEST_F(DefinitionManagerTest, StartsUpThroughEveryStateInOrder)
{
    DefinitionManager& m = Make();
    EXPECT_EQ(m.GetProgress(), 1.0f);
    // Before loading a lookup gives an empty pointer and does not fail, even for a domain that
    // exists.
    EXPECT_FALSE(m.GetVarType(VarDomain::ById(0), 0));

    ASSERT_GT(RunUntilLoaded(), 0);
    EXPECT_EQ(m.GetProgress(), 75.0f);
    EXPECT_EQ(m.GetLoaderCount(), 0u);

    // The 27 lists of archive 2 in their order, then the lists of their own archives.
    const std::vector<std::int32_t> expected{11, 41, 40, 5,  69, 66, 67, 62, 65, 61, 60, 80, 32, 1,  4, 46, 72, 3,
                                             36, 34, 35, 77, 31, 29, 76, 33, 83, 8,  10, 13, 6,  9,  12, 26, 85};
    EXPECT_EQ(m.GetCreationOrder(), expected);
    EXPECT_NE(m.GetQuickChatCategories(), nullptr);
    EXPECT_NE(m.GetQuickChatPhrases(), nullptr);

    // Variable definitions answer only now, by their domain's list.
    const shared_ptr<VarType>& variable = m.GetVarType(VarDomain::ById(0), 1);
    ASSERT_TRUE(variable);
    EXPECT_EQ(variable->GetDomain(), VarDomain::ById(0));
    EXPECT_EQ(variable->GetScriptType(), ScriptVarType::ById(1));
    EXPECT_FALSE(m.GetVarType(VarDomain::ById(0), 99));
    EXPECT_FALSE(m.GetVarType(nullptr, 0));

    // A varbit resolves its base variable through the manager once the lists are loaded.
    auto* varbits = m.GetList(69)->GetPolicyOf<VarBitType>();
    ASSERT_NE(varbits, nullptr);
    const shared_ptr<VarBitType> varbit = varbits->Get(0);
    ASSERT_TRUE(varbit);
    // Compares the raw pointers: the varbit must hand out the very object the manager holds, not
    // an equal copy.
    EXPECT_EQ(varbit->GetBaseVariable().Get(), m.GetVarType(VarDomain::ById(0), 0).Get());
    game::PlainVarStore store;
    store.SetValue(varbit->GetBaseVariable(), game::ScriptValue(std::int32_t{0}));
    bool fitted = false;
    // The varbit starts at bit 3 of its base variable, so 7 is stored as 7 << 3 = 56 and reads
    // back as 7.
    store.SetVarbit(varbit, 7, &fitted);
    EXPECT_TRUE(fitted);
    EXPECT_EQ(store.GetVarbit(varbit), 7);
    ASSERT_NE(store.Find(0), nullptr);
    EXPECT_EQ(*store.Find(0), game::ScriptValue(std::int32_t{56}));
}

TEST_F(DefinitionManagerTest, StatesAdvanceOneByOne)
{
    DefinitionManager& m = Make();
    // Notes a state only when it differs from the last one seen after a tick. If one tick ran
    // through two states, the first would be missing from the list, so this also shows that no
    // state is passed over within a tick.
    std::vector<std::int32_t> seen{m.GetState()};
    for (int i = 0; i < 100 && m.GetProgress() < 75.0f; ++i) {
        Tick();
        if (seen.back() != m.GetState())
            seen.push_back(m.GetState());
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
}

TEST_F(DefinitionManagerTest, OwnArchiveListsComeWhileTheConfigArchiveWaits)
{
    // Holds back the index of archive 2 for its first six asks, so four ticks are not enough to
    // create the lists stored there.
    content.ScriptIndex(2, FakeKx5Client::Answer::Pending, 6);
    DefinitionManager& m = Make();
    for (int i = 0; i < 4; ++i)
        Tick();
    EXPECT_EQ(m.GetState(), DefinitionManager::kCreateLists);
    // Every list of its own archive but the sequences, which wait for type 77 of archive 2.
    EXPECT_EQ(m.GetCreationOrder(), (std::vector<std::int32_t>{8, 10, 13, 6, 9, 26, 85}));
    EXPECT_EQ(m.GetList(12), nullptr);
    EXPECT_EQ(m.GetList(11), nullptr);
    const float progress = m.GetProgress();
    // Seven lists made add 10 * 7 / 86, about 0.81, to the starting value of 1.
    EXPECT_FLOAT_EQ(progress, 1.0f + 10.0f * 7.0f / 86.0f);

    for (int i = 0; i < 4; ++i)
        Tick();
    const auto& order = m.GetCreationOrder();
    // Position of a type in the creation order; a type that was never created gets the position
    // past the end.
    const auto at = [&order](std::int32_t type) { return std::find(order.begin(), order.end(), type) - order.begin(); };
    ASSERT_NE(m.GetList(12), nullptr);
    EXPECT_LT(at(77), at(12));
    // The sequence list reads masks from the list of type 77.
    const auto* sequences = dynamic_cast<const kor::config::SeqTypeList*>(m.GetList(12));
    ASSERT_NE(sequences, nullptr);
    EXPECT_EQ(sequences->GetMaskList(), m.GetList(77));
    EXPECT_GE(m.GetState(), DefinitionManager::kCountWork);
}

TEST_F(DefinitionManagerTest, PolicyZeroTypesGetNoListAndHoldNothingBack)
{
    std::vector<std::int32_t> policies = ClientPolicies();
    // Type 41 comes second among the lists of archive 2 and type 8 first among those with their
    // own archive, so in both rows others have to move up past a gap.
    policies[41] = 0;
    policies[8] = 0;
    DefinitionManager& m = Make(true, policies);
    ASSERT_GT(RunUntilLoaded(), 0);
    EXPECT_EQ(m.GetList(41), nullptr);
    EXPECT_EQ(m.GetList(8), nullptr);
    EXPECT_NE(m.GetList(40), nullptr);
}

TEST_F(DefinitionManagerTest, WithoutFullLoadTheScriptAndFileArchivesAreLeftAlone)
{
    DefinitionManager& m = Make(false);
    ASSERT_GT(RunUntilLoaded(), 0);
    // The two loops use different archive sets because the two operations are separate: some
    // archives are asked for their index without a full load and some for readiness, and the sets
    // only partly overlap.
    for (std::uint32_t archive : {12u, 3u, 49u, 24u, 60u, 65u, 66u})
        EXPECT_TRUE(AskTicks("GetArchiveIndex", archive).empty()) << archive;
    for (std::uint32_t archive : {12u, 3u, 8u, 24u, 27u, 29u, 26u, 65u})
        EXPECT_TRUE(AskTicks("IsArchiveReady", archive).empty()) << archive;
    // Guards against an empty proof: readiness is still asked for other archives, so the silence
    // above means something.
    EXPECT_FALSE(AskTicks("IsArchiveReady", 13).empty());
    EXPECT_TRUE(m.GetScriptBytes().empty());
}

TEST_F(DefinitionManagerTest, RefusedIndexIsAskedAgainOnTheSeventhTick)
{
    // The first ask comes in state 1; the later ones from state 3, every tick but paced.
    content.ScriptIndex(13, FakeKx5Client::Answer::Pending, 3);
    Make();
    for (int i = 0; i < 40; ++i)
        Tick();
    // Three refusals and one success make four asks. The later gaps are exactly six ticks; the
    // first can be longer, because the second ask also has to wait for state 3.
    const std::vector<std::uint64_t> asks = AskTicks("IsArchiveReady", 13);
    ASSERT_EQ(asks.size(), 4u);
    EXPECT_GE(asks[1] - asks[0], 6u);
    EXPECT_EQ(asks[2] - asks[1], 6u);
    EXPECT_EQ(asks[3] - asks[2], 6u);
}

TEST_F(DefinitionManagerTest, ProgressStepsThroughItsStages)
{
    DefinitionManager& m = Make();
    bool sawEleven = false;
    for (int i = 0; i < 200 && m.GetProgress() < 75.0f; ++i) {
        Tick();
        const float progress = m.GetProgress();
        EXPECT_TRUE(std::isfinite(progress));
        if (m.GetState() == DefinitionManager::kWaitIndexes)
            sawEleven = sawEleven || progress >= 11.0f;
        // Variable lookups have to stay empty through all the states up to the wait for indexes,
        // even when the list may already have been created.
        if (m.GetState() <= DefinitionManager::kWaitIndexes) {
            EXPECT_FALSE(m.GetVarType(VarDomain::ById(2), 0));
        }
    }
    EXPECT_TRUE(sawEleven);
    EXPECT_EQ(m.GetProgress(), 75.0f);
}

TEST_F(DefinitionManagerTest, NoListsMeansNoDivisionByZero)
{
    // With every policy 0 no list is created, so a share counted per list would divide by zero.
    // Progress must stay finite and still end at 75.
    DefinitionManager& m = Make(true, std::vector<std::int32_t>(kConfigTypeCount, 0));
    for (int i = 0; i < 60; ++i) {
        Tick();
        ASSERT_TRUE(std::isfinite(m.GetProgress())) << "tick " << i;
    }
    EXPECT_EQ(m.GetProgress(), 75.0f);
}

TEST_F(DefinitionManagerTest, NoLoadersMeansNoDivisionByZero)
{
    // Without the loaders' archives nothing is counted for them: the loader part has a divisor of 0.
    std::vector<std::uint8_t> filter(kArchiveGlobalCount, 1);
    for (std::uint32_t archive : {28u, 58u, 59u, 61u, 62u})
        filter[archive] = 0;
    // Ends the first registration before the second begins; a plain assignment would make the new
    // one while the old one still stood.
    archives.reset();
    archives = RegisterArchives(std::span<const std::uint8_t>(filter), nullptr);
    DefinitionManager& m = Make(false);
    for (int i = 0; i < 60; ++i) {
        Tick();
        ASSERT_TRUE(std::isfinite(m.GetProgress())) << "tick " << i;
    }
    EXPECT_EQ(m.GetLoaderCount(), 0u);
    // The 30 points of the loader part are never earned, so progress stops at 75 - 30 = 45. For
    // this reason the test runs a fixed number of ticks and does not use RunUntilLoaded.
    EXPECT_EQ(m.GetProgress(), 45.0f);
}

TEST_F(DefinitionManagerTest, ResetAfterLoadingAsksNoSettledArchiveAgain)
{
    DefinitionManager& m = Make();
    ASSERT_GT(RunUntilLoaded(), 0);
    m.Reset();
    EXPECT_EQ(m.GetState(), DefinitionManager::kStart);
    EXPECT_TRUE(m.GetScriptBytes().empty());
    EXPECT_EQ(m.GetList(11), nullptr);
    // Cleared after the reset, so the count below covers the second start alone. Archives that
    // were settled in the first run need no new readiness check.
    content.ClearRequests();
    ASSERT_GT(RunUntilLoaded(), 0);
    EXPECT_EQ(content.CountRequests("IsArchiveReady"), 0u);
    EXPECT_TRUE(m.GetVarType(VarDomain::ById(0), 0));
}

// A domain the manager keeps no list for: ids past the ten it has room for.
class UnlistedDomain final : public VarDomain {
public:
    explicit UnlistedDomain(std::int32_t id) : VarDomain(id, GetTypeDescriptor(60), false) {}
    // Gives a reference to a member, so the value is good for as long as the domain object.
    const game::ScriptValue& GetDefaultValue(const VarType&) const override { return m_none; }

private:
    game::ScriptValue m_none;
};

TEST_F(DefinitionManagerTest, VariableLookupsAnswerOnlyWhileLoadedUnderEveryPolicy)
{
    for (std::int32_t policy : {1, 2, 3}) {
        SCOPED_TRACE("policy " + std::to_string(policy));
        std::vector<std::int32_t> policies = ClientPolicies();
        policies[60] = policy;
        DefinitionManager& m = Make(true, policies);
        // Fetched anew in each pass and after Make, because the domains come and go with the
        // manager; a pointer from the pass before would dangle.
        const VarDomain* domain = VarDomain::ById(0);
        // Asked until it answers: a bounded cache requests the file on the first ask.
        const auto variableOne = [&] {
            for (int ask = 0; ask < 20 && !m.GetVarType(domain, 1); ++ask)
                Tick();
            // A plain pointer that does not keep the definition alive. It must not be used after a
            // reset, so the test asks for it again once the lists are back.
            return m.GetVarType(domain, 1).Get();
        };
        EXPECT_FALSE(m.GetVarType(domain, 1));
        ASSERT_GT(RunUntilLoaded(), 0);
        const VarType* variable = variableOne();
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->GetId(), 1);
        EXPECT_EQ(variable->GetDomain(), domain);
        // -1 and 10 lie just outside the ten domains with room, 0 to 9; the larger ids would reach
        // far past them if the range were not checked.
        for (std::int32_t id : {-1, 10, 255, 1000000}) {
            const UnlistedDomain unlisted(id);
            EXPECT_FALSE(m.GetVarType(&unlisted, 1)) << "domain " << id;
        }

        // A reset drops the lists: nothing answers until they are loaded again.
        m.Reset();
        EXPECT_FALSE(m.GetVarType(domain, 1));
        Tick();
        EXPECT_FALSE(m.GetVarType(domain, 1));
        ASSERT_GT(RunUntilLoaded(), 0);
        variable = variableOne();
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->GetId(), 1);
        // Has to come before the next Make, which would otherwise build the new manager next to
        // the old one.
        manager.reset();
    }
}

TEST_F(DefinitionManagerTest, ResetDuringStartUpDropsTheRunningLoaders)
{
    // The scripts keep their loader busy across the reset.
    content.ScriptContent(12, 3, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 12);
    DefinitionManager& m = Make();
    for (int i = 0; i < 5; ++i)
        Tick();
    // Makes sure that the reset really hits running loaders; with none left the test would prove
    // nothing.
    ASSERT_GT(m.GetLoaderCount(), 0u);
    m.Reset();
    EXPECT_EQ(m.GetLoaderCount(), 0u);
    ASSERT_GT(RunUntilLoaded(), 0);
    // One set of loaders counted: the progress ends exactly at the full mark.
    EXPECT_EQ(m.GetProgress(), 75.0f);
    ASSERT_EQ(m.GetScriptBytes().size(), 4u);
    // Group 3 was the one held back, so its bytes show that the second start really loaded it.
    EXPECT_TRUE(m.GetScriptBytes()[3]);
}

TEST_F(DefinitionManagerTest, LoaderBehindAFinishedOneIsSteppedInTheSameTick)
{
    // The script loader (first) finishes long before the interface-file loader behind it.
    content.ScriptContent(3, 1, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 20);
    DefinitionManager& m = Make();
    Tick();
    // The count after the first tick is the full set of loaders. The loop below stops in the tick
    // in which the first of them is removed.
    const std::size_t made = m.GetLoaderCount();
    ASSERT_GT(made, 2u);
    for (int i = 0; i < 100 && m.GetLoaderCount() == made; ++i)
        Tick();
    ASSERT_LT(m.GetLoaderCount(), made);
    const std::vector<std::uint64_t> prepared = AskTicks("PrepareArchive", 3);
    ASSERT_FALSE(prepared.empty());
    // The last request for archive 3 must carry the current tick. If removing a finished loader
    // made the loop skip the one that moved into its place, that request would date from the tick
    // before.
    EXPECT_EQ(prepared.back(), tick);
}

TEST_F(DefinitionManagerTest, LoadersAreMadeInTheirOrder)
{
    for (bool fullLoad : {true, false}) {
        SCOPED_TRACE(fullLoad ? "full load" : "partial load");
        content.ClearRequests();
        Make(fullLoad);
        Tick();
        Tick();
        // The first step of each loader asks for its reference table, in the loaders' order.
        std::vector<std::uint32_t> order;
        // Keeps the first request for an archive in the latest tick and drops repeats. The member
        // tick keeps growing over both passes, so requests of earlier ticks are not mixed in.
        for (const auto& request : content.GetRequests())
            if (request.tick == tick && request.operation == "GetArchiveIndex" &&
                std::find(order.begin(), order.end(), request.archive) == order.end())
                order.push_back(request.archive);
        // A partial load leaves out the first seven loaders and keeps the other six in the same
        // order.
        const std::vector<std::uint32_t> expected =
            fullLoad ? std::vector<std::uint32_t>{12, 3, 49, 24, 60, 65, 66, 61, 58, 59, 62, 28, 2}
                     : std::vector<std::uint32_t>{61, 58, 59, 62, 28, 2};
        // Compares only the front of the list, since other parts of the manager may ask for
        // indexes in the same tick. The minimum keeps the copy in bounds when fewer requests came,
        // and the comparison then fails in the normal way.
        EXPECT_EQ(std::vector<std::uint32_t>(order.begin(), order.begin() + std::min(order.size(), expected.size())),
                  expected);
        manager.reset();
    }
}

TEST_F(DefinitionManagerTest, ProcessWideObjectsLiveWithTheManager)
{
    Make();
    EXPECT_EQ(ScriptVarType::CountById(), 109u);
    EXPECT_NE(VarDomain::ById(9), nullptr);
    EXPECT_NE(CompareOperator::ById(5), nullptr);
    EXPECT_NE(GetValueTypeHandler(3), nullptr);
    // Destroying the manager empties all four tables. Pointers taken from them earlier are dead
    // from here on, and new lookups give null.
    manager.reset();
    EXPECT_EQ(ScriptVarType::CountById(), 0u);
    EXPECT_EQ(VarDomain::ById(9), nullptr);
    EXPECT_EQ(CompareOperator::ById(5), nullptr);
    EXPECT_EQ(GetValueTypeHandler(3), nullptr);
}

}  // namespace
}  // namespace kor::config
