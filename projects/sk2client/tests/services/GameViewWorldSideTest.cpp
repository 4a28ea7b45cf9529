#include "sk2client/services/GameViewWorldSide.h"

#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "game/forgeline5/world/scene/OcclusionQuery.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/WorldObjectQuery.h"
#include "graphics/models/Model.h"
#include "graphics/models/StaticBatch.h"
#include "graphics/models/testing/GeometryBuilder.h"
#include "sk2client/client/OptionWiring.h"
#include "sk2client/services/GroundItemSide.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/testing/ShellFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>

namespace kor {
namespace {

// A view that maps 1,000 world units to the whole clip range in x and y and takes w from 1 (or
// from z with behind set, so that a point at negative z lies behind the camera).
math::Matrix4 PickTestView(bool fromDepth)
{
    math::Matrix4 view;
    view.m[0][0] = 0.001f;
    view.m[1][1] = 0.001f;
    if (fromDepth) {
        view.m[2][3] = 1.0f;
        view.m[3][3] = 0.0f;
    }
    return view;
}

TEST(GameViewWorldSideTest, AStandingFigureIsACapsuleFromItsFeetToItsHeadInTargetPixels)
{
    const auto shape = StandingPickShape({0.0f, 0.0f, 0.0f}, 1, PickTestView(false), 200, 100);
    ASSERT_TRUE(shape);
    EXPECT_TRUE(shape->capsule);
    EXPECT_FLOAT_EQ(shape->x0, 100.0f);
    EXPECT_FLOAT_EQ(shape->y0, 50.0f);  // y from the bottom
    EXPECT_FLOAT_EQ(shape->x1, 100.0f);
    EXPECT_NEAR(shape->y1, 60.0f, 1e-4f);  // 200 units up
    EXPECT_NEAR(shape->radius, 10.0f / 3.0f, 1e-4f);
    // A two-tile NPC stands twice as high; a far one keeps a radius of 2 pixels.
    const auto large = StandingPickShape({500.0f, 0.0f, 0.0f}, 2, PickTestView(false), 200, 100);
    ASSERT_TRUE(large);
    EXPECT_FLOAT_EQ(large->x0, 150.0f);
    EXPECT_NEAR(large->y1, 70.0f, 1e-4f);
    const auto far = StandingPickShape({0.0f, 0.0f, 0.0f}, 1, PickTestView(false), 20, 10);
    ASSERT_TRUE(far);
    EXPECT_FLOAT_EQ(far->radius, 2.0f);
}

TEST(GameViewWorldSideTest, NoShapeBehindTheCameraForAnEmptyTargetOrANonFinitePoint)
{
    EXPECT_TRUE(StandingPickShape({0.0f, 0.0f, 5.0f}, 1, PickTestView(true), 200, 100));
    EXPECT_FALSE(StandingPickShape({0.0f, 0.0f, -5.0f}, 1, PickTestView(true), 200, 100));
    EXPECT_FALSE(StandingPickShape({0.0f, 0.0f, 0.0f}, 1, PickTestView(false), 0, 100));
    EXPECT_FALSE(StandingPickShape({0.0f, 0.0f, 0.0f}, 1, PickTestView(false), 200, -1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(StandingPickShape({nan, 0.0f, 0.0f}, 1, PickTestView(false), 200, 100));
    EXPECT_FALSE(StandingPickShape({std::numeric_limits<float>::infinity(), 0.0f, 0.0f}, 1, PickTestView(false), 200,
                                   100));
}

// A perspective view with its near plane at depth 1: x and y scaled by 0.01, w the depth and z / w
// from -1 at the near plane towards 1.
math::Matrix4 PickPerspectiveView()
{
    math::Matrix4 view;
    view.m[0][0] = 0.01f;
    view.m[1][1] = 0.01f;
    view.m[3][2] = -2.0f;
    view.m[2][3] = 1.0f;
    view.m[3][3] = 0.0f;
    return view;
}

// A figure between the eye and the near plane would project far outside the view with a capsule
// covering all of it: it has no shape, as one behind the camera.
TEST(GameViewWorldSideTest, AStandingFigureBeforeTheNearPlaneHasNoShape)
{
    EXPECT_TRUE(StandingPickShape({0.0f, 0.0f, 5.0f}, 1, PickPerspectiveView(), 200, 100));
    EXPECT_TRUE(StandingPickShape({0.0f, 0.0f, 1.0f}, 1, PickPerspectiveView(), 200, 100));
    EXPECT_FALSE(StandingPickShape({0.0f, 0.0f, 0.5f}, 1, PickPerspectiveView(), 200, 100));
    EXPECT_FALSE(StandingPickShape({0.0f, 0.0f, 0.01f}, 1, PickPerspectiveView(), 200, 100));
}

// A figure drawn with a model is picked by the upright capsule of its box: the box's vertical
// centre line, its radius half the box's wider side at the nearer end, in target pixels from the
// bottom. A box 100 wide and 200 high at depth 5 covers 100 +- 10 across and 50 to 70 up.
TEST(GameViewWorldSideTest, AModelsPickShapeIsTheUprightCapsuleOfItsBox)
{
    const math::AABB box{{-50.0f, 0.0f, -30.0f + 5.0f}, {50.0f, 200.0f, 30.0f + 5.0f}};
    const auto shape = ModelPickShape(box, PickPerspectiveView(), PickPerspectiveView(), 200, 100);
    ASSERT_TRUE(shape);
    EXPECT_TRUE(shape->capsule);
    EXPECT_FLOAT_EQ(shape->x0, 100.0f);
    EXPECT_FLOAT_EQ(shape->y0, 50.0f);
    EXPECT_FLOAT_EQ(shape->x1, 100.0f);
    EXPECT_FLOAT_EQ(shape->y1, 70.0f);
    EXPECT_FLOAT_EQ(shape->radius, 10.0f);
    // Before the near plane, behind the camera and for an empty box there is none.
    const math::AABB near{{-50.0f, 0.0f, 0.4f}, {50.0f, 200.0f, 0.6f}};
    EXPECT_FALSE(ModelPickShape(near, PickPerspectiveView(), PickPerspectiveView(), 200, 100));
    const math::AABB behind{{-50.0f, 0.0f, -6.0f}, {50.0f, 200.0f, -4.0f}};
    EXPECT_FALSE(ModelPickShape(behind, PickPerspectiveView(), PickPerspectiveView(), 200, 100));
    EXPECT_FALSE(ModelPickShape(math::AABB::Empty(), PickPerspectiveView(), PickPerspectiveView(), 200, 100));
    EXPECT_FALSE(ModelPickShape(box, PickPerspectiveView(), PickPerspectiveView(), 0, 100));
}

// A box projects to the hull of its corners: the test view drops depth, so a cube 200 units wide
// covers pixels 90 to 110 across and 45 to 55 up of a 200 x 100 view.
TEST(GameViewWorldSideTest, ABoxOutlineIsTheHullOfItsProjectedCorners)
{
    const math::AABB cube{{-100.0f, -100.0f, -100.0f}, {100.0f, 100.0f, 100.0f}};
    const std::optional<PickOutline> outline = ProjectedBoxOutline(cube, PickTestView(false), 200, 100);
    ASSERT_TRUE(outline);
    EXPECT_THAT(*outline, ::testing::UnorderedElementsAre(std::array<float, 2>{90.0f, 45.0f},
                                                          std::array<float, 2>{110.0f, 45.0f},
                                                          std::array<float, 2>{110.0f, 55.0f},
                                                          std::array<float, 2>{90.0f, 55.0f}));
    // A corner behind the camera, an empty box, an empty view or a non-finite corner: no outline.
    const math::AABB across{{-1.0f, -1.0f, -5.0f}, {1.0f, 1.0f, 5.0f}};
    EXPECT_FALSE(ProjectedBoxOutline(across, PickTestView(true), 200, 100));
    EXPECT_TRUE(ProjectedBoxOutline({{-1.0f, -1.0f, 1.0f}, {1.0f, 1.0f, 5.0f}}, PickTestView(true), 200, 100));
    EXPECT_FALSE(ProjectedBoxOutline(math::AABB::Empty(), PickTestView(false), 200, 100));
    EXPECT_FALSE(ProjectedBoxOutline(cube, PickTestView(false), 0, 100));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ProjectedBoxOutline({{nan, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}}, PickTestView(false), 200, 100));
}

// The ray under a pixel runs from the near plane to the far plane through what the pixel shows: the
// centre of a flat view's upper right quarter is (500, 500), and a point in depth projects back onto
// its ray. A projection without an inverse or an empty view gives none.
TEST(GameViewWorldSideTest, ThePointersRayPassesThroughWhatThePixelShows)
{
    const std::optional<PointerRay> flat = PointerRayOf(PickTestView(false), 150.0f, 75.0f, 200, 100);
    ASSERT_TRUE(flat);
    EXPECT_NEAR(flat->origin.x, 500.0f, 1e-3f);
    EXPECT_NEAR(flat->origin.y, 500.0f, 1e-3f);
    EXPECT_NEAR(flat->origin.z, -1.0f, 1e-6f);
    EXPECT_NEAR(flat->direction.z, 2.0f, 1e-6f);

    math::Matrix4 depth = PickTestView(false);
    depth.m[2][2] = 2.0f;
    depth.m[2][3] = 1.0f;
    depth.m[3][2] = -10.0f;
    depth.m[3][3] = 0.0f;
    const math::Vector3 point{200.0f, 100.0f, 50.0f};
    const float pixelX = (0.001f * point.x / point.z + 1.0f) * 0.5f * 200.0f;
    const float pixelY = (0.001f * point.y / point.z + 1.0f) * 0.5f * 100.0f;
    const std::optional<PointerRay> ray = PointerRayOf(depth, pixelX, pixelY, 200, 100);
    ASSERT_TRUE(ray);
    const math::Vector3 toPoint = point - ray->origin;
    const math::Vector3 across = math::Cross(toPoint, ray->direction);
    EXPECT_LT(across.Length() / ray->direction.Length(), 0.01f) << "the point lies on the ray";
    EXPECT_GT(math::Dot(toPoint, ray->direction), 0.0f) << "ahead of the near plane";

    EXPECT_FALSE(PointerRayOf(PickTestView(true), 100.0f, 50.0f, 200, 100));
    EXPECT_FALSE(PointerRayOf(PickTestView(false), 100.0f, 50.0f, 0, 100));
}

// A point or segment query of the pick shape and whether it should meet the target.
struct OcclusionCase {
    graphics::OcclusionQuery::Mode mode;
    float x0, y0, x1, y1;
    bool hit;
};

void ExpectOcclusion(SceneryPickTarget& target, std::span<const OcclusionCase> cases)
{
    for (const OcclusionCase& c : cases) {
        graphics::OcclusionQuery query;
        query.mode = c.mode;
        query.x0 = c.x0;
        query.y0 = c.y0;
        query.x1 = c.x1;
        query.y1 = c.y1;
        EXPECT_EQ(target.TestOcclusion(query), c.hit) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

// With its drawn model's triangles kept, a scenery target is under the pointer only on them: the
// middle of its outline, between two triangles, is not. The triangles stand in the cube's outer
// thirds: pixels 90-96 and 104-110 across, 45-55 up.
TEST(GameViewWorldSideTest, ASceneryTargetWithItsTrianglesIsPickedOnThemAlone)
{
    const math::AABB cube{{-100.0f, -100.0f, -100.0f}, {100.0f, 100.0f, 100.0f}};
    SceneryPickTarget target(0, 0, cube, *ProjectedBoxOutline(cube, PickTestView(false), 200, 100));
    // Positions x, y, z and the bone and label bytes.
    const std::int16_t vertices[6][4] = {{-100, -100, 0, 0}, {-40, -100, 0, 0}, {-70, 100, 0, 0},
                                         {40, -100, 0, 0},   {100, -100, 0, 0}, {70, 100, 0, 0}};
    const std::uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    auto pick = std::make_shared<KeptModelPick>();
    graphics::PickMesh& mesh = pick->meshes.meshes.emplace_back();
    mesh.vertexData = reinterpret_cast<const std::uint8_t*>(vertices);
    mesh.vertexStride = sizeof(vertices[0]);
    mesh.vertexCount = 6;
    mesh.indices = indices;
    pick->viewProjection = PickTestView(false);
    pick->width = 200.0f;
    pick->height = 100.0f;
    target.modelPick = pick;
    const OcclusionCase cases[] = {
        {graphics::OcclusionQuery::kPoint, 93.0f, 48.0f, 0.0f, 0.0f, true},
        {graphics::OcclusionQuery::kPoint, 107.0f, 48.0f, 0.0f, 0.0f, true},
        {graphics::OcclusionQuery::kPoint, 100.0f, 50.0f, 0.0f, 0.0f, false},    // inside the outline
        {graphics::OcclusionQuery::kSegment, 100.0f, 50.0f, 100.0f, 54.0f, false},
        {graphics::OcclusionQuery::kSegment, 100.0f, 47.0f, 92.0f, 47.0f, true},  // across an edge
    };
    ExpectOcclusion(target, cases);
}

// A placed model of one primitive: triangles (three x, y corners each, at depth 0) moved by dx in
// x, its one draw range under key; positions in floats, as a batch merges them.
std::unique_ptr<graphics::Model> PlacedTriangles(std::initializer_list<std::array<float, 6>> triangles, float dx,
                                                 std::int32_t key)
{
    auto model = std::make_unique<graphics::Model>();
    model->loadState = 1;
    kor::shared_ptr<graphics::PrimitiveData> data = graphics::PrimitiveData::Make();
    data->geometry = graphics::PrimitiveGeometry::Make();
    graphics::PrimitiveGeometry& g = *data->geometry;
    for (const std::array<float, 6>& corners : triangles)
        for (std::size_t i = 0; i < 6; i += 2) {
            g.indices.push_back(static_cast<std::uint16_t>(g.positions.size()));
            graphics::VertexPosition p;
            p.x = corners[i] + dx;
            p.y = corners[i + 1];
            g.positions.push_back(p);
            g.vertices.emplace_back();
        }
    g.ComputeBounds();
    model->AddLodMesh().AddPrimitive(std::move(data)).SetSingleRange(key, 0, 5);
    model->ComputeBounds();
    return model;
}

// The members of a merged batch are picked on their own triangles of the merged model, which the
// group's node places: member 0x101 is two triangles apart, member 0x202 one between them, lower
// down. With 1 world unit 0.4 pixels across and 0.2 up (centre 100, 50), 0x101 covers pixels 60-84
// and 116-140, 0x202 92-108 across and 30-46 up. A point in the gap of 0x101 is in its box but not
// on it.
TEST(GameViewWorldSideTest, BatchMembersArePickedOnTheirOwnTrianglesOfTheMergedModel)
{
    // The merged model stands 1,000 units to the right; the group's node brings it back.
    const std::unique_ptr<graphics::Model> parts =
        PlacedTriangles({{-100, -100, -40, -100, -70, 100}, {40, -100, 100, -100, 70, 100}}, 1000.0f, 0x101);
    const std::unique_ptr<graphics::Model> middle = PlacedTriangles({{-20, -100, 20, -100, 0, -20}}, 1000.0f, 0x202);
    graphics::Model merged;
    graphics::StaticBatchBuilder builder;
    builder.Begin(&merged);
    builder.Add(*parts, nullptr);
    builder.Add(*middle, nullptr);
    builder.Finish();
    ASSERT_EQ(merged.lodMeshes.at(0)->primitives.size(), 1u) << "one merged primitive";
    math::Matrix4 node;
    node.m[3][0] = -1000.0f;
    math::Matrix4 view;
    view.m[0][0] = 0.004f;
    view.m[1][1] = 0.004f;
    // Until its upload has made the 16-bit positions, the merged model's triangles are not read.
    EXPECT_EQ(KeepSceneryModelPick(merged, node, view, 200, 100), nullptr);
    for (const graphics::LodPrimitiveHandle& primitive : merged.lodMeshes[0]->primitives) {
        primitive->GetGeometry()->ComputeBounds();
        primitive->GetGeometry()->QuantisePositions();
    }
    merged.loadState = graphics::Model::kReady;
    const std::shared_ptr<const KeptModelPick> pick = KeepSceneryModelPick(merged, node, view, 200, 100);
    ASSERT_NE(pick, nullptr);

    const auto target = [&](const math::AABB& box, std::int32_t key) {
        auto made = std::make_unique<SceneryPickTarget>(12, 0, box, *ProjectedBoxOutline(box, view, 200, 100));
        made->KeepModelPick(pick, key);
        return made;
    };
    const std::unique_ptr<SceneryPickTarget> partsTarget =
        target({{-100.0f, -100.0f, -1.0f}, {100.0f, 100.0f, 1.0f}}, 0x101);
    const std::unique_ptr<SceneryPickTarget> middleTarget =
        target({{-20.0f, -100.0f, -1.0f}, {20.0f, -20.0f, 1.0f}}, 0x202);
    using Q = graphics::OcclusionQuery;
    const OcclusionCase onParts[] = {
        {Q::kPoint, 72.0f, 40.0f, 0.0f, 0.0f, true},
        {Q::kPoint, 128.0f, 40.0f, 0.0f, 0.0f, true},
        {Q::kPoint, 100.0f, 60.0f, 0.0f, 0.0f, false},  // the gap
        {Q::kPoint, 100.0f, 36.0f, 0.0f, 0.0f, false},  // the other member's triangle
        {Q::kSegment, 100.0f, 36.0f, 100.0f, 60.0f, false},
        {Q::kSegment, 100.0f, 60.0f, 130.0f, 60.0f, true},  // into the right part
    };
    ExpectOcclusion(*partsTarget, onParts);
    const OcclusionCase onMiddle[] = {
        {Q::kPoint, 100.0f, 36.0f, 0.0f, 0.0f, true},
        {Q::kPoint, 72.0f, 40.0f, 0.0f, 0.0f, false},
    };
    ExpectOcclusion(*middleTarget, onMiddle);
    // A member without triangles in the merged model's primitives (drawn as camera-facing quads)
    // keeps its outline.
    const std::unique_ptr<SceneryPickTarget> quadsTarget =
        target({{-100.0f, -100.0f, -1.0f}, {100.0f, 100.0f, 1.0f}}, 0x303);
    EXPECT_EQ(quadsTarget->modelPick, nullptr);
    const OcclusionCase onQuads[] = {{Q::kPoint, 100.0f, 60.0f, 0.0f, 0.0f, true}};
    ExpectOcclusion(*quadsTarget, onQuads);
}

// An animated object is picked on its model as posed: bone slot 1, which every vertex of its cube
// (half size 100) hangs on, moves it 200 units to the right: 80 pixels.
TEST(GameViewWorldSideTest, AnAnimatedSceneryModelIsPickedOnItsPosedTriangles)
{
    graphics::testing::GeometryBuilder cube;
    cube.AddCube(100.0f);
    for (std::uint32_t v = 0; v < cube.Level().size(); ++v)
        cube.SetBone(v, 40);
    graphics::Model model;
    kor::shared_ptr<graphics::PrimitiveData> data = graphics::PrimitiveData::Make();
    data->geometry = graphics::PrimitiveGeometry::Make();
    ASSERT_EQ(data->geometry->Decode(cube.PrimitiveBlock(), graphics::kPrimitiveFlag_Bones, cube.Level()),
              graphics::PrimitiveDecode::Ok);
    data->geometry->ComputeBounds();
    data->geometry->QuantisePositions();
    graphics::LodPrimitive& primitive = model.AddLodMesh().AddPrimitive(std::move(data));
    primitive.SetSingleRange(5, 0, -1);
    game::SkeletalPose& pose = primitive.skinning.pose;
    pose.Resize(2, 0, 0);
    pose.Bone(1)[9] = 200.0f;
    int animation = 0;
    primitive.skinning.animationSource = &animation;
    model.animationPrepared = true;
    model.loadState = graphics::Model::kReady;

    math::Matrix4 view;
    view.m[0][0] = 0.004f;
    view.m[1][1] = 0.004f;
    const std::shared_ptr<const KeptModelPick> pick = KeepSceneryModelPick(model, math::Matrix4{}, view, 200, 100);
    ASSERT_NE(pick, nullptr);
    const math::AABB box{{-100.0f, -100.0f, -100.0f}, {300.0f, 100.0f, 100.0f}};
    SceneryPickTarget target(0, 0, box, *ProjectedBoxOutline(box, view, 200, 100));
    target.modelPick = pick;
    using Q = graphics::OcclusionQuery;
    const OcclusionCase cases[] = {
        {Q::kPoint, 170.0f, 50.0f, 0.0f, 0.0f, true},
        {Q::kPoint, 100.0f, 50.0f, 0.0f, 0.0f, false},  // where it stands at rest
    };
    ExpectOcclusion(target, cases);
}

// A scenery target's screen shape is the circle around its outline; its precise test asks whether
// the point, or a segment of the pick shape, meets the outline.
TEST(GameViewWorldSideTest, ASceneryTargetsPreciseTestMeetsItsOutline)
{
    const math::AABB cube{{-100.0f, -100.0f, -100.0f}, {100.0f, 100.0f, 100.0f}};
    SceneryPickTarget target(12, 1, cube, *ProjectedBoxOutline(cube, PickTestView(false), 200, 100));
    game::SceneObject::ScreenShape shape;
    ASSERT_TRUE(target.GetScreenShape(shape));
    EXPECT_FALSE(shape.capsule);
    EXPECT_FLOAT_EQ(shape.x0, 100.0f);
    EXPECT_FLOAT_EQ(shape.y0, 50.0f);
    EXPECT_FLOAT_EQ(shape.radius, std::hypot(10.0f, 5.0f));
    EXPECT_TRUE(target.IsOccluder());
    EXPECT_EQ(target.GetLevel(), 1);
    const OcclusionCase cases[] = {
        {graphics::OcclusionQuery::kPoint, 100.0f, 50.0f, 100.0f, 50.0f, true},
        {graphics::OcclusionQuery::kPoint, 110.0f, 55.0f, 110.0f, 55.0f, true},  // on the edge
        {graphics::OcclusionQuery::kPoint, 111.0f, 50.0f, 111.0f, 50.0f, false},
        {graphics::OcclusionQuery::kPoint, 80.0f, 50.0f, 120.0f, 50.0f, false},   // a point ignores the end
        {graphics::OcclusionQuery::kSegment, 80.0f, 50.0f, 120.0f, 50.0f, true},  // across, both ends out
        {graphics::OcclusionQuery::kSegment, 120.0f, 60.0f, 105.0f, 50.0f, true}, // the end inside
        {graphics::OcclusionQuery::kSegment, 80.0f, 40.0f, 85.0f, 60.0f, false},
        {graphics::OcclusionQuery::kSegment, 111.0f, 40.0f, 111.0f, 60.0f, false},
    };
    ExpectOcclusion(target, cases);
    // An empty outline is never picked.
    SceneryPickTarget none(12, 0, cube, {});
    EXPECT_FALSE(none.GetScreenShape(shape));
}

// Without a world, a scene manager or entity lists the menu's world answers empty and adds nothing.
TEST(GameViewWorldSideTest, WithoutAWorldNothingIsPickedOrFound)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    ProgramGameViewWorld world(host);
    EXPECT_EQ(world.GetSceneView(), nullptr);
    EXPECT_EQ(world.GetTileFlags(0, 10, 10), -1);
    EXPECT_EQ(world.GetGroundHeight(0, 5120, 5120), std::numeric_limits<std::int32_t>::min());
    EXPECT_FALSE(world.GetLocalPlayer());
    EXPECT_FALSE(world.GetNpcAt(0));
    std::vector<kor::shared_ptr<ui::GameViewEntity>> out;
    world.CollectInRect(1, ui::MenuSceneView{}, 10, 10, 320, 180, out);
    EXPECT_TRUE(out.empty());
    std::size_t players = 0;
    world.ForEachPlayer([&players](const kor::shared_ptr<ui::GameViewEntity>&) { ++players; });
    EXPECT_EQ(players, 0u);
    EXPECT_EQ(world.FindItemType(1), nullptr);
}

// The client-wide single-thread switch reaches the world's object query with every pick.
TEST(GameViewWorldSideTest, TheSingleThreadSwitchReachesTheObjectQuery)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    ProgramGameViewWorld world(host);
    std::vector<kor::shared_ptr<ui::GameViewEntity>> out;
    for (const bool on : {true, false}) {
        OptionSwitches::Get().singleThread = on;
        world.CollectInRect(1, ui::MenuSceneView{}, 10, 10, 320, 180, out);
        EXPECT_EQ(game::WorldObjectQuery::IsSingleThread(), on);
    }
}

// Piles are picked by their tile on the ground: a view that maps 10,000 units of x and z to the
// clip range in x and y puts tile (10, 10) at pixels 756 to 781.6 of a 1,000-pixel view (from the
// left and from the bottom).
TEST(GameViewWorldSideTest, ThePointerOverAPilesTileOnTheGroundPicksItsItems)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    ClientGroundItems items(host);
    host.groundItems = &items;
    items.map.AddItem({}, items.environment, {0, 10, 10}, 995, 1);
    items.map.AddItem({}, items.environment, {0, 10, 10}, 25, 1);
    items.map.AddItem({}, items.environment, {1, 10, 10}, 7, 1);
    items.map.AddItem({}, items.environment, {0, 12, 10}, 8, 1);
    math::Matrix4 view;
    view.m[0][0] = 0.0001f;
    view.m[1][1] = 0.0f;
    view.m[2][1] = 0.0001f;
    ProgramGameViewWorld world(host);
    std::vector<kor::shared_ptr<ui::GameViewEntity>> out;
    world.CollectPiles(0, 770.0f, 1000.0f - 770.0f, view, 1000, 1000, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->kind, 3);
    EXPECT_EQ(out[0]->level, 0);
    EXPECT_FLOAT_EQ(out[0]->x, 5376.0f);
    EXPECT_FLOAT_EQ(out[0]->z, 5376.0f);
    EXPECT_THAT(out[0]->items, ::testing::UnorderedElementsAre(995, 25));
    // The same pile keeps its menu entity while the pointer stays over it.
    std::vector<kor::shared_ptr<ui::GameViewEntity>> again;
    world.CollectPiles(0, 760.0f, 1000.0f - 780.0f, view, 1000, 1000, again);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].Get(), out[0].Get());
    // Beside the tile, on another level or in an empty view nothing is picked.
    std::vector<kor::shared_ptr<ui::GameViewEntity>> none;
    world.CollectPiles(0, 750.0f, 1000.0f - 770.0f, view, 1000, 1000, none);
    world.CollectPiles(2, 770.0f, 1000.0f - 770.0f, view, 1000, 1000, none);
    world.CollectPiles(0, 770.0f, 1000.0f - 770.0f, view, 0, 1000, none);
    EXPECT_TRUE(none.empty());
    items.map.Clear();
}

// A pile's models, wider than its tile: a box of 800 units a side on the tile's centre.
struct WidePileModel final : game::GroundItemModel {
    math::AABB GetLocalBounds() const override { return {{-400.0f, 0.0f, -400.0f}, {400.0f, 50.0f, 400.0f}}; }
};

// Flat ground at height 0, every item loaded with a wide model.
struct FlatPileGround final : game::GroundItemEnvironment {
    game::GroundItemInfo GetItem(std::int32_t) override { return {true, 1, 0, false}; }
    void BuildModel(std::int32_t, std::uint32_t, shared_ptr<game::GroundItemModel>& model) override
    {
        model = MakeShared<WidePileModel>();
    }
    shared_ptr<game::GroundItemModel> Instantiate(const game::GroundItemModel&) override
    {
        return MakeShared<WidePileModel>();
    }
    bool IsGroundReady(std::int32_t, std::int32_t) override { return true; }
    float GetGroundHeightAt(const game::Entity&, std::int32_t, std::int32_t, std::int32_t) override { return 0.0f; }
    std::int32_t GetEffectiveLevel(const game::Entity& entity, std::int32_t, std::int32_t) override
    {
        return entity.GetLevel();
    }
    std::int32_t GetRoofLevelBelow(std::int32_t, std::int32_t, std::int32_t) override { return 4; }
    bool OrientToGround(std::int32_t, const math::AABB&, math::Matrix4&) override { return true; }
    void CopySquareLighting(float, float, game::GroundItemModel&) override {}
    void AddModelToPrepare(const shared_ptr<game::GroundItemModel>&) override {}
};

// A drawn pile offers itself to the pick through its models' box: the pointer over the part of the
// box beyond the tile (pixels 748.8 to 788.8 of the view above, the tile 756 to 781.6) picks it,
// and the node takes the box relative to its matrix. A pile not drawn yet is not found there.
TEST(GameViewWorldSideTest, ADrawnPileIsPickedThroughItsModelsBox)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    ClientGroundItems items(host);
    host.groundItems = &items;
    FlatPileGround ground;
    const shared_ptr<game::WorldServices> world = game::testing::RootedWorld::Make();
    items.map.AddItem(world, ground, {0, 10, 10}, 995, 1);
    items.map.AddItem(world, ground, {0, 20, 10}, 995, 1);
    math::Matrix4 view;
    view.m[0][0] = 0.0001f;
    view.m[1][1] = 0.0f;
    view.m[2][1] = 0.0001f;
    ProgramGameViewWorld picker(host);
    std::vector<kor::shared_ptr<ui::GameViewEntity>> out;
    picker.CollectPiles(0, 751.0f, 1000.0f - 751.0f, view, 1000, 1000, out);
    EXPECT_TRUE(out.empty()) << "not drawn yet";

    items.map.Tick();  // the model
    items.map.Tick();  // the pile's copy
    game::GroundItemPile& pile = *items.map.Find({0, 10, 10});
    pile.PrepareModel();
    ASSERT_TRUE(pile.IsDrawable());
    picker.CollectPiles(0, 751.0f, 1000.0f - 751.0f, view, 1000, 1000, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FLOAT_EQ(out[0]->x, 5376.0f);
    const math::AABB& stored = pile.GetNode()->GetLocalBounds();
    EXPECT_FLOAT_EQ(stored.min.x, 256.0f - 400.0f);
    EXPECT_FLOAT_EQ(stored.max.z, 256.0f + 400.0f);
    // Beyond the box, nothing.
    std::vector<kor::shared_ptr<ui::GameViewEntity>> none;
    picker.CollectPiles(0, 747.0f, 1000.0f - 751.0f, view, 1000, 1000, none);
    EXPECT_TRUE(none.empty());
    items.map.Clear();
}

}  // namespace
}  // namespace kor
