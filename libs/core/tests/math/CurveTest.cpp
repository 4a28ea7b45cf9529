/*
 * Tests cubic Bezier paths, the inverse of a one-dimensional Bezier, and polynomial root finding.
 * The path tests share two builders: a straight path whose lengths are known exactly and a curved
 * one for conversions between distance and parameter and for cutting sub-paths. Lengths are
 * measured on demand and cached in the segment, so a test that reads chords must call Length
 * first. The root tests go through one wrapper and compare against listed roots or closed formulas
 * in double precision.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "core/math/Bezier.h"
#include "core/math/Polynomial.h"

namespace kor::math {
namespace {

// Control points at the thirds make x(t) = length · t, so equal steps in t cover equal distances
// and each chord has the same length.
BezierPath Straight(double length) {
    return BezierPath(Vector3d{0, 0, 0}, Vector3d{length / 3, 0, 0}, Vector3d{2 * length / 3, 0, 0},
                      Vector3d{length, 0, 0}, 0.0, 1.0);
}

// Three curved segments with values 0, 1, 2, 3.
BezierPath Curved() {
    BezierPath path;
    path.AddSegment({0, 0, 0}, {30, 40, 0}, {60, -40, 10}, {100, 0, 0});
    // The first control point mirrors the previous segment's p2 about the join, 2·100 - 60 = 140,
    // so the direction carries on smoothly. The third segment does the same.
    path.AddSegment({100, 0, 0}, {140, 40, -10}, {160, 80, 0}, {200, 50, 30});
    path.AddSegment({200, 50, 30}, {240, 20, 60}, {260, 0, 0}, {300, 0, 0});
    // Values belong to the joins, both ends included, so three segments need four. They are set by
    // hand because AddSegment does not supply them.
    path.values = {0, 1, 2, 3};
    return path;
}

TEST(BezierTest, StraightSegmentHasExactLengthAndEvenChords) {
    BezierPath path = Straight(100);
    EXPECT_NEAR(path.Length(0), 100.0, 1e-9);
    // The chord count depends on the length: 100 units give 20 chords of 5, and the 1000-unit path
    // below gives 50 chords of 20.
    ASSERT_EQ(path.segments[0].chords.size(), 20u);
    for (double chord : path.segments[0].chords) EXPECT_NEAR(chord, 5.0, 1e-9);
    // Measured once: the cache answers from then on.
    path.segments[0].length = 123.0;
    EXPECT_EQ(path.Length(0), 123.0);

    BezierPath longer = Straight(1000);
    EXPECT_NEAR(longer.Length(0), 1000.0, 1e-9);
    EXPECT_EQ(longer.segments[0].chords.size(), 50u);
}

TEST(BezierTest, EvaluateAndInit) {
    BezierSegment s;
    s.InitFromPoints(Vector3{0, 0, 0}, Vector3{0, 3, 0}, Vector3{3, 3, 0}, Vector3{3, 0, 0});
    // A length of -1 marks a segment that has not been measured yet.
    EXPECT_EQ(s.length, -1.0);
    EXPECT_TRUE(s.chords.empty());
    Vector3d p;
    s.Evaluate(p, 0.0);
    EXPECT_EQ(p.x, 0.0);
    s.Evaluate(p, 1.0);
    EXPECT_NEAR(p.x, 3.0, 1e-12);
    EXPECT_NEAR(p.y, 0.0, 1e-12);
    s.Evaluate(p, 0.5);  // (1/8)(p0 + 3p1 + 3p2 + p3)
    // By the formula above, x = (0 + 0 + 9 + 3) / 8 = 1.5 and y = (0 + 9 + 9 + 0) / 8 = 2.25.
    EXPECT_NEAR(p.x, 1.5, 1e-12);
    EXPECT_NEAR(p.y, 2.25, 1e-12);

    // A curved segment's chord sum is close to a fine numerical arc length.
    BezierPath path = Curved();
    double fine = 0.0;
    Vector3d previous, current;
    path.segments[0].Evaluate(previous, 0.0);
    // Starts at 1 because the point at t = 0 is already in previous; each step adds one tiny
    // chord.
    for (int i = 1; i <= 20000; ++i) {
        path.segments[0].Evaluate(current, i / 20000.0);
        fine += (current - previous).Length();
        previous = current;
    }
    EXPECT_NEAR(path.Length(0), fine, fine * 2e-3);
    EXPECT_LE(path.Length(0), fine);  // chords never exceed the arc
}

TEST(BezierTest, DistanceAndParameterConversions) {
    BezierPath path = Curved();
    const double total = path.Length(0) + path.Length(1) + path.Length(2);
    // A path position is the segment index plus a fraction within it. Distances before the start
    // clamp to 0 and those past the end to 3, the number of segments.
    EXPECT_EQ(path.SegmentAtDistance(-5.0), 0.0);
    EXPECT_EQ(path.SegmentAtDistance(0.0), 0.0);
    EXPECT_EQ(path.SegmentAtDistance(total + 1.0), 3.0);
    EXPECT_EQ(path.DistanceAtParameter(-1.0), 0.0);
    EXPECT_NEAR(path.DistanceAtParameter(3.0), total, 1e-9);
    EXPECT_NEAR(path.DistanceAtParameter(1.0), path.Length(0), 1e-9);
    // A distance equal to the first segment's length must land on the join at 1.
    EXPECT_NEAR(path.SegmentAtDistance(path.Length(0)), 1.0, 1e-12);

    std::mt19937 rng(17);
    std::uniform_real_distribution<double> distance(0.0, total);
    for (int i = 0; i < 1000; ++i) {
        const double d = distance(rng);
        const double u = path.SegmentAtDistance(d);
        ASSERT_GE(u, 0.0);
        ASSERT_LE(u, 3.0);
        // The two conversions must undo each other. If they divided a segment differently, the
        // distance would not come back within 1e-6.
        ASSERT_NEAR(path.DistanceAtParameter(u), d, 1e-6) << d;
    }
    BezierPath empty;
    EXPECT_EQ(empty.SegmentAtDistance(10.0), 0.0);
    EXPECT_EQ(empty.DistanceAtParameter(0.5), 0.0);
}

TEST(BezierTest, InterpolateTable) {
    const BezierPath path(Vector3{0, 0, 0}, Vector3{1, 0, 0}, Vector3{2, 0, 0}, Vector3{3, 0, 0}, 10.0, 20.0);
    struct Case {
        double u, value;
    };
    // Values are interpolated linearly, 10 + 0.5·(20 - 10) = 15, and a position past the end holds
    // the last value.
    for (const Case& c : {Case{0.0, 10.0}, Case{0.5, 15.0}, Case{1.0, 20.0}, Case{7.0, 20.0}}) {
        EXPECT_DOUBLE_EQ(path.InterpolateTable(c.u), c.value) << c.u;
    }
    // A path whose values were never filled answers without reading past them.
    BezierPath bare;
    bare.AddSegment({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0});
    EXPECT_EQ(bare.InterpolateTable(0.5), 0.0);
    // With a single value there is no second one to interpolate towards, so it is returned as it
    // is.
    bare.values = {4.0};
    EXPECT_EQ(bare.InterpolateTable(0.5), 4.0);
}

TEST(BezierTest, SubPath) {
    const BezierPath path = Curved();
    BezierPath sub;
    // The arguments name joins, not segments: joins 1 and 2 enclose segment 1 and bring their
    // values along.
    path.SubPath(sub, 2, 1);  // swapped: segment 1 alone
    ASSERT_EQ(sub.segments.size(), 1u);
    EXPECT_EQ(sub.segments[0].p3.x, 200.0);
    EXPECT_EQ(sub.values, (std::vector<double>{1, 2}));
    EXPECT_EQ(sub.segments[0].length, -1.0);

    // The same output is reused throughout, so each call must replace the earlier contents. Going
    // from one segment to three, then two, then one would expose leftovers.
    path.SubPath(sub, 0, -1);  // all of it
    EXPECT_EQ(sub.segments.size(), 3u);
    EXPECT_EQ(sub.values, path.values);

    path.SubPath(sub, 1, -1);  // segments 1 and 2, rejoined smoothly
    ASSERT_EQ(sub.segments.size(), 2u);
    EXPECT_EQ(sub.values, (std::vector<double>{1, 2, 3}));
    const BezierSegment& a = sub.segments[0];
    const BezierSegment& b = sub.segments[1];
    EXPECT_EQ(b.p0.x, a.p3.x);
    // The control point after the join is the mirror of the one before it: 2·200 - 160 = 240 in x
    // and 2·50 - 80 = 20 in y.
    EXPECT_EQ(b.p1.x, 2 * a.p3.x - a.p2.x);
    EXPECT_EQ(b.p1.y, 2 * a.p3.y - a.p2.y);
    EXPECT_EQ(b.p2.x, path.segments[2].p2.x);
    EXPECT_EQ(b.p3.x, path.segments[2].p3.x);

    // A negative first index means the start, whereas a last index of -1 means the end of the
    // path.
    path.SubPath(sub, -4, 1);  // first clamped to 0
    ASSERT_EQ(sub.segments.size(), 1u);
    EXPECT_EQ(sub.values, (std::vector<double>{0, 1}));
    path.SubPath(sub, 9, 12);  // both past the end: the last segment
    ASSERT_EQ(sub.segments.size(), 1u);
    EXPECT_EQ(sub.values, (std::vector<double>{2, 3}));
}

TEST(InverseBezierTest, Bisection) {
    // These control values give 3t² - 2t³, which is symmetric about the middle, so the value 0.5
    // is reached at t = 0.5.
    EXPECT_NEAR(InverseCubicBezier(0, 0, 1, 1, 0.5f), 0.5f, 0.005f);
    // The control values 0, 0.2, 0.9, 1 increase, so the curve never turns back and each value has
    // just one t.
    for (float value : {0.0f, 0.1f, 0.37f, 0.9f, 1.0f}) {
        const float t = InverseCubicBezier(0, 0.2f, 0.9f, 1, value);
        const float s = 1 - t;
        // Puts t back into the curve and compares values, since the search is judged by how
        // closely it hits the value.
        const float b = s * s * s * 0 + 3 * s * s * t * 0.2f + 3 * s * t * t * 0.9f + t * t * t;
        EXPECT_NEAR(b, value, 0.006f) << value;
    }
}

// Coefficients run from the constant term upwards, so the degree is one less than their number.
// loIn and hiIn say whether a root on that end counts.
std::vector<float> Roots(std::vector<float> c, float lo, bool loIn, float hi, bool hiIn, int* count) {
    float out[kMaxPolynomialDegree] = {};
    *count = FindPolynomialRoots(out, c.data(), static_cast<int>(c.size()) - 1, lo, loIn, hi, hiIn);
    // A count of -1 marks the zero polynomial, which has no finite list of roots. Without the
    // clamp it would form an invalid range here.
    return std::vector<float>(out, out + std::max(*count, 0));
}

TEST(PolynomialTest, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<float> c;
        bool loIn, hiIn;
        int count;
        std::vector<float> roots;
    };
    const Case cases[] = {
        {"t^2 - 0.25", {-0.25f, 0, 1}, true, true, 1, {0.5f}},
        {"t(t - 1) inclusive", {0, -1, 1}, true, true, 2, {0, 1}},
        {"t(t - 1) exclusive", {0, -1, 1}, false, false, 0, {}},
        {"zero", {0, 0, 0, 0}, true, true, -1, {}},
        {"2t - 1", {-1, 2}, true, true, 1, {0.5f}},
        {"t - 1.0000001 moved onto hi", {-1.0000001f, 1}, true, true, 1, {1}},
        {"t - 1.0000001 exclusive", {-1.0000001f, 1}, true, false, 0, {}},
        {"constant", {3}, true, true, 0, {}},
        {"double root at an extremum", {0.25f, -1, 1}, true, true, 1, {0.5f}},  // (t - 1/2)^2
        {"cubic, three simple roots", {-0.1f, 0.6f, -1.1f, 0.6f}, true, true, 3, {1 / 3.0f, 0.5f, 1}},
        // (t - 0.25)^2 (t - 0.8): the double root sits on an extremum and is reported once.
        {"cubic double root inside", {-0.05f, 0.4625f, -1.3f, 1}, true, true, 2, {0.25f, 0.8f}},
        // (t - 0.1)(t - 0.4)(t - 0.6)(t - 0.9)
        {"quartic", {0.0216f, -0.33f, 1.33f, -2, 1}, true, true, 4, {0.1f, 0.4f, 0.6f, 0.9f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int count = 0;
        const std::vector<float> roots = Roots(c.c, 0, c.loIn, 1, c.hiIn, &count);
        // Stops the case on a wrong count, because the loop below indexes roots by the expected
        // number.
        ASSERT_EQ(count, c.count);
        for (size_t i = 0; i < c.roots.size(); ++i) EXPECT_NEAR(roots[i], c.roots[i], 1e-3f) << i;
    }
}

TEST(PolynomialTest, MatchesClosedFormQuadraticsAndCubics) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> rootPick(0.03f, 0.97f);
    std::uniform_real_distribution<float> scalePick(0.5f, 20.0f);
    for (int i = 0; i < 500; ++i) {
        // Distinct roots in (0, 1), at least 0.05 apart, times a random leading coefficient.
        float r[3] = {rootPick(rng), rootPick(rng), rootPick(rng)};
        std::sort(r, r + 3);
        // Nearly equal roots move a lot when the coefficients are rounded to float, so such draws
        // are skipped and fewer than 500 polynomials may be tested.
        if (r[1] - r[0] < 0.05f || r[2] - r[1] < 0.05f) continue;
        // Alternating the sign covers curves opening both ways.
        const float k = scalePick(rng) * (i % 2 ? -1.0f : 1.0f);
        {
            SCOPED_TRACE(::testing::Message() << "quadratic " << r[0] << " " << r[2]);
            // Expands k(t - r0)(t - r2), lowest power first. Roots 0.2 and 0.6 with k = 2 give
            // 0.24, -1.6, 2.
            const std::vector<float> c = {k * r[0] * r[2], -k * (r[0] + r[2]), k};
            int count = 0;
            const std::vector<float> roots = Roots(c, 0, true, 1, true, &count);
            ASSERT_EQ(count, 2);
            // Closed form, in double.
            const double a = c[2], b = c[1], cc = c[0];
            const double d = std::sqrt(b * b - 4 * a * cc);
            const double x1 = (-b - d) / (2 * a), x2 = (-b + d) / (2 * a);
            // A negative leading coefficient swaps x1 and x2, while the finder reports roots in
            // ascending order.
            EXPECT_NEAR(roots[0], std::min(x1, x2), 2e-4);
            EXPECT_NEAR(roots[1], std::max(x1, x2), 2e-4);
        }
        {
            SCOPED_TRACE(::testing::Message() << "cubic " << r[0] << " " << r[1] << " " << r[2]);
            const std::vector<float> c = {-k * r[0] * r[1] * r[2], k * (r[0] * r[1] + r[0] * r[2] + r[1] * r[2]),
                                          -k * (r[0] + r[1] + r[2]), k};
            int count = 0;
            const std::vector<float> roots = Roots(c, 0, true, 1, true, &count);
            ASSERT_EQ(count, 3);
            // Closed form by the trigonometric method for three real roots, in double.
            const double a = c[2] / c[3], b = c[1] / c[3], e = c[0] / c[3];
            // Substituting t = y - a/3 removes the square term and leaves y³ + py + q. Three
            // distinct real roots make p negative, so the square root below is real.
            const double p = b - a * a / 3, q = 2 * a * a * a / 27 - a * b / 3 + e;
            const double m = 2 * std::sqrt(-p / 3);
            const double theta = std::acos(3 * q / (p * m)) / 3;
            double x[3];
            // The roots lie 120° apart on a circle, and subtracting a/3 undoes the shift. For
            // roots 0.2, 0.5, 0.8: a = -1.5, p = -0.09, q = 0, m = 0.346 and theta = 30°, giving
            // 0.8, 0.5, 0.2 in that order, hence the sort.
            for (int j = 0; j < 3; ++j) x[j] = m * std::cos(theta - 2 * M_PI * j / 3) - a / 3;
            std::sort(x, x + 3);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(roots[j], x[j], 5e-4) << j;
        }
    }
}

TEST(PolynomialTest, BrentRootConverges) {
    const float c[] = {-2, 0, 1};  // t^2 - 2
    EXPECT_NEAR(BrentRoot(c, 2, 0, 2, 0), std::sqrt(2.0f), 1e-6f);
    // The ends may be given in either order.
    EXPECT_NEAR(BrentRoot(c, 2, 2, 0, 0), std::sqrt(2.0f), 1e-6f);
    EXPECT_EQ(BrentRoot(c, 2, std::sqrt(2.0f), 3, 0), std::sqrt(2.0f));  // an end that is a root
    // Without a sign change: the better end, not a hang.
    EXPECT_EQ(BrentRoot(c, 2, 2, 3, 0), 2.0f);
    const float cubic[] = {-0.3f, 1.7f, -2.9f, 1.5f};
    const float root = BrentRoot(cubic, 3, 0.0f, 1.0f, 1e-6f);
    // This cubic has roots at 1/3, 0.6 and 1, all within the interval, so the check is that the
    // polynomial vanishes at the result, not which root was found.
    EXPECT_NEAR(((1.5f * root - 2.9f) * root + 1.7f) * root - 0.3f, 0.0f, 1e-5f);
}

}  // namespace
}  // namespace kor::math
