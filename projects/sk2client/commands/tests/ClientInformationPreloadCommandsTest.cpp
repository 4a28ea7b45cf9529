#include "sk2client/commands/tests/SettingsCommandWorld.h"
#include "sk2client/tests/prefs/PrefsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
constexpr std::int32_t kInfoDone = ScriptError::kContinue;

class ClientInformationPreloadCommandsTest : public SettingsCommandWorld {
protected:
    void SetUp() override { MakePreferences(prefstest::FullLimits()); }
};

TEST_F(ClientInformationPreloadCommandsTest, PlatformMemoryAndDriverAge)
{
    m_facts = {1, 7890, 0};
    const std::vector<CommandRow> rows = {
        {546, 0, {}, kInfoDone, {{1}}},   {1256, 0, {}, kInfoDone, {{0}}}, {90, 0, {}, kInfoDone, {{0}}},
        {2044, 0, {}, kInfoDone, {{0}}},  {1965, 0, {}, kInfoDone, {{0}}}, {1827, 0, {}, kInfoDone, {{7890}}},
        {450, 0, {}, kInfoDone, {{0}}},   // no driver information
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    m_facts.platformKind = 5;
    RunRow({2044, 0, {}, kInfoDone, {{1}}});
    RunRow({546, 0, {}, kInfoDone, {{0}}});

    constexpr std::int64_t kDay = 86400;
    m_facts.driverDate = m_wallSeconds - 181 * kDay;
    RunRow({450, 0, {}, kInfoDone, {{1}}});
    m_facts.driverDate = m_wallSeconds - 180 * kDay;  // exactly 180 days is not old yet
    RunRow({450, 0, {}, kInfoDone, {{0}}});
}

TEST_F(ClientInformationPreloadCommandsTest, PreloadReadings)
{
    // Nothing known yet: starting, nothing present.
    RunRow({2163, 0, {}, kInfoDone, {{1}}});
    RunRow({421, 0, {}, kInfoDone, {{0}}});

    constexpr std::uint64_t kMiB = 1 << 20;
    PreloadView view;
    view.phase = 1;
    // s, g, r, p: half the groups asked for, a third of those present; all asked, all present;
    // an untracked archive counts nowhere.
    view.archives = {{true, 30 * kMiB + 7, 10, 5, 2}, {true, 10 * kMiB, 4, 0, 0}, {false, 500 * kMiB, 1, 1, 0}};
    view.finishedRequests = 2;
    view.requests = 3;
    view.percent = 54.9f;
    view.speedMiB = 1.5f;
    m_preload = view;

    // The shares as the MiB commands compute them.
    const double q = 5.0 / 10.0, d = 2.0 / 5.0;
    const double s = 30.0 * kMiB + 7;
    const auto remaining = static_cast<std::int32_t>((1 - d) * q * s / kMiB);
    const std::vector<CommandRow> rows = {
        {2163, 0, {}, kInfoDone, {{1}}},
        {1957, 0, {}, kInfoDone, {{0}}},
        {647, 0, {}, kInfoDone, {{remaining}}},
        {1812, 0, {}, kInfoDone, {{40}}},
        {421, 0, {}, kInfoDone, {{66}}},
        {2201, 0, {}, kInfoDone, {{54}}},
        {1479, 0, {}, kInfoDone, {{1536}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    m_preload->phase = 2;
    RunRow({2163, 0, {}, kInfoDone, {{0}}});
    m_preload->presentMiB = 31;  // the tracker's count
    RunRow({1957, 0, {}, kInfoDone, {{31}}});

    m_instance = 1;  // the second running client
    RunRow({421, 0, {}, kInfoDone, {{100}}});

    RunRow({276, 0, {{1}}, kInfoDone, {}});
    EXPECT_EQ(m_preloadTracking, true);
    RunRow({276, 0, {{2}}, kInfoDone, {}});  // only 1 sets the flag
    EXPECT_EQ(m_preloadTracking, false);
}

}  // namespace
}  // namespace kor::opcode::testing
