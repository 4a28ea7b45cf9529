/*
 * Runs the script commands for paged carousels and carousels against prepared components, checking
 * returned values, refusal messages and the component state left behind. Most cases are table rows
 * holding two command numbers, the arguments, a status (0, or 5 where a refusal message is
 * expected), the expected results, the message, an optional preparation and an optional check.
 * Rows in a table share one component, so a row without a preparation works on what earlier rows
 * left. Closing loops in two of the tests send commands to the wrong kind of component and expect
 * a refusal.
 */
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/testing/WidgetWorld.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/Widgets.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// The two refusal texts differ by a single word, so a command that checks for the wrong kind of
// carousel shows up as a mismatch.
constexpr const char* kNotPagedCarousel = "%s: attempting to call function on a non-paged carousel component";
constexpr const char* kNotCarousel = "%s: attempting to call function on a non-carousel component";

// GoogleTest builds a new fixture object for each test, so component changes carry over between
// rows of one test but not through m_world into the next.
class CarouselCommandsTest : public CommandFixture {
protected:
    // The base fixture is fully constructed before this member, so handing it *this here is sound;
    // moving the world into a base class would change that order.
    WidgetWorld m_world{*this};
    ui::PagedCarousel& Paged() { return *m_world.m_pagedCarousel; }
    ui::Carousel& Entries() { return *m_world.m_carousel; }
    // Copies the ids in stored order, so comparing the result with a list checks order and count
    // as well as membership.
    std::vector<std::int32_t> EntryIds()
    {
        std::vector<std::int32_t> ids;
        for (const ui::CarouselEntry& entry : Entries().m_entries)
            ids.push_back(entry.id);
        return ids;
    }
    // The carousel with text entries 10, 20 and 30 (the first selected and shown).
    std::function<void(ui::Component&)> ThreeEntries()
    {
        // The cast is unchecked, so this preparation may only be given a component that really is
        // a ui::Carousel.
        return [](ui::Component& c) {
            auto& carousel = static_cast<ui::Carousel&>(c);
            // Clearing first makes the preparation repeatable: each row that uses it starts from
            // the same three entries, whatever the previous row added or selected.
            carousel.ClearEntries();
            for (std::int32_t id : {10, 20, 30})
                carousel.AddTextEntry(id, "e" + std::to_string(id));
        };
    }
};

// The paged carousel's pages: selection (low 8 bits), enabled flags, counts, each form; other
// components refused.
TEST_F(CarouselCommandsTest, PagedCarouselPages)
{
    // Returns a preparation that runs later, so both counts are captured by copy. The pages are
    // rebuilt before one is selected because the wanted page may be a dynamic one: pages(2, 4)
    // needs 3 + 2 = 5 pages for index 4 to exist.
    const auto pages = [this](std::uint8_t dynamicPages, std::uint8_t active) {
        return [=, this](ui::Component&) {
            m_world.ResetPages(Paged(), 3, dynamicPages);
            Paged().SetActivePage(active);
        };
    };
    const auto activeIs = [](std::uint8_t page) {
        return [page](ui::Component& c) { EXPECT_EQ(static_cast<ui::PagedLayer&>(c).m_activePage, page); };
    };
    // Selection keeps the low 8 bits, so 258 becomes 258 - 256 = 2. Page 3 is refused, since three
    // pages end at index 2, and the selection stays at 1. Asking for 253 dynamic pages beside the
    // 3 fixed ones, 256 in all, is refused. Dropping the dynamic pages while page 4 is selected
    // moves the selection back to 0.
    const ComponentRow rows[] = {
        {2065, 1443, {{258}}, 0, {}, nullptr, pages(0, 0), activeIs(2)},
        {2065, 1443, {{3}}, 5, {}, kOutOfRange, pages(0, 1), activeIs(1)},
        {1123, 1565, {}, 0, {{2}}, nullptr, pages(0, 2)},
        {27, 990, {{0, 0}}, 0, {}, nullptr, pages(0, 0),
         [](ui::Component& c) { EXPECT_FALSE(static_cast<ui::PagedLayer&>(c).m_pages[0].m_enabled); }},
        {57, 1425, {{2}}, 0, {{1}}, nullptr, pages(0, 0)},
        {57, 1425, {{3}}, 5, {}, kOutOfRange, pages(0, 0)},
        {57, 1425, {{-1}}, 5, {}, kOutOfRange, pages(0, 0)},
        {1288, 2053, {{253}}, 5, {},
         "%s: cannot set paged carousel's number of dynamic pages to %d - can only contain up to %d dynamic pages",
         pages(0, 0)},
        {1288, 2053, {{0}}, 0, {}, nullptr, pages(2, 4), activeIs(0)},
        {1458, 1928, {}, 0, {{2}}, nullptr, pages(2, 0)},
        {468, 305, {}, 0, {{3}}, nullptr, pages(2, 0)},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_world.m_pagedCarousel);
    // The pair 1123 and 1565 is absent because a paged layer accepts it, as the next test shows.
    // Four zeros cover the longest argument list, that of 1424 and 1410.
    for (const auto& [byId, active] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
             {2065, 1443}, {27, 990}, {57, 1425}, {1288, 2053}, {1458, 1928}, {468, 305}, {381, 410}, {983, 537},
             {244, 115}, {347, 434}, {1424, 1410}})
        RunComponentRow({byId, active, {{0, 0, 0, 0}}, 5, {}, kNotPagedCarousel}, m_world.m_pagedLayer);
}

// The selected page is read of paged carousels and paged layers; a dynamic component with the flag
// 1 reads the nearest of either above it.
TEST_F(CarouselCommandsTest, SelectedPageOfEitherKind)
{
    m_world.m_pagedLayer->SetActivePage(1);
    RunComponentRow({1123, 1565, {}, 0, {{1}}}, m_world.m_pagedLayer);
    RunComponentRow({1123, 1565, {}, 5, {}, "%s: attempting to call function on a non-paged layer component"},
                    ToyOfType(10));
    // The assertion on the next line ends the test on failure, since the RunRow calls below name
    // no component and depend on the one this command leaves active.
    Load({{3, 0, 8, IdOf(Paged())}});
    ASSERT_EQ(Run(53).code, ScriptError::kContinue);
    Paged().SetActivePage(2);
    RunRow({1565, 0, {{1}}, 0, {{2}}});
    RunRow({1565, 0, {{0}}, 5, {}, "%s: attempting to call function on a non-paged layer component"});
    // Selecting through the flag: carousels only, no headers.
    RunRow({1443, 0, {{1, 1}}, 0, {}});
    // The page was 2 before the command, so a 1 here proves that the selection reached the
    // carousel above the active component.
    EXPECT_EQ(Paged().m_activePage, 1);
    // Switches to a place with no paged carousel above it, so the same arguments that just
    // succeeded are now refused.
    SetActive(0, ComponentAt(kMounted, 1));
    Load({{3, 0, 9}});
    ASSERT_EQ(Run(1639).code, ScriptError::kContinue);
    RunRow({1443, 0, {{1, 1}}, 5, {},
            "%s: attempting to call function on a non-paged carousel component that also does not have a paged "
            "carousel parent"});
    SetActive(0, {});
}

// Sizes: fade size and button sizes as 16 bits, the third button value whole, the paging values in
// thousandths.
TEST_F(CarouselCommandsTest, PagedCarouselSizes)
{
    // Order matters here: the row for 347 and 434 has no preparation and reads back what the row
    // before it stored. Sixteen-bit storage turns 70000 into 70000 - 65536 = 4464, 65537 into 1
    // and -2 into 65534, while 123456 survives whole.
    const ComponentRow rows[] = {
        {381, 410, {{70000}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) { EXPECT_EQ(static_cast<ui::PagedCarousel&>(c).m_fadeSize, 4464); }},
        {983, 537, {}, 0, {{65535}}, nullptr, [](ui::Component& c) { static_cast<ui::PagedCarousel&>(c).m_fadeSize = 65535; }},
        {244, 115, {{65537, -2, 123456}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) {
             auto& carousel = static_cast<ui::PagedCarousel&>(c);
             EXPECT_EQ(carousel.m_buttonWidth, 1);
             EXPECT_EQ(carousel.m_buttonHeight, 65534);
             EXPECT_EQ(carousel.m_buttonParameter, 123456);
         }},
        {347, 434, {}, 0, {{1, 65534, 123456}}},
        {1424, 1410, {{-7, 1250, 500, 1}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) {
             auto& carousel = static_cast<ui::PagedCarousel&>(c);
             // The spacing keeps its sign, unlike the button height above, where -2 reads back as
             // 65534.
             EXPECT_EQ(carousel.m_pageSpacing, -7);
             EXPECT_EQ(carousel.m_sideVisibility, 1.25f);
             EXPECT_EQ(carousel.m_sideScale, 0.5f);
             EXPECT_TRUE(carousel.m_sideInput);
         }},
        {1424, 1410, {{3, 1001, 3, 2}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) {
             auto& carousel = static_cast<ui::PagedCarousel&>(c);
             // EXPECT_EQ compares floats exactly, so the command has to divide by 1000;
             // multiplying by 0.001f may round differently.
             EXPECT_EQ(carousel.m_sideVisibility, 1001.0f / 1000.0f);
             EXPECT_EQ(carousel.m_sideScale, 0.003f);
             // An argument of 2 leaves the flag off, so it is not treated as true merely for being
             // non-zero.
             EXPECT_FALSE(carousel.m_sideInput);
         }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_world.m_pagedCarousel);
}

// Entries by script: the first added is selected; ids unique; enabled flags; selection with and
// without the animation; the empty carousel's selection refused.
TEST_F(CarouselCommandsTest, Entries)
{
    // The selected and the displayed entry are checked apart because an animated selection moves
    // only the first at once: choosing 30 with flag 1 gives (2, 0), with flag 0 (2, 2).
    const auto selected = [this](std::uint16_t index, std::uint16_t displayed) {
        return [=, this](ui::Component&) {
            EXPECT_EQ(Entries().m_selected, index);
            EXPECT_EQ(Entries().m_displayed, displayed);
        };
    };
    const auto empty = [](ui::Component& c) { static_cast<ui::Carousel&>(c).ClearEntries(); };
    // An unknown id is handled in two ways: 1574 and 1747 answer 0 for id 40, while selecting it
    // or setting its enabled flag is refused. Ids are unique across both kinds of entry, so an
    // icon entry cannot reuse the id of text entry 10.
    const ComponentRow rows[] = {
        {836, 1448, {{10}, {"ten"}}, 0, {}, nullptr, empty, selected(0, 0)},
        {221, 1707, {{40, 901}}, 0, {}, nullptr, ThreeEntries(),
         [this](ui::Component&) {
             EXPECT_EQ(EntryIds(), (std::vector<std::int32_t>{10, 20, 30, 40}));
             EXPECT_EQ(Entries().m_entries[3].iconId, 901);
         }},
        {221, 1707, {{10, 901}}, 5, {}, "%s: entry ID %d already exists", ThreeEntries()},
        {836, 1448, {{30}, {"x"}}, 5, {}, "%s: entry ID %d already exists", ThreeEntries()},
        {1364, 1222, {}, 0, {{10}}, nullptr, ThreeEntries()},
        {1364, 1222, {}, 5, {}, "%s: attempting to call function on an empty carousel", empty},
        {1360, 1669, {{30, 0}}, 0, {}, nullptr, ThreeEntries(), selected(2, 2)},
        {1360, 1669, {{30, 1}}, 0, {}, nullptr, ThreeEntries(), selected(2, 0)},
        {1360, 1669, {{40, 0}}, 5, {}, "%s: entry ID %d does not exist", ThreeEntries(), selected(0, 0)},
        {1921, 2076, {{20, 0}}, 0, {}, nullptr, ThreeEntries(),
         [this](ui::Component&) { EXPECT_EQ(Entries().m_entries[1].enabled, 0); }},
        {1921, 2076, {{40, 1}}, 5, {}, "%s: entry ID %d does not exist", ThreeEntries()},
        {1574, 1747, {{20}}, 0, {{1}}, nullptr, ThreeEntries()},
        {1574, 1747, {{40}}, 0, {{0}}, nullptr, ThreeEntries()},
        {878, 538, {}, 0, {}, nullptr, ThreeEntries(),
         [this](ui::Component&) {
             EXPECT_TRUE(Entries().m_entries.empty());
             EXPECT_EQ(Entries().m_selected, ui::Carousel::kNone);
         }},
        {610, 543, {{70000, 3}}, 0, {}, nullptr, nullptr,
         [this](ui::Component&) {
             // 70000 & 0xffff is 4464, which the next row, having no preparation, expects to read
             // back along with the height 3.
             EXPECT_EQ(Entries().m_arrowWidth, 70000 & 0xffff);
             EXPECT_EQ(Entries().m_arrowHeight, 3);
         }},
        {1636, 2070, {}, 0, {{4464, 3}}},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_world.m_carousel);

    // While an animated selection is under way a later one leaves the display too; a draw catches up.
    ThreeEntries()(Entries());
    // These two calls share one preparation, because rebuilding the entries between them would
    // lose the animation in progress. Selecting 30 without animation showed index 2 at once in the
    // table; here the display stays at 0.
    SetActive(0, m_world.m_carousel);
    RunRow({1669, 0, {{20, 1}}, 0, {}});
    RunRow({1669, 0, {{30, 0}}, 0, {}});
    EXPECT_EQ(Entries().m_selected, 2);
    EXPECT_EQ(Entries().m_displayed, 0);
    SetActive(0, {});

    // A paged carousel is a different component from a carousel, so it is refused here despite the
    // similar name. The two numbers and one string supply enough arguments for every command
    // listed.
    for (const auto& [byId, active] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
             {508, 180}, {888, 78}, {878, 538}, {836, 1448}, {221, 1707}, {1921, 2076}, {1574, 1747}, {1360, 1669},
             {1364, 1222}, {610, 543}, {1636, 2070}})
        RunComponentRow({byId, active, {{0, 0}, {""}}, 5, {}, kNotCarousel}, m_world.m_pagedCarousel);
}

// Entries from enumerations, keys as ids in the enumeration's order; refused enumerations leave the
// entries as they were.
TEST_F(CarouselCommandsTest, EntriesFromEnumerations)
{
    // Starting from 10, 20 and 30 makes both outcomes visible: an accepted enumeration replaces
    // these entries instead of adding to them, and a refused one leaves them in place, so its type
    // must be checked before anything is cleared.
    const ComponentRow rows[] = {
        {508, 180, {{WidgetWorld::kLabels}}, 0, {}, nullptr, ThreeEntries(),
         [this](ui::Component&) {
             EXPECT_EQ(EntryIds(), (std::vector<std::int32_t>{0, 2, 5}));
             EXPECT_EQ(Entries().m_entries[1].text, "Two");
             EXPECT_EQ(Entries().m_selected, 0);
         }},
        {888, 78, {{WidgetWorld::kIcons}}, 0, {}, nullptr, ThreeEntries(),
         [this](ui::Component&) {
             EXPECT_EQ(EntryIds(), (std::vector<std::int32_t>{1, 40}));
             EXPECT_EQ(Entries().m_entries[1].iconId, 940);
         }},
        {508, 180, {{WidgetWorld::kIcons}}, 5, {},
         "%s: enum %d cannot be used as a carousel datasource (input must be INT and output must be STRING)",
         ThreeEntries(), [this](ui::Component&) { EXPECT_EQ(EntryIds(), (std::vector<std::int32_t>{10, 20, 30})); }},
        {888, 78, {{WidgetWorld::kLabels}}, 5, {},
         "%s: enum %d cannot be used as a carousel datasource (input must be INT and output must be GRAPHIC)",
         ThreeEntries()},
        {888, 78, {{404}}, 5, {}, "%s: attempting to call function with an invalid enum %d", ThreeEntries(),
         [this](ui::Component&) { EXPECT_EQ(EntryIds(), (std::vector<std::int32_t>{10, 20, 30})); }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_world.m_carousel);
}

}  // namespace
}  // namespace kor::opcode::testing
