/*
 * Checks how an enumeration decoded from a hand-written record is offered to UI controls as a list
 * of integer keys and texts. Records are decoded, wrapped in a source, and read both directly
 * through ForEach and through a slider and a radio group. Sources that are not valid must yield
 * nothing and be refused.
 */
#include "game/forgeline5/script/EnumEntries.h"

#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/ValueTablesScope.h"
#include "ui/components/RadioGroup.h"
#include "ui/components/Slider.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kor::game {
namespace {

using config::EnumType;
using config::testing::DecodeRecord;
using config::testing::RecordWriter;

class EnumEntriesTest : public config::testing::ValueTablesTest {
protected:
    static std::vector<std::pair<std::int32_t, std::string>> Entries(const ui::EnumEntrySource& source)
    {
        std::vector<std::pair<std::int32_t, std::string>> out;
        // The text arrives as a view, so it is copied to keep the result independent of the
        // source's storage.
        source.ForEach([&out](std::int32_t key, std::string_view text) { out.emplace_back(key, std::string(text)); });
        return out;
    }
};

TEST_F(EnumEntriesTest, TextEntriesInTheEnumerationsOrder)
{
    // Dense keys first, then the keyed ones, each ascending; the dense hole at key 1 is no entry.
    auto dense = DecodeRecord<EnumType>(
        RecordWriter().U8(1).U8('i').U8(2).U8('s').U8(3).String("Mid").U8(7).U16(3).U16(2).U16(2).String("High").U16(0).String("Low")
            .U8(5).U16(1).I32(40).String("Max").U8(0).Take());
    const EnumDefinitionEntries source(dense.get());
    ASSERT_TRUE(source.IsValid());
    EXPECT_TRUE(source.HasEntries());
    EXPECT_EQ(source.GetCount(), 3);
    // The record writes High before Low, so this order comes from the keys.
    EXPECT_EQ(Entries(source), (std::vector<std::pair<std::int32_t, std::string>>{{0, "Low"}, {2, "High"}, {40, "Max"}}));
    EXPECT_EQ(source.GetDefaultText(), "Mid");

    ui::Slider slider;
    ASSERT_TRUE(slider.SetupFromEnum(source));
    // The slider runs over positions, not keys: three entries give 0 to 2, although the last key
    // is 40.
    EXPECT_EQ(slider.m_maximum, 2);
    EXPECT_EQ(slider.m_labels, (std::vector<std::string>{"Low", "High", "Max"}));
    ui::RadioGroup group;
    ASSERT_TRUE(group.SetOptionsFromSource(source));
    EXPECT_EQ(group.m_options.size(), 3u);

    // Not integer keys to texts, or no enumeration: not valid, and no entries are given.
    auto numbers = DecodeRecord<EnumType>(RecordWriter().U8(1).U8('i').U8(2).U8('i').U8(6).U16(1).I32(1).I32(5).U8(0).Take());
    auto untyped = DecodeRecord<EnumType>(RecordWriter().U8(5).U16(1).I32(1).String("a").U8(0).Take());
    // The cast gives the braced list a single element type; a bare nullptr would not deduce.
    for (const EnumType* e : {numbers.get(), untyped.get(), static_cast<EnumType*>(nullptr)}) {
        const EnumDefinitionEntries invalid(e);
        EXPECT_FALSE(invalid.IsValid());
        EXPECT_FALSE(invalid.HasEntries());
        EXPECT_TRUE(Entries(invalid).empty());
        EXPECT_FALSE(group.SetOptionsFromSource(invalid));
    }
    // The refused sources left the three earlier options in place.
    EXPECT_EQ(group.m_options.size(), 3u);
}

}  // namespace
}  // namespace kor::game
