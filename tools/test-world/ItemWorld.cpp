#include "test-world/ItemWorld.h"

#include "content/testing/BigEndian.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "test-world/MenuWorld.h"
#include "test-world/ModelWorld.h"
#include "test-world/SpriteWorld.h"

#include <string>
#include <vector>

namespace kor::testworld {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutText(Bytes& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Ids below 0x8000 take two bytes, as the decoders' smart ids.
void PutSmallId(Bytes& out, std::int32_t id)
{
    out.push_back(static_cast<std::uint8_t>(id >> 8));
    out.push_back(static_cast<std::uint8_t>(id));
}

Bytes ItemRecord(const std::string& name, const std::vector<std::int32_t>& quests, bool stackable)
{
    Bytes record{1};
    PutSmallId(record, kItemModel);
    record.push_back(2);
    PutText(record, name);
    if (stackable)
        record.push_back(11);
    if (!quests.empty()) {
        record.push_back(132);
        record.push_back(static_cast<std::uint8_t>(quests.size()));
        for (std::int32_t quest : quests)
            PutSmallId(record, quest);
    }
    record.push_back(0);
    return record;
}

Bytes QuestRecord(const std::string& name, std::int32_t icon)
{
    Bytes record{1, 0};  // versioned name
    PutText(record, name);
    if (icon != -1) {
        record.push_back(17);
        PutSmallId(record, icon);
    }
    record.push_back(0);
    return record;
}

// A quest whose progress is one varbit, from start to end.
Bytes ProgressQuestRecord(const std::string& name, std::int32_t varbit, std::int32_t start, std::int32_t end)
{
    config::testing::RecordWriter record;
    record.U8(1).VersionedString(name).U8(4).U8(1).U16(static_cast<std::uint32_t>(varbit)).I32(start).I32(end);
    return record.End().Take();
}

// An achievement of the category with its points and one requirement: stat 0 at a level, or
// another achievement complete.
Bytes AchievementRecord(const std::string& name, std::int32_t points, std::int32_t statLevel, std::int32_t required)
{
    config::testing::RecordWriter record;
    record.U8(1).VersionedString(name).U8(3).U16(kAchievementCategory).U8(5).U8(static_cast<std::uint32_t>(points));
    if (required >= 0)
        record.U8(15).SmartNumber(1).U8(0).U16(static_cast<std::uint32_t>(required));
    else
        record.U8(12).SmartNumber(1).U8(0).U8(static_cast<std::uint32_t>(statLevel)).VersionedString("").SmartNumber(1).U16(0);
    return record.End().Take();
}

Bytes GameplayDefaults()
{
    Bytes record{3, 6};  // six mark slots
    record.push_back(22);
    PutSmallId(record, kMenuFont);  // the first standard font
    // Fields 1 to 5: fields 3 (the hints' icons in the game view) and 4 (the minimap's) name the hint
    // marker, field 5 the walk destination's flag.
    for (int field = 1; field < 6; ++field)
        PutSmallId(record, field == 3 || field == 4 ? kHintMarkerSet : field == 5 ? kMapFlagSet : 0x7FFF);
    record.insert(record.end(), {0, 0});  // the destination flag's offsets
    // Fields 8 to 14: field 9 names the minimap's map dots, 10 the inline images of marked-up text,
    // 14 the hint's edge arrow.
    for (int field = 8; field < 15; ++field)
        PutSmallId(record, field == 9    ? kMapDotSet
                           : field == 10 ? kInlineImageSet
                           : field == 14 ? kHintArrowSet
                                         : 0x7FFF);
    record.push_back(29);
    content::testing::PutBigEndian32(record, kWikiSprite);
    content::testing::PutBigEndian32(record, kWikiCursor);
    record.push_back(0);
    return record;
}

}  // namespace

void AddItemDefinitions(config::testing::DefinitionWorldOptions& options)
{
    auto& items = options.ownArchiveFiles[19];
    items = {ItemRecord(kFirstFoundItem, {}, false), ItemRecord(kWorldItemName, {kFirstQuest, kSecondQuest}, true),
             ItemRecord("Lantern wick", {}, false), ItemRecord("Lantern glass", {}, false)};
    options.configFiles[35] = {QuestRecord("Lights out", kQuestIconSprite), QuestRecord("Dark cellar", -1),
                               ProgressQuestRecord(kOilQuestName, 0, 1, 9)};
    options.ownArchiveFiles[57] = {AchievementRecord("First light", 5, 1, -1), AchievementRecord("Oil baron", 10, 0, kFirstLight)};
    options.defaultsGroups[3] = GameplayDefaults();
}

}  // namespace kor::testworld
