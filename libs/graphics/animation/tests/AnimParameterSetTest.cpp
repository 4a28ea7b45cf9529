/*
 * Checks that a reference from AnimParameterSet creates a missing entry with 0 and stays bound to
 * its name while later inserts shift the sorted listing. Integer and real parameters are tested
 * apart, then a randomised run is compared with a std::map updated in step. Each test builds its
 * own set, so no values carry over.
 */
#include "graphics/animation/AnimParameterSet.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

using kor::game::AnimParameterSet;

TEST(AnimParameterSetTest, ReferencesFindAndCreateEntries)
{
    AnimParameterSet set;
    std::int32_t& mode = set.IntRef("AnimMode");
    EXPECT_EQ(mode, 0);
    mode = 2;
    // Comparing addresses rather than values shows that the second lookup found the same entry.
    EXPECT_EQ(&set.IntRef("AnimMode"), &mode);
    EXPECT_EQ(set.Ints().Size(), 1u);

    // A name sorting before the first leaves the order sorted and the old reference on its name.
    set.SetInt("Alpha", 5);
    ASSERT_EQ(set.Ints().Size(), 2u);
    EXPECT_EQ(set.Ints().NameAt(0), "Alpha");
    EXPECT_EQ(set.Ints().NameAt(1), "AnimMode");
    mode = 1;
    EXPECT_EQ(set.IntRef("AnimMode"), 1);
    EXPECT_EQ(set.IntRef("Alpha"), 5);

    // Case matters; the empty name is a key like any other and sorts first; bytes compare unsigned.
    set.SetInt("animmode", 9);
    set.SetInt("", 3);
    // Where char is signed, 0xC3 would be negative and sort ahead of "Alpha"; as unsigned 195 it
    // follows 'a' (97) and comes last.
    set.SetInt("\xC3\xA9", 4);
    EXPECT_EQ(set.IntRef("AnimMode"), 1);
    EXPECT_EQ(set.Ints().NameAt(0), "");
    EXPECT_EQ(set.Ints().NameAt(set.Ints().Size() - 1), "\xC3\xA9");

    auto& range = set.IntRangeRef("AnimMode");
    EXPECT_EQ(range.minimum, 0);
    EXPECT_EQ(range.maximum, 0);
    range.maximum = 100;
    EXPECT_EQ(set.IntRangeRef("AnimMode").maximum, 100);
}

TEST(AnimParameterSetTest, RealParametersAreTheirOwnNameSpace)
{
    AnimParameterSet set;
    set.SetFloat("Speed", 0.0f, 1.0f, 0.5f);
    EXPECT_FALSE(set.HasInt("Speed"));
    EXPECT_TRUE(set.HasFloat("Speed"));
    EXPECT_EQ(set.FloatRef("Speed"), 0.5f);
    set.SetFloat("Speed", -1.0f, 3.0f, 2.5f);
    EXPECT_EQ(set.FloatRef("Speed"), 2.5f);
    ASSERT_NE(set.FindFloatRange("Speed"), nullptr);
    EXPECT_EQ(set.FindFloatRange("Speed")->minimum, -1.0f);
    EXPECT_EQ(set.FindFloatRange("Speed")->maximum, 3.0f);
    set.SetFloat("Over", 0.0f, 1.0f, 7.0f);  // ranges never clamp
    EXPECT_EQ(set.FloatRef("Over"), 7.0f);

    set.SetInt("Both", 4);
    EXPECT_EQ(set.FloatRef("Both"), 0.0f);
    EXPECT_EQ(set.IntRef("Both"), 4);
    // Reading the real value above gave the name no range.
    EXPECT_EQ(set.FindFloatRange("Both"), nullptr);
}

TEST(AnimParameterSetTest, EarlyReferencesSurviveManyInserts)
{
    AnimParameterSet set;
    std::map<std::string, std::int32_t> oracle;
    std::map<std::string, std::int32_t*> references;
    std::mt19937 random(11);
    auto name = [&] {
        // Lengths run from 1 to 6 and bytes may be 0. About one name in six is a single byte, so
        // draws repeat and exercise overwriting too.
        std::string text(1 + random() % 6, 'a');
        for (char& c : text)
            c = static_cast<char>(random() % 256);
        return text;
    };
    for (int i = 0; i < 40; ++i) {
        const std::string key = name();
        references[key] = &set.IntRef(key);
        oracle[key] = 0;
    }
    for (int i = 0; i < 1000; ++i) {
        const std::string key = name();
        const auto value = static_cast<std::int32_t>(random());
        set.SetInt(key, value);
        oracle[key] = value;
        // Writes through an early reference land on its name.
        auto early = references.begin();
        // The first loop left at least one reference, so the modulus is never zero.
        std::advance(early, random() % references.size());
        *early->second = i;
        // Recorded after the SetInt value, so i wins in both containers when the two names
        // coincide.
        oracle[early->first] = i;
    }
    // Must precede the IntRef lookups, which would create missing entries and hide a lost name.
    ASSERT_EQ(set.Ints().Size(), oracle.size());
    std::size_t i = 0;
    for (const auto& [key, value] : oracle) {
        // std::string also orders bytes as unsigned, so the map's iteration gives the expected
        // listing order.
        EXPECT_EQ(set.Ints().NameAt(i++), key);
        EXPECT_EQ(set.IntRef(key), value);
    }
    for (const auto& [key, reference] : references)
        EXPECT_EQ(reference, &set.IntRef(key));
}

}  // namespace
