/*
 * Checks two small pieces of scenery state on their own, without a world. A flag set keeps two
 * masks per key in entries ordered by key, and drops an entry when both masks reach zero; it is
 * tested with a hand-made sequence and with random edits mirrored in a std::map. A fade turns an
 * emitter's squared distance, its own strength and an outer value into one factor, by mode.
 */
#include "game/forgeline5/world/SceneryFlagSet.h"

#include <gtest/gtest.h>

#include <map>

namespace kor::game {
namespace {

TEST(SceneryFlagSetTest, ClearAWantsTheWholeMaskAndClearBAnyBit)
{
    SceneryFlagSet set;
    EXPECT_EQ(set.dirty, 1);
    EXPECT_TRUE(set.Set(20, 0x03, 0x00));
    EXPECT_FALSE(set.Set(20, 0x01, 0x00));  // already set
    // The return value speaks for the A mask alone: this call reports false, yet the B bits 0x06
    // are stored and are cleared further down.
    EXPECT_FALSE(set.Set(10, 0x00, 0x06));  // no A bit
    set.Set(10, 0x01, 0x00);
    ASSERT_EQ(set.GetEntries().size(), 2u);
    EXPECT_EQ(set.GetEntries()[0].key, 10);
    // Key 20 holds A bits 0x03, so 0x05 is only half present and nothing is cleared. B works on
    // overlap: 0x06 and 0x0C share 0x04, which goes and leaves 0x02.
    EXPECT_FALSE(set.ClearA(20, 0x05));
    EXPECT_TRUE(set.TestA(20, 0x01));
    EXPECT_TRUE(set.ClearB(10, 0x0C));
    EXPECT_EQ(set.GetEntries()[0].flagsB, 0x02);
    EXPECT_FALSE(set.ClearB(10, 0x08));
    EXPECT_TRUE(set.ClearA(20, 0x03));
    EXPECT_FALSE(set.TestA(20, 0x03));
    EXPECT_EQ(set.GetEntries().size(), 1u);
    EXPECT_TRUE(set.ClearA(10, 0x01));
    EXPECT_TRUE(set.ClearB(10, 0x02));
    EXPECT_TRUE(set.GetEntries().empty());
    EXPECT_FALSE(set.ClearA(99, 0x01));
}

TEST(SceneryFlagSetTest, SeededEditsMatchAMap)
{
    std::uint32_t state = 89;
    const auto next = [&state](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    SceneryFlagSet set(64);
    std::map<std::int32_t, std::uint8_t> reference;
    for (int step = 0; step < 4000; ++step) {
        const auto key = static_cast<std::int32_t>(next(64));
        const auto bits = static_cast<std::uint8_t>(1u << next(3));
        if (next(2) == 0) {
            // The expectation must read the map before the next line adds the bit, or each Set
            // would look like a repeat.
            EXPECT_EQ(set.Set(key, bits, 0), (reference[key] & bits) != bits);
            reference[key] |= bits;
        } else {
            auto found = reference.find(key);
            const bool expect = found != reference.end() && (found->second & bits) == bits;
            EXPECT_EQ(set.ClearA(key, bits), expect);
            if (expect && (found->second &= static_cast<std::uint8_t>(~bits)) == 0)
                reference.erase(found);
        }
        if (auto found = reference.find(key); found != reference.end() && found->second == 0)
            reference.erase(found);
    }
    ASSERT_EQ(set.GetEntries().size(), reference.size());
    auto entry = set.GetEntries().begin();
    for (const auto& [key, bits] : reference) {
        EXPECT_EQ(entry->key, key);
        EXPECT_EQ(entry->flagsA, bits);
        ++entry;
    }
}

TEST(SceneryFadeTest, DistanceFadeAndWeights)
{
    const SceneryFadeDefinition definition{1000.0f * 1000.0f, 200.0f, 100.0f * 100.0f};
    SceneryFade fade{SceneryFade::kModeDistance};
    SceneryFadeEmitter emitter{0, 0.5f, SceneryFadeEmitter::kDistanceFaded};
    struct Case {
        float distance;
        float factor;
    };
    // The sloping values fit (1200 - distance) / 1000: 700 gives 0.5, 400 gives 0.8 and 999 gives
    // 0.201. At 1000 the factor drops straight to 0, and distance 0 also gives 0.
    const Case cases[] = {{0, 0}, {1000, 0}, {50, 1}, {700, 0.5f}, {400, 0.8f}, {999, 0.201f}};
    for (const Case& c : cases) {
        emitter.squaredDistance = c.distance * c.distance;
        EXPECT_NEAR(fade.Factor(emitter, definition, 0.25f), c.factor, 1e-3f) << c.distance;
    }
    emitter.marker = 0.0f;
    EXPECT_EQ(fade.Factor(emitter, definition, 0.25f), 0.5f);
    fade.mode = 2;
    emitter.marker = SceneryFadeEmitter::kDistanceFaded;
    // Here the emitter's 0.5 is multiplied by the passed 0.25.
    EXPECT_EQ(fade.Factor(emitter, definition, 0.25f), 0.125f);
    fade.mode = SceneryFade::kModeOff;
    EXPECT_EQ(fade.Factor(emitter, definition, 0.25f), 0.0f);
}

}  // namespace
}  // namespace kor::game
