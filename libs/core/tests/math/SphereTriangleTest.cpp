#include "core/math/SphereTriangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
using kor::math::ClosestPointOnSegment;
using kor::math::IntersectSphereTriangle;
using kor::math::SphereContact;
using kor::math::Vector3;

TEST(SphereTriangleTest, ClosestPointClampsToTheSegment)
{
    const Vector3 p{0, 0, 0};
    const Vector3 q{2, 0, 0};
    EXPECT_EQ(ClosestPointOnSegment(p, q, {1, 5, 0}), (Vector3{1, 0, 0}));
    EXPECT_EQ(ClosestPointOnSegment(p, q, {-3, 1, 0}), p);
    EXPECT_EQ(ClosestPointOnSegment(p, q, {9, 1, 0}), q);
    EXPECT_EQ(ClosestPointOnSegment(p, p, {9, 1, 0}), p);  // 0 / 0 counts as 0
}

TEST(SphereTriangleTest, ResultsAndContactPoints)
{
    const Vector3 big[3] = {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}};
    struct Case {
        const char* name;
        Vector3 centre;
        float radius;
        Vector3 corners[3];
        std::uint32_t tests;
        SphereContact expected;
        std::vector<Vector3> points;  // exact points expected; empty: checked below or none
    };
    const Case cases[] = {
        {"degenerate triangle", {0, 0, 0}, 100, {{0, 0, 0}, {1, 0, 0}, {0, 0.005f, 0}}, 7, SphereContact::None, {}},
        {"sphere round a unit triangle", {0.3f, 0.3f, 0}, 10, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 7,
         SphereContact::Contained, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
        {"one corner inside", {0, 0, 0}, 1, {{0.5f, 0, 0}, {5, 0, 0}, {5, 5, 0}}, 4, SphereContact::Partial,
         {{0.5f, 0, 0}}},
        {"corner on the surface is outside", {0, 0, 0}, 1, {{1, 0, 0}, {5, 0, 0}, {5, 5, 0}}, 4,
         SphereContact::None, {}},
        {"edge ends on the surface are inside", {0, 0, 0}, 1, {{1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, 2,
         SphereContact::Contained, {{1, 0, 0}, {0, 1, 0}}},
        {"edge crossing the sphere", {0, 0, 0}, 1, {{-2, 0, 0}, {2, 0, 0}, {0, 5, 0}}, 2, SphereContact::Partial,
         {{-1, 0, 0}, {1, 0, 0}}},
        {"projected centre outside", {30, 0, 0.5f}, 1, {big[0], big[1], big[2]}, 7, SphereContact::None, {}},
        {"plane out of reach", {0, 0, 1.5f}, 1, {big[0], big[1], big[2]}, 7, SphereContact::None, {}},
        {"face without its flag", {0, 0, 0.5f}, 1, {big[0], big[1], big[2]}, 6, SphereContact::None, {}},
        {"projected centre on corner a", {-10, -10, 0.5f}, 1, {big[0], big[1], big[2]}, 1, SphereContact::Partial,
         std::vector<Vector3>(6, Vector3{-10, -10, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vector3> points;
        EXPECT_EQ(IntersectSphereTriangle(c.centre, c.radius, c.corners[0], c.corners[1], c.corners[2], &points, c.tests),
                  c.expected);
        ASSERT_EQ(points.size(), c.points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(points[i].x, c.points[i].x, 1e-5f) << i;
            EXPECT_NEAR(points[i].y, c.points[i].y, 1e-5f) << i;
            EXPECT_NEAR(points[i].z, c.points[i].z, 1e-5f) << i;
        }
        // Without a list the same answer, and no memory.
        EXPECT_EQ(IntersectSphereTriangle(c.centre, c.radius, c.corners[0], c.corners[1], c.corners[2], nullptr, c.tests),
                  c.expected);
    }
}

TEST(SphereTriangleTest, FaceContactIsACircleOfSixPoints)
{
    // Centre 0.5 above the middle of a large triangle, radius 1: no corner or edge within reach.
    const Vector3 a{-10, -10, 0};
    const Vector3 b{10, -10, 0};
    const Vector3 c{0, 10, 0};
    const Vector3 centre{0, 0, 0.5f};
    std::vector<Vector3> points = {{7, 7, 7}};  // appended after what the caller had
    ASSERT_EQ(IntersectSphereTriangle(centre, 1.0f, a, b, c, &points, 7), SphereContact::Partial);
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(points[0], (Vector3{7, 7, 7}));

    // Independently: the circle lies in z = 0 round (0, 0, 0) with radius sqrt(1 - 0.5^2), the
    // first point towards the projected centre from a (the +x +y diagonal, normalised), and the
    // six points 60 degrees apart.
    const double rho = std::sqrt(0.75);
    const double first = std::atan2(10.0, 10.0);
    for (int k = 0; k < 6; ++k) {
        const Vector3& p = points[1 + k];
        SCOPED_TRACE(k);
        EXPECT_NEAR(p.z, 0.0, 1e-6);
        EXPECT_NEAR(std::hypot(p.x, p.y), rho, 1e-5);
        const double angle = std::atan2(p.y, p.x);
        // The turning direction is free: either way the angle is first +- k x 60 degrees.
        const double step = std::remainder(angle - first, M_PI / 3);
        EXPECT_NEAR(step, 0.0, 1e-5);
    }
    EXPECT_NEAR(points[1].x, rho * std::cos(first), 1e-5);
    EXPECT_NEAR(points[1].y, rho * std::sin(first), 1e-5);
}

}  // namespace
