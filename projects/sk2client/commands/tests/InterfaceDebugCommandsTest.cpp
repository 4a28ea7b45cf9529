#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/Interface.h"
#include "ui/components/LayerBase.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

constexpr std::uint16_t kButtons[] = {772, 425, 1570, 634, 1995, 1413, 956, 733, 2035, 1240};
constexpr std::uint16_t kStartTargetMode = 2018, kComponentCount = 961, kOpenCount = 1799, kOpenInterface = 170;
constexpr std::int32_t kUnloaded = 103;

class InterfaceDebugCommandsTest : public CommandFixture {
protected:
    InterfaceDebugCommandsTest()
    {
        AddInterface(kUnloaded, {ui::testing::LayerRecord(), ui::testing::ToyRecord(10, 0)});
    }
    bool IsLoaded(std::int32_t id) { return m_manager->GetInterfaceList().FindLoaded(id) != nullptr; }
};

// Each button chooses its option on the component (sub-index -1) or its dynamic child, as a click
// would: the option hook runs at once with the option number. Sub-indices outside -1..64255 fail.
TEST_F(InterfaceDebugCommandsTest, ButtonsChooseTheirOption)
{
    const shared_ptr<ui::Component> list = ComponentAt(kMounted, 2);
    GiveHook(*list, 38);
    for (std::size_t n = 0; n < std::size(kButtons); ++n) {
        m_hooks.m_runs.clear();
        RunRow({kButtons[n], 0, {{IdOf(*list), -1}}, 0, {}});
        ASSERT_EQ(m_hooks.m_runs.size(), 1u) << n;
        EXPECT_EQ(m_hooks.m_runs[0].component, list.Get());
        EXPECT_EQ(m_hooks.m_runs[0].eventInts[4], static_cast<std::int32_t>(n) + 1);  // the option placeholder
    }
    const shared_ptr<ui::Component> root = ComponentAt(kMounted, 0);
    auto child = MakeShared<MarginToy>(1, 0);
    child->AttachToParent(root, 4097);
    static_cast<ui::LayerBase&>(*root).AddDynamicChild({0, child}, true);
    GiveHook(*child, 38);
    m_hooks.m_runs.clear();
    RunRow({1570, 0, {{IdOf(*root), 4097}}, 0, {}});
    ASSERT_EQ(m_hooks.m_runs.size(), 1u);
    EXPECT_EQ(m_hooks.m_runs[0].component, child.Get());

    m_hooks.m_runs.clear();
    for (std::int32_t subIndex : {64256, -2})
        RunRow({1570, 0, {{IdOf(*list), subIndex}}, 5, {}, "%s: Invalid dynamic ID %d"});
    // Nothing there: no choice, and nothing is loaded.
    for (const std::vector<std::int32_t>& args : std::vector<std::vector<std::int32_t>>{
             {-1, -1}, {IdOf(*root), 4098}, {ui::PackComponentId(kMounted, 999), -1},
             {ui::PackComponentId(kUnloaded, 1), -1}})
        RunRow({772, 0, {args}, 0, {}});
    EXPECT_TRUE(m_hooks.m_runs.empty());
    EXPECT_FALSE(IsLoaded(kUnloaded));
}

// Target mode again from the component: the mode it replaces ends first (hook 16 there), then it
// starts here (hook 15) with an empty option text; nothing for a component that is not there.
TEST_F(InterfaceDebugCommandsTest, StartTargetMode)
{
    const shared_ptr<ui::Component> list = ComponentAt(kMounted, 2);
    const shared_ptr<ui::Component> layer = ComponentAt(kMounted, 1);
    GiveHook(*list, 15);
    GiveHook(*list, 16);
    GiveHook(*layer, 15);
    RunRow({kStartTargetMode, 0, {{IdOf(*list), -1}}, 0, {}});
    EXPECT_TRUE(m_manager->m_targeting);
    EXPECT_EQ(m_manager->m_targetPackedId, IdOf(*list));
    RunRow({kStartTargetMode, 0, {{IdOf(*layer), -1}}, 0, {}});
    EXPECT_EQ(m_manager->m_targetPackedId, IdOf(*layer));
    EXPECT_TRUE(m_manager->m_targetOptionText.empty());
    std::vector<std::uint8_t> hooks;
    for (const ui::HookRequest& request : m_manager->m_hookRequests)
        hooks.push_back(request.hook);
    EXPECT_EQ(hooks, (std::vector<std::uint8_t>{15, 16, 15}));
    RunRow({kStartTargetMode, 0, {{ui::PackComponentId(kUnloaded, 1), -1}}, 0, {}});
    RunRow({kStartTargetMode, 0, {{IdOf(*list), 70000}}, 0, {}});
    EXPECT_EQ(m_manager->m_targetPackedId, IdOf(*layer));
    EXPECT_EQ(m_manager->m_hookRequests.size(), 3u);
    EXPECT_FALSE(IsLoaded(kUnloaded));
}

// Open interfaces: the top-level one first, then the mounted ones; component slots, empty ones too.
TEST_F(InterfaceDebugCommandsTest, OpenInterfacesAndComponentCounts)
{
    const std::int32_t slots = static_cast<std::int32_t>(InterfaceOf(kMounted)->m_components.size());
    InterfaceOf(kMounted)->m_components[4].component = {};
    const CommandRow rows[] = {
        {kOpenCount, 0, {}, 0, {{2}}},
        {kOpenInterface, 0, {{0}}, 0, {{kMounted}}},
        {kOpenInterface, 0, {{1}}, 0, {{kOther}}},
        {kOpenInterface, 0, {{2}}, 0, {{-1}}},
        {kOpenInterface, 0, {{-1}}, 0, {{-1}}},
        {kComponentCount, 0, {{kMounted}}, 0, {{slots}}},
        {kComponentCount, 0, {{kOther}}, 0, {{2}}},
        {kComponentCount, 0, {{kUnloaded}}, 5, {}, "%s: Interface does not exist"},
        {127, 0, {{kMounted}}, 0, {{}, {""}}},
        {1789, 0, {{IdOf(*ComponentAt(kMounted, 2))}}, 0, {{}, {""}}},
        {1234, 0, {{IdOf(*ComponentAt(kMounted, 2))}}, 0, {{0}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    EXPECT_FALSE(IsLoaded(kUnloaded));
    // Without a top-level interface the mounted ones come first.
    m_manager->m_rootInterfaceId = -1;
    RunRow({kOpenCount, 0, {}, 0, {{1}}});
    RunRow({kOpenInterface, 0, {{0}}, 0, {{kOther}}});
    RunRow({kOpenInterface, 0, {{1}}, 0, {{-1}}});
    m_manager->m_mounts.clear();
    RunRow({kOpenInterface, 0, {{0}}, 0, {{-1}}});
    RunRow({kOpenCount, 0, {}, 0, {{0}}});
}

}  // namespace
}  // namespace kor::opcode::testing
