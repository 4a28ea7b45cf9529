/*
 * Turns queued route steps into one position, speed and facing per call, in a smooth and a
 * stepping way. Both keep their steps in the same ring: NextPosition looks at the oldest step,
 * then holds, jumps or moves towards it, and pops it on arrival. The smooth follower also keeps
 * the point it travels from and its progress along the stretch, so its overrides change these
 * together with the ring. Distances are in fine units, 512 to a tile.
 */
#include "game/forgeline5/entities/route/RouteFollower.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kor::game {

const MoveSpeed MoveSpeed::None{-1};
const MoveSpeed MoveSpeed::Slow{0};
const MoveSpeed MoveSpeed::Walk{1};
const MoveSpeed MoveSpeed::Run{2};
const MoveSpeed MoveSpeed::Teleport{3};

const MoveSpeed* MoveSpeed::FromValue(std::int32_t value)
{
    static const MoveSpeed* const kByValue[] = {&None, &Slow, &Walk, &Run, &Teleport};
    // The range test guards the table: 2 reads entry 3, Run, while 4 gives null.
    return value >= -1 && value <= 3 ? kByValue[value + 1] : nullptr;
}

float RouteFacing(float dx, float dz)
{
    if (dx == 0.0f && dz == 0.0f)
        return 0.0f;
    const float g = std::atan2(dx, dz);
    // The half turn is taken off or added by sign to keep the range: motion along +z has g = 0 and
    // gives pi, along -z g = pi and gives 0.
    return g > 0.0f ? g - std::numbers::pi_v<float> : g + std::numbers::pi_v<float>;
}

namespace {

// A head more than two tiles off (or on another level) is jumped to, never walked.
bool RouteBeyondWalk(const RouteStep& head, const CoordFine& current)
{
    // The casts drop fractions, so a distance of 1024.9 still counts as walkable and 1025 does
    // not.
    return head.position.level != current.level ||
           static_cast<std::int32_t>(std::fabs(head.position.x - current.x)) > 1024 ||
           static_cast<std::int32_t>(std::fabs(head.position.z - current.z)) > 1024;
}

RouteAdvance& RouteHoldAt(RouteAdvance& result, const CoordFine& current)
{
    result = {RouteAdvance::Status::Hold, {current.x, current.y, current.z}, &MoveSpeed::None, 0.0f};
    return result;
}

RouteAdvance& RouteJumpTo(RouteAdvance& result, const RouteStep& newest)
{
    // Speed and facing are left alone, so the result must have gone through RouteHoldAt first. The
    // queue is untouched too.
    result.status = RouteAdvance::Status::Jump;
    result.position = {newest.position.x, newest.position.y, newest.position.z};
    return result;
}

// One axis of a sub-step: at most half a tile towards the target.
void RouteStepAxis(std::int32_t& a, std::int32_t& d)
{
    if (d > 0) {
        a += std::min(d, 256);
        d = std::max(d - 256, 0);
    } else if (d < 0) {
        a -= std::min(-d, 256);
        d = std::min(d + 256, 0);
    }
}

}  // namespace

// ---- The ring ----

void RouteFollowerBase::Push(const RouteStep& step)
{
    m_steps[m_tail] = step;
    m_tail = (m_tail + 1) % kSlots;
    // Tail meeting head would look like an empty ring, so one slot stays unused: the 21st push
    // moves the head past the oldest step and the count stays at 20.
    if (m_tail == m_head)
        m_head = (m_head + 1) % kSlots;
    else
        ++m_count;
}

void RouteFollowerBase::PopStep()
{
    if (m_count == 0)
        return;
    // The remaining steps move down one slot and the head index stays, so a reference to the head
    // step taken earlier now shows the next step.
    for (std::uint64_t i = 0; i + 1 < m_count; ++i)
        m_steps[(m_head + i) % kSlots] = m_steps[(m_head + i + 1) % kSlots];
    m_tail = (m_tail + kSlots - 1) % kSlots;
    --m_count;
    if (m_onStepPopped)
        m_onStepPopped();
}

void RouteFollowerBase::KeepLastStep()
{
    if (m_count == 0)
        return;
    // The newest step has to land in the head slot, where Head() reads; with one step the swap
    // changes nothing.
    std::swap(m_steps[(m_tail + kSlots - 1) % kSlots], m_steps[m_head]);
    m_count = 1;
    m_tail = (m_head + 1) % kSlots;
}

void RouteFollowerBase::ShiftForSize(std::int32_t oldSize, std::int32_t newSize)
{
    // A tile of size moves the centre by half a tile: growing from 1 to 3 adds 512 on both axes.
    const float d = static_cast<float>((newSize - oldSize) * 256);
    for (std::uint64_t i = 0; i < m_count; ++i) {
        RouteStep& step = m_steps[(m_head + i) % kSlots];
        step.position.x += d;
        step.position.z += d;
    }
}

void RouteFollowerBase::Reset()
{
    m_head = m_tail = 0;
    m_count = 0;
}

// ---- The smooth follower ----

void RouteFollower::Restart(const CoordFine& position)
{
    m_current = {position, &MoveSpeed::None};
    m_lastOffset = {};
    // Queued steps were laid out from the old point, so a valid new start empties the ring.
    if (m_current.IsValid())
        RouteFollowerBase::Reset();
}

void RouteFollower::AddStep(const CoordFine& from, const CoordFine& target, const MoveSpeed* moveSpeed)
{
    if (!m_current.IsValid()) {
        Restart(from);
    } else if (m_count == 1 && (target.x != Head().position.x || target.z != Head().position.z)) {
        // Re-anchor where the entity stands: what is left of the stretch is travelled from here.
        m_current = {from, moveSpeed};
        // With 0.25 of the stretch done, 0.75 remains as the new length.
        m_segmentLength = 1.0f - m_progress;
        m_progress = 0.0f;
        m_lastOffset = {};
    }
    const RouteStep& anchor = m_count > 0 ? GetNewestStep() : m_current;
    // The anchor is copied to integers before any push, because it may refer to a ring slot that a
    // push overwrites.
    std::int32_t ax = static_cast<std::int32_t>(anchor.position.x);
    std::int32_t az = static_cast<std::int32_t>(anchor.position.z);
    std::int32_t dx = static_cast<std::int32_t>(target.x - anchor.position.x);
    std::int32_t dz = static_cast<std::int32_t>(target.z - anchor.position.z);
    if (std::abs(dx) > 1024 || std::abs(dz) > 1024) {
        // Too far to cut up: the target is queued whole, and NextPosition jumps once such a step
        // is the head and still out of reach.
        Push({target, moveSpeed});
        return;
    }
    // At most four sub-steps: every pass takes up to 256 of at most 1024 on each axis.
    for (;;) {
        if (dx == 0 && dz == 0) {
            if (m_count == 0)
                Push({{target.level, static_cast<float>(ax), 0.0f, static_cast<float>(az)}, moveSpeed});
            return;
        }
        // Both axes shrink together, so the diagonal part comes first: dx 600 and dz 100 give
        // (256, 100), (512, 100) and (600, 100).
        RouteStepAxis(ax, dx);
        RouteStepAxis(az, dz);
        Push({{target.level, static_cast<float>(ax), 0.0f, static_cast<float>(az)}, moveSpeed});
    }
}

bool RouteFollower::IsStraight() const
{
    if (m_count < 2)
        return true;
    const CoordFine& head = Head().position;
    const CoordFine& second = Second().position;
    // The comparison is exact: x values 0, 256, 512 on one line are straight, while 0, 256, 500
    // are not.
    return m_current.position.x - head.x == head.x - second.x && m_current.position.z - head.z == head.z - second.z;
}

math::Vector3 RouteFollower::Interpolate(float f) const
{
    float a = f > 0.0f ? f : 0.0f;
    if (!(a < 1.0f))
        a = 1.0f;
    const CoordFine& cur = m_current.position;
    const CoordFine& head = Head().position;
    const CoordFine& target = m_count >= 2 ? Second().position : head;
    if (IsStraight())
        return {(target.x - cur.x) * a, (target.y - cur.y) * a, (target.z - cur.z) * a};
    const float b = 1.0f - a;
    // A quadratic curve with the head as its control point, which it does not touch. From (0, 0)
    // with head (256, 0) and second step (256, 256), a = 0.5 gives (192, 64).
    return {2.0f * a * b * (head.x - cur.x) + a * a * (target.x - cur.x), 0.0f,
            2.0f * a * b * (head.z - cur.z) + a * a * (target.z - cur.z)};
}

RouteAdvance& RouteFollower::NextPosition(RouteAdvance& result, const CoordFine& current, float& turnFactor,
                                          std::int32_t size, std::uint64_t nowMs)
{
    // Every early return below relies on this default of staying put.
    RouteHoldAt(result, current);
    if (!m_current.IsValid())
        Restart(current);
    if (m_count == 0 || !m_current.IsValid() || !Head().IsValid() || (m_count >= 2 && !Second().IsValid())) {
        DropPace();
        return result;
    }
    if (RouteBeyondWalk(Head(), current))
        return RouteJumpTo(result, GetNewestStep());
    if (Head().position.x == current.x && Head().position.z == current.z) {
        PopStep();
        return result;
    }
    const MoveSpeed* speed = m_count >= 2 ? Second().moveSpeed : Head().moveSpeed;
    const float pace = GetPace(nowMs);
    const float t = pace / 512.0f;
    // The pace target is chosen anew only at the start of a stretch or from standstill. Three
    // walking steps give 16, five give 19.2, and a single one only 12.8; the count is signed
    // because the difference can go negative.
    if (m_progress == 0.0f || t == 0.0f) {
        // A long queue hurries: every step beyond the third (second when slow) adds a tenth.
        const std::int64_t queued = static_cast<std::int64_t>(m_count);
        float factor = 1.0f + 0.1f * static_cast<float>(speed == &MoveSpeed::Slow ? queued - 2 : queued - 3);
        if (m_holdFrames > 0)
            factor *= 2.0f;
        factor = std::min(2.0f, factor);
        float base = 0.0f;
        if (speed == &MoveSpeed::None || speed == &MoveSpeed::Walk)
            base = 16.0f;
        else if (speed == &MoveSpeed::Run)
            base = 32.0f;
        else if (speed == &MoveSpeed::Slow)
            base = 8.0f;
        // The ramp starts from the present pace, so speed changes without a jump. A Teleport step
        // has no base and leaves the ramp as it was.
        if (base != 0.0f)
            m_paceRamp = {nowMs, pace, nowMs + 200, factor * base};
    }
    // Slower small entities get a larger factor: pace 16 gives 1.5, 32 gives 1.0, and from 38.4 on
    // it stays at 0.8.
    turnFactor = size <= 1 ? std::max(0.8f, 2.0f - 16.0f * t) : 1.0f;
    if (t == 0.0f)
        return result;
    const bool straight = IsStraight();
    // On a straight run of two steps the head lies halfway, so progress stops there; a curve is
    // travelled to its end.
    m_progress = std::min(m_progress + t, straight ? 0.5f : 1.0f);
    const float f = m_progress / m_segmentLength;
    const math::Vector3 offset = Interpolate(f);
    // Facing comes from the movement since the last call, not from the whole offset, so it turns
    // along a curve.
    const float facing = RouteFacing(offset.x - m_lastOffset.x, offset.z - m_lastOffset.z);
    const CoordFine& cur = m_current.position;
    // The result is filled before any pop, since PopStep changes the current point that cur refers
    // to.
    result = {RouteAdvance::Status::Move, {cur.x + offset.x, cur.y + offset.y, cur.z + offset.z}, speed, facing};
    m_lastOffset = offset;
    if (f >= 0.5f && m_count >= 2 && straight) {
        PopStep();
    } else if (f >= 1.0f) {
        // The curve ran through the head to the second step.
        PopStep();
        if (m_count > 0)
            PopStep();
    }
    DecrementHold();
    return result;
}

void RouteFollower::PopStep()
{
    if (m_count == 0)
        return;
    // The reached step becomes the new starting point; it has to be copied before the base class
    // overwrites its slot. The pop callback then runs before the progress below is reset.
    m_current = Head();
    RouteFollowerBase::PopStep();
    // A lone half-tile step is complete at progress 0.5, so its length is 0.5; with two ahead, 0.5
    // of 1.0 is the head.
    m_segmentLength = m_count == 1 ? 0.5f : 1.0f;
    m_progress = 0.0f;
    m_lastOffset = {};
}

void RouteFollower::KeepLastStep()
{
    if (m_count == 0)
        return;
    m_progress = 0.0f;
    RouteFollowerBase::KeepLastStep();
    m_current = RouteStep{};
    m_lastOffset = {};
}

void RouteFollower::ShiftForSize(std::int32_t oldSize, std::int32_t newSize)
{
    RouteFollowerBase::ShiftForSize(oldSize, newSize);
    // Start and steps move by the same amount, so the progress and last offset remain valid.
    if (m_current.IsValid()) {
        const float d = static_cast<float>((newSize - oldSize) * 256);
        m_current.position.x += d;
        m_current.position.z += d;
    }
}

void RouteFollower::Reset()
{
    RouteFollowerBase::Reset();
    m_current = RouteStep{};
    DropPace();
    m_progress = 0.0f;
    m_segmentLength = 1.0f;
    m_lastOffset = {};
}

// ---- The stepping follower ----

void TileStepFollower::AddStep(const CoordFine&, const CoordFine& target, const MoveSpeed* moveSpeed)
{
    Push({target, moveSpeed});
}

RouteAdvance& TileStepFollower::NextPosition(RouteAdvance& result, const CoordFine& current, float&, std::int32_t,
                                             std::uint64_t)
{
    RouteHoldAt(result, current);
    if (m_count == 0)
        return result;
    if (RouteBeyondWalk(Head(), current))
        return RouteJumpTo(result, GetNewestStep());
    // A copy, because the pop below overwrites the head slot while the speed is still needed for
    // the result.
    const RouteStep head = Head();
    // Two queued steps give 24, or 48 when running; with held frames to catch up they give 32, or
    // 64 when running.
    std::int32_t m = m_count == 1 ? 16 : (m_count == 2 ? 24 : 32);
    if (m_holdFrames > 0 && m_count >= 2)
        m = 32;
    if (head.moveSpeed == &MoveSpeed::Slow)
        m /= 2;
    else if (head.moveSpeed == &MoveSpeed::Run)
        m *= 2;
    const float step = static_cast<float>(m);
    // Each axis moves on its own and stops at the target, so a longer axis finishes alone after
    // the diagonal part.
    auto towards = [step](float from, float to) {
        return from < to ? std::min(from + step, to) : (from > to ? std::max(from - step, to) : from);
    };
    const float x = towards(current.x, head.position.x);
    const float z = towards(current.z, head.position.z);
    if (x == head.position.x && z == head.position.z)
        RouteFollowerBase::PopStep();
    const float facing = RouteFacing(x - current.x, z - current.z);
    DecrementHold();
    result = {RouteAdvance::Status::Move, {x, current.y, z}, head.moveSpeed, facing};
    return result;
}

}  // namespace kor::game
