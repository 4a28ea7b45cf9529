#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/testing/WidgetWorld.h"
#include "ui/components/LayerBase.h"
#include "ui/components/PagedLayer.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

constexpr std::uint16_t kSetActiveById = 1181, kSetActive = 315, kGetActiveById = 998, kGetActive = 1725;
constexpr std::uint16_t kSetDynamicCountById = 1278, kGetDynamicCountById = 722, kGetStaticCountById = 1865;
constexpr std::uint16_t kSetIconsById = 561, kSetLabelsById = 885, kSetLabelById = 926, kSetIconById = 1127;
constexpr std::uint16_t kGetEnabledById = 957, kCreateHeaderById = 1654, kCreateHeader = 1095;
constexpr const char* kNotPaged = "%s: attempting to call function on a non-paged layer component";

class PagedLayerCommandsTest : public CommandFixture {
protected:
    WidgetWorld m_world{*this};
    ui::PagedLayer& Layer() { return *m_world.m_pagedLayer; }
    std::int32_t LayerId() { return IdOf(Layer()); }
    std::vector<std::string> Labels()
    {
        std::vector<std::string> out;
        for (const ui::Page& page : Layer().m_pages)
            out.push_back(page.m_label);
        return out;
    }
    std::vector<std::int32_t> Icons()
    {
        std::vector<std::int32_t> out;
        for (const ui::Page& page : Layer().m_pages)
            out.push_back(page.m_iconId);
        return out;
    }
};

// A page's enabled flag: 1 enables, any other value disables; pages outside the layer and other
// components are refused. Both forms.
TEST_F(PagedLayerCommandsTest, SetPageEnabled)
{
    const auto layer = MakeShared<ui::PagedLayer>(nullptr);
    ASSERT_TRUE(layer->SetDynamicPageCount(3));
    SetActive(0, layer);
    struct Case {
        std::int32_t page;
        std::int32_t enabled;
        bool refused;
        std::vector<bool> pages;
    };
    const Case cases[] = {
        {1, 0, false, {true, false, true}}, {2, 7, false, {true, false, false}}, {1, 1, false, {true, true, false}},
        {3, 0, true, {true, true, false}},  {-1, 0, true, {true, true, false}},
    };
    for (const Case& c : cases) {
        Load({{c.page, c.enabled}});
        EXPECT_EQ(Run(1385).code, c.refused ? ScriptError::kError : ScriptError::kContinue) << c.page;
        std::vector<bool> pages;
        for (std::size_t p = 0; p < layer->GetPageCount(); ++p)
            pages.push_back(layer->GetPage(p)->m_enabled);
        EXPECT_EQ(pages, c.pages) << c.page;
    }
    RunComponentRow({kGetEnabledById, 1175, {{1}}, 0, {{0}}, nullptr, [](ui::Component& c) {
                         static_cast<ui::PagedLayer&>(c).m_pages[1].m_enabled = false;
                     }},
                    m_world.m_pagedLayer);
    RunComponentRow({kGetEnabledById, 1175, {{3}}, 5, {}, kOutOfRange}, m_world.m_pagedLayer);

    const shared_ptr<ui::Component> list = ToyOfType(10);
    Load({{0, 1, IdOf(*list)}});
    EXPECT_EQ(Run(841).code, ScriptError::kError);
    SetActive(0, {});
}

// The active page: the low 8 bits of the page are compared with the count (256 of three is page 0,
// -1 is 255 and out of range), each form.
TEST_F(PagedLayerCommandsTest, ActivePage)
{
    const auto activeIs = [](std::uint8_t page) {
        return [page](ui::Component& c) { EXPECT_EQ(static_cast<ui::PagedLayer&>(c).m_activePage, page); };
    };
    const auto startAt2 = [](ui::Component& c) { static_cast<ui::PagedLayer&>(c).SetActivePage(2); };
    const ComponentRow rows[] = {
        {kSetActiveById, kSetActive, {{256}}, 0, {}, nullptr, startAt2, activeIs(0)},
        {kSetActiveById, kSetActive, {{1}}, 0, {}, nullptr, startAt2, activeIs(1)},
        {kSetActiveById, kSetActive, {{3}}, 5, {}, kOutOfRange, startAt2, activeIs(2)},
        {kSetActiveById, kSetActive, {{-1}}, 5, {}, kOutOfRange, startAt2, activeIs(2)},
        {kGetActiveById, kGetActive, {}, 0, {{2}}, nullptr, startAt2},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_world.m_pagedLayer);
    // Not a paged layer, by either form (a static component carries no search flag).
    RunComponentRow({kSetActiveById, kSetActive, {{0}}, 5, {}, kNotPaged}, ToyOfType(10));
    RunComponentRow({kGetActiveById, kGetActive, {}, 5, {}, kNotPaged}, ToyOfType(10));
}

// A dynamic component pops a search flag on top of the page: 1 walks up to the nearest paged layer,
// any other value keeps the component itself; a header acts on its layer, and on nothing once the
// layer has gone.
TEST_F(PagedLayerCommandsTest, SearchFlagAndHeaders)
{
    Load({{3, 0, 5, LayerId()}});
    ASSERT_EQ(Run(53).code, ScriptError::kContinue);  // a rectangle on the layer's active page
    const shared_ptr<ui::Component> child = State().m_activeComponents[0].component;
    ASSERT_TRUE(child);
    RunRow({kSetActive, 0, {{2, 1}}, 0, {}});
    EXPECT_EQ(Layer().m_activePage, 2);
    RunRow({kGetActive, 0, {{7, 1}}, 0, {{7, 2}}});
    RunRow({kSetActive, 0, {{1, 0}}, 5, {}, kNotPaged});
    RunRow({kGetActive, 0, {{2}}, 5, {}, kNotPaged});
    SetActive(0, ComponentAt(kMounted, 1));
    Load({{3, 0, 6}});
    ASSERT_EQ(Run(1639).code, ScriptError::kContinue);
    RunRow({kSetActive, 0, {{1, 1}}, 5, {},
            "%s: attempting to call function on a non-paged layer component that also does not have a paged layer "
            "parent"});
    RunRow({kGetActive, 0, {{1}}, 5, {}});

    // The header (made as the layer's sibling) names the layer; with the flag on top too.
    SetActive(0, m_world.m_pagedLayer);
    RunRow({kCreateHeader, 0, {{0, 12}}, 0, {}});
    const shared_ptr<ui::Component> header = State().m_activeComponents[0].component;
    ASSERT_TRUE(header && header->GetType() == ui::PagedLayerHeader::kTypeCode);
    RunRow({kSetActive, 0, {{1, 0}}, 0, {}});
    EXPECT_EQ(Layer().m_activePage, 1);
    RunRow({kGetActive, 0, {{0}}, 0, {{1}}});
    static_cast<ui::PagedLayerHeader&>(*header).m_linkedLayer = {};
    RunRow({kSetActive, 0, {{0, 1}}, 5, {}, kNotPaged});
    RunRow({kGetActive, 0, {{1}}, 5, {}, kNotPaged});
    SetActive(0, {});
}

// Page counts: dynamic pages up to 255 in all; dropping the active page makes page 0 active.
TEST_F(PagedLayerCommandsTest, PageCounts)
{
    const auto pages = [this](std::uint8_t staticPages, std::uint8_t dynamicPages, std::uint8_t active) {
        return [=, this](ui::Component&) {
            m_world.ResetPages(Layer(), staticPages, dynamicPages);
            Layer().SetActivePage(active);
        };
    };
    const auto shape = [](std::size_t count, std::uint8_t active) {
        return [=](ui::Component& c) {
            auto& layer = static_cast<ui::PagedLayer&>(c);
            EXPECT_EQ(layer.GetPageCount(), count);
            EXPECT_EQ(layer.m_activePage, active);
        };
    };
    const ComponentRow rows[] = {
        {kSetDynamicCountById, 1481, {{252}}, 0, {}, nullptr, pages(3, 0, 0), shape(255, 0)},
        {kSetDynamicCountById, 1481, {{253}}, 5, {},
         "%s: cannot set paged layer's number of dynamic pages to %d - can only contain up to %d dynamic pages",
         pages(3, 0, 0), shape(3, 0)},
        {kSetDynamicCountById, 1481, {{0}}, 0, {}, nullptr, pages(3, 2, 4), shape(3, 0)},
        {kSetDynamicCountById, 1481, {{257}}, 0, {}, nullptr, pages(3, 0, 1), shape(4, 1)},
        {kGetDynamicCountById, 729, {}, 0, {{2}}, nullptr, pages(3, 2, 0)},
        {kGetStaticCountById, 1959, {}, 0, {{3}}, nullptr, pages(3, 2, 0)},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_world.m_pagedLayer);
}

// One page's label and icon, compared signed with the page count.
TEST_F(PagedLayerCommandsTest, LabelAndIcon)
{
    const auto reset = [this](ui::Component&) { m_world.ResetPages(Layer(), 2, 1); };
    const ComponentRow rows[] = {
        {kSetLabelById, 2121, {{2}, {"Third"}}, 0, {}, nullptr, reset,
         [this](ui::Component&) { EXPECT_EQ(Labels(), (std::vector<std::string>{"", "", "Third"})); }},
        {kSetLabelById, 2121, {{3}, {"x"}}, 5, {}, kOutOfRange, reset},
        {kSetIconById, 760, {{1, 55}}, 0, {}, nullptr, reset,
         [this](ui::Component&) { EXPECT_EQ(Icons(), (std::vector<std::int32_t>{-1, 55, -1})); }},
        {kSetIconById, 760, {{-1, 55}}, 5, {}, kOutOfRange, reset},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_world.m_pagedLayer);
    RunComponentRow({kSetLabelById, 2121, {{0}, {"x"}}, 5, {}, kNotPaged}, ToyOfType(10));
}

// Labels and icons from enumerations: dense and keyed, keys past the pages ignored; a missing
// enumeration and one of other types refused, the pages unchanged.
TEST_F(PagedLayerCommandsTest, PagesFromEnumerations)
{
    const auto reset = [this](ui::Component&) { m_world.ResetPages(Layer(), 3, 0); };
    const ComponentRow rows[] = {
        {kSetLabelsById, 209, {{WidgetWorld::kLabels}}, 0, {}, nullptr, reset,
         [this](ui::Component&) { EXPECT_EQ(Labels(), (std::vector<std::string>{"Zero", "", "Two"})); }},
        {kSetIconsById, 157, {{WidgetWorld::kIcons}}, 0, {}, nullptr, reset,
         [this](ui::Component&) { EXPECT_EQ(Icons(), (std::vector<std::int32_t>{-1, 901, -1})); }},
        {kSetLabelsById, 209, {{WidgetWorld::kIcons}}, 5, {},
         "%s: enum %d cannot be used as a paged carousel datasource (input must be INT and output must be STRING)",
         reset, [this](ui::Component&) { EXPECT_EQ(Labels(), (std::vector<std::string>{"", "", ""})); }},
        {kSetIconsById, 157, {{WidgetWorld::kNumbers}}, 5, {},
         "%s: enum %d cannot be used as a paged carousel datasource (input must be INT and output must be GRAPHIC)",
         reset},
        {kSetIconsById, 157, {{404}}, 5, {}, "%s: attempting to call function with an invalid enum %d", reset},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_world.m_pagedLayer);
    RunComponentRow({kSetIconsById, 157, {{WidgetWorld::kIcons}}, 5, {},
                     "%s: attempting to call function on a non-paged layer object"},
                    ToyOfType(10));
    // Without the definitions every enumeration is missing.
    m_sides.enumeration = nullptr;
    RunComponentRow({kSetLabelsById, 209, {{WidgetWorld::kLabels}}, 5, {},
                     "%s: attempting to call function with an invalid enum %d"},
                    m_world.m_pagedLayer);
}

// The header: a dynamic sibling of the layer linked to it with its stylesheet id; made twice with
// one id it replaces the first; refused for a component that is no paged layer, out of range ids
// and a layer whose parent is a paged layer.
TEST_F(PagedLayerCommandsTest, CreateHeader)
{
    const shared_ptr<ui::Component> root = ComponentAt(kMounted, 0);
    auto& rootLayer = static_cast<ui::LayerBase&>(*root);
    Layer().m_stylesheetId = 44;
    SetActive(1, ToyOfType(10));
    RunRow({kCreateHeaderById, 1, {{2, 9, LayerId()}}, 0, {}});
    const shared_ptr<ui::Component> first = State().m_activeComponents[1].component;
    ASSERT_TRUE(first);
    auto& header = static_cast<ui::PagedLayerHeader&>(*first);
    EXPECT_EQ(header.m_linkedLayer.Lock(), m_world.m_pagedLayer);
    EXPECT_EQ(header.m_stylesheetId, 44);
    EXPECT_EQ(header.m_parent.Lock(), root);
    EXPECT_EQ(header.m_subIndex, 4096 + 256 + 9);
    EXPECT_EQ(header.m_tabs.size(), 3u);
    RunRow({kCreateHeaderById, 0, {{2, 9, LayerId()}}, 0, {}});
    ASSERT_EQ(rootLayer.m_dynamicChildren.size(), 1u);
    EXPECT_NE(rootLayer.m_dynamicChildren[0].component, first);

    RunRow({kCreateHeaderById, 0, {{235, 0, LayerId()}}, 5, {},
            "%s: attempting to create a header for %sactive-component with an out of range event or dynamic ID"});
    RunRow({kCreateHeaderById, 0, {{0, 0, IdOf(*ToyOfType(10))}}, 5, {},
            "%s: attempting to create a header for a non-paged layer %sactive-component"});
    // A paged layer inside the paged layer has no place for a header.
    SetActive(0, m_world.m_pagedLayer);
    RunRow({1639, 0, {{18, 0, 3}}, 0, {}});
    RunRow({kCreateHeader, 0, {{0, 4}}, 5, {},
            "%s: cannot create a header for %sactive-component as it has an invalid parent component"});
    SetActive(0, {});
    SetActive(1, {});
}

}  // namespace
}  // namespace kor::opcode::testing
