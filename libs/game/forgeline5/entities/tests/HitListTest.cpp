/*
 * Checks how HitList grows its combined box as hits are added, and that Clear empties both hits
 * and box. A hit's own box counts in each case; its geometry box counts only with triangles and a
 * hit type that admits it.
 */
#include "game/forgeline5/entities/HitList.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

// The same range on each axis, so checking x for the maximum and y for the minimum is enough.
math::AABB Box(float x0, float x1)
{
    math::AABB box;
    box.min = {x0, x0, x0};
    box.max = {x1, x1, x1};
    return box;
}

HitRecord Hit(std::int32_t type, const math::AABB& box, std::optional<HitRecord::Geometry> geometry = std::nullopt)
{
    HitRecord hit;
    hit.hitType = type;
    hit.hitBox = box;
    hit.geometry = geometry;
    return hit;
}

TEST(HitListTest, TheCombinedBoxTakesHitBoxesAndGeometryThatCounts)
{
    struct Case {
        const char* name;
        HitRecord hit;
        float max;  // of the combined box after a first hit Box(0, 1)
    };
    const Case cases[] = {
        {"hit box only", Hit(2, Box(0, 3)), 3.0f},
        {"geometry of a type-2 hit", Hit(2, Box(0, 1), HitRecord::Geometry{Box(0, 9), 5, false}), 9.0f},
        {"scenery without the geometry flag", Hit(4, Box(0, 2), HitRecord::Geometry{Box(0, 9), 5, false}), 2.0f},
        {"scenery with it", Hit(4, Box(0, 2), HitRecord::Geometry{Box(0, 9), 5, true}), 9.0f},
        {"type 0 never has geometry", Hit(0, Box(0, 1), HitRecord::Geometry{Box(0, 9), 5, true}), 1.0f},
        {"no triangles", Hit(3, Box(0, 1), HitRecord::Geometry{Box(0, 9), 0, true}), 1.0f},
    };
    for (const Case& c : cases) {
        HitList list;
        EXPECT_TRUE(list.GetBounds().IsEmpty());
        list.AddHit(nullptr, 1, Hit(1, Box(0, 1)));
        // AddHit returns the stored record, with the key it was given filled in.
        HitRecord& added = list.AddHit(nullptr, 77, c.hit);
        EXPECT_EQ(added.key, 77) << c.name;
        EXPECT_EQ(list.GetBounds().max.x, c.max) << c.name;
        EXPECT_EQ(list.GetBounds().min.y, 0.0f) << c.name;
        EXPECT_EQ(list.GetBounds().radiusCache, -1.0f) << c.name;
        EXPECT_EQ(list.GetHits().size(), 2u);
    }
    HitList list;
    // The box reaches below zero, so Clear must make it empty again and not merely shrink it.
    list.AddHit(nullptr, 1, Hit(1, Box(-2, 1)));
    list.Clear();
    EXPECT_TRUE(list.GetHits().empty());
    EXPECT_TRUE(list.GetBounds().IsEmpty());
}

}  // namespace
}  // namespace kor::game
