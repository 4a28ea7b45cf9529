#include "core/math/Colour.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/world/WorldObjectQuery.h"
#include "hal/platform/Clipboard.h"
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/services/LoginCommandSide.h"
#include "sk2client/testing/FakeStorePlatform.h"
#include "ui/InterfaceManager.h"
#include "ui/InterfaceSides.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class ClientStoreCommandsTest : public CommandFixture {
protected:
    ClientStoreCommandsTest()
    {
        m_platform.Init();
        m_sides.storeStats = &m_store;
    }
    ~ClientStoreCommandsTest() override { m_sides.storeStats = nullptr; }
    hal::FakeStorePlatform m_platform;
    hal::StorePlatform* m_current = &m_platform;
    ProgramStoreStatsSide m_store{[this] { return m_current; }};
};

// Achievements and statistics: already as asked answers 1 without a call; a change uploads only when
// asked (its answer then the upload's); a failed call, an unknown name or statistics not ready
// answer 0; with the store platform inactive, its null form or none every command answers 0.
TEST_F(ClientStoreCommandsTest, StoreAchievementsAndStatistics)
{
    struct Case {
        const char* trace;
        std::uint16_t opcode;
        StackImage in;
        std::int32_t answer;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"already set, upload asked", 557, {{1, 1}, {"done"}}, 1, {}},
        {"set and upload", 557, {{1, 1}, {"first"}}, 1, {"set first", "store"}},
        {"clear without upload", 557, {{0, 0}, {"done"}}, 1, {"clear done"}},
        {"unknown achievement", 557, {{1, 1}, {"none"}}, 0, {}},
        {"stat already", 234, {{3, 1}, {"kills"}}, 1, {}},
        {"stat set and upload", 234, {{9, 1}, {"kills"}}, 1, {"stat kills", "store"}},
        {"stat set", 234, {{9, 0}, {"kills"}}, 1, {"stat kills"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        m_platform = hal::FakeStorePlatform();
        m_platform.Init();
        RunRow({c.opcode, 0, c.in, ScriptError::kContinue, {{c.answer}}});
        EXPECT_EQ(m_platform.statCalls, c.calls);
    }
    m_platform.storeWorks = false;
    RunRow({557, 0, {{1, 1}, {"first"}}, ScriptError::kContinue, {{0}}});
    RunRow({866, 0, {}, ScriptError::kContinue, {{0}}});
    m_platform.storeWorks = true;
    RunRow({866, 0, {}, ScriptError::kContinue, {{1}}});
    m_platform.changesWork = false;
    RunRow({234, 0, {{8, 0}, {"kills"}}, ScriptError::kContinue, {{0}}});
    m_platform.statsReady = false;
    m_platform.statCalls.clear();
    RunRow({557, 0, {{1, 1}, {"first"}}, ScriptError::kContinue, {{0}}});
    EXPECT_TRUE(m_platform.statCalls.empty());
    m_platform = hal::FakeStorePlatform();
    const std::unique_ptr<hal::StorePlatform> null = hal::MakeNullStorePlatform();
    for (hal::StorePlatform* platform : {static_cast<hal::StorePlatform*>(&m_platform), null.get(),
                                         static_cast<hal::StorePlatform*>(nullptr)}) {
        m_current = platform;
        RunRow({557, 0, {{1, 1}, {"first"}}, ScriptError::kContinue, {{0}}});
        RunRow({234, 0, {{1, 1}, {"kills"}}, ScriptError::kContinue, {{0}}});
        RunRow({866, 0, {}, ScriptError::kContinue, {{0}}});
    }
    EXPECT_TRUE(m_platform.statCalls.empty());
}

// The palette colour of the value's low 16 bits: 0x10000 is 0's colour, the same on every call.
TEST_F(ClientStoreCommandsTest, PaletteColourOfTheLow16Bits)
{
    const std::uint32_t* palette = math::BuildColourPaletteHsv();
    const auto rgb = [&](std::uint32_t index) { return static_cast<std::int32_t>(palette[index] & 0xffffff); };
    RunRow({9, 0, {{0x10000}}, ScriptError::kContinue, {{rgb(0)}}});
    RunRow({9, 0, {{0x1abcd}}, ScriptError::kContinue, {{rgb(0xabcd)}}});
    RunRow({9, 0, {{-1}}, ScriptError::kContinue, {{rgb(0xffff)}}});
    RunRow({9, 0, {{0xabcd}}, ScriptError::kContinue, {{rgb(0xabcd)}}});
}

TEST_F(ClientStoreCommandsTest, LaunchModeGameStatePingAndGlVersion)
{
    RunRow({1243, 0, {}, ScriptError::kContinue, {{m_client.GetLaunchMode()}}});
    // The system information reads the version when it probes the system.
    RunRow({1713, 0, {}, ScriptError::kContinue, {{1}}});
    m_client.SetMainState(30);
    RunRow({724, 0, {}, ScriptError::kContinue, {{1}}});
    m_client.SetMainState(20);
    RunRow({724, 0, {}, ScriptError::kContinue, {{0}}});
    for (const auto& [measured, answer] : std::vector<std::pair<std::int32_t, std::int32_t>>{{42, 42}, {0, 0}, {-7, -1}}) {
        m_sides.gamePing = [measured] { return measured; };
        RunRow({309, 0, {}, ScriptError::kContinue, {{answer}}});
    }
    m_sides.gamePing = nullptr;
    RunRow({309, 0, {}, ScriptError::kContinue, {{-1}}});
    RunRow({2190, 0, {}, ScriptError::kContinue, {{0}}});
    m_sides.glVersion = [] { return std::pair(4, 5); };
    RunRow({2190, 0, {}, ScriptError::kContinue, {{4}}});
    RunRow({7, 0, {}, ScriptError::kContinue, {{5}}});
    m_sides.glVersion = nullptr;
    // The local player's slot once the lobby data named one.
    RunRow({1069, 0, {}, ScriptError::kContinue, {{-1}}});
    m_clientServices.login.localPlayer = LocalPlayerRecord{"", 12};
    RunRow({1069, 0, {}, ScriptError::kContinue, {{12}}});
}

// Quitting is refused while the disk cache moves its files; otherwise the client stops.
TEST_F(ClientStoreCommandsTest, QuitRefusedWhileTheCacheMoves)
{
    m_client.SetRunning(true);
    m_clientServices.content.movingCacheFolder = true;
    RunRow({650, 0, {}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_client.IsRunning());
    EXPECT_FALSE(m_client.IsStopPending());
    m_clientServices.content.movingCacheFolder = false;
    RunRow({650, 0, {}, ScriptError::kContinue, {}});
    EXPECT_FALSE(m_client.IsRunning());
}

// The clipboard's text only while the window has the input focus; "" for an empty clipboard.
TEST_F(ClientStoreCommandsTest, ClipboardTextOnlyWithTheInputFocus)
{
    hal::MemoryClipboard clipboard;
    clipboard.m_text = "gr\xc3\xbc\xc3\x9f dich";
    m_sides.clipboard = [&clipboard] { return &clipboard; };
    m_windowFocused = false;
    RunRow({1964, 0, {}, ScriptError::kContinue, {{}, {""}}});
    m_windowFocused = true;
    RunRow({1964, 0, {}, ScriptError::kContinue, {{}, {"gr\xc3\xbc\xc3\x9f dich"}}});
    clipboard.m_text.reset();
    RunRow({1964, 0, {}, ScriptError::kContinue, {{}, {""}}});
    m_sides.clipboard = nullptr;
    RunRow({1964, 0, {}, ScriptError::kContinue, {{}, {""}}});
    m_windowFocused = false;
}

// A menu that keeps the settings scripts give it.
class SettingsMenu final : public ui::MiniMenuSide {
public:
    bool IsOpen() const override { return false; }
    bool IsScripted() const override { return false; }
    bool RunPendingChoice(float, float) override { return false; }
    std::int32_t GetWikiMask() const override { return mask; }
    void SetWikiMask(std::int32_t value) override { mask = value; }
    std::string GetWikiAddress() const override { return address; }
    void SetWikiAddress(const std::string& value) override { address = value; }
    bool GetScriptFlag() const override { return flag; }
    void SetScriptFlag(bool value) override { flag = value; }
    void ConfigureClickCross(std::int32_t set, std::int32_t ticks, bool fade) override
    {
        crosses.push_back({set, ticks, fade ? 1 : 0});
    }
    std::vector<std::array<std::int32_t, 3>> crosses;
    std::int32_t mask = 15;
    std::string address = "https://wiki.example.test/?s=";
    bool flag = false;
};

// The wiki mask takes 0 to 15 (16 and -1 fail and leave it); the address takes any text; the flag
// is set by any value but 0.
TEST_F(ClientStoreCommandsTest, MiniMenuWikiSettingsAndScriptFlag)
{
    SettingsMenu menu;
    m_manager->SetMiniMenu(&menu);
    RunRow({1994, 0, {}, ScriptError::kContinue, {{15}}});
    RunRow({1951, 0, {{0}}, ScriptError::kContinue, {}});
    RunRow({1994, 0, {}, ScriptError::kContinue, {{0}}});
    for (const std::int32_t bad : {16, -1}) {
        RunRow({1951, 0, {{bad}}, ScriptError::kError, {}, "Wiki enabled mask is invalid, value must be in the range [%d, %d]"});
        EXPECT_EQ(menu.mask, 0);
    }
    RunRow({1951, 0, {{15}}, ScriptError::kContinue, {}});
    EXPECT_EQ(menu.mask, 15);
    RunRow({441, 0, {{}, {"javascript:alert(1)"}}, ScriptError::kContinue, {}});
    RunRow({884, 0, {}, ScriptError::kContinue, {{}, {"javascript:alert(1)"}}});
    RunRow({1569, 0, {{7}}, ScriptError::kContinue, {}});
    RunRow({839, 0, {}, ScriptError::kContinue, {{1}}});
    RunRow({1569, 0, {{0}}, ScriptError::kContinue, {}});
    RunRow({839, 0, {}, ScriptError::kContinue, {{0}}});
    m_manager->SetMiniMenu(nullptr);
    RunRow({1994, 0, {}, ScriptError::kContinue, {{15}}});
    RunRow({884, 0, {}, ScriptError::kContinue, {{}, {""}}});
}

// The click cross takes set, ticks and fade (pushed in that order) to the menu; fade is on only for
// 1; without a menu the values are popped and kept nowhere.
TEST_F(ClientStoreCommandsTest, ClickCrossConfiguredOnTheMenu)
{
    SettingsMenu menu;
    m_manager->SetMiniMenu(&menu);
    RunRow({1514, 0, {{12, 0, 1}}, ScriptError::kContinue, {}});
    RunRow({1514, 0, {{-1, 7, 2}}, ScriptError::kContinue, {}});
    EXPECT_EQ(menu.crosses, (std::vector<std::array<std::int32_t, 3>>{{12, 0, 1}, {-1, 7, 0}}));
    m_manager->SetMiniMenu(nullptr);
    RunRow({1514, 0, {{3, 3, 1}}, ScriptError::kContinue, {}});
    EXPECT_EQ(menu.crosses.size(), 2u);
}

// The picking distance (26 at start; the command sweeps change these client-wide values) takes 0
// and refuses a negative value (unchanged); the player list's switch follows any value but 0.
TEST_F(ClientStoreCommandsTest, PickingDistanceAndPlayerLimitSwitch)
{
    EXPECT_EQ(game::WorldObjectQuery::kDefaultMaxDistanceTiles, 26);
    RunRow({570, 0, {{26}}, ScriptError::kContinue, {}});
    RunRow({139, 0, {}, ScriptError::kContinue, {{26}}});
    RunRow({570, 0, {{0}}, ScriptError::kContinue, {}});
    RunRow({139, 0, {}, ScriptError::kContinue, {{0}}});
    RunRow({570, 0, {{40}}, ScriptError::kContinue, {}});
    RunRow({570, 0, {{-1}}, ScriptError::kError, {}, "%s: Picking distance %i must be >= 0"});
    EXPECT_EQ(game::WorldObjectQuery::GetMaxDistanceTiles(), 40);
    RunRow({570, 0, {{game::WorldObjectQuery::kDefaultMaxDistanceTiles}}, ScriptError::kContinue, {}});

    RunRow({480, 0, {{1}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(game::PlayerList::IsLimitSwitchOn());
    RunRow({480, 0, {{0}}, ScriptError::kContinue, {}});
    EXPECT_FALSE(game::PlayerList::IsLimitSwitchOn());
    RunRow({480, 0, {{-3}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(game::PlayerList::IsLimitSwitchOn());
}

// The frame figures in order: the ring's rate, the window's, the sample count; none measured: 0s.
TEST_F(ClientStoreCommandsTest, FrameStatisticsFromTheHistory)
{
    RunRow({2064, 0, {}, ScriptError::kContinue, {{0, 0, 0}}});
    m_sides.frameStats = [] { return std::array<std::int32_t, 3>{59, 60, 15}; };
    RunRow({2064, 0, {}, ScriptError::kContinue, {{59, 60, 15}}});
    m_sides.frameStats = nullptr;
}

}  // namespace
}  // namespace kor::opcode::testing
