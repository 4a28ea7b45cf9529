/*
 * Checks the camera matrices, the cube-face and reflection helpers, and the free camera's key,
 * mouse and pad handling. The matrix tests use row vectors, so a point is multiplied from the left
 * and the translation sits in row 3. The controller tests feed a fake input that the controller
 * reads through a pointer, change its state between updates, and compare the movement and turn
 * values that the controller has added up.
 */
#include "hal/render/view/FreeCameraController.h"
#include "hal/render/view/ViewTransforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace kor::render {
namespace {

constexpr float kEps = 1e-4f;

// Compares element by element, so a failure names the row and column that is off.
void ExpectMatrixNear(const math::Matrix4& a, const math::Matrix4& b, float eps = kEps)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "element (" << i << ", " << j << ")";
}

// Multiplies a row vector by the matrix: out[j] sums in[k] * m[k][j]. With w = 1 row 3 is added in
// full, which moves a point; with w = 0 the translation would drop out.
math::Vector4 Transform(const math::Vector4& v, const math::Matrix4& m)
{
    math::Vector4 r;
    const float in[4] = {v.x, v.y, v.z, v.w};
    float out[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            out[j] += in[k] * m.m[k][j];
    r = {out[0], out[1], out[2], out[3]};
    return r;
}

TEST(ViewTransforms, DefaultCameraGivesIdentityViewAndDefaultPerspective)
{
    ViewTransforms block;
    ViewTransforms::SetFromCamera(block, CameraTransform{});
    ExpectMatrixNear(block.uViewMatrix, math::Matrix4{});
    ExpectMatrixNear(block.uInvViewMatrix, math::Matrix4{});
    // The default field of view is 60 degrees, so e = tan(30 degrees) = 0.577. That makes m[1][1]
    // 1.732, and the 4:3 aspect brings m[0][0] down to 1.299.
    const float e = std::tan(1.0471976f / 2.0f);
    EXPECT_NEAR(block.uProjectionMatrix.m[0][0], 1.0f / e / (4.0f / 3.0f), kEps);
    EXPECT_NEAR(block.uProjectionMatrix.m[1][1], 1.0f / e, kEps);
    // These two terms map depth from near 0.1 and far 10000 to -1 and 1 after the divide by w: at
    // z = 0.1, (0.1 * 1.00002 - 0.200002) / 0.1 is -1.
    EXPECT_NEAR(block.uProjectionMatrix.m[2][2], (0.1f + 10000.0f) / (10000.0f - 0.1f), kEps);
    EXPECT_NEAR(block.uProjectionMatrix.m[3][2], -2.0f * 0.1f * 10000.0f / (10000.0f - 0.1f), kEps);
    // Copies view z into w, so points ahead of the camera on +z get a positive w.
    EXPECT_EQ(block.uProjectionMatrix.m[2][3], 1.0f);
    // The view is the identity here, so the combined matrix has to equal the projection.
    ExpectMatrixNear(block.uViewProjMatrix, block.uProjectionMatrix);
}

TEST(ViewTransforms, CameraViewMovesTheCameraToTheOrigin)
{
    CameraTransform camera;
    camera.position = {3, -2, 7};
    // 90 degrees about y.
    camera.orientation = {0, 0.70710677f, 0, 0.70710677f};
    ViewTransforms block;
    ViewTransforms::SetFromCamera(block, camera);
    EXPECT_EQ(block.uCameraPosition, camera.position);
    // The camera's own position must land on the view-space origin, whatever the orientation.
    const math::Vector4 origin = Transform({3, -2, 7, 1}, block.uViewMatrix);
    EXPECT_NEAR(origin.x, 0, kEps);
    EXPECT_NEAR(origin.y, 0, kEps);
    EXPECT_NEAR(origin.z, 0, kEps);
    // The camera's forward axis (the rotated z) ends up along view +z.
    math::Matrix3 r;
    math::QuaternionToMatrix(r, camera.orientation);
    // Row 2 of the rotation matrix is where local z ends up in world space.
    const math::Vector3 f = r.Group(2);
    const math::Vector4 ahead = Transform({3 + f.x, -2 + f.y, 7 + f.z, 1}, block.uViewMatrix);
    EXPECT_NEAR(ahead.z, 1, kEps);
    math::Matrix4 product;
    MultiplyMatrices(product, block.uViewMatrix, block.uInvViewMatrix);
    ExpectMatrixNear(product, math::Matrix4{});
    // The tolerance is ten times looser because this product also passes through the projection
    // and its inverse, which adds float rounding.
    MultiplyMatrices(product, block.uViewProjMatrix, block.uInvViewProjMatrix);
    ExpectMatrixNear(product, math::Matrix4{}, 1e-3f);
}

TEST(ViewTransforms, OrthographicMode)
{
    CameraTransform camera;
    camera.projectionMode = 1;
    camera.orthoLeft = -10;
    camera.orthoRight = 10;
    camera.orthoBottom = -5;
    camera.orthoTop = 5;
    camera.nearPlane = 1;
    camera.farPlane = 101;
    ViewTransforms block;
    ViewTransforms::SetFromCamera(block, camera);
    // The box is 20 wide, 10 high and 100 deep, so the scales are 2/20 = 0.1, 2/10 = 0.2 and 2/100
    // = 0.02. The depth offset is -(101 + 1) / 100 = -1.02, which takes z = 1 to -1 and z = 101 to
    // 1.
    EXPECT_NEAR(block.uProjectionMatrix.m[0][0], 0.1f, kEps);
    EXPECT_NEAR(block.uProjectionMatrix.m[1][1], 0.2f, kEps);
    EXPECT_NEAR(block.uProjectionMatrix.m[2][2], 0.02f, kEps);
    EXPECT_NEAR(block.uProjectionMatrix.m[3][2], -1.02f, kEps);
    // With no z in w there is no perspective divide.
    EXPECT_EQ(block.uProjectionMatrix.m[2][3], 0.0f);
}

TEST(ViewTransforms, SetFromMatricesRecoversThePosition)
{
    math::Matrix4 view;
    // An unrotated view that shifts z by -5 belongs to a camera at z = 5, since the position is
    // the negated translation taken back through the rotation.
    view.SetGroup(3, {0, 0, -5, 1});
    math::Matrix4 projection;
    math::PerspectiveMatrix(projection, 1.0f, 1.5f, 0.5f, 100.0f, true);
    ViewTransforms block;
    ViewTransforms::SetFromMatrices(block, view, projection);
    EXPECT_NEAR(block.uCameraPosition.x, 0, kEps);
    EXPECT_NEAR(block.uCameraPosition.y, 0, kEps);
    EXPECT_NEAR(block.uCameraPosition.z, 5, kEps);
    ExpectMatrixNear(block.uViewMatrix, view);
    ExpectMatrixNear(block.uProjectionMatrix, projection);
    math::Matrix4 product;
    MultiplyMatrices(product, view, projection);
    ExpectMatrixNear(block.uViewProjMatrix, product);

    // A scaled and rotated view: the recovered point is the one the view sends to the origin.
    CameraTransform camera;
    camera.position = {1, 2, 3};
    // This is (1, 2, 3, 4) divided by its length, a unit quaternion that turns about all three
    // axes, so a swapped row or column would show in the recovered position.
    camera.orientation = {0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f};
    ViewTransforms fromCamera;
    ViewTransforms::SetFromCamera(fromCamera, camera);
    ViewTransforms::SetFromMatrices(block, fromCamera.uViewMatrix, projection);
    EXPECT_NEAR(block.uCameraPosition.x, 1, 1e-3f);
    EXPECT_NEAR(block.uCameraPosition.y, 2, 1e-3f);
    EXPECT_NEAR(block.uCameraPosition.z, 3, 1e-3f);

    // A singular rotation part is used as it stands instead of failing.
    math::Matrix4 flat;
    // Clearing row 2 leaves no inverse. The negated translation (-1, -2, -3) times the flat matrix
    // itself gives (-1, -2, 0), which is why z is expected to be 0.
    flat.SetGroup(2, {0, 0, 0, 0});
    flat.SetGroup(3, {1, 2, 3, 1});
    ViewTransforms::SetFromMatrices(block, flat, projection);
    EXPECT_NEAR(block.uCameraPosition.x, -1, kEps);
    EXPECT_NEAR(block.uCameraPosition.y, -2, kEps);
    EXPECT_NEAR(block.uCameraPosition.z, 0, kEps);
}

TEST(CameraTransform, TranslateMovesAlongTheLocalAxes)
{
    CameraTransform camera;
    camera.Translate(0, 0, 1);
    // Exact comparison works because the starting orientation leaves the whole-number deltas
    // unrounded.
    EXPECT_EQ(camera.position, (math::Vector3{0, 0, 1}));
    camera.Translate(2, 3, 0);
    EXPECT_EQ(camera.position, (math::Vector3{2, 3, 1}));

    // Turned 90 degrees about y: local x is world -z, local z is world +x.
    CameraTransform turned;
    turned.orientation = {0, 0.70710677f, 0, 0.70710677f};
    turned.Translate(1, 0, 0);
    EXPECT_NEAR(turned.position.x, 0, kEps);
    EXPECT_NEAR(turned.position.z, -1, kEps);
    // The moves add up: this one adds 2 on world x to the position left by the step along local x.
    turned.Translate(0, 0, 2);
    EXPECT_NEAR(turned.position.x, 2, kEps);
    // A quaternion that is not unit length still moves by exactly the delta.
    CameraTransform scaled;
    // This quaternion has length 2. Rotating with it and its bare conjugate would scale the step
    // by 2 * 2 = 4 and end at 16 instead of 4.
    scaled.orientation = {0, 0, 0, 2};
    scaled.Translate(0, 4, 0);
    EXPECT_NEAR(scaled.position.y, 4, kEps);
}

TEST(ViewHelpers, CubeFacesOfTheIdentityAreTheFixedRotations)
{
    math::Quaternion faces[6];
    BuildCubeFaceRotations(faces, math::Quaternion{});
    const float s = 0.70710677f;
    const math::Quaternion expected[6] = {{s, 0, -s, 0}, {s, 0, s, 0}, {0, s, s, 0},
                                          {0, -s, s, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Exact comparison is meant: an identity base has to hand the fixed face rotations through
        // unrounded.
        EXPECT_EQ(faces[i].x, expected[i].x);
        EXPECT_EQ(faces[i].y, expected[i].y);
        EXPECT_EQ(faces[i].z, expected[i].z);
        EXPECT_EQ(faces[i].w, expected[i].w);
    }
    // A base turn is applied on the left.
    const math::Quaternion base{0, 0, 0.70710677f, 0.70710677f};
    BuildCubeFaceRotations(faces, base);
    math::Quaternion want;
    // Quaternion products depend on their order, so expected[2] times base would be a different
    // rotation.
    math::Quaternion::MultiplyInto(want, base, expected[2]);
    EXPECT_NEAR(faces[2].x, want.x, kEps);
    EXPECT_NEAR(faces[2].w, want.w, kEps);
}

TEST(ViewHelpers, ReflectionMirrorsTheEyeInThePlane)
{
    ReflectionCamera camera;
    camera.position = {0, 10, 0};
    // Looking along +z, level.
    math::Matrix4 reflected;
    // The mirror plane's height is the sum of the last two arguments, 2 + 0.5 = 2.5.
    BuildReflectionViewMatrix(reflected, camera, 2, 0.5f);
    // Eye at y = 2 x 2.5 - 10 = -5: the view sends it to the origin.
    const math::Vector4 eye = Transform({0, -5, 0, 1}, reflected);
    EXPECT_NEAR(eye.x, 0, kEps);
    EXPECT_NEAR(eye.y, 0, kEps);
    EXPECT_NEAR(eye.z, 0, kEps);
    // A point ahead of the camera stays ahead; world up is flipped.
    const math::Vector4 ahead = Transform({0, -5, 10, 1}, reflected);
    EXPECT_NEAR(ahead.z, 10, kEps);
    // One unit above the mirrored eye in the world comes out one unit below it in view space.
    const math::Vector4 above = Transform({0, -4, 0, 1}, reflected);
    EXPECT_NEAR(above.y, -1, kEps);
}

// Key, mouse and pad state set by the test.
class FakeInput final : public FreeCameraInput {
public:
    std::map<std::int32_t, bool> keys;
    bool middle = false;
    float x = 0, y = 0;
    FreeCameraPad pad;

    bool IsKeyDown(std::int32_t vk) const override
    {
        // A key the test never set counts as up. The lookup uses find because operator[] would
        // insert an entry, which a const method cannot do.
        const auto it = keys.find(vk);
        return it != keys.end() && it->second;
    }
    bool IsMiddleButtonDown() const override { return middle; }
    float GetMouseX() const override { return x; }
    float GetMouseY() const override { return y; }
    FreeCameraPad GetPad() const override { return pad; }
};

// The start values the scene manager gives its free camera.
FreeCameraController MakeController(const FreeCameraInput* input)
{
    // The controller goes on reading through this pointer, so the input must outlive it; the tests
    // declare the input first.
    FreeCameraController c(input);
    c.dragging = true;
    c.speed = 2048;
    c.boost = 5;
    c.lookSpeed = 50;
    return c;
}

TEST(FreeCameraController, KeysMoveAndBoost)
{
    FakeInput input;
    auto c = MakeController(&input);
    input.keys[0x57] = true;  // W
    input.keys[0x44] = true;  // D
    c.Update();
    EXPECT_EQ(c.moveForward, 2048);
    EXPECT_EQ(c.moveRight, 2048);
    input.keys[0x20] = true;  // Space boosts
    input.keys[0x53] = true;  // S cancels W
    input.keys[0xBB] = true;  // + raises the speed first
    // Movement adds up over updates. The + key lifts the speed from 2048 to 2058 before it is
    // used, W and S cancel so forward stays at 2048, and right gains 2058 * 5 = 10290 to reach
    // 12338.
    c.Update();
    EXPECT_EQ(c.speed, 2058);
    EXPECT_EQ(c.moveForward, 2048);
    EXPECT_EQ(c.moveRight, 2048 + 2058 * 5);
    EXPECT_EQ(c.yaw, 0);
}

TEST(FreeCameraController, MiddleDragTurnsOnlyWhenStartedRightOf400)
{
    struct Case {
        float startX;
        bool middle;
        bool turns;
    };
    // The 300 row stays left of the limit even after its 10-pixel move, and the last row starts on
    // the right side but without the button.
    const Case cases[] = {{300, true, false}, {500, true, true}, {500, false, false}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.startX);
        FakeInput input;
        auto c = MakeController(&input);
        input.middle = tc.middle;
        input.x = tc.startX;
        input.y = 100;
        c.Update();
        EXPECT_EQ(c.yaw, 0);  // the first frame only remembers the position
        input.x += 10;
        input.y += 5;
        c.Update();
        // At look speed 50 a pixel counts for 6, so 10 pixels across give 60 of yaw and 5 down
        // give 30 of pitch.
        EXPECT_EQ(c.yaw, tc.turns ? 60 : 0);
        EXPECT_EQ(c.pitch, tc.turns ? 30 : 0);
        EXPECT_EQ(c.mouseWasDown, tc.middle);
    }
}

TEST(FreeCameraController, GamePad)
{
    FakeInput input;
    auto c = MakeController(&input);
    input.pad.leftX = 6553;  // inside the dead zone
    input.pad.leftY = 8000;
    input.pad.buttons[FreeCameraPad::kLeftShoulder] = 1;
    input.pad.rightX = 6000;
    input.pad.rightY = -12000;
    c.ApplyGamePad();
    // The pad's step is 2048 * 8 * 0.001 = 16.384. The left stick at 8000 then moves 200 * 16.384
    // = 3276.8 forward, and the shoulder button moves 800 steps up.
    const float move = 2048 * 8 * 0.001f;
    EXPECT_EQ(c.moveRight, 0);
    EXPECT_FLOAT_EQ(c.moveForward, 8000 / 40.0f * move);
    EXPECT_FLOAT_EQ(c.moveUp, move * 800);
    // 6000 on the right stick is still ignored, while 12000 turns by 20; pitch takes the opposite
    // sign of the stick.
    EXPECT_EQ(c.yaw, 0);
    EXPECT_FLOAT_EQ(c.pitch, 12000 / 600.0f);

    // The left trigger slows to a quarter; B lowers the speed, never below 0.
    FakeInput slow;
    auto d = MakeController(&slow);
    slow.pad.leftTrigger = 255;
    slow.pad.leftY = 20000;
    slow.pad.buttons[FreeCameraPad::kB] = 1;
    d.speed = 5;
    d.ApplyGamePad();
    EXPECT_EQ(d.speed, 0);
    d.speed = 1000;
    slow.pad.buttons[FreeCameraPad::kB] = 0;
    // Cleared because the earlier call already added to it, and the next check wants one step
    // alone.
    d.moveForward = 0;
    d.ApplyGamePad();
    // 20000 / 40 = 500, times 1000 * 8 * 0.001 = 8, times a quarter for the pulled trigger, gives
    // 1000.
    EXPECT_FLOAT_EQ(d.moveForward, 20000 / 40.0f * 1000 * 8 * 0.001f * 0.25f);

    // X toggles the scaled look once per press.
    FakeInput toggle;
    auto e = MakeController(&toggle);
    toggle.pad.buttons[FreeCameraPad::kX] = 1;
    e.ApplyGamePad();
    // The second call sees X still held and must not toggle back.
    e.ApplyGamePad();
    EXPECT_TRUE(e.scaledLook);
    toggle.pad.buttons[FreeCameraPad::kX] = 0;
    // The released state has to be seen by one call before the next press counts as new.
    e.ApplyGamePad();
    toggle.pad.buttons[FreeCameraPad::kX] = 1;
    e.ApplyGamePad();
    EXPECT_FALSE(e.scaledLook);
    e.scaledLook = true;
    toggle.pad.buttons[FreeCameraPad::kX] = 1;  // held: no toggle
    toggle.pad.rightX = 30000;
    e.yaw = 0;
    e.ApplyGamePad();
    // 30000 / 600 = 50, scaled by 50 / 200 = 0.25, gives 12.5; without the scaled look it would be
    // 50.
    EXPECT_FLOAT_EQ(e.yaw, 30000 / 600.0f * (50 / 200.0f));
}

TEST(FreeCameraController, WithoutInputNothingChanges)
{
    // A null input is allowed and turns the update into a no-op.
    auto c = MakeController(nullptr);
    c.Update();
    EXPECT_EQ(c.speed, 2048);
    EXPECT_EQ(c.moveForward, 0);
}

}  // namespace
}  // namespace kor::render
