/*
 * Tests how an NPC's eight head icon slots are merged from two sources, the server's lists and the
 * definition's defaults, and then turned into drawable entries. The first two tests drive the
 * merge through different call orders and watch GetOwn, the lists made once the server has sent
 * icons, and GetShownCount, which is 8 as soon as either source has given icons. The third sends
 * merged ids through a set lookup that records what it is asked for. It then puts
 * SpriteSetHeadIcons on the same lookup, and both ways must yield the same sprite object.
 */
#include "game/forgeline5/entities/NpcHeadIcons.h"

#include "game/forgeline5/entities/SpriteSetCache.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace kor::game {
namespace {

using Lists = NpcHeadIcons::Lists;

// A slot of -1 holds no icon, so the tests start from a list full of -1 and set only the slots
// they need.
Lists NpcIconsFilled(std::int32_t value)
{
    Lists lists;
    lists.fill(value);
    return lists;
}

// Sets by id with the given picture sizes (a size of 0: a picture without a sprite).
struct NpcIconSets {
    std::map<std::int32_t, shared_ptr<SpriteSet>> sets;
    std::vector<std::int32_t> asked;

    // An entry with side 0 keeps its place in the set but has a null sprite, so the indexes of
    // later entries do not shift. Adding an id again replaces its set.
    void Add(std::int32_t id, std::vector<std::int32_t> sides)
    {
        auto set = MakeShared<SpriteSet>();
        for (const std::int32_t side : sides)
            set->entries.push_back({side, side, side > 0 ? MakeShared<graphics::Sprite>() : graphics::SpriteRef()});
        sets[id] = set;
    }
    SpriteSetLookup Lookup()
    {
        // The id is noted before the search, so asked also lists sets that do not exist. The
        // lambda holds this, so the NpcIconSets object must outlive each lookup made from it.
        return [this](std::int32_t id) {
            asked.push_back(id);
            const auto found = sets.find(id);
            return found == sets.end() ? shared_ptr<SpriteSet>() : found->second;
        };
    }
};

TEST(NpcHeadIconsTest, ServerIconsAndDefinitionDefaultsMerge)
{
    struct Case {
        const char* name;
        bool definitionFirst;
        std::vector<std::int32_t> definitionSets, definitionIndexes;
        bool single;  // SetHeadIcon(2, 40, 1), else SetHeadIcons with slot 2 = (40, 1), the rest -1
        Lists sets, indexes;
        std::size_t shown;
    };
    Lists setsOnly2 = NpcIconsFilled(-1), indexesOnly2 = NpcIconsFilled(-1);
    setsOnly2[2] = 40;
    indexesOnly2[2] = 1;
    // The definition in the cases below gives set 30, picture 0, for slot 0 and nothing else, so
    // merging fills slot 0 and leaves the server's (40, 1) in slot 2.
    Lists merged = setsOnly2, mergedIndexes = indexesOnly2;
    merged[0] = 30;
    mergedIndexes[0] = 0;
    const Case cases[] = {
        {"single icon, no definition yet", false, {}, {}, true, setsOnly2, indexesOnly2, 8},
        {"all icons, no definition yet", false, {}, {}, false, setsOnly2, indexesOnly2, 8},
        {"single icon over definition icons", true, {30}, {0}, true, merged, mergedIndexes, 8},
        {"all icons over definition icons", true, {30}, {0}, false, merged, mergedIndexes, 8},
        {"definition icons fill the server's later", false, {30}, {0}, true, merged, mergedIndexes, 8},
        {"definition without icons", true, {}, {}, true, setsOnly2, indexesOnly2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NpcHeadIcons icons;
        if (c.definitionFirst)
            icons.SetDefinition(c.definitionSets, c.definitionIndexes);
        if (c.single)
            icons.SetHeadIcon(2, 40, 1);
        else
            icons.SetHeadIcons(setsOnly2, indexesOnly2);
        // Rows without definition icons skip this call, so the rows with "no definition yet" run
        // on the server's icons alone.
        if (!c.definitionFirst && !c.definitionSets.empty())
            icons.SetDefinition(c.definitionSets, c.definitionIndexes);
        ASSERT_TRUE(icons.GetOwn().has_value());
        EXPECT_EQ(icons.GetOwn()->setIds, c.sets);
        EXPECT_EQ(icons.GetOwn()->spriteIndexes, c.indexes);
        EXPECT_FALSE(icons.GetOwn()->filledFromDefaults);
        EXPECT_EQ(icons.GetShownCount(), c.shown);
    }
}

TEST(NpcHeadIconsTest, ShownCountFollowsTheDefinitionAndTheId)
{
    NpcHeadIcons icons;
    EXPECT_EQ(icons.GetShownCount(), 0u);
    icons.SetDefinition(std::vector<std::int32_t>{-1, 7}, std::vector<std::int32_t>{-1, 3});
    // Two default entries are enough for the full row of eight.
    EXPECT_EQ(icons.GetShownCount(), 8u);
    EXPECT_FALSE(icons.GetOwn().has_value());
    // Out of range indexes are ignored: no lists are made.
    icons.SetHeadIcon(8, 1, 1);
    icons.SetHeadIcon(-1, 1, 1);
    EXPECT_FALSE(icons.GetOwn().has_value());
    // All eight replaced by the server keep the definition's where the server sends -1.
    icons.SetHeadIcons(NpcIconsFilled(-1), NpcIconsFilled(-1));
    // The definition's second entry, (7, 3), fills slot 1. Its first entry is -1 and has nothing
    // to give.
    EXPECT_EQ(icons.GetOwn()->setIds[1], 7);
    EXPECT_EQ(icons.GetOwn()->spriteIndexes[1], 3);
    // The same id drops the server's icons only; a new id drops the definition's too.
    icons.OnDefinitionId(false);
    EXPECT_FALSE(icons.GetOwn().has_value());
    EXPECT_EQ(icons.GetShownCount(), 8u);
    icons.OnDefinitionId(true);
    EXPECT_EQ(icons.GetShownCount(), 0u);
    std::vector<NpcHeadIconEntry> out(3);
    // With a count of 0 the three old entries must go. No set is needed for that, so an empty
    // lookup will do.
    icons.GetHeadIcons(out, {});
    EXPECT_TRUE(out.empty());
}

TEST(NpcHeadIconsTest, EntriesAreEmptyForNegativePendingEmptyAndMissingPictures)
{
    NpcIconSets sets;
    sets.Add(10, {12, 0});
    sets.Add(11, {});
    NpcHeadIcons icons;
    Lists ids = NpcIconsFilled(-1), indexes = NpcIconsFilled(-1);
    ids = {10, 10, 10, 11, 12, -1, 10, 10};
    indexes = {0, 1, 2, 0, 0, 0, -1, 0};
    icons.SetHeadIcons(ids, indexes);
    std::vector<NpcHeadIconEntry> out;
    icons.GetHeadIcons(out, sets.Lookup());
    ASSERT_EQ(out.size(), 8u);
    // 0: shown; 1: a picture of no size; 2: beyond the set; 3: an empty set; 4: not loaded;
    // 5, 6: negative id or index (nothing asked).
    EXPECT_EQ(out[0].width, 12);
    EXPECT_EQ(out[0].height, 12);
    EXPECT_TRUE(out[0].sprite);
    EXPECT_EQ(out[0].opacity, 1.0f);
    EXPECT_EQ(out[0].setId, 10);
    for (const std::size_t empty : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(empty);
        EXPECT_FALSE(out[empty].sprite);
        EXPECT_EQ(out[empty].width, 0);
        EXPECT_EQ(out[empty].opacity, 0.0f);
    }
    EXPECT_TRUE(out[7].sprite);
    // Slots 0, 1, 2, 3, 4 and 7 ask once each, in slot order, and a repeated id is asked for
    // again.
    EXPECT_EQ(sets.asked, (std::vector<std::int32_t>{10, 10, 10, 11, 12, 10}));

    // The player's sets answer the same pictures by set and index.
    SpriteSetHeadIcons playerSets(sets.Lookup());
    const HeadIconImage* image = playerSets.Find(10, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->first, 12);
    // Comparing the pointers shows that both ways hand out the set's own sprite rather than a
    // copy.
    EXPECT_EQ(image->sprite.Get(), out[0].sprite.Get());
    // The answer is null for an index past the set's two pictures, for a negative index and for a
    // set the lookup does not know.
    EXPECT_EQ(playerSets.Find(10, 2), nullptr);
    EXPECT_EQ(playerSets.Find(10, -1), nullptr);
    EXPECT_EQ(playerSets.Find(12, 0), nullptr);
}

}  // namespace
}  // namespace kor::game
