// Light-probe captures on the real renderer: six faces copied from a capture target into their
// slots of the read-back, read back and projected; and the copy of a mapping into the packed image.
#include "graphics/view/LightProbeCaptures.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/PassType.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneView.h"
#include "graphics/view/testing/RecordingKit.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/readback/GpuReadback.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/view/ViewTransforms.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kProbeFace = 16;

// One colour per face, in GL's face order (+X, -X, +Y, -Y, +Z, -Z); +Z alone is bright red.
constexpr std::array<std::array<std::uint8_t, 4>, 6> kFaceColours{{
    {40, 200, 0, 255},
    {40, 0, 200, 255},
    {40, 120, 120, 255},
    {40, 60, 30, 255},
    {240, 10, 10, 255},
    {40, 10, 90, 255},
}};

float ReconstructSH9(const SH9& coefficients, float x, float y, float z)
{
    SH9 basis{};
    EvalSH9(x, y, z, basis);
    float sum = 0.0f;
    for (std::size_t i = 0; i < 9; ++i)
        sum += coefficients[i] * basis[i];
    return sum;
}

// The CPU's six solid faces in the order ProjectCubeToSH9 reads, projected.
void ProjectSolidFaces(SH9& red, SH9& green, SH9& blue)
{
    std::array<std::vector<std::uint8_t>, 6> images;
    std::array<CubeFaceImage, 6> faces{};
    for (std::size_t slot = 0; slot < 6; ++slot) {
        const std::size_t face = kCubeCaptureFaceTargets[slot] - 0x8515;
        images[slot].resize(kProbeFace * kProbeFace * 4);
        for (std::size_t i = 0; i < images[slot].size(); ++i)
            images[slot][i] = kFaceColours[face][i % 4];
        faces[slot] = {images[slot].data(), kProbeFace * 4, kProbeFace, kProbeFace, render::TextureFormat_RGBA8};
    }
    ASSERT_EQ(ProjectCubeToSH9(faces, &red, &green, &blue), 0);
}

// A flat quad in world space in one colour, drawn through the list's view-projection. Its corners
// are wound the way the game's camera sees front faces (clockwise on screen, which the scene
// passes' raster preset keeps), judged from viewer, a point in front of it.
class WorldQuadItem final : public DrawObject {
public:
    WorldQuadItem(std::array<math::Vector3, 4> corners, const math::Vector3& viewer, const float (&colour)[3])
    {
        math::Vector3 centre{};
        for (const math::Vector3& corner : corners)
            centre = centre + corner * 0.25f;
        const math::Vector3 ahead = Normalised(centre - viewer);
        math::Matrix4 view, projection;
        math::LookAtMatrix(view, viewer, centre, std::abs(ahead.y) > 0.9f ? math::Vector3{0.0f, 0.0f, 1.0f}
                                                                          : math::Vector3{0.0f, 1.0f, 0.0f}, 1.0f);
        math::PerspectiveMatrix(projection, 1.5f, 1.0f, 1.0f, 1.0e6f, true);
        render::ViewTransforms block;
        render::ViewTransforms::SetFromMatrices(block, view, projection);
        if (SignedScreenArea(block.uViewProjMatrix, corners[0], corners[1], corners[2]) > 0.0f)
            std::swap(corners[1], corners[3]);
        const int order[6] = {0, 1, 2, 0, 2, 3};
        char vertex[1024];
        int at = std::snprintf(vertex, sizeof vertex,
                               "#version 330 core\nuniform mat4 uViewProj;\nvoid main() {\n  vec3 p[6] = vec3[6](");
        for (int i = 0; i < 6; ++i) {
            const math::Vector3& c = corners[static_cast<std::size_t>(order[i])];
            at += std::snprintf(vertex + at, sizeof vertex - static_cast<std::size_t>(at), "vec3(%f, %f, %f)%s",
                                static_cast<double>(c.x), static_cast<double>(c.y), static_cast<double>(c.z),
                                i == 5 ? "" : ", ");
        }
        std::snprintf(vertex + at, sizeof vertex - static_cast<std::size_t>(at),
                      ");\n  gl_Position = uViewProj * vec4(p[gl_VertexID], 1.0);\n}\n");
        char fragment[200];
        std::snprintf(fragment, sizeof fragment,
                      "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(%f, %f, %f, 1.0); }\n",
                      static_cast<double>(colour[0]), static_cast<double>(colour[1]), static_cast<double>(colour[2]));
        m_program.Build(vertex, fragment);
    }
    ~WorldQuadItem() override { m_program.Delete(); }
    void Release() override {}
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t,
              EffectRegistry&) override
    {
        glProgramUniformMatrix4fv(m_program.GetGLName(), glGetUniformLocation(m_program.GetGLName(), "uViewProj"), 1,
                                  GL_FALSE, &list.m_view.viewProjection.m[0][0]);
        render::DrawState state(drawState);
        state.GetPipelineState()->m_program = &m_program;
        renderer.context->DrawArrays(state, GL_TRIANGLES, 6);
        state.Release();
    }

private:
    static float SignedScreenArea(const math::Matrix4& m, const math::Vector3& a, const math::Vector3& b,
                                  const math::Vector3& c)
    {
        const auto project = [&m](const math::Vector3& p) {
            float clip[4];
            for (int j = 0; j < 4; ++j)
                clip[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
            return std::array<float, 2>{clip[0] / clip[3], clip[1] / clip[3]};
        };
        const std::array<float, 2> pa = project(a), pb = project(b), pc = project(c);
        return (pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0]);
    }

    render::testing::RawGLProgram m_program;
};

class LightProbeCapturesTest : public testing::ViewGLFixture {
protected:
    // Each face drawn as a clear of the capture target in its colour, then copied; the read-back
    // is requested after the sixth.
    void CaptureSolidFaces(LightProbeCaptures& captures, std::int32_t id, bool black)
    {
        kor::shared_ptr<render::RenderTarget_OGL> capture = MakeTarget();
        for (std::uint32_t face = 0; face < 6; ++face) {
            render::ClearColourValue colour;
            for (std::size_t c = 0; c < 4; ++c)
                colour.rgba[c] = black ? 0.0f : static_cast<float>(kFaceColours[face][c]) / 255.0f;
            m_context->Clear(capture.Get(), &colour, 1, 1.0f, 0, 0x4000);
            ASSERT_TRUE(captures.CopyFace(*m_context, id, capture.Get(), 0x8515 + face));
        }
        captures.Request(id);
    }

    static ProbeReadBack WaitForReadBack(LightProbeCaptures& captures, std::int32_t id, SH9& r, SH9& g, SH9& b)
    {
        ProbeReadBack result = ProbeReadBack::InFlight;
        for (int frame = 0; frame < 8 && result == ProbeReadBack::InFlight; ++frame) {
            result = captures.ReadBack(id, r, g, b);
            captures.OnFramePresented();
        }
        return result;
    }
};

TEST(CaptureFaceSlotTest, FacesTakeTheProjectionsOrder)
{
    // +X, -X, +Y, -Y, then -Z before +Z.
    const std::uint32_t codes[] = {0x8515, 0x8516, 0x8517, 0x8518, 0x8519, 0x851A};
    const std::int32_t slots[] = {0, 1, 2, 3, 5, 4};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(CaptureFaceSlot(codes[i]), slots[i]) << codes[i];
    EXPECT_EQ(CaptureFaceSlot(0x8514), -1);
    EXPECT_EQ(CaptureFaceSlot(0x851B), -1);
    EXPECT_EQ(CaptureFaceSlot(0), -1);
}

TEST(CopyProbeMappingTest, PaddedRowsAreCopiedRowByRowAndShortMappingsFail)
{
    constexpr std::uint32_t kN = 4;
    constexpr std::uint32_t kPacked = 6 * kN * 4;
    constexpr std::uint32_t kPitch = kPacked + 16;
    std::vector<std::uint8_t> mapped(kPitch * kN, 0xEE);
    std::vector<std::uint8_t> expected;
    for (std::uint32_t row = 0; row < kN; ++row)
        for (std::uint32_t i = 0; i < kPacked; ++i) {
            const auto value = static_cast<std::uint8_t>(row * 31 + i + 1);
            mapped[row * kPitch + i] = value;
            expected.push_back(value);
        }
    render::ReadbackMapping mapping;
    mapping.data = mapped.data();
    mapping.rowPitch = kPitch;
    mapping.byteSize = static_cast<std::uint32_t>(mapped.size());
    std::vector<std::uint8_t> packed;
    ASSERT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Success);
    EXPECT_EQ(packed, expected);
    // Faces drawn upright come back with their rows turned over, at either pitch.
    std::vector<std::uint8_t> turned;
    for (std::uint32_t row = kN; row-- > 0;)
        turned.insert(turned.end(), expected.begin() + row * kPacked, expected.begin() + (row + 1) * kPacked);
    ASSERT_EQ(CopyProbeMapping(mapping, kN, packed, true), ProbeReadBack::Success);
    EXPECT_EQ(packed, turned);
    render::ReadbackMapping tight;
    tight.data = expected.data();
    tight.rowPitch = kPacked;
    tight.byteSize = static_cast<std::uint32_t>(expected.size());
    ASSERT_EQ(CopyProbeMapping(tight, kN, packed, true), ProbeReadBack::Success);
    EXPECT_EQ(packed, turned);

    // The last row needs only its packed bytes; one byte less fails, as does a pitch below a row.
    mapping.byteSize = kPitch * (kN - 1) + kPacked;
    EXPECT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Success);
    mapping.byteSize -= 1;
    EXPECT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Failed);
    mapping.byteSize = static_cast<std::uint32_t>(mapped.size());
    mapping.rowPitch = kPacked - 4;
    EXPECT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Failed);
    mapping.rowPitch = kPitch;
    mapping.data = nullptr;
    EXPECT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Failed);

    // An all-zero capture is a failed one.
    std::vector<std::uint8_t> zeros(kPitch * kN, 0);
    mapping.data = zeros.data();
    EXPECT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Failed);
}

TEST_F(LightProbeCapturesTest, SixFacesReadBackAsTheProjectionOfTheirColours)
{
    LightProbeCaptures captures(kProbeFace, 2);
    const std::int32_t id = captures.Allocate();
    ASSERT_GE(id, 0);
    EXPECT_EQ(captures.GetFreeCount(), 1u);
    CaptureSolidFaces(captures, id, false);
    SH9 red{}, green{}, blue{};
    ASSERT_EQ(WaitForReadBack(captures, id, red, green, blue), ProbeReadBack::Success);

    SH9 expectRed{}, expectGreen{}, expectBlue{};
    ProjectSolidFaces(expectRed, expectGreen, expectBlue);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(red[i], expectRed[i], 1e-3f) << i;
        EXPECT_NEAR(green[i], expectGreen[i], 1e-3f) << i;
        EXPECT_NEAR(blue[i], expectBlue[i], 1e-3f) << i;
    }
    // The bright red of +Z comes back from +Z, not from -Z.
    EXPECT_GT(ReconstructSH9(red, 0.0f, 0.0f, 1.0f), ReconstructSH9(red, 0.0f, 0.0f, -1.0f) + 0.3f);
    // Green lies towards +X, blue towards -X.
    EXPECT_GT(ReconstructSH9(green, 1.0f, 0.0f, 0.0f), ReconstructSH9(green, -1.0f, 0.0f, 0.0f));
    EXPECT_GT(ReconstructSH9(blue, -1.0f, 0.0f, 0.0f), ReconstructSH9(blue, 1.0f, 0.0f, 0.0f));

    captures.Release(id);
    EXPECT_EQ(captures.GetFreeCount(), 2u);
    EXPECT_EQ(captures.ReadBack(id, red, green, blue), ProbeReadBack::Failed);
}

TEST_F(LightProbeCapturesTest, ABlackCaptureFailsAndThePoolRunsOut)
{
    LightProbeCaptures captures(kProbeFace, 1);
    const std::int32_t id = captures.Allocate();
    ASSERT_GE(id, 0);
    EXPECT_EQ(captures.Allocate(), -1);
    CaptureSolidFaces(captures, id, true);
    SH9 red{}, green{}, blue{};
    EXPECT_EQ(WaitForReadBack(captures, id, red, green, blue), ProbeReadBack::Failed);
    // A face code outside the six places nothing.
    kor::shared_ptr<render::RenderTarget_OGL> capture = MakeTarget();
    EXPECT_FALSE(captures.CopyFace(*m_context, id, capture.Get(), 0x851B));
}

// A small world drawn into the renderer's 256 x 256 capture target while its frame targets are of
// another size, face by face through the probe's face cameras, as the program captures a square:
// green ground 5,000 below the probe and a red wall ahead on +X, above the horizon. The faces show
// the world, not only the fog colour, and read back in the cube layout: the ground lies below, the
// wall above the +X horizon.
TEST_F(LightProbeCapturesTest, AWorldDrawnThroughTheFaceCamerasReadsBackInTheCubeLayout)
{
    // The scene passes' presets, whose raster state culls back faces.
    testing::ScopedStateLibrary presets;
    RendererSetup setup;
    setup.hardwareThreads = 2;
    setup.context = m_context;
    Renderer renderer(std::move(setup));
    ASSERT_TRUE(renderer.SetRenderSize(96, 64));
    renderer.InitPasses();
    ASSERT_TRUE(renderer.CreateRenderTargets(1));
    ASSERT_TRUE(renderer.m_lightProbe);
    const std::uint32_t face = static_cast<std::uint32_t>(Renderer::kLightProbeSize);

    const math::Vector3 eye{0.0f, 0.0f, 0.0f};
    const float green[3] = {0.2f, 0.8f, 0.2f};
    const float red[3] = {1.0f, 0.0f, 0.0f};
    WorldQuadItem ground({{{-60000.0f, -5000.0f, -60000.0f}, {60000.0f, -5000.0f, -60000.0f},
                           {60000.0f, -5000.0f, 60000.0f}, {-60000.0f, -5000.0f, 60000.0f}}},
                         eye, green);
    WorldQuadItem wall({{{3000.0f, 500.0f, -2500.0f}, {3000.0f, 4500.0f, -2500.0f}, {3000.0f, 4500.0f, 2500.0f},
                         {3000.0f, 500.0f, 2500.0f}}},
                       eye, red);
    testing::RecordingObject world("world");
    world.m_entries = {{PassType_ForwardLighting, 0, 1, &ground}, {PassType_ForwardLighting, 0, 2, &wall}};
    std::vector<std::string> log;
    testing::FakeWorldScene scene(&log);
    scene.m_drawables.push_back(&world);

    EffectRegistry registry([](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false);
    SceneView view(renderer, ViewPasses::FromRenderer(renderer), 16, 1, SceneView::kMainBuckets,
                   SceneView::kShadowBuckets);
    LightProbeCaptures captures(face, 1);
    const std::int32_t id = captures.Allocate();
    ASSERT_GE(id, 0);
    const kor::shared_ptr<render::RenderTarget_OGL> normal = renderer.m_gbuffer;
    const render::Viewport viewport{0, 0, static_cast<std::int32_t>(face), static_cast<std::int32_t>(face), 0.0f, 1.0f};
    const float fog[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The frame's GL state starts from the defaults (the presets' culling applied).
    ASSERT_TRUE(m_context->BeginFrame(false));
    for (std::uint32_t code = 0x8515; code <= 0x851A; ++code) {
        ViewRecord record;
        ASSERT_TRUE(ProbeFaceViewMatrix(record.view, eye, code));
        math::PerspectiveMatrix(record.projection, 1.5707964f, 1.0f, 512.0f, 65536.0f, true);
        render::ViewTransforms block;
        render::ViewTransforms::SetFromMatrices(block, record.view, record.projection);
        record.position = eye;
        record.inverseView = block.uInvViewMatrix;
        record.viewProjection = block.uViewProjMatrix;
        record.inverseViewProjection = block.uInvViewProjMatrix;
        // The probe's render flags: no occlusion, no extensions.
        view.Render(renderer.m_lightProbe.Get(), &normal, &scene, code, -1, registry, nullptr, nullptr, false, record,
                    &viewport, fog, 0x4000, 0x1D);
        ASSERT_TRUE(captures.CopyFace(*m_context, id, renderer.m_lightProbe.Get(), code));
    }
    m_context->EndFrame();
    captures.Request(id);
    SH9 r{}, g{}, b{};
    ASSERT_EQ(WaitForReadBack(captures, id, r, g, b), ProbeReadBack::Success);

    // Below the probe the ground's green, above it the fog's.
    EXPECT_GT(ReconstructSH9(g, 0.0f, -1.0f, 0.0f), ReconstructSH9(g, 0.0f, 1.0f, 0.0f) + 0.15f);
    EXPECT_LT(ReconstructSH9(b, 0.0f, -1.0f, 0.0f), ReconstructSH9(b, 0.0f, 1.0f, 0.0f) - 0.2f);
    // The wall's red above the +X horizon, the ground's below it.
    const float up = ReconstructSH9(r, 0.857f, 0.514f, 0.0f);
    const float down = ReconstructSH9(r, 0.857f, -0.514f, 0.0f);
    EXPECT_GT(up, down + 0.15f) << up << " above, " << down << " below";
    // No wall towards -X.
    EXPECT_GT(up, ReconstructSH9(r, -0.857f, 0.514f, 0.0f) + 0.15f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    renderer.Shutdown();
}

}  // namespace
}  // namespace kor::graphics
