/*
 * Checks that an option is matched by its mask bit first and by case-insensitive text second, and
 * that the optional filter block is created on demand.
 */
#include "ui/components/ComponentData.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

TEST(OptionFilterTest, OptionMatches)
{
    ComponentData data;
    data.m_options = {"Use", "", "Take", "TAKE", "ake", "AKE"};
    struct Case {
        std::int64_t index;
        std::uint32_t mask;
        const char* filter;
        bool invert;
        bool exact;
        bool expected;
    };
    // Inversion flips only the text comparison: "Take" is not exactly "ake", so the inverted exact
    // case matches. An empty or absent option fails even with all mask bits set.
    const Case cases[] = {
        {2, 1u << 2, "zzz", true, false, true},   // a mask bit wins, even inverted
        {0, 0, "", false, false, false},          // empty filter
        {0, 0, "", true, false, false},
        {2, 0, "ake", false, false, true},        {3, 0, "ake", false, false, true},
        {4, 0, "ake", false, true, true},         {5, 0, "ake", false, true, true},
        {2, 0, "ake", false, true, false},        {2, 0, "ake", true, true, true},
        {1, 0xffffffff, "x", false, false, false},  // empty option
        {6, 0xffffffff, "x", false, false, false},  // beyond the options
        {-1, 0xffffffff, "x", false, false, false},
        {34, 0, "x", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "index " << c.index << " filter " << c.filter);
        EXPECT_EQ(data.OptionMatches(c.index, c.mask, c.filter, c.invert, c.exact), c.expected);
    }
    // Bit (index mod 32) for indexes above 31.
    data.m_options.resize(34, "x");
    // Index 33 is the last of the 34 options and maps to bit 33 - 32 = 1. The filter is empty, so
    // only the mask can produce this match.
    EXPECT_TRUE(data.OptionMatches(33, 1u << 1, "", false, false));
}

TEST(OptionFilterTest, EnsureExtraMakesZeroedFiltersOnce)
{
    ComponentData data;
    EXPECT_FALSE(data.m_filters);
    OptionFilters& filters = data.EnsureExtra();
    EXPECT_EQ(filters.firstMask, 0u);
    EXPECT_FALSE(filters.secondExact);
    filters.firstText = "kept";
    // A second call must return the same object, otherwise text already stored in the filters
    // would be lost.
    EXPECT_EQ(&data.EnsureExtra(), &filters);
    EXPECT_EQ(data.EnsureExtra().firstText, "kept");
}

}  // namespace
}  // namespace kor::ui
