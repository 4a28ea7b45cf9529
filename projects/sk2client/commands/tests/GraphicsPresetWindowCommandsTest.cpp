#include "sk2client/commands/tests/OpcodeManifestRows.h"
#include "sk2client/commands/tests/SettingsCommandWorld.h"
#include "sk2client/tests/prefs/PrefsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
constexpr std::int32_t kPresetDone = ScriptError::kContinue;
constexpr std::int32_t kPresetFail = ScriptError::kError;

class GraphicsPresetWindowCommandsTest : public SettingsCommandWorld {
protected:
    void SetUp() override { MakePreferences(prefstest::FullLimits()); }

    // Looked up through m_prefs on each call, so it follows the preferences a later
    // MakePreferences puts there.
    WindowModeOption& Mode() { return m_prefs->graphics.windowMode; }
};

TEST_F(GraphicsPresetWindowCommandsTest, DiskCacheCommandsAlwaysFail)
{
    // RunRow is given no results for a failing row, so the untouched stacks are compared
    // separately below, after the last opcode.
    for (std::uint16_t opcode : {1064, 1838, 673, 2098, 138})
        RunRow({opcode, 0, {{4}, {"s"}}, kPresetFail, {}, "%s is no longer supported"});
    // Nothing taken off the stacks.
    EXPECT_EQ(Stacks(), (StackImage{{4}, {"s"}}));
}

TEST_F(GraphicsPresetWindowCommandsTest, PresetsResendWithoutDisplayMessages)
{
    const struct {
        std::uint16_t opcode;
        std::int32_t preset;
    } presets[] = {{1774, 1}, {1860, 2}, {319, 3}, {1328, 4}, {2159, 5}, {1382, 7}};
    for (const auto& p : presets) {
        SCOPED_TRACE(p.preset);
        // Emptied for each preset, so the comparison below demands exactly one resend and no other
        // message.
        m_reports.clear();
        RunRow({p.opcode, 0, {}, kPresetDone, {}});
        RunRow({573, 0, {}, kPresetDone, {{p.preset}}});  // _detailget_preset
        EXPECT_EQ(m_reports, (std::vector<std::string>{"resend"}));
        // Preset 7 is checked for its stored number and its resend, but not against a preset
        // record.
        if (p.preset != 7) {
            EXPECT_EQ(m_prefs->graphics.bloom.Get(), m_prefs->GetPresetRecord(p.preset)->bloom);
        }
    }
    m_reports.clear();
    // Taken while preset 7 is still in force; clearing sets the preset number to 0 and must leave
    // this value alone.
    const std::int32_t bloom = m_prefs->graphics.bloom.Get();
    RunRow({1550, 0, {}, kPresetDone, {}});  // _detail_clearpreset changes no option
    RunRow({573, 0, {}, kPresetDone, {{0}}});
    EXPECT_EQ(m_prefs->graphics.bloom.Get(), bloom);
    EXPECT_EQ(m_reports, (std::vector<std::string>{"resend"}));

    // A device without bloom keeps it at 0 whatever the record says.
    m_renderer.effects.cannotEnable.set();
    // The preferences are built again after the effects were disabled, so preset 3 is applied
    // under the new limits.
    MakePreferences(PreferenceLimits{});
    RunRow({319, 0, {}, kPresetDone, {}});
    EXPECT_EQ(m_prefs->graphics.bloom.Get(), 0);
    m_renderer.effects.cannotEnable.reset();
}

TEST_F(GraphicsPresetWindowCommandsTest, FullscreenSwitch)
{
    // Starting from 2 tells both outcomes apart: a successful switch ends at 3, a refused one
    // comes back to 2.
    Mode().Set(2);
    m_display.monitor = MonitorSize{2560, 1440};
    RunRow({5, 0, {{1280, 720}}, kPresetDone, {{1}}});  // _detail_fullscreen: width, height on top
    EXPECT_EQ(Mode().Get(), 3);
    EXPECT_EQ(Mode().GetFullscreenWidth(), 2560);  // the monitor's size replaced the asked one
    EXPECT_EQ(Mode().GetFullscreenHeight(), 1440);
    EXPECT_TRUE(m_display.fullscreen);

    // A refused switch forces the old mode back: its listener runs although the value returns.
    Mode().Set(2);
    // The successful switch above left this true, so it is put back before the refused one.
    m_display.fullscreen = false;
    m_display.setFullscreenResult = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> heard;
    // The listener receives the new value first, but the pairs are stored as old then new, so
    // second is the mode switched to.
    Mode().SetListener([&](std::int32_t now, std::int32_t old) { heard.emplace_back(old, now); });
    RunRow({5, 0, {{1280, 720}}, kPresetDone, {{0}}});
    EXPECT_EQ(Mode().Get(), 2);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().second, 2);

    // Without a window the switch fails the same way.
    m_display.setFullscreenResult = true;
    // The display would accept the switch again, which leaves the missing window as the cause of
    // the failure.
    m_display.hasWindow = false;
    RunRow({5, 0, {{1280, 720}}, kPresetDone, {{0}}});
    EXPECT_EQ(Mode().Get(), 2);
}

TEST_F(GraphicsPresetWindowCommandsTest, WindowModeAndMonitor)
{
    Mode().Set(2);
    // The stored mode says 2 while the window is full screen; both getters must then report 3.
    m_display.fullscreen = true;
    RunRow({2222, 0, {}, kPresetDone, {{3}}});  // full-screen style wins over the value
    RunRow({1478, 0, {}, kPresetDone, {{3}}});
    RunRow({218, 0, {{3}}, kPresetDone, {}});   // 3 does nothing
    EXPECT_TRUE(m_display.fullscreen);
    EXPECT_EQ(Mode().Get(), 2);
    RunRow({218, 0, {{7}}, kPresetDone, {}});   // leaves full screen, stores the clamped 3
    EXPECT_FALSE(m_display.fullscreen);
    EXPECT_EQ(Mode().Get(), 3);
    RunRow({2222, 0, {}, kPresetDone, {{3}}});
    RunRow({511, 0, {}, kPresetDone, {}});      // _detail_windowed
    EXPECT_EQ(Mode().Get(), 2);
    RunRow({1478, 0, {}, kPresetDone, {{2}}});

    m_display.monitor = MonitorSize{1600, 900};
    // Monitor indexes 0 and 5 give the same size, while a negative index or an absent monitor
    // gives 0, 0.
    RunRow({1291, 0, {{0}}, kPresetDone, {{1600, 900}}});
    RunRow({1291, 0, {{5}}, kPresetDone, {{1600, 900}}});
    RunRow({1291, 0, {{-1}}, kPresetDone, {{0, 0}}});
    m_display.monitor.reset();
    RunRow({1291, 0, {{0}}, kPresetDone, {{0, 0}}});
    RunRow({1738, 0, {}, kPresetDone, {{1, -1}}});
    m_gpuVendor = 2;
    RunRow({1414, 0, {}, kPresetDone, {{2}}});
}

TEST_F(GraphicsPresetWindowCommandsTest, AutoSetup)
{
    m_autoSetupProgress = 37.5f;
    // 37.5 reads as 38 and 37.4 as 37; the first result is the setup state.
    RunRow({1334, 0, {}, kPresetDone, {{1, 38}}});  // halves away from zero
    m_autoSetupProgress = 37.4f;
    RunRow({1334, 0, {}, kPresetDone, {{1, 37}}});
    RunRow({1704, 0, {}, kPresetDone, {}});
    EXPECT_EQ(m_autoSetupStarts, 1);
    // In state 2 another start request still succeeds but must leave the start count at 1.
    m_autoSetupState = 2;
    m_autoSetupProgress = 100.0f;
    RunRow({1704, 0, {}, kPresetDone, {}});  // finished: nothing starts
    EXPECT_EQ(m_autoSetupStarts, 1);
    RunRow({1334, 0, {}, kPresetDone, {{2, 100}}});
}

// The counts of every row of the family (the disk-cache commands only fail).
TEST_F(GraphicsPresetWindowCommandsTest, StackEffectsOfTheFamily)
{
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (row.family != "game/GraphicsPresetWindowDisplayCommands" || row.name.find("diskcache") != std::string::npos)
            continue;
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.hasCounts && !row.pending);
        StackImage in;
        // Two ints more than the command pops are loaded, so the final size shows its exact
        // effect: a row with 2 pops and 1 push goes from 4 ints to 3.
        in.ints.assign(static_cast<std::size_t>(row.pops[0]) + 2, 1);
        Load(in);
        EXPECT_EQ(Run(static_cast<std::uint16_t>(row.opcode)).code, kPresetDone);
        EXPECT_EQ(static_cast<std::int32_t>(Stacks().ints.size()), 2 + row.pushes[0]);
        ++swept;
    }
    // Pins the number of rows found, since a filter that matched nothing would otherwise pass.
    EXPECT_EQ(swept, 18u);
}

}  // namespace
}  // namespace kor::opcode::testing
