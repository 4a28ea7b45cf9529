#include "sk2client/services/KeyCondition.h"
#include "sk2client/services/MiniMenuRecords.h"
#include "test-world/MenuWorld.h"
#include "test-world/SpriteWorld.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::testworld {
namespace {

// Whether the records' binding fires for a press of button (none: -1).
bool Fires(const MiniMenuRecords& records, std::size_t binding, std::int32_t button)
{
    const KeyCondition* condition = records.keyConditions[binding].get();
    if (!condition)
        return false;
    const KeyConditionPress press{button, 1};
    return condition->Evaluate(button == -1 ? nullptr : &press, {}, 0, KeyConditionState{});
}

// The client reads the world's file where it looks for it: the world's font and click cross, the
// name colours, left click choosing and selecting, right click opening, the other two unbound.
TEST(MenuWorldTest, TheClientReadsTheWorldsRecords)
{
    EXPECT_EQ(kMenuRecordsGroup, kMiniMenuRecordsGroup);
    MiniMenuRecords records;
    ASSERT_TRUE(DecodeMiniMenuRecords(MakeMenuRecordsFile(), records));
    EXPECT_EQ(records.menuFont, kMenuFont);
    EXPECT_EQ(records.shortcutSprite, -1);
    EXPECT_EQ(records.clickCrossSprites, (std::array<std::int32_t, 2>{kClickCrossSet, -1}));
    EXPECT_EQ(records.itemNameColours, (std::array<std::int32_t, 2>{kItemNameColour, kMemberItemNameColour}));
    // Choose primary, choose second, open, select in the menu, alternate primary.
    const std::int32_t left = 0;
    const std::int32_t right = 2;
    EXPECT_TRUE(Fires(records, 0, left));
    EXPECT_FALSE(Fires(records, 0, right));
    EXPECT_FALSE(Fires(records, 0, -1));
    EXPECT_EQ(records.keyConditions[1], nullptr);
    EXPECT_TRUE(Fires(records, 2, right));
    EXPECT_FALSE(Fires(records, 2, left));
    EXPECT_TRUE(Fires(records, 3, left));
    EXPECT_EQ(records.keyConditions[4], nullptr);
}

// A file that is not a whole records file changes nothing.
TEST(MenuWorldTest, OtherFilesAreRefused)
{
    const std::vector<std::uint8_t> good = MakeMenuRecordsFile();
    std::vector<std::vector<std::uint8_t>> bad;
    bad.push_back({});
    bad.push_back(good);
    bad.back()[0] = 'X';  // another tag
    bad.push_back(good);
    bad.back()[4] = 2;  // another version
    bad.push_back(std::vector<std::uint8_t>(good.begin(), good.end() - 1));  // cut short
    bad.push_back(good);
    bad.back().push_back(0);  // a byte after the end
    bad.push_back(good);
    bad.back()[5 + 6 * 4] = 2;  // neither present nor absent
    bad.push_back(good);
    bad.back()[5 + 6 * 4 + 1] = 3;  // a condition kind that does not exist
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        MiniMenuRecords records;
        records.menuFont = 77;
        EXPECT_FALSE(DecodeMiniMenuRecords(bad[i], records));
        EXPECT_EQ(records.menuFont, 77);
        EXPECT_EQ(records.clickCrossSprites[0], -1);
    }
}

}  // namespace
}  // namespace kor::testworld
