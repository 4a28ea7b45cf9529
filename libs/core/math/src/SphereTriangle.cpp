/*
 * Classifies how a sphere meets a triangle and, when given a vector, appends the contact points to
 * it without clearing what it held. A nearly flat triangle is dropped first; then the vertex, edge
 * and face stages run in that order, each only if its bit in tests is set. The first stage that
 * finds something decides the result, so a later stage sees only what the enabled earlier ones did
 * not catch.
 */
#include "core/math/SphereTriangle.h"

#include <cmath>

namespace kor::math {
namespace {

// t limited to [0, 1]; a non-number gives 0.
float ClampSegmentFraction(float t)
{
    t = t > 0.0f ? t : 0.0f;
    return t < 1.0f ? t : 1.0f;
}

// reserve takes a total capacity, so the present size is added to the number of new points.
void MakeRoom(std::vector<Vector3>& contacts, std::size_t more) { contacts.reserve(contacts.size() + more); }

}  // namespace

// Projects the point on the line and limits the fraction to the segment. When start equals end the
// division is 0/0, which the clamp turns into 0, so the result is start.
Vector3 ClosestPointOnSegment(const Vector3& start, const Vector3& end, const Vector3& point)
{
    const Vector3 d = end - start;
    const float t = ClampSegmentFraction(Dot(point - start, d) / d.LengthSquared());
    return start + d * t;
}

SphereContact IntersectSphereTriangle(const Vector3& centre, float radius, const Vector3& a, const Vector3& b,
                                      const Vector3& c, std::vector<Vector3>* contacts, std::uint32_t tests)
{
    const Vector3 e1 = b - a;
    const Vector3 e2 = c - a;
    // The cross product's length is twice the triangle's area, so this limit drops areas up to
    // 0.005. It also keeps a near-zero normal out of the face stage.
    if (Cross(e1, e2).LengthSquared() <= 0.0001f)
        return SphereContact::None;
    const float r2 = radius * radius;

    if (tests & kSphereTestVertex) {
        int inside = 0;
        for (const Vector3* corner : {&a, &b, &c}) {
            // The comparison is strict: a corner at exactly the radius does not count as inside
            // here, while the edge stage accepts it.
            if ((*corner - centre).LengthSquared() < r2) {
                ++inside;
                if (contacts)
                    contacts->push_back(*corner);
            }
        }
        // The count is judged after the loop so that contacts receives each inside corner, not
        // just the first.
        if (inside == 3)
            return SphereContact::Contained;
        if (inside > 0)
            return SphereContact::Partial;
    }

    if (tests & kSphereTestEdge) {
        const Vector3* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
        for (const auto& edge : edges) {
            const Vector3& p = *edge[0];
            const Vector3& q = *edge[1];
            // One edge with both ends within the radius is enough for Contained; the third corner
            // is not looked at.
            if ((p - centre).LengthSquared() <= r2 && (q - centre).LengthSquared() <= r2) {
                if (contacts) {
                    MakeRoom(*contacts, 2);
                    contacts->push_back(p);
                    contacts->push_back(q);
                }
                return SphereContact::Contained;
            }
            // The nearest point settles whether the edge is touched at all, so the square root is
            // needed only when contacts are wanted.
            const Vector3 k = ClosestPointOnSegment(p, q, centre);
            if ((k - centre).LengthSquared() > r2)
                continue;
            if (!contacts)
                return SphereContact::Partial;
            // Solves |p + d * t - centre| = radius for t as a quadratic. With centre at the
            // origin, radius 5, p (-10, 3, 0) and q (10, 3, 0): qa = 400, qb = -400, qc = 84, root
            // = 160, so t is 0.3 and 0.7 and the contacts lie at x = -4 and x = 4.
            const Vector3 d = q - p;
            const float qa = d.LengthSquared();
            const float qb = 2.0f * Dot(d, p - centre);
            const float qc = p.LengthSquared() + centre.LengthSquared() - 2.0f * Dot(p, centre) - r2;
            const float root = std::sqrt(qb * qb - 4.0f * qa * qc);
            // A crossing beyond an end of the edge is pulled back to that end, so an end inside
            // the sphere is itself reported as a contact.
            const float t1 = ClampSegmentFraction((-qb - root) / (2.0f * qa));
            const float t2 = ClampSegmentFraction((-qb + root) / (2.0f * qa));
            MakeRoom(*contacts, 2);
            contacts->push_back(p + d * t1);
            contacts->push_back(p + d * t2);
            // The first edge touched ends the search; crossings on the remaining edges are not
            // added.
            return SphereContact::Partial;
        }
    }

    if (!(tests & kSphereTestFace))
        return SphereContact::None;
    const Vector3 n = Normalised(Cross(e1, e2));
    // Signed distance from the plane, positive on the side n points to; stepping back by n * dist
    // then lands on the plane from either side.
    const float dist = Dot(n, centre) - Dot(n, a);
    if (std::fabs(dist) > radius)
        return SphereContact::None;
    const Vector3 projected = centre - n * dist;
    const Vector3 pa = a - projected;
    const Vector3 pb = b - projected;
    const Vector3 pc = c - projected;
    // The three cross products lie along the plane's normal and point the same way when the
    // projected centre is inside the triangle. A product of zero passes, so a centre above an edge
    // still counts.
    const Vector3 u = Cross(pb, pc);
    if (Dot(Cross(pc, pa), u) < 0.0f || Dot(Cross(pa, pb), u) < 0.0f)
        return SphereContact::None;
    if (contacts) {
        // Radius of the circle in which the sphere cuts the plane: radius 5 at distance 3 gives 4.
        // A zero radius would divide by zero, so it gets a circle of size 0.
        const float rho = radius > 0.0f ? radius * std::sin(std::acos(dist / radius)) : 0.0f;
        const Vector3 x = Normalised(projected - a);
        // n and x are perpendicular unit vectors, so y completes a pair of axes in the plane for
        // placing six points evenly round the circle.
        const Vector3 y = Cross(n, x);
        MakeRoom(*contacts, 6);
        for (int k = 0; k < 6; ++k) {
            const float angle = static_cast<float>(k) * 1.04719755f;  // 60 degrees
            contacts->push_back(projected + x * (rho * std::cos(angle)) + y * (rho * std::sin(angle)));
        }
    }
    return SphereContact::Partial;
}

}  // namespace kor::math
