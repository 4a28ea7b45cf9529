#include "graphics/ui/gui/tests/GuiTestFixture.h"

#include <cstring>
#include <limits>

namespace kor::graphics {
namespace {

using GUIManagerTest = GuiFakeDeviceTest;

int CountStarting(const std::vector<std::string>& calls, const std::string& prefix)
{
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

std::uint32_t Bytes(std::uint32_t colour)
{
    std::uint32_t stored = 0;
    std::memcpy(&stored, &colour, 4);
    return stored;
}

TEST_F(GUIManagerTest, VertexFormatsAndRegions)
{
    DescribedTexture texture(5, 64, 64);
    // Textured, one tile: colour as it is (bytes A, B, G, R), y = H - y, clamped region.
    Gui().DrawQuad(10, 20, 30, 40, 0x11223344, 0.25f, 0.5f, 0.75f, 1.0f, &texture, nullptr, false, 1, 1, 1);
    Gui().Flush(nullptr);
    std::vector<GuiVertex> v = QuadVertices();
    ASSERT_EQ(v.size(), 4u);
    const unsigned char* colourBytes = reinterpret_cast<const unsigned char*>(&v[0].colour);
    EXPECT_EQ(colourBytes[0], 0x44);
    EXPECT_EQ(colourBytes[1], 0x33);
    EXPECT_EQ(colourBytes[2], 0x22);
    EXPECT_EQ(colourBytes[3], 0x11);
    const std::int16_t xs[] = {10, 30, 30, 10};
    const std::int16_t ys[] = {kHeight - 20, kHeight - 20, kHeight - 40, kHeight - 40};
    const float us[] = {0.25f, 0.75f, 0.75f, 0.25f};
    const float vs[] = {0.5f, 0.5f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, xs[i]);
        EXPECT_EQ(v[i].y, ys[i]);
        EXPECT_FLOAT_EQ(v[i].u, us[i]);
        EXPECT_FLOAT_EQ(v[i].v, vs[i]);
        EXPECT_FLOAT_EQ(v[i].atlasMinU, 0.25f);
        EXPECT_FLOAT_EQ(v[i].atlasMinV, 0.5f);
        EXPECT_FLOAT_EQ(v[i].extentU, -0.5f);
        EXPECT_FLOAT_EQ(v[i].extentV, -0.5f);
    }

    // Three tiles across wrap (positive extent); one tile down clamps; mirrored s keeps its order.
    Gui().DrawQuad(0, 0, 30, 10, 0xFFFFFFFF, 0.5f, 0.0f, 0.25f, 0.5f, &texture, nullptr, false, 1, 3, 1);
    Gui().Flush(nullptr);
    v = QuadVertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[1].u, -0.25f);  // 0.25 + 2 x (0.25 - 0.5)
    EXPECT_FLOAT_EQ(v[0].atlasMinU, 0.25f);
    EXPECT_FLOAT_EQ(v[0].extentU, 0.25f);
    EXPECT_FLOAT_EQ(v[0].extentV, -0.5f);

    // Untextured: the sentinel in every coordinate.
    Gui().FillRect(5, 5, 10, 10, 0xFF0000FF, 1);
    Gui().Flush(nullptr);
    v = QuadVertices();
    ASSERT_EQ(v.size(), 4u);
    for (const GuiVertex& vertex : v) {
        EXPECT_FLOAT_EQ(vertex.u, -65000.0f);
        EXPECT_FLOAT_EQ(vertex.v, -65000.0f);
    }
    EXPECT_EQ(v[0].colour, Bytes(0xFF0000FF));

    // Lines store the colour byte-reversed (bytes R, G, B, A).
    Gui().DrawLine(0.0f, 0.0f, 10.0f, 10.0f, 1.0f, 0x11223344, 1, true);
    Gui().Flush(nullptr);
    const std::vector<GuiLineVertex> lines = LineVertices();
    ASSERT_EQ(lines.size(), 2u);
    const unsigned char* lineBytes = reinterpret_cast<const unsigned char*>(&lines[0].colour);
    EXPECT_EQ(lineBytes[0], 0x11);
    EXPECT_EQ(lineBytes[3], 0x44);
    EXPECT_EQ(lines[0].y, kHeight);
    EXPECT_EQ(lines[1].x, 10);
    EXPECT_EQ(lines[1].y, kHeight - 10);
}

// The quad that starts a batch and the next one, which joins it, are written by different code:
// both must give the same bytes for any coordinates, the odd ones included.
TEST_F(GUIManagerTest, StartingAndJoiningQuadsWriteTheSameBytes)
{
    DescribedTexture texture(5, 64, 64);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float s0, t0, s1, t1;
        bool textured;
        std::uint32_t tilesU, tilesV;
    };
    const Case cases[] = {
        {0.25f, 0.5f, 0.75f, 1.0f, true, 1, 1},  // ordinary
        {0.75f, 1.0f, 0.25f, 0.5f, true, 1, 1},  // mirrored both ways
        {0.5f, 0.5f, 0.5f, 0.5f, true, 1, 1},    // empty spans
        {0.0f, -0.0f, -0.0f, 0.0f, true, 1, 1},  // signed zeros
        {nan, 0.5f, 0.25f, nan, true, 1, 1},      // NaN at either end
        {-inf, inf, inf, inf, true, 1, 1},        // infinities
        {0.25f, 0.5f, 0.75f, 1.0f, false, 1, 1},  // untextured
        {0.25f, 0.5f, 0.75f, 1.0f, true, 0, 0},   // no tiles counts as one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s0 << " " << c.t0 << " " << c.s1 << " " << c.t1);
        render::Texture_OGL* diffuse = c.textured ? &texture : nullptr;
        Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 2);  // open a batch the first copy cannot join
        for (int copy = 0; copy < 2; ++copy)
            Gui().DrawQuad(-40000, 30, 40000, -5, 0x80FF40C0, c.s0, c.t0, c.s1, c.t1, diffuse, nullptr, false, 1,
                           c.tilesU, c.tilesV);
        EXPECT_EQ(Gui().GetPrimitiveCount(), 2u);
        Gui().Flush(nullptr);
        const std::vector<GuiVertex> v = QuadVertices();
        ASSERT_EQ(v.size(), 8u);
        EXPECT_EQ(std::memcmp(&v[0], &v[4], 4 * sizeof(GuiVertex)), 0);
    }
}

TEST_F(GUIManagerTest, ClipEdgesAndCoordinateCorrection)
{
    DescribedTexture texture(5, 64, 64);
    m_owner->SetClipRect(100, 100, 100, 100, true);  // left 100, right 200
    struct Case {
        std::int32_t x0, x1;
        bool drawn;
        std::int16_t left, right;
    };
    const Case cases[] = {
        {50, 100, true, 100, 100},   // x1 = left: zero width
        {200, 250, true, 200, 200},  // x0 = right
        {201, 250, false, 0, 0},     // one unit outside
        {40, 99, false, 0, 0},
        {150, 260, true, 150, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x0);
        Gui().DrawQuad(c.x0, 120, c.x1, 140, 0xFFFFFFFF, 0, 0, 1, 1, nullptr, nullptr, false, 1, 1, 1);
        EXPECT_EQ(Gui().GetPrimitiveCount(), c.drawn ? 1u : 0u);
        Gui().Flush(nullptr);
        if (c.drawn) {
            const std::vector<GuiVertex> v = QuadVertices();
            ASSERT_EQ(v.size(), 4u);
            EXPECT_EQ(v[0].x, c.left);
            EXPECT_EQ(v[1].x, c.right);
        }
    }

    // Two tiles over 100 units, 50 clipped off the left: the coordinate moves half the tiled span.
    Gui().DrawQuad(50, 100, 150, 200, 0xFFFFFFFF, 0.0f, 0.0f, 0.5f, 0.5f, &texture, nullptr, false, 1, 2, 2);
    Gui().Flush(nullptr);
    const std::vector<GuiVertex> v = QuadVertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].x, 100);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
    EXPECT_FLOAT_EQ(v[0].atlasMinU, 0.0f);  // the region is the unclipped tile
    EXPECT_FLOAT_EQ(v[0].extentU, 0.5f);
}

TEST_F(GUIManagerTest, JoiningTheOpenBatch)
{
    DescribedTexture texture(5, 64, 64);
    // Mode 0 with an opaque colour joins a mode-1 batch; with alpha 254 it starts a mode-0 batch.
    Gui().FillRect(0, 0, 10, 10, 0xFFFFFFFF, 1);
    Gui().FillRect(0, 0, 10, 10, 0x000000FF, 0);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 2u);
    EXPECT_TRUE(Draws().empty());
    Gui().FillRect(0, 0, 10, 10, 0x000000FE, 0);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawElements 4 12 0x1403 0"});
    EXPECT_EQ(Gui().GetBlendMode(), 0);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 1u);
    Gui().Flush(nullptr);

    // A null texture joins a textured batch.
    Gui().DrawImage(0, 0, 8, 8, 0xFFFFFFFF, 0, 0, 1, 1, &texture, 1);
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 1);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 2u);
    Gui().Flush(nullptr);
    Draws();

    // The 4,097th quad flushes 4,096.
    for (int i = 0; i < 4097; ++i)
        Gui().DrawImage(i % 700, 0, 8, 8, 0xFFFFFFFF, 0, 0, 1, 1, &texture, 1);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawElements 4 24576 0x1403 0"});
    EXPECT_EQ(Gui().GetPrimitiveCount(), 1u);
    Gui().Flush(nullptr);
    Draws();

    // After PopDrawState the mode is 0: an opaque mode-0 quad draws unblended, a mode-1 quad then
    // starts a new batch.
    Gui().PushDrawState(m_output);
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 1);
    Gui().PopDrawState();
    EXPECT_EQ(Gui().GetBlendMode(), 0);
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 0);
    EXPECT_EQ(Gui().GetBlendMode(), 0);
    Draws();
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 1);
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Gui().GetBlendMode(), 1);
}

TEST_F(GUIManagerTest, OpaqueFullTargetFillClearsOnlyWithNothingPending)
{
    // The fake back buffer is 640 x 480 pixels.
    ASSERT_EQ(Gui().GetTargetPixelWidth(), 640u);
    Gui().FillRect(0, 0, 640, 480, 0x336699FF, 1);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 0u);
    EXPECT_GE(CountStarting(Gl().TakeCalls(), "Clear"), 1);

    Gui().FillRect(0, 0, 640, 480, 0x336699FE, 1);  // not opaque
    EXPECT_EQ(Gui().GetPrimitiveCount(), 1u);
    Gui().FillRect(0, 0, 640, 480, 0x336699FF, 1);  // something pending
    EXPECT_EQ(Gui().GetPrimitiveCount(), 2u);
    Gui().Flush(nullptr);
    Gui().FillRect(0, 0, 639, 480, 0x336699FF, 1);  // not the full target
    EXPECT_EQ(Gui().GetPrimitiveCount(), 1u);
}

TEST_F(GUIManagerTest, FlushChoosesFeaturesProgramsAndBlending)
{
    struct FormatCase {
        std::int32_t format;
        bool srgb;
    };
    const FormatCase formats[] = {{5, false}, {6, true}, {20, true}, {21, false}, {22, true}, {26, true}};
    // The manager keeps the last texture for untextured batches: the textures outlive the test.
    std::vector<std::unique_ptr<DescribedTexture>> textures;
    for (const FormatCase& c : formats) {
        SCOPED_TRACE(c.format);
        textures.push_back(std::make_unique<DescribedTexture>(9, 32, 32, c.format));
        Gui().DrawImage(0, 0, 8, 8, 0xFFFFFFFF, 0, 0, 1, 1, textures.back().get(), 1);
        Gui().Flush(nullptr);
        ASSERT_FALSE(m_programs.requests.empty());
        EXPECT_EQ(Gui().GetFeatureMask().Test(54), c.srgb);
        EXPECT_TRUE(Gui().GetFeatureMask().Test(42));
    }

    // Premultiplied alpha sets bit 51 and takes blend preset 5.
    m_programs.requests.clear();
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFF80, 2);
    Gui().Flush(nullptr);
    ASSERT_EQ(m_programs.requests.size(), 1u);
    EXPECT_EQ(m_programs.requests[0].type, kGuiProgramType);
    EXPECT_TRUE(m_programs.requests[0].featureMask.Test(51));
    std::vector<std::string> calls = Gl().TakeCalls();
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "BlendFuncSeparate 0x1 0x303 0x1 0x303") != calls.end());
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "UseProgram 115") != calls.end());

    Gui().FillRect(0, 0, 8, 8, 0xFFFFFF80, 1);
    Gui().Flush(nullptr);
    calls = Gl().TakeCalls();
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "BlendFuncSeparate 0x302 0x303 0x1 0x303") != calls.end());
    EXPECT_FALSE(Gui().GetFeatureMask().Test(51));

    // Lines: type 16, no texture features, no texture bound.
    Gui().DrawImage(0, 0, 8, 8, 0xFFFFFFFF, 0, 0, 1, 1, textures.back().get(), 1);
    Gui().Flush(nullptr);
    Gl().TakeCalls();
    m_programs.requests.clear();
    Gui().DrawLine(0, 0, 5, 5, 1.0f, 0xFFFFFFFF, 1, true);
    Gui().Flush(nullptr);
    ASSERT_EQ(m_programs.requests.size(), 1u);
    EXPECT_EQ(m_programs.requests[0].type, kLineProgramType);
    EXPECT_FALSE(m_programs.requests[0].featureMask.Test(42));
    calls = Gl().TakeCalls();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& c) { return c.find("BindTexture") == 0; }));
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "DrawArrays 1 0 2") != calls.end());

    // An unchanged mask reuses the batch's program.
    m_programs.requests.clear();
    Gui().DrawLine(0, 0, 5, 5, 1.0f, 0xFFFFFFFF, 1, true);
    Gui().Flush(nullptr);
    EXPECT_TRUE(m_programs.requests.empty());
}

TEST_F(GUIManagerTest, TexturesMipsAndConstants)
{
    DescribedTexture diffuse(11, 64, 64, render::TextureFormat_RGBA8, 7);
    DescribedTexture mask(12, 64, 64, render::TextureFormat_RGBA8, 1);
    Gui().DrawQuad(0, 0, 16, 16, 0xFFFFFFFF, 0, 0, 1, 1, &diffuse, &mask, true, 1, 1, 1);
    Gui().Flush(nullptr);
    const FeatureMask& requested = m_programs.requests.back().featureMask;
    EXPECT_TRUE(requested.Test(42));
    EXPECT_TRUE(requested.Test(52));
    EXPECT_TRUE(requested.Test(53));
    const std::vector<std::string> calls = Gl().TakeCalls();
    // Units 14 and 15 are GL units 15 and 16.
    const auto bound = [&](const char* unit, const char* texture) {
        const auto at = std::find(calls.begin(), calls.end(), unit);
        return at != calls.end() && at + 1 != calls.end() && at[1] == texture;
    };
    EXPECT_TRUE(bound("ActiveTexture 15", "BindTexture 0xDE1 11"));
    EXPECT_TRUE(bound("ActiveTexture 16", "BindTexture 0xDE1 12"));

    const ContentHashCache& constants = Gui().GetConstantsCache();
    ASSERT_NE(constants.m_lastEntry, nullptr);
    const std::vector<unsigned char> block = Gl().BufferContents(constants.m_lastEntry->buffer.GetGLName());
    ASSERT_GE(block.size(), 80u);
    GuiConstants stored;
    std::memcpy(&stored, block.data(), sizeof stored);
    EXPECT_EQ(stored.diffuseMapEnableMips, 1);
    EXPECT_EQ(stored.maskMapEnableMips, 0);
    EXPECT_EQ(std::memcmp(stored.projection, Gui().GetProjection().m, sizeof stored.projection), 0);
    EXPECT_GE(CountStarting(calls, "BindBufferBase 0x8A11"), 1);
}

TEST_F(GUIManagerTest, TriangleBatchUploadsIndicesThenVertices)
{
    const float points[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    Gui().FillQuadPoints(points, 0xFF00FFFF, 1);
    Gui().FillQuadPoints(points, 0xFF00FFFF, 1);
    Gui().Flush(nullptr);
    const GUITriangleBatch& batch = Gui().GetTriangleBatch();
    EXPECT_LT(batch.indexQueue.Newest().GetGLName(), batch.vertexQueue.Newest().GetGLName());
    EXPECT_EQ(TriangleIndices(), (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    const std::vector<GuiVertex> v = TriangleVertices();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[2].y, kHeight - 10);
    EXPECT_FLOAT_EQ(v[2].u, -65000.0f);
    EXPECT_FLOAT_EQ(v[2].extentU, 1.0f);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawElements 4 12 0x1403 0"});
}

TEST_F(GUIManagerTest, ClearOfAPushedOutputHappensWithItsFirstBatch)
{
    render::DrawState cleared;
    cleared.GetOutputState()->m_clearFlags = 0x4000;
    cleared.GetOutputState()->m_clearColours.push_back({{0.0f, 0.0f, 1.0f, 1.0f}});
    Gui().PushDrawState(cleared);
    Gl().TakeCalls();
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 1);
    Gui().Flush(nullptr);
    std::vector<std::string> calls = Gl().TakeCalls();
    EXPECT_EQ(CountStarting(calls, "Clear 0x4000") + CountStarting(calls, "ClearColourBuffer"), 1);
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 1);
    Gui().Flush(nullptr);
    calls = Gl().TakeCalls();
    EXPECT_EQ(CountStarting(calls, "Clear 0x4000") + CountStarting(calls, "ClearColourBuffer"), 0);
    EXPECT_EQ(cleared.GetOutputState()->m_clearFlags, 0x4000u);  // the caller's state is its own
}

// A failed pooled upload leaves the draw out (counted) rather than drawing an empty buffer.
TEST_F(GUIManagerTest, FailedUploadSkipsTheDraw)
{
    Gl().failGenBuffer = true;
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 1);
    Gui().Flush(nullptr);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(Gui().GetSkippedDraws(), 1u);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 0u);
    Gl().failGenBuffer = false;
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 1);
    Gui().Flush(nullptr);
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Gui().GetSkippedDraws(), 1u);
}

TEST_F(GUIManagerTest, FrameResetKeepsTheDrawCount)
{
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 1);
    Gui().Flush(nullptr);
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFF00, 2);
    Gui().Flush(nullptr);
    EXPECT_EQ(Gui().GetDrawCallsThisFrame(), 2u);
    Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 1);
    m_owner->ResetFrameState();
    EXPECT_EQ(Gui().GetDrawCallsLastFrame(), 2u);
    EXPECT_EQ(Gui().GetDrawCallsThisFrame(), 0u);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 0u);
}

// Every frame start gives back the buffers of flushes four to five frames old: an interface that
// flushes the same batches every frame holds the same few buffers, however long it runs.
TEST_F(GUIManagerTest, FrameStartsGiveOldFlushBuffersBack)
{
    for (int frame = 0; frame < 200; ++frame) {
        m_owner->BeginFrame();
        Gui().FillRect(0, 0, 8, 8, 0xFFFFFFFF, 1);
        Gui().Flush(nullptr);
        Gui().DrawLine(0.0f, 0.0f, 10.0f, 10.0f, 1.0f, 0xFFFFFFFF, 1, true);
        Gui().Flush(nullptr);
        Gui().FillRect(0, 0, 8, 8, 0xFF00FFFF, 2);
        Gui().Flush(nullptr);
    }
    EXPECT_LE(Gui().GetBatch(GUIManager::kQuads).queue.Size(), 2u * 5u);
    EXPECT_LE(Gui().GetBatch(GUIManager::kLines).queue.Size(), 5u);
    EXPECT_EQ(Gui().GetDrawCallsLastFrame(), 3u);
}

TEST_F(GUIManagerTest, TargetSizeViewportAndScaling)
{
    // A 4:3 reference viewport on a 16:9 screen is widened to 1,066 x 600 units around its centre.
    m_display.SetSize(1920, 1080);
    m_owner->GetScaler().SetViewport({200, 0, 800, 600});
    m_owner->GetScaler().Update();
    m_owner->BeginFrame();
    EXPECT_EQ(Gui().GetTargetWidth(), 1920);
    EXPECT_FALSE(Gui().IsViewportOutOfBounds());
    math::Matrix4 expected;
    math::Matrix4::Orthographic(expected, 67.0f, 1133.0f, 480.0f, 1080.0f, 0.1f, 5000.0f, false);
    EXPECT_TRUE(Gui().GetProjection().Equals(expected));
    // At x = 0 the widened view starts at -133: outside the target.
    m_owner->GetScaler().SetViewport({0, 0, 800, 600});
    m_owner->GetScaler().Update();
    m_owner->BeginFrame();
    EXPECT_TRUE(Gui().IsViewportOutOfBounds());

    // A viewport at x = 0 still scales (its width and height decide, not its x).
    float x = 400.0f;
    float y = 300.0f;
    Gui().ScaleForTarget(x, y);
    EXPECT_NE(Gui().GetPixelsPerViewportUnit(), Gui().GetPixelsPerUnit());

    // Without a viewport: all -1 after the frame start, plain factor.
    m_owner->GetScaler().SetViewport({0, 0, 0, 0});
    m_owner->GetScaler().Update();
    m_owner->BeginFrame();
    EXPECT_FALSE(Gui().IsViewportOutOfBounds());
    x = 100.0f;
    y = 100.0f;
    Gui().ScaleForTarget(x, y);
    EXPECT_FLOAT_EQ(x, 100.0f * Gui().GetPixelsPerUnit());

    // A viewport of width 0 is none: the projection spans the whole target.
    Gui().SetReferenceViewport(0, 0, 0, 600);
    Gui().RefreshTargetSize(true);
    math::Matrix4 whole;
    math::Matrix4::Orthographic(whole, 0.0f, 1920.0f, 0.0f, 1080.0f, 0.1f, 5000.0f, false);
    EXPECT_TRUE(Gui().GetProjection().Equals(whole));
    EXPECT_FALSE(Gui().IsViewportOutOfBounds());

    // Mode 2 takes the size given.
    Gui().SetTarget(2, 256, 128);
    EXPECT_EQ(Gui().GetTargetWidth(), 256);
    EXPECT_EQ(Gui().GetTargetHeight(), 128);
}

}  // namespace
}  // namespace kor::graphics
