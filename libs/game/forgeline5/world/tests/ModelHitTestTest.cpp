#include "game/forgeline5/world/ModelHitTest.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

struct FakeHitModel {
    bool hits = true;
};

using HitTest = std::function<bool(const FakeHitModel&, std::vector<math::Vector3>*, std::vector<math::Vector3>*)>;

// A test that hits at two points and gives a two-point hull, recording which lists it was handed.
HitTest PointTest(bool& gotPoints, bool& gotHull)
{
    return [&gotPoints, &gotHull](const FakeHitModel& model, std::vector<math::Vector3>* points,
                                  std::vector<math::Vector3>* hull) {
        gotPoints = points != nullptr;
        gotHull = hull != nullptr;
        if (points)
            *points = {{1, 2, 3}, {4, 5, 6}};
        if (hull)
            *hull = {{-10, 0, 0}, {20, 1, 1}};
        return model.hits;
    };
}

TEST(ModelHitTestTest, CollectedHitsTakeTheirPointsAndHull)
{
    FakeHitModel model;
    bool gotPoints = false, gotHull = false;
    // Without a collector: a hit, nothing handed to the test.
    EXPECT_TRUE(HitTestModel<FakeHitModel>(nullptr, nullptr, &model, 5, 0x18, 2, PointTest(gotPoints, gotHull)));
    EXPECT_FALSE(gotPoints || gotHull);
    // Without a model: never a hit.
    HitList hits;
    EXPECT_FALSE(HitTestModel<FakeHitModel>(&hits, nullptr, nullptr, 5, 0x18, 2, PointTest(gotPoints, gotHull)));

    EXPECT_TRUE(HitTestModel<FakeHitModel>(&hits, nullptr, &model, 5, 0x18, 2, PointTest(gotPoints, gotHull)));
    EXPECT_TRUE(gotPoints && gotHull);
    ASSERT_EQ(hits.GetHits().size(), 1u);
    EXPECT_EQ(hits.GetHits()[0].key, 5);
    EXPECT_EQ(hits.GetHits()[0].hitBox.max.z, 6.0f);
    EXPECT_EQ(hits.GetBounds().min.x, -10.0f);
    EXPECT_EQ(hits.GetBounds().max.x, 20.0f);

    // A kind-4 hull without its flag adds only the points' box.
    HitList boxOnly;
    EXPECT_TRUE(HitTestModel<FakeHitModel>(&boxOnly, nullptr, &model, 1, 0x18, 4, PointTest(gotPoints, gotHull)));
    EXPECT_EQ(boxOnly.GetBounds().min.x, 1.0f);
    EXPECT_EQ(boxOnly.GetBounds().max.x, 4.0f);
    // Only the points asked for.
    HitList pointsOnly;
    EXPECT_TRUE(HitTestModel<FakeHitModel>(&pointsOnly, nullptr, &model, 1, 0x08, 2, PointTest(gotPoints, gotHull)));
    EXPECT_TRUE(gotPoints);
    EXPECT_FALSE(gotHull);
    model.hits = false;
    EXPECT_FALSE(HitTestModel<FakeHitModel>(&pointsOnly, nullptr, &model, 1, 0x18, 2, PointTest(gotPoints, gotHull)));
    EXPECT_EQ(pointsOnly.GetHits().size(), 1u);
}

TEST(ModelHitTestTest, TheVisibilityCallbackWritesTheBoxTest)
{
    // Six planes of the box [-1, 1]^3, normals inward.
    const math::Plane planes[6] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, -1, 1}, {0, 0, 1, 1}};
    math::OBB box;
    box.halfExtents = {0.5f, 0.5f, 0.5f};
    std::uint8_t result[3] = {9, 9, 9};
    EXPECT_TRUE(graphics::TestBoxVisibility(nullptr, result, 0, box, 1, 0, planes));
    EXPECT_EQ(result[1], 1);
    box.centre = {5, 0, 0};
    EXPECT_FALSE(graphics::TestBoxVisibility(nullptr, result, 0, box, 2, 0, planes));
    EXPECT_EQ(result[2], 0);
    EXPECT_EQ(result[0], 9);
}

}  // namespace
}  // namespace kor::game
