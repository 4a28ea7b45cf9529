#include "sk2client/commands/opcodes/ClientValueSides.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// The client values as plain fields; every call that changes one is noted.
class FakeClientValues final : public ClientValueSide {
public:
    std::int64_t GetMilliseconds() const override { return nowMs; }
    bool HasDomain6Store() const override { return domain6; }
    std::optional<LoginRecordView> GetLoginRecord() const override { return record; }
    const PlayerInfoView* GetPlayerInfo() const override { return info ? &*info : nullptr; }
    std::optional<PlayerEntityView> GetPlayerEntity() const override { return entity; }
    std::string GetPlayerSlotName() const override { return slotName; }
    std::int32_t GetStatsByteValue() const override { return statsByte; }
    std::int32_t GetStatsShortValue() const override { return statsShort; }
    void SetLoadingFocusKey(std::int32_t level, std::int32_t x, std::int32_t z) override
    {
        focusKeys.push_back({level, x, z});
    }
    void SetLoadingThresholds(std::int32_t low, std::int32_t high) override { thresholds = {low, high}; }
    std::int32_t GetLoadingPercent() const override { return loadingPercent; }
    bool IsLoading() const override { return loading; }
    void SetShaderPreloadEnabled(bool enabled) override { preload = enabled; }
    std::int32_t GetShaderPreloadPercent() const override { return PreloadPercent(preloadDone, preloadEntries); }

    std::int64_t nowMs = 0;
    bool domain6 = false;
    std::optional<LoginRecordView> record;
    std::optional<PlayerInfoView> info;
    std::optional<PlayerEntityView> entity;
    std::string slotName;
    std::int32_t statsByte = 0;
    std::int32_t statsShort = 0;
    std::vector<std::array<std::int32_t, 3>> focusKeys;
    std::array<std::int32_t, 2> thresholds{20, 90};
    std::int32_t loadingPercent = 0;
    bool loading = false;
    bool preload = false;
    std::size_t preloadDone = 0;
    std::size_t preloadEntries = 0;
};

class ClientValueCommandsTest : public CommandFixture {
protected:
    ClientValueCommandsTest()
    {
        m_sides.clientValues = &m_values;
    }

    FakeClientValues m_values;
};

// Before the first login every information value reads 0, the texts empty and the times 0, 0, 0;
// the entity commands wait. The same holds for a client with no values at all.
TEST_F(ClientValueCommandsTest, BeforeAnyLoginValuesReadZeroAndTheEntityCommandsWait)
{
    const std::vector<std::uint16_t> ints = {183, 2167, 832,  1655, 189, 1795, 1480, 2100, 356, 2223,
                                             1955, 343, 1637, 1365, 387, 1473, 623,  477,  1471,
                                             318, 1880, 1847, 49, 116, 1271, 213};
    for (const bool withValues : {true, false}) {
        m_sides.clientValues = withValues ? &m_values : nullptr;
        for (const std::uint16_t opcode : ints)
            RunRow({opcode, 0, {}, ScriptError::kContinue, {{0}}});
        RunRow({1282, 0, {}, ScriptError::kContinue, {{0, 0, 0}}});
        RunRow({979, 0, {}, ScriptError::kContinue, {{}, {""}}});
        RunRow({1037, 0, {}, ScriptError::kContinue, {{}, {""}}});
        RunRow({1578, 0, {}, ScriptError::kSuspend, {}});
        RunRow({1258, 0, {}, ScriptError::kSuspend, {}});
    }
}

// A record's fields, each by its command, and a new record's defaults.
TEST_F(ClientValueCommandsTest, InformationCommandsReadTheRecord)
{
    m_values.info.emplace();
    RunRow({623, 0, {}, ScriptError::kContinue, {{-1}}});
    RunRow({1955, 0, {}, ScriptError::kContinue, {{0}}});
    RunRow({979, 0, {}, ScriptError::kContinue, {{}, {""}}});

    PlayerInfoView& info = *m_values.info;
    info = {7, 9, true, false, true, false, -5, true, 0, -1, {11, 12, 13, 14, 15}, 200, 3, 21, 22, 23,
            0x0A000001u, "Tester", 1};
    const std::vector<std::pair<std::uint16_t, std::int32_t>> values = {
        {183, 1},  {2167, 1}, {832, 11}, {1655, 12}, {189, 13}, {1795, 200}, {1480, 14}, {2100, 15},
        {356, 1},  {2223, -5}, {1955, 3}, {343, 23}, {1637, 21}, {1365, 22}, {623, 7},  {477, 1},
        {1471, 9},
    };
    for (const auto& [opcode, value] : values)
        RunRow({opcode, 0, {}, ScriptError::kContinue, {{value}}});
    info.flagB = true;
    info.valueB = 10;
    RunRow({2167, 0, {}, ScriptError::kContinue, {{0}}});
    RunRow({477, 0, {}, ScriptError::kContinue, {{0}}});
    // The address bytes least significant first.
    RunRow({979, 0, {}, ScriptError::kContinue, {{}, {"1.0.0.10"}}});
    RunRow({1015, 0, {}, ScriptError::kContinue, {{}, {"1.0.0.10"}}});
    RunRow({1037, 0, {}, ScriptError::kContinue, {{}, {"Tester"}}});
    // Without a name in the record, the player slot's entity's name.
    info.name.clear();
    m_values.slotName = "Slotted";
    RunRow({1037, 0, {}, ScriptError::kContinue, {{}, {"Slotted"}}});
    m_values.statsByte = 255;
    m_values.statsShort = -300;
    RunRow({387, 0, {}, ScriptError::kContinue, {{255}}});
    RunRow({1473, 0, {}, ScriptError::kContinue, {{-300}}});
}

// The login time in minutes, the minutes left of the reply's duration, flag D; once the duration
// has run out the middle value is 0, not the unsigned wrap of a negative difference.
TEST_F(ClientValueCommandsTest, TimesCountTheDurationLeftAndStopAtZero)
{
    PlayerInfoView& info = m_values.info.emplace();
    info.loginTimeMs = 600000000;  // 10,000 minutes
    info.flagD = true;
    m_values.nowMs = 1000;
    // A duration of 90 minutes from the reply read at 1,000 ms.
    info.timeBase = info.loginTimeMs - 90 * 60000 - 1000;
    RunRow({1282, 0, {}, ScriptError::kContinue, {{10000, 90, 1}}});
    m_values.nowMs += 30 * 60000 + 59999;
    RunRow({1282, 0, {}, ScriptError::kContinue, {{10000, 59, 1}}});
    m_values.nowMs += 120 * 60000;
    RunRow({1282, 0, {}, ScriptError::kContinue, {{10000, 0, 1}}});
}

// The compared level waits for the entity; the gender is the appearance's, -1 for an entity
// without one, and the record's without an entity.
TEST_F(ClientValueCommandsTest, EntityValuesPreferTheEntity)
{
    PlayerInfoView& info = m_values.info.emplace();
    info.gender = 1;
    RunRow({1578, 0, {}, ScriptError::kSuspend, {}});
    RunRow({1258, 0, {}, ScriptError::kContinue, {{1}}});
    m_values.entity = PlayerEntityView{88, std::nullopt};
    RunRow({1578, 0, {}, ScriptError::kContinue, {{88}}});
    RunRow({1258, 0, {}, ScriptError::kContinue, {{-1}}});
    m_values.entity->appearanceGender = 0;
    RunRow({1258, 0, {}, ScriptError::kContinue, {{0}}});
}

// Tick, language, the endpoint's world without a world list, absent launch parameters, and the
// login record's values.
TEST_F(ClientValueCommandsTest, ClientAndLaunchValues)
{
    m_tick = 1234;
    m_language = 6;
    RunRow({2125, 0, {}, ScriptError::kContinue, {{1234}}});
    RunRow({160, 0, {}, ScriptError::kContinue, {{6}}});
    RunRow({611, 0, {}, ScriptError::kContinue, {{0}}});
    RunRow({792, 0, {{}, {""}}, ScriptError::kContinue, {{1}}});
    RunRow({792, 0, {{}, {"x"}}, ScriptError::kContinue, {{0}}});
    RunRow({1152, 0, {}, ScriptError::kContinue, {{0}}});
    RunRow({111, 0, {}, ScriptError::kContinue, {{0, 0}}});
    RunRow({1396, 0, {}, ScriptError::kContinue, {{0, 0}}});
    RunRow({2177, 0, {}, ScriptError::kContinue, {{0}}});
    m_values.domain6 = true;
    m_values.record = LoginRecordView{true, 25, true};
    RunRow({318, 0, {}, ScriptError::kContinue, {{1}}});
    RunRow({1880, 0, {}, ScriptError::kContinue, {{25}}});
    RunRow({1847, 0, {}, ScriptError::kContinue, {{1}}});
    RunRow({49, 0, {}, ScriptError::kContinue, {{1}}});
}

// The focus key unpacks level, x and z (bits 30-31 unused) and -1 leaves it; the thresholds pop
// high first; only 1 enables the preload; the preload percentage rounds down.
TEST_F(ClientValueCommandsTest, LoadingValues)
{
    const std::int32_t packed = static_cast<std::int32_t>(0xC0000000u | (2u << 28) | (3200u << 14) | 16383u);
    RunRow({1787, 0, {{packed}}, ScriptError::kContinue, {}});
    RunRow({1787, 0, {{-1}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_values.focusKeys, (std::vector<std::array<std::int32_t, 3>>{{2, 3200, 16383}}));
    RunRow({486, 0, {{0, 100}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_values.thresholds, (std::array<std::int32_t, 2>{0, 100}));
    m_values.loadingPercent = 42;
    m_values.loading = true;
    RunRow({116, 0, {}, ScriptError::kContinue, {{42}}});
    RunRow({1271, 0, {}, ScriptError::kContinue, {{1}}});
    RunRow({2024, 0, {{1}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_values.preload);
    RunRow({2024, 0, {{2}}, ScriptError::kContinue, {}});
    EXPECT_FALSE(m_values.preload);
    m_values.preloadDone = 3;
    m_values.preloadEntries = 7;
    RunRow({213, 0, {}, ScriptError::kContinue, {{42}}});
    m_values.preloadDone = 7;
    RunRow({213, 0, {}, ScriptError::kContinue, {{100}}});
}

}  // namespace
}  // namespace kor::opcode::testing
