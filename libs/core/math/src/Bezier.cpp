/*
 * Measures cubic Bezier curves and chains them into paths. A segment's length is a sum of chords,
 * computed on first request and kept with the chord list. Along a path, the whole part of a
 * parameter picks the segment and the fraction is the curve's t within it. SegmentAtDistance turns
 * a distance into such a parameter and DistanceAtParameter turns it back, both walking the cached
 * chords. The values table holds a number per segment boundary, interpolated by the same
 * parameter.
 */
#include "core/math/Bezier.h"

#include <algorithm>
#include <utility>

#include "heap/Assert.h"

namespace kor::math {
namespace {

Vector3d ToDouble(const Vector3& v) { return {v.x, v.y, v.z}; }

constexpr int kEstimateChords = 20;
constexpr double kUnitsPerChord = 20.0;

}  // namespace

void BezierSegment::InitFromPoints(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
    InitFromPoints(ToDouble(a), ToDouble(b), ToDouble(c), ToDouble(d));
}

void BezierSegment::InitFromPoints(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
    p0 = a;
    p1 = b;
    p2 = c;
    p3 = d;
    chords.clear();
    // -1 marks the length as not computed. It is reset together with the chords because Length()
    // returns early on any other value and would leave the old curve's measurements in use.
    length = -1.0;
    frame[0] = frame[1] = frame[2] = Vector3d{};
}

void BezierSegment::Evaluate(Vector3d& out, double t) const {
    // Converts the control points to power form, a·t³ + b·t² + c·t + p0, evaluated by Horner's
    // rule. At t = 1 the terms add up to p3, apart from rounding.
    const Vector3d c = (p1 - p0) * 3.0;
    const Vector3d b = (p2 - p1) * 3.0 - c;
    const Vector3d a = p3 - p0 - c - b;
    out = ((a * t + b) * t + c) * t + p0;
}

double BezierSegment::Length() {
    if (length != -1.0) {
        return length;
    }
    auto point = [this](double t) {
        Vector3d p;
        Evaluate(p, t);
        return p;
    };
    // A first pass over 20 chords only estimates the size of the curve, to choose how finely the
    // second pass divides it.
    double estimate = 0.0;
    for (int i = 1; i <= kEstimateChords; ++i) {
        estimate += (point(i / double(kEstimateChords)) - point((i - 1) / double(kEstimateChords))).Length();
    }
    // Compared in double first: a huge or non-finite estimate must not overflow the count.
    const double wanted = estimate / kUnitsPerChord;
    // One chord per 20 units, truncated, and at least 20: an estimate of 1000 gives 50 chords, one
    // of 300 gives 20. A NaN fails both comparisons and also gets 20.
    const int n = wanted > kEstimateChords && wanted < 1e6 ? static_cast<int>(wanted) : kEstimateChords;
    chords.clear();
    chords.reserve(n);
    double sum = 0.0;
    for (int k = 1; k <= n; ++k) {
        const double chord = (point(k / double(n)) - point((k - 1) / double(n))).Length();
        chords.push_back(chord);
        sum += chord;
    }
    length = sum;
    return length;
}

BezierPath::BezierPath(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, double startValue,
                       double endValue)
    : BezierPath(ToDouble(a), ToDouble(b), ToDouble(c), ToDouble(d), startValue, endValue) {}

BezierPath::BezierPath(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d,
                       double startValue, double endValue) {
    AddSegment(a, b, c, d);
    values = {startValue, endValue};
}

// Adds nothing to values. Callers supply the entry for the new end boundary, as the constructor
// and SubPath do.
BezierSegment& BezierPath::AddSegment(const Vector3d& a, const Vector3d& b, const Vector3d& c, const Vector3d& d) {
    BezierSegment& segment = segments.emplace_back();
    segment.InitFromPoints(a, b, c, d);
    return segment;
}

double BezierPath::Length(int segment) {
    KOR_ASSERT(segment >= 0 && static_cast<size_t>(segment) < segments.size(), "segment %d out of range (%zu)",
               segment, segments.size());
    return segments[segment].Length();
}

// Distances at or before the start give 0, and those at or past the end give the segment count.
double BezierPath::SegmentAtDistance(double distance) {
    const int count = static_cast<int>(segments.size());
    double before = 0.0;
    for (int i = 0; i < count; ++i) {
        // This call also fills the segment's chords, which the search below reads.
        const double length = segments[i].Length();
        if (distance < before + length) {
            const double x = distance - before;
            if (x <= 0.0) {
                return i;
            }
            if (x >= length) {
                return i + 1;
            }
            const std::vector<double>& chords = segments[i].chords;
            const int n = static_cast<int>(chords.size());
            double previous = 0.0;
            double cumulative = 0.0;
            int k = 1;
            for (; k <= n; ++k) {
                previous = cumulative;
                cumulative += chords[k - 1];
                if (x < cumulative) {
                    break;
                }
            }
            k = std::min(k, n);
            const double span = cumulative - previous;
            const double h = span > 0.0 ? (x - previous) / span : 0.0;
            // Chords are evenly spaced in t, so chord k spans (k - 1) / n to k / n and h is the
            // share of it covered. With 20 chords of 5 units, distance 12 stops at k = 3 with h =
            // 0.4, giving 2.4 / 20 = 0.12.
            return i + (k - 1 + h) / n;
        }
        before += length;
    }
    return count;
}

double BezierPath::DistanceAtParameter(double u) {
    const int count = static_cast<int>(segments.size());
    // Written as a negation so that a NaN also returns 0 and does not reach the integer conversion
    // below.
    if (!(u > 0.0)) {
        return 0.0;
    }
    double total = 0.0;
    if (u >= count) {
        for (BezierSegment& segment : segments) {
            total += segment.Length();
        }
        return total;
    }
    const int i = static_cast<int>(u);
    const double f = u - i;
    for (int s = 0; s < i; ++s) {
        total += segments[s].Length();
    }
    if (f > 0.0) {
        BezierSegment& segment = segments[i];
        // Called for its effect: it fills chords if the segment has not been measured yet.
        segment.Length();
        const int n = static_cast<int>(segment.chords.size());
        const double c = n * f;
        // n * f can round up to n when f is just below 1, hence the cap at the last chord. For u =
        // 0.12 and 20 chords of 5 units, c is 2.4: two whole chords and 0.4 of the third make 12.
        const int k = std::min(static_cast<int>(c), n - 1);
        for (int j = 0; j < k; ++j) {
            total += segment.chords[j];
        }
        total += (c - k) * segment.chords[k];
    }
    return total;
}

double BezierPath::InterpolateTable(double u) const {
    if (values.empty()) {
        return 0.0;
    }
    const size_t count = segments.size();
    const double clamped = u > 0.0 ? u : 0.0;
    // The second test covers a table shorter than the segments need, keeping values[i + 1] in
    // range. Otherwise values 10 and 30 at u = 0.25 give 15.
    if (clamped >= static_cast<double>(count) || static_cast<size_t>(clamped) + 1 >= values.size()) {
        return values.back();
    }
    const size_t i = static_cast<size_t>(clamped);
    const double f = clamped - static_cast<double>(i);
    return (1.0 - f) * values[i] + f * values[i + 1];
}

// first and last are segment boundaries, so 1 and 3 keep segments 1 and 2 with values 1 to 3. The
// default end, -1, is resolved before the swap, or it would be taken for a low bound. A path of at
// most one segment is copied whole.
void BezierPath::SubPath(BezierPath& out, int first, int last) const {
    const int count = static_cast<int>(segments.size());
    if (last == -1) {
        last = count;
    }
    if (last < first) {
        std::swap(first, last);
    }
    if ((first == 0 && last == count) || count <= 1) {
        out = *this;
        return;
    }
    auto value = [this](int k) { return static_cast<size_t>(k) < values.size() ? values[k] : 0.0; };
    // Clamped to a real segment, so the result has at least one even when first equals last.
    const int i0 = std::clamp(first, 0, count - 1);
    BezierPath result;
    const BezierSegment& start = segments[i0];
    result.AddSegment(start.p0, start.p1, start.p2, start.p3);
    result.values = {value(i0), value(i0 + 1)};
    const int end = std::clamp(last, 0, count);
    for (int s = i0 + 1; s < end; ++s) {
        const Vector3d join = result.segments.back().p3;
        // The stored p1 is replaced by the previous p2 mirrored through the join, so the tangent
        // carries on unbroken: a join at 10 after a handle at 8 gives 12.
        const Vector3d handle = join * 2.0 - result.segments.back().p2;
        result.AddSegment(join, handle, segments[s].p2, segments[s].p3);
        result.values.push_back(value(s + 1));
    }
    // The result is built apart and moved in last, so out may be this path.
    out = std::move(result);
}

}  // namespace kor::math
