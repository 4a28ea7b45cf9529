/*
 * Checks how a slider and a radio group fill themselves from a source of value and name pairs with
 * a default name. Each test sets up the same component several times, so the later checks also
 * show what a new setup replaces and what a refused one leaves alone. The slider works with entry
 * positions, while the radio options carry the entry values.
 */
#include "ui/components/RadioGroup.h"
#include "ui/components/Slider.h"
#include "ui/components/testing/FakeEnumEntries.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kor::ui {
namespace {

using testing::FakeEnumEntries;

TEST(EnumSetupTest, SliderStepsOverTheEntries)
{
    const std::vector<std::pair<std::int32_t, std::string>> levels = {{7, "Low"}, {3, "Mid"}, {9, "High"}};
    Slider slider;
    ASSERT_TRUE(slider.SetupFromEnum(FakeEnumEntries(levels, "High")));
    EXPECT_EQ(slider.m_minimum, 0);
    EXPECT_EQ(slider.m_maximum, 2);
    EXPECT_EQ(slider.m_tick, 1);
    EXPECT_EQ(slider.m_scale, 1);
    EXPECT_EQ(slider.m_value, 2);
    EXPECT_FALSE(slider.m_valueChanged);
    // "Low" comes first although "Mid" has the smallest value, 3, so the slider keeps the order it
    // was given. Its range of 0 to 2 counts positions, not enum values.
    EXPECT_EQ(slider.GetLabelTexts(), (std::array<std::string, 3>{"Low", "High", "High"}));
    ASSERT_TRUE(slider.SetupFromEnum(FakeEnumEntries(levels, "none")));
    // No entry is called "none", so the slider goes to position 0 instead of keeping the 2 from
    // the setup before.
    EXPECT_EQ(slider.m_value, 0);

    // Refused: an invalid source, one with a single entry, one without entries; nothing changes.
    for (const FakeEnumEntries& source : {FakeEnumEntries(levels, "Mid", false), FakeEnumEntries({{1, "One"}}, "One"),
                                          FakeEnumEntries({}, "")}) {
        EXPECT_FALSE(slider.SetupFromEnum(source));
        EXPECT_EQ(slider.m_maximum, 2);
        EXPECT_EQ(slider.m_labels.size(), 3u);
    }
}

// Lists the values of all checked buttons in option order. Comparing the result with a one-element
// list catches a wrong choice as well as a second button left checked.
std::vector<std::int32_t> SelectedValues(const RadioGroup& group)
{
    std::vector<std::int32_t> out;
    for (const RadioOption& o : group.m_options) {
        if (o.button.checked)
            out.push_back(o.m_value);
    }
    return out;
}

TEST(EnumSetupTest, RadioOptionsFromTheEntries)
{
    const std::vector<std::pair<std::int32_t, std::string>> entries = {{30, "c"}, {10, "a"}, {20, "b"}};
    RadioGroup group;
    ASSERT_TRUE(group.SetOptionsFromSource(FakeEnumEntries(entries, "b")));
    ASSERT_EQ(group.m_options.size(), 3u);
    // The entry given second is now the first option, so the group does not keep the source's
    // order as the slider does.
    EXPECT_EQ(group.m_options[0].label, "a");
    EXPECT_EQ(SelectedValues(group), std::vector<std::int32_t>{20});
    EXPECT_EQ(group.m_selectedCount, 1);
    // Choosing the default during setup must leave no event behind.
    EXPECT_TRUE(group.GetEvents().empty());

    // No default match: the first option, since one must be selected.
    ASSERT_TRUE(group.SetOptionsFromSource(FakeEnumEntries(entries, "zz")));
    EXPECT_EQ(SelectedValues(group), std::vector<std::int32_t>{10});
    EXPECT_EQ(group.m_selectedCount, 1);

    EXPECT_FALSE(group.SetOptionsFromSource(FakeEnumEntries({{1, "x"}}, "x", false)));
    EXPECT_EQ(group.m_options.size(), 3u);

    // More entries than options fit: the first 255.
    std::vector<std::pair<std::int32_t, std::string>> many;
    for (std::int32_t i = 0; i < 300; ++i)
        many.emplace_back(i, std::to_string(i));
    // The default "299" lies among the entries cut off, 255 to 299, so it is not found and the
    // first option is selected.
    ASSERT_TRUE(group.SetOptionsFromSource(FakeEnumEntries(many, "299")));
    EXPECT_EQ(group.m_options.size(), 255u);
    EXPECT_EQ(SelectedValues(group), std::vector<std::int32_t>{0});
}

}  // namespace
}  // namespace kor::ui
