/*
 * Moves a point along chains of Bezier splines and reports where it is. A spline is built from
 * keys of point, control and value, either decoded from bytes or added one at a time through a
 * slot. CameraPath runs its splines in order: Advance spends the frame time on waits and steps and
 * moves m_distance, which GetPoint turns into a segment position. Waits, speeds and event ids are
 * parallel to the splines by index. Entering a later spline queues its event until TakeEvents
 * collects it.
 */
#include "game/forgeline5/camera/CameraPath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "core/io/ByteReader.h"
#include "game/forgeline5/camera/src/CameraSupport.h"

namespace kor::game {

using math::Vector3d;
using camera_detail::ReadFloatTriple;

namespace {

// Point, control and value make seven four-byte floats per key.
constexpr std::size_t kKeyBytes = 7 * 4;
// Decoded splines carry no event id.
constexpr std::int32_t kNoEvent = INT32_MIN;


// The reflection keeps a curve smooth through a key: a control at 7 about a key at 5 gives an
// arriving handle at 3.
Vector3d Mirror(const Vector3d& control, const Vector3d& about) { return about * 2.0 - control; }

}  // namespace

bool KeyframeSpline::Decode(io::ByteReader& reader)
{
    const std::int32_t count = reader.ReadSmart();
    // A count below 2 would leave the key loop running count - 2 times; a count the bytes cannot
    // hold is refused before anything is read or reserved.
    if (reader.HasFailed() || count < 2 || static_cast<std::size_t>(count) * kKeyBytes > reader.Remaining()) {
        reader.MarkFailed();
        return false;
    }
    // The path is built in a local, so a message that ends early leaves the old spline in place.
    // count keys give count values but only count - 1 segments.
    math::BezierPath path;
    path.segments.reserve(static_cast<std::size_t>(count) - 1);
    path.values.reserve(static_cast<std::size_t>(count));
    // Each read is its own statement because the order of evaluating function arguments is not
    // fixed, and the byte order matters.
    const Vector3d p0 = ReadFloatTriple(reader);
    const Vector3d c0 = ReadFloatTriple(reader);
    const double v0 = reader.ReadFloat();
    const Vector3d p1 = ReadFloatTriple(reader);
    const Vector3d c1 = ReadFloatTriple(reader);
    const double v1 = reader.ReadFloat();
    path.AddSegment(p0, c0, Mirror(c1, p1), p1);
    path.values.push_back(v0);
    path.values.push_back(v1);
    for (std::int32_t k = 2; k < count; ++k) {
        const Vector3d p = ReadFloatTriple(reader);
        const Vector3d c = ReadFloatTriple(reader);
        const double v = reader.ReadFloat();
        const math::BezierSegment& last = path.segments.back();
        const Vector3d start = last.p3;
        // Mirroring the arriving handle again recovers the previous key's control: 3 about 5 is 7
        // once more.
        const Vector3d leave = Mirror(last.p2, last.p3);
        path.AddSegment(start, leave, Mirror(c, p), p);
        path.values.push_back(v);
    }
    if (reader.HasFailed())
        return false;
    m_path = std::move(path);
    return true;
}

void KeyframeSpline::AppendKey(const Vector3d& point, const Vector3d& control, double value)
{
    // Needs a spline that already has a segment, since the new one starts where the last ends.
    // start and leave are copies because AddSegment may move the storage that last refers to.
    const math::BezierSegment& last = m_path.segments.back();
    const Vector3d start = last.p3;
    const Vector3d leave = Mirror(last.p2, last.p3);
    m_path.AddSegment(start, leave, Mirror(control, point), point);
    m_path.values.push_back(value);
}

double KeyframeSpline::TotalLength()
{
    double total = 0.0;
    for (math::BezierSegment& segment : m_path.segments)
        total += segment.Length();
    return total;
}

Vector3d KeyframeSpline::PointAt(double s) const
{
    Vector3d out;
    if (m_path.segments.empty())
        return out;
    const auto count = m_path.segments.size();
    // Negative and NaN positions become 0, which also keeps the cast to an unsigned index defined.
    const double clamped = s > 0.0 ? s : 0.0;
    const auto index = static_cast<std::size_t>(clamped);
    if (index >= count) {
        m_path.segments.back().Evaluate(out, 1.0);
        return out;
    }
    // The whole part picks the segment and the rest is the position in it: 1.25 is a quarter into
    // the second segment. Positions past the end stay on the last point.
    m_path.segments[index].Evaluate(out, clamped - static_cast<double>(index));
    return out;
}

double KeyframeSpline::KeyValueAt(double s) const
{
    const auto& values = m_path.values;
    if (m_path.segments.empty() || values.empty())
        return 0.0;
    const double clamped = s > 0.0 ? s : 0.0;
    const auto index = static_cast<std::size_t>(clamped);
    if (index + 1 >= m_path.segments.size() || index + 1 >= values.size())
        return values.back();
    // With key values 10, 20 and 30, position 0.25 gives 10 * 0.75 + 20 * 0.25 = 12.5.
    const double f = clamped - static_cast<double>(index);
    return values[index] * (1.0 - f) + values[index + 1] * f;
}

bool CameraPath::Decode(io::ByteReader& reader)
{
    const std::int32_t count = reader.ReadUInt8();
    std::vector<KeyframeSpline> splines(static_cast<std::size_t>(count));
    std::vector<float> waits(static_cast<std::size_t>(count));
    std::vector<Speeds> speeds;
    // The loop stops at the first failure, so a wrong count does not cause more spline reads.
    for (std::int32_t i = 0; i < count && !reader.HasFailed(); ++i) {
        if (!splines[i].Decode(reader))
            return false;
        waits[i] = reader.ReadFloat();
    }
    // The speeds follow after the last spline rather than beside each one, and only kind 2 carries
    // a duration.
    if (m_kind == 2 || m_kind == 3) {
        speeds.resize(static_cast<std::size_t>(count));
        for (Speeds& s : speeds) {
            s.start = reader.ReadFloat();
            s.end = reader.ReadFloat();
            if (m_kind == 2)
                s.duration = reader.ReadFloat();
        }
    }
    if (reader.HasFailed())
        return false;
    m_splines = std::move(splines);
    m_waits = std::move(waits);
    m_speeds = std::move(speeds);
    // Decoding replaces the whole path, so queued events and progress from the former one are
    // dropped too.
    m_eventIds.clear();
    m_events.clear();
    m_current = 0;
    m_distance = 0.0;
    m_parameter = 0.0;
    m_speed = 0.0;
    m_valid = true;
    return true;
}

void CameraPath::AppendSpline(const KeyframeSpline& spline, float wait, double startSpeed, double endSpeed,
                              double duration)
{
    m_valid = true;
    m_splines.push_back(spline);
    m_waits.push_back(wait);
    // Splines that came from Decode have no event entry, so the gap is filled with kNoEvent first.
    // The new spline's -1 is a real id and is queued when the path moves on to it.
    m_eventIds.resize(m_splines.size() - 1, kNoEvent);
    m_eventIds.push_back(-1);
    // Padding keeps the new speeds at the same index as the new spline.
    m_speeds.resize(m_splines.size() - 1);
    m_speeds.push_back({startSpeed, endSpeed, duration});
}

double CameraPath::CurrentSegmentPosition()
{
    KeyframeSpline* spline = CurrentSpline();
    return spline ? spline->Path().SegmentAtDistance(m_distance) : 0.0;
}

Vector3d CameraPath::GetPoint()
{
    KeyframeSpline* spline = CurrentSpline();
    return spline ? spline->PointAt(spline->Path().SegmentAtDistance(m_distance)) : Vector3d{};
}

bool CameraPath::IsFinished()
{
    // An empty path never counts as finished, and the check keeps m_splines[m_current] in range.
    if (m_splines.empty())
        return false;
    return m_current + 1 == static_cast<std::int32_t>(m_splines.size()) &&
           m_distance >= m_splines[m_current].TotalLength();
}

bool CameraPath::TakeEvents(std::vector<std::int32_t>& out)
{
    const bool any = !m_events.empty();
    // Events are added behind what out already holds, then forgotten, so each is handed over once.
    out.insert(out.end(), m_events.begin(), m_events.end());
    m_events.clear();
    return any;
}

bool CameraPath::Advance(float dtSeconds, double tickSeconds, const math::Vector3& maximumSpeed,
                         const math::Vector3& acceleration)
{
    // The tick in the frame time's own precision, so that a frame of one tick is exactly one step.
    const double step = static_cast<float>(tickSeconds);
    // A step of 0 or NaN is refused because the loop below counts dt down by step and would not
    // end.
    if (m_splines.empty() || m_kind < 1 || m_kind > 3 || !(step > 0.0))
        return false;
    double dt = dtSeconds;
    float& wait = m_waits[m_current];
    // The wait uses up frame time first: with 0.5 left, a frame of 0.2 leaves 0.3, while a frame
    // of 0.7 clears it and moves for 0.2.
    if (wait > 0.0f) {
        if (wait >= dt) {
            wait -= static_cast<float>(dt);
            return true;
        }
        dt -= wait;
        wait = 0.0f;
    }
    const auto speedsOf = [this](std::int32_t i) { return static_cast<std::size_t>(i) < m_speeds.size() ? m_speeds[i] : Speeds{}; };
    while (dt > 0.0) {
        double length = m_splines[m_current].TotalLength();
        if (m_distance >= length) {
            if (m_current + 1 >= static_cast<std::int32_t>(m_splines.size()))
                return false;
            ++m_current;
            dt -= m_waits[m_current];
            m_waits[m_current] = 0.0f;
            // The event marks the entry into a spline from the one before, so the first spline
            // raises none.
            if (static_cast<std::size_t>(m_current) < m_eventIds.size() && m_eventIds[m_current] != kNoEvent)
                m_events.push_back(m_eventIds[m_current]);
            m_distance = 0.0;
            m_parameter = 0.0;
            m_speed = 0.0;
            length = m_splines[m_current].TotalLength();
            if (!(dt > 0.0))
                return true;
        }
        // The last step of a frame may be shorter than a tick: 0.05 with ticks of 0.02 runs as
        // 0.02, 0.02 and 0.01.
        const double h = std::min(step, dt);
        const Speeds speeds = speedsOf(m_current);
        switch (m_kind) {
        case 1: {
            const double r = maximumSpeed.Length();
            if (std::isinf(acceleration.x) && acceleration.x > 0.0f) {
                m_speed = r;
            } else {
                const double w = acceleration.Length();
                const double b = m_speed;
                // Slow down once the remaining length is less than half the acceleration;
                // otherwise gain speed up to the length of maximumSpeed.
                if (w / 2.0 > length - m_distance)
                    m_speed = std::max(b - w * h, 0.0);
                else if (r > b)
                    m_speed = std::min(b + w * h, r);
            }
            m_distance = std::min(m_distance + m_speed, length);
            break;
        }
        case 2: {
            // Speed runs from start to end with the share of the length already covered; an empty
            // spline counts as share 0.
            const double f = length > 0.0 ? std::clamp(m_distance / length, 0.0, 1.0) : 0.0;
            double v = speeds.start + (speeds.end - speeds.start) * f;
            // A duration turns speed into a rate over the whole length: speed 1, length 100 and
            // duration 4 give 25 per second, so a step of 0.02 covers 0.5.
            if (speeds.duration != 0.0)
                v = v * length / speeds.duration;
            m_speed = h * v;
            m_distance = std::min(m_distance + m_speed, length);
            break;
        }
        default: {
            KeyframeSpline& spline = m_splines[m_current];
            const double n = spline.SegmentCount();
            // Kind 3 moves by segments instead of distance: halfway between speeds 0.1 and 0.3 it
            // adds 0.2 segments per full tick, or 0.1 for half a tick.
            const double f = n > 0.0 ? std::clamp(m_parameter / n, 0.0, 1.0) : 0.0;
            const double v = speeds.start + (speeds.end - speeds.start) * f;
            m_speed = v * (h / step);
            m_parameter = std::min(m_parameter + m_speed, n);
            // The test for the end of a spline uses m_distance, so it has to follow m_parameter.
            m_distance = spline.Path().DistanceAtParameter(m_parameter);
            break;
        }
        }
        dt -= step;
    }
    return true;
}

KeyframeSpline& CameraSplineSlots::Get(std::int32_t slot)
{
    if (slot < 0 || slot >= kSlots) {
        // A bad slot gets a spare spline, emptied on each such call, so changes made through an
        // earlier reference do not carry over.
        m_empty = KeyframeSpline{};
        return m_empty;
    }
    return m_slots[slot].spline;
}

void CameraSplineSlots::Reset(std::int32_t slot, std::int32_t keyLimit)
{
    // A limit below 2 is ignored, since a segment needs two keys. A valid call also discards the
    // slot's old spline and pending key.
    if (slot < 0 || slot >= kSlots || keyLimit <= 1)
        return;
    m_slots[slot] = Slot{};
    m_slots[slot].keyLimit = keyLimit;
}

std::int32_t CameraSplineSlots::GetKeyLimit(std::int32_t slot) const
{
    return slot >= 0 && slot < kSlots ? m_slots[slot].keyLimit : 0;
}

void CameraSplineSlots::AddPoint(std::int32_t slot, std::int32_t index, const Vector3d& point,
                                 const Vector3d& control, double angle)
{
    // index is only checked against the limit; keys are joined in the order of the calls.
    if (slot < 0 || slot >= kSlots || index < 0 || index >= m_slots[slot].keyLimit)
        return;
    Slot& s = m_slots[slot];
    // One key makes no segment yet, so it is held back until the second arrives.
    if (s.spline.IsEmpty() && !s.pending) {
        s.pending = true;
        s.pendingControl = control;
        s.pendingPoint = point;
        s.pendingValue = angle;
        return;
    }
    if (s.spline.IsEmpty()) {
        // The first segment follows the same rule as every later one: it leaves the first key
        // toward its control and arrives from the mirror of the second key's control.
        math::BezierPath path(s.pendingPoint, s.pendingControl, Mirror(control, point), point, s.pendingValue, angle);
        s.spline.Path() = std::move(path);
        s.pending = false;
        return;
    }
    s.spline.AppendKey(point, control, angle);
}

}  // namespace kor::game
