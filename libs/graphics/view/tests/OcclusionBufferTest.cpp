/*
 * Tests the hiding of boxes behind a coarse depth grid, where larger values are nearer and a box
 * is visible when a cell under it holds a value no larger than the box's own nearest. Plain tests
 * cover decoding, refusal, sizing and freshness on buffers of their own. A fixture then feeds a
 * grid through ConvertReadback and asks IsVisible, in that order, since boxes come out visible
 * while no grid is accepted. Two more tests compare the real code with slower versions written
 * here, a plain cell scan and a projection in double precision.
 */
#include "graphics/view/OcclusionBuffer.h"
#include "graphics/view/RenderList.h"
#include "hal/render/TextureFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kGridW = 96;
constexpr std::uint32_t kGridH = 54;

// Identity camera: world x and y are the view's -1..1 and a point's grid value is (1 - z) / 2.
class OcclusionGridTest : public ::testing::Test {
protected:
    OcclusionGridTest()
    {
        m_buffer.Resize(kGridW, kGridH);
        // Far from every box below, so that none counts as touching the near box.
        m_buffer.SetNearBox({{1000.0f, 1000.0f, 1000.0f}, {1001.0f, 1001.0f, 1001.0f}});
    }

    // Accepts a grid of fill with cell (row, column) set to odd.
    void AcceptGrid(float fill, std::uint32_t row, std::uint32_t column, float odd, std::uint32_t frame = 1)
    {
        // One cell has to differ, because a uniform grid is refused and the verdicts would then
        // rest on no grid at all. The two values must also lie well apart, as a spread of 0.005 is
        // still refused.
        std::vector<float> grid(kGridW * kGridH, fill);
        grid[row * kGridW + column] = odd;
        m_buffer.ConvertReadback(grid.data(), grid.size() * sizeof(float), render::TextureFormat_R32F, frame);
        ASSERT_TRUE(m_buffer.HasGrid());
    }

    bool Visible(const math::AABB& box) { return m_buffer.IsVisible(box, m_list, nullptr, 1.0f); }

    OcclusionBuffer m_buffer;
    RenderList m_list;
};

// Each packed texel holds two neighbouring cells, so 8 x 2 cells take 4 x 2 texels or 32 bytes.
// Red and green give the first cell as 1 - red / 255 - green / 65025, and blue and alpha give the
// second in the same way.
TEST(OcclusionBufferTest, DecodesEachReadbackFormat)
{
    // 8 x 2 cells: one texel (four cells' worth of bytes for R32F) carries the odd value.
    struct Case {
        std::int32_t format;
        std::array<std::uint8_t, 4> firstTexel;
        float first;
        float second;
    };
    // Red and green both at 255 give 1 - 1 - 255 / 65025, about -0.0039. The full code lands
    // slightly below 0 and is not clamped.
    const float low = 1.0f - 1.0f - 1.0f / 255.0f;
    // The BGRA8 case is the colour of the first case with its bytes stored as blue, green, red,
    // alpha, so it must decode alike. The last case tells the two weights apart: 128 and 64 give 1
    // - 0.50196 - 0.00098, about 0.4971.
    for (const Case& c : {Case{render::TextureFormat_RGBA8, {255, 255, 0, 0}, low, 1.0f},
                          Case{render::TextureFormat_BGRA8, {0, 255, 255, 0}, low, 1.0f},
                          Case{render::TextureFormat_RGBA8, {0, 0, 255, 255}, 1.0f, low},
                          Case{render::TextureFormat_RGBA8, {128, 64, 0, 0}, 1.0f - 128.0f / 255 - 64.0f / 65025, 1.0f}}) {
        SCOPED_TRACE(c.format);
        OcclusionBuffer buffer;
        buffer.Resize(8, 2);
        std::vector<std::uint8_t> bytes(8 * 2 * 2, 0);
        std::copy(c.firstTexel.begin(), c.firstTexel.end(), bytes.begin());
        buffer.ConvertReadback(bytes.data(), bytes.size(), c.format, 7);
        ASSERT_TRUE(buffer.HasGrid());
        EXPECT_EQ(buffer.m_lastUpdateFrame, 7u);
        const float* grid = buffer.GetCurrentGrid();
        EXPECT_NEAR(grid[0], c.first, 1e-6f);
        EXPECT_NEAR(grid[1], c.second, 1e-6f);
        for (int i = 2; i < 16; ++i)
            EXPECT_FLOAT_EQ(grid[i], 1.0f) << i;
        EXPECT_FLOAT_EQ(buffer.GetSmallestValue(), std::min(c.first, c.second));
    }
    // The float read-back is taken as it stands.
    OcclusionBuffer buffer;
    buffer.Resize(8, 2);
    std::vector<float> values(16);
    for (int i = 0; i < 16; ++i)
        values[i] = 0.05f * static_cast<float>(i);
    buffer.ConvertReadback(values.data(), values.size() * sizeof(float), render::TextureFormat_R32F, 3);
    ASSERT_TRUE(buffer.HasGrid());
    EXPECT_EQ(std::vector<float>(buffer.GetCurrentGrid(), buffer.GetCurrentGrid() + 16), values);
}

// A refusal must leave three things together as the accepted grid set them: the cells, the frame
// stamp and the smallest value. A new stamp alone would make old depths pass as fresh in IsFresh.
TEST(OcclusionBufferTest, RefusedReadbacksLeaveTheCurrentGridAndItsFrame)
{
    OcclusionBuffer buffer;
    buffer.Resize(8, 2);
    std::vector<float> accepted(16, 0.5f);
    accepted[3] = 0.25f;
    buffer.ConvertReadback(accepted.data(), accepted.size() * sizeof(float), render::TextureFormat_R32F, 10);
    ASSERT_TRUE(buffer.HasGrid());

    const std::vector<float> uniform(16, 0.7f);
    const std::vector<float> narrow = [] {
        std::vector<float> v(16, 0.7f);
        v[0] = 0.695f;
        return v;
    }();
    std::vector<float> varied(16, 0.9f);
    varied[0] = 0.1f;
    struct Case {
        const char* what;
        const void* data;
        std::size_t bytes;
        std::int32_t format;
    };
    for (const Case& c : {
             // For 16 cells R32F needs 16 * 4 = 64 bytes, and the packed formats, with two cells
             // to a 4-byte texel, need 32. The sizes 63 and 31 are one byte short of that, while
             // the varied data has enough spread that flatness cannot be the reason for the
             // refusal.
             Case{"uniform grid", uniform.data(), 64, render::TextureFormat_R32F},
             Case{"range below the minimum", narrow.data(), 64, render::TextureFormat_R32F},
             Case{"unknown format", varied.data(), 64, 3},
             Case{"float data one byte short", varied.data(), 63, render::TextureFormat_R32F},
             Case{"packed data one byte short", varied.data(), 31, render::TextureFormat_RGBA8},
             Case{"no data", nullptr, 64, render::TextureFormat_R32F},
         }) {
        SCOPED_TRACE(c.what);
        buffer.ConvertReadback(c.data, c.bytes, c.format, 20);
        EXPECT_EQ(buffer.m_lastUpdateFrame, 10u);
        EXPECT_EQ(std::vector<float>(buffer.GetCurrentGrid(), buffer.GetCurrentGrid() + 16), accepted);
        EXPECT_FLOAT_EQ(buffer.GetSmallestValue(), 0.25f);
    }
}

// Width is rounded up to a multiple of 8, as 90 to 96, 4 to 8 and 12 to 16, while height is kept.
// If either one is 0, both become 0 and there is no debug texture.
TEST(OcclusionBufferTest, ResizeKeepsPackedRowsWholeAndForgetsTheGrid)
{
    struct Case {
        std::uint32_t width, height, expectWidth, expectHeight;
    };
    for (const Case& c : {Case{96, 54, 96, 54}, Case{90, 54, 96, 54}, Case{4, 4, 8, 4}, Case{0, 54, 0, 0},
                          Case{96, 0, 0, 0}}) {
        OcclusionBuffer buffer;
        buffer.Resize(c.width, c.height);
        EXPECT_EQ(buffer.GetWidth(), c.expectWidth) << c.width;
        EXPECT_EQ(buffer.GetHeight(), c.expectHeight) << c.width;
        EXPECT_EQ(buffer.GetDebugTexture() != nullptr, c.expectWidth != 0) << c.width;
    }
    // A width that packs into a partial group is widened, so a half-width read-back of the
    // widened grid decodes without reading past its rows.
    OcclusionBuffer buffer;
    buffer.Resize(12, 2);
    ASSERT_EQ(buffer.GetWidth(), 16u);
    // A row of 16 cells is 8 texels, so two rows take 8 * 2 * 4 = 64 bytes. Sizing this from the
    // requested width of 12 would give 48, too few for the widened grid.
    std::vector<std::uint8_t> bytes(16 / 2 * 2 * 4, 0);
    bytes[0] = 255;
    buffer.ConvertReadback(bytes.data(), bytes.size(), render::TextureFormat_RGBA8, 1);
    EXPECT_TRUE(buffer.HasGrid());
    // Sizing again to the same size zeroes the grid and forgets it was accepted.
    buffer.Resize(16, 2);
    EXPECT_FALSE(buffer.HasGrid());
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(buffer.GetCurrentGrid()[i], 0.0f);
}

// The answer is mapTexture || (storage && persistentRead). Storage or a persistent mapping alone
// is not enough, as the third and fourth cases show.
TEST(OcclusionBufferTest, ReadBackNeedsTextureMappingOrMappedStorage)
{
    struct Case {
        bool mapTexture, storage, persistentRead, can;
    };
    for (const Case& c : {Case{true, false, false, true}, Case{false, true, true, true}, Case{false, true, false, false},
                          Case{false, false, true, false}, Case{false, false, false, false}}) {
        render::DeviceCaps caps;
        caps.m_GLIntelMapTexture = c.mapTexture;
        caps.m_GLShaderStorageBufferObject = c.storage;
        caps.m_persistentReadMapping = c.persistentRead;
        EXPECT_EQ(CanReadOcclusionBack(caps), c.can) << c.mapTexture << c.storage << c.persistentRead;
    }
}

// The age behaves as the unsigned difference frame - lastUpdate and is fresh up to 4. From
// 0xFFFFFFFE to 2 is 4 frames across the wrap and still fresh, to 3 is 5 and stale. Comparing the
// two counters directly would go wrong there.
TEST(OcclusionBufferTest, FreshnessHoldsAcrossTheFrameCounterWrap)
{
    OcclusionBuffer buffer;
    struct Case {
        std::uint32_t lastUpdate, frame;
        bool fresh;
    };
    for (const Case& c : {Case{0xFFFFFFFEu, 0xFFFFFFFEu, true}, Case{0xFFFFFFFEu, 2u, true},
                          Case{0xFFFFFFFEu, 3u, false}, Case{0xFFFFFFFDu, 0u, true}, Case{2u, 7u, false},
                          Case{2u, 6u, true}}) {
        buffer.m_lastUpdateFrame = c.lastUpdate;
        EXPECT_EQ(buffer.IsFresh(c.frame), c.fresh) << c.lastUpdate << " at " << c.frame;
    }
}

// The factor is minimum / smallest extent, and it multiplies the extents that are below limit.
// With {10, 50, 300}, minimum 100 and limit 200 it is 10, so 10 and 50 become 100 and 500 while
// 300 stays. A result may pass the limit, as 500 does, because the limit is held against the
// extent before growth.
TEST(OcclusionBufferTest, EnlargesOnlySmallBoxes)
{
    struct Case {
        math::Vector3 in;
        float minimum, limit;
        math::Vector3 out;
    };
    // A minimum of 0, a zero extent, which has no finite factor, and a smallest extent already at
    // the minimum leave the box unchanged.
    for (const Case& c : {Case{{10, 50, 300}, 100, 200, {100, 500, 300}}, Case{{10, 50, 300}, 0, 200, {10, 50, 300}},
                          Case{{0, 50, 300}, 100, 200, {0, 50, 300}}, Case{{100, 150, 300}, 100, 200, {100, 150, 300}},
                          Case{{50, 50, 50}, 100, 200, {100, 100, 100}}}) {
        math::Vector3 e = c.in;
        OcclusionBuffer::EnlargeSmallBox(e, c.minimum, c.limit);
        EXPECT_EQ(e, c.out) << c.in.x << " " << c.in.y << " " << c.in.z;
    }
}

TEST(OcclusionBufferTest, WithoutAnAcceptedGridEveryBoxIsVisible)
{
    RenderList list;
    const math::AABB box{{0.1f, 0.1f, 0.2f}, {0.2f, 0.2f, 0.3f}};
    OcclusionBuffer buffer;
    EXPECT_TRUE(buffer.IsVisible(box, list, nullptr, 1.0f)) << "unsized";
    buffer.Resize(kGridW, kGridH);
    buffer.SetNearBox({{1000, 1000, 1000}, {1001, 1001, 1001}});
    EXPECT_TRUE(buffer.IsVisible(box, list, nullptr, 1.0f)) << "sized, nothing converted";
    // A rejected grid full at the near plane must not make the buffer hide everything.
    const std::vector<float> nearPlane(kGridW * kGridH, 1.0f);
    // This grid is uniform and so refused. Had it been taken, the box's nearest value of (1 - 0.2)
    // / 2 = 0.4 would lie behind every cell and the box would be hidden.
    buffer.ConvertReadback(nearPlane.data(), nearPlane.size() * 4, render::TextureFormat_R32F, 1);
    EXPECT_TRUE(buffer.IsVisible(box, list, nullptr, 1.0f)) << "after a rejected grid";
}

TEST_F(OcclusionGridTest, AcceptedGridJudgesBoxesByTheirNearestValue)
{
    AcceptGrid(0.5f, 0, 0, 0.0f);
    // x 0.1..0.3 and y 0.1..0.3 cover columns 52..62 and rows 18..24, away from cell (0, 0).
    struct Case {
        const char* what;
        math::AABB box;
        bool visible;
    };
    for (const Case& c : {
             // The nearest values are 0.5, 0.49, 0.75 and 0.25. An equal cell still lets the box
             // through, so 0.5 against 0.5 shows while 0.49 is hidden. The last box covers columns
             // 0..4 and rows 0..2, where only cell (0, 0) with its 0.0 makes it visible.
             Case{"nearest equals the cells", {{0.1f, 0.1f, 0.0f}, {0.3f, 0.3f, 0.5f}}, true},
             Case{"nearest behind the cells", {{0.1f, 0.1f, 0.02f}, {0.3f, 0.3f, 0.5f}}, false},
             Case{"nearest in front", {{0.1f, 0.1f, -0.5f}, {0.3f, 0.3f, 0.5f}}, true},
             Case{"reaches the far cell", {{-1.0f, 0.9f, 0.5f}, {-0.9f, 1.0f, 0.9f}}, true},
         }) {
        EXPECT_EQ(Visible(c.box), c.visible) << c.what;
    }
}

// A rectangle over the whole grid is compared with the smallest value alone, here 0.25 from the
// odd cell, and must be strictly nearer. A nearest value of 0.25 is therefore hidden, although the
// cell comparison for smaller rectangles would let an equal value through.
TEST_F(OcclusionGridTest, BoxOverTheWholeGridIsVisibleOnlyNearerThanTheSmallestValue)
{
    AcceptGrid(0.5f, 20, 30, 0.25f);
    // Every corner is outside the view, so the rectangle is clamped to the whole grid.
    EXPECT_FALSE(Visible({{-2.0f, -2.0f, 0.5f}, {2.0f, 2.0f, 0.9f}}));  // nearest 0.25
    EXPECT_TRUE(Visible({{-2.0f, -2.0f, 0.25f}, {2.0f, 2.0f, 0.9f}}));  // nearest 0.375
}

// A box that cannot be projected or compared gets the answer given to SetUndecidedAnswer. Trying
// both true and false proves that the result is that setting and not a verdict from the grid,
// where the box's 0.25 against 0.9 would always be hidden.
TEST_F(OcclusionGridTest, UndecidableBoxesGetTheUndecidedAnswerWithoutReachingTheGrid)
{
    AcceptGrid(0.9f, 0, 0, 0.0f);
    RenderList flat;
    // Clip w is 0 for every point.
    for (int i = 0; i < 4; ++i)
        flat.m_view.viewProjection.m[i][3] = 0.0f;
    const math::AABB hidden{{0.1f, 0.1f, 0.5f}, {0.3f, 0.3f, 0.9f}};
    struct Case {
        const char* what;
        const RenderList* camera;
        math::AABB nearBox;
        math::AABB box;
    };
    for (const bool undecided : {true, false}) {
        m_buffer.SetUndecidedAnswer(undecided);
        // The near box of the second case shares just the corner (0.3, 0.3, 0.9) with the tested
        // box, so touching already counts. The inverted box has min.x 0.3 above max.x 0.1, and the
        // last one begins at x = 1.5, past the view's edge at 1.
        for (const Case& c : {
                 Case{"all corners at w = 0", &flat, {{1000, 1000, 1000}, {1001, 1001, 1001}}, hidden},
                 Case{"touching the near box", &m_list, {{0.3f, 0.3f, 0.9f}, {0.4f, 0.4f, 1.0f}}, hidden},
                 Case{"inverted box", &m_list, {{1000, 1000, 1000}, {1001, 1001, 1001}},
                      {{0.3f, 0.1f, 0.5f}, {0.1f, 0.3f, 0.9f}}},
                 Case{"wholly beside the view", &m_list, {{1000, 1000, 1000}, {1001, 1001, 1001}},
                      {{1.5f, 0.1f, 0.5f}, {1.8f, 0.3f, 0.9f}}},
             }) {
            m_buffer.SetNearBox(c.nearBox);
            const std::uint32_t reached = m_buffer.m_accumulated[OcclusionBuffer::Stat_Reached];
            EXPECT_EQ(m_buffer.IsVisible(c.box, m_list, c.camera, 1.0f), undecided) << c.what;
            EXPECT_EQ(m_buffer.m_accumulated[OcclusionBuffer::Stat_Reached], reached) << c.what;
        }
    }
    // The same box with the identity camera and no near box in the way is hidden.
    m_buffer.SetNearBox({{1000, 1000, 1000}, {1001, 1001, 1001}});
    EXPECT_FALSE(Visible(hidden));
}

// The box's nearest value is 0.25 and the cells around it hold 0.5, so at its own depth only the
// odd cell can show it. Its edges fall at rows 39.42 and 39.69, which keeps it in row 39 until it
// grows about 0.011 further down.
TEST_F(OcclusionGridTest, ScaleAndEnlargementGrowTheTestedBox)
{
    AcceptGrid(0.5f, 40, 48, 0.25f);
    // Cell (row 40, column 48) spans x 0..0.021 and y -0.519..-0.481; this box sits just above it.
    const math::AABB box{{0.005f, -0.47f, 0.5f}, {0.015f, -0.46f, 0.6f}};
    EXPECT_FALSE(Visible(box));
    EXPECT_TRUE(m_buffer.IsVisible(box, m_list, nullptr, 5.0f));
    // The enlargement settings travel in the RenderList, so here the box grows with the scale
    // still at 1.
    m_list.m_occlusionMinimumSize = 0.05f;
    m_list.m_occlusionEnlargementLimit = 0.06f;
    EXPECT_TRUE(Visible(box));
}

// Tests counts the calls, Reached those compared with the grid, and Visible the true answers,
// undecided ones included. The shown box and the two hidden ones reach the grid, and the one
// beside the view does not. The 2 visible are shown and beside, since the undecided answer is
// visible by default.
TEST_F(OcclusionGridTest, StatisticsCountTestsReachedAndVisible)
{
    AcceptGrid(0.5f, 0, 0, 0.0f);
    const math::AABB shown{{0.1f, 0.1f, -0.5f}, {0.3f, 0.3f, 0.5f}};
    const math::AABB hidden{{0.1f, 0.1f, 0.5f}, {0.3f, 0.3f, 0.9f}};
    const math::AABB beside{{1.5f, 0.1f, 0.5f}, {1.8f, 0.3f, 0.9f}};
    for (const math::AABB& box : {shown, hidden, hidden, beside})
        Visible(box);
    EXPECT_EQ(m_buffer.m_accumulated[OcclusionBuffer::Stat_Tests], 4u);
    EXPECT_EQ(m_buffer.m_accumulated[OcclusionBuffer::Stat_Reached], 3u);
    EXPECT_EQ(m_buffer.m_accumulated[OcclusionBuffer::Stat_Visible], 2u);
}

// The cell test written plainly: every cell of the projected rectangle, no shortcut.
bool ScanWholeRectangle(const OcclusionBuffer& buffer, const OcclusionBuffer::Projected& rect)
{
    const int w = static_cast<int>(buffer.GetWidth()), h = static_cast<int>(buffer.GetHeight());
    if (rect.x0 <= 0 && rect.y0 <= 0 && rect.x1 >= w && rect.y1 >= h)
        return rect.nearest > buffer.GetSmallestValue();
    bool open = false;
    // The lower edge is clamped to 0 before the cast and then to the last row, so an edge at 54
    // starts at row 53. The upper edge is truncated after adding 1: edges 39.42 and 39.69 scan row
    // 39 alone, while an upper edge at exactly 40 takes in row 40 too.
    for (int r = std::min(static_cast<int>(std::max(rect.y0, 0.0f)), h - 1); r < std::min(static_cast<int>(rect.y1 + 1), h); ++r) {
        for (int c = std::min(static_cast<int>(std::max(rect.x0, 0.0f)), w - 1); c < std::min(static_cast<int>(rect.x1 + 1), w); ++c)
            open |= buffer.GetCurrentGrid()[r * w + c] <= rect.nearest;
    }
    return open;
}

// Both sides use the same Project, so a difference must come from the comparison with the cells. A
// failed projection is expected to be visible, which is the default undecided answer.
TEST_F(OcclusionGridTest, AgreesWithAPlainScanOfTheRectangle)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    RenderList list;
    for (int round = 0; round < 4; ++round) {
        // Patches of near cells over a far background, placed anywhere along the rows.
        std::vector<float> grid(kGridW * kGridH, 0.05f);
        for (int patch = 0; patch < 30; ++patch) {
            // The margin of 6 keeps each patch inside the grid. In the last round 7 columns from
            // column 89 at the latest end at column 95, and 6 rows from row 47 end at row 52.
            const auto c = static_cast<std::uint32_t>(unit(random) * (kGridW - 6));
            const auto r = static_cast<std::uint32_t>(unit(random) * (kGridH - 6));
            const float depth = 0.2f + unit(random) * 0.7f;
            for (std::uint32_t y = r; y < r + 6; ++y) {
                for (std::uint32_t x = c; x < c + 1 + round * 2; ++x)
                    grid[y * kGridW + x] = depth;
            }
        }
        m_buffer.ConvertReadback(grid.data(), grid.size() * sizeof(float), render::TextureFormat_R32F, 1);
        ASSERT_TRUE(m_buffer.HasGrid());
        for (int i = 0; i < 500; ++i) {
            const math::Vector3 centre{unit(random) * 2.4f - 1.2f, unit(random) * 2.4f - 1.2f, unit(random)};
            const math::Vector3 half{unit(random) * 0.4f, unit(random) * 0.4f, unit(random) * 0.2f};
            const math::AABB box{centre - half, centre + half};
            OcclusionBuffer::Projected rect{};
            const bool expected =
                !m_buffer.Project(box, list.m_view.viewProjection, rect) || ScanWholeRectangle(m_buffer, rect);
            ASSERT_EQ(Visible(box), expected) << "round " << round << " box " << i;
        }
    }
}

// A reference projection written from the rules: double precision, corners enumerated by axis.
struct ReferenceRect {
    bool applies = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, nearest = 0;
};

ReferenceRect ReferenceProject(const math::AABB& box, const math::Matrix4& m, double width, double height)
{
    ReferenceRect r;
    bool any = false, inside = false;
    const double xs[2] = {box.min.x, box.max.x}, ys[2] = {box.min.y, box.max.y}, zs[2] = {box.min.z, box.max.z};
    for (double x : xs) {
        for (double y : ys) {
            for (double z : zs) {
                double clip[4];
                for (int row = 0; row < 4; ++row)
                    clip[row] = m.m[0][row] * x + m.m[1][row] * y + m.m[2][row] * z + m.m[3][row];
                // A corner at w = 0 has no projection and is skipped, while the others still form
                // the rectangle.
                if (clip[3] == 0.0)
                    continue;
                const double nx = clip[0] / clip[3], ny = clip[1] / clip[3];
                // Clip z is raised to at least -w, so for positive w the value stops at 1, the
                // near plane. With w = -2 and z = -1 the raised z is 2, nz is -1 and the value is
                // 1, so a corner behind the camera counts as nearest.
                const double nz = std::max(clip[2], -clip[3]) / clip[3];
                const double px = (nx + 1) * width / 2, py = (1 - ny) * height / 2, value = (1 - nz) / 2;
                inside |= std::fabs(nx) <= 1 && std::fabs(ny) <= 1;
                if (!any) {
                    // The first usable corner sets both edges, because starting from the zeros
                    // would stretch the rectangle to the grid's origin.
                    r = {true, px, py, px, py, value};
                    any = true;
                }
                r.x0 = std::min(r.x0, px);
                r.x1 = std::max(r.x1, px);
                r.y0 = std::min(r.y0, py);
                r.y1 = std::max(r.y1, py);
                r.nearest = std::max(r.nearest, value);
            }
        }
    }
    if (!any)
        return {};
    // With a corner in view the rectangle stays as it is, even where it runs past the grid. With
    // none it is cut to the grid: x from -2 to 2 on 96 columns gives -48..144 and becomes 0..96,
    // while 1.5 to 1.8 gives 120..134.4, is cut to 120..96 and counts as empty.
    if (!inside) {
        r.x0 = std::max(r.x0, 0.0);
        r.y0 = std::max(r.y0, 0.0);
        r.x1 = std::min(r.x1, width);
        r.y1 = std::min(r.y1, height);
        r.nearest = std::clamp(r.nearest, 0.0, 1.0);
        if (r.x1 <= r.x0 || r.y1 <= r.y0)
            return {};
    }
    return r;
}

TEST(OcclusionProjectionTest, MatchesAnIndependentReferenceForRandomBoxes)
{
    std::mt19937 random(114);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    math::Matrix4 view, projection;
    math::LookAtMatrix(view, {unit(random) * 50 - 25, 5 + unit(random) * 10, unit(random) * 50 - 25},
                       {unit(random) * 10 - 5, 0, unit(random) * 10 - 5}, {0, 1, 0}, 0.0f);
    math::PerspectiveMatrix(projection, 1.0f + unit(random) * 0.5f, 16.0f / 9.0f, 0.5f, 500.0f, true);
    math::Matrix4 viewProjection;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Entry (i, j) sums view.m[i][k] * projection.m[k][j], so points pass through the view
            // first and the projection second.
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += static_cast<double>(projection.m[k][j]) * view.m[i][k];
            viewProjection.m[i][j] = static_cast<float>(sum);
        }
    }
    OcclusionBuffer buffer;
    buffer.Resize(kGridW, kGridH);
    buffer.SetNearBox({{1e6f, 1e6f, 1e6f}, {1e6f, 1e6f, 1e6f}});
    int projected = 0;
    for (int i = 0; i < 1000; ++i) {
        const math::Vector3 centre{unit(random) * 200 - 100, unit(random) * 40 - 20, unit(random) * 200 - 100};
        const math::Vector3 half{0.1f + unit(random) * 10, 0.1f + unit(random) * 10, 0.1f + unit(random) * 10};
        const math::AABB box{centre - half, centre + half};
        const ReferenceRect expected = ReferenceProject(box, viewProjection, kGridW, kGridH);
        OcclusionBuffer::Projected got{};
        const bool applies = buffer.Project(box, viewProjection, got);
        ASSERT_EQ(applies, expected.applies) << "box " << i;
        if (!applies)
            continue;
        ++projected;
        // Edges may differ by a whole cell but the nearest value by just 1e-5. A corner with w
        // close to 0 is flung far out, where float and double drift apart most.
        EXPECT_NEAR(got.x0, expected.x0, 1.0) << "box " << i;
        EXPECT_NEAR(got.x1, expected.x1, 1.0) << "box " << i;
        EXPECT_NEAR(got.y0, expected.y0, 1.0) << "box " << i;
        EXPECT_NEAR(got.y1, expected.y1, 1.0) << "box " << i;
        EXPECT_NEAR(got.nearest, expected.nearest, 1e-5) << "box " << i;
    }
    // The camera and boxes are chosen so that both branches are exercised.
    EXPECT_GT(projected, 100);
    EXPECT_LT(projected, 1000);
}

}  // namespace
}  // namespace kor::graphics
