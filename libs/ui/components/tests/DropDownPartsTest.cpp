/*
 * Checks what the drop-down widgets and their relatives share: tint and scrollbar sprites taken
 * from a stylesheet, body and header margins, drop-down coordinates and the placement of the
 * header button. Widgets are built by their factory functions and handled through the Component
 * base, so one table of cases can run over several types. Style tests build a small sheet and
 * apply it; the layout test draws into a recording canvas and looks for the expected rectangle.
 */
#include "ui/components/Combo.h"
#include "ui/components/DrawContext.h"
#include "ui/components/Input.h"
#include "ui/components/List.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/PagedLayer.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/testing/WidgetTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kor::ui {
namespace {

// Turns key numbers into the hashes a stylesheet stores, so cases can be written with the small
// indexes. A key must lie inside StyleKeyHashes, as the lookup isn't bounds checked.
kor::shared_ptr<Stylesheet> Sheet(const std::vector<std::pair<std::int32_t, std::uint32_t>>& keys)
{
    std::vector<StyleProperty> properties;
    for (const auto& [key, value] : keys)
        properties.push_back({StyleKeyHashes[static_cast<std::size_t>(key)], value});
    return kor::MakeShared<Stylesheet>(1, -1, std::move(properties));
}

struct Family {
    std::string name;
    std::int32_t tintKey;
    std::function<kor::shared_ptr<Component>()> make;
};

// Each family's colour sits at its first key and the alpha right after it; a key the sheet lacks
// leaves its field alone.
TEST(DropDownPartsTest, EveryFamilyTakesItsTintPairFromItsFirstKeys)
{
    const std::vector<Family> families = {
        {"combo", style_key::kCombo, [] { return kor::shared_ptr<Component>(MakeCombo(nullptr)); }},
        {"list", style_key::kList, [] { return kor::shared_ptr<Component>(MakeList(nullptr)); }},
        {"input", style_key::kInput, [] { return kor::shared_ptr<Component>(MakeInput(nullptr)); }},
        {"paged layer", style_key::kPagedLayer, [] { return kor::shared_ptr<Component>(kor::MakeShared<PagedLayer>(nullptr)); }},
        {"paged header", style_key::kPagedLayerHeader,
         [] { return kor::shared_ptr<Component>(kor::MakeShared<PagedLayerHeader>()); }},
        {"paged carousel", style_key::kPagedCarousel,
         [] { return kor::shared_ptr<Component>(kor::MakeShared<PagedCarousel>(nullptr)); }},
    };
    // Each check makes a fresh widget, so nothing left by the first sheet can hide a field that
    // the second one failed to set.
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        const kor::shared_ptr<Component> both = family.make();
        both->ApplyStyle(*Sheet({{family.tintKey, 0x123456}, {family.tintKey + 1, 0x40}}));
        EXPECT_EQ(both->m_colour, 0x123456u);
        EXPECT_EQ(both->m_alpha, 0x40);

        const kor::shared_ptr<Component> alphaOnly = family.make();
        // A recognisable colour set beforehand shows that a sheet with only the alpha leaves it
        // untouched.
        alphaOnly->m_colour = 0xabcdef;
        alphaOnly->ApplyStyle(*Sheet({{family.tintKey + 1, 0x7f}}));
        EXPECT_EQ(alphaOnly->m_colour, 0xabcdefu);
        EXPECT_EQ(alphaOnly->m_alpha, 0x7f);
    }
}

// The scrollbar's sprites take three consecutive sprite groups: button, background, handle.
TEST(DropDownPartsTest, ScrollbarSpritesOfComboListAndInput)
{
    // The bar member gives access to the scrollbar of the concrete type, since Component itself is
    // all that the loop holds. Its static_cast relies on being paired with the make function of
    // the same row.
    struct Case {
        std::string name;
        std::int32_t firstKey;
        std::function<Scrollbar&(const kor::shared_ptr<Component>&)> bar;
        std::function<kor::shared_ptr<Component>()> make;
    };
    const std::vector<Case> cases = {
        {"combo", 529, [](const auto& c) -> Scrollbar& { return static_cast<Combo&>(*c).m_scrollbar; },
         [] { return kor::shared_ptr<Component>(MakeCombo(nullptr)); }},
        {"list", 103, [](const auto& c) -> Scrollbar& { return static_cast<List&>(*c).m_scrollbar; },
         [] { return kor::shared_ptr<Component>(MakeList(nullptr)); }},
        {"input", 168, [](const auto& c) -> Scrollbar& { return static_cast<Input&>(*c).m_scrollbar; },
         [] { return kor::shared_ptr<Component>(MakeInput(nullptr)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kor::shared_ptr<Component> widget = c.make();
        // Groups are ten keys apart and the sprite id is the first key in each: for the combo, 529
        // is the button, 539 the background and 549 the handle.
        widget->ApplyStyle(*Sheet({{c.firstKey, 11}, {c.firstKey + 10, 12}, {c.firstKey + 20, 13}}));
        const Scrollbar& bar = c.bar(widget);
        EXPECT_EQ(bar.button.spriteId, 11);
        EXPECT_EQ(bar.background.spriteId, 12);
        EXPECT_EQ(bar.handle.spriteId, 13);
    }
}

// Set 0 is the body, set 1 the header; any other set neither takes nor gives margins.
TEST(DropDownPartsTest, ComboAndListMarginSetsAndDropDownCoordinates)
{
    const std::vector<std::pair<std::string, kor::shared_ptr<Component>>> widgets = {
        {"combo", MakeCombo(nullptr)}, {"list", MakeList(nullptr)}};
    for (const auto& [name, widget] : widgets) {
        SCOPED_TRACE(name);
        // A cast across to the shared part of the widget. A reference cast throws when the type
        // doesn't fit, so a widget without these parts fails here.
        auto& parts = dynamic_cast<DropDownParts&>(*widget);
        EXPECT_TRUE(widget->HasContentMargins(0));
        EXPECT_TRUE(widget->HasContentMargins(1));
        EXPECT_FALSE(widget->HasContentMargins(2));
        // One byte a side, lowest first: left 1, top 2, right 3, bottom 4.
        widget->SetContentMargins(0, 0x04030201u);
        widget->SetContentMargins(1, 0x08ff0605u);
        widget->SetContentMargins(2, 0x0c0b0a09u);
        EXPECT_EQ(widget->GetContentMargins(0), 0x04030201u);
        EXPECT_EQ(widget->GetContentMargins(1), 0x08ff0605u);
        // A set that doesn't exist reads as all 255 and not as what was just written to it.
        EXPECT_EQ(widget->GetContentMargins(2), 0xffffffffu);
        EXPECT_EQ(parts.m_bodyMargins[0], 1);
        // The top byte of 0x08ff0605 is the bottom margin, 8.
        EXPECT_EQ(parts.m_headerMargins[3], 8);

        // A header margin of 255 takes the header sprite's edge; an edge of 255 counts as none.
        parts.m_headerSprite.edges[0] = 7;
        parts.m_headerSprite.edges[1] = 9;
        parts.m_headerSprite.edges[2] = 255;
        // Every side is now 255, so all of them are taken from the sprite: left 7, top 9, and
        // right 0 because its edge is itself 255.
        widget->SetContentMargins(1, 0xffffffffu);
        std::int32_t m[4];
        parts.HeaderMargins(m);
        EXPECT_EQ(m[0], 7);
        EXPECT_EQ(m[1], 9);
        EXPECT_EQ(m[2], 0);

        // Points go to the drop-down's own coordinates only while it is open.
        auto& target = dynamic_cast<TextInputTarget&>(*widget);
        parts.m_popupX = 30;
        parts.m_popupY = 40;
        std::int32_t x = 35, y = 47;
        // While closed, the call returns false and leaves the point as it was, so the same x and y
        // serve the next call.
        EXPECT_FALSE(target.ToPopupCoords(x, y));
        EXPECT_EQ(x, 35);
        parts.m_open = true;
        // The popup's origin is subtracted in place: 35 - 30 = 5 and 47 - 40 = 7.
        EXPECT_TRUE(target.ToPopupCoords(x, y));
        EXPECT_EQ(x, 5);
        EXPECT_EQ(y, 7);
        parts.m_open = false;
    }
}

// The button sits square at the header's right end, moved in by the button offset: as tall as the
// header's inner height, or of the button size and centred in that height.
TEST(DropDownPartsTest, HeaderButtonOfComboAndList)
{
    // Size 0 means the inner height: 30 - 4 - 6 = 20, giving x 110 - 5 - 20 = 85 and y 24. Size 8
    // gives x 110 - 5 - 8 = 97 and y 24 + (20 - 8) / 2 = 30. The right margin of 3 plays no part,
    // as the offset is measured from the header's outer edge.
    struct Case {
        std::uint8_t buttonSize;
        float x, y, side;
    };
    // A header 100 x 30 at (10, 20) with margins 2 (left), 4 (top), 3 (right), 6 (bottom): inner
    // height 20; offset 5.
    const Case cases[] = {{0, 10 + 100 - 5 - 20, 20 + 4, 20}, {8, 10 + 100 - 5 - 8, 20 + 4 + 6, 8}};
    for (const Case& c : cases) {
        for (const bool isCombo : {true, false}) {
            SCOPED_TRACE(std::string(isCombo ? "combo" : "list") + " size " + std::to_string(c.buttonSize));
            // Declared before the widget that is built with its address, so it is destroyed after
            // it.
            testing::FakeWidgetHost host;
            const kor::shared_ptr<Component> widget =
                isCombo ? kor::shared_ptr<Component>(MakeCombo(&host)) : kor::shared_ptr<Component>(MakeList(&host));
            auto& parts = dynamic_cast<DropDownParts&>(*widget);
            widget->m_width = 100;
            widget->m_height = 30;
            widget->SetActive(true);
            // Lowest byte first, this is left 2, top 4, right 3, bottom 6.
            widget->SetContentMargins(1, 0x06030402u);
            parts.m_headerSprite.spriteId = 1;
            parts.m_buttonSprite.spriteId = 2;
            parts.m_buttonSize = c.buttonSize;
            parts.m_buttonOffset = 5;
            if (!isCombo)
                static_cast<List&>(*widget).m_dropDownRows = 4;

            testing::RecordingWidgetDraw draw;
            draw.context.screenHeight = 1000;
            widget->Draw(&draw.context, 10, 20, 0);
            const auto& canvas = draw.canvas;

            // The header's band first, the button's after it.
            ASSERT_GE(canvas.sprites.calls.size(), 2u);
            const auto& header = canvas.sprites.calls.front();
            EXPECT_EQ(header.x, 10);
            EXPECT_EQ(header.width, 100);
            // The button is looked for by its exact rectangle and not by call number, so further
            // sprites drawn in between don't matter.
            bool found = false;
            for (const auto& call : canvas.sprites.calls)
                if (call.x == c.x && call.y == c.y && call.width == c.side && call.height == c.side)
                    found = true;
            EXPECT_TRUE(found);
        }
    }
}

}  // namespace
}  // namespace kor::ui
