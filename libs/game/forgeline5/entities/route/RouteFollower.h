#pragma once

#include "core/math/TimedValue.h"
#include "core/math/Vector.h"
#include "game/forgeline5/net/ScheduledReader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace kor::game {

// How fast a route step is taken. The five constants are the only instances: steps and the update
// decoding hold pointers to them and compare those. Value + 1 indexes per-speed tables.
struct MoveSpeed {
    std::int32_t value;

    static const MoveSpeed None;      // -1
    static const MoveSpeed Slow;      // 0
    static const MoveSpeed Walk;      // 1
    static const MoveSpeed Run;       // 2
    static const MoveSpeed Teleport;  // 3

    // The constant for a value, null outside -1..3.
    static const MoveSpeed* FromValue(std::int32_t value);
};

// One queued step. The default one (level -1, x and z -1, no speed) is not valid.
struct RouteStep {
    CoordFine position{-1, -1.0f, 0.0f, -1.0f};
    const MoveSpeed* moveSpeed = nullptr;

    // Level 0..3, x and z not negative, and a speed.
    bool IsValid() const
    {
        return position.level >= 0 && position.level <= 3 && position.x >= 0.0f && position.z >= 0.0f &&
               moveSpeed != nullptr;
    }
};

// What NextPosition tells the owner to do.
struct RouteAdvance {
    enum class Status : std::int32_t { Hold = 0, Move = 1, Jump = 2 };
    Status status = Status::Hold;
    math::Vector3 position{};
    const MoveSpeed* moveSpeed = &MoveSpeed::None;
    // Radians; 0 without horizontal motion.
    float facing = 0.0f;
};

// The facing of a motion (dx, dz): 0 for none, else the heading turned half a turn, in (-pi, pi].
float RouteFacing(float dx, float dz);

// A moving entity's queue of route steps and the logic that turns it into the next position, facing
// and speed once per movement update. A ring of 21 slots holding up to 20 steps, allocated once; a
// push onto a full ring drops the oldest step. Owned by one entity; main thread.
class RouteFollowerBase {
public:
    static constexpr std::size_t kSlots = 21;
    static constexpr std::uint64_t kMaxSteps = kSlots - 1;

    virtual ~RouteFollowerBase() = default;
    RouteFollowerBase(const RouteFollowerBase&) = delete;
    RouteFollowerBase& operator=(const RouteFollowerBase&) = delete;

    // from: the owner's present position; target: the new route point.
    virtual void AddStep(const CoordFine& from, const CoordFine& target, const MoveSpeed* moveSpeed) = 0;
    // Removes the oldest step, then calls the pop callback.
    virtual void PopStep();
    // Keeps only the newest step (nothing on an empty queue).
    virtual void KeepLastStep();
    // The owner's size in tiles changes: every step moves by (new - old) x 256 on x and z.
    virtual void ShiftForSize(std::int32_t oldSize, std::int32_t newSize);
    // The next position for an owner at current of size tiles; the smooth follower writes
    // turnFactor and reads its pace ramp at nowMs (the frame clock).
    virtual RouteAdvance& NextPosition(RouteAdvance& result, const CoordFine& current, float& turnFactor,
                                       std::int32_t size, std::uint64_t nowMs) = 0;
    // Empties the queue.
    virtual void Reset();

    // Called after every removal of the oldest step; may be empty.
    void SetStepCallback(std::function<void()> callback) { m_onStepPopped = std::move(callback); }

    std::uint64_t GetCount() const { return m_count; }
    // 1 smooth, 0 stepping.
    std::int32_t GetKind() const { return m_kind; }
    // Queued steps from the oldest (0) on; index < GetCount().
    const RouteStep& GetStep(std::uint64_t index) const { return m_steps[(m_head + index) % kSlots]; }
    // The newest queued step; GetCount() > 0.
    const RouteStep& GetNewestStep() const { return m_steps[(m_tail + kSlots - 1) % kSlots]; }
    // Counted up by the owner for every update it holds the entity still without asking.
    std::int32_t& HoldFrames() { return m_holdFrames; }
    std::int32_t GetHoldFrames() const { return m_holdFrames; }

protected:
    explicit RouteFollowerBase(std::int32_t kind) : m_kind(kind) {}
    void Push(const RouteStep& step);
    const RouteStep& Head() const { return m_steps[m_head]; }
    const RouteStep& Second() const { return m_steps[(m_head + 1) % kSlots]; }
    void DecrementHold() { m_holdFrames = m_holdFrames > 0 ? m_holdFrames - 1 : 0; }

    std::array<RouteStep, kSlots> m_steps{};
    std::size_t m_head = 0;
    std::size_t m_tail = 0;
    std::uint64_t m_count = 0;
    std::int32_t m_kind;
    std::int32_t m_holdFrames = 0;
    std::function<void()> m_onStepPopped;
};

// The follower every moving entity starts with: long moves cut into half-tile sub-steps, a pace that
// ramps over 200 ms and adapts to the queue's length, corners cut on a curve.
class RouteFollower final : public RouteFollowerBase {
public:
    static std::unique_ptr<RouteFollower> Create() { return std::unique_ptr<RouteFollower>(new RouteFollower()); }

    void AddStep(const CoordFine& from, const CoordFine& target, const MoveSpeed* moveSpeed) override;
    void PopStep() override;
    void KeepLastStep() override;
    void ShiftForSize(std::int32_t oldSize, std::int32_t newSize) override;
    RouteAdvance& NextPosition(RouteAdvance& result, const CoordFine& current, float& turnFactor, std::int32_t size,
                               std::uint64_t nowMs) override;
    void Reset() override;

    // The offset from the current point at parameter f (clamped to 0..1): straight along the run,
    // else a curve through the head towards the second step.
    math::Vector3 Interpolate(float f) const;
    // Fewer than two steps, or the head midway between the current point and the second step.
    bool IsStraight() const;

    float GetPace(std::uint64_t nowMs) const { return math::LerpOverTime(m_paceRamp, nowMs); }
    const math::TimedFloat& GetPaceRamp() const { return m_paceRamp; }
    float GetProgress() const { return m_progress; }
    float GetSegmentLength() const { return m_segmentLength; }
    const RouteStep& GetCurrent() const { return m_current; }

private:
    RouteFollower() : RouteFollowerBase(1) { m_current.position = {-1, 0.0f, 0.0f, 0.0f}, m_current.moveSpeed = &MoveSpeed::None; }
    void Restart(const CoordFine& position);
    void DropPace() { m_paceRamp.endTime = 0, m_paceRamp.endValue = 0.0f; }

    math::TimedFloat m_paceRamp{};
    float m_progress = 0.0f;
    float m_segmentLength = 1.0f;
    RouteStep m_current;
    math::Vector3 m_lastOffset{};
};

// Moves a fixed distance a call straight at the head step: 16, 24 or 32 fine units by queue length,
// halved when slow, doubled when running.
class TileStepFollower final : public RouteFollowerBase {
public:
    static std::unique_ptr<TileStepFollower> Create()
    {
        return std::unique_ptr<TileStepFollower>(new TileStepFollower());
    }

    void AddStep(const CoordFine& from, const CoordFine& target, const MoveSpeed* moveSpeed) override;
    RouteAdvance& NextPosition(RouteAdvance& result, const CoordFine& current, float& turnFactor, std::int32_t size,
                               std::uint64_t nowMs) override;

private:
    TileStepFollower() : RouteFollowerBase(0) {}
};

}  // namespace kor::game
