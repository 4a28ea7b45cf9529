#pragma once

#include <cstdint>
#include <vector>

#include "core/math/Bezier.h"
#include "core/math/Vector.h"

namespace kor::io {
class ByteReader;
}

// Keyframe splines (cubic segments through keys, one roll value per key) and the camera paths that
// string them together. Encodings are big-endian from the server or the scripts; a decode either
// reads a complete, consistent record or fails the reader and changes nothing. Main thread.
namespace kor::game {

class KeyframeSpline {
public:
    // The encoding: a one- or two-byte key count (at least 2), then per key a point, a control
    // point and a value (seven floats). The curve arrives at a key from the mirror of its control.
    // False (reader failed, this unchanged) for a short record or a count below 2.
    bool Decode(io::ByteReader& reader);

    // Appends a key by the mirrored-control rule: the new segment starts at the last end point.
    void AppendKey(const math::Vector3d& point, const math::Vector3d& control, double value);

    std::int32_t SegmentCount() const { return static_cast<std::int32_t>(m_path.segments.size()); }
    bool IsEmpty() const { return m_path.segments.empty(); }
    double TotalLength();
    // The point at a segment position s (segment int(s), fraction s - int(s); the end beyond the
    // last segment; the origin without segments).
    math::Vector3d PointAt(double s) const;
    // The key value at segment position s: the last key's value from the last segment on.
    double KeyValueAt(double s) const;
    math::BezierPath& Path() { return m_path; }
    const math::BezierPath& Path() const { return m_path; }

private:
    math::BezierPath m_path;
};

// A chain of splines travelled one after the other, each after its wait, by one of three speed
// laws (1 physics, 2 distance over time, 3 segment parameter); an appended spline queues its event
// id when the path moves on to it.
class CameraPath {
public:
    explicit CameraPath(std::int32_t kind) : m_kind(kind) {}

    // The path encoding for this path's kind; on failure the path is unchanged.
    bool Decode(io::ByteReader& reader);
    void AppendSpline(const KeyframeSpline& spline, float wait, double startSpeed = 0.0, double endSpeed = 0.0,
                      double duration = 0.0);

    // step is the tick length in seconds; law 1 uses the magnitudes of the speed and acceleration
    // (an acceleration x of +infinity runs at the maximum speed). False once the last spline is done.
    bool Advance(float dt, double step, const math::Vector3& maximumSpeed, const math::Vector3& acceleration);
    math::Vector3d GetPoint();
    // Moves the queued event ids into out; true when there were any.
    bool TakeEvents(std::vector<std::int32_t>& out);

    bool IsValid() const { return m_valid; }
    bool IsReady() const { return m_valid && !m_splines.empty(); }
    bool IsFinished();
    std::int32_t GetKind() const { return m_kind; }
    std::int32_t GetCurrentIndex() const { return m_current; }
    double GetDistance() const { return m_distance; }
    double GetParameter() const { return m_parameter; }
    // The segment position on the current spline at the travelled distance.
    double CurrentSegmentPosition();
    KeyframeSpline* CurrentSpline() { return m_splines.empty() ? nullptr : &m_splines[m_current]; }
    KeyframeSpline* FirstSpline() { return m_splines.empty() ? nullptr : &m_splines[0]; }

private:
    struct Speeds {
        double start = 0.0;
        double end = 0.0;
        double duration = 0.0;
    };

    std::int32_t m_kind;
    bool m_valid = false;
    std::int32_t m_current = 0;
    std::vector<KeyframeSpline> m_splines;
    std::vector<float> m_waits;
    std::vector<std::int32_t> m_eventIds;
    std::vector<std::int32_t> m_events;
    double m_distance = 0.0;
    double m_parameter = 0.0;
    double m_speed = 0.0;
    std::vector<Speeds> m_speeds;
};

// The client's two stored splines that scripts build key by key and then play.
class CameraSplineSlots {
public:
    static constexpr std::int32_t kSlots = 2;

    // Slot 0 or 1; any other index gives a shared empty spline.
    KeyframeSpline& Get(std::int32_t slot);
    // Empties the slot and sets its key limit (refused for other slots or a limit below 2).
    void Reset(std::int32_t slot, std::int32_t keyLimit);
    std::int32_t GetKeyLimit(std::int32_t slot) const;
    // Appends a key in call order (the index only has to lie below the limit). The first key waits
    // until the second makes the first segment.
    void AddPoint(std::int32_t slot, std::int32_t index, const math::Vector3d& point, const math::Vector3d& control,
                  double angle);

private:
    struct Slot {
        KeyframeSpline spline;
        bool pending = false;
        math::Vector3d pendingControl;
        math::Vector3d pendingPoint;
        double pendingValue = 1.0;
        std::int32_t keyLimit = 0;
    };
    Slot m_slots[kSlots];
    KeyframeSpline m_empty;
};

}  // namespace kor::game
