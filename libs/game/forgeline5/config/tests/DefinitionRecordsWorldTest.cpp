/*
 * Loads a DefinitionManager from a generated definition world served by a fake client, then checks
 * sample fields from many record types, the defaults records and the quick chat lists. SetUp fills
 * the client and chooses a policy for each type, Load ticks the manager until it is ready, and Get
 * fetches one definition through the typed policy of its list. Load has to succeed before the
 * first Get, because Get expects a Ready status.
 */
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <gtest/gtest.h>

#include <optional>

namespace kor::config {
namespace {

// The definition manager over the definition world with the client's policies: once loaded, every
// list of the types decoded here answers decoded definitions.
class RecordsWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        archives = RegisterArchives(std::nullopt, nullptr);
        testing::DefinitionWorldOptions options;
        // The highest id requested below is 3, so a smaller number here would leave some lookups
        // without a record.
        options.perType = 4;
        for (const auto& archive : testing::MakeDefinitionWorld(options))
            content.AddArchive(archive);
        content.SetMasterArchiveCount(kArchiveGlobalCount);
        // Indexed by type number: policy 2 throughout, except policy 1 for type 34 and policy 3
        // for type 83. The map scene lookup below (type 34) thus takes a different path from the
        // other typed lookups.
        std::vector<std::int32_t> policies(kConfigTypeCount, 2);
        policies[34] = 1;
        policies[83] = 3;
        manager = std::make_unique<DefinitionManager>(content, nullptr, nullptr, 1, nullptr, policies, true);
    }

    // Advances the client's tick before each update and returns true at the first tick that meets
    // both conditions. The limit of 200 ticks turns a stalled load into a failed test instead of
    // an endless loop.
    bool Load()
    {
        for (std::uint64_t tick = 1; tick <= 200; ++tick) {
            content.SetTick(tick);
            manager->Update();
            // The loaded state alone is not enough: ticking goes on until the progress has also
            // reached 75.
            if (manager->GetState() == DefinitionManager::kLoaded && manager->GetProgress() >= 75.0f)
                return true;
        }
        return false;
    }

    // Type and Def must belong together. If the list is missing or has no policy for Def, status
    // stays null, the expectation fails with the type number and the returned handle is empty.
    template <class Def>
    shared_ptr<Def> Get(std::int32_t type, std::int32_t id)
    {
        DefinitionList* list = manager->GetList(type);
        DefinitionCachePolicy<Def>* policy = list ? list->GetPolicyOf<Def>() : nullptr;
        const LoadResult* status = nullptr;
        shared_ptr<Def> definition = policy ? policy->Get(id, &status) : shared_ptr<Def>();
        EXPECT_TRUE(status && status->IsReady()) << type;
        return definition;
    }

    // Members are destroyed in reverse order, so the manager goes before the client it was built
    // on, and the archive registrations go last.
    std::unique_ptr<RegisteredArchives> archives;
    testing::FakeKx5Client content;
    std::unique_ptr<DefinitionManager> manager;
};

TEST_F(RecordsWorldTest, LoadedListsAnswerDecodedDefinitions)
{
    // A fatal check, so no lookup runs against a manager that has not finished loading.
    ASSERT_TRUE(Load());
    EXPECT_EQ(Get<FloorUnderlayType>(1, 1)->textureId, 7);
    EXPECT_NE(Get<FloorOverlayType>(4, 0)->colour, 0);
    EXPECT_EQ(Get<ParamType>(11, 1)->GetDefaultInt(), 5);
    EXPECT_EQ(Get<QuestType>(35, 0)->points, 2);
    EXPECT_EQ(Get<QuestType>(35, 0)->listName, "Q");
    EXPECT_EQ(Get<DbTableType>(40, 0)->name.GetString(), "T");
    EXPECT_EQ(Get<DbRowType>(41, 1)->tableId, 3);
    EXPECT_EQ(Get<OverheadMarkType>(46, 0)->FormatAmount(12), "12");
    EXPECT_EQ(Get<OverheadBarType>(72, 0)->displayTime, 9);
    EXPECT_TRUE(Get<AnimMaskType>(77, 0)->HasData());
    // Starts false, so the later check proves that Lookup itself reported the hit.
    bool found = false;
    EXPECT_EQ(Get<EnumType>(8, 3)->Lookup(found, 1).GetInt32(), 70);
    EXPECT_TRUE(found);
    EXPECT_EQ(Get<EffectAnimType>(13, 2)->lightness, 54);
    EXPECT_EQ(Get<ParamRecordType>(26, 0)->GetParamInt(1, nullptr), 42);
    EXPECT_EQ(Get<InventoryType>(5, 1)->size, 28);
    EXPECT_EQ(Get<LightType>(31, 0)->kind, 3);
    EXPECT_EQ(Get<MapSceneType>(34, 2)->sprite, 6);
    EXPECT_EQ(Get<MapElementType>(36, 0)->text, "M");
    const auto loc = Get<LocType>(6, 3);
    EXPECT_EQ(loc->RotatedSizeX(1), 3);
    EXPECT_EQ(loc->interactable, 0);
    const auto npc = Get<NpcType>(9, 2);
    EXPECT_EQ(npc->combatLevel, 12);
    EXPECT_EQ(npc->levelComparison, 1);
    EXPECT_TRUE(dynamic_cast<NpcTypeList*>(manager->GetList(9))->HasFullContent());

    // The lookups the requirement checks use.
    ManagerDefinitionSource source(*manager);
    // These lookups name no type number or policy; the source finds the list through the same
    // loaded manager.
    EXPECT_EQ(source.GetQuest(1)->points, 2);
    EXPECT_TRUE(source.GetVarBit(0));
    EXPECT_TRUE(source.GetVarType(0, 1));
    EXPECT_EQ(source.GetOverheadMark(1)->GetId(), 1);

    // Reported variables are collected in ascending order by the lists of domains 0 and 2 only.
    for (std::int32_t type : {60, 61, 62, 65, 80}) {
        // The cast gives null for a list of another class, so the next check covers both the
        // presence of the list and its class.
        const auto* variables = dynamic_cast<const VarTypeList*>(manager->GetList(type));
        ASSERT_NE(variables, nullptr);
        // Types 60 and 62 must report exactly 1, 2 and 3, which leaves out id 0. Types 61, 65 and
        // 80 must report nothing.
        const std::vector<std::int32_t> expected =
            type == 60 || type == 62 ? std::vector<std::int32_t>{1, 2, 3} : std::vector<std::int32_t>{};
        EXPECT_EQ(variables->GetReportIds(), expected) << type;
    }

    // Defaults files and quick chat.
    const auto* gameplay = dynamic_cast<const GameplayDefaults*>(manager->GetDefaultsRecord(3));
    ASSERT_NE(gameplay, nullptr);
    EXPECT_EQ(gameplay->markY.size(), 6u);
    const auto* levels = dynamic_cast<const LevelTables*>(manager->GetDefaultsRecord(9));
    ASSERT_NE(levels, nullptr);
    // The expected maximum is computed from the built-in table rather than written out, so it
    // follows that table. The at call throws if there are no entries, instead of reading past the
    // end.
    EXPECT_EQ(levels->entries.at(0).maximumValue, 10 * static_cast<std::int32_t>(LevelTables::BuiltInTable()[97]));
    EXPECT_EQ(dynamic_cast<const InputDefaults*>(manager->GetDefaultsRecord(7))->valueB4, 4);
    EXPECT_EQ(dynamic_cast<const ColourDefaults*>(manager->GetDefaultsRecord(10))->values[3], 7);
    EXPECT_EQ(dynamic_cast<const AppearanceLayout*>(manager->GetDefaultsRecord(6))->kindTwoSlots, 1);
    // Quick chat has its own accessors on the manager and is not reached through GetList with a
    // type number.
    EXPECT_EQ(manager->GetQuickChatCategories()->Get(0)->name, "M");
    EXPECT_EQ(manager->GetQuickChatPhrases()->Get(0)->DisplayText(), "Hi ...");
    EXPECT_FALSE(manager->GetQuickChatPhrases()->Get(1)->selectable);
}

}  // namespace
}  // namespace kor::config
