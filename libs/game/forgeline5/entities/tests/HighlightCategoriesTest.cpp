/*
 * Checks the table of highlight categories through its setters and getters: the default rows, the
 * conversion between 0..255 colour channels and stored fractions, the refusal of values out of
 * range, and the reset of one row. Each test starts from a fresh table, so edits do not carry
 * over.
 */
#include "game/forgeline5/entities/HighlightCategories.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

using Category = HighlightCategories::Category;
using Colour = HighlightCategories::Colour;

TEST(HighlightCategoriesTest, StartsWithTheEightDefaultRows)
{
    const HighlightCategories table;
    EXPECT_EQ(table.Get(0), (Category{3, 0, 0.08f, 0.17f, 0.22f}));
    EXPECT_EQ(table.Get(4), (Category{0, 4, 0.77f, 0.05f, 0.086f}));
    EXPECT_EQ(table.Get(6), (Category{0, 6, 0.88f, 0.65f, 0.35f}));
    EXPECT_EQ(table.Get(7), (Category{2, 4, 0.94f, 0.78f, 0.0f}));
    // Comparing with Defaults() alone would pass with wrong defaults, so the rows spelled out
    // above pin actual values.
    for (std::int32_t category = 0; category < HighlightCategories::kCount; ++category)
        EXPECT_EQ(table.Get(category), HighlightCategories::Defaults()[static_cast<std::size_t>(category)]);
}

TEST(HighlightCategoriesTest, ColourChannelsConvertBothWays)
{
    HighlightCategories table;
    // Channels are stored divided by 255, so 128 becomes 128/255 and reads back as 128.
    ASSERT_TRUE(table.SetColour(3, {255, 128, 0}));
    EXPECT_EQ(table.Get(3).red, 1.0f);
    EXPECT_EQ(table.Get(3).green, 128.0f / 255.0f);
    EXPECT_EQ(table.Get(3).blue, 0.0f);
    EXPECT_EQ(table.GetColour(3), (Colour{255, 128, 0}));
    // Reading truncates: 0.7 x 255 = 178.5.
    EXPECT_EQ(table.GetColour(1), (Colour{0, 178, 89}));
}

TEST(HighlightCategoriesTest, RefusesValuesOutsideTheirRanges)
{
    HighlightCategories table;
    struct Case {
        const char* what;
        bool stored;
    };
    // The setters run while this array is built, so every refused call has been made before the
    // checks below look at row 2.
    const Case cases[] = {
        {"category -1", table.SetMode(-1, 1)},
        {"category 8", table.SetScale(8, 1)},
        {"mode 4", table.SetMode(2, 4)},
        {"mode -1", table.SetMode(2, -1)},
        {"scale 256", table.SetScale(2, 256)},
        {"channel 256", table.SetColour(2, {0, 256, 0})},
        {"channel -1", table.SetColour(2, {0, 0, -1})},
        {"reset 8", table.Reset(8)},
    };
    for (const Case& entry : cases)
        EXPECT_FALSE(entry.stored) << entry.what;
    EXPECT_EQ(table.Get(2), HighlightCategories::Defaults()[2]);
    // Reading out of range gives a value-initialised row rather than failing.
    EXPECT_EQ(table.Get(8), Category{});
}

TEST(HighlightCategoriesTest, ResetRestoresExactlyTheDefaultRow)
{
    HighlightCategories table;
    ASSERT_TRUE(table.SetMode(5, 1));
    ASSERT_TRUE(table.SetScale(5, 255));
    ASSERT_TRUE(table.SetColour(5, {1, 2, 3}));
    // Mode 3 is the highest accepted, as 4 is refused above. Row 6 is changed too, to show that
    // resetting row 5 leaves its neighbour alone.
    ASSERT_TRUE(table.SetMode(6, 3));
    EXPECT_EQ(table.Get(5), (Category{1, 255, 1.0f / 255.0f, 2.0f / 255.0f, 3.0f / 255.0f}));
    ASSERT_TRUE(table.Reset(5));
    EXPECT_EQ(table.Get(5), HighlightCategories::Defaults()[5]);
    EXPECT_EQ(table.Get(6).mode, 3);
}

}  // namespace
}  // namespace kor::game
