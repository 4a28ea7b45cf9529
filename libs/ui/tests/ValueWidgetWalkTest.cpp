// The value and paged widgets under the interface manager: the walk hands them the tick's pointer,
// and their clicks, value changes, selections and page changes become hooks 50 and 52. The paged
// carousel's pages are walked as the carousel shows them.
#include "ui/InterfaceManager.h"
#include "ui/components/LayerBase.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/PagedLayer.h"
#include "ui/components/RadioGroup.h"
#include "ui/components/Slider.h"
#include "ui/components/Widgets.h"
#include "ui/components/testing/ToyComponents.h"
#include "ui/testing/InputScript.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <tuple>
#include <vector>

namespace kor::ui {
namespace {

using testing::PlacedBox;
using testing::RecordingHookRunner;
using testing::ToyComponent;

constexpr std::int32_t kValueWidgets = 67;

// (hook, event int 1, event int 2) of the widget hooks 38, 50 and 52.
using HookValues = std::vector<std::tuple<int, std::int32_t, std::int32_t>>;

HookValues WidgetHooks(const std::vector<RecordingHookRunner::Run>& runs)
{
    HookValues out;
    for (const auto& run : runs) {
        if (run.hook == 38 || run.hook == 50 || run.hook == 52)
            out.emplace_back(run.hook, run.eventInts[1], run.eventInts[2]);
    }
    return out;
}

// A root layer 1280 x 720; the tests add their widgets to its dynamic children.
class ValueWidgetWalkTest : public testing::ManagerFixture {
protected:
    ValueWidgetWalkTest()
    {
        AddInterface(kValueWidgets, {PlacedBox(0, 0, 0, 1280, 720, 0xffff)});
        OpenRoot(kValueWidgets);
        m_hooks.m_runs.clear();
    }

    // Places component at (x, y), width x height, as dynamic child subIndex of parent (the root
    // layer when null).
    void Add(const kor::shared_ptr<Component>& component, std::uint16_t subIndex, std::int32_t x, std::int32_t y,
             std::int32_t width, std::int32_t height, kor::shared_ptr<Component> parent = {})
    {
        if (!parent)
            parent = Root(0);
        component->AttachToParent(parent, subIndex);
        ASSERT_TRUE(static_cast<LayerBase&>(*parent).AddDynamicChild({0, component}, true));
        component->m_layoutX = x;
        component->m_layoutY = y;
        component->m_width = width;
        component->m_height = height;
    }
    HookValues TakeWidgetHooks()
    {
        HookValues out = WidgetHooks(m_hooks.m_runs);
        m_hooks.m_runs.clear();
        return out;
    }

    testing::InputScript m_input{*m_manager, m_client, m_hooks};
};

TEST_F(ValueWidgetWalkTest, ButtonAndCheckBoxClicksBecomeHook50)
{
    const auto button = kor::MakeShared<Button>(nullptr);
    button->SetActive(true);
    Add(button, 1, 100, 100, 80, 30);
    GiveHook(*button, 50);
    const auto check = kor::MakeShared<CheckBox>();
    check->SetActive(true);
    Add(check, 2, 100, 200, 80, 30);
    GiveHook(*check, 50);

    m_input.Move(120, 110).Press().Tick();
    m_input.Release().Tick();
    m_input.Move(120, 210).Press().Tick();
    m_input.Release().Tick();
    EXPECT_EQ(TakeWidgetHooks(), (HookValues{{50, 0, 1}, {50, 1, 0}}));
    EXPECT_TRUE(check->m_press.checked);
}

// A menu choice waits for a click-on-release button; a press released outside drops it (through the
// manager's side), a press released inside performs it before the click's hook 50.
TEST_F(ValueWidgetWalkTest, AClickOnReleaseButtonDropsOrReplaysItsDeferredChoice)
{
    const auto button = kor::MakeShared<Button>(nullptr);
    button->m_press.behaviourKind = 2;
    button->SetActive(true);
    Add(button, 1, 100, 100, 80, 30);
    GiveHook(*button, 38);
    GiveHook(*button, 50);
    const kor::shared_ptr<Component> handle(button);

    m_manager->ChooseOption(handle, button->GetPackedId(), 1, 1, {}, true);
    ASSERT_EQ(m_manager->m_deferredOptions.size(), 1u);
    m_input.Move(500, 500).Tick();
    EXPECT_TRUE(m_manager->m_deferredOptions.empty());

    m_manager->ChooseOption(handle, button->GetPackedId(), 1, 1, {}, true);
    ASSERT_EQ(m_manager->m_deferredOptions.size(), 1u);
    // The frames drawn meanwhile play the press flash out.
    button->m_press.Animate(0.5f);
    button->m_press.Animate(0.5f);
    m_input.Move(120, 110).Press().Tick();
    m_input.Release().Tick();
    EXPECT_EQ(TakeWidgetHooks(), (HookValues{{38, 0, 0}, {50, 0, 1}}));
}

// The drag goes on while the left button stays down, even with the pointer briefly off the slider
// (the shown value falls back meanwhile), and commits on release: only (40, 1), no previous value.
// Five wheel steps up take one tick off.
TEST_F(ValueWidgetWalkTest, SliderDragsWhileTheButtonIsHeldAndCommitsOnRelease)
{
    const auto slider = kor::MakeShared<Slider>();
    ASSERT_TRUE(slider->Setup(0, 100, 50, 1, 10));
    Add(slider, 1, 100, 300, 220, 50);
    GiveHook(*slider, 52);

    // The track: 200 long from x 110, rows 307 to 327; the thumb at 50 covers x 195 to 225.
    m_input.Move(210, 317).Press().Tick();
    m_input.Move(184, 317).Tick();
    EXPECT_EQ(slider->GetShownValue(), 40);
    m_input.Move(184, 355).Tick();
    EXPECT_EQ(slider->GetShownValue(), 50);
    m_input.Move(184, 317).Tick();
    EXPECT_EQ(slider->GetShownValue(), 40);
    EXPECT_TRUE(TakeWidgetHooks().empty());
    m_input.Release().Tick();
    EXPECT_EQ(TakeWidgetHooks(), (HookValues{{52, 40, 1}}));

    m_input.Wheel(-5).Tick();
    EXPECT_EQ(TakeWidgetHooks(), (HookValues{{52, 30, 1}}));
}

TEST_F(ValueWidgetWalkTest, RadioClicksAndCarouselTurnsReportOldAndNew)
{
    const auto radio = kor::MakeShared<RadioGroup>();
    radio->m_columns = 3;
    for (const auto& [value, label] : {std::pair{10, "Low"}, std::pair{20, "Mid"}, std::pair{30, "High"}})
        ASSERT_TRUE(radio->AddOption(value, label));
    radio->SetActive(true);
    radio->ClearEvents();
    Add(radio, 1, 100, 100, 300, 30);
    GiveHook(*radio, 52);
    RadioGrid grid;
    ASSERT_TRUE(radio->ComputeOptionGrid(300, 30, grid));

    const auto carousel = kor::MakeShared<Carousel>();
    for (std::int32_t id = 1; id <= 3; ++id)
        ASSERT_TRUE(carousel->AddTextEntry(id, "entry"));
    carousel->SetActive(true);
    carousel->AcknowledgeChange();
    Add(carousel, 2, 100, 200, 200, 40);
    GiveHook(*carousel, 52);

    m_input.Move(static_cast<float>(100 + grid.columnStep + 2), static_cast<float>(100 + grid.top + 2)).Press().Tick();
    m_input.Release().Tick();
    EXPECT_EQ(TakeWidgetHooks(), (HookValues{{52, 10, 0}, {52, 20, 1}}));

    // Five steps up: the previous entry, wrapping to the last.
    m_input.Move(200, 220).Wheel(-5).Tick();
    EXPECT_EQ(TakeWidgetHooks(), (HookValues{{52, 1, 0}, {52, 3, 1}}));
}

TEST_F(ValueWidgetWalkTest, HeaderTabsAndCarouselButtonsSwitchPages)
{
    const auto layer = kor::MakeShared<PagedLayer>(m_manager.get());
    ASSERT_TRUE(layer->SetDynamicPageCount(3));
    layer->AcknowledgeChange();
    Add(layer, 1, 0, 400, 300, 200);
    GiveHook(*layer, 52);
    const auto header = kor::MakeShared<PagedLayerHeader>();
    ASSERT_TRUE(header->LinkComponent(layer));
    Add(header, 2, 0, 360, 300, 40);
    header->SyncTabs(*layer);  // as the frame's drawing does

    // Tabs at x 0, 60 and 120, 50 wide.
    m_input.Move(80, 380).Press().Tick();
    m_input.Release().Tick();
    EXPECT_EQ(layer->m_activePage, 1);
    EXPECT_EQ(TakeWidgetHooks(), (HookValues{{52, 0, 0}, {52, 1, 1}}));

    const auto carousel = kor::MakeShared<PagedCarousel>(m_manager.get());
    ASSERT_TRUE(carousel->SetDynamicPageCount(5));
    carousel->AcknowledgeChange();
    Add(carousel, 3, 200, 0, 1000, 200);
    GiveHook(*carousel, 52);
    // The next button: 40 wide, 30 in from the right edge.
    const auto buttonY = static_cast<float>(carousel->ButtonTop() + 5);
    m_input.Move(1140, buttonY).Press().Tick();
    m_input.Release().Tick();
    EXPECT_EQ(carousel->m_activePage, 1);
    EXPECT_EQ(TakeWidgetHooks(), (HookValues{{52, 0, 0}, {52, 1, 1}}));
    // Between the end bands over no page content, five steps up: one page back.
    m_input.Move(700, 100).Wheel(-5).Tick();
    EXPECT_EQ(TakeWidgetHooks(), (HookValues{{52, 1, 0}, {52, 0, 1}}));
}

// A paged carousel 1000 x 200 at (100, 100) of five pages; each page holds one plain component with
// hooks 0, 4 and 37, page p's at (100 + 160 p, 50), 100 x 100 within the carousel. Its end bands
// are 70 wide (button 40 + offset 30 above the fade 60).
class CarouselWalkTest : public ValueWidgetWalkTest {
protected:
    CarouselWalkTest()
    {
        m_carousel = kor::MakeShared<PagedCarousel>(m_manager.get());
        EXPECT_TRUE(m_carousel->SetDynamicPageCount(5));
        Add(m_carousel, 1, 100, 100, 1000, 200);
        for (std::uint8_t page = 0; page < 5; ++page) {
            EXPECT_TRUE(m_carousel->SetActivePage(page));
            auto child = kor::MakeShared<ToyComponent>(2, 0);
            for (std::uint8_t hook : {0, 4, 37})
                GiveHook(*child, hook);
            Add(child, static_cast<std::uint16_t>(page + 10), 100 + 160 * page, 50, 100, 100, m_carousel);
            m_children.push_back(child);
        }
        m_carousel->SetActivePage(0);
        m_carousel->AcknowledgeChange();
        m_carousel->m_slideOffset = 0;
        m_carousel->m_layoutDirty = false;
    }
    // The pages (by their component) that got hook h in runs, in order.
    std::vector<int> PagesWith(const std::vector<RecordingHookRunner::Run>& runs, std::uint8_t hook) const
    {
        std::vector<int> pages;
        for (const auto& run : runs) {
            for (std::size_t page = 0; page < m_children.size(); ++page) {
                if (run.hook == hook && run.component == m_children[page].Get())
                    pages.push_back(static_cast<int>(page));
            }
        }
        return pages;
    }

    kor::shared_ptr<PagedCarousel> m_carousel;
    std::vector<kor::shared_ptr<Component>> m_children;
};

// Side input walks the active page's neighbours, each page once; without it only the active page.
TEST_F(CarouselWalkTest, SideInputWalksTheNeighbourPagesOnce)
{
    struct Case {
        bool sideInput;
        float visibility;
        std::uint8_t active;
        std::vector<int> pages;
    };
    const Case cases[] = {
        {false, 1.25f, 0, {0}},
        {true, 1.25f, 0, {4, 0, 1}},
        {true, 2.0f, 3, {1, 2, 3, 4, 0}},
        {true, 7.0f, 0, {3, 4, 0, 1, 2}},
        {true, 0.5f, 2, {2}},
        {true, std::numeric_limits<float>::quiet_NaN(), 2, {2}},
        {true, -3.0f, 1, {1}},
    };
    for (const Case& c : cases) {
        m_carousel->m_sideInput = c.sideInput;
        m_carousel->m_sideVisibility = c.visibility;
        m_carousel->m_activePage = c.active;
        m_carousel->AcknowledgeChange();
        EXPECT_EQ(PagesWith(m_input.Move(1200, 700).Tick(), 37), c.pages) << c.visibility << " " << int{c.active};
    }
}

// The end bands keep the pointer to the carousel and clip its pages; with side pages showing, a
// neighbour page's content is found under the pointer, in single-page mode only the active page's.
TEST_F(CarouselWalkTest, EndBandsAndSidePagesDecideWhatLiesUnderThePointer)
{
    const kor::shared_ptr<Component> wide = m_children[0];
    wide->m_layoutX = 0;
    wide->m_width = 1000;
    m_carousel->m_sideVisibility = 0;
    // Above the previous button (y 180 to 220).
    m_input.Move(150, 160).Press().Tick();
    EXPECT_EQ(m_manager->m_mouseOver.Lock().Get(), m_carousel.Get());
    EXPECT_TRUE(PagesWith(m_hooks.m_runs, 0).empty());
    m_input.Release().Tick();
    m_input.Move(600, 160).Press().Tick();
    EXPECT_EQ(m_manager->m_mouseOver.Lock().Get(), wide.Get());
    EXPECT_EQ(PagesWith(m_hooks.m_runs, 0), (std::vector<int>{0}));
    m_input.Release().Tick();

    // Page 3's component at x 580 to 680 within the carousel, over the wide one.
    m_input.Move(730, 200).Tick();
    EXPECT_EQ(m_manager->m_mouseOver.Lock().Get(), wide.Get());
    m_carousel->m_sideVisibility = 1.25f;
    m_input.Tick();
    EXPECT_EQ(m_manager->m_mouseOver.Lock().Get(), m_children[3].Get());
}

// While the strip slides the pages are covered: the pointer enters nothing until it stops.
TEST_F(CarouselWalkTest, PagesAreCoveredWhileTheStripSlides)
{
    m_carousel->m_slideOffset = 0.5f;
    EXPECT_TRUE(PagesWith(m_input.Move(250, 200).Tick(), 4).empty());
    m_carousel->m_slideOffset = 0;
    EXPECT_EQ(PagesWith(m_input.Tick(), 4), (std::vector<int>{0}));
}

// A script run at once on a component of a page's static list that changes the number of pages
// (the page records move) leaves the walk going on with lists it looks up again: the page's
// dynamic list and the next page.
TEST_F(CarouselWalkTest, AScriptChangingThePagesInsideTheWalkIsSafe)
{
    testing::FakeInputState keys;
    m_manager->SetInputState(&keys);
    const auto keyed = kor::MakeShared<ToyComponent>(2, 0);
    keyed->AttachToParent(kor::shared_ptr<Component>(m_carousel), 0xffff);
    keyed->m_auxByte = 0;
    keyed->m_opKeys = std::make_unique<OpKeyBindings>();
    keyed->m_opKeys->m_keys[0] = {30};
    keyed->m_opKeys->m_modifiers[0] = {0};
    GiveHook(*keyed, 38);
    m_carousel->AddStaticChild({0, keyed});
    m_carousel->m_sideInput = true;
    int scripts = 0;
    m_hooks.m_onRun = [&](const HookRequest& request) {
        if (request.hook == 38 && ++scripts == 1)
            m_carousel->SetDynamicPageCount(200);
    };
    keys.m_held = {30};
    const auto runs = m_input.Move(1200, 700).Tick();
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(PagesWith(runs, 37), (std::vector<int>{4, 0, 1}));
    m_hooks.m_onRun = {};
    m_manager->SetInputState(nullptr);
}

}  // namespace
}  // namespace kor::ui
