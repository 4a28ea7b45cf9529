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
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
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

// A small world around the origin for face draws: green ground 5,000 below and a red wall ahead on
// +X, above the horizon, from z -2,500 to wallEndZ; drawn through a scene view of a renderer whose
// frame targets are 96 x 64 (not the face size), each face cleared to the fog colour first.
class SmallWorld {
public:
    static constexpr float kGreen[3] = {0.2f, 0.8f, 0.2f};
    static constexpr float kRed[3] = {1.0f, 0.0f, 0.0f};
    static constexpr float kFog[4] = {0.25f, 0.5f, 0.75f, 1.0f};

    SmallWorld(render::RenderContext* context, float wallEndZ)
        : m_renderer(Setup(context)),
          m_ground({{{-60000.0f, -5000.0f, -60000.0f}, {60000.0f, -5000.0f, -60000.0f},
                     {60000.0f, -5000.0f, 60000.0f}, {-60000.0f, -5000.0f, 60000.0f}}},
                   {}, kGreen),
          m_wall({{{3000.0f, 500.0f, -2500.0f}, {3000.0f, 4500.0f, -2500.0f}, {3000.0f, 4500.0f, wallEndZ},
                   {3000.0f, 500.0f, wallEndZ}}},
                 {}, kRed),
          m_scene(&m_log)
    {
        m_ready = m_renderer.SetRenderSize(96, 64);
        m_renderer.InitPasses();
        m_ready = m_ready && m_renderer.CreateRenderTargets(1);
        m_world.m_entries = {{PassType_ForwardLighting, 0, 1, &m_ground}, {PassType_ForwardLighting, 0, 2, &m_wall}};
        m_scene.m_drawables.push_back(&m_world);
        m_view = std::make_unique<SceneView>(m_renderer, ViewPasses::FromRenderer(m_renderer), 16, 1,
                                             SceneView::kMainBuckets, SceneView::kShadowBuckets);
    }
    ~SmallWorld() { m_renderer.Shutdown(); }
    SmallWorld(const SmallWorld&) = delete;
    SmallWorld& operator=(const SmallWorld&) = delete;

    bool IsReady() const { return m_ready; }
    Renderer& GetRenderer() { return m_renderer; }

    // One face seen from the origin through faceView with a quarter-turn field of view, drawn with
    // the probe's render flags (no occlusion, no extensions).
    void DrawFace(render::RenderTarget_OGL& target, const math::Matrix4& faceView, std::uint32_t code,
                  std::int32_t side)
    {
        ViewRecord record;
        record.view = faceView;
        math::PerspectiveMatrix(record.projection, 1.5707964f, 1.0f, 512.0f, 65536.0f, true);
        render::ViewTransforms block;
        render::ViewTransforms::SetFromMatrices(block, record.view, record.projection);
        record.position = {};
        record.inverseView = block.uInvViewMatrix;
        record.viewProjection = block.uViewProjMatrix;
        record.inverseViewProjection = block.uInvViewProjMatrix;
        const kor::shared_ptr<render::RenderTarget_OGL> normal = m_renderer.m_gbuffer;
        const render::Viewport viewport{0, 0, side, side, 0.0f, 1.0f};
        m_view->Render(&target, &normal, &m_scene, code, -1, m_registry, nullptr, nullptr, false, record, &viewport,
                       kFog, 0x4000, 0x1D);
    }

private:
    static RendererSetup Setup(render::RenderContext* context)
    {
        RendererSetup setup;
        setup.hardwareThreads = 2;
        setup.context = context;
        return setup;
    }

    // The scene passes' presets, whose raster state culls back faces.
    testing::ScopedStateLibrary m_presets;
    Renderer m_renderer;
    bool m_ready = false;
    WorldQuadItem m_ground;
    WorldQuadItem m_wall;
    testing::RecordingObject m_world{"world"};
    std::vector<std::string> m_log;
    testing::FakeWorldScene m_scene;
    EffectRegistry m_registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
    std::unique_ptr<SceneView> m_view;
};

// The small world drawn into the renderer's 256 x 256 capture target face by face through the
// probe's face cameras, as the program captures a square. The faces show the world, not only the
// fog colour, and read back in the cube layout: the ground lies below, the wall above the +X
// horizon.
TEST_F(LightProbeCapturesTest, AWorldDrawnThroughTheFaceCamerasReadsBackInTheCubeLayout)
{
    SmallWorld small(m_context, 2500.0f);
    ASSERT_TRUE(small.IsReady());
    Renderer& renderer = small.GetRenderer();
    ASSERT_TRUE(renderer.m_lightProbe);
    const std::uint32_t face = static_cast<std::uint32_t>(Renderer::kLightProbeSize);
    LightProbeCaptures captures(face, 1);
    const std::int32_t id = captures.Allocate();
    ASSERT_GE(id, 0);
    // The frame's GL state starts from the defaults (the presets' culling applied).
    ASSERT_TRUE(m_context->BeginFrame(false));
    for (std::uint32_t code = 0x8515; code <= 0x851A; ++code) {
        math::Matrix4 faceView;
        ASSERT_TRUE(ProbeFaceViewMatrix(faceView, {}, code));
        small.DrawFace(*renderer.m_lightProbe, faceView, code, static_cast<std::int32_t>(face));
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
}

// The average colour of a cube face's texel block (rows and columns as fractions of the side, row 0
// the face's t = 0 edge), read back from the cube's level 0.
std::array<float, 3> CubeBlockColour(const render::Texture_OGL& cube, std::uint32_t faceCode, std::int32_t side,
                                     float s0, float s1, float t0, float t1)
{
    std::vector<float> texels(static_cast<std::size_t>(side * side * 4));
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube.GetGLName());
    glGetTexImage(faceCode, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    std::array<float, 3> sum{};
    int count = 0;
    for (auto row = static_cast<std::int32_t>(t0 * side); row < static_cast<std::int32_t>(t1 * side); ++row)
        for (auto column = static_cast<std::int32_t>(s0 * side); column < static_cast<std::int32_t>(s1 * side);
             ++column, ++count)
            for (std::size_t c = 0; c < 3; ++c)
                sum[c] += texels[static_cast<std::size_t>((row * side + column) * 4) + c];
    for (float& value : sum)
        value /= static_cast<float>(count > 0 ? count : 1);
    return sum;
}

// A small world drawn face by face into cube targets made as the 360-degree capture (R11G11B10F,
// six layers) and the world holder's capture (RGBA8) make theirs: green ground 5,000 below the eye
// and a red wall ahead on +X, above the horizon and towards -Z only. The faces hold them where GL's
// cube layout puts their directions (s runs towards -Z and t downwards on +X), not only the fog.
TEST_F(LightProbeCapturesTest, AWorldDrawnIntoCubeTargetFacesHoldsItInTheCubeLayout)
{
    SmallWorld small(m_context, 500.0f);
    ASSERT_TRUE(small.IsReady());
    const math::Vector3 eye{0.0f, 0.0f, 0.0f};
    const float* fog = SmallWorld::kFog;
    const float* green = SmallWorld::kGreen;

    struct Case {
        const char* name;
        std::int32_t format;
        std::int32_t layers;
    };
    constexpr std::int32_t kSide = 48;
    for (const Case& c : {Case{"360-degree capture", render::TextureFormat_R11G11B10F, 6},
                          Case{"holder's cube capture", render::TextureFormat_RGBA8, 1}}) {
        SCOPED_TRACE(c.name);
        render::TextureDesc colour;
        colour.width = colour.height = kSide;
        colour.depth = c.layers;
        colour.format = c.format;
        colour.mipLevels = 1;
        render::TextureDesc depth = colour;
        depth.format = render::TextureFormat_D32F;
        auto cube = kor::MakeShared<render::RenderTarget_OGL>();
        ASSERT_TRUE(cube->Initialise("Cube", GL_TEXTURE_CUBE_MAP, &colour, 1, depth,
                                     render::RenderTargetFlag_Synchronous));
        colour.depth = 1;
        auto face = kor::MakeShared<render::RenderTarget_OGL>();
        ASSERT_TRUE(face->Initialise("Face", GL_TEXTURE_2D, &colour, 1, depth, render::RenderTargetFlag_Synchronous));

        ASSERT_TRUE(m_context->BeginFrame(false));
        for (std::uint32_t code = 0x8515; code <= 0x851A; ++code) {
            const bool drawn = DrawCubeTargetFace(
                *m_context, *cube, *face, eye, code, [&](const math::Matrix4& faceView, render::RenderTarget_OGL& to) {
                    small.DrawFace(to, faceView, code, kSide);
                    return true;
                });
            ASSERT_TRUE(drawn) << code;
        }
        m_context->EndFrame();
        const render::Texture_OGL& texture = *cube->GetColourTextures()[0];

        // +X: the wall above the horizon on the -Z side (large s), the fog above it on the +Z side,
        // the ground below the horizon (large t).
        const std::array<float, 3> wallSide = CubeBlockColour(texture, 0x8515, kSide, 0.6f, 0.85f, 0.05f, 0.35f);
        EXPECT_GT(wallSide[0], 0.9f);
        EXPECT_LT(wallSide[1], 0.1f);
        const std::array<float, 3> openSide = CubeBlockColour(texture, 0x8515, kSide, 0.05f, 0.3f, 0.05f, 0.35f);
        EXPECT_NEAR(openSide[0], fog[0], 0.02f);
        EXPECT_NEAR(openSide[2], fog[2], 0.02f);
        const std::array<float, 3> below = CubeBlockColour(texture, 0x8515, kSide, 0.1f, 0.9f, 0.8f, 0.95f);
        EXPECT_NEAR(below[1], green[1], 0.02f);
        EXPECT_NEAR(below[2], green[2], 0.02f);
        // -X: no wall; the ground below its horizon too. -Y: all ground; straight up (+Y): fog.
        const std::array<float, 3> behind = CubeBlockColour(texture, 0x8516, kSide, 0.05f, 0.95f, 0.05f, 0.35f);
        EXPECT_NEAR(behind[0], fog[0], 0.02f);
        EXPECT_NEAR(CubeBlockColour(texture, 0x8516, kSide, 0.1f, 0.9f, 0.8f, 0.95f)[1], green[1], 0.02f);
        EXPECT_NEAR(CubeBlockColour(texture, 0x8518, kSide, 0.0f, 1.0f, 0.0f, 1.0f)[1], green[1], 0.02f);
        EXPECT_NEAR(CubeBlockColour(texture, 0x8517, kSide, 0.3f, 0.7f, 0.3f, 0.7f)[2], fog[2], 0.02f);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A target without a cube-map colour attachment, a face of another size or another face code
    // draws nothing.
    render::TextureDesc colour;
    colour.width = colour.height = kSide;
    colour.format = render::TextureFormat_RGBA8;
    colour.mipLevels = 1;
    render::TextureDesc none;
    auto flat = kor::MakeShared<render::RenderTarget_OGL>();
    ASSERT_TRUE(flat->Initialise("Flat", GL_TEXTURE_2D, &colour, 1, none, render::RenderTargetFlag_Synchronous));
    colour.width = colour.height = kSide / 2;
    auto half = kor::MakeShared<render::RenderTarget_OGL>();
    ASSERT_TRUE(half->Initialise("Half", GL_TEXTURE_2D, &colour, 1, none, render::RenderTargetFlag_Synchronous));
    colour.width = colour.height = kSide;
    auto cube = kor::MakeShared<render::RenderTarget_OGL>();
    ASSERT_TRUE(cube->Initialise("Cube", GL_TEXTURE_CUBE_MAP, &colour, 1, none, render::RenderTargetFlag_Synchronous));
    int draws = 0;
    const UprightFaceDraw count = [&draws](const math::Matrix4&, render::RenderTarget_OGL&) { return ++draws > 0; };
    EXPECT_FALSE(DrawCubeTargetFace(*m_context, *flat, *flat, eye, 0x8515, count));
    EXPECT_FALSE(DrawCubeTargetFace(*m_context, *cube, *half, eye, 0x8515, count));
    EXPECT_FALSE(DrawCubeTargetFace(*m_context, *cube, *flat, eye, 0x851B, count));
    EXPECT_EQ(draws, 0);
}

}  // namespace
}  // namespace kor::graphics
