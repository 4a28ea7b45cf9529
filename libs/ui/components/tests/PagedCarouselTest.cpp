/*
 * Decodes carousels from generated records and checks how pages are placed, slid, drawn and given
 * input. Make builds a carousel with one child per page. Relayout then sizes the children,
 * HandleInput changes the active page and starts a slide offset, and Draw moves that offset
 * towards zero while sending page lists to the fake host. The recorded host draws, canvas calls
 * and child positions are the evidence, and the last test feeds in values for which no page can be
 * placed as well as sizes near the 32-bit limits.
 */
#include "ui/components/PagedCarousel.h"

#include "core/io/ByteReader.h"
#include "ui/components/DrawContext.h"
#include "ui/components/testing/PagedRecords.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/ToyComponents.h"
#include "ui/components/testing/WidgetTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kor::ui {
namespace {

using testing::FakeInterfaceHost;
using testing::ToyComponent;

class PagedCarouselTest : public ::testing::Test {
protected:
    // A carousel 1000 x 200 decoded from record, with one child per page filling its page.
    kor::shared_ptr<PagedCarousel> Make(const testing::PagedCarouselRecord& record)
    {
        auto carousel = kor::MakeShared<PagedCarousel>(&m_host);
        const auto bytes = testing::WritePagedCarouselRecord(record);
        io::ByteReader reader(bytes);
        carousel->Decode(reader, 9);
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(reader.Remaining(), 0u);
        carousel->m_width = 1000;
        carousel->m_height = 200;
        // Only the newest carousel's children are reachable through m_children; an earlier
        // carousel keeps its own.
        m_children.clear();
        for (std::uint8_t page = 0; page < record.staticPages; ++page) {
            auto child = kor::MakeShared<ToyComponent>(2, 0);
            child->m_componentIndex = page;
            child->m_auxByte = page;
            // Mode 1 takes the page's inner size less the child's size value, so with a value of
            // zero the child fills the page.
            child->m_widthMode = 1;
            child->m_heightMode = 1;
            // A marker that layout would overwrite, so a test can tell a child that was never
            // placed from one placed at 0.
            child->m_layoutX = kUnplaced;
            carousel->AddStaticChild({0, child});
            m_children.push_back(child);
        }
        m_context.canvas = &m_canvas;
        m_context.sprites = &m_sprites;
        return carousel;
    }
    static WidgetInput Pointer(float x, float y, bool pressed, bool held, float wheel = 0)
    {
        WidgetInput input;
        input.pointerX = x;
        input.pointerY = y;
        input.pressedNow = pressed;
        input.held = held;
        input.hovered = true;
        input.wheel = wheel;
        return input;
    }

    static constexpr std::int32_t kUnplaced = -12345;
    FakeInterfaceHost m_host;
    testing::RecordingInterfaceCanvas m_canvas;
    testing::ReadyWidgetSprites m_sprites;
    DrawContext m_context;
    std::vector<kor::shared_ptr<Component>> m_children;
};

TEST_F(PagedCarouselTest, PayloadFloatsAsWritten)
{
    // 1.25 and 0.8 as big-endian IEEE singles: 3f a0 00 00 and 3f 4c cc cd.
    auto bytes = testing::WritePagedCarouselRecord({.sideVisibility = 1.25f, .sideScale = 0.8f});
    const std::uint8_t expected[] = {0x3f, 0xa0, 0x00, 0x00, 0x3f, 0x4c, 0xcc, 0xcd};
    ASSERT_GT(bytes.size(), 23u);
    // The two floats occupy bytes 13 to 20 of the record. The length check above keeps this
    // comparison inside the buffer.
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), bytes.begin() + 13));
    auto carousel = Make({.activePage = 9, .buttonParameter = 7, .pageSpacing = -3, .sideInput = true});
    EXPECT_EQ(carousel->m_sideVisibility, 1.25f);
    EXPECT_EQ(carousel->m_sideScale, 0.8f);
    // Page 9 does not exist among five pages, so decoding falls back to page 0. That correction
    // must not show up as a user change, which HasChange checks below.
    EXPECT_EQ(carousel->m_activePage, 0);  // beyond the pages
    EXPECT_EQ(carousel->m_buttonParameter, 7);
    EXPECT_EQ(carousel->m_pageSpacing, -3);
    EXPECT_TRUE(carousel->m_sideInput);
    EXPECT_EQ(carousel->m_pagePositions.size(), 5u);
    EXPECT_FALSE(carousel->HasChange());
}

TEST_F(PagedCarouselTest, SidePageBoxes)
{
    struct Case {
        float visibility, scale;
        std::vector<std::int32_t> xs, widths;
    };
    // For the first case four gaps of 10 leave 960. The active page gets 960 / 3.5 / 0.8 = 342,
    // where 3.5 is twice the visibility plus one, and the side pages share the rest: (960 - 342) /
    // 2.5 = 247. A quarter of 247, cut to 61, stays visible of the outermost page, so the first
    // box starts at 61 - 247 = -186. Each following box starts 10 after the one before.
    const Case cases[] = {
        // A quarter of each outer neighbour shows.
        {1.25f, 0.8f, {-186, 71, 328, 680, 937}, {247, 247, 342, 247, 247}},
        // Three equal pages.
        {1.0f, 1.0f, {0, 336, 672}, {326, 326, 326}},
        // Scale 1: every page at the active width.
        {1.25f, 1.0f, {-206, 78, 362, 646, 930}, {274, 274, 274, 274, 274}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visibility);
        auto carousel = Make({.sideVisibility = c.visibility, .sideScale = c.scale});
        std::vector<CarouselPageBox> boxes;
        ASSERT_TRUE(carousel->ComputeSidePageBoxes(0, 0, 1000, 200, boxes));
        std::vector<std::int32_t> xs, widths;
        for (const CarouselPageBox& box : boxes) {
            xs.push_back(box.x);
            widths.push_back(box.width);
        }
        EXPECT_EQ(xs, c.xs);
        EXPECT_EQ(widths, c.widths);
    }
    // Drawn: page 3, 4, 0, 1, 2 from the left, each list at its box.
    auto carousel = Make({});
    carousel->Relayout(true);
    carousel->Draw(&m_context, 0, 0, 0);
    ASSERT_EQ(m_host.m_draws.size(), 5u);
    const std::size_t order[] = {3, 4, 0, 1, 2};
    const std::int32_t xs[] = {-186, 71, 328, 680, 937};
    for (std::size_t i = 0; i < 5; ++i) {
        const Component* child = m_children[order[i]].Get();
        ASSERT_EQ(m_host.m_draws[i].list, std::vector<Component*>{const_cast<Component*>(child)});
        // A child's position is relative to its list, so the place on screen is the list's draw
        // position plus the child's layout position.
        EXPECT_EQ(m_host.m_draws[i].x + child->m_layoutX, xs[i]);
    }
}

TEST_F(PagedCarouselTest, StepsWrapAndSlide)
{
    auto carousel = Make({});
    const float buttonY = 100;  // rows 80..120
    // Previous from page 0 wraps to the last page and slides in over 0.2 s.
    carousel->HandleInput(Pointer(40, buttonY, true, true), 0, 0);
    EXPECT_EQ(carousel->m_activePage, 4);
    // The old value stays readable beside the new one until AcknowledgeChange is called.
    EXPECT_EQ(carousel->GetValue(), 0);
    EXPECT_EQ(carousel->GetNewValue(), 4);
    EXPECT_EQ(carousel->m_slideOffset, -1.0f);
    EXPECT_TRUE(carousel->IsLoading());
    // The pointer leaves the button because hovering one also counts as loading, which would hide
    // the end of the slide below.
    carousel->HandleInput(Pointer(500, buttonY, false, false), 0, 0);
    carousel->Draw(&m_context, 0, 0, 0.1f);
    // The offset moves by 5 per second, so 0.1 s covers half a page.
    EXPECT_FLOAT_EQ(carousel->m_slideOffset, -0.5f);
    EXPECT_TRUE(carousel->IsLoading());
    carousel->Draw(&m_context, 0, 0, 0.1f);
    EXPECT_EQ(carousel->m_slideOffset, 0.0f);
    EXPECT_FALSE(carousel->IsLoading());
    carousel->AcknowledgeChange();

    // Five wheel steps up move one page back.
    for (int i = 0; i < 4; ++i)
        carousel->HandleInput(Pointer(500, 20, false, false, 1), 0, 0);
    // Four steps are only accumulated; the fifth moves the page.
    EXPECT_EQ(carousel->m_activePage, 4);
    carousel->HandleInput(Pointer(500, 20, false, false, 1), 0, 0);
    EXPECT_EQ(carousel->m_activePage, 3);
    EXPECT_EQ(carousel->m_slideOffset, -1.0f);
    carousel->m_slideOffset = 0;

    // The next button held: fires at the press, after 20 more updates, then every 10.
    std::vector<int> fired;
    std::uint8_t page = carousel->m_activePage;
    for (int tick = 0; tick <= 40; ++tick) {
        // The next button starts at 1000 - 40 - 30 = 930, and the pointer is 5 inside it. The
        // press flag is set on tick 0 alone, so the later changes come from holding.
        carousel->HandleInput(Pointer(1000 - 40 - 30 + 5, buttonY, tick == 0, true), 0, 0);
        if (carousel->m_activePage != page) {
            fired.push_back(tick);
            page = carousel->m_activePage;
        }
    }
    EXPECT_EQ(fired, (std::vector<int>{0, 20, 30, 40}));
    carousel->m_slideOffset = 0;
    EXPECT_TRUE(carousel->IsLoading());  // over a button
    carousel->HandleInput(Pointer(500, 20, false, false), 0, 0);
    carousel->m_slideOffset = 1;
    for (int i = 0; i < 4; ++i)
        carousel->Draw(&m_context, 0, 0, 0.05f);
    // Four draws of 0.05 s add up to the full 0.2 s. The tolerance allows for rounding in the
    // repeated subtraction.
    EXPECT_NEAR(carousel->m_slideOffset, 0.0f, 1e-6f);
}

TEST_F(PagedCarouselTest, SinglePageModeMovesTheDisableFlags)
{
    auto carousel = Make({.sideVisibility = 0, .bodyMargins = {20, 5, 20, 5}});
    ASSERT_TRUE(carousel->Relayout(true));
    // Without a background sprite the body margins stay in the layout: W = 1000.
    EXPECT_EQ(m_children[0]->m_layoutX, 20 + 10);
    EXPECT_EQ(m_children[0]->m_width, 1000 - 20);
    EXPECT_EQ(m_children[0]->m_layoutY, 0);
    // Just one page is visible in this mode, so the children of the other pages must not take
    // input. The flag moves along with the active page.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ((m_children[i]->m_flags & Component::kFlagInputSuppressed) != 0, i != 0) << i;
    ASSERT_TRUE(carousel->SetActivePage(2));
    EXPECT_NE(m_children[0]->m_flags & Component::kFlagInputSuppressed, 0);
    EXPECT_EQ(m_children[2]->m_flags & Component::kFlagInputSuppressed, 0);
    EXPECT_TRUE(carousel->IsRelayoutDue());
    EXPECT_TRUE(m_host.m_layouts.empty());  // a page change only marks the layout

    // With a background sprite they leave it: W = 960.
    carousel->m_background.spriteId = 4;
    carousel->Relayout(true);
    EXPECT_EQ(m_children[0]->m_width, 960 - 20);
    EXPECT_EQ(m_children[0]->m_height, 200 - 10);
    // Nothing has changed since the forced layout, so an unforced one has no work and reports
    // false.
    EXPECT_FALSE(carousel->Relayout(false));

    carousel->Draw(&m_context, 0, 0, 0);
    ASSERT_EQ(m_host.m_draws.size(), 1u);
    EXPECT_EQ(m_host.m_draws[0].list, std::vector<Component*>{m_children[2].Get()});

    // Record values at the ends of 32 bits saturate instead of wrapping.
    Component& wide = *m_children[1];
    wide.m_widthValue = std::numeric_limits<std::int32_t>::min();  // inner width less the value
    wide.m_x = std::numeric_limits<std::int32_t>::max();
    carousel->Relayout(true);
    EXPECT_EQ(wide.m_width, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(wide.m_layoutX, std::numeric_limits<std::int32_t>::max());
    // The extreme values of one child leave the other pages' layout untouched.
    EXPECT_EQ(m_children[3]->m_width, 940);
}

TEST_F(PagedCarouselTest, FadesAndButtons)
{
    auto carousel = Make({.fadeSize = 50, .bodyMargins = {10, 20, 30, 40}, .buttonSprite = {.spriteId = 3}});
    carousel->Draw(&m_context, 100, 50, 0);
    ASSERT_EQ(m_canvas.fades.size(), 2u);
    const auto& left = m_canvas.fades[0];
    const auto& right = m_canvas.fades[1];
    // The body starts at the draw position plus its left and top margins, 100 + 10 and 50 + 20. It
    // is 1000 - 10 - 30 = 960 wide and 200 - 20 - 40 = 140 high.
    EXPECT_EQ(left.x, 110);
    EXPECT_EQ(left.y, 70);
    EXPECT_EQ(left.width, 50);
    EXPECT_EQ(left.height, 200 - 60);
    // Black with the alpha in the lowest byte: the fade is strongest at the outer edge and fully
    // transparent towards the middle.
    EXPECT_EQ(left.leftColour, 0xCCu);
    EXPECT_EQ(left.rightColour, 0u);
    EXPECT_FALSE(left.rightBand);
    EXPECT_EQ(right.x, 110 + 960 - 50);
    EXPECT_EQ(right.leftColour, 0u);
    EXPECT_EQ(right.rightColour, 0xCCu);
    EXPECT_TRUE(right.rightBand);
    EXPECT_EQ(left.clip.x0, 110);
    EXPECT_EQ(left.clip.x1, 110 + 960);
    EXPECT_FALSE(m_canvas.clip.IsSet());  // restored

    // Buttons: y = 50 + 20 + (200 - 60 - 40) / 2 = 120; the next one mirrored.
    std::vector<testing::RecordingSpriteCanvas::Call> buttons;
    for (const auto& call : m_canvas.sprites.calls) {
        // The 40 by 40 size singles the buttons out from other stretched sprites.
        if (call.kind == testing::RecordingSpriteCanvas::Kind::Stretched && call.width == 40 && call.height == 40)
            buttons.push_back(call);
    }
    ASSERT_EQ(buttons.size(), 2u);
    // Measured from the carousel's own edge, 100 + 30; the horizontal body margins do not shift
    // the buttons.
    EXPECT_EQ(buttons[0].x, 130);
    EXPECT_EQ(buttons[0].y, 120);
    EXPECT_LT(buttons[0].u0, buttons[0].u1);
    EXPECT_EQ(buttons[1].x, 100 + 1000 - 40 - 30);
    // Swapped u coordinates mirror the same sprite for the next button.
    EXPECT_GT(buttons[1].u0, buttons[1].u1);
}

TEST_F(PagedCarouselTest, UnsoundNumbersPlaceAndDrawNoPages)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::uint8_t pages;
        float visibility, scale;
    };
    const Case cases[] = {{0, 1.25f, 0.8f}, {5, nan, 0.8f}, {5, inf, 0.8f}, {5, 1.25f, nan},
                          {5, 1.25f, 0},    {5, 1.25f, -1}, {5, -0.5f, 0.8f}, {5, 1e9f, 0.8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.pages} << " " << c.visibility << " " << c.scale);
        auto carousel = Make({.staticPages = c.pages, .sideVisibility = c.visibility, .sideScale = c.scale});
        m_host.m_draws.clear();
        EXPECT_TRUE(carousel->Relayout(true));
        // A pending slide makes Draw go through the sliding case as well, which must also produce
        // no pages.
        carousel->m_slideOffset = -1;
        carousel->Draw(&m_context, 0, 0, 0.05f);
        EXPECT_TRUE(m_host.m_draws.empty());
        for (const auto& child : m_children)
            EXPECT_EQ(child->m_layoutX, kUnplaced);
        if (c.pages == 0) {
            // With no pages the buttons and the wheel change nothing.
            const float offset = carousel->m_slideOffset;
            carousel->HandleInput(Pointer(40, 100, true, true, 5), 0, 0);
            EXPECT_EQ(carousel->m_activePage, 0);
            EXPECT_EQ(carousel->m_slideOffset, offset);
        }
    }

    // Page boxes far out at the ends of 32 bits are drawn without wrapping their clips.
    auto far = Make({.pageSpacing = 0, .sideVisibility = 1, .sideScale = 1, .entryBackground = {.edges = {5, 5, 5, 5}}});
    // Added to the draw position of 400000000, the right edge lies beyond the 32-bit maximum. At
    // half a slide, parts of four pages are in view instead of three.
    far->m_width = std::numeric_limits<std::int32_t>::max();
    far->m_slideOffset = -0.5f;
    m_canvas.sprites.calls.clear();
    far->Draw(&m_context, 400000000, 0, 0);
    EXPECT_EQ(m_canvas.sprites.Count(testing::RecordingSpriteCanvas::Kind::PushClip), 6);  // body, 4 pages, fades

    // A side scale below 1 / (2v + 1) makes the active page wider than the strip and the side pages
    // negative: their difference is taken in 64 bits.
    auto wide = Make({.sideScale = 0.2f});
    // Less four gaps of 10 this is 1500000000. The active page becomes 1500000000 / 3.5 / 0.2,
    // about 2142857142, and a side page about -257142857. Their difference, near 2400000000, does
    // not fit in 32 bits.
    wide->m_width = 1500000040;
    wide->m_slideOffset = -0.5f;
    EXPECT_TRUE(wide->Relayout(true));
    wide->Draw(&m_context, 0, 0, 0);

    // A single page slides onto itself: it starts at the side size, from offset 1.
    auto single = Make({.staticPages = 1});
    single->HandleInput(Pointer(1000 - 70 + 5, 100, true, true), 0, 0);
    EXPECT_EQ(single->m_activePage, 0);
    EXPECT_EQ(single->m_slideOffset, 1.0f);
    ASSERT_TRUE(single->Relayout(true));
    // At offset 1 the incoming page still has the side page's size: the width of 247 from the box
    // table and a height of 200 * 0.8 = 160.
    EXPECT_EQ(m_children[0]->m_width, 247);
    EXPECT_EQ(m_children[0]->m_height, 160);
}

}  // namespace
}  // namespace kor::ui
