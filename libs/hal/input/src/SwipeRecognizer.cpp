/*
 * Recognizes swipes of one or more fingers from touch events. Each finger's first and last points
 * are kept while it is down and set aside when it lifts. Once no finger is down, the finished
 * paths are judged together, and at most one swipe is raised for the whole gesture.
 */
#include "hal/input/SwipeRecognizer.h"

#include <cmath>
#include <cstdlib>

namespace kor::hal {

SwipeRecognizer::SwipeRecognizer(const MillisecondClock& clock) : m_clock(clock) {}

bool SwipeRecognizer::OnTouchDown(const TouchState&, std::uint64_t id, float x, float y)
{
    const PathPoint point{x, y, m_clock.NowMilliseconds()};
    // A finger that never moves keeps equal first and last points.
    m_active[id] = {point, point};
    return false;
}

bool SwipeRecognizer::OnTouchMove(const TouchState&, std::uint64_t id, float x, float y)
{
    auto it = m_active.find(id);
    if (it != m_active.end())
        it->second.last = {x, y, m_clock.NowMilliseconds()};
    return false;
}

bool SwipeRecognizer::OnTouchUp(const TouchState&, std::uint64_t id, float, float)
{
    // The up position is not part of the path.
    auto it = m_active.find(id);
    if (it != m_active.end()) {
        m_finished[id] = it->second;
        m_active.erase(it);
    }
    // Classification waits for the last finger, so fingers that lift at different moments still
    // count as one gesture.
    if (m_active.empty() && !m_finished.empty()) {
        Classify();
        m_finished.clear();
    }
    return false;
}

void SwipeRecognizer::Classify()
{
    int horizontal = 0;
    int vertical = 0;
    int horizontalVotes = 0;
    int verticalVotes = 0;
    double firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    std::uint64_t firstTime = 0, lastTime = 0;
    for (const auto& [id, path] : m_finished) {
        const float dx = std::fabs(path.last.x - path.first.x);
        const float dy = std::fabs(path.last.y - path.first.y);
        // A finger that did not move counts as both; a diagonal one as neither.
        if (2.0f * dy <= dx) {
            ++horizontal;
            horizontalVotes += path.last.x > path.first.x ? 1 : -1;
        }
        if (dy >= 2.0f * dx) {
            ++vertical;
            verticalVotes += path.last.y > path.first.y ? 1 : -1;
        }
        firstX += path.first.x;
        firstY += path.first.y;
        lastX += path.last.x;
        lastY += path.last.y;
        firstTime += path.first.time;
        lastTime += path.last.time;
    }

    std::int32_t direction = 0;
    std::int32_t fingers = 0;
    // All counted fingers must agree: two moving up give votes of -2 and pass, one up and one down
    // give 0 and fail. A finger that did not move counts on both axes and so blocks either branch.
    if (vertical > 0 && horizontal == 0 && std::abs(verticalVotes) == vertical) {
        direction = verticalVotes < 0 ? kSwipeUp : kSwipeDown;
        fingers = vertical;
    } else if (horizontal > 0 && vertical == 0 && std::abs(horizontalVotes) == horizontal) {
        direction = horizontalVotes < 0 ? kSwipeLeft : kSwipeRight;
        fingers = horizontal;
    } else {
        return;
    }

    // The averages cover every finished finger, also a diagonal one that fingerCount leaves out.
    // Two fingers up and one diagonal divide by 3 but report 2.
    const auto n = static_cast<std::uint64_t>(m_finished.size());
    SwipeRecord record;
    record.start = {TouchPoint::kNone, static_cast<float>(firstX / n), static_cast<float>(firstY / n), firstTime / n};
    record.end = {TouchPoint::kNone, static_cast<float>(lastX / n), static_cast<float>(lastY / n), lastTime / n};
    record.direction = direction;
    record.fingerCount = fingers;
    m_swipes.Raise(record);
}

}  // namespace kor::hal
