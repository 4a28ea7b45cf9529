#pragma once

#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/QuestType.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "sk2client/client/Client.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kor::testing {

// A definition manager over the small definition world with:
// - items 0 "Coins" (stackable), 1 "Sword" (quests 0 and 1), 2 "Arrow" (stack mode 2);
// - quests 0 (menu icon kQuestIcon) and 1 (no icon); parameters 0 and 1 integer, default 5;
// - gameplay defaults: amounts below 100,000 in 0x00000001, thousands in 0x00ABCDEF, millions in
//   0xFF000003; standard fonts 11 to 23; wiki sprite kWikiSprite and cursor kWikiCursor.
// Items 0 to 2, quests and parameters 0 and 1 are fetched (or found missing) before the tests ask
// (Load).
class ItemWorldFixture : public ::testing::Test {
protected:
    static constexpr std::int32_t kQuestIcon = 77;
    static constexpr std::int32_t kWikiSprite = 900;
    static constexpr std::int32_t kWikiCursor = 3;

    // The definitions in the world; a derived fixture may put others.
    virtual void AddDefinitions(config::testing::DefinitionWorldOptions& options)
    {
        options.ownArchiveFiles[19] = {
            {2, 'C', 'o', 'i', 'n', 's', 0, 11, 0},
            {2, 'S', 'w', 'o', 'r', 'd', 0, 132, 2, 0, 0, 0, 1, 0},
            {2, 'A', 'r', 'r', 'o', 'w', 0, 165, 0},
        };
        options.configFiles[35] = {{1, 0, 'Q', 0, 17, 0, kQuestIcon, 0}, {1, 0, 'R', 0, 0}};
        std::vector<std::uint8_t> gameplay{17, 0x00, 0x00, 0x00, 0x01, 18, 0x00, 0xAB, 0xCD, 0xEF,
                                           19, 0xFF, 0x00, 0x00, 0x03, 22};
        for (std::uint8_t font = 11; font <= 16; ++font)
            gameplay.insert(gameplay.end(), {0, font});
        gameplay.insert(gameplay.end(), {0, 0});  // the flag offsets
        for (std::uint8_t font = 17; font <= 23; ++font)
            gameplay.insert(gameplay.end(), {0, font});
        gameplay.insert(gameplay.end(), {29, 0, 0, kWikiSprite >> 8, kWikiSprite & 0xFF, 0, 0, 0, kWikiCursor, 0});
        options.defaultsGroups[3] = gameplay;
    }

    void SetUp() override
    {
        archives = config::RegisterArchives(std::nullopt, nullptr);
        config::testing::DefinitionWorldOptions options;
        AddDefinitions(options);
        for (const auto& archive : config::testing::MakeDefinitionWorld(options))
            content.AddArchive(archive);
        content.SetMasterArchiveCount(config::kArchiveGlobalCount);
        const auto policies = Client::BuildCachingPolicies();
        manager = std::make_unique<config::DefinitionManager>(
            content, nullptr, nullptr, 1, nullptr, std::vector<std::int32_t>(policies.begin(), policies.end()), true);
    }

    // Loads the manager and fetches the items, quests and parameters.
    void Load()
    {
        std::uint64_t tick = 1;
        for (; tick <= 200 && manager->GetState() != config::DefinitionManager::kLoaded; ++tick)
            Step(tick);
        ASSERT_EQ(manager->GetState(), config::DefinitionManager::kLoaded);
        auto* items = dynamic_cast<config::ItemTypeList*>(manager->GetList(10));
        ASSERT_NE(items, nullptr);
        // Every lookup settled: found, or known to be missing.
        const auto fetched = [&] {
            bool all = true;
            const auto settled = [&all](bool found, const LoadResult* status) {
                all = all && (found || (status && status->IsFailed()));
            };
            for (std::int32_t id = 0; id < 3; ++id) {
                const LoadResult* status = nullptr;
                settled(static_cast<bool>(items->Get(id, &status)), status);
            }
            for (std::int32_t id = 0; id < 2; ++id) {
                const LoadResult* status = nullptr;
                settled(static_cast<bool>(Policy<config::QuestType>(35)->Get(id, &status)), status);
                settled(static_cast<bool>(Policy<config::ParamType>(11)->Get(id, &status)), status);
            }
            return all;
        };
        for (; tick <= 400 && !fetched(); ++tick)
            Step(tick);
        ASSERT_TRUE(fetched());
    }
    void Step(std::uint64_t tick)
    {
        content.SetTick(tick);
        manager->Update();
    }
    template <class Def>
    config::DefinitionCachePolicy<Def>* Policy(std::int32_t configType) const
    {
        config::DefinitionList* list = manager->GetList(configType);
        return list ? list->GetPolicyOf<Def>() : nullptr;
    }

    std::unique_ptr<config::RegisteredArchives> archives;
    config::testing::FakeKx5Client content;
    std::unique_ptr<config::DefinitionManager> manager;
};

}  // namespace kor::testing
