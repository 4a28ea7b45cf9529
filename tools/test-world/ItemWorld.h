#pragma once

#include "game/forgeline5/config/testing/DefinitionWorld.h"

#include <cstdint>

namespace kor::testworld {

// The world's item, kWorldItem "Lantern oil" (stackable), belongs to quests kFirstQuest (its menu
// icon the click-cross set, kQuestIconSprite) and kSecondQuest (no icon). The gameplay defaults name
// the world's font as the first standard font (item amounts) and kWikiSprite and kWikiCursor for
// the menu's "Wiki" entries; the rest of that record is the definition world's (six mark slots).
// A component showing the item offers "Wiki" with its name and the quest's icon on its options.
constexpr std::int32_t kWorldItem = 1;
constexpr const char* kWorldItemName = "Lantern oil";
constexpr std::int32_t kFirstQuest = 0;
constexpr std::int32_t kSecondQuest = 1;
constexpr std::int32_t kQuestIconSprite = 1;
constexpr std::int32_t kWikiSprite = 2;
constexpr std::int32_t kWikiCursor = 1;

// Beside them "Lantern glass" and "Lantern wick": the login screen's search for kItemSearchText
// finds four lanterns, "Empty lantern" first. Quest kOilQuest, kOilQuestName, counts as started on
// varbit 0 (bits 3-5 of player variable 0, whose default -1 gives 7) and finishes at 9.
// Achievements kFirstLight ("First light", 5 points, stat 0 at level 1) and kOilBaron ("Oil baron",
// 10 points, kFirstLight complete) stand in category kAchievementCategory.
constexpr const char* kItemSearchText = "lantern";
constexpr std::int32_t kItemSearchCount = 4;
constexpr const char* kFirstFoundItem = "Empty lantern";
constexpr std::int32_t kOilQuest = 2;
constexpr const char* kOilQuestName = "Oil run";
constexpr std::int32_t kFirstLight = 0;
constexpr std::int32_t kOilBaron = 1;
constexpr std::int32_t kAchievementCategory = 1;

// Puts the items (archive 19, each with model kItemModel of ModelWorld.h), the quests (config type
// 35), the achievements (archive 57) and the gameplay defaults (archive 28, file 3) into the
// definition world's options.
void AddItemDefinitions(config::testing::DefinitionWorldOptions& options);

}  // namespace kor::testworld
