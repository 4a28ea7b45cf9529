/*
 * Checks a layer whose children are spread over pages, and the tab header that switches those
 * pages. Layers are built by decoding a written record, then driven through page changes, child
 * edits, scrolling and drawing, while a fake host logs the resulting layouts and draws. A child
 * sits in the layer's full list and, when its page exists, in that page's list too; the active
 * page decides what is drawn. Header tests link a header to a three-page layer, draw it on a
 * recording canvas and press its tabs. Logged calls accumulate, so a log must be cleared before it
 * is counted afresh.
 */
#include "ui/components/PagedLayer.h"

#include "core/io/ByteReader.h"
#include "ui/components/DrawContext.h"
#include "ui/components/testing/PagedRecords.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/ToyComponents.h"
#include "ui/components/testing/WidgetTesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kor::ui {
namespace {

using testing::FakeInterfaceHost;
using testing::ToyComponent;

// Appends one byte that is not part of the record. A decoder that stops exactly at the record's
// end leaves 1 byte remaining; reading too little leaves more, reading too much leaves 0 or fails.
std::vector<std::uint8_t> WithSentinel(std::vector<std::uint8_t> bytes)
{
    bytes.push_back(0x5a);
    return bytes;
}

class PagedLayerTest : public ::testing::Test {
protected:
    // A static paged layer of 100 x 100 with pageCount static pages.
    kor::shared_ptr<PagedLayer> MakeLayer(std::uint8_t pageCount)
    {
        auto layer = kor::MakeShared<PagedLayer>(&m_host);
        const auto bytes = testing::WritePagedLayerRecord({.staticPages = pageCount});
        io::ByteReader reader(bytes);
        layer->Decode(reader, 9);
        layer->m_width = 100;
        layer->m_height = 100;
        return layer;
    }
    // The page byte is set before the child is added, because the layer files a static child by
    // that byte. A page that does not exist is not refused: the child then goes to the full list
    // alone.
    static kor::shared_ptr<Component> AddStatic(PagedLayer& layer, std::uint16_t index, std::uint8_t page)
    {
        kor::shared_ptr<Component> child = kor::MakeShared<ToyComponent>(2, 0);
        child->m_componentIndex = index;
        child->m_auxByte = page;
        layer.AddStaticChild({0, child});
        return child;
    }
    // The layer comes in twice: as the object to call and as the shared handle the child attaches
    // to. No page is passed, since the layer assigns the active one. With replace, the child
    // already holding subIndex gives way to the new one.
    static kor::shared_ptr<Component> AddDynamic(PagedLayer& layer, const kor::shared_ptr<Component>& handle,
                                                 std::uint16_t subIndex, bool replace = false)
    {
        kor::shared_ptr<Component> child = kor::MakeShared<ToyComponent>(2, 0);
        child->AttachToParent(handle, subIndex);
        EXPECT_TRUE(layer.AddDynamicChild({0, child}, replace));
        return child;
    }
    // Reduces entries to raw pointers, so an expectation compares both the identity and the order
    // of the children.
    static std::vector<Component*> Of(const std::vector<ChildEntry>& list)
    {
        std::vector<Component*> out;
        for (const ChildEntry& e : list)
            out.push_back(e.component.Get());
        return out;
    }

    // Layers get this host by address, so it has to outlive them. A layer kept by a derived
    // fixture is destroyed first, because base members go last.
    FakeInterfaceHost m_host;
};

TEST(PagedLayerRecordTest, PayloadsConsumeTheirBytes)
{
    struct Case {
        std::vector<std::string> labels;
        std::vector<std::int32_t> icons;
        std::uint8_t active;
        std::uint8_t expectedActive;
        std::vector<std::string> expectedLabels;
    };
    // Left-out labels read back as empty strings and left-out icons as -1. The third character
    // case turns the single byte e9 into the two UTF-8 bytes c3 a9.
    const Case cases[] = {
        {{}, {}, 1, 1, {"", "", ""}},
        {{"One", "", "Caf\xe9"}, {}, 2, 2, {"One", "", "Caf\xc3\xa9"}},
        {{}, {-1, 7, 300}, 0, 0, {"", "", ""}},
        {{"a", "b", "c"}, {1, 2, 3}, 3, 0, {"a", "b", "c"}},  // an active page beyond the pages becomes 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.labels.size() << " labels, " << c.icons.size() << " icons");
        PagedLayer layer(nullptr);
        const auto bytes = WithSentinel(testing::WritePagedLayerRecord({.staticPages = 3,
                                                                        .activePage = c.active,
                                                                        .labels = c.labels,
                                                                        .iconIds = c.icons,
                                                                        .margins = {1, 2, 3, 4},
                                                                        .transparency = 55,
                                                                        .colour = 0x123456,
                                                                        .background = {.spriteId = 9}}));
        io::ByteReader reader(bytes);
        layer.Decode(reader, 9);
        ASSERT_FALSE(reader.HasFailed());
        // Only the sentinel may be left.
        EXPECT_EQ(reader.Remaining(), 1u);
        ASSERT_EQ(layer.GetPageCount(), 3u);
        EXPECT_EQ(layer.m_activePage, c.expectedActive);
        // Loading an active page, even 1 or 2, does not count as a change to report.
        EXPECT_FALSE(layer.HasChange());
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(layer.GetPage(i)->m_label, c.expectedLabels[i]);
            EXPECT_EQ(layer.GetPage(i)->m_iconId, c.icons.empty() ? -1 : c.icons[i]);
        }
        // The four margin bytes are packed with the first one lowest: 1, 2, 3, 4 gives 0x04030201.
        EXPECT_EQ(layer.GetContentMargins(0), 0x04030201u);
        // The record stores transparency, the layer opacity: 255 - 55 = 200.
        EXPECT_EQ(layer.m_alpha, 200);
        EXPECT_EQ(layer.m_colour, 0x123456u);
        EXPECT_EQ(layer.m_background.spriteId, 9);
    }
    PagedLayer cut(nullptr);
    auto bytes = testing::WritePagedLayerRecord({.labels = {"a", "b", "c"}});
    // One byte short of a whole record, the reader must end up failed.
    bytes.resize(bytes.size() - 1);
    io::ByteReader reader(bytes);
    cut.Decode(reader, 9);
    EXPECT_TRUE(reader.HasFailed());
}

TEST_F(PagedLayerTest, PageCountsAndReports)
{
    auto layer = MakeLayer(3);
    // Static and dynamic pages share a limit of 255: 3 + 252 just fits, while 3 + 253 = 256 is
    // refused and leaves the count as it was.
    EXPECT_TRUE(layer->SetDynamicPageCount(252));
    EXPECT_EQ(layer->GetPageCount(), 255u);
    EXPECT_FALSE(layer->SetDynamicPageCount(253));
    EXPECT_EQ(layer->GetPageCount(), 255u);

    // 254 is the last index of 255 pages.
    EXPECT_TRUE(layer->SetActivePage(254));
    EXPECT_TRUE(layer->HasChange());
    EXPECT_EQ(layer->GetValue(), 0);
    EXPECT_EQ(layer->GetNewValue(), 254);
    ASSERT_TRUE(layer->KeepsPreviousValue());
    // Acknowledging settles the first change, and emptying the layout log makes the later count
    // cover the page drop alone.
    layer->AcknowledgeChange();
    m_host.m_layouts.clear();

    // Dropping the active dynamic page makes page 0 active and reports (254, 0) then (0, 1).
    EXPECT_TRUE(layer->SetDynamicPageCount(1));
    EXPECT_EQ(layer->GetPageCount(), 4u);
    EXPECT_EQ(layer->m_activePage, 0);
    EXPECT_TRUE(layer->HasChange());
    EXPECT_EQ(layer->GetValue(), 254);
    EXPECT_EQ(layer->GetNewValue(), 0);
    EXPECT_EQ(m_host.m_layouts.size(), 1u);
    layer->AcknowledgeChange();

    // With page 0 active nothing is reported; the active page again is accepted without effect.
    EXPECT_TRUE(layer->SetDynamicPageCount(0));
    EXPECT_FALSE(layer->HasChange());
    EXPECT_TRUE(layer->SetActivePage(0));
    EXPECT_FALSE(layer->HasChange());
    // Three static pages remain, so 3 is one past the last index. Neither this refusal nor the two
    // calls before it adds a layout.
    EXPECT_FALSE(layer->SetActivePage(3));
    EXPECT_EQ(m_host.m_layouts.size(), 1u);
}

TEST_F(PagedLayerTest, ChildrenFollowTheirPages)
{
    auto layer = MakeLayer(3);
    const auto a = AddStatic(*layer, 0, 0);
    const auto a2 = AddStatic(*layer, 1, 0);
    const auto a3 = AddStatic(*layer, 2, 0);
    const auto b = AddStatic(*layer, 3, 1);
    const auto lost = AddStatic(*layer, 4, 7);  // no such page: in the full list only
    EXPECT_EQ(layer->m_staticChildren.size(), 5u);
    EXPECT_EQ(Of(layer->GetEffectiveStaticOrder()), (std::vector<Component*>{a.Get(), a2.Get(), a3.Get()}));

    layer->Draw(nullptr, 10, 20, 0);
    ASSERT_EQ(m_host.m_draws.size(), 1u);  // the empty dynamic list is not drawn
    EXPECT_EQ(m_host.m_draws[0].list, (std::vector<Component*>{a.Get(), a2.Get(), a3.Get()}));

    // The draw-order moves act in the page's list.
    layer->SendChildToBack({0, a3});
    EXPECT_EQ(Of(layer->GetEffectiveStaticOrder()), (std::vector<Component*>{a3.Get(), a.Get(), a2.Get()}));
    layer->BringChildToFront({0, a3});
    EXPECT_EQ(Of(layer->GetEffectiveStaticOrder()), (std::vector<Component*>{a.Get(), a2.Get(), a3.Get()}));
    // The hidden flag is stored per list entry, and this child has an entry in two lists, so both
    // copies have to change together.
    layer->SetChildHidden(*a2, 1);
    EXPECT_EQ(layer->GetPage(0)->staticChildren[1].hidden, 1);
    EXPECT_EQ(layer->m_staticChildren[1].hidden, 1);

    // A dynamic child made while page 2 shows belongs to page 2 and goes when page 0 shows.
    ASSERT_TRUE(layer->SetActivePage(2));
    const auto d = AddDynamic(*layer, layer, 5);
    // The layer writes the active page into the child's page byte.
    EXPECT_EQ(d->m_auxByte, 2);
    EXPECT_EQ(Of(layer->GetEffectiveDynamicOrder()), (std::vector<Component*>{d.Get()}));
    ASSERT_TRUE(layer->SetActivePage(0));
    EXPECT_TRUE(layer->GetEffectiveDynamicOrder().empty());
    m_host.m_draws.clear();
    layer->Draw(nullptr, 0, 0, 0);
    // Page 0 has static children but no dynamic ones, so one list is drawn.
    ASSERT_EQ(m_host.m_draws.size(), 1u);

    // Replacing it while page 1 shows moves it to page 1's list.
    ASSERT_TRUE(layer->SetActivePage(1));
    // The sub-index is matched across pages: the old child leaves page 2 although page 1 is
    // showing, and the full list stays at one entry.
    const auto d2 = AddDynamic(*layer, layer, 5, true);
    EXPECT_TRUE(layer->GetPage(2)->dynamicChildren.empty());
    EXPECT_EQ(Of(layer->GetPage(1)->dynamicChildren), (std::vector<Component*>{d2.Get()}));
    EXPECT_EQ(layer->m_dynamicChildren.size(), 1u);
    EXPECT_TRUE(layer->RemoveDynamicChild(5));
    EXPECT_TRUE(layer->GetPage(1)->dynamicChildren.empty());
    EXPECT_TRUE(layer->m_dynamicChildren.empty());
    (void)b;
    (void)lost;
}

TEST_F(PagedLayerTest, EachPageKeepsItsScroll)
{
    auto layer = MakeLayer(2);
    AddStatic(*layer, 0, 0);
    layer->SetScrollSize(300, 400);
    layer->SetScrollPosition(50, 60);
    ASSERT_TRUE(layer->SetActivePage(1));
    EXPECT_EQ(layer->GetScrollX(), 0);
    EXPECT_EQ(layer->GetScrollHeight(), 0);
    layer->SetScrollSize(150, 0);
    layer->SetScrollPosition(500, 500);  // clamped to the page's content
    // The limit is content less box: 150 - 100 = 50 across. Down, a content height of 0 is smaller
    // than the box, so the limit is 0 and not -100.
    EXPECT_EQ(layer->GetScrollX(), 50);
    EXPECT_EQ(layer->GetScrollY(), 0);
    ASSERT_TRUE(layer->SetActivePage(0));
    EXPECT_EQ(layer->GetScrollX(), 50);
    EXPECT_EQ(layer->GetScrollY(), 60);
    EXPECT_EQ(layer->GetScrollWidth(), 300);
    // The content is drawn scrolled, inside the content box.
    layer->Draw(nullptr, 10, 20, 0);
    ASSERT_EQ(m_host.m_draws.size(), 1u);
    // Scrolling moves the draw origin, here to -40 on both axes, while the clip keeps the layer's
    // own width of 100 and not the content's 300.
    EXPECT_EQ(m_host.m_draws[0].x, 10 - 50);
    EXPECT_EQ(m_host.m_draws[0].y, 20 - 60);
    EXPECT_EQ(m_host.m_draws[0].clip.width, 100);
}

TEST_F(PagedLayerTest, WithoutPagesTheFullListsStandIn)
{
    auto layer = MakeLayer(0);
    ASSERT_EQ(layer->GetPageCount(), 0u);
    const auto a = AddStatic(*layer, 0, 0);
    // Page 1 does not exist here, yet the child still shows through the full list.
    const auto b = AddStatic(*layer, 1, 1);
    const auto d = AddDynamic(*layer, layer, 3);
    EXPECT_EQ(Of(layer->GetEffectiveStaticOrder()), (std::vector<Component*>{a.Get(), b.Get()}));
    EXPECT_EQ(Of(layer->GetEffectiveDynamicOrder()), (std::vector<Component*>{d.Get()}));
    EXPECT_EQ(Of(layer->GetStaticDrawOrder()), (std::vector<Component*>{a.Get(), b.Get()}));
    layer->Draw(nullptr, 0, 0, 0);
    EXPECT_EQ(m_host.m_draws.size(), 2u);
    // Scroll state belongs to a page. With none to hold it, these calls change nothing and the
    // getters return 0.
    layer->SetScrollSize(500, 500);
    layer->SetScrollPosition(20, 20);
    EXPECT_EQ(layer->GetScrollX(), 0);
    EXPECT_EQ(layer->GetScrollWidth(), 0);
    layer->SendChildToBack({0, b});
    layer->SetChildHidden(*b, 1);
    // Without pages even index 0 is out of range.
    EXPECT_FALSE(layer->SetActivePage(0));
    EXPECT_TRUE(layer->RemoveDynamicChild(3));

    // Pages added later take the children added from then on.
    EXPECT_TRUE(layer->SetDynamicPageCount(2));
    const auto e = AddDynamic(*layer, layer, 4);
    EXPECT_EQ(Of(layer->GetEffectiveDynamicOrder()), (std::vector<Component*>{e.Get()}));
}

// The three tabs cover the cases a header tells apart: an enabled label, a disabled label and an
// icon. The first page is active from the start.
class PagedLayerHeaderTest : public PagedLayerTest {
protected:
    void SetUp() override
    {
        m_layer = MakeLayer(3);
        m_layer->GetPage(0)->m_label = "One";
        m_layer->GetPage(1)->m_label = "Two";
        m_layer->GetPage(1)->m_enabled = false;
        m_layer->GetPage(2)->m_iconId = 12;
        m_header.m_width = 300;
        m_header.m_height = 40;
        m_header.m_tabSprite.spriteId = 1;
        m_header.m_disabledIcon.spriteId = 2;
        m_header.m_text.fontId = 0;
        ASSERT_TRUE(m_header.LinkComponent(m_layer));
        m_context.canvas = &m_canvas;
        m_context.sprites = &m_sprites;
        m_context.text = &m_text;
    }
    // Sends a fresh press with the header placed at the origin, so x and y are also positions
    // within the header.
    void Press(float x, float y)
    {
        WidgetInput input;
        input.pointerX = x;
        input.pointerY = y;
        input.hovered = true;
        input.pressedNow = true;
        input.held = true;
        m_header.HandleInput(input, 0, 0);
    }

    // Shared with the header, so a page changed here shows up at the header's next draw without
    // linking again.
    kor::shared_ptr<PagedLayer> m_layer;
    PagedLayerHeader m_header;
    testing::RecordingInterfaceCanvas m_canvas;
    testing::ReadyWidgetSprites m_sprites;
    testing::RecordingWidgetText m_text;
    DrawContext m_context;
};

TEST_F(PagedLayerHeaderTest, TabRowsAndPresses)
{
    PagedLayerHeader::TabRow row = m_header.ComputeTabRow(0, 0);
    EXPECT_EQ(row.width, 50);
    EXPECT_EQ(row.height, 40);
    // A step is the 50 wide tab plus a gap of 10.
    EXPECT_EQ(row.stepX, 60);  // tabs at 0, 60, 120
    EXPECT_EQ(row.stepY, 0);
    m_header.m_width = 40;
    m_header.m_height = 40;  // a height of at least the width: a column
    row = m_header.ComputeTabRow(5, 5);
    // In a column the roles swap: the tab takes the header's full width, and the length of 50 and
    // step of 60 run downwards.
    EXPECT_EQ(row.width, 40);
    EXPECT_EQ(row.height, 50);
    EXPECT_EQ(row.stepY, 60);
    // Back to a row before drawing, as the presses below assume tabs side by side.
    m_header.m_width = 300;

    m_header.Draw(&m_context, 0, 0, 0);
    ASSERT_EQ(m_header.m_tabs.size(), 3u);
    // The active tab (0) and the disabled page's tab (1) cannot be pressed; tab 2 can.
    Press(10, 10);
    EXPECT_EQ(m_layer->m_activePage, 0);
    Press(70, 10);
    EXPECT_EQ(m_layer->m_activePage, 0);
    // Refused presses must not leave a change to report either.
    EXPECT_FALSE(m_layer->HasChange());
    // Tab 2 spans 120 to 170.
    Press(130, 10);
    EXPECT_EQ(m_layer->m_activePage, 2);
    Press(181, 10);  // the gap after the third tab
    EXPECT_EQ(m_layer->m_activePage, 2);

    // A link to another type fails; an unlinked header draws its background alone.
    PagedLayerHeader other;
    other.m_width = 300;
    other.m_height = 40;
    other.m_background.spriteId = 3;
    // With a tab sprite set, a missing sprite cannot be the reason that no tabs appear.
    other.m_tabSprite.spriteId = 1;
    EXPECT_FALSE(other.LinkComponent(kor::MakeShared<ToyComponent>(5, 0)));
    // The canvas still holds the draws of the linked header.
    m_canvas.sprites.calls.clear();
    other.Draw(&m_context, 0, 0, 0);
    EXPECT_EQ(m_canvas.sprites.Count(testing::RecordingSpriteCanvas::Kind::Stretched), 1);
    EXPECT_TRUE(other.m_tabs.empty());
}

TEST_F(PagedLayerHeaderTest, TabContents)
{
    m_header.Draw(&m_context, 0, 0, 0);
    const auto& calls = m_canvas.sprites.calls;
    // Tab frames from the 5-frame strip: the active tab shows the fifth.
    std::vector<float> tabRows;
    for (const auto& call : calls) {
        // Calls are told apart by size: 50 x 40 is a tab frame, 10 x 10 a disabled mark and 20 x
        // 20 an icon.
        if (call.width == 50 && call.height == 40)
            tabRows.push_back(call.v0);
    }
    ASSERT_EQ(tabRows.size(), 3u);
    // Frames are stacked vertically, so the fifth of five starts at v = 4/5. The disabled tab uses
    // the first frame, like any inactive one.
    EXPECT_FLOAT_EQ(tabRows[0], 4.0f / 5.0f);
    EXPECT_FLOAT_EQ(tabRows[1], 0.0f);
    EXPECT_FLOAT_EQ(tabRows[2], 0.0f);

    // The disabled label tab shows the mark and its label box shrinks by 2 x gap + size.
    ASSERT_EQ(m_text.draws.size(), 2u);
    EXPECT_EQ(m_text.draws[0].text, "One");
    EXPECT_EQ(m_text.draws[0].width, 50);
    EXPECT_EQ(m_text.draws[1].text, "Two");
    EXPECT_EQ(m_text.draws[1].x, 60);
    // With a gap of 2 and a mark size of 10, the label loses 2 x 2 + 10 = 14 and keeps 36.
    EXPECT_EQ(m_text.draws[1].width, 50 - 14);
    int marks = 0;
    for (const auto& call : calls) {
        if (call.width == 10 && call.height == 10) {
            ++marks;
            // The mark sits one gap inside the tab's right edge: 110 - 10 - 2 = 98. Down, it is
            // centred: (40 - 10) / 2 = 15.
            EXPECT_EQ(call.x, 60 + 50 - 10 - 2);
            EXPECT_EQ(call.y, 15);
        }
    }
    EXPECT_EQ(marks, 1);
    // The icon tab: a centred square of the icon size.
    int icons = 0;
    for (const auto& call : calls) {
        if (call.width == 20 && call.height == 20) {
            ++icons;
            // Centred in the 50 x 40 tab: (50 - 20) / 2 = 15 across and (40 - 20) / 2 = 10 down.
            EXPECT_EQ(call.x, 120 + 15);
            EXPECT_EQ(call.y, 10);
        }
    }
    EXPECT_EQ(icons, 1);

    // A disabled icon tab gets the mark without shrinking the icon's box.
    m_layer->GetPage(2)->m_enabled = false;
    m_canvas.sprites.calls.clear();
    m_header.Draw(&m_context, 0, 0, 0);
    marks = 0;
    for (const auto& call : m_canvas.sprites.calls) {
        if (call.width == 10 && call.height == 10)
            ++marks;
        if (call.width == 20 && call.height == 20) {
            // A box shrunk to 36 would put the icon at 120 + 8 instead.
            EXPECT_EQ(call.x, 120 + 15);
        }
    }
    // One mark each for the disabled label tab and the icon tab.
    EXPECT_EQ(marks, 2);
}

}  // namespace
}  // namespace kor::ui
