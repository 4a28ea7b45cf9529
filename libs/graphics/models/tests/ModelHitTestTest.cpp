/*
 * Runs sphere and ray hit tests against small models built in memory, whose cubes, billboards and
 * effect triangles have known positions. Builder geometry is decoded and quantised, attached to a
 * model and queried through a placement matrix. The queries are given in world space, so
 * HitToWorld carries model-space points there with the same transform that is applied to collected
 * hits. Mode bits select the kinds to test, and an id narrows the effects. Fixed cases check
 * reach, order and filters, while random spheres are compared with a separately computed nearest
 * distance.
 */
#include "graphics/models/Model.h"
#include "graphics/models/ModelHitTest.h"
#include "graphics/models/testing/GeometryBuilder.h"
#include "graphics/models/testing/PoseProviderDouble.h"

#include "core/math/SphereTriangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

namespace kor::graphics {
namespace {

using testing::BuilderQuad;
using testing::GeometryBuilder;

// Adds a cube whose faces lie at plus and minus half on each axis. The level passed in alone
// decides where the cube goes; the model is not read.
LodPrimitive& AddHitCube(Model& model, LodMesh& level, float half)
{
    GeometryBuilder cube;
    cube.AddCube(half);
    auto data = PrimitiveData::Make();
    data->geometry = PrimitiveGeometry::Make();
    // EXPECT is used because gtest's ASSERT macros return without a value and so only compile in
    // functions returning void.
    EXPECT_EQ(data->geometry->Decode(cube.PrimitiveBlock(), 0, cube.Level()), PrimitiveDecode::Ok);
    // Must follow a successful decode, since it works on the decoded positions. The sphere tests
    // on primitives read the quantised copy.
    data->geometry->QuantisePositions();
    (void)model;
    LodPrimitive& primitive = level.AddPrimitive(data);
    primitive.SetSingleRange(-1, 0, -1);
    return primitive;
}

// Adds one effect triangle with the same pose index on its three corners. Ids are 16 bits wide and
// unsigned, so the filter value -1 used by the tests can never equal one.
kor::shared_ptr<EffectAttachment> AddHitEffect(Model& model, std::uint16_t id, const math::Vector3 (&points)[3],
                                               std::int32_t pose = -1)
{
    auto effect = EffectAttachment::Make();
    effect->recordId = id;
    for (int i = 0; i < 3; ++i) {
        // The blocks hold raw 32-bit words, so the float's bit pattern is stored. A numeric
        // conversion would turn 0.5 into 0 and move the triangle.
        effect->blocks[i][0] = std::bit_cast<std::int32_t>(points[i].x);
        effect->blocks[i][1] = std::bit_cast<std::int32_t>(points[i].y);
        effect->blocks[i][2] = std::bit_cast<std::int32_t>(points[i].z);
        // The fourth and fifth words are pose indices, and -1 means that the point follows no
        // pose.
        effect->blocks[i][3] = pose;
        effect->blocks[i][4] = -1;
    }
    model.effects.push_back(effect);
    return effect;
}

// A quarter turn about y (x -> -z, z -> x) then a move by (10, 2, 0).
math::Matrix4 HitTurnedMatrix()
{
    // Only the changed cells are written, so this relies on a default matrix being the identity.
    // Points are row vectors with the move in row 3: (1.1, 1.1, 0) becomes (10, 3.1, -1.1).
    math::Matrix4 m;
    m.m[0][0] = 0.0f;
    m.m[0][2] = -1.0f;
    m.m[2][0] = 1.0f;
    m.m[2][2] = 0.0f;
    m.m[3][0] = 10.0f;
    m.m[3][1] = 2.0f;
    return m;
}

// Moves one model-space point into world space through TransformHits itself, so queries and
// expected hits share one convention.
math::Vector3 HitToWorld(const math::Matrix4& m, const math::Vector3& p)
{
    std::vector<math::Vector3> one{p};
    ModelHitTest::TransformHits(m, &one, 0);
    return one[0];
}

// A unit cube primitive, a group billboard at (0, 1.2, 0) and an effect triangle in the plane
// x = 1.3, all near the model-space point (1.1, 1.1, 0).
struct HitModel {
    HitModel()
    {
        AddHitCube(model, model.AddLodMesh(), 1.0f);
        GeometryBuilder quads;
        quads.AddQuad(BuilderQuad{{1.1f, 1.2f, 0.0f}});
        model.AddMeshGroup().geometry->DecodeQuads(quads.GroupBlock());
        AddHitEffect(model, 3, {{1.3f, 0.0f, -1.0f}, {1.3f, 2.0f, -1.0f}, {1.3f, 0.0f, 1.0f}});
    }
    Model model;
};

// With null lists only the yes or no answer counts. The spheres are placed so that a single kind
// is within reach, which ties each answer to its mode bit: 0b001 for primitives and 0b010 for
// effects.
TEST(ModelHitTestTest, WithoutListsTheFirstKindHitAnswers)
{
    HitModel hit;
    const math::Matrix4 m = HitTurnedMatrix();
    // Only the effect triangle is within reach of this sphere.
    const math::Sphere nearEffect{HitToWorld(m, {1.5f, 0.1f, -0.7f}), 0.3f};
    // The centre is 0.2 from the effect plane x = 1.3 but 0.5 from the cube face x = 1, so a
    // radius of 0.3 reaches the triangle alone.
    EXPECT_TRUE(ModelHitTest::Test(hit.model, m, nearEffect, -1, nullptr, nullptr, 0b111));
    EXPECT_TRUE(ModelHitTest::Test(hit.model, m, nearEffect, -1, nullptr, nullptr, 0b010));
    EXPECT_FALSE(ModelHitTest::Test(hit.model, m, nearEffect, -1, nullptr, nullptr, 0b101));
    // The effect has id 3, so filtering for 4 removes the one shape within reach even though every
    // kind is enabled.
    EXPECT_FALSE(ModelHitTest::Test(hit.model, m, nearEffect, 4, nullptr, nullptr, 0b111));
    // The centre is 0.2 below the cube face y = -1, while the effect triangle starts at y = 0 and
    // stays out of reach.
    const math::Sphere nearCube{HitToWorld(m, {0.0f, -1.2f, 0.0f}), 0.3f};
    EXPECT_TRUE(ModelHitTest::Test(hit.model, m, nearCube, -1, nullptr, nullptr, 0b001));
    EXPECT_FALSE(ModelHitTest::Test(hit.model, m, nearCube, -1, nullptr, nullptr, 0b110));
}

TEST(ModelHitTestTest, CollectedHitsOfEveryKindComeBackInWorldSpaceOnce)
{
    HitModel hit;
    const math::Matrix4 m = HitTurnedMatrix();
    // The cube's edge at x = 1, y = 1 is about 0.14 away and the effect triangle about 0.21, both
    // inside the radius of 0.35.
    const math::Vector3 modelCentre{1.1f, 1.1f, 0.0f};
    const math::Sphere sphere{HitToWorld(m, modelCentre), 0.35f};

    // Expected: each kind's own test in model space, in the order effects, groups, primitives.
    std::vector<math::Vector3> points, corners;
    const EffectAttachment& effect = *hit.model.effects[0];
    math::Vector3 triangle[3];
    for (std::size_t i = 0; i < 3; ++i)
        TransformPointByPose(triangle[i], GetAttachmentPoint(effect, i), nullptr);
    // A miss here would leave nothing to compare, so the expected hits are asserted kind by kind.
    // The calls append to the same lists, and their order matters because the results are compared
    // index by index.
    ASSERT_NE(math::IntersectSphereTriangle(modelCentre, 0.35f, triangle[0], triangle[1], triangle[2], &points, 7),
              math::SphereContact::None);
    corners.insert(corners.end(), triangle, triangle + 3);
    ASSERT_TRUE(hit.model.meshGroups[0]->IntersectSphere(modelCentre, 0.35f, -1, nullptr, &points, &corners));
    ASSERT_TRUE(hit.model.lodMeshes[0]->primitives[0]->IntersectSphere(modelCentre, 0.35f, -1, nullptr, &points,
                                                                          &corners));
    // The expected hits were gathered in model space, so both lists are moved once, from index 0,
    // before the comparison.
    ModelHitTest::TransformHits(m, &points, 0);
    ModelHitTest::TransformHits(m, &corners, 0);

    const math::Vector3 before{-7.0f, 8.0f, 9.0f};
    // The lists start with one and two entries, so each needs its own starting offset. Hits must
    // be appended, and only the new ones transformed: moving the old entry as well would turn its
    // x from -7 into 19 and its z from 9 into 7.
    std::vector<math::Vector3> gotPoints{before}, gotCorners{before, before};
    EXPECT_TRUE(ModelHitTest::Test(hit.model, m, sphere, -1, &gotPoints, &gotCorners, 0b111));
    ASSERT_EQ(gotPoints.size(), points.size() + 1);
    ASSERT_EQ(gotCorners.size(), corners.size() + 2);
    EXPECT_EQ(gotPoints[0].x, before.x);
    EXPECT_EQ(gotCorners[1].z, before.z);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(gotPoints[i + 1].x, points[i].x, 1e-4f) << i;
        EXPECT_NEAR(gotPoints[i + 1].y, points[i].y, 1e-4f) << i;
        EXPECT_NEAR(gotPoints[i + 1].z, points[i].z, 1e-4f) << i;
    }
    for (std::size_t i = 0; i < corners.size(); ++i) {
        EXPECT_NEAR(gotCorners[i + 2].x, corners[i].x, 1e-4f) << i;
        EXPECT_NEAR(gotCorners[i + 2].z, corners[i].z, 1e-4f) << i;
    }
}

TEST(ModelHitTestTest, TheRadiusIsNotScaledAndOnlyTheFinestLevelCounts)
{
    Model model;
    // The first level added is the finest. The second holds a cube with its face at x = 3, only
    // 0.1 from the last sphere's edge-free centre at 2.9, so testing that level would report a hit
    // there.
    AddHitCube(model, model.AddLodMesh(), 1.0f);
    AddHitCube(model, model.AddLodMesh(), 3.0f);
    math::Matrix4 scaled;
    scaled.m[0][0] = scaled.m[1][1] = scaled.m[2][2] = 2.0f;
    // World x 2.9 is model x 1.45: 0.45 from the face at x = 1.
    EXPECT_TRUE(ModelHitTest::Test(model, scaled, {{2.9f, 0.0f, 0.0f}, 0.5f}, -1, nullptr, nullptr, 0b001));
    // World x 3.2 is model x 1.6: out of reach in model space though 1.2 from the world face.
    EXPECT_FALSE(ModelHitTest::Test(model, scaled, {{3.2f, 0.0f, 0.0f}, 0.5f}, -1, nullptr, nullptr, 0b001));
    // Level 1's bigger cube is never tested.
    EXPECT_FALSE(ModelHitTest::Test(model, math::Matrix4{}, {{2.9f, 0.0f, 0.0f}, 0.2f}, -1, nullptr, nullptr, 0b001));
}

TEST(ModelHitTestTest, IdFiltersAndPosedEffectAttachments)
{
    Model model;
    AddHitEffect(model, 3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    AddHitEffect(model, 4, {{0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}});
    // The centre lies 0.25 from both planes, z = 0 and z = 0.5, so a radius of 0.3 reaches both
    // triangles.
    const math::Sphere sphere{{0.2f, 0.2f, 0.25f}, 0.3f};
    std::vector<math::Vector3> corners;
    EXPECT_TRUE(ModelHitTest::Test(model, math::Matrix4{}, sphere, -1, nullptr, &corners, 0b010));
    // Each triangle hit adds its three corners, and collecting does not stop at the first effect.
    EXPECT_EQ(corners.size(), 6u);
    corners.clear();
    EXPECT_TRUE(ModelHitTest::Test(model, math::Matrix4{}, sphere, 4, nullptr, &corners, 0b010));
    ASSERT_EQ(corners.size(), 3u);
    // The z of 0.5 shows that the corners belong to effect 4 and not to effect 3, which lies at z
    // = 0.
    EXPECT_EQ(corners[0].z, 0.5f);

    // A point with pose index 5 follows the pose (the double moves it by 5 in x); -1 stays.
    Model posed;
    AddHitEffect(posed, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 5);
    auto provider = kor::MakeShared<testing::PoseProviderDouble>();
    posed.poseProvider = provider;
    // The pose carries the triangle to x between 5 and 6, so the sphere that reached the unposed
    // one now misses.
    EXPECT_FALSE(ModelHitTest::Test(posed, math::Matrix4{}, sphere, -1, nullptr, nullptr, 0b010));
    EXPECT_TRUE(ModelHitTest::Test(posed, math::Matrix4{}, {{5.2f, 0.2f, 0.0f}, 0.1f}, -1, nullptr, nullptr, 0b010));
    math::Vector3 out;
    TransformPointByPose(out, AttachmentPoint{1, 2, 3, -1, -1}, provider.Get());
    EXPECT_EQ(out.x, 1.0f);
    // With both indices set, x goes from 1 to 10, which is 1 + 2 + 7, so the second index takes
    // part as well.
    TransformPointByPose(out, AttachmentPoint{1, 2, 3, 2, 7}, provider.Get());
    EXPECT_EQ(out.x, 10.0f);
}

// Reference: the distance from the centre to the nearest point of each triangle (positions are
// quantised to whole units at this size, as the primitive tests read them).
math::Vector3 ReferenceClosestOnTriangle(const math::Vector3& p, const math::Vector3& a, const math::Vector3& b,
                                         const math::Vector3& c)
{
    // The dot products place p against the triangle's corners, then its edges, then its face; the
    // first region that matches gives the nearest point. For a = (0, 0, 0), b = (1, 0, 0), c = (0,
    // 1, 0) and p = (0.2, 0.2, 0.25), no corner or edge matches.
    const auto dot = [](const math::Vector3& u, const math::Vector3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
    const math::Vector3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const math::Vector3 bp = p - b;
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // A value of vc at or below zero puts p on the outer side of edge ab. Since d1 - d3 is the
    // squared length of ab, the quotient is the fraction along it: p = (0.5, -1, 0) on the
    // triangle above gives 0.5 / 1.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const math::Vector3 cp = p - c;
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Inside the face, va, vb and vc are the weights of the corners before scaling. The first
    // example gives 0.6, 0.2 and 0.2, and so the point (0.2, 0.2, 0).
    const float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

TEST(ModelHitTestTest, AgreesWithABruteForceReferenceOnRandomSpheres)
{
    // The fixed seed repeats the same sequence on each run. Adding or reordering draws changes all
    // later triangles and spheres, and with them the counts checked at the end.
    std::mt19937 random(116);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    GeometryBuilder soup;
    for (int t = 0; t < 60; ++t) {
        const math::Vector3 centre{unit(random) * 300, unit(random) * 300, unit(random) * 300};
        std::uint32_t v[3];
        for (auto& index : v)
            index = soup.AddVertex(centre + math::Vector3{unit(random), unit(random), unit(random)} * 100.0f);
        soup.AddTriangle(v[0], v[1], v[2]);
    }
    Model model;
    auto data = PrimitiveData::Make();
    data->geometry = PrimitiveGeometry::Make();
    ASSERT_EQ(data->geometry->Decode(soup.PrimitiveBlock(), 0, soup.Level()), PrimitiveDecode::Ok);
    data->geometry->QuantisePositions();
    model.AddLodMesh().AddPrimitive(data).SetSingleRange(-1, 0, -1);
    const PrimitiveGeometry& geometry = *data->geometry;
    const math::Matrix4 m = HitTurnedMatrix();

    int compared = 0, hits = 0;
    for (int n = 0; n < 1000; ++n) {
        const math::Vector3 local{unit(random) * 400, unit(random) * 400, unit(random) * 400};
        // The radius runs from 5 to 65. The matrix only turns and moves, so the same radius holds
        // in world space.
        const float radius = 5.0f + (unit(random) + 1.0f) * 30.0f;
        float nearest = 1e30f;
        for (std::size_t t = 0; t + 2 < geometry.indices.size(); t += 3) {
            math::Vector3 corner[3];
            for (int k = 0; k < 3; ++k) {
                // The reference reads quantised positions times the scale, because the unrounded
                // builder vertices could disagree with the tested geometry near the surface.
                const PackedVertexPosition& q = geometry.quantised[geometry.indices[t + k]];
                corner[k] = {q.x * geometry.positionScale, q.y * geometry.positionScale, q.z * geometry.positionScale};
            }
            const math::Vector3 d = local - ReferenceClosestOnTriangle(local, corner[0], corner[1], corner[2]);
            nearest = std::min(nearest, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
        }
        // So close to the surface, float rounding in the transforms could tip the answer either
        // way.
        if (std::fabs(nearest - radius) < 1e-2f)
            continue;
        ++compared;
        const bool expected = nearest < radius;
        hits += expected ? 1 : 0;
        EXPECT_EQ(ModelHitTest::Test(model, m, {HitToWorld(m, local), radius}, -1, nullptr, nullptr, 0b001), expected)
            << n;
    }
    // At most nine spheres may be skipped, and more than fifty must hit and more than fifty miss,
    // so a test that always gives one answer cannot pass.
    EXPECT_GT(compared, 990);
    EXPECT_GT(hits, 50);
    EXPECT_LT(hits, compared - 50);
}

// A ray meets the turned and moved cube's triangles at the nearest face ahead, from outside and from
// inside (either face counts), its distance in units of the direction; a ray beside the cube or
// pointing away misses. The effect triangle answers only to its id or -1 and only with its mode
// bit; billboards take no ray.
TEST(ModelHitTestTest, RaysMeetTheNearestTriangleOfTheSelectedKinds)
{
    HitModel hit;
    const math::Matrix4 m = HitTurnedMatrix();
    const auto world = [&](const math::Vector3& p) { return HitToWorld(m, p); };
    // Model-space rays; directions moved by the matrix too (the turn alone).
    const auto ray = [&](const math::Vector3& from, const math::Vector3& toward, std::uint32_t mode,
                         std::int32_t id, float* distance) {
        const math::Vector3 origin = world(from);
        // Subtracting the moved origin cancels the translation and leaves the turned direction
        // with its length unchanged.
        const math::Vector3 direction = world(from + toward) - origin;
        // TestRay takes the id before the mode, the reverse of this lambda.
        return ModelHitTest::TestRay(hit.model, m, origin, direction, id, mode, distance);
    };
    struct Case {
        math::Vector3 from, toward;
        std::uint32_t mode;
        std::int32_t id;
        bool hits;
        float distance;
    };
    // Doubling the direction halves the distance from 4 to 2. From x = 5 the effect plane at 1.3
    // is 3.7 away and the cube face 4, so with both kinds selected the nearer effect must win,
    // whichever is tested first.
    const Case cases[] = {
        {{0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, 1.0f}, ModelHitTest::kPrimitives, -1, true, 4.0f},
        {{0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, 2.0f}, ModelHitTest::kPrimitives, -1, true, 2.0f},
        {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, ModelHitTest::kPrimitives, -1, true, 1.0f},
        {{0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, -1.0f}, ModelHitTest::kPrimitives, -1, false, 0.0f},
        {{0.0f, 3.0f, -5.0f}, {0.0f, 0.0f, 1.0f}, ModelHitTest::kPrimitives, -1, false, 0.0f},
        {{5.0f, 0.5f, 0.0f}, {-1.0f, 0.0f, 0.0f}, ModelHitTest::kPrimitives, -1, true, 4.0f},
        {{5.0f, 0.5f, 0.0f}, {-1.0f, 0.0f, 0.0f}, ModelHitTest::kEffectAttachments, -1, true, 3.7f},
        {{5.0f, 0.5f, 0.0f}, {-1.0f, 0.0f, 0.0f}, ModelHitTest::kEffectAttachments, 3, true, 3.7f},
        {{5.0f, 0.5f, 0.0f}, {-1.0f, 0.0f, 0.0f}, ModelHitTest::kEffectAttachments, 4, false, 0.0f},
        {{5.0f, 0.5f, 0.0f}, {-1.0f, 0.0f, 0.0f}, ModelHitTest::kPrimitives | ModelHitTest::kEffectAttachments, -1,
         true, 3.7f},
        {{1.1f, 5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, ModelHitTest::kMeshGroups, -1, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.x << "," << c.from.y << "," << c.from.z << " mode " << c.mode
                                          << " id " << c.id);
        // A ray distance ahead is not negative, so -1 shows whether a miss wrote to the output.
        float distance = -1.0f;
        EXPECT_EQ(ray(c.from, c.toward, c.mode, c.id, &distance), c.hits);
        if (c.hits)
            EXPECT_NEAR(distance, c.distance, 1e-3f);
        else
            EXPECT_EQ(distance, -1.0f) << "left alone without a hit";
    }
}

}  // namespace
}  // namespace kor::graphics
