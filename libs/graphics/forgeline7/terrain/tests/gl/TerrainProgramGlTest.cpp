// The terrain program on the real renderer (Mesa under Xvfb): its constant block as GL lays it out,
// the block bindings, and a built patch drawn top-down through the lit program against a CPU
// rasterisation of its vertex colours, whole and with a roof region filtered out.
#include "graphics/forgeline7/terrain/TerrainDrawCall.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "graphics/forgeline7/terrain/TerrainProgram.h"
#include "graphics/forgeline7/terrain/WaterPatch.h"
#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/CausticsEffect.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/shaders/tests/OGL/ProgramWithOutput.h"
#include "graphics/shaders/tests/OGL/StageCompileLog.h"
#include "graphics/ui/textures/MaterialAtlasSet.h"
#include "graphics/ui/textures/testing/FakeAtlasOwner.h"
#include "graphics/view/ParticleMaterialSources.h"
#include "graphics/view/PassType.h"
#include "graphics/view/testing/ProbeLightReference.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/testing/GLSurface_SDL.h"
#include "hal/render/testing/OGL/FrameReadBack.h"
#include "hal/render/vertex/VertexArrayCache.h"
#include "hal/render/view/ViewTransforms.h"

#include "core/threadpool/ThreadPool.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Window side in pixels. The view is 1280 world units wide, so a pixel is 20 units, a tile of 512
// units is 25.6 pixels and the whole patch 51.2, which leaves 6.4 pixels of clear colour on each
// side.
constexpr int kSide = 64;
// Half the window's side in world units: the 2 x 2-tile patch (1024 units) with a margin.
constexpr float kHalfView = 640.0f;

using game::TerrainLayer;
using game::TerrainVertexGrid;

// A layer with the same value as colour and raw colour, marked as present, so the ground takes the
// given colour whichever of the two is read.
TerrainLayer GlFloor(std::uint32_t colour)
{
    TerrainLayer layer;
    layer.colour = layer.rawColour = colour;
    layer.present = 1;
    return layer;
}

// Tiles of x 0 in the first colour, of x 1 in the second; tile (1, 1) is roof region 2 when asked.
shared_ptr<TerrainVertexGrid> TwoColourGrid(bool roofRegion)
{
    auto grid = MakeShared<TerrainVertexGrid>();
    // The grid has a border of one tile before the patch, so index 1 is tile 0 and index 2 is tile
    // 1. The outer index runs along x.
    for (std::size_t row = 0; row < grid->size(); ++row)
        for (game::TerrainVertex& v : (*grid)[row]) {
            // Rows 0 and 1, the border and tile 0, take the first colour and the later rows the
            // second. Colouring the border like its neighbour keeps a foreign colour from the
            // patch's outer side.
            v.a = GlFloor(row <= 1 ? 0xC0402AFFu : 0x3A8F52FFu);
            v.group = 0;
            v.shape = GetTileShape(0);
        }
    // Index 2 in both directions is tile (1, 1) once the border is counted.
    if (roofRegion)
        (*grid)[2][2].region = 2;
    return grid;
}

// The patch built from the grid and handed to its render form, uploaded on the device.
struct GlPatch {
    // A copy kept on the CPU, from which the tests rasterise the expected image. The render patch
    // takes its own copy by move and can't be asked for it later.
    std::vector<TerrainGpuVertex> vertices;
    std::unique_ptr<TerrainPatch> patch;

    // edit changes the vertices before they go to the GPU.
    explicit GlPatch(bool roofRegion, const std::function<void(TerrainGpuVertex&)>& edit = {})
    {
        // First the form that builds vertices from the grid: 2 x 2 tiles of 512 units. It lives
        // just for this constructor; its streams, bounds and batches are handed on to the render
        // form below.
        TerrainPatch built(0, {}, TwoColourGrid(roofRegion), 2, 512);
        float centre[3];
        // Centring must come before the vertex data is read, so that the copies hold positions
        // from -512 to 512. The centre it returns isn't used: the render patch gets the origin 0
        // and so stays in the middle of the window.
        built.CentreVertices(centre);
        vertices = built.GetVertexData();
        // The edit changes the copy that both the reference image and the GPU stream are made
        // from, so the two can't drift apart.
        if (edit)
            std::for_each(vertices.begin(), vertices.end(), edit);
        std::vector<TerrainGpuVertex> stream0 = vertices;
        std::vector<TerrainPositionVertex> stream1 = built.GetPositionData();
        TerrainBatchTable batches = built.GetBatches();
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        patch = std::make_unique<TerrainPatch>(0, built.GetLocalBounds(), std::move(stream0), std::move(stream1), 2,
                                               512, std::move(batches), origin);
        // With worker contexts turned off the upload runs here and now, so a test may check
        // HasGpuData directly after construction.
        patch->StartUpload();
    }
};

// The view transforms of a top-down camera: world x to window x, world z to window y, looking down
// the y axis from 2000 up.
render::ViewTransforms TopDownTransforms()
{
    math::Matrix4 view;
    // The camera looks straight down y, so y can't serve as the up vector; z does, which puts
    // world z on the window's vertical axis.
    math::LookAtMatrix(view, {0.0f, 2000.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0.0f);
    math::Matrix4 projection{};
    // A parallel projection: 640 units map to 1, the window's edge. Depth is scaled by 2 / 4000
    // and moved by -1, so the ground, 2000 below the camera, comes out at 2000 / 2000 - 1 = 0, in
    // the middle of the range.
    projection.m[0][0] = 1.0f / kHalfView;
    projection.m[1][1] = 1.0f / kHalfView;
    projection.m[2][2] = 2.0f / 4000.0f;
    projection.m[3][2] = -1.0f;
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromMatrices(transforms, view, projection);
    return transforms;
}

// A patch's batches, in its table's order.
std::vector<TerrainBatch> PatchBatches(const TerrainPatch& patch)
{
    std::vector<TerrainBatch> batches;
    // The table is walked in its own order, with the ground ahead of the roof region. A test
    // relies on this when it takes the first batch as the ground alone.
    for (const auto& [id, batch] : patch.GetBatches())
        batches.push_back(batch);
    return batches;
}

// The window pixel colours a CPU rasterisation of the triangles gives (vertex colours interpolated
// at pixel centres) and, per pixel, whether its centre lies clear of every triangle edge (where
// the two rasterisations may pick different triangles).
struct CpuImage {
    // Starts as the blue that DrawFrame clears to, so pixels no triangle covers can be compared
    // like the others.
    std::vector<std::array<float, 3>> colour = std::vector<std::array<float, 3>>(kSide * kSide, {0.0f, 0.0f, 1.0f});
    // True where a pixel may be compared; it has nothing to do with the clear colour. A pixel
    // becomes false when it is close to a triangle's edge and stays so, whatever later triangles
    // do.
    std::vector<bool> clear = std::vector<bool>(kSide * kSide, true);
};

// Computes for each pixel centre its three weights in each triangle and mixes the vertex colours
// with them. No depth is compared: a later triangle overwrites an earlier one, which is enough for
// a flat patch seen from above.
CpuImage RasteriseVertexColours(const std::vector<TerrainGpuVertex>& vertices, std::span<const TerrainBatch> batches)
{
    CpuImage image;
    // The same mapping as the top-down camera: x -512 gives (-0.8 x 0.5 + 0.5) x 64 = 6.4 and x 0
    // gives 32. World z goes to y counted from the bottom, as the frame is read back.
    const auto toWindow = [](const TerrainGpuVertex& v) {
        return std::array<float, 2>{(static_cast<float>(v.position[0]) / kHalfView * 0.5f + 0.5f) * kSide,
                                    (static_cast<float>(v.position[2]) / kHalfView * 0.5f + 0.5f) * kSide};
    };
    for (const TerrainBatch& batch : batches)
        for (std::int32_t t = 0; t < batch.triangleCount; ++t) {
            // The batches are plain triangle lists: three consecutive vertices make a triangle and
            // no index list is involved.
            const std::size_t first = static_cast<std::size_t>(batch.firstVertex + t * 3);
            const TerrainGpuVertex* v[3] = {&vertices[first], &vertices[first + 1], &vertices[first + 2]};
            const std::array<float, 2> p[3] = {toWindow(*v[0]), toWindow(*v[1]), toWindow(*v[2])};
            // Twice the triangle's area, signed by its winding. The edge values below carry the
            // same sign, so their quotients come out right for both windings.
            const float area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
            // A triangle without area covers nothing and would divide by zero below.
            if (area == 0.0f)
                continue;
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const float px = x + 0.5f, py = y + 0.5f;
                    float w[3];
                    bool nearEdge = false;
                    // Weight i belongs to the edge opposite vertex i. For i = 0 that is the edge
                    // from p1 to p2: at p0 its value equals the area and the weight is 1, on the
                    // edge itself it is 0.
                    for (int i = 0; i < 3; ++i) {
                        const auto& a = p[(i + 1) % 3];
                        const auto& b = p[(i + 2) % 3];
                        const float edge = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
                        w[i] = edge / area;
                        const float length = std::hypot(b[0] - a[0], b[1] - a[1]);
                        // The edge value divided by the edge's length is the distance in pixels to
                        // the line through it, so anything within one pixel counts as near. The
                        // length can't be 0 once the area isn't.
                        nearEdge = nearEdge || std::fabs(edge) / length < 1.0f;
                    }
                    const std::size_t pixel = static_cast<std::size_t>(y * kSide + x);
                    // The distance is to an endless line, which would mark pixels far beyond the
                    // triangle. Requiring weights above -0.5 keeps the mark to the triangle's
                    // surroundings, including pixels just outside its edges that the GPU may still
                    // fill.
                    if (nearEdge && w[0] > -0.5f && w[1] > -0.5f && w[2] > -0.5f)
                        image.clear[pixel] = false;
                    // A centre exactly on an edge shared by two triangles counts for both and the
                    // later one wins. That does no harm, as such pixels have been marked above as
                    // not comparable.
                    if (w[0] < 0.0f || w[1] < 0.0f || w[2] < 0.0f)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        image.colour[pixel][c] = (w[0] * v[0]->colour[c] + w[1] * v[1]->colour[c] +
                                                  w[2] * v[2]->colour[c]) / 255.0f;
                }
        }
    return image;
}

// Opens a small window with a real GL context for each test and takes it down again. The helpers
// build a program from the stored shader texts, set up the top-down state and read one frame back;
// the tests put the program into a patch's pass entry themselves, so no program source is needed.
class TerrainProgramGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        m_window = render::GLSurface_SDL::Create(kSide, kSide, &reason);
        // The skip leaves SetUp at once with no device made. TearDown is still run by the test
        // framework after that, which is why it looks at the window first.
        if (!m_window)
            GTEST_SKIP() << "no display for drawing tests: " << reason;
        m_device = render::RenderDevice::Create();
        render::RenderContextSettings settings;
        settings.deferred = false;
        // Uploads run at once on this thread.
        settings.workerContexts = false;
        settings.window = m_window;
        settings.skipDefaultObjects = true;
        ASSERT_TRUE(m_device->CreateContext(settings));
        // Set before the cache is created and before any patch is uploaded, so the buffers and
        // draws of the test meet one setting throughout.
        m_device->deviceCaps.m_useVertexArrayCache = true;
        render::VertexArrayCache::Create();
        // Build reads the shader stages from these texts, so they must be installed before the
        // first program is built.
        InstallStoredShaderTexts();
    }
    void TearDown() override
    {
        if (!m_window)
            return;
        // The order matters: programs and pooled resources own GL objects and have to go while the
        // device still has its context, then the caches, then the device. The window is let go
        // last, as the context belongs to it.
        m_programs.clear();
        m_device->ReleaseAllResources();
        render::BufferPool::DestroyPools();
        render::VertexArrayCache::Destroy();
        render::DestroyHalCaches();
        render::RenderDevice::Destroy();
        ThreadPool::DestroyDefault();
        m_window = {};
    }

    // A program of type with mask built from the type's sources against the terrain layout (or the
    // given one).
    kor::shared_ptr<ShaderProgram> Build(ProgramType type, const FeatureMask& mask,
                                         const render::VertexLayout* layout = nullptr)
    {
        auto program = kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(type), mask, 0, 0);
        const ProgramTypeEntry* entry = FindProgramType(static_cast<std::uint32_t>(type));
        // Taken from the device at this moment. A test that changes a capability such as uniform
        // buffers must do so before calling Build, or the source would still be written for the
        // old setting.
        const SourceContext sources = SourceContext::FromDevice();
        std::string vertex, fragment;
        entry->vertex->BuildSource(vertex, mask, 0, sources);
        entry->fragment->BuildSource(fragment, mask, 0, sources);
        // The program is built against the vertex layout it will draw with: the terrain's unless
        // the caller passes one, as the water tests do.
        const bool built = BuildProgramWithLayout(program->gl, vertex, fragment,
                                                  layout ? *layout : *TerrainProgram::GetTerrainLayout(), 0);
        // The compile logs are made when the check fails and not otherwise: the streamed part of
        // an EXPECT isn't evaluated on success, so a good build doesn't compile its stages twice.
        EXPECT_TRUE(built) << "vertex stage:\n" << testing::StageCompileLog(GL_VERTEX_SHADER, vertex)
                           << "\nfragment stage:\n" << testing::StageCompileLog(GL_FRAGMENT_SHADER, fragment);
        // An empty handle tells the caller that the build failed; the tests follow each Build with
        // an ASSERT_TRUE before they use it.
        if (!built || !program->gl.IsReady())
            return {};
        // The fixture shares ownership so that TearDown decides when the last handle goes, before
        // the device is destroyed.
        m_programs.push_back(program);
        return program;
    }

    // One cleared frame drawn by draw, read back as RGBA rows from the bottom.
    template <class Draw>
    std::vector<std::uint8_t> DrawFrame(Draw&& draw)
    {
        render::RenderContext& context = *m_device->GetContext();
        // The clear colour must stay the same as the start colour in CpuImage, or the pixels
        // outside a patch would no longer match the reference.
        return render::testing::DrawAndReadBack(context, kSide, kSide, render::ClearColourValue{{0.0f, 0.0f, 1.0f, 1.0f}},
                                                0x4000, [&] { draw(context); });
    }

    // The top-down frame's draw state: no depth test, front faces culled as in the scene passes,
    // the view block at 0 when there is one.
    static render::DrawState TopDownState(kor::ContentHashCache& viewBlock)
    {
        render::DrawState state;
        render::PipelineState* pipeline = state.GetPipelineState();
        render::DepthStencilState noDepth;
        noDepth.depthTest = 0;
        // A flat patch seen from above needs no depth order, and without the test no depth buffer
        // has to be cleared between frames.
        pipeline->SetDepthStencilOverride(noDepth);
        render::RasterState noCulling;
        noCulling.cullFace = 0x0404;  // front faces culled, as the scene passes do
        pipeline->SetRasterOverride(noCulling);
        // Slot 0 is where the tests bind the program's ViewTransforms block. With an empty cache
        // nothing is set here and the caller gives the matrix as a plain uniform instead.
        if (viewBlock.GetCurrent())
            pipeline->m_bindingGroups[0].uniformBuffers.Set(0, viewBlock.GetCurrent());
        state.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kSide, kSide});
        return state;
    }

    // The lit pass drawing the patch's call on a top-down frame.
    std::vector<std::uint8_t> DrawCall(TerrainProgram& drawer, TerrainDrawCall& call, ShaderProgram& program,
                                       kor::ContentHashCache& viewBlock)
    {
        render::DrawState state = TopDownState(viewBlock);
        // No view block means that the program was built without uniform buffers, so the camera's
        // matrix is set on the program itself. Without it the vertices would be transformed by
        // whatever the uniform held before.
        if (!viewBlock.GetCurrent()) {
            render::ViewTransforms transforms = TopDownTransforms();
            program.gl.SetUniformMatrix4Array(program.gl.GetUniformLocation(render::HashedName("uViewProjMatrix")), 1,
                                              &transforms.uViewProjMatrix.m[0][0], 0);
        }
        // A registry without a factory makes no effects, so the frame shows what the drawer and
        // the program do by themselves. Tests that need an effect build their own registry and
        // call Draw directly.
        EffectRegistry registry(nullptr, false);
        const float stipple[4] = {0.0f, 0.01f, 0.0f, 0.01f};
        return DrawFrame([&](render::RenderContext& context) {
            EXPECT_TRUE(drawer.Draw(call, context, state, PassType_ForwardLighting, registry, stipple));
        });
    }

    // Empty after a skipped SetUp; TearDown uses this to tell whether there is anything to take
    // down.
    kor::shared_ptr<render::GLSurface_SDL> m_window;
    // A plain pointer: the device is made and destroyed through RenderDevice's own Create and
    // Destroy, not by this fixture's destructor.
    render::RenderDevice* m_device = nullptr;
    std::vector<kor::shared_ptr<ShaderProgram>> m_programs;
};

// The smallest mask used for the lit program. Tests add their feature to it and give the same mask
// to the build and to the pass entry's effective mask, since the two describe one program.
FeatureMask LitTerrainMask()
{
    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    return mask;
}

TEST_F(TerrainProgramGlTest, TheConstantBlockHasTheLayoutTheProgramWrites)
{
    ASSERT_TRUE(m_device->deviceCaps.m_GLUniformBufferObject);
    const kor::shared_ptr<ShaderProgram> program = Build(ProgramType::Terrain, LitTerrainMask());
    ASSERT_TRUE(program);
    const GLuint gl = program->gl.GetGLProgram();
    const GLuint block = glGetUniformBlockIndex(gl, "TerrainConsts");
    ASSERT_NE(block, GL_INVALID_INDEX);
    GLint size = 0;
    // GL is asked for the size it worked out itself; the C++ struct is uploaded as raw bytes, so
    // both must be 128 or the shader would read past or short of it.
    glGetActiveUniformBlockiv(gl, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    EXPECT_EQ(size, 128);
    EXPECT_EQ(sizeof(TerrainConsts), 128u);
    const char* names[] = {"uModelMatrix", "uFade", "uPointLightIndicesLevel", "uGridSize", "uTerrainConsts_Spare1",
                           "uPointLightIndicesClampLimits", "uAtlasMeta", "uStippleTransparencyClipParams"};
    // The matrix fills bytes 0 to 63, four scalars follow in steps of 4 from 64 to 76, and the
    // last three members start at 80, 96 and 112. The final one ends at 128, the block's size.
    const GLint expected[] = {0, 64, 68, 72, 76, 80, 96, 112};
    GLuint indices[8];
    glGetUniformIndices(gl, 8, names, indices);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(names[i]);
        // GL gives this value for a name it doesn't know. Asking for the offset of such an index
        // would be an error, so the loop stops at the first missing name.
        ASSERT_NE(indices[i], GL_INVALID_INDEX);
        GLint offset = -1;
        glGetActiveUniformsiv(gl, 1, &indices[i], GL_UNIFORM_OFFSET, &offset);
        EXPECT_EQ(offset, expected[i]);
    }
    // On the C++ side two members are spot-checked, the first after the matrix and the last.
    // Together with the size this catches padding that slipped in between.
    EXPECT_EQ(offsetof(TerrainConsts, uFade), 64u);
    EXPECT_EQ(offsetof(TerrainConsts, uStippleTransparencyClipParams), 112u);

    // The block goes to 18; the lit program without point lights has no "PointLightIndices".
    EXPECT_EQ(TerrainProgram::SetUp(program->gl, true), 1u);
    // Asked from GL after SetUp, starting from -1, so the check sees the binding the program
    // really has and not just SetUp's return value.
    GLint binding = -1;
    glGetActiveUniformBlockiv(gl, block, GL_UNIFORM_BLOCK_BINDING, &binding);
    EXPECT_EQ(binding, 18);
    EXPECT_EQ(TerrainProgram::SetUp(program->gl, false), 0u) << "no bindings without uniform buffers";
}

TEST_F(TerrainProgramGlTest, APatchDrawsItsVertexColoursAndAFilteredRoofRegionLeavesOnlyItsTile)
{
    const kor::shared_ptr<ShaderProgram> program = Build(ProgramType::Terrain, LitTerrainMask());
    ASSERT_TRUE(program);
    // Connects the program's block to slot 0, where TopDownState puts the view buffer. Missing
    // this, the shader would read its camera from whichever slot the block had by default.
    ASSERT_TRUE(Effect::BindBlockToProgram(*program, render::HashedName("ViewTransforms"), 0));
    GlPatch patch(true);
    ASSERT_TRUE(patch.patch->HasGpuData());
    ASSERT_EQ(patch.patch->GetBatches().size(), 2u) << "ground and roof region 2";
    // The program is put straight into the patch's entry for the forward pass, the place Draw
    // takes it from, together with the mask it was built for.
    PassProgramEntry& entry = patch.patch->GetMaterial().m_entries[PassType_ForwardLighting];
    entry.program = program;
    entry.effective = LitTerrainMask();

    // No program source is needed as the entry is already filled. The second argument tells the
    // drawer to send its constants through uniform buffers; the test without them passes false.
    TerrainProgram drawer(nullptr, true);
    drawer.BindProgram(program->gl);
    render::ViewTransforms transforms = TopDownTransforms();
    kor::ContentHashCache viewBlock;
    ASSERT_TRUE(viewBlock.Upload(sizeof transforms, &transforms));

    TerrainDrawCall* call = TerrainDrawCall::Create();
    // The call refers to the patch by a plain pointer, so the patch must outlive it. The call
    // itself is given back with Release at the end and not deleted.
    call->patch = patch.patch.get();
    const std::vector<std::uint8_t> whole = DrawCall(drawer, *call, *program, viewBlock);
    const std::vector<TerrainBatch> batches = PatchBatches(*patch.patch);
    const CpuImage expected = RasteriseVertexColours(patch.vertices, batches);
    std::size_t compared = 0;
    for (std::size_t i = 0; i < expected.colour.size(); ++i) {
        // Pixels near an edge are left out, because the GPU and the CPU may give them to different
        // triangles. The others must agree within two steps of 255, room for rounding in
        // interpolation and storage.
        if (!expected.clear[i])
            continue;
        ++compared;
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(whole[i * 4 + c] / 255.0f, expected.colour[i][c], 2.0f / 255.0f)
                << "pixel " << i % kSide << ", " << i / kSide << " channel " << c;
    }
    // Guards the loop above, which would pass without comparing anything if the mask excluded the
    // whole image: more than 2048 of the 4096 pixels must have been checked.
    EXPECT_GT(compared, static_cast<std::size_t>(kSide * kSide / 2));

    // Drawing ground (0), an absent group (9) and the roof region filtered out (2 is not listed):
    // only the roof tile's pixels change, back to the clear colour.
    const std::uint8_t filter[] = {0, 9};
    call->SetFilter(filter);
    const std::vector<std::uint8_t> filtered = DrawCall(drawer, *call, *program, viewBlock);
    // Just the first batch, the ground, so the roof tile stays blue in this image. It is what the
    // filtered frame should look like.
    const CpuImage ground = RasteriseVertexColours(patch.vertices, std::span(batches).first(1));
    std::size_t changed = 0;
    for (std::size_t i = 0; i < ground.colour.size(); ++i) {
        // Both masks are needed: the roof tile's own edges are known to the full image alone,
        // since the ground image never rasterised them.
        if (!ground.clear[i] || !expected.clear[i])
            continue;
        // Where the two CPU images differ, the roof tile lies. Exact comparison is fine, because
        // pixels outside it went through the same arithmetic twice.
        const bool roofTile = ground.colour[i] != expected.colour[i];
        // Three bytes of the four are compared; alpha is left out, as the reference holds no value
        // for it.
        const bool differs = !std::equal(whole.begin() + static_cast<std::ptrdiff_t>(i * 4),
                                         whole.begin() + static_cast<std::ptrdiff_t>(i * 4 + 3),
                                         filtered.begin() + static_cast<std::ptrdiff_t>(i * 4));
        EXPECT_EQ(differs, roofTile) << "pixel " << i % kSide << ", " << i / kSide;
        changed += differs ? 1 : 0;
    }
    // The equality above would also hold if nothing changed in both. A tile is about 25.6 x 25.6
    // pixels, some 655, so more than 128 changed pixels prove that it went and leave room for the
    // excluded edges.
    EXPECT_GT(changed, static_cast<std::size_t>(kSide * kSide / 32)) << "the roof tile went";
    const TerrainDrawCounts counts = drawer.TakeCounts();
    // Two Draw calls, although the first covered two batches and the second one. The filter is not
    // among the constants, so the second call's block had the same content and the first one's
    // buffer was used again.
    EXPECT_EQ(counts.drawsPerPass[PassType_ForwardLighting], 2u);
    EXPECT_EQ(counts.blocksUploaded, 1u) << "both draws had equal constants";
    EXPECT_EQ(counts.blocksReused, 1u);
    call->Release();
}

// With CLIP_PLANE the terrain drops what lies below the clip plane effect's plane: a plane that
// every point is below of leaves the clear colour, one that every point is above of the patch.
TEST_F(TerrainProgramGlTest, TheClipPlaneDropsTheTerrainBelowIt)
{
    FeatureMask mask = LitTerrainMask();
    mask.Set(Feature::CLIP_PLANE);
    const kor::shared_ptr<ShaderProgram> program = Build(ProgramType::Terrain, mask);
    ASSERT_TRUE(program);
    ASSERT_TRUE(Effect::BindBlockToProgram(*program, render::HashedName("ViewTransforms"), 0));
    GlPatch patch(false);
    PassProgramEntry& entry = patch.patch->GetMaterial().m_entries[PassType_ForwardLighting];
    entry.program = program;
    entry.effective = mask;
    const auto clipFeature = static_cast<std::uint32_t>(Feature::CLIP_PLANE);
    // Makes the clip plane effect and nothing else. The feature also has to be switched on, and
    // its block bound to the program, before a plane set on the effect can reach the shader.
    EffectRegistry registry([&](std::uint32_t feature) -> std::unique_ptr<Effect> {
        return feature == clipFeature ? std::make_unique<ClipPlaneEffect>() : nullptr;
    }, true);
    registry.SetFeature(clipFeature, true);
    ASSERT_TRUE(registry.IsEnabled(clipFeature));
    registry.BindEffectBlocks(*program, mask);
    auto* clip = dynamic_cast<ClipPlaneEffect*>(registry.GetEffect(clipFeature));
    ASSERT_NE(clip, nullptr);

    TerrainProgram drawer(nullptr, true);
    drawer.BindProgram(program->gl);
    render::ViewTransforms transforms = TopDownTransforms();
    kor::ContentHashCache viewBlock;
    ASSERT_TRUE(viewBlock.Upload(sizeof transforms, &transforms));
    render::DrawState state = TopDownState(viewBlock);
    TerrainDrawCall* call = TerrainDrawCall::Create();
    call->patch = patch.patch.get();
    const float stipple[4] = {0.0f, 0.01f, 0.0f, 0.01f};
    // The plane is set before the frame begins, so the draw inside picks it up. Both frames share
    // the same state, program and call, and differ in the plane alone.
    const auto frame = [&](const math::Vector4& plane) {
        clip->SetPlane(plane);
        return DrawFrame([&](render::RenderContext& context) {
            EXPECT_TRUE(drawer.Draw(*call, context, state, PassType_ForwardLighting, registry, stipple));
        });
    };
    // With a zero normal the distance of any point is the plane's last value: -1 puts every point
    // below the plane and +1 every point above it, so the test doesn't depend on the patch's
    // height.
    const std::vector<std::uint8_t> dropped = frame({0.0f, 0.0f, 0.0f, -1.0f});
    const std::vector<std::uint8_t> kept = frame({0.0f, 0.0f, 0.0f, 1.0f});
    // Row 32, column 16, times four bytes a pixel: about world x -310, well inside the left tile
    // and away from the seam between the two colours in the middle of the window.
    const std::size_t middle = static_cast<std::size_t>(kSide / 2 * kSide + kSide / 4) * 4;
    EXPECT_EQ((std::array<int, 3>{dropped[middle], dropped[middle + 1], dropped[middle + 2]}),
              (std::array<int, 3>{0, 0, 255}))
        << "the clear colour";
    // Asks for something other than the clear colour and no exact value; the colours themselves
    // are compared in the test with the filter.
    EXPECT_NE((std::array<int, 3>{kept[middle], kept[middle + 1], kept[middle + 2]}), (std::array<int, 3>{0, 0, 255}));
    call->Release();
}

TEST_F(TerrainProgramGlTest, WithoutUniformBuffersTheConstantsGoOutAsPlainUniforms)
{
    // The patch uploads first: the device's buffers are made with its real capabilities.
    GlPatch patch(false);
    ASSERT_TRUE(patch.patch->HasGpuData()) << static_cast<int>(patch.patch->GetUploadState());
    // Switched off between the upload and the build: the patch's buffers exist by now, and the
    // shader source made next is written without uniform blocks.
    m_device->deviceCaps.m_GLUniformBufferObject = false;
    const kor::shared_ptr<ShaderProgram> program = Build(ProgramType::Terrain, LitTerrainMask());
    ASSERT_TRUE(program);
    EXPECT_EQ(TerrainProgram::SetUp(program->gl, false), 0u);
    // GL gives a location to plain uniforms and -1 to members of a block, so a valid location
    // proves that the source was built without the block.
    EXPECT_GE(program->gl.GetUniformLocation(render::HashedName("uModelMatrix")), 0) << "a plain uniform";
    ASSERT_EQ(program->gl.GetState(), render::ProgramState_Ready);
    PassProgramEntry& entry = patch.patch->GetMaterial().m_entries[PassType_ForwardLighting];
    entry.program = program;
    entry.effective = LitTerrainMask();
    TerrainProgram drawer(nullptr, false);
    TerrainDrawCall* call = TerrainDrawCall::Create();
    call->patch = patch.patch.get();
    // The world matrix moves the patch by half a tile in x: the plain uniform carries it.
    call->worldMatrix.m[3][0] = 256.0f;
    // Left empty on purpose: DrawCall sees that there is no view block and sets uViewProjMatrix on
    // the program.
    kor::ContentHashCache noBlock;
    const std::vector<std::uint8_t> pixels = DrawCall(drawer, *call, *program, noBlock);
    std::vector<TerrainGpuVertex> moved = patch.vertices;
    // The reference moves its vertices by the same 256 units. The patch then reaches x 768, beyond
    // the window's 640, and is cut off at the right edge in both images alike.
    for (TerrainGpuVertex& v : moved)
        v.position[0] = static_cast<std::int16_t>(v.position[0] + 256);
    const std::vector<TerrainBatch> batches = PatchBatches(*patch.patch);
    const CpuImage expected = RasteriseVertexColours(moved, batches);
    for (std::size_t i = 0; i < expected.colour.size(); ++i) {
        if (!expected.clear[i])
            continue;
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(pixels[i * 4 + c] / 255.0f, expected.colour[i][c], 2.0f / 255.0f) << "pixel " << i;
    }
    // The drawer's buffer cache must stay empty; an entry here would mean that the constants also
    // went out through a buffer nobody reads.
    EXPECT_EQ(drawer.GetCache().GetEntryCount(), 0u) << "no buffer made";
    call->Release();
}

// A patch lit by its square draws with the square's irradiance rows in place of the frame's block,
// which the patch's draws take until it has rows of its own. The program's fragment shows two of
// the rows it receives (shared quadratic x in red, linear red w in green).
TEST_F(TerrainProgramGlTest, ALitPatchDrawsWithItsSquaresIrradianceInPlaceOfTheFrames)
{
    GlPatch patch(false);
    ASSERT_TRUE(patch.patch->HasGpuData());
    m_device->deviceCaps.m_GLUniformBufferObject = false;
    FeatureMask mask = LitTerrainMask();
    mask.Set(Feature::IRRADIANCE_LIGHTING);
    auto program = kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::Terrain), mask, 0, 0);
    const ProgramTypeEntry* type = FindProgramType(static_cast<std::uint32_t>(ProgramType::Terrain));
    const SourceContext sources = SourceContext::FromDevice();
    std::string vertex, fragment;
    type->vertex->BuildSource(vertex, mask, 0, sources);
    type->fragment->BuildSource(fragment, mask, 0, sources);
    // The last "void main()" is looked for, so that the declarations in front of it survive.
    // Everything from there on is replaced, which leaves the uniforms in place and puts two of
    // them directly into the colour.
    const std::size_t main = fragment.rfind("void main()");
    ASSERT_NE(main, std::string::npos);
    fragment = fragment.substr(0, main) +
               "void main()\n{\n   gl_FragColor = vec4(uIrradianceSHCoefs[6].x, uIrradianceSHCoefs[0].w, 0.0, 1.0);\n}\n";
    ASSERT_TRUE(BuildProgramWithLayout(program->gl, vertex, fragment, *TerrainProgram::GetTerrainLayout(), 0))
        << testing::StageCompileLog(GL_FRAGMENT_SHADER, fragment);
    m_programs.push_back(program);
    PassProgramEntry& entry = patch.patch->GetMaterial().m_entries[PassType_ForwardLighting];
    entry.program = program;
    entry.effective = mask;

    constexpr auto kIrradiance = static_cast<std::uint32_t>(Feature::IRRADIANCE_LIGHTING);
    // The irradiance effect is real and the other features get placeholders, so the drawer finds
    // an effect for whatever else it asks about.
    EffectRegistry registry(
        [](std::uint32_t feature) -> std::unique_ptr<Effect> {
            if (feature == kIrradiance)
                return std::make_unique<IrradianceSHEffect>();
            return std::make_unique<PlaceholderEffect>();
        },
        false);
    registry.SetFeature(kIrradiance, true);
    auto* irradiance = FindEffect<IrradianceSHEffect>(registry, kIrradiance);
    ASSERT_NE(irradiance, nullptr);
    IrradianceSH frame;
    // The two rows come back as bytes: 0.25 x 255 = 63.75 is stored as 64 and 0.125 x 255 = 31.875
    // as 32, the pair expected for the frame's block.
    frame.coefficients[6].x = 0.25f;
    frame.coefficients[0].w = 0.125f;
    irradiance->SetCoefficients(frame);

    TerrainProgram drawer(nullptr, false);
    TerrainDrawCall* call = TerrainDrawCall::Create();
    call->patch = patch.patch.get();
    kor::ContentHashCache noBlock;
    render::ViewTransforms transforms = TopDownTransforms();
    // Set once here, since this test calls Draw itself and doesn't go through DrawCall. The value
    // stays on the program for the three frames below.
    program->gl.SetUniformMatrix4Array(program->gl.GetUniformLocation(render::HashedName("uViewProjMatrix")), 1,
                                       &transforms.uViewProjMatrix.m[0][0], 0);
    const float stipple[4] = {0.0f, 0.01f, 0.0f, 0.01f};
    // Draws a frame and returns red and green of pixel (32, 32), which the patch covers. It is
    // called anew after each change, so each result shows the lighting in force at that moment.
    const auto centre = [&] {
        render::DrawState state = TopDownState(noBlock);
        const std::vector<std::uint8_t> pixels = DrawFrame([&](render::RenderContext& context) {
            EXPECT_TRUE(drawer.Draw(*call, context, state, PassType_ForwardLighting, registry, stipple));
        });
        const std::size_t at = (static_cast<std::size_t>(kSide / 2) * kSide + kSide / 2) * 4;
        return std::array<int, 2>{pixels[at], pixels[at + 1]};
    };
    EXPECT_EQ(centre(), (std::array<int, 2>{64, 32})) << "the frame's block";
    // The other rows are zero, which doesn't matter as the replaced main shows just these two.
    // 0.75 x 255 = 191.25 gives 191 and 0.5 x 255 = 127.5 gives 128.
    TerrainPatch::LightingRows square{};
    square[6].x = 0.75f;
    square[0].w = 0.5f;
    patch.patch->SetLighting(square);
    EXPECT_EQ(centre(), (std::array<int, 2>{191, 128})) << "the square's rows";
    // A light-probe capture holds every draw to the current coefficients.
    irradiance->m_ownLightingOff = true;
    // The patch still has its own rows from above, so the return to 64 and 32 comes from the
    // effect's switch and not from rows that were lost.
    EXPECT_EQ(centre(), (std::array<int, 2>{64, 32})) << "the capture's block";
    call->Release();
}

// The real terrain program lights the ground with the irradiance it is handed: the frame's block,
// then the patch's own square lighting, each give every covered pixel its vertex colour times the
// CPU's diffuse light of that probe for the ground's normal (the whole light without the sun; 0.6 of
// it under the fixed key light with the sun). The vertex stage evaluates the light without a
// normal map, the fragment stage with one.
TEST_F(TerrainProgramGlTest, TheGroundIsLitByTheIrradianceItIsHanded)
{
    m_device->deviceCaps.m_GLUniformBufferObject = false;
    // Two different probes: the first becomes the frame's light and the second the square's, so a
    // draw that took the wrong one wouldn't match its expected colours.
    const testing::ProbeChannels probes[2] = {testing::WarmProbe(), testing::CoolProbe()};
    IrradianceSH packed[2];
    for (int i = 0; i < 2; ++i)
        IrradianceSH::PackCoefficients(packed[i], probes[i].red, probes[i].green, probes[i].blue, 1.0f, 1.0f, 1.0f);

    struct Case {
        const char* name;
        bool sun;
    };
    for (const Case& test : {Case{"vertex stage, no sun", false}, Case{"fragment stage, normal map and sun", true}}) {
        SCOPED_TRACE(test.name);
        // A new patch for each case. One that had been given its square's lighting in the first
        // case would never show the frame's block in the second.
        GlPatch patch(false);
        ASSERT_TRUE(patch.patch->HasGpuData());
        // The ground's normals all point straight up, so one evaluation of the probe for (0, 1, 0)
        // gives the light of each covered pixel. A patch with slopes would need a normal per
        // pixel.
        for (const TerrainGpuVertex& v : patch.vertices)
            ASSERT_TRUE(v.normalFog[0] == 0 && v.normalFog[1] == 127 && v.normalFog[2] == 0) << "flat ground";
        const std::vector<TerrainBatch> batches = PatchBatches(*patch.patch);
        // The unlit colours. The expected pixel is this image times the light, so the rasteriser
        // needs no notion of lighting.
        const CpuImage albedo = RasteriseVertexColours(patch.vertices, batches);
        FeatureMask mask = LitTerrainMask();
        mask.Set(Feature::IRRADIANCE_LIGHTING);
        // The normal map moves the evaluation of the light into the fragment stage, and the sun
        // adds the key light, so this one case covers both of the other paths.
        if (test.sun) {
            mask.Set(Feature::SUNLIGHT_DIRECT_LIGHTING);
            mask.Set(Feature::NORMAL_MAP);
        }
        const kor::shared_ptr<ShaderProgram> program = Build(ProgramType::Terrain, mask);
        ASSERT_TRUE(program);
        PassProgramEntry& entry = patch.patch->GetMaterial().m_entries[PassType_ForwardLighting];
        entry.program = program;
        entry.effective = mask;
        constexpr auto kIrradiance = static_cast<std::uint32_t>(Feature::IRRADIANCE_LIGHTING);
        EffectRegistry registry(
            [](std::uint32_t feature) -> std::unique_ptr<Effect> {
                if (feature == kIrradiance)
                    return std::make_unique<IrradianceSHEffect>();
                return std::make_unique<PlaceholderEffect>();
            },
            false);
        registry.SetFeature(kIrradiance, true);
        // Both are switched on for the vertex case too, where the mask and the program don't have
        // them; the expected light there shows that this alone changes nothing.
        registry.SetFeature(static_cast<std::uint32_t>(Feature::SUNLIGHT_DIRECT_LIGHTING), true);
        registry.SetFeature(static_cast<std::uint32_t>(Feature::NORMAL_MAP), true);
        auto* irradiance = FindEffect<IrradianceSHEffect>(registry, kIrradiance);
        ASSERT_NE(irradiance, nullptr);
        irradiance->SetCoefficients(packed[0]);

        TerrainProgram drawer(nullptr, false);
        TerrainDrawCall* call = TerrainDrawCall::Create();
        call->patch = patch.patch.get();
        kor::ContentHashCache noBlock;
        render::ViewTransforms transforms = TopDownTransforms();
        program->gl.SetUniformMatrix4Array(program->gl.GetUniformLocation(render::HashedName("uViewProjMatrix")), 1,
                                           &transforms.uViewProjMatrix.m[0][0], 0);
        const float stipple[4] = {0.0f, 0.01f, 0.0f, 0.01f};
        const auto draw = [&] {
            render::DrawState state = TopDownState(noBlock);
            return DrawFrame([&](render::RenderContext& context) {
                EXPECT_TRUE(drawer.Draw(*call, context, state, PassType_ForwardLighting, registry, stipple));
            });
        };
        std::vector<std::uint8_t> drawn[2];
        // The first frame must be drawn before SetLighting: once the patch has rows of its own
        // they take the place of the frame's.
        drawn[0] = draw();
        TerrainPatch::LightingRows square{};
        std::copy(packed[1].coefficients.begin(), packed[1].coefficients.end(), square.begin());
        patch.patch->SetLighting(square);
        drawn[1] = draw();
        // Given back before the checks, because a failing ASSERT in the loops below leaves the
        // test at once and would skip a later Release.
        call->Release();
        // One of the two draws used the patch's rows. The drawer and the effect each keep their
        // own count and both must say one.
        EXPECT_EQ(drawer.TakeCounts().squareLit, 1u) << "the second draw took its square's light";
        EXPECT_EQ(irradiance->TakeOwnLightingDraws(), 1u);

        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "the frame's block" : "the square's lighting");
            const std::array<float, 3> light = testing::DiffuseProbeLight(probes[i], 0.0f, 1.0f, 0.0f);
            std::size_t compared = 0;
            for (std::size_t p = 0; p < albedo.colour.size(); ++p) {
                // A pixel that is still the clear colour is not covered by the patch and isn't
                // lit, so multiplying it by the light would give a wrong expectation.
                if (!albedo.clear[p] || albedo.colour[p] == std::array<float, 3>{0.0f, 0.0f, 1.0f})
                    continue;
                ++compared;
                for (int c = 0; c < 3; ++c) {
                    // With the sun the probe's light counts for 0.6 and the key light adds a fixed
                    // 0.4 x 0.85 = 0.34: a probe light of 1 gives 0.94 and one of 0.5 gives 0.64.
                    const float shade = test.sun ? 0.6f * light[c] + 0.4f * 0.85f : light[c];
                    ASSERT_NEAR(drawn[i][p * 4 + c] / 255.0f, albedo.colour[p][c] * shade, 3.0f / 255.0f)
                        << "pixel " << p % kSide << ", " << p / kSide << " channel " << c;
                }
            }
            // At least 1366 pixels must have been compared. The patch covers about 51 x 51 = 2600,
            // which leaves room for those skipped near edges.
            EXPECT_GT(compared, static_cast<std::size_t>(kSide * kSide / 3));
        }
        entry.program = {};
    }
}

// The water program draws a water patch's indexed quad where its vertices put it: inside the quad
// (left half of the window) the vertices' water colour under the ambient light (without refraction
// the surface is its own lit colour), the clear colour outside.
TEST_F(TerrainProgramGlTest, TheWaterProgramDrawsThePatchsQuad)
{
    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    mask.Set(Feature::WATER_COMMON);
    const kor::shared_ptr<ShaderProgram> program =
        Build(ProgramType::Water, mask, WaterProgram::GetVertexLayout().Get());
    ASSERT_TRUE(program);
    ASSERT_TRUE(Effect::BindBlockToProgram(*program, render::HashedName("ViewTransforms"), 0));
    ASSERT_TRUE(Effect::BindBlockToProgram(*program, render::HashedName("Sunlight"), 1));
    // One block was found and bound. The view and sunlight blocks are bound by the test itself and
    // don't count here.
    EXPECT_EQ(WaterProgram::SetUp(program->gl, true), 1u) << "WaterShaderConsts";
    std::vector<WaterGpuVertex> vertices(4);
    // Corners as x and z. The quad runs from the window's left edge to its middle and over the
    // full height; y keeps the zero it was created with.
    const std::int16_t corners[4][2] = {{-640, -640}, {-640, 640}, {0, 640}, {0, -640}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].positionDepth[0] = corners[i][0];
        vertices[i].positionDepth[2] = corners[i][1];
        const std::uint8_t colour[4] = {0x33, 0x5E, 0x85, 0xFF};
        std::copy(colour, colour + 4, vertices[i].colour);
    }
    math::AABB box;
    box.min = {-640.0f, 0.0f, -640.0f};
    box.max = {0.0f, 0.0f, 640.0f};
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    WaterPatch patch(box, WaterSettingsInput{}, {0, 1, 2, 0, 2, 3}, std::move(vertices), origin);
    ASSERT_EQ(patch.GetTriangleCount(), 2u);
    PassProgramEntry& entry = patch.GetMaterial().m_entries[PassType_ForwardLighting];
    entry.program = program;
    entry.effective = mask;

    render::ViewTransforms transforms = TopDownTransforms();
    kor::ContentHashCache viewBlock;
    ASSERT_TRUE(viewBlock.Upload(sizeof transforms, &transforms));
    render::DrawState state = TopDownState(viewBlock);
    // The Sunlight block: sun direction, the ambient colour (white), the sun colour (std140 vec3s).
    const float sunlight[12] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    kor::ContentHashCache sunBlock;
    // Three vectors of three floats, each padded to 16 bytes, make up the 48 bytes. The sun's
    // colour is left black, so the ambient white alone lights the surface and the expected colour
    // is the vertex colour itself.
    ASSERT_TRUE(sunBlock.Upload(sizeof sunlight, sunlight));
    state.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(1, sunBlock.GetCurrent());
    WaterProgram drawer(nullptr, true);
    WaterDrawCall* call = WaterDrawCall::Create();
    call->patch = &patch;
    // Selects the pass entry whose program is drawn; it has to be the one filled above.
    call->record = PassType_ForwardLighting;
    EffectRegistry registry(nullptr, false);
    const std::vector<std::uint8_t> pixels = DrawFrame([&](render::RenderContext& context) {
        EXPECT_TRUE(drawer.Draw(*call, context, state, PassType_ForwardLighting, registry));
    });
    const auto at = [&](int x, int y) {
        const std::size_t i = static_cast<std::size_t>(y * kSide + x) * 4;
        return std::array<int, 3>{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    EXPECT_EQ(at(8, 32), (std::array<int, 3>{0x33, 0x5E, 0x85})) << "the vertices' colour under white ambient light";
    // The quad's diagonal separates the two pixels: (8, 32) lies in the first triangle and (28, 4)
    // in the second. Equal colours show that both triangles of the index list were drawn.
    EXPECT_EQ(at(28, 4), at(8, 32));
    EXPECT_EQ(at(40, 32), (std::array<int, 3>{0, 0, 255})) << "right of the quad";
    EXPECT_EQ(drawer.TakeCounts()[PassType_ForwardLighting], 1u);
    call->Release();
}

// With REFLECTION the water program samples the planar reflection effect's map: a map cleared green
// shows green under the quad (a strength that makes the surface all reflection), never the black of
// an unbound or incomplete texture.
TEST_F(TerrainProgramGlTest, TheWaterProgramShowsTheReflectionMapMirrored)
{
    FeatureMask mask;
    mask.Set(Feature::VIEW_TRANSFORMS);
    mask.Set(Feature::WATER_COMMON);
    mask.Set(Feature::REFLECTION);
    const kor::shared_ptr<ShaderProgram> program =
        Build(ProgramType::Water, mask, WaterProgram::GetVertexLayout().Get());
    ASSERT_TRUE(program);
    ASSERT_TRUE(Effect::BindBlockToProgram(*program, render::HashedName("ViewTransforms"), 0));
    ASSERT_TRUE(Effect::BindBlockToProgram(*program, render::HashedName("Sunlight"), 1));
    WaterProgram::SetUp(program->gl, true);

    render::RenderTargetPool pool("test", 4, -1, false);
    BindingSlotTable units(4, 10);
    EffectHost host;
    // The pool and the unit table are put into the host before the registry can make the effect,
    // which needs them for its map. They are declared first and so outlive it.
    host.targets = &pool;
    host.textureUnits = &units;
    const auto reflection = static_cast<std::uint32_t>(Feature::REFLECTION);
    EffectRegistry registry([&](std::uint32_t feature) -> std::unique_ptr<Effect> {
        return feature == reflection ? std::make_unique<PlanarReflectionEffect>(&host) : nullptr;
    }, true);
    registry.SetFeature(reflection, true);
    ASSERT_TRUE(registry.IsEnabled(reflection));
    auto* effect = dynamic_cast<PlanarReflectionEffect*>(registry.GetEffect(reflection));
    ASSERT_NE(effect, nullptr);
    // The back buffer's size comes before the quality, because the map is made from both; the
    // check on GetMap below confirms that it exists.
    effect->SetBackBuffer(kSide, kSide, true);
    ASSERT_TRUE(registry.SetQuality(reflection, 3));
    ASSERT_TRUE(effect->GetMap());
    registry.BindEffectBlocks(*program, mask);

    std::vector<WaterGpuVertex> vertices(4);
    const std::int16_t corners[4][2] = {{-640, -640}, {-640, 640}, {0, 640}, {0, -640}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].positionDepth[0] = corners[i][0];
        vertices[i].positionDepth[2] = corners[i][1];
        const std::uint8_t colour[4] = {0x33, 0x5E, 0x85, 0xFF};
        std::copy(colour, colour + 4, vertices[i].colour);
    }
    math::AABB box;
    box.min = {-640.0f, 0.0f, -640.0f};
    box.max = {0.0f, 0.0f, 640.0f};
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    // The body's reflection value reaches the effect with the draw, strong enough to hide the water.
    WaterPatch patch(box, WaterSettingsInput{}, {0, 1, 2, 0, 2, 3}, std::move(vertices), origin);
    patch.GetMaterial().m_parameters.reflection = 100.0f;
    PassProgramEntry& entry = patch.GetMaterial().m_entries[PassType_ForwardLighting];
    entry.program = program;
    entry.effective = mask;

    render::ViewTransforms transforms = TopDownTransforms();
    kor::ContentHashCache viewBlock;
    ASSERT_TRUE(viewBlock.Upload(sizeof transforms, &transforms));
    render::DrawState state = TopDownState(viewBlock);
    const float sunlight[12] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    kor::ContentHashCache sunBlock;
    ASSERT_TRUE(sunBlock.Upload(sizeof sunlight, sunlight));
    state.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(1, sunBlock.GetCurrent());
    WaterProgram drawer(nullptr, true);
    WaterDrawCall* call = WaterDrawCall::Create();
    call->patch = &patch;
    call->record = PassType_ForwardLighting;
    const std::vector<std::uint8_t> pixels = DrawFrame([&](render::RenderContext& context) {
        const render::ClearColourValue green{{0.0f, 1.0f, 0.0f, 1.0f}};
        // The map is cleared inside the frame and ahead of the draw, so that the water samples
        // green. Clearing it later would leave the draw with whatever the map held before.
        context.Clear(effect->GetMap().Get(), &green, 1, 1.0f, 0, 0x4000);
        EXPECT_TRUE(drawer.Draw(*call, context, state, PassType_ForwardLighting, registry));
    });
    const auto at = [&](int x, int y) {
        const std::size_t i = static_cast<std::size_t>(y * kSide + x) * 4;
        return std::array<int, 3>{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    EXPECT_EQ(at(8, 32), (std::array<int, 3>{0, 255, 0})) << "the map's colour";
    EXPECT_EQ(at(40, 32), (std::array<int, 3>{0, 0, 255})) << "right of the quad";
    call->Release();
    // The map is given back while the pool and the device still exist; the fixture releases the
    // device's resources after this function has ended.
    effect->ReleaseMap();
}

// In the caustics pass the water program accumulates into the caustics integer map as the image
// "uCausticsIntegerMap" on image unit 0, or, reading it through the stencil, samples it as
// "uCausticsMap" in place of the float map.
TEST_F(TerrainProgramGlTest, TheWaterCausticsPassBindsTheIntegerMap)
{
    render::RenderTargetPool pool("test", 4, -1, false);
    BindingSlotTable units(4, 10);
    EffectHost host;
    host.targets = &pool;
    host.textureUnits = &units;
    const auto causticsBit = static_cast<std::uint32_t>(Feature::CAUSTICS);
    EffectRegistry registry([&](std::uint32_t feature) -> std::unique_ptr<Effect> {
        return feature == causticsBit ? std::make_unique<CausticsEffect>(host) : nullptr;
    }, true);
    registry.SetFeature(causticsBit, true);
    auto* caustics = dynamic_cast<CausticsEffect*>(registry.GetEffect(causticsBit));
    // The null check comes first, so CanEnable isn't called without an effect. Where the driver
    // has no image load/store the pass can't work, and the test is skipped and not failed.
    if (caustics == nullptr || !caustics->CanEnable())
        GTEST_SKIP() << "no image load/store here";
    // The integer map is made when the quality is set, so it must be fetched after this and not
    // before.
    ASSERT_TRUE(registry.SetQuality(causticsBit, 3));
    render::RenderTarget_OGL* map = caustics->m_targets.GetInteger();
    ASSERT_TRUE(map && !map->GetColourTextures().empty());
    // The map's GL name is what the test looks for later: whatever texture or image unit the draw
    // used, this name must be bound there.
    const GLuint mapName = map->GetColourTextures()[0]->GetGLName();

    std::vector<WaterGpuVertex> vertices(4);
    const std::int16_t corners[4][2] = {{-640, -640}, {-640, 640}, {0, 640}, {0, -640}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].positionDepth[0] = corners[i][0];
        vertices[i].positionDepth[2] = corners[i][1];
    }
    math::AABB box;
    box.min = {-640.0f, 0.0f, -640.0f};
    box.max = {0.0f, 0.0f, 640.0f};
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    WaterPatch patch(box, WaterSettingsInput{}, {0, 1, 2, 0, 2, 3}, std::move(vertices), origin);
    render::ViewTransforms transforms = TopDownTransforms();
    kor::ContentHashCache viewBlock;
    ASSERT_TRUE(viewBlock.Upload(sizeof transforms, &transforms));

    // Both ways run over the same patch, effect and map; the mask and the program change with each
    // round.
    for (const bool stencil : {false, true}) {
        SCOPED_TRACE(stencil ? "stencil" : "image");
        FeatureMask mask;
        mask.Set(Feature::VIEW_TRANSFORMS);
        mask.Set(Feature::WATER_COMMON);
        mask.Set(Feature::CAUSTICS);
        mask.Set(stencil ? Feature::CAUSTICS_STENCIL : Feature::CAUSTICS_COMPUTE);
        // The program's output reads the map, so that GL keeps it.
        const kor::shared_ptr<ShaderProgram> program =
            kor::MakeShared<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::Water), mask, 0, 0);
        std::string fragment;
        ASSERT_TRUE(testing::BuildProgramWithOutput(
            *program, *WaterProgram::GetVertexLayout(),
            stencil ? "gl_FragColor = vec4(texelFetch(uCausticsMap, ivec2(0), 0))"
                    : "gl_FragColor = vec4(imageAtomicAdd(uCausticsIntegerMap, ivec2(0), 1u))",
            fragment))
            << testing::StageCompileLog(GL_FRAGMENT_SHADER, fragment);
        // Kept by the fixture as Build would have done. This program is built by another helper,
        // so it has to be added by hand.
        m_programs.push_back(program);
        ASSERT_TRUE(Effect::BindBlockToProgram(*program, render::HashedName("ViewTransforms"), 0));
        WaterProgram::SetUp(program->gl, true);
        registry.BindEffectBlocks(*program, mask);
        PassProgramEntry& entry = patch.GetMaterial().m_entries[PassType_Caustics];
        entry.program = program;
        entry.effective = mask;
        WaterProgram drawer(nullptr, true);
        WaterDrawCall* call = WaterDrawCall::Create();
        call->patch = &patch;
        call->record = PassType_Caustics;
        render::DrawState state = TopDownState(viewBlock);
        GLint bound = 0, unit = -1;
        DrawFrame([&](render::RenderContext& context) {
            EXPECT_TRUE(drawer.Draw(*call, context, state, PassType_Caustics, registry));
            // GL is asked here because the bindings made by the draw are still in place. The
            // uniform's value tells which unit the shader reads, and that unit is then asked for
            // its texture.
            context.WaitIdle([&](render::RenderContext&) {
                const GLuint gl = program->gl.GetGLProgram();
                if (stencil) {
                    glGetUniformiv(gl, glGetUniformLocation(gl, "uCausticsMap"), &unit);
                    // The query for a 2D binding answers for the active unit alone, so the unit
                    // has to be selected first. The image query below takes the unit as an index
                    // and needs no such step.
                    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
                    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
                } else {
                    glGetUniformiv(gl, glGetUniformLocation(gl, "uCausticsIntegerMap"), &unit);
                    glGetIntegeri_v(GL_IMAGE_BINDING_NAME, static_cast<GLuint>(unit), &bound);
                }
            });
        });
        EXPECT_EQ(static_cast<GLuint>(bound), mapName);
        // The image has a fixed unit, 0. The sampler's unit may be any, so in that round just the
        // texture's name is checked.
        if (!stencil) {
            EXPECT_EQ(unit, 0);
        }
        call->Release();
        // The patch lives on into the next round, so its entry lets go of this program instead of
        // holding it until the other one replaces it.
        entry.program = {};
    }
    // The targets are released while the pool, which is local to this test, still exists.
    caustics->m_targets.ReleaseTargets();
}

// A patch with materials in the atlas draws each ground colour times its corner materials' texel:
// the program binds the set's atlas and settings textures at the atlas units and hands the atlas
// layout over as uAtlasMeta. Every corner names material 7, a texture of a single grey 128.
TEST_F(TerrainProgramGlTest, APatchWithAtlasMaterialsDrawsItsColoursTimesTheirTexture)
{
    // Compressed formats are turned off so that the grey arrives as exactly 128; a block format
    // could change it and with it the expected factor.
    m_device->deviceCaps.m_GLTextureCompressionS3TC = false;
    m_device->deviceCaps.m_GLTextureCompressionETC2 = false;
    // Linear texels: the texel value is the factor.
    m_device->deviceCaps.m_GLTextureSRGB = false;
    testing::FakeAtlasOwner owner;
    // Material 7 refers to texture 107, which is offered as a plain grey of 128. The owner must
    // outlive the atlas set made from it.
    owner.SetDefinition(7, 107, 64);
    owner.SetTextureAvailable(107, 64, 7, 128);
    MaterialAtlasSet atlases(owner);
    AtlasDeviceFacts facts;
    facts.maxTextureSize = 4096;
    atlases.SetDeviceFacts(facts);
    const MaterialSetRef materials = atlases.CreateMaterialSet(0, {7});
    ASSERT_TRUE(materials && materials->GetAtlas());
    // Loading is spread over several updates, with the device's work finished between them. The
    // limit of 200 makes a load that never ends fail at the check below instead of hanging the
    // test.
    for (int frame = 0; frame < 200 && !materials->AreAllLoaded(); ++frame) {
        atlases.UpdateAtlases();
        m_device->GetContext()->WaitIdle([](render::RenderContext&) {});
        MaterialSet::ClearAllLoadedFlags();
    }
    ASSERT_TRUE(materials->AreAllLoaded());
    std::uint16_t slot = 0;
    ASSERT_TRUE(materials->GetAtlas()->GetSlot(7, slot));
    // The slot packs two bytes, the column in the low one and the row in the high one: 0x0102
    // would be column 2, row 1.
    const auto column = static_cast<std::uint8_t>(slot & 0xFF), row = static_cast<std::uint8_t>(slot >> 8);

    // All three corner slots of each vertex name the same tile, so the blend of the three texels
    // is the texel itself, whatever the weights between them are.
    GlPatch patch(false, [&](TerrainGpuVertex& v) {
        v.slots01[0] = v.slots01[2] = column;
        v.slots01[1] = v.slots01[3] = row;
        v.slot2[0] = column;
        v.slot2[1] = row;
        v.scaleWeight[0] = v.scaleWeight[1] = v.scaleWeight[2] = 8;
    });
    ASSERT_TRUE(patch.patch->HasGpuData());
    // The materials are set after the upload; the slots in the vertices must come from the same
    // set's atlas, as they are positions in it.
    patch.patch->SetMaterials(materials, -1);
    FeatureMask mask = LitTerrainMask();
    mask.Set(Feature::TEXTURE_ATLAS);
    const kor::shared_ptr<ShaderProgram> program = Build(ProgramType::Terrain, mask);
    ASSERT_TRUE(program);
    ASSERT_TRUE(Effect::BindBlockToProgram(*program, render::HashedName("ViewTransforms"), 0));
    TerrainProgram::SetUp(program->gl, true);
    PassProgramEntry& entry = patch.patch->GetMaterial().m_entries[PassType_ForwardLighting];
    entry.program = program;
    entry.effective = mask;

    EffectRegistry registry([](std::uint32_t) -> std::unique_ptr<Effect> { return std::make_unique<PlaceholderEffect>(); },
                            false);
    registry.SetFeature(static_cast<std::uint32_t>(Feature::TEXTURE_ALBEDO_GLOBAL), true);
    TerrainProgram drawer(nullptr, true);
    // Two different units for the atlas and its settings texture, set by hand because no unit
    // table hands them out in this test.
    drawer.m_atlasUnitA = 4;
    drawer.m_atlasUnitB = 5;
    TerrainDrawCall* call = TerrainDrawCall::Create();
    call->patch = patch.patch.get();
    render::ViewTransforms transforms = TopDownTransforms();
    kor::ContentHashCache viewBlock;
    ASSERT_TRUE(viewBlock.Upload(sizeof transforms, &transforms));
    render::DrawState state = TopDownState(viewBlock);
    const float stipple[4] = {0.0f, 0.01f, 0.0f, 0.01f};
    const std::vector<std::uint8_t> pixels = DrawFrame([&](render::RenderContext& context) {
        EXPECT_TRUE(drawer.Draw(*call, context, state, PassType_ForwardLighting, registry, stipple));
    });
    // The layout vector is worked out again from the atlas and compared with the constants of the
    // last draw, so it can be read once Draw has run.
    const std::array<float, 4> meta = MaterialAtlasLayoutVector(*materials->GetAtlas());
    EXPECT_TRUE(std::equal(meta.begin(), meta.end(), drawer.GetConstants().uAtlasMeta));
    // The per-second counts tell the atlas draws apart.
    EXPECT_EQ(drawer.TakeCounts().atlasDraws, 1u);

    const std::vector<TerrainBatch> batches = PatchBatches(*patch.patch);
    // The texel halves every colour (to the byte's rounding).
    std::vector<TerrainGpuVertex> textured = patch.vertices;
    // The same product in whole numbers with rounding: a channel of 192 becomes (192 x 128 + 127)
    // / 255 = 96. The product is formed as an int, so it doesn't overflow the byte before the
    // division.
    for (TerrainGpuVertex& v : textured)
        for (int c = 0; c < 3; ++c)
            v.colour[c] = static_cast<std::uint8_t>((v.colour[c] * 128 + 127) / 255);
    // The textured copy changes colours and not positions, so the patch's batches still fit it.
    // The tolerance is one step wider than for plain vertex colours, because the texel's product
    // is rounded once more.
    const CpuImage expected = RasteriseVertexColours(textured, batches);
    for (std::size_t i = 0; i < expected.colour.size(); ++i) {
        if (!expected.clear[i])
            continue;
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(pixels[i * 4 + c] / 255.0f, expected.colour[i][c], 3.0f / 255.0f)
                << "pixel " << i << " channel " << c;
    }
    call->Release();
}

}  // namespace
}  // namespace kor::graphics
