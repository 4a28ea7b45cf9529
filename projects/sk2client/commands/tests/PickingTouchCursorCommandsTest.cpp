/*
 * Runs one table row per script command and compares the result code and stacks, then looks at the
 * shared state the command should have changed. Most rows go through the fixture's side services
 * or its interface manager; the long-press time lives in the input layer outside the fixture, so
 * it has to be put back. The margin test needs a scaler wired in first, and it derives its
 * expected numbers from that scaler. The last test covers commands whose answer stays fixed.
 */
#include "graphics/ui/gui/UIScaler.h"
#include "hal/input/TouchMouse.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
// The anonymous namespace here sits directly in the shared testing namespace, so these names must
// stay unique among test files built into one translation unit.
constexpr std::int32_t kPickDone = ScriptError::kContinue;
constexpr std::int32_t kPickFail = ScriptError::kError;

// A display with fixed answers. 144 DPI is 1.5 times the usual 96, which keeps the interface scale
// away from 1.
class MarginDisplay final : public graphics::ScalerDisplay {
public:
    Size GetBackBufferSize() const override { return m_size; }
    std::optional<std::int32_t> GetMainWindowDpi() const override { return m_dpi; }
    Size m_size{1920, 1080};
    std::optional<std::int32_t> m_dpi = 144;
};

class PickingTouchCursorCommandsTest : public CommandFixture {
protected:
    // The long-press time is global to the process, and a test here leaves it at 0; without this
    // reset later tests would inherit that.
    ~PickingTouchCursorCommandsTest() override { hal::SetLongPressMilliseconds(600); }

    void GiveScaler()
    {
        // The pointer goes in before the refresh, so that the refresh already finds the scaler in
        // the frame services.
        ui::testing::ManagerFixture::m_client.m_frameServices.scaler = &m_scaler;
        m_manager->RefreshFrameServices();
        m_scaler.Update();
    }

    // Must be declared before m_scaler, which takes a reference to it on construction.
    MarginDisplay m_display;
    graphics::UIScaler m_scaler{nullptr, m_display};
};

TEST_F(PickingTouchCursorCommandsTest, PickingRadiusLongPressCursorsAndSnow)
{
    RunRow({615, 0, {}, kPickDone, {{0}}});  // interface_getpickingradius before any set
    RunRow({2213, 0, {{5}}, kPickDone, {}});
    RunRow({615, 0, {}, kPickDone, {{5}}});
    // A refused radius leaves the stored one alone: the next row still reads 5.
    RunRow({2213, 0, {{-1}}, kPickFail, {}, "%s: Radius value must be >= 0"});
    RunRow({615, 0, {}, kPickDone, {{5}}});
    // Zero is the lowest radius accepted, and it really overwrites the 5.
    RunRow({2213, 0, {{0}}, kPickDone, {}});
    EXPECT_EQ(m_sides.pickingRadius, 0);

    RunRow({1083, 0, {{250}}, kPickDone, {}});         // touch_set_longpress_time, no range test
    EXPECT_EQ(hal::GetLongPressMilliseconds(), 250u);
    RunRow({1083, 0, {{0}}, kPickDone, {}});
    EXPECT_EQ(hal::GetLongPressMilliseconds(), 0u);

    EXPECT_EQ(m_manager->m_defaultCursor, -1);
    EXPECT_EQ(m_manager->m_defaultEntryCursor, -1);
    RunRow({341, 0, {{7, -9}}, kPickDone, {}});  // interface_set_default_cursors: a, then b on top
    EXPECT_EQ(m_manager->m_defaultCursor, 7);
    EXPECT_EQ(m_manager->m_defaultEntryCursor, -9);
    // Setting the cursors must not spill into the value pair, which still holds its initial -1s.
    EXPECT_EQ(m_manager->m_valuePair, (std::array<std::int32_t, 2>{-1, -1}));
    RunRow({680, 0, {{3, 4}}, kPickDone, {}});  // interface_set_value_pair
    EXPECT_EQ(m_manager->m_valuePair, (std::array<std::int32_t, 2>{3, 4}));

    RunRow({1128, 0, {{1}}, kPickDone, {{1}}});  // console_enable_snow takes nothing; no console
    std::int32_t snowCalls = 0;
    // With a hook present the command calls it once, and the 1 on the stack is again left where it
    // was.
    m_sides.enableConsoleSnow = [&snowCalls] { ++snowCalls; };
    RunRow({1128, 0, {{1}}, kPickDone, {{1}}});
    EXPECT_EQ(snowCalls, 1);
}

TEST_F(PickingTouchCursorCommandsTest, WindowMargins)
{
    // The 9 lies under the four answers and must survive, which shows that the command pops
    // nothing.
    RunRow({799, 0, {{9}}, kPickDone, {{9, 0, 0, 0, 0}}});  // no scaler yet
    GiveScaler();
    ASSERT_NE(m_scaler.GetUnitsPerPixel(), 1.0f);  // scaled, and still filling the window
    RunRow({799, 0, {}, kPickDone, {{0, 0, 0, 0}}});

    // A letterboxed viewport: the window's corners in interface units, the far one rounded.
    m_scaler.SetViewport({0, 0, 800, 800});
    m_scaler.Update();
    float left = 0.0f, top = 0.0f;
    // The conversion overwrites both floats in place, so each corner needs its own pair of
    // variables.
    m_scaler.ScreenToInterface(left, top, true);
    float right = 1920.0f, bottom = 1080.0f;
    m_scaler.ScreenToInterface(right, bottom, true);
    // The near corner is truncated by the cast while the far one is rounded: 12.6 would count as
    // 12 on the left but as 13 on the right.
    const std::vector<std::int32_t> expected = {
        static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
        m_scaler.GetScreenWidthInUiUnits() - static_cast<std::int32_t>(std::lround(right)),
        m_scaler.GetScreenHeightInUiUnits() - static_cast<std::int32_t>(std::lround(bottom))};
    // If the letterbox had no effect, the row below would only repeat the four zeros already
    // tested above.
    EXPECT_NE(expected, (std::vector<std::int32_t>{0, 0, 0, 0}));
    RunRow({799, 0, {}, kPickDone, {expected}});
}

TEST_F(PickingTouchCursorCommandsTest, FixedAnswers)
{
    // 461 takes two integers and gives a 0 and seven empty strings; 1649 takes one string and
    // gives -1; 231 and 292 leave both stacks as they are. The last two rows supply too few values
    // and fail.
    const std::vector<CommandRow> rows = {
        {461, 0, {{5, 1, 2}, {"s"}}, kPickDone, {{5, 0}, {"s", "", "", "", "", "", "", ""}}},
        {1649, 0, {{5}, {"a", "b"}}, kPickDone, {{5, -1}, {"a"}}},
        {231, 0, {{5}, {"a"}}, kPickDone, {{5}, {"a"}}},
        {292, 0, {{5}, {"a"}}, kPickDone, {{5}, {"a"}}},
        {461, 0, {{1}}, kPickFail, {}},
        {1649, 0, {{1}}, kPickFail, {}},  // a string pop needs a string
    };
    for (const CommandRow& row : rows)
        RunRow(row);
}

}  // namespace
}  // namespace kor::opcode::testing
