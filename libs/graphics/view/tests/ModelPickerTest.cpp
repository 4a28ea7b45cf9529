/*
 * Checks ModelPicker by projecting small meshes onto a screen and asking whether a point or a
 * segment hits them. A test sets the camera, then the pick point or segment, and then calls
 * IsModelPicked with a view of its mesh; the picker keeps the camera and the pick between calls.
 * The first tests use round pixel positions to pin down edges, bounds, groups and bones. The last
 * one compares the picker with an independent double-precision calculation on random points.
 */
#include "graphics/view/ModelPicker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace kor::graphics {
namespace {

// A mesh of float triangles stored as 16-bit positions at 1/100 (so clip coordinates -1..1 are
// -100..100), with bone bytes.
struct TestPickMesh {
    // The array is handed over as raw bytes with the size of this struct as its stride. The 16-bit
    // storage limits coordinates to about -327 to 327.
    struct Vertex {
        std::int16_t x, y, z;
        std::uint8_t bone;
        std::uint8_t label;
    };
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<float> bones;
    std::vector<PickGroup> groups;

    // Stores 0.5 as 50, rounded to the nearest hundredth. Each corner gets its own vertex, so
    // indices simply count up and match vertex positions. The 16-bit indices allow for 65536
    // vertices.
    void Add(std::array<float, 3> p, std::uint8_t bone = 0)
    {
        vertices.push_back({static_cast<std::int16_t>(std::lround(p[0] * 100)),
                            static_cast<std::int16_t>(std::lround(p[1] * 100)),
                            static_cast<std::int16_t>(std::lround(p[2] * 100)), bone, 0});
        indices.push_back(static_cast<std::uint16_t>(indices.size()));
    }
    void Triangle(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, std::uint8_t bone = 0)
    {
        Add(a, bone);
        Add(b, bone);
        Add(c, bone);
    }
    // Returns pointers and spans into this object's vectors, so the view is valid only until the
    // mesh is changed or destroyed.
    PickMesh View() const
    {
        PickMesh mesh;
        mesh.vertexData = reinterpret_cast<const std::uint8_t*>(vertices.data());
        mesh.vertexStride = sizeof(Vertex);
        mesh.vertexCount = vertices.size();
        mesh.positionScale = 0.01f;
        mesh.indices = indices;
        mesh.hasBones = !bones.empty();
        mesh.boneRecords = bones;
        mesh.groups = groups;
        return mesh;
    }
};
static_assert(sizeof(TestPickMesh::Vertex) == 8);

// Identity camera on a 100 x 100 screen: model x, y in -1..1 map to pixels 0..100.
ModelPicker FlatPicker()
{
    // A coordinate c lands on pixel 50 * (c + 1), and y is not flipped: model y 0.5 is pixel 75.
    ModelPicker picker;
    picker.SetCamera(math::Matrix4{}, 100.0f, 100.0f);
    return picker;
}

// The pick point stays set in the picker afterwards. Key -1 tests the mesh without selecting a
// group.
bool PickAt(ModelPicker& picker, const TestPickMesh& mesh, float x, float y, bool boundsOnly = false,
            bool boxMode = false, std::int32_t key = -1)
{
    picker.SetPickPoint(x, y);
    const PickMesh view = mesh.View();
    return picker.IsModelPicked(math::Matrix4{}, std::span(&view, 1), boundsOnly, boxMode, key);
}

TEST(ModelPickerTest, PointModeIsStrictAtEdgesAndBoxModeIsNot)
{
    TestPickMesh mesh;
    mesh.Triangle({0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0});  // pixels (50,50) (75,50) (50,75)
    ModelPicker picker = FlatPicker();
    EXPECT_TRUE(PickAt(picker, mesh, 55, 55));
    EXPECT_FALSE(PickAt(picker, mesh, 60, 50));  // on the bottom edge
    EXPECT_FALSE(PickAt(picker, mesh, 50, 60));  // on the left edge
    EXPECT_FALSE(PickAt(picker, mesh, 50, 50));  // a corner
    // The border belongs to the box, so the edge point refused above is accepted here.
    EXPECT_TRUE(PickAt(picker, mesh, 60, 50, false, true));
    // Box mode takes the triangle's screen box: the far corner of the box is outside the triangle.
    EXPECT_FALSE(PickAt(picker, mesh, 74, 74));
    // The slanted edge is the line x + y = 125. The point (74, 74) sums to 148 and lies beyond it,
    // yet still inside the box from 50 to 75.
    EXPECT_TRUE(PickAt(picker, mesh, 74, 74, false, true));
    EXPECT_FALSE(PickAt(picker, mesh, 80, 55, false, true));
}

TEST(ModelPickerTest, TrianglesWithAVertexBehindTheCameraAreSkipped)
{
    // w = z: vertices with z < 0 are behind the camera, z = 0 lies on its plane.
    math::Matrix4 camera;
    // These two entries route z into w and remove the usual constant 1.
    camera.m[2][3] = 1.0f;
    camera.m[3][3] = 0.0f;
    ModelPicker picker;
    picker.SetCamera(camera, 100.0f, 100.0f);

    TestPickMesh front;
    front.Triangle({-0.5f, -0.5f, 1}, {0.5f, -0.5f, 1}, {0, 0.5f, 1});
    EXPECT_TRUE(PickAt(picker, front, 50, 45));

    // For z = 0 the perspective division would divide by zero. For z = -1 it would give the finite
    // but false position (50, 25), so looking for infinities alone would miss that case.
    for (float z : {-1.0f, 0.0f}) {
        TestPickMesh behind;
        behind.Triangle({-0.5f, -0.5f, 1}, {0.5f, -0.5f, 1}, {0, 0.5f, z});
        // Another triangle keeps the screen rectangle around the pick point.
        behind.Triangle({-0.9f, -0.9f, 1}, {-0.8f, -0.9f, 1}, {-0.9f, 0.9f, 1});
        behind.Triangle({0.9f, 0.9f, 1}, {0.8f, 0.9f, 1}, {0.9f, -0.9f, 1});
        EXPECT_FALSE(PickAt(picker, behind, 50, 45)) << z;
        // The third vertex carries the mark of a vertex that did not project; nothing is infinite.
        ASSERT_EQ(picker.projected.size(), 18u);
        EXPECT_TRUE(std::isnan(picker.projected[4]) && std::isnan(picker.projected[5])) << z;
        for (float value : picker.projected)
            EXPECT_FALSE(std::isinf(value));
    }
}

TEST(ModelPickerTest, SegmentsPickOnlyWhenTheyCrossAnEdge)
{
    TestPickMesh mesh;
    mesh.Triangle({-0.8f, -0.8f, 0}, {0.8f, -0.8f, 0}, {0, 0.8f, 0});  // pixels (10,10) (90,10) (50,90)
    ModelPicker picker = FlatPicker();
    const PickMesh view = mesh.View();
    const auto pickSegment = [&](PickSegment s) {
        picker.SetPickSegment(s);
        return picker.IsModelPicked(math::Matrix4{}, std::span(&view, 1), false, false, -1);
    };
    // A segment is compared with the edges, not with the area, so one that stays inside picks
    // nothing.
    EXPECT_FALSE(pickSegment({45, 30, 55, 35}));  // wholly inside
    EXPECT_TRUE(pickSegment({50, 30, 50, 5}));    // through the bottom edge
    EXPECT_TRUE(pickSegment({0, 50, 100, 50}));   // across the whole triangle
    EXPECT_FALSE(pickSegment({0, 95, 5, 99}));    // outside the rectangle
    // The right edge is at x = 55 for y = 80 and at x = 65 for y = 60, so this segment passes to
    // the right of it.
    EXPECT_FALSE(pickSegment({80, 80, 95, 60}));  // in the rectangle, beside the triangle
}

TEST(ModelPickerTest, BoundsOnlyPicksBetweenTrianglesUnlessTheShortcutIsOff)
{
    TestPickMesh mesh;
    mesh.Triangle({-0.8f, -0.8f, 0}, {-0.6f, -0.8f, 0}, {-0.8f, -0.6f, 0});
    mesh.Triangle({0.8f, 0.8f, 0}, {0.6f, 0.8f, 0}, {0.8f, 0.6f, 0});
    ModelPicker picker = FlatPicker();
    EXPECT_FALSE(PickAt(picker, mesh, 50, 50));
    // The rectangle around both triangles, pixels 10 to 90, is enough for a pick here.
    EXPECT_TRUE(PickAt(picker, mesh, 50, 50, true));
    EXPECT_FALSE(PickAt(picker, mesh, 95, 50, true));  // outside the rectangle
    // Makes a bounds-only request test triangles again: (50, 50) stops picking, while (12, 12)
    // lies inside the first triangle and still picks.
    picker.noBoundsShortcut = true;
    EXPECT_FALSE(PickAt(picker, mesh, 50, 50, true));
    EXPECT_TRUE(PickAt(picker, mesh, 12, 12, true));
}

TEST(ModelPickerTest, GroupKeysSelectTheirRangesAndHiddenMeshesAreSkipped)
{
    TestPickMesh mesh;
    mesh.Triangle({-0.8f, -0.8f, 0}, {-0.2f, -0.8f, 0}, {-0.8f, -0.2f, 0});
    mesh.Triangle({0.2f, 0.2f, 0}, {0.8f, 0.2f, 0}, {0.2f, 0.8f, 0});
    // Each group has a key and two ranges whose end is exclusive. The two ranges agree because Add
    // appends one index per vertex: 0 to 3 is the first triangle, 3 to 6 the second.
    mesh.groups = {{7, 0, 3, 0, 3}, {9, 3, 6, 3, 6}};
    ModelPicker picker = FlatPicker();
    EXPECT_TRUE(PickAt(picker, mesh, 20, 20, false, false, 7));
    EXPECT_FALSE(PickAt(picker, mesh, 70, 70, false, false, 7));
    EXPECT_TRUE(PickAt(picker, mesh, 70, 70, false, false, 9));
    EXPECT_FALSE(PickAt(picker, mesh, 20, 20, false, false, 5));
    // An unknown key picks nothing, and asking for bounds only does not get around that.
    EXPECT_FALSE(PickAt(picker, mesh, 20, 20, true, false, 5));
    EXPECT_TRUE(PickAt(picker, mesh, 20, 20, false, false, -1));

    PickMesh hidden = mesh.View();
    hidden.hidden = true;
    // This point picks the first triangle when the mesh is visible, so the hidden flag alone
    // decides the result.
    picker.SetPickPoint(20, 20);
    EXPECT_FALSE(picker.IsModelPicked(math::Matrix4{}, std::span(&hidden, 1), false, false, -1));
}

TEST(ModelPickerTest, BoneMatricesMoveTheTriangles)
{
    TestPickMesh mesh;
    mesh.Triangle({-0.5f, -0.5f, 0}, {-0.3f, -0.5f, 0}, {-0.5f, -0.3f, 0}, 1);
    // Bone 0 identity; bone 1 turns a quarter about z (x -> y, y -> -x) and moves by (0.2, 0, 0).
    mesh.bones = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  //
                  0, 1, 0, -1, 0, 0, 0, 0, 1, 0.2f, 0, 0};
    ModelPicker picker = FlatPicker();
    // Unposed the triangle covers about (28, 28); posed its corners are (0.7, -0.5) (0.7, -0.3)
    // (0.5, -0.5): pixels (85,25) (85,35) (75,25).
    EXPECT_FALSE(PickAt(picker, mesh, 28, 28));
    EXPECT_TRUE(PickAt(picker, mesh, 82, 27));
    // The model matrix comes first: moved up by 0.4 the posed triangle follows.
    picker.SetPickPoint(82, 47);
    const PickMesh view = mesh.View();
    math::Matrix4 up;
    // Raises the posed triangle by 20 pixels. If the shift were applied before the bone's quarter
    // turn, it would move the triangle 20 pixels towards smaller x and the pick would miss.
    up.m[3][1] = 0.4f;
    EXPECT_TRUE(picker.IsModelPicked(up, std::span(&view, 1), false, false, -1));
}

TEST(ModelPickerTest, SegmentTests)
{
    struct Case {
        PickSegment a;
        PickSegment b;
        bool expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {0, 10, 10, 0}, true},   // crossing
        {{0, 0, 10, 0}, {0, 1, 10, 1}, false},    // parallel
        {{0, 0, 10, 0}, {5, 0, 15, 0}, true},     // collinear, overlapping
        {{0, 0, 10, 0}, {11, 0, 15, 0}, false},   // collinear, apart
        {{0, 0, 10, 0}, {10, 0, 10, 5}, true},    // touching at an end
        {{0, 0, 10, 0}, {5, 1, 5, 5}, false},     // would meet only when extended
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelPicker::SegmentsIntersect(c.a, c.b), c.expected) << c.a.x0 << "," << c.b.x0 << "," << c.b.y0;
        // The answer must not depend on which segment is given first.
        EXPECT_EQ(ModelPicker::SegmentsIntersect(c.b, c.a), c.expected);
    }
    // Position and size, so the rectangle spans 10 to 20 on both axes.
    const PickRect rect{10, 10, 10, 10};
    EXPECT_TRUE(ModelPicker::SegmentIntersectsRect(rect, {12, 12, 30, 30}));   // one end inside
    EXPECT_TRUE(ModelPicker::SegmentIntersectsRect(rect, {0, 15, 30, 15}));    // straight through
    // This segment follows y = x + 10 and meets the rectangle only at the point (10, 20), so
    // touching counts.
    EXPECT_TRUE(ModelPicker::SegmentIntersectsRect(rect, {5, 15, 15, 25}));    // across a corner
    EXPECT_FALSE(ModelPicker::SegmentIntersectsRect(rect, {0, 0, 5, 30}));     // beyond the left side
    EXPECT_FALSE(ModelPicker::SegmentIntersectsRect(rect, {0, 19, 9, 31}));    // past the corner
}

// Reference: project in double precision and rasterise each triangle by its barycentric
// coordinates; points closer than 0.01 pixel to an edge are left out of the comparison.
TEST(ModelPickerTest, AgreesWithAReferenceRasteriserOnRandomPoints)
{
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(126);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    TestPickMesh mesh;
    for (int t = 0; t < 40; ++t) {
        const float cx = coordinate(random), cy = coordinate(random), cz = coordinate(random) * 0.5f;
        std::array<float, 3> corners[3];
        for (auto& corner : corners)
            corner = {cx + coordinate(random) * 0.3f, cy + coordinate(random) * 0.3f, cz + coordinate(random) * 0.3f};
        mesh.Triangle(corners[0], corners[1], corners[2]);
    }
    math::Matrix4 view;
    math::Matrix4 projection;
    math::LookAtMatrix(view, {0.3f, 0.5f, -4.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f);
    math::PerspectiveMatrix(projection, 0.9f, 1.25f, 0.5f, 50.0f, true);
    math::Matrix4 camera;
    MultiplyPickMatrices(camera, view, projection);
    math::Matrix4 model;
    // The entries 0.8 and 0.6 form a pure rotation about y, since 0.64 + 0.36 = 1.
    model.m[0][0] = 0.8f;
    model.m[0][2] = 0.6f;
    model.m[2][0] = -0.6f;
    model.m[2][2] = 0.8f;
    model.m[3][0] = 0.1f;
    constexpr double kWidth = 640.0, kHeight = 512.0;

    // The reference projection, in doubles.
    std::vector<std::array<double, 2>> screen;
    for (const TestPickMesh::Vertex& v : mesh.vertices) {
        // Starts from the stored 16-bit values, so the rounding done in Add affects both sides
        // alike.
        const double p[3] = {v.x * 0.01, v.y * 0.01, v.z * 0.01};
        double world[4], clip[4];
        for (int j = 0; j < 4; ++j)
            world[j] = p[0] * model.m[0][j] + p[1] * model.m[1][j] + p[2] * model.m[2][j] + model.m[3][j];
        for (int j = 0; j < 4; ++j)
            clip[j] = world[0] * camera.m[0][j] + world[1] * camera.m[1][j] + world[2] * camera.m[2][j] +
                      world[3] * camera.m[3][j];
        // The reference does not handle points behind the camera, so the scene has to keep w
        // positive.
        ASSERT_GT(clip[3], 0.0);
        screen.push_back({kWidth * 0.5 * (clip[0] / clip[3] + 1.0), kHeight * 0.5 * (clip[1] / clip[3] + 1.0)});
    }
    const auto edgeDistance = [](std::array<double, 2> a, std::array<double, 2> b, double x, double y) {
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        // Clamping t measures to the segment rather than to its endless line. For the edge (0,0)
        // to (10,0) and the point (13,4), t = 1.3 becomes 1 and the distance is 5.
        const double t = std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(x - a[0] - t * dx, y - a[1] - t * dy);
    };

    ModelPicker picker;
    picker.SetCamera(camera, static_cast<float>(kWidth), static_cast<float>(kHeight));
    const PickMesh pickMesh = mesh.View();
    std::uniform_real_distribution<float> px(0.0f, static_cast<float>(kWidth));
    std::uniform_real_distribution<float> py(0.0f, static_cast<float>(kHeight));
    int compared = 0, inside = 0;
    for (int n = 0; n < 10000; ++n) {
        const float x = px(random), y = py(random);
        bool covered = false, nearEdge = false;
        for (std::size_t t = 0; t < screen.size(); t += 3) {
            const auto &a = screen[t], &b = screen[t + 1], &c = screen[t + 2];
            // Twice the signed area. Dividing by it makes the signs of u and v independent of the
            // winding, and the strict tests below leave edges out as point mode does.
            const double area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
            const double u = ((b[0] - x) * (c[1] - y) - (c[0] - x) * (b[1] - y)) / area;
            const double v = ((c[0] - x) * (a[1] - y) - (a[0] - x) * (c[1] - y)) / area;
            covered = covered || (u > 0 && v > 0 && 1.0 - u - v > 0);
            nearEdge = nearEdge || edgeDistance(a, b, x, y) < 0.01 || edgeDistance(b, c, x, y) < 0.01 ||
                       edgeDistance(c, a, x, y) < 0.01;
        }
        if (nearEdge)
            continue;
        ++compared;
        inside += covered ? 1 : 0;
        picker.SetPickPoint(x, y);
        ASSERT_EQ(picker.IsModelPicked(model, std::span(&pickMesh, 1), false, false, -1), covered) << x << "," << y;
    }
    // These limits keep the comparison meaningful: fewer than 100 points may be skipped, and hits
    // and misses must each number more than 500.
    EXPECT_GT(compared, 9900);
    EXPECT_GT(inside, 500);
    EXPECT_LT(inside, compared - 500);
}

}  // namespace
}  // namespace kor::graphics
