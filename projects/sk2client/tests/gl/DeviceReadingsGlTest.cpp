/*
 * Runs three script commands through the command table against a real GL context and checks the
 * integers they leave on the script's stack. The fixture supplies the device; the test wires a
 * client on fake services, a settings side and the command sides into a ScriptRunner, whose
 * context 0 is the state the handlers push to. The sides must be filled and the commands installed
 * before a handler is called.
 */
#include "AutoConfigGlSupport.h"

#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/services/ScriptCommandWiring.h"
#include "sk2client/services/SettingsCommandSide.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/ShellFakes.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <memory>

// What the script commands read of the device through the program's own sides, on this machine's
// GL (Mesa's software rasteriser): no GPU vendor the client knows, and GL 4.5.
namespace kor::shelltest {
namespace {

class IgnoredLocalChanges final : public opcode::LocalChangeRecorder {
public:
    void MarkLocalChange(std::int32_t, std::int32_t) override {}
};

class DeviceReadingsGlTest : public AutoConfigGlTest {};

TEST_F(DeviceReadingsGlTest, TheSoftwareRasteriserIsNoKnownVendorAndSpeaksGl45)
{
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // The expected values hold for llvmpipe, so another renderer skips the test; the null check
    // comes first because strstr must not be given a null string.
    if (!renderer || !std::strstr(renderer, "llvmpipe"))
        GTEST_SKIP() << "not the software rasteriser: " << (renderer ? renderer : "(none)");

    kor::testing::FakeClientServices services;
    Client client{services.Services()};
    kor::testing::ServiceEventLog log;
    kor::testing::FakeShellHost host{log};
    IgnoredLocalChanges localChanges;
    PreferencesSettingsSide settings(ProgramSettingsHooks(host));
    opcode::CommandSides sides;
    FillCommandSides(sides, client, host, localChanges);
    // Set after the fill, so the settings side built here is the one the commands find.
    sides.settings = &settings;

    opcode::InstallProgramCommands();
    ScriptRunner runner(client, nullptr, nullptr);
    runner.m_commandSides = &sides;
    game::ScriptState& state = runner.GetContext(0);
    state.m_runner = &runner;
    // The GPU vendor, the GL major and minor versions.
    for (const std::uint16_t opcode : {std::uint16_t{1414}, std::uint16_t{2190}, std::uint16_t{7}})
        ASSERT_EQ(opcode::g_commandTable.entries[opcode].handler(client, state).code, game::ScriptError::kContinue)
            << opcode;
    // One integer from each command, in loop order; the assert stops the test before it reads
    // stack slots that were not written.
    ASSERT_EQ(state.m_intCount, 3u);
    EXPECT_EQ(state.m_intStack[0], -1);
    EXPECT_EQ(state.m_intStack[1], 4);
    EXPECT_EQ(state.m_intStack[2], 5);
}

}  // namespace
}  // namespace kor::shelltest
