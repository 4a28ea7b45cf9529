#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/SpriteKey.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/testing/WidgetTesting.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

constexpr std::int32_t kFont = 4;

// Font 4: 8 px a character, 12 px lines, metrics M0 to M4 all different; other fonts not loaded.
class TextMeasurementSpriteCommandsTest : public CommandFixture {
protected:
    TextMeasurementSpriteCommandsTest()
    {
        m_font->ascent = 9;
        m_font->descent = 3;
        m_font->capHeight = 7;
        m_font->xHeight = 5;
        m_sides.fontMetrics = [this](std::int32_t fontId) { return fontId == kFont ? m_font.Get() : nullptr; };
    }

    kor::shared_ptr<graphics::FontMetrics> m_font = ui::testing::MakeWidgetFont(8, 12);
};

// "aaa bbb ccc" at 30 px breaks into three lines of 24 px: A, B, C.
TEST_F(TextMeasurementSpriteCommandsTest, Measures)
{
    const CommandRow rows[] = {
        {1541, 0, {{30, kFont}, {"aaa bbb ccc"}}, 0, {{3}}},
        {1541, 0, {{0, kFont}, {"aaa bbb ccc"}}, 0, {{1}}},
        {1541, 0, {{30, kFont}, {""}}, 0, {{0}}},
        {1755, 0, {{30, kFont}, {"aaa bbb ccc"}}, 0, {{24}}},
        {1755, 0, {{0, kFont}, {"aaa bbb ccc"}}, 0, {{88}}},
        {1755, 0, {{30, kFont}, {""}}, 0, {{0}}},
        // The text from the chosen line to the end: line 1 is B and C.
        {588, 0, {{30, kFont, 0}, {"aaa bbb ccc"}}, 0, {{}, {"aaa bbb ccc"}}},
        {588, 0, {{30, kFont, 1}, {"aaa bbb ccc"}}, 0, {{}, {"bbb ccc"}}},
        {588, 0, {{30, kFont, 2}, {"aaa bbb ccc"}}, 0, {{}, {"ccc"}}},
        {588, 0, {{30, kFont, 3}, {"aaa bbb ccc"}}, 0, {{}, {""}}},
        {588, 0, {{30, kFont, -1}, {"aaa bbb ccc"}}, 0, {{}, {""}}},
        {791, 0, {{kFont}, {"aaa bbb"}}, 0, {{56}}},
        {791, 0, {{kFont}, {""}}, 0, {{0}}},
        // M0, then M3, M4, M1, M2; the font id is used up.
        {52, 0, {{7, kFont}}, 0, {{7, 12, 9, 3, 7, 5}}},
        // No loaded font: nothing measured.
        {1541, 0, {{30, 9}, {"aaa bbb ccc"}}, 0, {{0}}},
        {1755, 0, {{30, 9}, {"aaa bbb ccc"}}, 0, {{0}}},
        {588, 0, {{30, 9, 1}, {"aaa bbb ccc"}}, 0, {{}, {""}}},
        {791, 0, {{9}, {"aaa"}}, 0, {{0}}},
        {52, 0, {{9}}, 0, {{0, 0, 0, 0, 0}}},
        // Too few arguments.
        {791, 0, {{kFont}}, ScriptError::kError, {}},
        {588, 0, {{30, kFont}, {"a"}}, ScriptError::kError, {}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    m_sides.fontMetrics = nullptr;
    RunRow({52, 0, {{kFont}}, 0, {{0, 0, 0, 0, 0}}});
    RunRow({1541, 0, {{30, kFont}, {"aaa"}}, 0, {{0}}});
}

// The keep list: the component's own reference (-1 for an id that finds no open component) and
// the flag (exactly 1) reach the sprite cache, which keeps one key however often it is asked.
TEST_F(TextMeasurementSpriteCommandsTest, KeepSprite)
{
    graphics::testing::FakeSpriteTextures textures;
    graphics::testing::FakeSpriteStore store;
    config::ArchiveDescriptor archive{8};
    graphics::SpriteCache cache(textures, [] { return std::int64_t{0}; });
    cache.Init(nullptr, &store, &archive);
    store.SetAnswer(40, graphics::testing::FakeSpriteStore::Answer::Pending);
    store.SetAnswer(41, graphics::testing::FakeSpriteStore::Answer::Pending);
    struct Kept {
        std::int32_t reference, sprite;
        bool flag;
    };
    std::vector<Kept> kept;
    m_sides.keepSprite = [&](std::int32_t reference, std::int32_t sprite, bool flag) {
        kept.push_back({reference, sprite, flag});
        cache.PinSprite(static_cast<std::uint32_t>(reference), sprite, flag);
    };
    const shared_ptr<ui::Component> button = ToyOfType(8);
    const std::int32_t id = IdOf(*button);
    for (int time = 0; time < 2; ++time)
        RunRow({598, 0, {{id, 40, 1}}, 0, {}});
    RunRow({598, 0, {{-1, 41, 2}}, 0, {}});
    RunRow({598, 0, {{ui::PackComponentId(999, 0), 41, 0}}, 0, {}});
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0].reference, id);
    EXPECT_TRUE(kept[0].flag);
    EXPECT_EQ(kept[2].reference, -1);
    EXPECT_FALSE(kept[2].flag);
    EXPECT_EQ(kept[3].reference, -1);
    const graphics::SpriteRef held = cache.FindSprite(40 | 1ull << graphics::kPinFlagBit, {});
    ASSERT_TRUE(held);
    EXPECT_EQ(held->m_pinCount, 1) << "one key for the component, kept once";
    EXPECT_EQ(cache.FindSprite(41, {})->m_pinCount, 1) << "both unknown components share the reference -1";
}

}  // namespace
}  // namespace kor::opcode::testing
