/*
 * Checks which hooks a component raises for a given state of the change tracker. Some hooks
 * compare new ring entries with a list of watched ids, others compare a stamp with the component's
 * last look. That progress is kept between calls, so each expectation depends on the Raise calls
 * before it.
 */
#include "ui/ChangeHooks.h"

#include "ui/components/HookProperties.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <array>

namespace kor::ui {
namespace {

// Rings and stamps as the client's change tracker keeps them.
class FakeChangeRecords final : public ChangeRecords {
public:
    bool IsDeferred() const override { return m_deferred; }
    // Ring and stamp numbers start at 1, hence the shift to array indexes here and below.
    std::uint32_t GetRingCount(std::uint32_t ring) const override { return m_counts[ring - 1]; }
    std::int32_t GetRingId(std::uint32_t ring, std::uint32_t n) const override { return m_rings[ring - 1][n % 64]; }
    std::uint32_t GetStamp(std::uint32_t stamp) const override { return m_stamps[stamp - 1]; }
    std::uint32_t GetCurrentStamp() const override { return m_current; }

    // The count keeps growing and only the slot wraps, so the 65th push overwrites the first.
    void Push(std::uint32_t ring, std::int32_t id) { m_rings[ring - 1][m_counts[ring - 1]++ % 64] = id; }

    bool m_deferred = false;
    std::array<std::array<std::int32_t, 64>, 6> m_rings{};
    std::array<std::uint32_t, 6> m_counts{};
    std::array<std::uint32_t, 11> m_stamps{};
    std::uint32_t m_current = 1;
};

class ChangeHooksTest : public ::testing::Test {
protected:
    ChangeHooksTest() : m_component(kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0)) {}

    std::vector<std::uint8_t> Raise()
    {
        // A fresh queue per call means the result holds only what this call raised, in queue
        // order.
        std::vector<HookRequest> queue;
        RaiseChangeHooks(m_component, m_changes, queue);
        std::vector<std::uint8_t> hooks;
        for (const HookRequest& request : queue)
            hooks.push_back(request.hook);
        return hooks;
    }

    testing::ToyClassScope m_toys;
    kor::shared_ptr<Component> m_component;
    FakeChangeRecords m_changes;
};

TEST_F(ChangeHooksTest, WatchedIdsOverrunAndEmptyLists)
{
    testing::ManagerFixture::GiveHook(*m_component, 21);
    testing::ManagerFixture::GiveHook(*m_component, 18);
    // Watch lists are indexed from hook 18, so hook 21 uses slot 3. Its changes arrive on ring 2.
    m_component->m_hooks->m_watched[21 - 18] = {100, 200};
    m_component->m_hooks->m_lastLook = 5;  // no stamp hooks here anyway
    m_changes.m_current = 5;
    EXPECT_TRUE(Raise().empty());
    m_changes.Push(2, 300);
    EXPECT_TRUE(Raise().empty());  // not watched
    m_changes.Push(2, 200);
    // The unwatched 7 comes after the watched 200, so a match must be found among all the new
    // entries, not just the newest.
    m_changes.Push(2, 7);
    EXPECT_EQ(Raise(), (std::vector<std::uint8_t>{21}));
    EXPECT_TRUE(Raise().empty());  // seen
    // One push more than the ring holds: the oldest new entry is overwritten, so the hook is
    // expected to fire although id 1 is not watched.
    for (int i = 0; i < 65; ++i)
        m_changes.Push(2, 1);
    EXPECT_EQ(Raise(), (std::vector<std::uint8_t>{21}));  // more than 64: no scan
    m_changes.Push(1, 12345);  // hook 18 watches nothing: any change
    m_changes.Push(2, 100);
    // Hook 21 comes before 18 even though ring 1 was pushed first, so the order does not follow
    // the pushes.
    EXPECT_EQ(Raise(), (std::vector<std::uint8_t>{21, 18}));
    // Deferred server message: nothing, nothing consumed.
    m_changes.Push(1, 1);
    m_changes.m_deferred = true;
    EXPECT_TRUE(Raise().empty());
    m_changes.m_deferred = false;
    EXPECT_EQ(Raise(), (std::vector<std::uint8_t>{18}));
}

TEST_F(ChangeHooksTest, StampsFireAtOrAfterTheLastLook)
{
    for (std::uint8_t hook : {24, 30, 42})
        testing::ManagerFixture::GiveHook(*m_component, hook);
    m_changes.m_stamps.fill(0);
    m_component->m_hooks->m_lastLook = 3;
    m_changes.m_current = 3;
    m_changes.m_stamps[0] = 3;   // stamp 1 (hook 24): equal to the last look
    m_changes.m_stamps[2] = 2;   // stamp 3 (hook 30): before
    m_changes.m_stamps[10] = 4;  // stamp 11 (hook 42)
    EXPECT_EQ(Raise(), (std::vector<std::uint8_t>{24, 42}));
    EXPECT_EQ(Raise(), (std::vector<std::uint8_t>{24, 42}));  // an equal stamp fires again
    // The next call still compares with look 3 and then records 5. The call after it finds stamps
    // 3 and 4 older than 5 and raises nothing.
    m_changes.m_current = 5;
    Raise();
    EXPECT_TRUE(Raise().empty());
    // A record without any of hooks 17 to 51 is skipped.
    auto plain = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    testing::ManagerFixture::GiveHook(*plain, 3);
    std::vector<HookRequest> queue;
    RaiseChangeHooks(kor::shared_ptr<Component>(plain), m_changes, queue);
    // The current stamp is 5 by now, so a last look still at 0 shows that the record was left
    // untouched.
    EXPECT_EQ(plain->m_hooks->m_lastLook, 0u);
}

}  // namespace
}  // namespace kor::ui
