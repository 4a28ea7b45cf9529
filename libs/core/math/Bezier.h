#pragma once

#include <vector>

#include "core/math/Vector.h"

namespace kor::math {

// A cubic Bezier segment in doubles. It measures its arc length once, by chords, and keeps the
// chord table for distance conversions. One thread at a time (measuring writes the cache).
struct BezierSegment {
    Vector3d p0, p1, p2, p3;  // the curve runs from p0 to p3
    std::vector<double> chords;  // chord lengths of the last measurement
    double length = -1.0;        // arc length, or -1 when not measured
    Vector3d frame[3];           // zero when the segment is made

    void InitFromPoints(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d);
    void InitFromPoints(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d);
    // The point at t in [0, 1].
    void Evaluate(Vector3d& out, double t) const;
    // Arc length: 20 estimating chords, then one chord per 20 units (at least 20); cached.
    double Length();
};

// A chain of segments with one value per key: values[k] belongs to the start of segment k and
// the last one to the end of the last segment. A path parameter u runs from 0 to the segment
// count: its integer part is the segment, its fraction the segment's own t. One thread at a time.
struct BezierPath {
    std::vector<BezierSegment> segments;
    std::vector<double> values;

    BezierPath() = default;
    // One segment with its two key values.
    BezierPath(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, double startValue,
               double endValue);
    BezierPath(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d, double startValue,
               double endValue);

    // Appends a segment (values are the caller's) and returns it; valid until the next append.
    BezierSegment& AddSegment(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d);
    // Arc length of one segment (index checked), measured on first use.
    double Length(int segment);
    // The path parameter at an arc length: 0 at or before the start, the segment count beyond the end.
    double SegmentAtDistance(double distance);
    // The arc length from the start to parameter u.
    double DistanceAtParameter(double u);
    // The key value at parameter u (u >= 0); the last value beyond the end, 0 without values.
    double InterpolateTable(double u) const;
    // A new path of segments first to last - 1 (last -1: to the end), kept smooth at the joins.
    void SubPath(BezierPath& out, int first, int last) const;
};

}  // namespace kor::math
