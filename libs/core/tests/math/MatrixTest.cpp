/*
 * Checks matrices, quaternions, planes, timed values and a shared zero list against glm,
 * hand-worked tables and small reference formulas written here. Matrices are indexed
 * m[group][element] and a vector's components weight the groups, so translation sits in group 3.
 * glm's [column][row] indexing lines up with this, and the two compare element by element without
 * transposing. Apply and Then form products locally, so projections and inverses are not judged by
 * the library's own multiplication. Random inputs come from fixed seeds, so a failure repeats with
 * the same standard library.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>
#include <gtest/gtest.h>

#include "core/math/Matrix.h"
#include "core/math/Plane.h"
#include "core/math/Quaternion.h"
#include "core/math/TimedValue.h"
#include "core/math/ZeroQuad.h"
#include "core/tests/math/MathTestSupport.h"

namespace kor::math {
namespace {

// b[i] is glm's column i, which holds what group i holds here; swapping one index pair would
// compare against the transpose.
void ExpectMatrixNear(const Matrix4& a, const glm::mat4& b, float tol) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(a.m[i][j], b[i][j], tol) << "group " << i << " element " << j;
        }
    }
}

// With tol 0 this asks for equal values, though 0 and -0 still match. A NaN on either side fails
// at any tolerance.
void ExpectMatrixNear(const Matrix3& a, const Matrix3& b, float tol) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "group " << i << " element " << j;
        }
    }
}

// Multiplies a row vector by the matrix and keeps all four components. Nothing is divided by w, so
// a caller can check clip w before dividing.
Vector4 Apply(const Matrix4& m, const Vector4& v) {
    Vector4 r;
    r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
    r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
    r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
    r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
    return r;
}

// Reference: the same "first then second" product in double precision.
Matrix4 Then(const Matrix4& first, const Matrix4& second) {
    Matrix4 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                // Widening the first factor makes the product and sum double, so the result is
                // rounded to float once, at the store. Apply(Then(a, b), v) equals Apply(b,
                // Apply(a, v)) up to rounding: a acts first.
                sum += double(first.m[i][k]) * second.m[k][j];
            }
            out.m[i][j] = static_cast<float>(sum);
        }
    }
    return out;
}

TEST(ProjectionTest, PerspectiveDepthRangeMapsNearAndFar) {
    struct Case {
        bool minusOneToOne;
        float nearNdc;
        float farNdc;
    };
    for (const Case& c : {Case{false, 0.0f, 1.0f}, Case{true, -1.0f, 1.0f}}) {
        SCOPED_TRACE(c.minusOneToOne);
        Matrix4 p;
        PerspectiveMatrix(p, 1.0f, 1.5f, 0.5f, 400.0f, c.minusOneToOne);
        // x and y are arbitrary but not zero, because depth must depend on view z alone. In the 0
        // to 1 case the near point should give clip z 0 over w 0.5, the far one 400 over 400.
        const Vector4 atNear = Apply(p, {0.2f, -0.1f, 0.5f, 1.0f});
        const Vector4 atFar = Apply(p, {3.0f, 7.0f, 400.0f, 1.0f});
        EXPECT_NEAR(atNear.z / atNear.w, c.nearNdc, 1e-5f);
        EXPECT_NEAR(atFar.z / atFar.w, c.farNdc, 1e-5f);
        EXPECT_FLOAT_EQ(atFar.w, 400.0f);  // view z goes to clip w
    }
}

TEST(ProjectionTest, AgreesWithGlmLeftHandedProjections) {
    const float fov = 0.9f, aspect = 16.0f / 9.0f, n = 0.25f, f = 1000.0f;
    Matrix4 ours;
    PerspectiveMatrix(ours, fov, aspect, n, f, false);
    ExpectMatrixNear(ours, glm::perspectiveLH_ZO(fov, aspect, n, f), 1e-5f);
    PerspectiveMatrix(ours, fov, aspect, n, f, true);
    ExpectMatrixNear(ours, glm::perspectiveLH_NO(fov, aspect, n, f), 1e-5f);

    // ours still holds a perspective matrix, so the call must write every element that differs:
    // [2][3] goes from 1 back to 0 and [3][3] from 0 to 1.
    Matrix4::Orthographic(ours, -3.0f, 5.0f, -2.0f, 6.0f, 1.0f, 50.0f, false);
    ExpectMatrixNear(ours, glm::orthoLH_ZO(-3.0f, 5.0f, -2.0f, 6.0f, 1.0f, 50.0f), 1e-6f);
    Matrix4::Orthographic(ours, -3.0f, 5.0f, -2.0f, 6.0f, 1.0f, 50.0f, true);
    ExpectMatrixNear(ours, glm::orthoLH_NO(-3.0f, 5.0f, -2.0f, 6.0f, 1.0f, 50.0f), 1e-6f);
}

TEST(ProjectionTest, LookAtAgreesWithGlmAndReadsDirections) {
    const Vector3 eye{1, 2, 3};
    const Vector3 up{0, 1, 0};
    Matrix4 ours;
    // The squared length of (7, -1, 12) is 194, far from 1, so it is read as a point and the
    // distance 99 must have no effect.
    LookAtMatrix(ours, eye, {7, -1, 12}, up, 99.0f);
    ExpectMatrixNear(ours, glm::lookAtLH(glm::vec3(1, 2, 3), glm::vec3(7, -1, 12), glm::vec3(0, 1, 0)), 1e-5f);

    // A unit vector is a direction: eye + direction × distance is looked at.
    LookAtMatrix(ours, eye, {1, 0, 0}, up, 5.0f);
    ExpectMatrixNear(ours, glm::lookAtLH(glm::vec3(1, 2, 3), glm::vec3(6, 2, 3), glm::vec3(0, 1, 0)), 1e-5f);
    // Within 1e-6 of unit squared length still counts as a direction.
    LookAtMatrix(ours, eye, {0, 0, 1.0000002f}, up, 5.0f);
    // The direction's squared length is about 1.0000005, so the camera looks along +z and (1, 2,
    // 8), 5 ahead of the eye, lands on the view axis at depth 5. Read as a point, (0, 0, 1) would
    // turn the camera and x and y would not come out as 0.
    Vector3 target{1, 2, 8};
    target.Transform(ours);
    ExpectVec(target, 0, 0, 5);
    // (2, 0, 0) is a point; the distance is ignored.
    LookAtMatrix(ours, {0, 0, 0}, {2, 0, 0}, up, 5.0f);
    Vector3 point{2, 0, 0};
    point.Transform(ours);
    ExpectVec(point, 0, 0, 2);
}

TEST(EulerTest, TableOfKnownRotations) {
    struct Case {
        float yaw, pitch, roll;
        Vector3 axis;      // input axis
        Vector3 expected;  // its image
    };
    const Case cases[] = {
        {0, 0, 0, {1, 0, 0}, {1, 0, 0}},
        {0, kPi / 2, 0, {0, 0, 1}, {0, -1, 0}},  // pitch turns +z down
        {kPi / 2, 0, 0, {0, 0, 1}, {1, 0, 0}},   // yaw turns +z to +x
        {0, 0, kPi / 2, {1, 0, 0}, {0, 1, 0}},   // roll turns +x to +y
        // roll first, then pitch: x -> y (roll) -> (0, 0, 1) (pitch)
        {0, kPi / 2, kPi / 2, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
        Matrix3 m;
        Matrix3::FromEuler(m, c.yaw, c.pitch, c.roll);
        // Weights the groups by the input axis, as Apply does. A unit axis therefore picks out one
        // group: in the yaw case (0, 0, 1) reads group 2, which must be (1, 0, 0).
        const Vector3 image = m.Group(0) * c.axis.x + m.Group(1) * c.axis.y + m.Group(2) * c.axis.z;
        ExpectVec(image, c.expected.x, c.expected.y, c.expected.z);
    }
}

TEST(EulerTest, MatchesGlmYxzAndQuaternionPath) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> angle(-kPi, kPi);
    for (int i = 0; i < 200; ++i) {
        // Each declarator is complete before the next begins, so yaw, pitch and roll are drawn in
        // that order with every compiler.
        const float yaw = angle(rng), pitch = angle(rng), roll = angle(rng);
        Matrix3 direct;
        Matrix3::FromEuler(direct, yaw, pitch, roll);
        const glm::mat4 reference = glm::eulerAngleYXZ(yaw, pitch, roll);
        for (int g = 0; g < 3; ++g) {
            for (int e = 0; e < 3; ++e) {
                ASSERT_NEAR(direct.m[g][e], reference[g][e], 1e-5f);
            }
        }
        Quaternion q;
        EulerToQuaternion(q, yaw, pitch, roll);
        Matrix3 viaQuaternion;
        QuaternionToMatrix(viaQuaternion, q);
        ExpectMatrixNear(viaQuaternion, direct, 1e-5f);
    }
    Quaternion q;
    // A matrix cannot tell q from -q, so one quaternion is checked by component: a quarter turn of
    // pitch is about (0.7071, 0, 0, 0.7071).
    EulerToQuaternion(q, 0, kPi / 2, 0);
    EXPECT_NEAR(q.x, std::sin(kPi / 4), 1e-6f);
    EXPECT_NEAR(q.y, 0, 1e-6f);
    EXPECT_NEAR(q.z, 0, 1e-6f);
    EXPECT_NEAR(q.w, std::cos(kPi / 4), 1e-6f);
}

TEST(QuaternionTest, IdentityAndMatrixRoundTrip) {
    Matrix3 m;
    // A default quaternion must give exactly a default matrix, with no rounding allowed.
    QuaternionToMatrix(m, Quaternion{});
    ExpectMatrixNear(m, Matrix3{}, 0.0f);

    std::mt19937 rng(11);
    std::normal_distribution<float> n(0.0f, 1.0f);
    for (int i = 0; i < 500; ++i) {
        glm::vec4 v(n(rng), n(rng), n(rng), n(rng));
        v = glm::normalize(v);
        // q and -q are the same rotation. Choosing the one with w >= 0 lets the positive-trace
        // case below be compared without a sign correction.
        if (v.w < 0) v = -v;
        const Quaternion q{v.x, v.y, v.z, v.w};
        QuaternionToMatrix(m, q);
        // Against glm's matrix of the same quaternion (glm::quat takes w first).
        const glm::mat3 reference = glm::mat3_cast(glm::quat(v.w, v.x, v.y, v.z));
        for (int g = 0; g < 3; ++g) {
            for (int e = 0; e < 3; ++e) {
                ASSERT_NEAR(m.m[g][e], reference[g][e], 1e-5f);
            }
        }
        Quaternion back;
        QuaternionFromMatrix(back, m);
        // A positive trace (w > 1/2) gives q itself; otherwise q or -q, the same rotation.
        const float sign = m.m[0][0] + m.m[1][1] + m.m[2][2] > 0.0f
                               ? 1.0f
                               : (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w < 0.0f ? -1.0f : 1.0f);
        // The trace of a unit quaternion's matrix is 4w² - 1. At w = 0.6 it is 0.44, and the sign
        // is fixed at 1; at w = 0.3 it is -0.64, and the dot product decides whether back came out
        // as q or -q.
        ASSERT_NEAR(back.x, sign * q.x, 2e-5f);
        ASSERT_NEAR(back.y, sign * q.y, 2e-5f);
        ASSERT_NEAR(back.z, sign * q.z, 2e-5f);
        ASSERT_NEAR(back.w, sign * q.w, 2e-5f);
    }
    // Half turns have trace -1, taking each branch of the non-positive-trace path.
    for (const Quaternion q : {Quaternion{1, 0, 0, 0}, Quaternion{0, 1, 0, 0}, Quaternion{0, 0, 1, 0}}) {
        QuaternionToMatrix(m, q);
        Quaternion back;
        QuaternionFromMatrix(back, m);
        // With w = 0 both signs describe the half turn, so these checks also fix the choice: the
        // axis component must come back as +1.
        EXPECT_NEAR(back.x, q.x, 1e-6f);
        EXPECT_NEAR(back.y, q.y, 1e-6f);
        EXPECT_NEAR(back.z, q.z, 1e-6f);
        EXPECT_NEAR(back.w, 0.0f, 1e-6f);
    }
}

TEST(QuaternionTest, HamiltonProductOrderAndRotation) {
    Quaternion yaw, pitch;
    EulerToQuaternion(yaw, kPi / 2, 0, 0);
    EulerToQuaternion(pitch, 0, kPi / 2, 0);
    // yaw ⊗ pitch rotates by pitch first: +z -> (0, -1, 0) -> unchanged by yaw.
    Quaternion both;
    Quaternion::MultiplyInto(both, yaw, pitch);
    Vector3 v;
    RotateVectorByQuaternion(v, {0, 0, 1}, both);
    ExpectVec(v, 0, -1, 0);
    // pitch ⊗ yaw rotates by yaw first: +z -> +x -> unchanged by pitch.
    Quaternion other = pitch;
    other.Multiply(yaw);
    RotateVectorByQuaternion(v, {0, 0, 1}, other);
    ExpectVec(v, 1, 0, 0);

    const glm::quat g = glm::quat(yaw.w, yaw.x, yaw.y, yaw.z) * glm::quat(pitch.w, pitch.x, pitch.y, pitch.z);
    // glm's * is the Hamilton product in the same order, so the components must agree with their
    // signs, not just as rotations.
    EXPECT_NEAR(both.x, g.x, 1e-6f);
    EXPECT_NEAR(both.y, g.y, 1e-6f);
    EXPECT_NEAR(both.z, g.z, 1e-6f);
    EXPECT_NEAR(both.w, g.w, 1e-6f);

    Vector3d d;
    RotateByQuaternion(d, {0, 0, 1}, Quaterniond{yaw.x, yaw.y, yaw.z, yaw.w});
    EXPECT_NEAR(d.x, 1.0, 1e-6);
    EXPECT_NEAR(d.z, 0.0, 1e-6);
}

TEST(QuaternionTest, RotationCasesInBothPrecisions) {
    struct Case {
        Quaternion q;
        Vector3 v, expected;
        float tolerance;
    };
    // The formula is v + 2w(u×v) + 2u×(u×v), with u the vector part. An all-zero quaternion leaves
    // v as it is. For (0, 0, 2, 0) and v = (1, 0, 0), u×v is (0, 2, 0) and u×(u×v) is (-4, 0, 0),
    // giving 1 - 8 = -7. Dividing by the length anywhere would give -1 instead.
    const Case cases[] = {
        {{0, 0, 0, 1}, {1.5f, -2, 3}, {1.5f, -2, 3}, 0.0f},               // identity
        {{0, 0, 0, 0}, {1.5f, -2, 3}, {1.5f, -2, 3}, 0.0f},               // all zero
        {{0, 0, 0.70710677f, 0.70710677f}, {1, 0, 0}, {0, 1, 0}, 1e-6f},  // quarter turn about z
        {{0, 0, -0.70710677f, -0.70710677f}, {1, 0, 0}, {0, 1, 0}, 1e-6f},
        {{0, 0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, 0.0f},
        {{0, 0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, 0.0f},
        {{0, 0, 2, 0}, {1, 0, 0}, {-7, 0, 0}, 0.0f},  // not normalised: used as it is
    };
    for (const Case& c : cases) {
        // Source and destination are one vector here, so the rotation must not read a component of
        // v after overwriting it.
        Vector3 v = c.v;
        RotateVectorByQuaternion(v, v, c.q);  // in place
        ExpectVec(v, c.expected.x, c.expected.y, c.expected.z, c.tolerance);
        Vector3d d{c.v.x, c.v.y, c.v.z};
        RotateByQuaternion(d, d, Quaterniond{c.q.x, c.q.y, c.q.z, c.q.w});
        EXPECT_NEAR(d.x, c.expected.x, c.tolerance);
        EXPECT_NEAR(d.y, c.expected.y, c.tolerance);
        EXPECT_NEAR(d.z, c.expected.z, c.tolerance);
    }
}

// The float form rounds each step in the documented order; a regrouped sum differs in the last bits.
TEST(QuaternionTest, RotationFollowsTheDocumentedOrder) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int regroupedDiffers = 0;
    for (int i = 0; i < 200; ++i) {
        const Quaternion q{unit(random), unit(random), unit(random), unit(random)};
        const Vector3 v{unit(random) * 100, unit(random) * 100, unit(random) * 100};
        // cx, cy and cz are the cross product u×v. Each volatile store rounds to float, so no
        // extra precision or fused operation carries over from one statement to the next, and x
        // can be compared for equality rather than nearness.
        volatile float cx = v.z * q.y - v.y * q.z;
        volatile float cy = v.x * q.z - q.x * v.z;
        volatile float cz = q.x * v.y - v.x * q.y;
        volatile float px = cx * q.w, qy = q.y * cz, pz = q.z * cy;
        volatile float sx = px + qy;
        volatile float x = (sx - pz) * 2.0f + v.x;
        Vector3 out;
        RotateVectorByQuaternion(out, v, q);
        EXPECT_EQ(out.x, x);
        // v + 2w(u×v) + 2u×(u×v) grouped the other way.
        const Vector3 u{q.x, q.y, q.z};
        const Vector3 t = Cross(u, v);
        const Vector3 other = v + t * (2.0f * q.w) + Cross(u, t) * 2.0f;
        regroupedDiffers += other.x != out.x || other.y != out.y || other.z != out.z;
    }
    // At least one of the 200 samples must differ when regrouped; otherwise the equality check
    // above could not tell one order from the other.
    EXPECT_GT(regroupedDiffers, 0);
}

TEST(QuaternionTest, DoubleRotationAgreesWithReference) {
    std::mt19937 random(11);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int i = 0; i < 100; ++i) {
        glm::dquat g(normal(random), normal(random), normal(random), normal(random));
        g = glm::normalize(g);
        const glm::dvec3 v(normal(random) * 10, normal(random) * 10, normal(random) * 10);
        const glm::dvec3 expected = g * v;
        Vector3d d{v.x, v.y, v.z};
        RotateByQuaternion(d, d, Quaterniond{g.x, g.y, g.z, g.w});
        EXPECT_NEAR(d.x, expected.x, 1e-5);
        EXPECT_NEAR(d.y, expected.y, 1e-5);
        EXPECT_NEAR(d.z, expected.z, 1e-5);
    }
}

TEST(QuaternionTest, LookRotationCases) {
    struct Case {
        Vector3 forward, up;
        Vector3 right, newUp, newForward;
    };
    // right is up × forward and the new up is forward × right, both after normalising. A zero
    // forward gives the identity. In the parallel case (1, 0, 0) × (0, 1, 0) gives right (0, 0,
    // 1), and (0, 1, 0) × (0, 0, 1) gives up (1, 0, 0).
    const Case cases[] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 0, 2}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  // up parallel: (1, 0, 0) stands in
        {{3, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Matrix3 m;
        QuaternionLookRotation(m, c.forward, c.up);
        // The groups here are right, up, forward. BasisFromVector, tested below, keeps forward in
        // group 1 and up in group 2.
        ExpectVec(m.Group(0), c.right.x, c.right.y, c.right.z);
        ExpectVec(m.Group(1), c.newUp.x, c.newUp.y, c.newUp.z);
        ExpectVec(m.Group(2), c.newForward.x, c.newForward.y, c.newForward.z);
    }
}

// Builds an invertible transform: the scales are at least 0.5, so the determinant, their product,
// stays between about 0.125 and 27. The order in which the call arguments draw from rng is
// unspecified, so no test may rely on which draw became which angle.
Matrix4 RandomAffine(std::mt19937& rng, float reach) {
    std::uniform_real_distribution<float> angle(-kPi, kPi);
    std::uniform_real_distribution<float> scale(0.5f, 3.0f);
    std::uniform_real_distribution<float> offset(-reach, reach);
    Quaternion q;
    EulerToQuaternion(q, angle(rng), angle(rng), angle(rng));
    Matrix4 m;
    Matrix4::FromRotationTranslationScale(m, q, {offset(rng), offset(rng), offset(rng)},
                                          {scale(rng), scale(rng), scale(rng)});
    return m;
}

TEST(InverseTest, ProductWithInverseIsIdentity) {
    std::mt19937 rng(3);
    for (int i = 0; i < 300; ++i) {
        // Affine transforms, and view-projection matrices of a typical camera.
        Matrix4 m = RandomAffine(rng, i % 3 == 0 ? 10.0f : 100.0f);
        // Every third matrix gets a projection, and the parity of i alternates the depth range: i
        // = 0 uses -1 to 1, i = 3 uses 0 to 1.
        if (i % 3 == 0) {
            Matrix4 p;
            PerspectiveMatrix(p, 1.1f, 1.3f, 0.5f, 200.0f, i % 2 == 0);
            m = Then(m, p);
        }
        Matrix4 inverse = m;
        float det = 0.0f;
        Matrix4Inverse(inverse, &det);
        EXPECT_NE(det, 0.0f);
        const Matrix4 product = Then(m, inverse);
        for (int g = 0; g < 4; ++g) {
            for (int e = 0; e < 4; ++e) {
                ASSERT_NEAR(product.m[g][e], g == e ? 1.0f : 0.0f, 1e-3f) << "matrix " << i;
            }
        }
        glm::mat4 gm;
        for (int g = 0; g < 4; ++g) {
            for (int e = 0; e < 4; ++e) gm[g][e] = m.m[g][e];
        }
        EXPECT_NEAR(det, glm::determinant(gm), std::fabs(det) * 1e-4f);
        const glm::mat4 reference = glm::inverse(gm);
        for (int g = 0; g < 4; ++g) {
            for (int e = 0; e < 4; ++e) {
                // The allowance grows with the element: 1e-4 near zero, about 0.0101 for an
                // element of 100. A fixed bound would be too strict for large entries or too loose
                // for small ones.
                ASSERT_NEAR(inverse.m[g][e], reference[g][e], 1e-4f * (1.0f + std::fabs(reference[g][e])));
            }
        }
    }
}

TEST(InverseTest, SingularMatrixIsLeftUnchanged) {
    Matrix4 m;
    m.SetGroup(1, {2, 0, 0, 0});  // y maps onto x: no inverse
    const Matrix4 before = m;
    // Starts at 1 so that the 0 expected below must have been written by the call.
    float det = 1.0f;
    Matrix4Inverse(m, &det);
    EXPECT_EQ(det, 0.0f);
    EXPECT_TRUE(m.Equals(before));
}

TEST(MatrixTest, CompositionHelpers) {
    Matrix4 m;
    Matrix4::FromMatrix3AndTranslation(m, Matrix3{}, {1, 2, 3});
    Vector3 origin;
    origin.Transform(m);
    ExpectVec(origin, 1, 2, 3);

    // Scale acts along the world axes after the rotation: x turned onto y is not stretched.
    Quaternion quarterZ;
    EulerToQuaternion(quarterZ, 0, 0, kPi / 2);
    Matrix4::FromRotationTranslationScale(m, quarterZ, {}, {2, 1, 1});
    Vector3 x{1, 0, 0};
    x.Transform(m);
    ExpectVec(x, 0, 1, 0);
    // Turning y by the quarter turn puts it on -x, where the factor 2 acts, so the second group is
    // (-2, 0, 0) and the scale reads (1, 2, 1) rather than the (2, 1, 1) passed in.
    ExpectVec(ExtractScale(m), 1, 2, 1);

    // Matrix4 then Matrix3: b acts on the translation as well.
    Matrix4 a;
    Matrix4::FromMatrix3AndTranslation(a, Matrix3{}, {1, 0, 0});
    Matrix3 b;
    Matrix3::FromEuler(b, 0, 0, kPi / 2);
    Matrix4 ab;
    Matrix4::Multiply(ab, a, b);
    Vector3 p{};
    p.Transform(ab);
    // a moves the origin to (1, 0, 0) and b turns that to (0, 1, 0). If b touched only the upper
    // 3×3 part, the point would stay at (1, 0, 0).
    ExpectVec(p, 0, 1, 0);
    EXPECT_EQ(ab.m[3][3], 1.0f);

    Matrix3 twice;
    Matrix3::Multiply(twice, b, b);
    ExpectVec(twice.Group(0), -1, 0, 0);

    float flat[12];
    Matrix4::FromMatrix3AndTranslation(m, Matrix3{}, {7, 8, 9});
    m.To4x3(flat);
    // Element e of group g is expected at 3g + e with the fourth element dropped, so the
    // translation starts at index 9.
    EXPECT_EQ(flat[0], 1.0f);
    EXPECT_EQ(flat[9], 7.0f);
    EXPECT_EQ(flat[11], 9.0f);
}

TEST(MatrixTest, EqualsIsExact) {
    Matrix4 a, b;
    EXPECT_TRUE(a.Equals(b));
    // Equality is by value, not by bytes: -0 matches 0, and a NaN makes a matrix unequal even to
    // itself.
    b.m[3][0] = -0.0f;
    EXPECT_TRUE(a.Equals(b));
    b.m[2][1] = std::nanf("");
    EXPECT_FALSE(b.Equals(b));
    // Removes the NaN first, so that the one-step change alone decides the last check.
    b = a;
    b.m[1][1] = std::nextafter(1.0f, 2.0f);
    EXPECT_FALSE(a.Equals(b));
}

TEST(VectorTest, NormaliseAndBasis) {
    Vector3 zero;
    // A zero vector has no direction and must stay zero instead of turning into NaN through a
    // division by its length.
    zero.Normalise();
    ExpectVec(zero, 0, 0, 0, 0);
    Vector3 v{3, 0, 4};
    v.Normalise();
    ExpectVec(v, 0.6f, 0, 0.8f);
    Vector3d d{0, 0, 0};
    d.Normalise();
    EXPECT_EQ(d.x, 0.0);
    Vector3d e{0, -2, 0};
    e.Normalise();
    EXPECT_EQ(e.y, -1.0);

    // Right, forward and up of a skewed basis come back orthonormal with forward's direction.
    Matrix3 basis;
    // The given right is neither unit length nor perpendicular. The expected result is built from
    // forward and up alone, so this value must not show in it.
    basis.SetGroup(0, {5, 5, 5});
    basis.SetGroup(1, {0, 0, 3});
    basis.SetGroup(2, {0.2f, 1, 0});
    Matrix3 out;
    BasisFromVector(out, basis);
    ExpectVec(out.Group(1), 0, 0, 1);
    // right = normalise(forward × up) = normalise(-1, 0.2, 0); up = right × forward.
    const float k = 1.0f / std::sqrt(1.04f);
    ExpectVec(out.Group(0), -k, 0.2f * k, 0);
    ExpectVec(out.Group(2), 0.2f * k, k, 0);
    EXPECT_NEAR(Dot(out.Group(0), out.Group(1)), 0.0f, 1e-6f);
    EXPECT_NEAR(Dot(out.Group(0), out.Group(2)), 0.0f, 1e-6f);
    EXPECT_NEAR(Dot(out.Group(1), out.Group(2)), 0.0f, 1e-6f);
    BasisFromVector(basis, basis);  // in place
    ExpectMatrixNear(basis, out, 0.0f);
}

TEST(PlaneTest, FromPointsAndThreePlanes) {
    Plane p;
    PlaneFromPoints(p, {0, 2, 0}, {1, 2, 0}, {0, 2, 1});
    // (p0 - p1) × (p0 - p2) = (-1, 0, 0) × (0, 0, -1) = (0, -1, 0)
    EXPECT_FLOAT_EQ(p.b, -1.0f);
    // d is -(normal · p0), here -(-1 × 2) = 2. The normal points down, so (5, 0, 5), below the
    // plane, has a positive distance.
    EXPECT_FLOAT_EQ(p.d, 2.0f);
    EXPECT_FLOAT_EQ(p.Distance({5, 0, 5}), 2.0f);

    Vector3 point;
    ASSERT_TRUE(IntersectThreePlanes(point, {1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3}));
    ExpectVec(point, 1, 2, 3);
    // These are x + y = 3, y + z = 5 and x + z = 4. Their normals have length √2, so the solution
    // may not assume unit normals.
    ASSERT_TRUE(IntersectThreePlanes(point, Plane{1, 1, 0, -3}, Plane{0, 1, 1, -5}, Plane{1, 0, 1, -4}));
    ExpectVec(point, 1, 2, 3);
    // Parallel planes have no common point.
    EXPECT_FALSE(IntersectThreePlanes(point, {1, 0, 0, 0}, {1, 0, 0, -1}, {0, 0, 1, 0}));
    // On failure the output is set to zero; the (1, 2, 3) from the call before must not survive.
    ExpectVec(point, 0, 0, 0, 0);
}

TEST(TimedValueTest, LerpSmoothStepAndEqualTimes) {
    const TimedFloat value{100, 2.0f, 200, 4.0f};
    struct Case {
        uint64_t now;
        float lerp;
        float smooth;
    };
    // At 125 a quarter of the span has passed: the linear form gives 2 + 2 × 0.25, the smooth one
    // uses t²(3 - 2t) = 0.0625 × 2.5 = 0.15625. Times outside 100 to 200 hold the nearer end
    // value, including those before the start, where an unsigned difference would wrap.
    const Case cases[] = {
        {0, 2.0f, 2.0f}, {99, 2.0f, 2.0f}, {100, 2.0f, 2.0f}, {125, 2.5f, 2.0f + 2.0f * 0.15625f},
        {150, 3.0f, 3.0f}, {200, 4.0f, 4.0f}, {1000, 4.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_FLOAT_EQ(LerpOverTime(value, c.now), c.lerp);
        EXPECT_FLOAT_EQ(SmoothStepOverTime(value, c.now), c.smooth);
    }
    // With equal times there is no span to divide by. The value is a step: the start value before
    // 50, the end value from 50 on.
    const TimedFloat instant{50, 1.0f, 50, 9.0f};
    EXPECT_EQ(LerpOverTime(instant, 49), 1.0f);
    EXPECT_EQ(LerpOverTime(instant, 50), 9.0f);
    EXPECT_EQ(SmoothStepOverTime(instant, 51), 9.0f);
    // End time 0: the end value holds at once.
    EXPECT_EQ(LerpOverTime(TimedFloat{0, 1.0f, 0, 5.0f}, 0), 5.0f);

    const TimedVec3 moving{0, {0, 0, 0}, 10, {10, -20, 30}};
    Vector3 out;
    const Vector3 returned = Vec3LerpOverTime(out, moving, 5);
    ExpectVec(out, 5, -10, 15);
    EXPECT_EQ(returned, out);
    Vec3LerpOverTime(out, moving, 10);
    ExpectVec(out, 10, -20, 30, 0);
}

TEST(ZeroQuadTest, SharedFourZerosFromAnyThread) {
    const std::vector<int32_t>* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        // Each thread writes its own slot, so the array needs no lock. The slots are read only
        // after every join, and the array outlives the threads that refer to it.
        threads.emplace_back([&slot] { slot = &GetZeroQuad(); });
    }
    for (auto& t : threads) t.join();
    for (const auto* quad : seen) {
        // Comparing addresses rather than contents demands one object for all threads; a separate
        // copy per thread would hold the same zeros and still fail.
        EXPECT_EQ(quad, &GetZeroQuad());
    }
    EXPECT_EQ(GetZeroQuad(), std::vector<int32_t>(4, 0));
}

}  // namespace
}  // namespace kor::math
