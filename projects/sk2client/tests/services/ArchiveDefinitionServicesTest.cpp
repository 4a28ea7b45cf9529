/*
 * Tests the client's definition services in three steps: registering archives from a flag array,
 * building the manager part with no content client, and running that part over a fake one. What a
 * call creates lives as long as the handle it returns, so dropping a handle is how the tests undo
 * it. In the last test the content client is set up first, the part is then ticked until it
 * reports ready, and only then are its lists queried.
 */
#include "sk2client/services/ArchiveDefinitionServices.h"

#include "core/testing/CapturedLog.h"
#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/PlayerAppearance.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "sk2client/client/Client.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/DefinitionManagerSide.h"
#include "sk2client/services/ShellSides.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace {

TEST(ArchiveDefinitionServicesTest, TheClientFilterRegistersFortyArchivesUntilThePartGoes)
{
    kor::ClientServices services = kor::DefaultClientServices();
    ASSERT_EQ(services.definitions, &kor::GetArchiveDefinitionServices());

    // 66 of the 67 flags are set, yet the log line expected below says 40, so the count is not
    // simply the number of set flags.
    std::array<std::uint8_t, 67> flags;
    flags.fill(1);
    flags[64] = 0;
    // Capture has to start before the registration, since the count is read only from the line
    // logged there.
    auto& log = kor::core::testing::CapturedLog::Start();
    kor::SubsystemHandle part = services.definitions->RegisterArchives(flags);
    const auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("definitions: registered 40 archives"), std::string::npos);
    ASSERT_NE(kor::config::GetArchiveGlobal(2), nullptr);
    EXPECT_EQ(kor::config::GetArchiveGlobal(52)->priority, 3);  // no settings record
    EXPECT_EQ(kor::config::GetArchiveGlobal(55)->priority, 3);
    // The registered archives last only as long as this handle: once it goes, the lookup by id
    // answers null again.
    part.reset();
    EXPECT_EQ(kor::config::GetArchiveGlobal(2), nullptr);
}

// Without the program's content client (the null content form) the manager part stays empty.
TEST(ArchiveDefinitionServicesTest, NoContentClientKeepsTheEmptyPart)
{
    const auto policies = kor::Client::BuildCachingPolicies();
    kor::DefinitionSetup setup;
    setup.cachingPolicies = policies;
    kor::SubsystemHandle part = kor::GetArchiveDefinitionServices().CreateDefinitionManager(setup);
    // The handle itself is not null, so a null check cannot tell the empty part from a real one;
    // the cast on the next line can.
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(dynamic_cast<kor::DefinitionManagerPart*>(part.get()), nullptr);
}

// The client's part over the definition world: the client's policies reach the manager, the tick
// loads it to ready at 75 per cent, Reset starts over, and the answers it has no list for are none.
TEST(ArchiveDefinitionServicesTest, ManagerPartLoadsTheDefinitionWorldAndStartsOverOnReset)
{
    // Locals are destroyed in reverse order, so being declared first keeps this result alive until
    // the part and the content client are gone.
    auto archives = kor::config::RegisterArchives(std::nullopt, nullptr);
    kor::config::testing::FakeKx5Client content;
    for (const auto& archive : kor::config::testing::MakeDefinitionWorld())
        content.AddArchive(archive);
    content.SetMasterArchiveCount(kor::config::kArchiveGlobalCount);
    const auto policies = kor::Client::BuildCachingPolicies();
    kor::DefinitionSetup setup;
    setup.languageId = 1;
    setup.cachingPolicies = policies;

    kor::SubsystemHandle handle = kor::MakeDefinitionManagerPart(content, setup);
    auto* part = dynamic_cast<kor::DefinitionManagerPart*>(handle.get());
    ASSERT_NE(part, nullptr);
    kor::config::DefinitionManager* manager = part->GetManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->IsFullLoad());
    // Comparing addresses shows that the manager uses the caller's client and not a copy, so the
    // client must outlive the part.
    EXPECT_EQ(&manager->GetContent(), &content);

    // Returns the tick that reached ready, or -1 after 200 ticks, so any result above 0 is
    // success. Each run counts from 1 again.
    const auto runUntilReady = [&] {
        for (int tick = 1; tick <= 200; ++tick) {
            content.SetTick(static_cast<std::uint64_t>(tick));
            part->Update();
            if (part->IsReady())
                return tick;
            // Loaded state alone is not ready while lists or loaders still work.
            if (manager->GetState() == kor::config::DefinitionManager::kLoaded) {
                EXPECT_LT(part->GetProgress(), 75.0f);
            }
        }
        return -1;
    };
    EXPECT_FALSE(part->IsReady());
    EXPECT_FLOAT_EQ(part->GetProgress(), 1.0f);
    ASSERT_GT(runUntilReady(), 0);
    EXPECT_FLOAT_EQ(part->GetProgress(), 75.0f);
    ASSERT_NE(manager->GetList(1), nullptr);
    for (std::size_t type = 0; type < policies.size(); ++type) {
        // The index into the policies is also the type id, and policy 0 means the manager makes no
        // list for it.
        if (policies[type] == 0) {
            EXPECT_EQ(manager->GetList(static_cast<std::int32_t>(type)), nullptr) << "type " << type;
        }
    }

    // The sequence list bakes on the default pool; appearances read the same manager.
    auto* sequences = dynamic_cast<kor::config::SeqTypeList*>(manager->GetList(12));
    ASSERT_NE(sequences, nullptr);
    ASSERT_NE(sequences->GetResources().GetLoaders(), nullptr);
    EXPECT_EQ(&sequences->GetResources().GetLoaders()->GetBakePool(), kor::ThreadPool::Instance());
    ASSERT_NE(part->GetAppearanceSources(), nullptr);
    EXPECT_EQ(&part->GetAppearanceSources()->GetLayout(), manager->GetDefaultsRecord(6));
    kor::ThreadPool::DestroyDefault();

    EXPECT_TRUE(part->AreWorldMapAreasLoaded());
    EXPECT_TRUE(part->GetAchievements().empty());
    EXPECT_EQ(part->GetClientEffect(5), 0);
    EXPECT_EQ(part->GetLoginMusicTrack(), -1);
    part->ClearRequests(true);
    part->SetLanguage(2);

    // The manager object survives a reset, so the pointer taken earlier still reads its state, and
    // a second run must reach ready again.
    part->Reset();
    EXPECT_FALSE(part->IsReady());
    EXPECT_EQ(manager->GetState(), kor::config::DefinitionManager::kStart);
    EXPECT_GT(runUntilReady(), 0);
}

}  // namespace
