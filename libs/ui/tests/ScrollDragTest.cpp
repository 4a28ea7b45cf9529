/*
 * Checks drag scrolling: a press starts a tracker on a component, and each step turns pointer
 * movement into hook calls. A release then ends the drag, lets it glide on under friction or, if
 * nothing moved, becomes a press. Most tests set the pointer and step the tracker directly with a
 * fixed time, which makes the speeds exact; the last one goes through Update and the fixture's
 * clock.
 */
#include "ui/InterfaceManager.h"

#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::ui {
namespace {

using testing::LayerRecord;
using testing::ToyRecord;

constexpr std::int32_t kScrollInterface = 71;

class ScrollDragTest : public testing::ManagerFixture {
protected:
    ScrollDragTest()
    {
        AddInterface(kScrollInterface, {LayerRecord(), ToyRecord(4, 0)});
        OpenRoot(kScrollInterface);
        m_target = Root(1);
        m_target->m_scrollDragAxes = 0b1111;
        m_target->m_scrollDragThresholdY = 4;
        m_target->m_scrollDragStopExponent = 3;  // stops below 0.001
        for (std::uint8_t hook : {44, 45, 46})
            GiveHook(*m_target, hook);
        m_manager->SetMiniMenu(&m_menu);
        // These hooks run inside the tracker's own step, so m_moves fills without a drain. The two
        // values are the x and y movement.
        m_hooks.m_onRun = [this](const HookRequest& request) {
            m_moves.emplace_back(request.hook, request.m_eventValues[0], request.m_eventValues[1]);
        };
    }
    // The pointer as Update step 2 leaves it.
    void Pointer(float x, float y, bool held)
    {
        auto& frame = const_cast<FrameContext&>(m_manager->GetFrameContext());
        frame.pointerX = x;
        frame.pointerY = y;
        frame.anyHeld = held;
    }
    // Press at (x, y), drag down to y2 in steps of 10 each 1,000 ns, release.
    void Fling(float y2)
    {
        Pointer(50.0f, 0.0f, true);
        m_manager->StartScrollDrag(m_target, 50, 0);
        // y2 should be a multiple of 10, or the release step would move the pointer too. 40 gives
        // four held steps, then a release on the spot.
        for (float y = 10.0f; y <= y2; y += 10.0f) {
            Pointer(50.0f, y, true);
            m_manager->UpdateScrollDrag(1000);
        }
        Pointer(50.0f, y2, false);
        m_manager->UpdateScrollDrag(1000);
    }

    testing::RecordingMiniMenu m_menu;
    kor::shared_ptr<Component> m_target;
    std::vector<std::tuple<std::uint8_t, std::int32_t, std::int32_t>> m_moves;
};

TEST_F(ScrollDragTest, NoMomentumAtFullFriction)
{
    // Friction is the percentage of speed lost per step, so 100 leaves nothing to glide with.
    m_target->m_scrollDragFriction = 100;
    Fling(40.0f);
    // 10 under the threshold 4 engages at once: 10, 10, 10, 10, then the end hook.
    ASSERT_EQ(m_moves.size(), 5u);
    EXPECT_EQ(m_moves[0], (std::tuple<std::uint8_t, std::int32_t, std::int32_t>{44, 0, 10}));
    EXPECT_EQ(std::get<0>(m_moves[4]), 46);
    EXPECT_FALSE(m_manager->m_scrollDrag.momentum);
    EXPECT_FALSE(m_manager->m_scrollDrag.component.Lock());
}

TEST_F(ScrollDragTest, MomentumLosesTheFrictionEachTickUntilBelowTheStopSpeed)
{
    m_target->m_scrollDragFriction = 10;
    Fling(40.0f);
    ScrollDragTracker& t = m_manager->m_scrollDrag;
    ASSERT_TRUE(t.momentum);
    // The release step adds neither time nor friction; counting its 1,000 ns would give 40 / 5000
    // = 0.008.
    EXPECT_FLOAT_EQ(t.velocityY, 0.01f);  // 40 over 4,000 ns
    float expected = t.velocityY;
    int ticks = 0;
    // After 21 steps the speed is about 0.00109, still above the limit; the 22nd brings it to
    // about 0.00098 and ends the glide.
    while (t.momentum && ticks < 1000) {
        m_manager->UpdateScrollDrag(1000);
        expected *= 0.9f;
        if (t.momentum) {
            EXPECT_NEAR(t.velocityY, expected, 1e-6f);
        }
        ++ticks;
    }
    // 0.01 * 0.9^n < 0.001 first at n = 22.
    EXPECT_EQ(ticks, 22);
    // A drag with no glide records five moves, so more than five means the glide kept calling the
    // script.
    EXPECT_GT(m_moves.size(), 5u);
}

// The press is made at the pointer, x = 30, not at the 5 and 6 passed to the start. With
// m_hasChoice set, the menu takes the tap and no press follows.
TEST_F(ScrollDragTest, ATapBecomesAPressUnlessTheMenuTakesIt)
{
    Pointer(30.0f, 20.0f, true);
    m_manager->StartScrollDrag(m_target, 5, 6);
    m_manager->UpdateScrollDrag(1000);  // held, not moved
    Pointer(30.0f, 20.0f, false);
    m_manager->UpdateScrollDrag(1000);
    EXPECT_TRUE(m_manager->m_syntheticPress);
    EXPECT_EQ(m_manager->m_syntheticPressPosition[0], 30.0f);
    EXPECT_EQ(m_menu.m_choices.size(), 1u);
    EXPECT_TRUE(m_moves.empty());

    m_manager->m_syntheticPress = false;
    m_menu.m_hasChoice = true;
    Pointer(30.0f, 20.0f, true);
    m_manager->StartScrollDrag(m_target, 5, 6);
    Pointer(30.0f, 20.0f, false);
    m_manager->UpdateScrollDrag(1000);
    EXPECT_FALSE(m_manager->m_syntheticPress);

    // An open menu (not scripted) starts nothing; nor does a component without the hooks.
    m_menu.m_open = true;
    m_manager->StartScrollDrag(m_target, 0, 0);
    EXPECT_FALSE(m_manager->m_scrollDrag.component.Lock());
    m_menu.m_open = false;
    m_manager->StartScrollDrag(Root(0), 0, 0);
    EXPECT_FALSE(m_manager->m_scrollDrag.component.Lock());
}

// Update steps the tracker with the time since the last Update and keeps a gliding one while the
// buttons are up, until the glide stops.
TEST_F(ScrollDragTest, UpdateGlidesAndResets)
{
    m_target->m_scrollDragFriction = 10;
    Fling(40.0f);
    ASSERT_TRUE(m_manager->m_scrollDrag.momentum);
    const float before = m_manager->m_scrollDrag.velocityY;
    // Advances the clock by the step Fling used; one Update then costs the same 10 percent as one
    // direct call.
    m_now += 1000;
    m_manager->Update(true);
    EXPECT_TRUE(m_manager->m_scrollDrag.momentum);
    EXPECT_FLOAT_EQ(m_manager->m_scrollDrag.velocityY, before * 0.9f);
    for (int i = 0; i < 30 && m_manager->m_scrollDrag.component.Lock(); ++i) {
        m_now += 1000;
        m_manager->Update(true);
    }
    EXPECT_FALSE(m_manager->m_scrollDrag.component.Lock());
    EXPECT_FALSE(m_manager->m_scrollDrag.momentum);
}

}  // namespace
}  // namespace kor::ui
