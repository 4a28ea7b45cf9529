/*
 * Checks the item views and the image graphic against small fakes, with no real menu, overlay,
 * icon renderer or image loader behind them. A fake hands back what the test put into it or
 * records what it was told, so the tests change a fake's fields, call the view and read the
 * result. UpdateInput is where menu text and pictures are fetched, so it has to run before the
 * state that depends on it is checked. The last test goes through the content kind registry, which
 * outlives a single test and is therefore put back at the end.
 */
#include "ui/components/ItemViews.h"

#include "ui/components/ColourPickers.h"
#include "ui/components/DrawContext.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/WidgetFakes.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"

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

// Starts at -1, -1, so a test can tell a missing call from a placement at the origin.
class RecordingOverlay final : public OverlayPlacement {
public:
    void PlaceOverlay(std::int32_t x, std::int32_t y) override
    {
        placedX = x;
        placedY = y;
    }
    std::int32_t placedX = -1, placedY = -1;
};

// Gives predictable answers and keeps a record of calls, so a test can check both what an item
// view asked for and how often.
class RecordingItemSide final : public ItemViewSide {
public:
    bool GetMenuName(std::int32_t itemId, std::int64_t amount, std::string& out) override
    {
        out = "item " + std::to_string(itemId) + " x" + std::to_string(amount);
        return true;
    }
    std::int32_t GetStandardFontId(std::size_t slot) const override { return slot == 0 ? 7 : -1; }
    bool RequestItemIcon(ItemIconHolder& holder, std::int32_t itemId, std::int64_t, std::int32_t, std::int32_t,
                         bool playerAppearance) override
    {
        appearances.push_back(playerAppearance);
        // The item id doubles as the icon key, so the key that later reaches RecordIconUse can be
        // compared with a known number.
        holder.iconKey = itemId;
        return true;
    }
    void CancelItemIcon(ItemIconHolder&) override {}
    void RecordIconUse(std::int64_t key) override { uses.push_back(key); }
    void GetShortAmountText(std::int32_t, std::int64_t amount, std::uint8_t, std::string& out) override
    {
        ++formatted;
        // Integer division drops the rest: 12000 gives 12K, and 12999 would too.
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
    // The context is null, so this call only works if Draw leaves the context alone while the text
    // is hidden.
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
    // 300 is the x of 100 plus the width of 200, and 38 is the y of 50 less 12.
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
        // Still the one use recorded for item 995 above: with either flag the icon is requested,
        // but its use is not recorded.
        EXPECT_EQ(side.uses.size(), 1u) << int(flag);
        EXPECT_EQ(side.appearances.back(), flag == ItemIconHolder::kPlayerAppearance);
    }
}

TEST(ItemViewsTest, TextsAnswerTheirItemsMenuName)
{
    RecordingItemSide side;
    Text text;
    // The preset value shows that a failed lookup leaves the output string alone.
    std::string name = "kept";
    EXPECT_FALSE(text.GetItemMenuName(side, name)) << "no item";
    EXPECT_EQ(name, "kept");
    text.m_itemId = 995;
    text.m_itemAmount = 3;
    EXPECT_TRUE(text.GetItemMenuName(side, name));
    EXPECT_EQ(name, "item 995 x3");
}

// Fills in the image only together with a Ready answer, and counts each call so that retries can
// be checked.
class ScriptedImageSource final : public GraphicImageSource {
public:
    SpriteLoad LoadFirstImage(LoadedImage& out) override
    {
        ++attempts;
        if (answer == SpriteLoad::Ready)
            out = image;
        return answer;
    }
    SpriteLoad answer = SpriteLoad::Pending;
    LoadedImage image;
    int attempts = 0;
};

TEST(ImageGraphicTest, LoadsUntilItHasAPictureAndDrawsItCentred)
{
    testing::ReadySpriteRequester sprites;
    testing::RecordingInterfaceCanvas canvas;
    DrawContext context;
    context.canvas = &canvas;
    context.sprites = &sprites;
    ScriptedImageSource source;
    ImageGraphic graphic(&source);
    EXPECT_NE(graphic.m_flags & Component::kFlagPassThrough, 0);
    graphic.m_widthValue = 100;
    graphic.m_heightValue = 50;
    graphic.UpdateInput();  // pending
    source.answer = SpriteLoad::Failed;
    graphic.UpdateInput();
    graphic.Draw(&context, 10, 20, 0.0f);
    EXPECT_FALSE(graphic.HasImage());
    EXPECT_TRUE(canvas.sprites.calls.empty());
    source.answer = SpriteLoad::Ready;
    source.image = {sprites.RequestSprite(1, 2), 40, 30};
    graphic.UpdateInput();
    graphic.UpdateInput();  // held: no further attempt
    // One attempt each for Pending, Failed and Ready: a failure does not stop the retries, a held
    // image does.
    EXPECT_EQ(source.attempts, 3);
    graphic.Draw(&context, 10, 20, 0.0f);
    ASSERT_EQ(canvas.sprites.calls.size(), 1u);
    // An image smaller than its box moves inwards: x is 10 + 30 = 40 and y is 20 + 10 = 30.
    EXPECT_EQ(canvas.sprites.calls[0].x, 10 - (40 - 100) / 2);
    EXPECT_EQ(canvas.sprites.calls[0].y, 20 - (30 - 50) / 2);
    EXPECT_EQ(canvas.sprites.calls[0].width, 40);
    EXPECT_EQ(canvas.sprites.calls[0].height, 30);
    // A Ready answer without a sprite (a set with no picture) leaves the graphic empty.
    ImageGraphic empty(&source);
    source.image = {};
    empty.UpdateInput();
    EXPECT_FALSE(empty.HasImage());
    // Slots 23 and 25 mark a changed value.
    graphic.SetGraphicId(7);
    EXPECT_TRUE(graphic.m_changed);
    graphic.m_changed = false;
    graphic.SetGraphicSource(0);
    EXPECT_FALSE(graphic.m_changed);
}

TEST(ImageGraphicTest, IsMadeForContentKind1339AndDecodesTheGraphicRecord)
{
    ScriptedImageSource source;
    // Registering returns the creator it replaces, so passing nullptr first is how the test gets
    // hold of the earlier one to restore it.
    const ComponentCreator previous = RegisterContentKindClass(1339, nullptr);
    RegisterImageGraphicClass(&source);
    const kor::shared_ptr<Component> made = CreateComponent({}, 5, 1339);
    auto* graphic = dynamic_cast<ImageGraphic*>(made.Get());
    ASSERT_NE(graphic, nullptr);
    EXPECT_NE(graphic->m_flags & Component::kFlagPassThrough, 0);
    EXPECT_EQ(graphic->GetType(), 3);
    EXPECT_EQ(graphic->GetContentType(), 1339);
    EXPECT_EQ(dynamic_cast<ImageGraphic*>(CreateComponent({}, 4, 1339).Get()), nullptr) << "kind 1339 is a graphic's";

    io::ByteWriter out;
    testing::WriteSprite(out, {.spriteId = 812, .transparency = 55, .tint = 0x405060});
    const auto written = out.Written();
    io::ByteReader reader(written.data(), written.size());
    graphic->Decode(reader, 6);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(graphic->GetGraphicId(), 812);
    EXPECT_EQ(graphic->m_colour, 0x405060u);
    // Alpha is the inverse of the stored transparency: 255 - 55 = 200.
    EXPECT_EQ(graphic->m_alpha, 200);
    EXPECT_FALSE(graphic->m_changed) << "decoding is not a change";
    graphic->UpdateInput();
    EXPECT_EQ(source.attempts, 1) << "its picture comes from the registered source";
    // The source is a local of this test, so the registration must let go of it before the test
    // returns.
    RegisterImageGraphicClass(nullptr);
    RegisterContentKindClass(1339, previous);
}

}  // namespace
}  // namespace kor::ui
