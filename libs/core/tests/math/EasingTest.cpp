#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/math/Easing.h"

namespace kor::math {
namespace {

struct ReferenceValue {
    int selector;  // easing type or loop mode
    float input;
    double expected;
};

constexpr ReferenceValue kCurveValues[] = {
#define KOR_EASE_CASE(type, x, y) {type, static_cast<float>(x), y},
#include "EasingReference.inc"
#undef KOR_EASE_CASE
};

constexpr ReferenceValue kLoopValues[] = {
#define KOR_LOOP_CASE(mode, p, x) {mode, static_cast<float>(p), x},
#include "EasingReference.inc"
#undef KOR_LOOP_CASE
};

// Every curve against values computed in double precision by an independent script; the curves
// run in single precision, hence the tolerance.
TEST(EasingTest, CurvesMatchTheReference)
{
    int seen[kEaseTypeCount] = {};
    for (const ReferenceValue& c : kCurveValues) {
        EXPECT_NEAR(Ease(c.selector, c.input), c.expected, 2e-6) << "type " << c.selector << " at " << c.input;
        ++seen[c.selector];
    }
    for (int type = 0; type < kEaseTypeCount; ++type)
        EXPECT_GT(seen[type], 0) << type;
}

TEST(EasingTest, LoopModesMatchTheReference)
{
    for (const ReferenceValue& c : kLoopValues)
        EXPECT_NEAR(ApplyLoopMode(c.input, c.selector), c.expected, 1e-6) << "mode " << c.selector << " at " << c.input;
    EXPECT_FLOAT_EQ(ApplyLoopMode(0.75f, 1), 0.5f);
}

TEST(EasingTest, OddInputs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ApplyLoopMode(nan, 0), 0.0f);
    EXPECT_EQ(ApplyLoopMode(nan, 1), 0.0f);
    EXPECT_EQ(ApplyLoopMode(inf, 0), 1.0f);
    EXPECT_EQ(ApplyLoopMode(-inf, 0), 0.0f);
    EXPECT_EQ(ApplyLoopMode(inf, 2), 0.0f);  // no whole part to take: counts as 0
    EXPECT_EQ(ApplyLoopMode(-inf, 3), 0.0f);
    EXPECT_EQ(ApplyLoopMode(3e9f, 2), 0.0f);  // beyond int32: no overflow in the whole part
    EXPECT_EQ(ApplyLoopMode(1.75f, 7), 1.75f);
    // Other types give x; the back curve undershoots and the elastic one ends exactly at 1.
    EXPECT_EQ(Ease(25, 0.3f), 0.3f);
    EXPECT_EQ(Ease(-1, 1.7f), 1.7f);
    EXPECT_FLOAT_EQ(Ease(16, 0.25f), -0.078125f);
    EXPECT_EQ(Ease(19, 1.0f), 1.0f);
    EXPECT_EQ(Ease(10, 0.0f), 0.0f);
}

}  // namespace
}  // namespace kor::math
