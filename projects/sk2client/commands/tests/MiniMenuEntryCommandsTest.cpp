#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/InterfaceSides.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
namespace {

// A menu that records the script modes it was given.
class ScriptModeMenu final : public ui::MiniMenuSide {
public:
    bool IsOpen() const override { return false; }
    bool IsScripted() const override { return m_scripted; }
    bool RunPendingChoice(float, float) override { return false; }
    void SetScripted(bool scripted) override
    {
        m_modes.push_back(scripted);
        m_scripted = scripted;
    }

    bool m_scripted = false;
    std::vector<bool> m_modes;
};

class MiniMenuEntryCommandsTest : public CommandFixture {};

// minimenu_set_script_mode: 1 turns the menu's script mode on, any other value off; without a menu
// the value is taken all the same, and an empty stack fails.
TEST_F(MiniMenuEntryCommandsTest, ScriptModeIsOnForOneOnly)
{
    ScriptModeMenu menu;
    m_manager->SetMiniMenu(&menu);
    for (const std::int32_t v : {1, 0, 2, 1, -1}) {
        Load({{v}});
        EXPECT_EQ(Run(216).code, game::ScriptError::kContinue) << v;
        EXPECT_TRUE(Stacks().ints.empty());
    }
    EXPECT_EQ(menu.m_modes, (std::vector<bool>{true, false, false, true, false}));
    m_manager->SetMiniMenu(nullptr);
    Load({{1}});
    EXPECT_EQ(Run(216).code, game::ScriptError::kContinue);
    EXPECT_TRUE(Stacks().ints.empty());
    Load({});
    EXPECT_EQ(Run(216).code, game::ScriptError::kError);
    EXPECT_EQ(menu.m_modes.size(), 5u);
}

}  // namespace
}  // namespace kor::opcode::testing
