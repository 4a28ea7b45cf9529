/*
 * Turns pointer positions into scroll movement for one component, in the directions its axis bits
 * allow. Track compares each position with the last, holds movement back until the travel on an
 * axis passes its threshold, then reports the step and stores it with dt in a ring of samples. The
 * component is locked only for the length of a Track call, and one that is gone yields no movement
 * and no sample.
 */
#include "ui/components/ScrollDragTracker.h"

#include "ui/components/Component.h"

namespace kor::ui {

namespace {

// Pointer arithmetic wraps in 32 bits instead of overflowing.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t WrapSub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Whether travel passed threshold in a direction the axes allow (positive bit, negative bit).
bool PassesThreshold(std::int32_t travel, std::int32_t threshold, std::uint8_t axes, std::uint8_t positive,
                     std::uint8_t negative)
{
    // In 64 bits the negation below is defined even for the lowest 32-bit threshold.
    const std::int64_t limit = threshold;
    return (travel > limit && (axes & positive)) || (travel < -limit && (axes & negative));
}

}  // namespace

ScrollMovement ScrollDragTracker::Track(std::int32_t x, std::int32_t y, std::int64_t dt)
{
    const kor::shared_ptr<Component> locked = component.Lock();
    if (!locked)
        return {};
    const std::uint8_t axes = locked->m_scrollDragAxes;
    std::int32_t dx = WrapSub(x, lastX);
    std::int32_t dy = WrapSub(y, lastY);
    lastX = x;
    lastY = y;
    // A step in a barred direction clears the axis, so earlier travel does not count towards the
    // threshold again.
    if ((dx > 0 && !(axes & 1)) || (dx < 0 && !(axes & 2))) {
        travelX = 0;
        offsetX = 0;
        engagedX = false;
        dx = 0;
    }
    if ((dy > 0 && !(axes & 4)) || (dy < 0 && !(axes & 8))) {
        travelY = 0;
        offsetY = 0;
        engagedY = false;
        dy = 0;
    }
    travelX = WrapAdd(travelX, dx);
    travelY = WrapAdd(travelY, dy);
    // With a threshold of 5, two steps of 3 engage at travel 6 and report 3: travel held back is
    // not paid out. The zeroed threshold lets the axis engage again at the next allowed step after
    // a barred one.
    if (!engagedY && PassesThreshold(travelY, thresholdY, axes, 4, 8)) {
        thresholdY = 0;
        engagedY = true;
    }
    if (!engagedX && PassesThreshold(travelX, thresholdX, axes, 1, 2)) {
        thresholdX = 0;
        engagedX = true;
    }
    const std::int32_t newX = engagedX ? WrapAdd(offsetX, dx) : offsetX;
    const std::int32_t newY = engagedY ? WrapAdd(offsetY, dy) : offsetY;
    const ScrollMovement result{WrapSub(newX, offsetX), WrapSub(newY, offsetY)};
    samples[writePosition] = Sample{dt, result};
    writePosition = (writePosition + 1) % kRingSlots;
    // One slot stays free, since equal positions mean an empty ring; a full ring drops its oldest
    // sample and keeps its count.
    if (writePosition == readPosition)
        readPosition = (readPosition + 1) % kRingSlots;
    else
        ++sampleCount;
    offsetX = newX;
    offsetY = newY;
    return result;
}

void ScrollDragTracker::Reset()
{
    component = {};
    readPosition = 0;
    writePosition = 0;
    sampleCount = 0;
    pressX = pressY = 0;
    lastX = lastY = 0;
    travelX = travelY = 0;
    elapsed = 0;
    engagedY = engagedX = false;
    thresholdY = thresholdX = 0;
    stopSpeed = 0.0f;
    friction = 1.0f;
    momentum = false;
    remainderX = remainderY = 0.0f;
}

void TouchGesture::Reset()
{
    component = {};
    start = current = previous = Pair{};
    yActive = xActive = false;
}

}  // namespace kor::ui
