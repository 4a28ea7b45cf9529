/*
 * Exercises a single clamped integer option over a settings group: how a new value passes through
 * clamping, the permission callback, the option's own reaction and the attached listener, and how
 * it is loaded and stored together with its lowering bound. The options in each test share the
 * group owned by the fixture, so raw reads and writes on that group meet the option through its
 * key name. What the listener hears and what the option itself reacts to are gathered in separate
 * lists of new and old values, which lets a test tell the two paths apart.
 */
#include "sk2client/prefs/BasicOption.h"

#include "content/cache/SettingsGroup.h"
#include "content/testing/TempCacheRoots.h"
#include "sk2client/testing/PreferenceFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using kor::BasicOption;
using kor::SettingsGroup;
using Slot = kor::TypedPreferenceOption<std::int32_t>::ListenerSlot;

// An option that records its own reactions and the listeners' calls.
template <class V>
class RecordingOption final : public BasicOption<V> {
public:
    RecordingOption(SettingsGroup* store, const char* name, V min, V max, V def)
        : BasicOption<V>(store, name, min, max, def)
    {
    }
    // The base passes only the old value and the new one is read back through Get, so the option
    // must already hold the new value when this runs.
    void OnChanged(V old) override { reactions.emplace_back(this->Get(), old); }
    void OnLoaded() override { ++loads; }
    void OnStored() override { ++stores; }

    std::vector<std::pair<V, V>> reactions;
    int loads = 0;
    int stores = 0;
};

class PreferenceOptionTest : public ::testing::Test {
protected:
    // Declared before the group on purpose: members are destroyed in reverse order, so the group
    // is gone before the temporary roots are.
    kor::testing::TempCacheRoots m_roots;
    SettingsGroup m_group{"", "game", 1, "Config", false};
    std::vector<std::pair<std::int32_t, std::int32_t>> m_heard;

    // The returned callback captures the fixture. That holds because the options are locals of a
    // test body and end before the fixture does.
    kor::TypedPreferenceOption<std::int32_t>::Listener Recorder()
    {
        return [this](std::int32_t value, std::int32_t old) { m_heard.emplace_back(value, old); };
    }
};

TEST_F(PreferenceOptionTest, SetClampsToTheRangeAndReportsTheStoredValue)
{
    RecordingOption<std::int32_t> option(&m_group, "Quality", 0, 3, 1);
    option.SetListener(Recorder());
    option.Set(2);
    option.Set(7);
    option.Set(-4);
    // Pairs are new value, then old. The listener gets the clamped result and not the request: 7
    // arrives as 3 and -4 as 0. The first old value is 0 although the default is 1, because the
    // default does not apply until Load.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {{2, 0}, {3, 2}, {0, 3}};
    EXPECT_EQ(m_heard, expected);
    EXPECT_EQ(option.reactions, expected);
    EXPECT_EQ(option.GetValue(), 0);
    EXPECT_FALSE(option.IsValid(4));
    EXPECT_TRUE(option.IsValid(3));
}

TEST_F(PreferenceOptionTest, AnUnchangedValueAsksNobodyUnlessForced)
{
    RecordingOption<std::int32_t> option(&m_group, "Quality", 0, 3, 1);
    int asked = 0;
    option.SetCanChange([&] {
        ++asked;
        return true;
    });
    option.SetListener(Recorder(), Slot::Late);
    option.Set(2);
    ASSERT_EQ(asked, 1);
    // The value is already 2, so the option returns before it consults the callback and the count
    // stays at 1.
    option.Set(2);
    option.Set(9);  // clamps to 3: a change
    // Compared with the 3 that the clamped 9 left behind, this is no change either.
    option.Set(3);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(m_heard.size(), 2u);

    option.Set(3, true);  // forced, as loading does: heard although unchanged
    // Forcing skips the comparison with the current value but not the permission callback, so the
    // count goes from 2 to 3.
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(m_heard.size(), 3u);
    EXPECT_EQ(m_heard.back(), std::make_pair(3, 3));
}

TEST_F(PreferenceOptionTest, ARefusedChangeIsDroppedWithoutNotice)
{
    RecordingOption<std::int32_t> option(&m_group, "Quality", 0, 3, 1);
    option.SetListener(Recorder());
    // Gives the option a known value while changes are still allowed; clearing the list then
    // leaves only what is heard after the refusal begins.
    option.Set(1);
    m_heard.clear();
    option.SetCanChange([] { return false; });
    option.Set(3);
    // Force does not override a refusal, and LowerTo below is held to the same callback.
    option.Set(0, true);
    option.LowerTo(0);
    EXPECT_EQ(option.Get(), 1);
    EXPECT_TRUE(m_heard.empty());
    EXPECT_EQ(option.reactions.size(), 1u);  // only the first Set, before the refusal
    // A refused change must not be left waiting, or a listener attached later would hear of a
    // value that was never taken.
    EXPECT_FALSE(option.HasPendingChange());
}

TEST_F(PreferenceOptionTest, AChangeWithoutListenersIsReplayedOnceWithTheLatestOldValue)
{
    RecordingOption<std::int32_t> option(&m_group, "Quality", 0, 3, 1);
    option.Set(1);
    option.Set(2);
    EXPECT_TRUE(option.HasPendingChange());
    EXPECT_EQ(option.reactions.size(), 2u);  // the kind's own reaction does not wait

    option.SetListener(Recorder());
    ASSERT_EQ(m_heard.size(), 1u);
    // Only one change is kept for replay, and it pairs the current value with the latest old one:
    // after 0 to 1 and 1 to 2 the listener hears 2 and 1, not the whole history.
    EXPECT_EQ(m_heard[0], std::make_pair(2, 1));
    EXPECT_FALSE(option.HasPendingChange());

    option.SetListener(Recorder(), Slot::Late);  // a second attach replays nothing
    EXPECT_EQ(m_heard.size(), 1u);
}

TEST_F(PreferenceOptionTest, AttachingOneListenerEmptiesTheOtherSlot)
{
    RecordingOption<std::int32_t> option(&m_group, "Quality", 0, 3, 1);
    int first = 0;
    option.SetListener([&](std::int32_t, std::int32_t) { ++first; }, Slot::First);
    option.SetListener(Recorder(), Slot::Late);
    option.Set(3);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(m_heard.size(), 1u);
    // One occupied slot is enough for a change to count as delivered, so nothing stays pending for
    // the emptied one.
    EXPECT_FALSE(option.HasPendingChange());
}

TEST_F(PreferenceOptionTest, LowerToNeverRaisesAndRespectsItsBounds)
{
    // Each row follows one rule: take the smaller of limit and bound, raise it to the option's
    // minimum of 1, and use it only if it is below the current value. With value 5, bound 2 and
    // limit 4 the target is 2; with value 3 and limit -7 it is 1.
    const struct {
        const char* what;
        std::int32_t value, maxLower, limit, expected;
    } cases[] = {
        {"limit above the value", 3, 5, 4, 3},
        {"limit below the value", 4, 5, 2, 2},
        {"limit below the minimum", 3, 5, -7, 1},
        {"bounded by the recorded maximum", 5, 2, 4, 2},
        {"bound below the minimum", 3, 0, 3, 1},
        {"already at the limit", 2, 5, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOption<std::int32_t> option(&m_group, "Lowered", 1, 5, 1);
        option.Set(c.value);
        option.SetMaxLower(c.maxLower);
        // Drops the reaction caused by the Set above, so the checks see only what LowerTo did.
        option.reactions.clear();
        option.LowerTo(c.limit);
        EXPECT_EQ(option.Get(), c.expected);
        if (c.expected == c.value) {
            EXPECT_TRUE(option.reactions.empty());
        } else {
            EXPECT_EQ(option.reactions, (std::vector<std::pair<std::int32_t, std::int32_t>>{{c.expected, c.value}}));
        }
    }
}

TEST_F(PreferenceOptionTest, LoadReadsTheValueAndItsLoweringBound)
{
    m_group.SetInt("Stored", 2);
    m_group.SetInt("Wide", 99);
    m_group.SetInt("Wide_MaxLower", 1);
    m_group.SetInt("Byte", 300);
    m_group.SetInt("Byte_MaxLower", 300);

    RecordingOption<std::int32_t> stored(&m_group, "Stored", 0, 3, 1);
    // Moves the bound away from the maximum first, so that the 3 expected below can only have come
    // from Load.
    stored.SetMaxLower(0);
    stored.Load(false);
    EXPECT_EQ(stored.Get(), 2);
    EXPECT_EQ(stored.GetMaxLower(), 3);  // no companion: the maximum
    EXPECT_EQ(stored.loads, 1);

    RecordingOption<std::int32_t> wide(&m_group, "Wide", 0, 3, 1);
    wide.Load(false);
    EXPECT_EQ(wide.Get(), 3);  // clamped
    EXPECT_EQ(wide.GetMaxLower(), 1);

    RecordingOption<std::int32_t> reset(&m_group, "Wide", 0, 3, 1);
    reset.Load(true);
    EXPECT_EQ(reset.Get(), 1);          // the default
    EXPECT_EQ(reset.GetMaxLower(), 1);  // the bound is read anyway

    RecordingOption<std::uint8_t> byte(&m_group, "Byte", 0, 255, 0);
    byte.Load(false);
    // On loading, the stored number is narrowed before it is clamped: 300 is 256 + 44, so 44
    // remains. Clamping first would have given 255.
    EXPECT_EQ(byte.Get(), 44);  // the low 8 bits of 300
    EXPECT_EQ(byte.GetMaxLower(), 44);

    RecordingOption<std::int32_t> absent(&m_group, "Absent", 0, 3, 1);
    absent.Load(false);
    EXPECT_EQ(absent.Get(), 1);
    EXPECT_EQ(absent.GetMaxLower(), 3);
}

TEST_F(PreferenceOptionTest, LoadingTheCurrentValueStillNotifies)
{
    RecordingOption<std::int32_t> option(&m_group, "Quality", 0, 3, 0);
    option.SetListener(Recorder());
    option.Load(false);  // the default 0 equals the value it was built with
    // Load sets the value with force, so a listener learns the loaded state even when old and new
    // are equal.
    EXPECT_EQ(m_heard, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}}));
}

TEST_F(PreferenceOptionTest, GarbledStoredTextGivesTheDefaultAndSaysSo)
{
    const std::string tooLong(40, '7');
    // Parsing is all or nothing: "12abc" does not become 12, a leading space spoils " 2", and
    // digits that overflow the integer are rejected instead of cut to the range. The same text is
    // also written as the lowering bound.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"Letters", "abc"}, {"Empty", ""}, {"Trailing", "12abc"}, {"Spaced", " 2"},
        {"Huge", "99999999999999999999"}, {"Long", tooLong}, {"Binary", std::string("\x01\xff", 2)},
        {"Sign", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_group.SetString(c.name, c.text.data(), c.text.size());
        m_group.SetString(std::string(c.name) + "_MaxLower", c.text.data(), c.text.size());
        // A new capture for each row, begun before Load, keeps the expected counts of 1 from
        // mixing with messages of earlier rows.
        kor::testing::CapturedLog log;
        RecordingOption<std::int32_t> option(&m_group, c.name, 0, 3, 1);
        option.Load(false);
        EXPECT_EQ(option.Get(), 1);
        EXPECT_EQ(option.GetMaxLower(), 3);
        EXPECT_EQ(log.Count({"Preferences", c.name, "is not a whole number", "the default 1"}), 1u);
        EXPECT_EQ(log.Count({"Preferences", c.name, "_MaxLower", "the maximum 3"}), 1u);
    }
}

TEST_F(PreferenceOptionTest, StoreWritesTheValueAndItsBound)
{
    RecordingOption<std::uint8_t> byte(&m_group, "Overrides", 0, 255, 0);
    byte.Set(200);
    byte.SetMaxLower(17);
    byte.Store();
    RecordingOption<std::int32_t> negative(&m_group, "Interval", -1, 3, 0);
    negative.Set(-1);
    negative.Store();
    EXPECT_EQ(byte.stores, 1);

    std::int64_t value = 0;
    ASSERT_TRUE(m_group.GetInt(value, "Overrides"));
    EXPECT_EQ(value, 200);
    ASSERT_TRUE(m_group.GetInt(value, "Overrides_MaxLower"));
    EXPECT_EQ(value, 17);
    ASSERT_TRUE(m_group.GetInt(value, "Interval"));
    EXPECT_EQ(value, -1);
    ASSERT_TRUE(m_group.GetInt(value, "Interval_MaxLower"));
    // No bound was set on this option, so its maximum is written as the bound.
    EXPECT_EQ(value, 3);
}

TEST_F(PreferenceOptionTest, SetValueClampsBeforeNarrowing)
{
    // The option holds an unsigned type while SetValue and the range work with signed numbers; the
    // comparison has to happen before the conversion, or -1 would turn into a huge value.
    RecordingOption<std::uint32_t> scale(&m_group, "Scale", 50, 200, 100);
    scale.SetValue(-1);  // not 4294967295 clamped to 200
    EXPECT_EQ(scale.Get(), 50u);
    scale.SetValue(1000);
    EXPECT_EQ(scale.Get(), 200u);
    EXPECT_FALSE(scale.IsValid(-1));
    EXPECT_EQ(scale.GetRange().min, 50);
    EXPECT_EQ(scale.GetRange().max, 200);

    RecordingOption<std::uint8_t> byte(&m_group, "Byte", 0, 255, 0);
    byte.SetValue(0x1FF);
    EXPECT_EQ(byte.Get(), 255);
}

}  // namespace
