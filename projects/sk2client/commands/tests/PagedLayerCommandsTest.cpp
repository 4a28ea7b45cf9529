#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/PagedLayer.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class PagedLayerCommandsTest : public CommandFixture {};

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

    const shared_ptr<ui::Component> list = ToyOfType(10);
    Load({{0, 1, IdOf(*list)}});
    EXPECT_EQ(Run(841).code, ScriptError::kError);
    SetActive(0, {});
}

}  // namespace
}  // namespace kor::opcode::testing
