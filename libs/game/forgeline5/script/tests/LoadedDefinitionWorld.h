#pragma once

#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/script/ScriptDefinitions.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace kor::game::testing {

// The definition manager loaded over the in-memory definition world, for tests that need real
// definitions: varbit 0 is bits 3..5 of variable 0 of domain 0 (a flagged type-1 variable whose
// default is -1); the quest list has records without requirements.
struct LoadedDefinitionWorld {
    // Loads the manager with the world (made with the options) and the extra archives (a test
    // failure when it does not load); the variable definitions over it follow.
    void Load(const std::vector<content::testing::SyntheticArchive>& extra = {},
              const config::testing::DefinitionWorldOptions& options = {})
    {
        archives = config::RegisterArchives(std::nullopt, nullptr);
        for (const auto& archive : config::testing::MakeDefinitionWorld(options))
            content.AddArchive(archive);
        for (const auto& archive : extra)
            content.AddArchive(archive);
        content.SetMasterArchiveCount(config::kArchiveGlobalCount);
        std::vector<std::int32_t> policies(config::kConfigTypeCount, 2);
        manager = std::make_unique<config::DefinitionManager>(content, nullptr, nullptr, 1, nullptr, policies, true);
        for (int tick = 1; tick <= 300; ++tick) {
            content.SetTick(static_cast<std::uint64_t>(tick));
            manager->Update();
            if (manager->GetState() == config::DefinitionManager::kLoaded && manager->GetProgress() >= 75.0f)
                break;
        }
        EXPECT_EQ(manager->GetState(), config::DefinitionManager::kLoaded);
        definitions = std::make_unique<ManagerScriptDefinitions>(*manager);
    }
    // Varbit 0 of the world, checked to have its base variable.
    shared_ptr<config::VarBitType> Varbit0()
    {
        shared_ptr<config::VarBitType> varbit = definitions ? definitions->GetVarBit(0) : nullptr;
        EXPECT_TRUE(varbit && varbit->GetBaseVariable());
        return varbit;
    }
    // Drops what Load made.
    void Unload()
    {
        definitions.reset();
        manager.reset();
        archives.reset();
    }

    std::unique_ptr<config::RegisteredArchives> archives;
    config::testing::FakeKx5Client content;
    std::unique_ptr<config::DefinitionManager> manager;
    std::unique_ptr<ManagerScriptDefinitions> definitions;
};

}  // namespace kor::game::testing
