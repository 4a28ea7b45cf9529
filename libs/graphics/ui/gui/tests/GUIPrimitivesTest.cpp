/*
 * Draws GUI primitives on a recording fake device and checks the vertices that reach the buffers.
 * A typical test draws, checks the primitive count of the pending batch, flushes, then reads the
 * vertices back; the count comes first because a flush empties the batch. Interface y runs
 * downwards but is stored as kHeight - y. In a plain quad vertex 0 is the near corner, vertex 1
 * lies on the far x and vertex 2 on the far y, and vertex 4 starts the second quad. A clip
 * rectangle set on the owner stays in force for later draws of the same test.
 */
#include "graphics/ui/gui/tests/GuiTestFixture.h"

#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/SpritePage.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace kor::graphics {
namespace {

// Page textures that wrap described GL textures, so that sprites resolve to a texture.
class DescribedSpriteTextures final : public SpriteTextures {
public:
    bool IsContextReady() const override { return true; }
    std::int32_t GetMaxTextureSize() const override { return 4096; }
    std::int32_t GetTextureQualityLevel() const override { return 1; }
    shared_ptr<SpritePageTexture> CreatePageTexture(std::int32_t size) override
    {
        // The texture takes the page's size, so a 64-unit page gets a 64 x 64 description and no
        // pixel storage.
        shared_ptr<render::Texture_OGL> texture = kor::MakeShared<DescribedTexture>(21, size, size);
        return kor::MakeShared<SpritePageTexture_OGL>(texture);
    }
};

using GUIPrimitivesTest = GuiFakeDeviceTest;

TEST_F(GUIPrimitivesTest, TiledQuadCoversWholeTiles)
{
    DescribedTexture texture(5, 60, 60);  // a span of 0.5 is a 30-unit tile
    struct Case {
        std::int32_t maxTilesX;
        std::int16_t right;
        float farU;
    };
    // Without a limit, 100 units need four 30-unit tiles, so the quad grows to 120 and u runs to 4
    // x 0.5 = 2. With a limit of 3 the quad keeps its right edge at 100 and three tiles (u = 1.5)
    // are stretched over it.
    const Case cases[] = {{0, 120, 2.0f}, {3, 100, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxTilesX);
        Gui().DrawTiled(0, 0, 100, 30, 0xFFFFFFFF, 0.0f, 0.0f, 0.5f, 0.5f, &texture, 0, 0, 0, 0, c.maxTilesX, 0);
        EXPECT_EQ(Gui().GetPrimitiveCount(), 1u);
        Gui().Flush(nullptr);
        const std::vector<GuiVertex> v = QuadVertices();
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[1].x, c.right);
        EXPECT_FLOAT_EQ(v[1].u, c.farU);
        EXPECT_FLOAT_EQ(v[1].extentU, 0.5f);  // wrapped
    }

    // Tile sizes of zero or not finite draw nothing.
    Gui().DrawTiled(0, 0, 100, 30, 0xFFFFFFFF, 0.5f, 0.0f, 0.5f, 0.5f, &texture, 0, 0, 0, 0, 0, 0);
    // Unlike zero, NaN fails ordinary comparisons, so a plain test for a size that is too small
    // would let it through.
    Gui().DrawTiled(0, 0, 100, 30, 0xFFFFFFFF, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, &texture, 1,
                    1, 1, 1, 0, 0);
    Gui().DrawRotatedTiles(0, 0, 100, 100, 0.0f, 0.0f, std::numeric_limits<float>::infinity(), 0.5f, &texture, 0.3f);
    Gui().DrawRotatedTiles(0, 0, 100, 100, 0.0f, 0.0f, 0.0f, 0.5f, &texture, 0.3f);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 0u);
}

TEST_F(GUIPrimitivesTest, SpriteMarginsSpaceTheTiles)
{
    DescribedSpriteTextures textures;
    auto page = kor::MakeShared<SpritePage>(0, 64, SpritePageKind{}, 1000, textures);
    const SpritePage::Placement placement = page->TryAdd(77, 20, 20);
    ASSERT_TRUE(placement.m_added);
    // SetSlot takes back the id, rectangle and slot index that TryAdd returned, so it must follow
    // the check that the placement succeeded. The margins 2 and 6 become the column and row gaps
    // of the tiled draw below.
    page->SetSlot(placement.m_allocationId, placement.m_rect, placement.m_slot, ImageMargins{2, 0, 6, 0}, 0, 20, 20);
    SpriteRef sprite = kor::MakeShared<Sprite>();
    sprite->m_key = 77;
    sprite->m_page = page;
    // A sprite finds its texture coordinates through its page and slot index, so both must be set
    // before it is drawn.
    sprite->m_slot = placement.m_slot;

    Gui().DrawSprite(10, 10, 20, 20, 0xFFFFFFFF, sprite, 1);
    Gui().Flush(nullptr);
    std::vector<GuiVertex> v = QuadVertices();
    ASSERT_EQ(v.size(), 4u);
    const SpriteSlot& slot = page->GetSlot(placement.m_slot);
    EXPECT_FLOAT_EQ(v[0].u, slot.m_u);
    EXPECT_FLOAT_EQ(v[2].v, slot.m_v + slot.m_dv);

    m_owner->SetClipRect(0, 0, 800, 600, true);
    Gui().DrawSpriteWithClip(0, 0, 60, 60, 0xFFFFFFFF, sprite);
    EXPECT_EQ(m_owner->GetClipRect().width, 800);  // restored
    // Columns start at 2, 24 and 46 and rows at 0, 26 and 52; the next ones, 68 and 78, lie beyond
    // 60. That makes 3 x 3 tiles.
    EXPECT_EQ(Gui().GetPrimitiveCount(), 9u);
    Gui().Flush(nullptr);
    v = QuadVertices();
    ASSERT_EQ(v.size(), 36u);
    // Columns from x = 2, 2 units apart; rows from y = 0, 6 units apart.
    EXPECT_EQ(v[0].x, 2);
    EXPECT_EQ(v[0].y, kHeight - 0);
    // Tiles are emitted column by column: the second quad is one row down (20 + 6 = 26) and the
    // fourth starts the next column (2 + 20 + 2 = 24).
    EXPECT_EQ(v[4].y, kHeight - 26);
    EXPECT_EQ(v[12].x, 24);
}

TEST_F(GUIPrimitivesTest, EdgeFadeBevelsAboveTenUnits)
{
    // A height of 10 is the largest that still gives a single quad; the 11 used below is the first
    // to add the bevel.
    Gui().DrawEdgeFade(10, 100, 20, 10, 0x000000FF, 0x00000000, false);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 1u);
    Gui().Flush(nullptr);
    std::vector<GuiVertex> v = QuadVertices();
    ASSERT_EQ(v.size(), 4u);
    // The fade starts 5 units below the given y while the height still counts from y, so the quad
    // covers 105 to 110.
    EXPECT_EQ(v[0].y, kHeight - 100 - 5);
    EXPECT_EQ(v[2].y, kHeight - 110);
    EXPECT_FLOAT_EQ(v[0].extentU, 1.0f);

    Gui().DrawEdgeFade(10, 100, 20, 11, 0x000000FF, 0x00000000, true);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 3u);
    Gui().Flush(nullptr);
    v = QuadVertices();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0].x, 30);  // bevelled on the right
    EXPECT_EQ(v[0].y, kHeight - 100);
    // The bevel takes up the first 5 units, so the second quad starts at 105, where the unbevelled
    // fade began.
    EXPECT_EQ(v[4].y, kHeight - 105);
}

TEST_F(GUIPrimitivesTest, RotatedImagesKeepMirroringAndPivot)
{
    DescribedTexture texture(5, 64, 64);
    // Mirrored in s, rotated a quarter turn about the centre (50, 25).
    Gui().DrawTransformedImage(0, 0, 100, 50, 0xFFFFFFFF, 1.0f, 0.0f, 0.0f, 1.0f, &texture, 1,
                               std::numbers::pi_v<float> / 2, GUIManager::kDefaultPivot, 0);
    Gui().Flush(nullptr);
    std::vector<GuiVertex> v = QuadVertices();
    ASSERT_EQ(v.size(), 4u);
    // The corner with s = 0 was the right edge: (100, 0) turned to (75, 75).
    EXPECT_EQ(v[0].x, 75);
    // The pivot is the centre on both axes although only the x argument is kDefaultPivot; the 0
    // given for y is not used as a coordinate.
    EXPECT_EQ(v[0].y, kHeight - 75);
    // Mirroring is carried by the positions: s is stored in ascending order, 0 then 1, and the
    // corners change places instead.
    EXPECT_FLOAT_EQ(v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
    // An image that does not repeat carries -1 here, where the tiled quad carries the span it
    // wraps in.
    EXPECT_FLOAT_EQ(v[0].extentU, -1.0f);

    // Angle 0 takes the plain path, clipped.
    m_owner->SetClipRect(0, 0, 40, 40, true);
    Gui().DrawTransformedImage(0, 0, 100, 50, 0xFFFFFFFF, 0.0f, 0.0f, 1.0f, 1.0f, &texture, 1, 0.0f, 5, 5);
    Gui().Flush(nullptr);
    v = QuadVertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[1].x, 40);
    // Clipping cuts the texture range in proportion: 40 of 100 units leaves u = 0.4.
    EXPECT_FLOAT_EQ(v[1].u, 0.4f);

    // A rotated image beyond the clip on one side is dropped, one crossing it is drawn unclipped.
    Gui().DrawTransformedImage(100, 100, 150, 150, 0xFFFFFFFF, 0, 0, 1, 1, &texture, 1, 0.1f, 125, 125);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 0u);
    // The image spans 30 to 80, so it crosses the clip edge at 40. Cutting a turned quad against
    // an upright rectangle would not leave a quad, so it is kept whole.
    Gui().DrawTransformedImage(30, 30, 80, 80, 0xFFFFFFFF, 0, 0, 1, 1, &texture, 1, 0.1f, 55, 55);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 1u);
}

TEST_F(GUIPrimitivesTest, LinesFollowTheOpenBatch)
{
    // Quad batch open: a thin axis-aligned line is a FillRect.
    Gui().FillRect(0, 0, 4, 4, 0xFFFFFFFF, 1);
    Gui().DrawLine(10.0f, 20.0f, 30.0f, 20.0f, 1.0f, 0xFFFFFFFF, 1, false);
    EXPECT_EQ(Gui().GetBatchKind(), GUIManager::kQuads);
    // The rectangle and the line share one batch, so the thin line costs no extra draw call.
    EXPECT_EQ(Gui().GetPrimitiveCount(), 2u);
    Gui().Flush(nullptr);
    std::vector<GuiVertex> v = QuadVertices();
    ASSERT_EQ(v.size(), 8u);
    // Vertices 4 to 7 belong to the line. Both end points are covered, so 10 to 30 becomes 21
    // units wide and ends at 31.
    EXPECT_EQ(v[5].x, 31);  // x1 - x0 + 1 wide
    EXPECT_EQ(v[6].y, kHeight - 21);

    // forceLine: a GL line whatever is open.
    Gui().FillRect(0, 0, 4, 4, 0xFFFFFFFF, 1);
    Gui().DrawLine(10.0f, 20.0f, 30.0f, 20.0f, 1.0f, 0xFFFFFFFF, 1, true);
    EXPECT_EQ(Gui().GetBatchKind(), GUIManager::kLines);
    // Line batch open: stays a GL line.
    Gui().DrawLine(10.0f, 20.0f, 10.0f, 40.0f, 1.0f, 0xFFFFFFFF, 1, false);
    EXPECT_EQ(Gui().GetBatchKind(), GUIManager::kLines);
    // Only the two lines are counted: the forced line closed the quad batch that held the
    // rectangle.
    EXPECT_EQ(Gui().GetPrimitiveCount(), 2u);
    Gui().Flush(nullptr);

    // Triangle batch open: a 2-unit quad of indexed triangles.
    const float points[8] = {0, 0, 4, 0, 4, 4, 0, 4};
    Gui().FillQuadPoints(points, 0xFFFFFFFF, 1);
    Gui().DrawLine(10.0f, 20.0f, 30.0f, 20.0f, 1.0f, 0xFFFFFFFF, 1, false);
    EXPECT_EQ(Gui().GetBatchKind(), GUIManager::kTriangles);
    // In a triangle batch the count is of indices, not shapes: two quads of six indices each, over
    // eight vertices.
    EXPECT_EQ(Gui().GetPrimitiveCount(), 12u);
    Gui().Flush(nullptr);
    v = TriangleVertices();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[4].y, kHeight - 19);  // y0 - 1
    EXPECT_EQ(v[7].y, kHeight - 21);  // y0 + 1

    // Equal end points draw nothing.
    Gui().DrawLine(5.0f, 5.0f, 5.0f, 5.0f, 1.0f, 0xFFFFFFFF, 1, true);
    // The check holds even with forceLine set, which skips the choice by open batch but not the
    // test for zero length.
    EXPECT_EQ(Gui().GetPrimitiveCount(), 0u);
}

TEST_F(GUIPrimitivesTest, ProjectedSpritesAndLines)
{
    DescribedTexture texture(5, 64, 64);
    const math::Matrix4 identity;
    const float position[3] = {0.5f, 0.5f, 2.0f};
    // By w: ndc (0.5, 0.5), x = 1.5 x 0.5 x 800 = 600. By z: ndc (0.25, 0.25), x = 500.
    Gui().DrawProjectedSprite(position, 10, 10, identity, identity, 0xFFFFFFFF, 0, 0, 1, 1, &texture, true, 0, 0);
    Gui().DrawProjectedSprite(position, 10, 10, identity, identity, 0xFFFFFFFF, 0, 0, 1, 1, &texture, false, 0, 0);
    Gui().Flush(nullptr);
    std::vector<GuiVertex> v = QuadVertices();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[0].x, 600);
    // The y follows the same formula as x, 1.5 x 0.5 x 600 = 450, and is counted from the top, so
    // a larger ndc y lies lower on the screen.
    EXPECT_EQ(v[0].y, kHeight - 450);  // no vertical flip
    EXPECT_EQ(v[4].x, 500);

    // A divisor of 0 draws nothing.
    math::Matrix4 noW;
    // With this element cleared the bottom row is all zero, so w is 0 whatever the point is.
    noW.m[3][3] = 0.0f;
    Gui().DrawProjectedSprite(position, 10, 10, identity, noW, 0xFFFFFFFF, 0, 0, 1, 1, &texture, true, 0, 0);
    // Dividing by z instead makes a point at z = 0 the degenerate one, even though its w is 1.
    const float onPlane[3] = {0.5f, 0.5f, 0.0f};
    Gui().DrawProjectedSprite(onPlane, 10, 10, identity, identity, 0xFFFFFFFF, 0, 0, 1, 1, &texture, false, 0, 0);
    const float a[3] = {-0.5f, 0.0f, 0.0f};
    const float b[3] = {0.5f, 0.0f, 0.0f};
    Gui().DrawLine3D(a, b, 3.0f, identity, noW, 0xFFFFFFFF);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 0u);

    // Projected to (200, 300) and (600, 300), extended by width - 1 at both ends, drawn thick.
    Gui().DrawLine3D(a, b, 3.0f, identity, identity, 0xFFFFFFFF);
    EXPECT_EQ(Gui().GetBatchKind(), GUIManager::kTriangles);
    Gui().Flush(nullptr);
    v = TriangleVertices();
    ASSERT_EQ(v.size(), 4u);
    // The ends at 200 and 600 move out by 3 - 1 = 2, giving 198 and 602.
    EXPECT_EQ(v[0].x, 198);
    EXPECT_EQ(v[1].x, 602);
    // The width is laid off on both sides of the line, so width 3 reaches from 297 to 303, just as
    // width 1 gave one unit each way above.
    EXPECT_EQ(v[0].y, kHeight - 297);
}

TEST_F(GUIPrimitivesTest, PolygonsAndTheTriangleLimit)
{
    DescribedTexture texture(5, 64, 64);
    // Layout 3: x, y, colour, s, t in 12.20 fixed point.
    const std::int32_t data[] = {10, 10, static_cast<std::int32_t>(0x112233FFu), 1 << 20, 0,
                                 20, 10, static_cast<std::int32_t>(0x112233FFu), 3 << 19, 1 << 19,
                                 20, 20, static_cast<std::int32_t>(0x112233FFu), 0, 1 << 21};
    const std::int32_t indices[] = {0, 1, 2};
    // No clip set and the clip test asked for: nothing.
    Gui().DrawPolygon(data, 3, indices, 3, 3, 0xFFFFFFFF, 0, 0, &texture, false);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 0u);
    // The last argument skips the clip test, which lets the polygon through with no clip rectangle
    // set.
    Gui().DrawPolygon(data, 3, indices, 3, 3, 0xFFFFFFFF, 0, 0, &texture, true);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 3u);
    Gui().Flush(nullptr);
    const std::vector<GuiVertex> v = TriangleVertices();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[0].u, 1.0f);
    // In this format 1 << 20 is 1.0, so 3 << 19 is 1.5, 1 << 19 is 0.5 and 1 << 21 is 2.0.
    EXPECT_FLOAT_EQ(v[1].u, 1.5f);
    EXPECT_FLOAT_EQ(v[1].v, 0.5f);
    EXPECT_FLOAT_EQ(v[2].v, 2.0f);
    // The colour comes from the vertex data, not from the white passed as an argument.
    EXPECT_EQ(v[0].colour, 0x112233FFu);
    EXPECT_EQ(v[2].y, kHeight - 20);

    // An index outside the polygon's vertices refuses it.
    const std::int32_t bad[] = {0, 1, 3};
    Gui().DrawPolygon(data, 3, bad, 3, 3, 0xFFFFFFFF, 0, 0, &texture, true);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 0u);

    // Two 40,000-vertex polygons cannot share a batch of 16-bit indices; one of 65,537 is refused.
    std::vector<std::int32_t> big(65537 * 2, 5);
    std::vector<std::int32_t> bigIndices(3, 0);
    // The index of the last vertex. Moved up behind another 40,000 vertices it would be 79,999,
    // beyond the 65,535 that 16 bits can hold.
    bigIndices[1] = 39999;
    bigIndices[2] = 1;
    Gui().DrawPolygon(big.data(), 40000, bigIndices.data(), 3, 0, 0xFFFFFFFF, 0, 0, nullptr, true);
    // The result is discarded: the call empties the log, so the next look shows only what the
    // second polygon causes.
    Draws();
    Gui().DrawPolygon(big.data(), 40000, bigIndices.data(), 3, 0, 0xFFFFFFFF, 0, 0, nullptr, true);
    // Adding the second polygon sends out the first one's three indices in a single draw, while
    // the second stays pending.
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawElements 4 3 0x1403 0"});
    EXPECT_EQ(Gui().GetTriangleBatch().vertices.size(), 40000u);
    Gui().Flush(nullptr);
    // 65,536 vertices are the most that 16-bit indices can address, so this polygon could not fit
    // even an empty batch.
    Gui().DrawPolygon(big.data(), 65537, bigIndices.data(), 3, 0, 0xFFFFFFFF, 0, 0, nullptr, true);
    EXPECT_EQ(Gui().GetPrimitiveCount(), 0u);
    // The reserve must stay bounded by the batch limit and not grow with the size a caller asks
    // for.
    EXPECT_LE(Gui().GetTriangleBatch().vertexReserve, GUIManager::kMaxTriangleVertices + 1);
}

TEST_F(GUIPrimitivesTest, FloatQuadsAndOutlines)
{
    DescribedTexture texture(5, 64, 64);
    m_owner->SetClipRect(0, 0, 100, 100, true);
    Gui().DrawQuadFloat(-10.0f, 10.5f, 90.0f, 20.5f, 0xFFFFFFFF, 0.0f, 0.0f, 1.0f, 1.0f, &texture);
    EXPECT_EQ(Gui().GetBatchKind(), GUIManager::kFloatQuads);
    // The call takes no blend mode, so the batch has to end up in mode 1 by itself.
    EXPECT_EQ(Gui().GetBlendMode(), 1);
    Gui().Flush(nullptr);
    const std::vector<GuiFloatVertex> v = FloatVertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    // The quad is 100 units wide and loses the 10 left of the clip edge, so u starts at 10 / 100 =
    // 0.1.
    EXPECT_FLOAT_EQ(v[0].u, 0.1f);
    // The float batch keeps the half unit that the integer vertices of the other quads could not
    // hold.
    EXPECT_FLOAT_EQ(v[0].y, 600.0f - 10.5f);
    EXPECT_FLOAT_EQ(v[0].extentU, -1.0f);

    Gui().DrawRectOutline(10, 10, 50, 30, 2, 0xFFFFFFFF, 1);
    // One quad for each edge; the second is the bottom and the fourth the right one, hence
    // vertices 4 and 13 below.
    EXPECT_EQ(Gui().GetPrimitiveCount(), 4u);
    Gui().Flush(nullptr);
    const std::vector<GuiVertex> q = QuadVertices();
    ASSERT_EQ(q.size(), 16u);
    EXPECT_EQ(q[4].y, kHeight - 38);  // bottom edge from y + height - thickness
    EXPECT_EQ(q[13].x, 60);           // right edge ends at x + width
}

}  // namespace
}  // namespace kor::graphics
