// Two-finger gestures: the touch pair record and the pinch steps.
#include "ui/InterfaceManager.h"

#include "ui/components/AnimationBinding.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"

#include <cstdlib>

namespace kor::ui {

namespace {

constexpr std::uint8_t kHookPinchVertical = 47;
constexpr std::uint8_t kHookPinchHorizontal = 48;
constexpr std::uint8_t kHookGestureEnd = 49;
// Per axis and per UpdateGesture call; what is left of a large move carries over to the next call.
constexpr int kMaxPinchSteps = 10;

TouchGesture::Touch TouchAt(std::uint64_t id, float x, float offsetX, float y, float offsetY)
{
    return {id, TruncToInt32(x + offsetX), TruncToInt32(y + offsetY)};
}

// One pinch axis: the previous coordinates of both touches move toward the current ones by the
// fraction of one step. a and b select the axis' coordinates.
template <class Coordinate>
void MovePrevious(TouchGesture& gesture, float fraction, Coordinate coordinate)
{
    for (TouchGesture::Touch* touch : {&gesture.previous.a, &gesture.previous.b}) {
        const TouchGesture::Touch& current = touch == &gesture.previous.a ? gesture.current.a : gesture.current.b;
        std::int32_t& previous = coordinate(*touch);
        const std::int32_t target = coordinate(const_cast<TouchGesture::Touch&>(current));
        // With previous 100, current 160 and fraction 0.25 the result is 115. The difference is
        // taken in 64 bits, as two far coordinates could overflow 32.
        previous = TruncToInt32(static_cast<float>(previous) +
                                static_cast<float>(static_cast<std::int64_t>(target) - previous) * fraction);
    }
}

// |a - b| without overflow.
std::int64_t Spread(std::int32_t a, std::int32_t b)
{
    return std::llabs(static_cast<std::int64_t>(a) - b);
}

}  // namespace

// Runs the script at once instead of queueing it, so the caller must expect its own state to have
// changed on return. True means a script was found and run, not how it ended; a null component or
// a missing hook gives false.
bool InterfaceManager::RunHookNow(const kor::shared_ptr<Component>& component, std::uint8_t hook, std::int32_t value1,
                                  std::int32_t value2, const kor::shared_ptr<Component>& second)
{
    if (!component || !component->m_hooks)
        return false;
    const ScriptHook* script = component->m_hooks->m_table.Find(hook);
    if (!script)
        return false;
    HookRequest request;
    static_cast<game::ScriptRequest&>(request) = game::ScriptRequest::WithValues1And2(
        MakeScriptReference(*script), PackComponentKey(component->GetPackedId(), component->m_subIndex), component,
        value1, value2, true);
    request.hook = hook;
    request.m_secondComponent = second;
    RunHookAtOnce(request, HookRunner::kHookBudget);
    return true;
}

void InterfaceManager::OnTouchPair(const TouchPairInput& pair)
{
    if (pair.idA != TouchGesture::kNoTouch && pair.idB != TouchGesture::kNoTouch) {
        const TouchGesture::Pair points{TouchAt(pair.idA, pair.ax, pair.offsetAx, pair.ay, pair.offsetAy),
                                        TouchAt(pair.idB, pair.bx, pair.offsetBx, pair.by, pair.offsetBy)};
        // Moves the current points only while a component is bound and the start pair is complete.
        if (!m_gesture.component.Expired() && m_gesture.start.a.id != TouchGesture::kNoTouch &&
            m_gesture.start.b.id != TouchGesture::kNoTouch) {
            m_gesture.current = points;
        } else {
            m_gesture.component = {};
            // All three pairs start equal, so the first spread change is 0 and no step is raised
            // until the fingers move. The component is cleared too, and UpdateGesture does nothing
            // until one is set.
            m_gesture.start = m_gesture.current = m_gesture.previous = points;
            m_gesture.xActive = m_gesture.yActive = false;
        }
        return;
    }
    // The record is emptied before hook 49 runs, so a script re-entering here finds no gesture.
    const bool active = m_gesture.xActive || m_gesture.yActive;
    const kor::shared_ptr<Component> component = m_gesture.component.Lock();
    m_gesture.Reset();
    if (active)
        RunHookNow(component, kHookGestureEnd, 0, 0);
}

void InterfaceManager::UpdateGesture()
{
    kor::shared_ptr<Component> component = m_gesture.component.Lock();
    if (!component)
        return;
    // Scrolling or dragging wins over the pinch; the record goes without hook 49.
    if (m_scrollDrag.engagedX || m_scrollDrag.engagedY || m_dragging) {
        m_gesture.Reset();
        return;
    }
    const bool horizontal = component->m_hooks && component->m_hooks->m_table.Find(kHookPinchHorizontal);
    const bool vertical = component->m_hooks && component->m_hooks->m_table.Find(kHookPinchVertical);
    if (!horizontal && !vertical)
        return;
    const std::int64_t step = component->m_pinchStep;
    const auto pinch = [&](std::uint8_t hook, auto coordinate, bool onX) {
        for (int i = 0; i < kMaxPinchSteps; ++i) {
            // Change in distance between the touches, positive when they move apart. With step 20,
            // previous 100 and 200 and current 80 and 225, the change is 145 - 100 = 45: the hook
            // gets 1 and previous becomes 91 and 211. Now 145 - 120 = 25 gives a second 1, with 82
            // and 222; the remaining 5 is under the step and waits.
            const std::int64_t change =
                Spread(coordinate(m_gesture.current.a), coordinate(m_gesture.current.b)) -
                Spread(coordinate(m_gesture.previous.a), coordinate(m_gesture.previous.b));
            std::int32_t direction = 0;
            if (change < -step)
                direction = -1;
            else if (change > step)
                direction = 1;
            else
                return;
            (onX ? m_gesture.xActive : m_gesture.yActive) = true;
            const float fraction = static_cast<float>(step) / static_cast<float>(change < 0 ? -change : change);
            // Moved before the hook runs, so the step is already used up when the script looks at
            // or resets the gesture.
            MovePrevious(m_gesture, fraction, coordinate);
            // The script may end the gesture or drop the component: the handle is ours.
            RunHookNow(component, hook, onX ? direction : 0, onX ? 0 : direction);
        }
    };
    if ((component->m_gestureFlags & 1) && horizontal)
        pinch(kHookPinchHorizontal, [](TouchGesture::Touch& touch) -> std::int32_t& { return touch.x; }, true);
    // Read again, because the scripts of hook 48 may have cleared the gesture or changed the
    // hooks; the vertical flag above is then out of date.
    component = m_gesture.component.Lock();
    if (component && (component->m_gestureFlags & 2) && component->m_hooks &&
        component->m_hooks->m_table.Find(kHookPinchVertical))
        pinch(kHookPinchVertical, [](TouchGesture::Touch& touch) -> std::int32_t& { return touch.y; }, false);
}

}  // namespace kor::ui
