/*
 * Checks how style keys become hashes and how a sheet finds the value of a key. A key number picks
 * a hash from a table, the sheet is searched for that hash, and a miss moves on to the linked
 * parent. The result carries the level of the sheet that had the value, counted from the top of
 * the chain. Edge runs use those levels to choose between a generic and a specific key. The
 * registry tests cover finding sheets by id and the reserved storage.
 */
#include "ui/components/StyleKeys.h"
#include "ui/components/Stylesheet.h"
#include "ui/components/StylesheetRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kor::ui {
namespace {

struct ExpectedKey {
    const char* text;
    std::uint32_t hash;
};

// Rows must stand in key number order, as the table test compares row k with key k.
const ExpectedKey kExpectedKeys[] = {
#include "StyleKeyHashes.inc"
};

// Turns key numbers into hashes by indexing the table, so keys must lie within 0 to 606. The
// parent id is just recorded here; lookups climb through the link that SetParent makes.
kor::shared_ptr<Stylesheet> Sheet(std::int32_t id, std::int32_t parentId,
                                  std::vector<std::pair<std::int32_t, std::uint32_t>> keyValues)
{
    std::vector<StyleProperty> properties;
    for (const auto& [key, value] : keyValues)
        properties.push_back({StyleKeyHashes[static_cast<std::size_t>(key)], value});
    return kor::MakeShared<Stylesheet>(id, parentId, std::move(properties));
}

TEST(StyleKeyTest, Hash)
{
    EXPECT_EQ(HashStyleKey(""), 0u);
    // Each step multiplies by 31 and adds the next byte: (97 * 31 + 98) * 31 + 99 = 96354.
    EXPECT_EQ(HashStyleKey("abc"), 96354u);
    EXPECT_EQ(HashStyleKey("\x61\xe9"), 2984u);  // 0xE9 adds -23
    static_assert(HashStyleKey("abc") == 96354u);
}

// The table against hashes an independent script computed over the same texts.
TEST(StyleKeyTest, TableMatchesIndependentHashes)
{
    // Stops the test on a size mismatch, since the loop indexes both tables with k.
    ASSERT_EQ(std::size(kExpectedKeys), std::size_t(kStyleKeyCount));
    std::set<std::uint32_t> distinct;
    for (std::int32_t k = 0; k < kStyleKeyCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(StyleKeyText(k), kExpectedKeys[k].text);
        EXPECT_EQ(StyleKeyHashes[static_cast<std::size_t>(k)], kExpectedKeys[k].hash);
        EXPECT_NE(StyleKeyHashes[static_cast<std::size_t>(k)], 0u);
        distinct.insert(StyleKeyHashes[static_cast<std::size_t>(k)]);
    }
    // Sheets store hashes and not key numbers, so two keys sharing a hash would read the same
    // property.
    EXPECT_EQ(distinct.size(), std::size_t(kStyleKeyCount));
    EXPECT_EQ(StyleKeyText(0), "text.font");
    EXPECT_EQ(StyleKeyText(606), "pagedlayer.background.sprite.alpha");
    EXPECT_EQ(StyleKeyText(style_key::kButton + 2), "button.content.margin.horizontal");
    EXPECT_EQ(StyleKeyText(style_key::kPagedLayer), "pagedlayer.tint.rgb");
    EXPECT_EQ(StyleKeyText(607), "");
    EXPECT_EQ(StyleKeyText(-1), "");
}

TEST(StylesheetTest, FindPropertyThroughParents)
{
    auto root = Sheet(1, -1, {{0, 10}, {1, 11}});
    auto middle = Sheet(2, 1, {{1, 21}});
    auto leaf = Sheet(3, 2, {{2, 32}});
    middle->SetParent(root);
    leaf->SetParent(middle);

    const StyleLookup own = FindStyleKey(*leaf, 2);
    ASSERT_TRUE(own);
    EXPECT_EQ(own.sheet, leaf.Get());
    EXPECT_EQ(own.AsInt(), 32);
    // The root is level 1, the middle sheet 2 and the leaf 3, so a higher level means a sheet
    // nearer to the one asked.
    EXPECT_EQ(own.level, 3);
    const StyleLookup nearer = FindStyleKey(*leaf, 1);  // the middle sheet hides the root's value
    ASSERT_TRUE(nearer);
    EXPECT_EQ(nearer.AsInt(), 21);
    EXPECT_EQ(nearer.level, 2);
    const StyleLookup fromRoot = FindStyleKey(*leaf, 0);
    ASSERT_TRUE(fromRoot);
    EXPECT_EQ(fromRoot.level, 1);
    const StyleLookup absent = FindStyleKey(*leaf, 3);
    EXPECT_FALSE(absent);
    EXPECT_EQ(absent.level, 0);
    EXPECT_FALSE(FindStyleKey(*leaf, 607));

    // A parent that is gone ends the chain.
    root.Reset();
    // The child's link does not keep its parent alive, so the root's value goes with the root.
    EXPECT_FALSE(FindStyleKey(*leaf, 0));
    // The middle sheet is now the top of the chain, so its level drops from 2 to 1.
    EXPECT_EQ(FindStyleKey(*leaf, 1).level, 1);
}

// Parent links come from content: a cycle must end as not found instead of looping.
TEST(StylesheetTest, ParentCycleEndsAsNotFound)
{
    auto a = Sheet(1, 2, {{0, 1}});
    auto b = Sheet(2, 1, {{5, 2}});
    a->SetParent(b);
    b->SetParent(a);
    EXPECT_FALSE(FindStyleKey(*a, 7));
    EXPECT_FALSE(FindStyleKey(*a, 5));
    // Key 0 is in the sheet itself, yet a cyclic chain has no top to count levels from, and even
    // this lookup ends as not found.
    EXPECT_FALSE(FindStyleKey(*a, 0));
    EXPECT_EQ(a->GetLevel(), 0);
    // Break the cycle so the sheets can go.
    a->SetParent({});
    EXPECT_TRUE(FindStyleKey(*b, 0));
    EXPECT_EQ(FindStyleKey(*b, 0).level, 1);
}

TEST(StylesheetTest, EdgeRunRules)
{
    // A run starts with the horizontal key, which feeds edges 0 and 2, and the vertical key, which
    // feeds edges 1 and 3. The side keys follow: kMargin + 2 sets edge 0 and kMargin + 5 sets edge
    // 3.
    constexpr std::int32_t kMargin = style_key::kButton + 2;  // "button.content.margin.horizontal"
    constexpr std::int32_t kLeft = kMargin + 2;
    {
        // Same sheet: the generic key wins a tie.
        auto sheet = Sheet(1, -1, {{kMargin, 4}, {kLeft, 9}});
        std::uint8_t edges[4] = {1, 2, 3, 5};
        GetStylePropertyByIndex(edges, kMargin, *sheet);
        EXPECT_EQ(edges[0], 4);
        // No key supplies the vertical edges, so they keep what the caller put there.
        EXPECT_EQ(edges[1], 2);
        EXPECT_EQ(edges[2], 4);
        EXPECT_EQ(edges[3], 5);
    }
    {
        // The specific side in a deeper sheet than the generic key overrides it.
        auto parent = Sheet(1, -1, {{kMargin, 4}, {kMargin + 1, 0x107}});
        auto own = Sheet(2, 1, {{kLeft, 9}, {kMargin + 5, 6}});
        own->SetParent(parent);
        std::uint8_t edges[4] = {0, 0, 0, 0};
        GetStylePropertyByIndex(edges, kMargin, *own);
        EXPECT_EQ(edges[0], 9);
        EXPECT_EQ(edges[1], 7);  // first byte of the vertical value
        EXPECT_EQ(edges[2], 4);
        // The parent's vertical key offers 7 at level 1 and the side key offers 6 at level 2; the
        // deeper one wins.
        EXPECT_EQ(edges[3], 6);
    }
    {
        // Key numbers from 607 on count as absent: a run starting at 605 sees only 605 and 606.
        auto sheet = Sheet(1, -1, {{605, 8}, {606, 9}, {0, 1}, {1, 1}});
        // The entries at keys 0 and 1 would show up as a 1 among the edges if the run wrapped
        // round.
        std::uint8_t edges[4] = {50, 51, 52, 53};
        GetStylePropertyByIndex(edges, 605, *sheet);
        EXPECT_EQ(edges[0], 8);
        EXPECT_EQ(edges[1], 9);
        EXPECT_EQ(edges[2], 8);
        EXPECT_EQ(edges[3], 9);
        std::uint8_t untouched[4] = {50, 51, 52, 53};
        GetStylePropertyByIndex(untouched, 607, *sheet);
        GetStylePropertyByIndex(untouched, -3, *sheet);
        EXPECT_EQ(untouched[0], 50);
        EXPECT_EQ(untouched[3], 53);
    }
}

TEST(StylesheetTest, PropertiesSortedAsUnsigned)
{
    // Compared as signed numbers, 0x90000000 and 0xffffffff would be negative and come before
    // 0x10.
    Stylesheet sheet(1, -1, {{0x90000000u, 1}, {0x10u, 2}, {0xffffffffu, 3}, {0x7fffffffu, 4}});
    std::vector<std::uint32_t> order;
    for (const StyleProperty& p : sheet.Properties())
        order.push_back(p.hash);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0x10u, 0x7fffffffu, 0x90000000u, 0xffffffffu}));
    EXPECT_EQ(*sheet.FindProperty(0xffffffffu).value, 3u);
    EXPECT_EQ(*sheet.FindProperty(0x90000000u).value, 1u);
}

TEST(StylesheetRegistryTest, LookupAndReservedRoom)
{
    StylesheetRegistry registry;
    registry.Insert(Sheet(30, -1, {}));
    registry.Insert(Sheet(10, -1, {}));
    registry.Insert(Sheet(20, -1, {}));
    EXPECT_EQ(FindStylesheet(registry, 20)->GetId(), 20);
    // Misses between, above and below the stored ids must give null, not a neighbour.
    EXPECT_EQ(FindStylesheet(registry, 15), nullptr);
    EXPECT_EQ(FindStylesheet(registry, 31), nullptr);
    EXPECT_EQ(FindStylesheet(registry, 5), nullptr);

    // 256 entries fit without moving; the 257th reallocates.
    const StylesheetRegistry::Entry* storage = registry.m_entries.data();
    for (std::int32_t id = 100; registry.m_entries.size() < 256; ++id)
        registry.Insert(Sheet(id, -1, {}));
    EXPECT_EQ(registry.m_entries.data(), storage);
    registry.Insert(Sheet(5000, -1, {}));
    EXPECT_NE(registry.m_entries.data(), storage);
    EXPECT_GE(GetStylesheets().m_entries.capacity(), StylesheetRegistry::kReservedEntries);
}

}  // namespace
}  // namespace kor::ui
