/*
 * Checks the sky quad's corners and directions against a reference worked out on the CPU. The
 * helpers do the matrix arithmetic, so the expected directions come from the camera's view and
 * projection and not from the sky program. The test sets one quad, projects each corner, then
 * compares its two directions with the ray from the camera to the matching far-plane corner.
 */
#include "core/math/Matrix.h"
#include "graphics/shaders/effects/SkyBoxProgram.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::graphics {
namespace {

// Treats v as a row vector: m.m[3] is scaled by w, so a translation kept there moves points (w =
// 1) and leaves directions (w = 0) alone.
math::Vector4 SkyTransform(const math::Matrix4& m, const math::Vector4& v)
{
    math::Vector4 out;
    float* o = &out.x;
    const float in[4] = {v.x, v.y, v.z, v.w};
    for (int j = 0; j < 4; ++j)
        o[j] = m.m[0][j] * in[0] + m.m[1][j] * in[1] + m.m[2][j] * in[2] + m.m[3][j] * in[3];
    return out;
}

// The result applies first and then second, since each group of first is carried through second.
// Swapping the arguments would project before viewing.
math::Matrix4 SkyMultiply(const math::Matrix4& first, const math::Matrix4& second)
{
    math::Matrix4 out;
    for (int i = 0; i < 4; ++i) {
        const math::Vector4 column = SkyTransform(second, first.Group(i));
        out.SetGroup(i, column);
    }
    return out;
}

// Divides by the length without a check, so v must not be zero.
math::Vector3 SkyUnit(const math::Vector3& v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

TEST(SkyBoxProgramTest, QuadCornersAndTheirProjection)
{
    SkyCamera camera;
    camera.position = {1200.0f, 350.0f, -4000.0f};
    math::LookAtMatrix(camera.view, camera.position, SkyUnit({0.3f, 0.2f, 0.9f}), {0.0f, 1.0f, 0.0f}, 1.0f);
    math::PerspectiveMatrix(camera.projection, 1.0f, 1280.0f / 720.0f, 50.0f, 20000.0f, true);
    SkyBoxProgram sky;
    sky.SetQuad(1280, 720, camera);

    // Quad y grows upwards: y = 720 has to land on clip y = +1 and y = 0 on -1.
    const float expected[4][2] = {{0.0f, 720.0f}, {1280.0f, 720.0f}, {0.0f, 0.0f}, {1280.0f, 0.0f}};
    const float clip[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    // The CPU reference: the clip-space far corners taken back through the inverse view-projection.
    math::Matrix4 inverse = SkyMultiply(camera.view, camera.projection);
    math::Matrix4Inverse(inverse);
    math::Matrix4 rotation = camera.view;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const SkyQuadVertex& vertex = sky.GetQuad()[i];
        EXPECT_EQ(vertex.x, expected[i][0]) << i;
        EXPECT_EQ(vertex.y, expected[i][1]) << i;
        const math::Vector4 projected = SkyTransform(sky.GetProjection(), {vertex.x, vertex.y, 0.0f, 1.0f});
        EXPECT_NEAR(projected.x / projected.w, clip[i][0], 1e-6f) << i;
        EXPECT_NEAR(projected.y / projected.w, clip[i][1], 1e-6f) << i;

        // Clip z = 1 is the far plane. The inverse gives a homogeneous point, so it has to be
        // divided by w before the camera position is taken off.
        const math::Vector4 far = SkyTransform(inverse, {clip[i][0], clip[i][1], 1.0f, 1.0f});
        const math::Vector3 reference =
            SkyUnit(math::Vector3{far.x / far.w, far.y / far.w, far.z / far.w} - camera.position);
        // Both sides are normalised because only the direction is compared; the quad's vectors may
        // have any length but zero.
        const math::Vector3 world = SkyUnit(vertex.worldDirection);
        EXPECT_NEAR(world.x, reference.x, 1e-4f) << i;
        EXPECT_NEAR(world.y, reference.y, 1e-4f) << i;
        EXPECT_NEAR(world.z, reference.z, 1e-4f) << i;
        // The view direction is the same corner seen without the camera's translation, z negated.
        const math::Vector3 view = SkyUnit({vertex.viewDirection.x, vertex.viewDirection.y, -vertex.viewDirection.z});
        EXPECT_NEAR(view.x, reference.x, 1e-4f) << i;
        EXPECT_NEAR(view.y, reference.y, 1e-4f) << i;
        EXPECT_NEAR(view.z, reference.z, 1e-4f) << i;
    }
    // The camera looks up a little: the top corners point higher than the bottom ones.
    EXPECT_GT(sky.GetQuad()[0].worldDirection.y, sky.GetQuad()[2].worldDirection.y);
}

}  // namespace
}  // namespace kor::graphics
