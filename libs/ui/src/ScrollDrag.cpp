// Drag-scrolling with momentum.
#include "ui/InterfaceManager.h"

#include "ui/components/AnimationBinding.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"

#include <algorithm>
#include <cmath>

namespace kor::ui {

namespace {

constexpr std::uint8_t kHookScrollY = 44;
constexpr std::uint8_t kHookScrollX = 45;
constexpr std::uint8_t kHookScrollEnd = 46;
constexpr std::int64_t kNanosPerMilli = 1000000;

// Moves the whole part of remainder out (its fraction stays) when it exceeds 1 in magnitude.
std::int32_t TakeWhole(float& remainder)
{
    // Written as a negation so that NaN also yields 0. Exactly 1 stays in the remainder.
    if (!(std::fabs(remainder) > 1.0f))
        return 0;
    const std::int32_t whole = TruncToInt32(remainder);
    // 2.75 returns 2 and leaves 0.75 for later calls.
    remainder -= static_cast<float>(whole);
    return whole;
}

}  // namespace

// Arms the tracker with the target's settings. Nothing scrolls until UpdateScrollDrag sees
// movement, and the release decides between a tap and a scroll.
void InterfaceManager::StartScrollDrag(const kor::shared_ptr<Component>& target, std::int32_t x, std::int32_t y)
{
    if (!target || (m_miniMenu && m_miniMenu->IsOpen() && !m_miniMenu->IsScripted()) || !target->HasHookGroupA())
        return;
    // A drag in progress keeps its target. One that is only gliding, or that has not yet been
    // updated, is replaced.
    if (!m_scrollDrag.component.Expired() && m_scrollDrag.elapsed != 0 && !m_scrollDrag.momentum)
        return;
    ScrollDragTracker& t = m_scrollDrag;
    t.component = target;
    t.pressX = x;
    t.pressY = y;
    // Movement is measured from the frame's pointer position, while the press position passed in
    // is kept for the release call.
    t.lastX = TruncToInt32(m_frameContext.pointerX);
    t.lastY = TruncToInt32(m_frameContext.pointerY);
    t.travelX = t.travelY = 0;
    t.thresholdY = target->m_scrollDragThresholdY;
    t.thresholdX = target->m_scrollDragThresholdX;
    t.elapsed = 0;
    t.engagedX = t.engagedY = false;
    t.momentum = false;
    t.remainderX = t.remainderY = 0.0f;
    t.readPosition = t.writePosition = t.sampleCount = 0;
    // An exponent of 3 gives a stop speed of 0.001. Friction is a percentage capped at 100, so 5
    // becomes 0.05.
    t.stopSpeed = static_cast<float>(std::pow(10.0, -static_cast<double>(target->m_scrollDragStopExponent)));
    t.friction = static_cast<float>(std::min<int>(target->m_scrollDragFriction, 100)) / 100.0f;
}

// Each moved axis runs its own hook, X first, and both hooks receive both distances. Engaging an
// axis here is what later makes the release a scroll and not a tap.
void InterfaceManager::ScrollBy(std::int32_t dx, std::int32_t dy)
{
    const kor::shared_ptr<Component> component = m_scrollDrag.component.Lock();
    if (!component || !component->m_hooks)
        return;
    if (dx != 0) {
        m_scrollDrag.engagedX = true;
        RunHookNow(component, kHookScrollX, dx, dy);
    }
    // The X hook may have ended the drag or removed the target, so the tracker is asked again; the
    // local strong handle keeps the component valid.
    if (dy != 0 && !m_scrollDrag.component.Expired()) {
        m_scrollDrag.engagedY = true;
        RunHookNow(component, kHookScrollY, dx, dy);
    }
}

// Runs one step of the drag: tracking while held, gliding once momentum is set, otherwise handling
// the release as a tap or as the end of a scroll.
void InterfaceManager::UpdateScrollDrag(std::int64_t elapsed)
{
    ScrollDragTracker& t = m_scrollDrag;
    kor::shared_ptr<Component> component = t.component.Lock();
    if (!component)
        return;
    // Another drag or gesture takes over from this one, and a fresh touch stops a glide.
    if (m_dragging || m_gesture.xActive || m_gesture.yActive ||
        (t.momentum && m_touchCount > 0 && m_previousTouchCount == 0)) {
        t.Reset();
        return;
    }
    const bool down = m_frameContext.anyHeld || m_touchCount > 0;
    if (down) {
        t.elapsed += elapsed;
        const ScrollMovement moved =
            t.Track(TruncToInt32(m_frameContext.pointerX), TruncToInt32(m_frameContext.pointerY), elapsed);
        if (moved.x != 0 || moved.y != 0)
            ScrollBy(moved.x, moved.y);
        return;
    }
    if (t.momentum) {
        // Friction applies per call, whatever time has passed: 0.05 keeps 95 percent of the speed
        // each time.
        t.velocityX *= 1.0f - t.friction;
        t.velocityY *= 1.0f - t.friction;
        // NaN velocities stop as well.
        if (!(std::fabs(t.velocityX) >= t.stopSpeed) && !(std::fabs(t.velocityY) >= t.stopSpeed)) {
            t.Reset();
            return;
        }
        // Fractions add up so that slow glides still move: at 0.4 per call the third call reaches
        // 1.2, scrolls by 1 and keeps about 0.2.
        t.remainderX += t.velocityX * static_cast<float>(elapsed);
        t.remainderY += t.velocityY * static_cast<float>(elapsed);
        const std::int32_t dx = TakeWhole(t.remainderX);
        const std::int32_t dy = TakeWhole(t.remainderY);
        if (dx != 0 || dy != 0)
            ScrollBy(dx, dy);
        return;
    }
    if (!t.engagedX && !t.engagedY) {
        // A tap: the pending menu choice, else the component, else a press for the next walk.
        const float x = static_cast<float>(t.lastX);
        const float y = static_cast<float>(t.lastY);
        const bool menuTook = m_miniMenu && m_miniMenu->RunPendingChoice(x, y);
        if (!menuTook &&
            !component->OnScrollRelease(t.pressX, t.pressY, t.travelX, t.travelY, t.elapsed / kNanosPerMilli)) {
            m_syntheticPressPosition[0] = x;
            m_syntheticPressPosition[1] = y;
            m_syntheticPress = true;
        }
        t.Reset();
        return;
    }
    // Released after engaging.
    t.elapsed += elapsed;
    // Full friction leaves no speed to glide with, so the drag ends below.
    const bool glides = t.friction < 0.9999f;
    if (glides) {
        t.momentum = true;
        std::int64_t totalTime = 0;
        std::int64_t totalX = 0;
        std::int64_t totalY = 0;
        // Walks the ring from its read position and averages the speed: 30 units over 60000000 ns
        // give 0.0000005 per ns, or 8 units in a step of 16000000 ns before friction.
        for (std::size_t i = 0, at = t.readPosition; i < t.sampleCount; ++i, at = (at + 1) % ScrollDragTracker::kRingSlots) {
            totalTime += t.samples[at].dt;
            totalX += t.samples[at].movement.x;
            totalY += t.samples[at].movement.y;
        }
        // Guards the division when no time was recorded.
        const float scale = totalTime > 0 ? 1.0f / static_cast<float>(totalTime) : 1.0f;
        t.velocityX = static_cast<float>(totalX) * scale;
        t.velocityY = static_cast<float>(totalY) * scale;
        t.readPosition = t.writePosition = t.sampleCount = 0;
    }
    // The end hook runs only if the component does not handle the release itself.
    if (!component->OnScrollRelease(t.pressX, t.pressY, t.travelX, t.travelY, t.elapsed / kNanosPerMilli))
        RunHookNow(component, kHookScrollEnd, 0, 0);
    // Comes last because the release call still reads the tracker. A glide keeps it for the next
    // calls.
    if (!glides)
        t.Reset();
}

}  // namespace kor::ui
