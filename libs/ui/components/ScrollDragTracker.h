#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstdint>

namespace kor::ui {

class Component;

struct ScrollMovement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ScrollMovement&, const ScrollMovement&) = default;
};

// Follows the pointer over a drag-scrolled component: per axis, scrolling starts once the pointer
// travelled past the threshold in an allowed direction; each step answers the content movement and
// keeps the last five steps for the momentum. Main thread.
class ScrollDragTracker {
public:
    static constexpr std::size_t kRingSlots = 6;

    struct Sample {
        std::int64_t dt = 0;
        ScrollMovement movement;
    };

    // One pointer step at (x, y) taking dt; the movement on the engaged axes. Nothing changes when
    // the component is gone.
    ScrollMovement Track(std::int32_t x, std::int32_t y, std::int64_t dt);
    // Empties the tracker; the offset and the velocity keep their values.
    void Reset();

    kor::weak_ptr<Component> component;
    std::int32_t pressX = 0;
    std::int32_t pressY = 0;
    std::int32_t lastX = 0;
    std::int32_t lastY = 0;
    std::int32_t travelX = 0;
    std::int32_t travelY = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetY = 0;
    std::int64_t elapsed = 0;
    bool engagedY = false;
    bool engagedX = false;
    std::int32_t thresholdY = 0;
    std::int32_t thresholdX = 0;
    std::array<Sample, kRingSlots> samples{};
    std::size_t readPosition = 0;
    std::size_t writePosition = 0;
    std::size_t sampleCount = 0;
    bool momentum = false;
    float velocityX = 0.0f;
    float velocityY = 0.0f;
    float remainderX = 0.0f;
    float remainderY = 0.0f;
    float stopSpeed = 0.00000001f;
    float friction = 0.1f;
};

// Two touches as the touch input reports them: each touch's id (TouchGesture::kNoTouch for none),
// position and offset.
struct TouchPairInput {
    std::uint64_t idA = 0xffffffffu;
    float ax = 0.0f, ay = 0.0f, offsetAx = 0.0f, offsetAy = 0.0f;
    std::uint64_t idB = 0xffffffffu;
    float bx = 0.0f, by = 0.0f, offsetBx = 0.0f, offsetBy = 0.0f;
};

// The two-finger gesture record: the component, the start, current and previous touch pairs and the
// two active flags. Touch ids are 32-bit values widened without sign; kNoTouch names none.
struct TouchGesture {
    static constexpr std::uint64_t kNoTouch = 0xffffffffu;

    struct Touch {
        std::uint64_t id = kNoTouch;
        std::int32_t x = 0;
        std::int32_t y = 0;
        friend bool operator==(const Touch&, const Touch&) = default;
    };
    struct Pair {
        Touch a;
        Touch b;
        friend bool operator==(const Pair&, const Pair&) = default;
    };

    void Reset();

    kor::weak_ptr<Component> component;
    Pair start;
    Pair current;
    Pair previous;
    bool yActive = false;
    bool xActive = false;
};

}  // namespace kor::ui
