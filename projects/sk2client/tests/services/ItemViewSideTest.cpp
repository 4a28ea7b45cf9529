#include "sk2client/services/ItemViewSide.h"

#include "sk2client/tests/services/ItemWorldFixture.h"
#include "ui/components/Graphic.h"

#include <gtest/gtest.h>

#include <string>

namespace kor {
namespace {

class ItemViewSideTest : public testing::ItemWorldFixture {
protected:
    config::DefinitionManager* current = nullptr;
    std::int32_t language = 0;
    ProgramItemViews side{[this] { return current; }, [this] { return language; }, [] { return nullptr; }};
};

// The short amount over an icon as the item texts make it, in the defaults' colours and the
// client's language; nothing for an item that is not there.
TEST_F(ItemViewSideTest, ShortAmountTexts)
{
    Load();
    current = manager.get();
    struct Case {
        std::int32_t item;
        std::int64_t amount;
        std::uint8_t mode;
        std::int32_t language;
        const char* text;
    };
    const Case cases[] = {
        {0, 12000, 1, 0, "<col=00000001>12000</col>"},
        {0, 1, 2, 0, "<col=00000001>1</col>"},         // stackable: shown for one
        {1, 1, 2, 0, ""},                               // one sword: not shown in mode 2
        {1, 1, 1, 0, "<col=00000001>1</col>"},          // mode 1: always
        {1, 2, 2, 0, "<col=00000001>2</col>"},          // an amount other than one
        {2, 1, 2, 0, ""},                               // stack mode 2 is not stackable
        {0, 1, 0, 0, ""},                               // mode 0: nothing
        {0, 250000, 1, 0, "<col=00ABCDEF>250K</col>"},
        {0, 12345678, 1, 1, "<col=FF000003>12M</col>"},
        {0, 7000000000, 1, 1, "<col=FF000003>7000M</col>"},
        {0, -1, 1, 0, ""},                              // a negative amount
        {404, 5, 1, 0, ""},                             // no such item
        {-1, 5, 1, 0, ""},
    };
    for (const Case& c : cases) {
        language = c.language;
        std::string out = "stale";
        side.GetShortAmountText(c.item, c.amount, c.mode, out);
        EXPECT_EQ(out, c.text) << c.item << " x" << c.amount << " mode " << int(c.mode);
    }
    // Without loaded definitions there is nothing to say.
    current = nullptr;
    std::string out = "stale";
    side.GetShortAmountText(0, 5, 1, out);
    EXPECT_EQ(out, "");
}

// Menu names come from the item list; an unknown item has none and its icon fails once, for good;
// a defined item waits for the models the client does not draw yet, without recording any use.
TEST_F(ItemViewSideTest, NamesAndIcons)
{
    std::string name = "stale";
    ui::ItemIconHolder early;
    EXPECT_FALSE(side.RequestItemIcon(early, 404, 1, 36, 32, false)) << "no definitions yet";
    EXPECT_EQ(early.state, ui::SpriteLoad::Pending) << "nothing is known before the definitions";
    EXPECT_FALSE(side.GetMenuName(1, 1, name));
    EXPECT_EQ(name, "");

    Load();
    current = manager.get();
    EXPECT_TRUE(side.GetMenuName(1, 1, name));
    EXPECT_EQ(name, "Sword");
    EXPECT_TRUE(side.GetMenuName(0, 3, name));
    EXPECT_EQ(name, "<col=ff9040>Coins</col> x <col=ffff00>3</col>");
    EXPECT_FALSE(side.GetMenuName(404, 1, name));
    EXPECT_EQ(name, "");

    EXPECT_FALSE(side.RequestItemIcon(early, 404, 1, 36, 32, false));
    EXPECT_EQ(early.state, ui::SpriteLoad::Failed);
    EXPECT_FALSE(early.sprite);

    ui::ItemIconHolder known;
    EXPECT_FALSE(side.RequestItemIcon(known, 1, 1, 36, 32, false));
    EXPECT_EQ(known.state, ui::SpriteLoad::Pending);
    EXPECT_FALSE(known.sprite);

    EXPECT_EQ(side.GetStandardFontId(0), 11);
    EXPECT_EQ(side.GetStandardFontId(5), 16);
    EXPECT_EQ(side.GetStandardFontId(6), 17) << "the offsets are not fonts";
    EXPECT_EQ(side.GetStandardFontId(12), 23);
    EXPECT_EQ(side.GetStandardFontId(13), -1);
}

// A graphic showing an item that is not defined fails its draws and leaves the item list alone
// after the first ask; flags 0x20 and 0x40 record no icon use (none is recorded at all yet).
TEST_F(ItemViewSideTest, GraphicsWithAnUnknownItemStopAsking)
{
    Load();
    current = manager.get();
    // Counts the asks that reach the program's side.
    class CountingSide final : public ui::ItemViewSide {
    public:
        explicit CountingSide(ProgramItemViews& inner) : m_inner(inner) {}
        bool GetMenuName(std::int32_t id, std::int64_t amount, std::string& out) override
        {
            return m_inner.GetMenuName(id, amount, out);
        }
        bool RequestItemIcon(ui::ItemIconHolder& holder, std::int32_t id, std::int64_t amount, std::int32_t w,
                             std::int32_t h, bool appearance) override
        {
            ++asks;
            return m_inner.RequestItemIcon(holder, id, amount, w, h, appearance);
        }
        void CancelItemIcon(ui::ItemIconHolder& holder) override { m_inner.CancelItemIcon(holder); }
        void RecordIconUse(std::int64_t key) override { uses.push_back(key); }
        void GetShortAmountText(std::int32_t id, std::int64_t amount, std::uint8_t mode, std::string& out) override
        {
            m_inner.GetShortAmountText(id, amount, mode, out);
        }
        std::int32_t GetStandardFontId(std::size_t slot) const override { return m_inner.GetStandardFontId(slot); }
        int asks = 0;
        std::vector<std::int64_t> uses;

    private:
        ProgramItemViews& m_inner;
    };
    CountingSide counting(side);
    for (std::uint8_t flags : {std::uint8_t{0}, ui::ItemIconHolder::kPlayerAppearance, ui::ItemIconHolder::kNoPreload}) {
        ui::GraphicItem unknown;
        unknown.icon.flags = flags;
        unknown.SetItem(404, 1);
        counting.asks = 0;
        for (int frame = 0; frame < 5; ++frame)
            EXPECT_EQ(unknown.RenderIcon(counting, 36, 32), ui::SpriteLoad::Failed) << int(flags);
        EXPECT_EQ(counting.asks, 1) << int(flags);

        ui::GraphicItem sword;
        sword.icon.flags = flags;
        sword.SetItem(1, 1);
        EXPECT_EQ(sword.RenderIcon(counting, 36, 32), ui::SpriteLoad::Pending) << int(flags);
    }
    EXPECT_TRUE(counting.uses.empty());
}

}  // namespace
}  // namespace kor
