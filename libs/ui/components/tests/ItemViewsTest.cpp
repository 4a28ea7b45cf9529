#include "ui/components/ItemViews.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

class FakeMiniMenu final : public MouseOverSource {
public:
    bool IsOpenNormally() const override { return open; }
    void GetMouseOverText(std::string& out) const override { out = text; }
    bool open = false;
    std::string text;
};

class RecordingOverlay final : public OverlayPlacement {
public:
    void PlaceOverlay(std::int32_t x, std::int32_t y) override
    {
        placedX = x;
        placedY = y;
    }
    std::int32_t placedX = -1, placedY = -1;
};

class RecordingItemSide final : public ItemViewSide {
public:
    bool GetMenuName(std::int32_t, std::int64_t, std::string&) override { return false; }
    bool RequestItemIcon(ItemIconHolder& holder, std::int32_t itemId, std::int64_t, std::int32_t, std::int32_t,
                         bool playerAppearance) override
    {
        appearances.push_back(playerAppearance);
        holder.iconKey = itemId;
        return true;
    }
    void CancelItemIcon(ItemIconHolder&) override {}
    void RecordIconUse(std::int64_t key) override { uses.push_back(key); }
    void GetShortAmountText(std::int32_t, std::int64_t amount, std::uint8_t, std::string& out) override
    {
        ++formatted;
        out = std::to_string(amount / 1000) + "K";
    }
    std::vector<bool> appearances;
    std::vector<std::int64_t> uses;
    int formatted = 0;
};

TEST(ItemViewsTest, MouseOverTextFollowsTheMenuAndHidesWhileItIsOpen)
{
    FakeMiniMenu menu;
    MouseOverText text(&menu);
    menu.text = "Walk here";
    text.UpdateInput();
    EXPECT_EQ(text.m_textStyle.text, "Walk here");
    EXPECT_FALSE(text.IsHidden());
    menu.open = true;
    menu.text = "Use Knife ->";
    text.UpdateInput();  // still kept up to date
    EXPECT_EQ(text.m_textStyle.text, "Use Knife ->");
    EXPECT_TRUE(text.IsHidden());
    text.Draw(nullptr, 0, 0, 0.0f);
    MouseOverText alone(nullptr);
    alone.UpdateInput();
    EXPECT_FALSE(alone.IsHidden());
}

TEST(ItemViewsTest, OverlayAnchor)
{
    RecordingOverlay overlay;
    OverlayAnchorText anchor(&overlay);
    anchor.m_width = 200;
    anchor.PlaceAt(100, 50);
    EXPECT_EQ(overlay.placedX, 300);
    EXPECT_EQ(overlay.placedY, 38);
}

TEST(ItemViewsTest, AmountTextAndIconBookkeeping)
{
    RecordingItemSide side;
    GraphicItem item;
    item.SetItem(995, 12000);
    item.UpdateAmountText(side);
    EXPECT_EQ(item.amountText, "12K");
    item.SetItem(995, 12000);  // unchanged: not formatted again
    item.UpdateAmountText(side);
    EXPECT_EQ(side.formatted, 1);
    item.SetItem(995, 13000);
    item.UpdateAmountText(side);
    EXPECT_EQ(side.formatted, 2);
    EXPECT_EQ(item.amountText, "13K");

    item.RenderIcon(side, 36, 32);
    EXPECT_EQ(side.uses, (std::vector<std::int64_t>{995}));
    for (std::uint8_t flag : {ItemIconHolder::kPlayerAppearance, ItemIconHolder::kNoPreload}) {
        GraphicItem flagged;
        flagged.icon.flags = flag;
        flagged.SetItem(7, 1);
        flagged.RenderIcon(side, 36, 32);
        EXPECT_EQ(side.uses.size(), 1u) << int(flag);
        EXPECT_EQ(side.appearances.back(), flag == ItemIconHolder::kPlayerAppearance);
    }
}

}  // namespace
}  // namespace kor::ui
