/*
 * Feeds touch pairs straight to the manager and checks which gesture hooks run on one component.
 * OnTouchPair supplies the touches, and UpdateGesture turns the change in their distance into one
 * hook run per whole pinch step: 48 when they spread, 47 when they close. Hook 49 marks the end of
 * an active gesture and comes from OnTouchPair itself. Recorded runs add up through a test, so
 * later expectations include earlier hooks.
 */
#include "ui/InterfaceManager.h"

#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::LayerRecord;
using testing::ToyRecord;

constexpr std::int32_t kGestureInterface = 61;

TouchPairInput Pair(float ax, float bx, float ay = 0.0f, float by = 0.0f)
{
    TouchPairInput pair;
    pair.idA = 1;
    pair.idB = 2;
    pair.ax = ax;
    pair.bx = bx;
    pair.ay = ay;
    pair.by = by;
    return pair;
}

class GestureTest : public testing::ManagerFixture {
protected:
    GestureTest()
    {
        AddInterface(kGestureInterface, {LayerRecord(), ToyRecord(4, 0)});
        OpenRoot(kGestureInterface);
        m_target = Root(1);
        m_target->m_gestureFlags = 3;
        // Ten units of change in distance make one step; the step counts expected below depend on
        // this value.
        m_target->m_pinchStep = 10;
        for (std::uint8_t hook : {47, 48, 49})
            GiveHook(*m_target, hook);
    }
    // Starts a gesture on the target (the walk gives the record its component).
    void Start(const TouchPairInput& pair)
    {
        m_manager->OnTouchPair(pair);
        m_manager->m_gesture.component = m_target;
    }
    std::vector<std::pair<std::uint8_t, std::int32_t>> Runs() const
    {
        std::vector<std::pair<std::uint8_t, std::int32_t>> runs;
        for (const auto& run : m_hooks.m_runs)
            runs.emplace_back(run.hook, run.budget);
        return runs;
    }

    // Keeps the component alive, so a failed Lock() on the gesture's component means the record
    // was cleared.
    kor::shared_ptr<Component> m_target;
};

TEST_F(GestureTest, SpreadingByThreeAndAHalfStepsRaises48ThreeTimes)
{
    Start(Pair(0.0f, 100.0f, 50.0f, 50.0f));
    std::vector<std::int32_t> directions;
    m_hooks.m_onRun = [&](const HookRequest& request) {
        directions.push_back(request.m_eventValues[0]);
        EXPECT_EQ(request.m_eventValues[1], 0);
    };
    // The distance grows from 100 to 135: 35 / 10 gives three whole steps.
    m_manager->OnTouchPair(Pair(0.0f, 135.0f, 50.0f, 50.0f));
    m_manager->UpdateGesture();
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{48, 48, 48}));
    EXPECT_EQ(directions, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_TRUE(m_manager->m_gesture.xActive);
    EXPECT_FALSE(m_manager->m_gesture.yActive);
    // With the touches unmoved, the leftover 5 units are less than a step, so nothing more runs.
    m_manager->UpdateGesture();
    EXPECT_EQ(m_hooks.m_runs.size(), 3u);

    // Lifting a touch of the active gesture: 49, then the record is empty.
    TouchPairInput lifted = Pair(0.0f, 135.0f);
    lifted.idB = TouchGesture::kNoTouch;
    m_manager->OnTouchPair(lifted);
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{48, 48, 48, 49}));
    EXPECT_FALSE(m_manager->m_gesture.component.Lock());
    EXPECT_EQ(m_manager->m_gesture.current.a.id, TouchGesture::kNoTouch);
}

TEST_F(GestureTest, VerticalPinchAndWhatStopsAGesture)
{
    Start(Pair(0.0f, 0.0f, 0.0f, 100.0f));
    std::vector<std::int32_t> directions;
    m_hooks.m_onRun = [&](const HookRequest& request) { directions.push_back(request.m_eventValues[1]); };
    // A change of -25 counts as two steps, not three: the part step is dropped when closing too.
    m_manager->OnTouchPair(Pair(0.0f, 0.0f, 0.0f, 75.0f));  // closing by 2.5 steps
    m_manager->UpdateGesture();
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{47, 47}));
    EXPECT_EQ(directions, (std::vector<std::int32_t>{-1, -1}));

    // An engaged drag-scroll axis ends the gesture without hooks.
    m_manager->m_scrollDrag.engagedY = true;
    m_manager->UpdateGesture();
    EXPECT_FALSE(m_manager->m_gesture.component.Lock());
    // Still the two 47s: this ending doesn't raise even 49.
    EXPECT_EQ(m_hooks.m_runs.size(), 2u);
    m_manager->m_scrollDrag.engagedY = false;

    // A lifted touch of an inactive gesture raises nothing; a script ending the gesture from hook 48
    // leaves the walk safe.
    Start(Pair(0.0f, 100.0f));
    TouchPairInput lifted = Pair(0.0f, 100.0f);
    lifted.idA = TouchGesture::kNoTouch;
    m_manager->OnTouchPair(lifted);
    EXPECT_EQ(m_hooks.m_runs.size(), 2u);
    Start(Pair(0.0f, 100.0f));
    m_manager->OnTouchPair(Pair(0.0f, 200.0f));
    // Ten steps are due, but lifting inside the first 48 cancels the other nine. The callback
    // doesn't filter by hook, so a lift repeated during 49 must not raise a second 49.
    m_hooks.m_onRun = [&](const HookRequest&) { m_manager->OnTouchPair(lifted); };
    m_manager->UpdateGesture();
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{47, 47, 48, 49}));
}

}  // namespace
}  // namespace kor::ui
