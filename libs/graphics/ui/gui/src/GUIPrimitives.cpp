/*
 * Turns interface shapes (outlines, edge fades, tiled and rotated images, lines, polygons) into
 * vertices collected in shared batches. Composite shapes are broken into calls to FillRect,
 * DrawQuad, DrawQuadCorners, DrawLine or FillQuadPoints; the methods that append vertices first
 * decide whether the shape can join the open batch and call StartBatch when it cannot. That
 * decision reads state shared by the methods: batch kind, primitive count, blend mode, diffuse
 * texture and the two mask members. Callers give y growing downwards, and the appending code flips
 * it against m_targetHeight, so culling and rotation happen before the flip.
 */
#include "graphics/ui/gui/GUIManager.h"

#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/src/GuiMath.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kor::graphics {
namespace {

// Height in pixels of the slanted piece at either end of an edge fade; DrawEdgeFade's limit of 10
// is twice this value.
constexpr std::int32_t kEdgeBevel = 5;

// Drops the fraction, then keeps the low 16 bits, so the input has to lie within -32768 to 32767
// to keep its value: 12.9 gives 12, but 40000 would come out as -25536.
std::int16_t ToShort(float value) { return static_cast<std::int16_t>(TruncateInt(value)); }

// A tile size in interface units (texels) of a texture-coordinate span; 0 when it cannot be had.
float TileSize(float span, std::int32_t texels)
{
    // The absolute value lets a mirrored span (s1 below s0) measure the same as a plain one: a
    // span of 0.25 or -0.25 on a 128-texel side gives 32. Callers treat the 0 result as a reason
    // to draw nothing, which also keeps them from dividing by it.
    const float size = std::fabs(span) * static_cast<float>(texels);
    return std::isfinite(size) && size > 0.0f ? size : 0.0f;
}

// Result of Project. After a failure x and y are both 0, which is also a valid centre position, so
// callers have to test ok and not the coordinates.
struct ProjectedPoint {
    bool ok = false;
    float x = 0.0f;
    float y = 0.0f;
};

// (x, y, z, 1) x matrixA x matrixB, divided by w (or z); components below 0.0005 become 0. Not ok
// when the divisor is 0 or anything is not finite.
ProjectedPoint Project(const float position[3], const math::Matrix4& matrixB, const math::Matrix4& matrixA,
                       bool divideByW)
{
    const float p[4] = {position[0], position[1], position[2], 1.0f};
    // The position is a row vector, so matrixA is applied first and matrixB second, although the
    // parameters arrive in the order B, A. DrawProjectedSprite and DrawLine3D keep the same
    // parameter order; swapping the two arguments changes the result.
    float a[4];
    for (int j = 0; j < 4; ++j)
        a[j] = p[0] * matrixA.m[0][j] + p[1] * matrixA.m[1][j] + p[2] * matrixA.m[2][j] + p[3] * matrixA.m[3][j];
    float c[4];
    for (int j = 0; j < 4; ++j)
        c[j] = a[0] * matrixB.m[0][j] + a[1] * matrixB.m[1][j] + a[2] * matrixB.m[2][j] + a[3] * matrixB.m[3][j];
    const float divisor = divideByW ? c[3] : c[2];
    ProjectedPoint result;
    if (divisor == 0.0f || !std::isfinite(divisor))
        return result;
    result.x = c[0] / divisor;
    result.y = c[1] / divisor;
    if (std::fabs(result.x) < 0.0005f)
        result.x = 0.0f;
    if (std::fabs(result.y) < 0.0005f)
        result.y = 0.0f;
    // A finite but tiny divisor can still push the quotient to infinity, so the results are tested
    // again after the division.
    result.ok = std::isfinite(result.x) && std::isfinite(result.y);
    return result;
}

// Puts the coordinates in ascending order, swapping the corners with them: mirroring then survives
// a rotation as swapped corners.
template <class T>
void OrderCoordinates(float& c0, float& c1, T& a0, T& a1)
{
    if (c0 > c1) {
        std::swap(c0, c1);
        std::swap(a0, a1);
    }
}

// Turns four x, y pairs in place around the pivot by an angle in radians. With y growing downwards
// a positive angle looks clockwise: around (0, 0), a quarter turn takes (10, 0) to (0, 10).
void RotateCorners(float corners[8], float pivotX, float pivotY, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        // Both offsets are read before either coordinate is overwritten, because the new y depends
        // on the old x.
        const float dx = corners[2 * i] - pivotX;
        const float dy = corners[2 * i + 1] - pivotY;
        corners[2 * i] = pivotX + (dx * c - dy * s);
        corners[2 * i + 1] = pivotY + (dx * s + dy * c);
    }
}

}  // namespace

// Builds the frame from four bars that do not overlap, so a translucent colour is not blended
// twice at the corners. The top and bottom bars take the full width and the side bars fill what is
// left: for a height of 50 and a thickness of 2 the sides start at y + 2 and are 46 high.
void GUIManager::DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::int32_t thickness, std::uint32_t colour, std::int32_t blendMode)
{
    FillRect(x, y, width, thickness, colour, blendMode);
    FillRect(x, y + height - thickness, width, thickness, colour, blendMode);
    FillRect(x, y + thickness, thickness, height - 2 * thickness, colour, blendMode);
    FillRect(x + width - thickness, y + thickness, thickness, height - 2 * thickness, colour, blendMode);
}

// Draws a strip that blends horizontally from outerColour at its left edge to innerColour at its
// right edge. Strips taller than 10 after clipping become a slanted top piece, a straight band and
// a slanted bottom piece; bevelSide picks the edge that reaches the full height, true for the
// right one.
void GUIManager::DrawEdgeFade(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                              std::uint32_t outerColour, std::uint32_t innerColour, bool bevelSide)
{
    const ClipEdges clip = Clip();
    if (clip.active && (x > clip.right || x + width < clip.left || y > clip.bottom || y + height < clip.top))
        return;
    std::int32_t x0 = x;
    std::int32_t x1 = x + width;
    std::int32_t y0 = y;
    std::int32_t y1 = y + height;
    // How many pixels the clip rectangle removes from the top and from the bottom. They are kept
    // so that the bevels can be shortened by the same amount further down.
    std::int32_t topCut = 0;
    std::int32_t bottomCut = 0;
    if (clip.active) {
        if (width > 0) {
            x0 = std::max(x, clip.left);
            x1 = std::min(x + width, clip.right);
        }
        if (height > 0) {
            y0 = std::max(y, clip.top);
            y1 = std::min(y + height, clip.bottom);
            topCut = y < clip.top ? clip.top - y : 0;
            bottomCut = std::max(0, y + height - clip.bottom);
        }
    }
    // Catches a zero width and also a strip that merely touches a clip edge: the test at the start
    // lets touching strips through, and clipping then reduces them to no width.
    if (x0 == x1)
        return;
    const bool bevelled = y1 - y0 > 10;
    const std::uint32_t quads = bevelled ? 3 : 1;
    // Room is requested for all three quads at once, so the pieces are not split between two
    // batches. No texture is compared, because these vertices carry kUntextured in place of
    // coordinates.
    const bool joins = m_batchKind == kQuads && m_primitiveCount + quads <= m_primitiveCapacity && !m_mask &&
                       !m_maskTransition;
    if (!joins)
        StartBatch(kQuads, nullptr, 1, kQuadVertexCapacity / 4);

    // From here on y grows upwards, so top is the larger number. With a target height of 600, y0 =
    // 100 and y1 = 140 give top = 500 and bottom = 460.
    const std::int32_t top = m_targetHeight - y0;
    const std::int32_t bottom = m_targetHeight - y1;
    const auto vertex = [](std::int32_t vx, std::int32_t vy, std::uint32_t colour) {
        return GuiVertex{static_cast<std::int16_t>(vx), static_cast<std::int16_t>(vy), colour, kUntextured,
                         kUntextured, kUntextured, kUntextured, 1.0f, 1.0f};
    };
    if (!bevelled) {
        const GuiVertex quad[4] = {vertex(x0, top - kEdgeBevel, outerColour),
                                   vertex(x1, top - kEdgeBevel, innerColour), vertex(x1, bottom, innerColour),
                                   vertex(x0, bottom, outerColour)};
        AppendQuad(quad);
        return;
    }
    // Only the part of a bevel that survived clipping is drawn. With top = 500, an uncut bevel
    // joins the band at 495; after a cut of 3 it joins at 498, and from a cut of 5 onwards it has
    // no height left.
    const std::int32_t joinTop = top - std::max(0, kEdgeBevel - topCut);
    const std::int32_t joinBottom = bottom + std::max(0, kEdgeBevel - bottomCut);
    // The colours are chosen so that each bevel has the same colour as the band at both corners
    // they share, whichever side is bevelled; otherwise a seam would show at the joins.
    const std::int32_t side = bevelSide ? x1 : x0;
    const std::int32_t other = bevelSide ? x0 : x1;
    const std::uint32_t apex = bevelSide ? outerColour : innerColour;
    const std::uint32_t sideColour = bevelSide ? innerColour : outerColour;
    // The second corner is repeated, which folds the quad into a triangle while still supplying
    // the four vertices that a quad batch expects. The bottom bevel does the same.
    const GuiVertex topBevel[4] = {vertex(side, top, apex), vertex(other, joinTop, apex), vertex(other, joinTop, apex),
                                   vertex(side, joinTop, sideColour)};
    const GuiVertex band[4] = {vertex(x0, joinTop, outerColour), vertex(x1, joinTop, innerColour),
                               vertex(x1, joinBottom, innerColour), vertex(x0, joinBottom, outerColour)};
    const GuiVertex bottomBevel[4] = {vertex(side, joinBottom, sideColour), vertex(other, joinBottom, apex),
                                      vertex(other, joinBottom, apex), vertex(side, bottom, apex)};
    AppendQuad(topBevel);
    AppendQuad(band);
    AppendQuad(bottomBevel);
}

// Repeats a texture region over a rectangle, as one wrapped quad when there are no gaps and as one
// quad per tile otherwise. A missing texture, an empty region or a count that ends up at zero or
// below draws nothing.
void GUIManager::DrawTiled(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour,
                           float s0, float t0, float s1, float t1, render::Texture_OGL* texture,
                           std::int32_t spaceLeft, std::int32_t spaceRight, std::int32_t spaceBottom,
                           std::int32_t spaceTop, std::int32_t maxTilesX, std::int32_t maxTilesY)
{
    if (!texture)
        return;
    float tileWidth = TileSize(s1 - s0, texture->GetDesc().width);
    float tileHeight = TileSize(t1 - t0, texture->GetDesc().height);
    if (tileWidth == 0.0f || tileHeight == 0.0f)
        return;
    const float width = static_cast<float>(x1 - x0);
    const float height = static_cast<float>(y1 - y0);
    // Counts are rounded up so that the area is covered: a width of 100 with 32-pixel tiles needs
    // 4 columns. Without a limit the tiles keep their size, and those 4 columns reach 128, past
    // x1.
    std::int32_t columns = TruncateInt(std::ceil(width / tileWidth));
    std::int32_t rows = TruncateInt(std::ceil(height / tileHeight));
    // A nonzero limit does two things: it caps the count and it resizes the tiles to fill the
    // width exactly. For a width of 100 and 32-pixel tiles, a limit of 10 keeps 4 columns but
    // makes them 25 wide, while a limit of 2 gives two columns of 50.
    if (maxTilesX != 0 && columns > 0) {
        columns = std::min(columns, maxTilesX);
        if (columns > 0)
            tileWidth = width / static_cast<float>(columns);
    }
    if (maxTilesY != 0 && rows > 0) {
        rows = std::min(rows, maxTilesY);
        if (rows > 0)
            tileHeight = height / static_cast<float>(rows);
    }
    if (columns <= 0 || rows <= 0)
        return;

    if (spaceLeft == 0 && spaceRight == 0 && spaceBottom == 0 && spaceTop == 0) {
        // One quad; the program wraps the region across it.
        DrawQuad(x0, y0, x0 + TruncateInt(static_cast<float>(columns) * tileWidth),
                 y0 + TruncateInt(static_cast<float>(rows) * tileHeight), colour, s0, t0, s1, t1, texture, nullptr,
                 false, 1, static_cast<std::uint32_t>(columns), static_cast<std::uint32_t>(rows));
        return;
    }
    // Tile sizes are cut to whole pixels here, so fractions do not build up from tile to tile but
    // are lost from each one. The counts above ignore the gaps, so a spaced grid extends further
    // than an unspaced one.
    const std::int32_t stepWidth = TruncateInt(tileWidth);
    const std::int32_t stepHeight = TruncateInt(tileHeight);
    std::int32_t x = x0 + spaceLeft;
    for (std::int32_t column = 0; column < columns; ++column) {
        std::int32_t y = y0 + spaceTop;
        for (std::int32_t row = 0; row < rows; ++row) {
            DrawQuad(x, y, x + stepWidth, y + stepHeight, colour, s0, t0, s1, t1, texture, nullptr, false, 1, 1, 1);
            y += stepHeight + spaceBottom + spaceTop;
        }
        // The gap between neighbours is the right space of one plus the left space of the next.
        // Tiles 32 wide with 2 on the left and 3 on the right start at x0 + 2, x0 + 39 and x0 +
        // 76.
        x += stepWidth + spaceRight + spaceLeft;
    }
}

// Projects a point and draws an image of fixed pixel size with its first corner there, so distance
// moves the image but does not scale it. A point that cannot be projected draws nothing.
void GUIManager::DrawProjectedSprite(const float position[3], std::int32_t width, std::int32_t height,
                                     const math::Matrix4& matrixB, const math::Matrix4& matrixA, std::uint32_t colour,
                                     float s0, float t0, float s1, float t1, render::Texture_OGL* texture,
                                     bool divideByW, float offsetX, float offsetY)
{
    const ProjectedPoint ndc = Project(position, matrixB, matrixA, divideByW);
    if (!ndc.ok)
        return;
    // Maps -1..1 to 0..target size: on a target 800 wide, an x of 0 lands at 400 before offsetX is
    // taken off. y is mapped the same way without a flip, whereas DrawLine3D subtracts its y from
    // the target height.
    const float sx = (ndc.x + 1.0f) * 0.5f * static_cast<float>(m_targetWidth) - offsetX;
    const float sy = (ndc.y + 1.0f) * 0.5f * static_cast<float>(m_targetHeight) - offsetY;
    if (!std::isfinite(sx) || !std::isfinite(sy))
        return;
    DrawQuad(TruncateInt(sx), TruncateInt(sy), TruncateInt(static_cast<float>(width) + sx),
             TruncateInt(static_cast<float>(height) + sy), colour, s0, t0, s1, t1, texture, nullptr, false, 1, 1, 1);
}

// Draws an image turned around a pivot by an angle in radians. An angle of exactly 0 takes the
// plain DrawQuad path; other angles compute rotated corners and go through DrawQuadCorners.
void GUIManager::DrawTransformedImage(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                      std::uint32_t colour, float s0, float t0, float s1, float t1,
                                      render::Texture_OGL* texture, std::int32_t blendMode, float angle,
                                      std::int32_t pivotX, std::int32_t pivotY)
{
    if (angle == 0.0f) {
        DrawQuad(x0, y0, x1, y1, colour, s0, t0, s1, t1, texture, nullptr, false, blendMode, 1, 1);
        return;
    }
    // DrawQuadCorners sorts the texture coordinates itself and would lose a mirrored image. Moving
    // the swap to the corners keeps it: s 1..0 over x 10..50 becomes s 0..1 over x 50..10, which
    // shows the same picture.
    OrderCoordinates(s0, s1, x0, x1);
    OrderCoordinates(t0, t1, y0, y1);
    float px = static_cast<float>(pivotX);
    float py = static_cast<float>(pivotY);
    // Only pivotX is compared with kDefaultPivot; when it matches, both pivot coordinates are
    // replaced by the centre and pivotY is ignored.
    if (pivotX == kDefaultPivot) {
        px = static_cast<float>(x0 + x1) * 0.5f;
        py = static_cast<float>(y0 + y1) * 0.5f;
    }
    float corners[8] = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y0),
                        static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x0), static_cast<float>(y1)};
    RotateCorners(corners, px, py, angle);
    DrawQuadCorners(corners, colour, s0, t0, s1, t1, texture, blendMode);
}

// Float counterpart of DrawTransformedImage: positions keep their fractions, the pivot is fixed at
// the centre, and there is no blend mode to choose.
void GUIManager::DrawTransformedImageFloat(float x0, float y0, float x1, float y1, std::uint32_t colour, float s0,
                                           float t0, float s1, float t1, render::Texture_OGL* texture, float angle)
{
    if (angle == 0.0f) {
        DrawQuadFloat(x0, y0, x1, y1, colour, s0, t0, s1, t1, texture);
        return;
    }
    OrderCoordinates(s0, s1, x0, x1);
    OrderCoordinates(t0, t1, y0, y1);
    float corners[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    RotateCorners(corners, (x0 + x1) * 0.5f, (y0 + y1) * 0.5f, angle);
    DrawQuadCornersFloat(corners, colour, s0, t0, s1, t1, texture);
}

// Fills an area with copies of a region that are each turned by the same angle. One tile is
// rotated once and then shifted for every cell; cells are as large as the turned tile's bounding
// box, so neighbouring tiles touch but do not overlap.
void GUIManager::DrawRotatedTiles(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, float s0,
                                  float t0, float s1, float t1, render::Texture_OGL* texture, float angle)
{
    if (!texture || !std::isfinite(angle))
        return;
    const float tileWidth = TileSize(s1 - s0, texture->GetDesc().width);
    const float tileHeight = TileSize(t1 - t0, texture->GetDesc().height);
    if (tileWidth == 0.0f || tileHeight == 0.0f)
        return;
    float tile[8] = {-tileWidth / 2, -tileHeight / 2, tileWidth / 2, -tileHeight / 2,
                     tileWidth / 2,  tileHeight / 2,  -tileWidth / 2, tileHeight / 2};
    RotateCorners(tile, 0.0f, 0.0f, angle);
    // Finds the upper left corner of the turned tile's bounding box, so that the shift below
    // places that corner, and not the tile's centre, on (x0, y0).
    float minX = tile[0];
    float minY = tile[1];
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, tile[2 * i]);
        minY = std::min(minY, tile[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        tile[2 * i] += static_cast<float>(x0) - minX;
        tile[2 * i + 1] += static_cast<float>(y0) - minY;
    }
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Size of the bounding box of the turned tile. A 32 by 16 tile steps 32 by 16 at angle 0 and
    // about 16 by 32 after a quarter turn.
    const float stepX = std::fabs(c * tileWidth) + std::fabs(s * tileHeight);
    const float stepY = std::fabs(c * tileHeight) + std::fabs(s * tileWidth);
    // Written as a negated comparison so that NaN is rejected together with zero, before the steps
    // are used as divisors.
    if (!(stepX > 0.0f) || !(stepY > 0.0f))
        return;
    // The small subtraction absorbs rounding noise: a ratio one float step above 1 still gives one
    // column instead of two. An empty or reversed area gives a count of zero or less, and the
    // loops do not run.
    const std::int32_t columns = TruncateInt(std::ceil(static_cast<float>(x1 - x0) / stepX - 1.1920929e-7f));
    const std::int32_t rows = TruncateInt(std::ceil(static_cast<float>(y1 - y0) / stepY - 1.1920929e-7f));
    for (std::int32_t i = 0; i < columns; ++i) {
        for (std::int32_t j = 0; j < rows; ++j) {
            float corners[8];
            for (int k = 0; k < 4; ++k) {
                corners[2 * k] = tile[2 * k] + static_cast<float>(i) * stepX;
                corners[2 * k + 1] = tile[2 * k + 1] + static_cast<float>(j) * stepY;
            }
            DrawQuadCorners(corners, 0xFFFFFFFFu, s0, t0, s1, t1, texture, 1);
        }
    }
}

// Adds one textured or plain quad with arbitrary corners, expected in the order top left, top
// right, bottom right, bottom left as they were before rotation. The smallest s and t go to the
// first corner, so callers express mirroring by swapping corners.
void GUIManager::DrawQuadCorners(const float corners[8], std::uint32_t colour, float s0, float t0, float s1, float t1,
                                 render::Texture_OGL* texture, std::int32_t blendMode)
{
    const ClipEdges clip = Clip();
    // The quad is skipped or kept whole at this point; unlike in DrawQuadFloat, the corners are
    // not cut to the clip rectangle.
    if (clip.active && CornersBeyondOneEdge(corners, static_cast<float>(clip.left), static_cast<float>(clip.top),
                                            static_cast<float>(clip.right), static_cast<float>(clip.bottom)))
        return;
    std::int32_t mode = blendMode;
    // The mode may be substituted only while the open batch has room for this quad. With a full
    // batch a new one has to start anyway, and it gets the mode the caller asked for.
    const bool room = m_primitiveCount < m_primitiveCapacity;
    if (room)
        mode = SubstituteMode(mode, colour);
    // A quad without a texture may join whatever texture the batch uses, since its vertices carry
    // kUntextured; a textured one needs the same diffuse texture. Either mask member being set
    // forces a new batch.
    const bool joins = room && m_batchKind == kQuads && (!texture || texture == m_diffuse) && !m_mask &&
                       !m_maskTransition && mode == m_blendMode;
    if (!joins)
        StartBatch(kQuads, texture, mode, kQuadVertexCapacity / 4);

    const float sMin = std::min(s0, s1), sMax = std::max(s0, s1);
    const float tMin = std::min(t0, t1), tMax = std::max(t0, t1);
    const float us[4] = {sMin, sMax, sMax, sMin};
    const float vs[4] = {tMin, tMin, tMax, tMax};
    GuiVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        // All four vertices repeat the region's lowest coordinate and its negated size, taken from
        // the whole region and not from the single corner.
        quad[i] = GuiVertex{ToShort(corners[2 * i]),
                            ToShort(static_cast<float>(m_targetHeight) - corners[2 * i + 1]),
                            colour,
                            texture ? us[i] : kUntextured,
                            texture ? vs[i] : kUntextured,
                            sMin,
                            tMin,
                            -std::fabs(s1 - s0),
                            -std::fabs(t1 - t0)};
    }
    AppendQuad(quad);
}

// Adds an upright quad with fractional positions, always in blend mode 1. Unlike the corner
// variants, it passes its edges through ClipSpan together with the texture coordinates, so the two
// stay matched.
void GUIManager::DrawQuadFloat(float x0, float y0, float x1, float y1, std::uint32_t colour, float s0, float t0,
                               float s1, float t1, render::Texture_OGL* texture)
{
    const ClipEdges clip = Clip();
    if (clip.active && (TruncateInt(x0) > clip.right || NearestInt(x1) < clip.left || TruncateInt(y0) > clip.bottom ||
                        NearestInt(y1) < clip.top))
        return;
    const bool joins = m_primitiveCount < m_primitiveCapacity && m_batchKind == kFloatQuads &&
                       (!texture || texture == m_diffuse) && !m_mask && !m_maskTransition && m_blendMode == 1;
    if (!joins)
        StartBatch(kFloatQuads, texture, 1, kFloatQuadVertexCapacity / 4);

    // Working copies for clipping. s0..t1 stay untouched because the region's origin and size
    // below have to describe the whole region even when only part of it is drawn.
    float u0 = s0, u1 = s1, v0 = t0, v1 = t1;
    if (clip.active) {
        ClipSpan(x0, x1, u0, u1, s0, s1, static_cast<float>(clip.left), static_cast<float>(clip.right));
        ClipSpan(y0, y1, v0, v1, t0, t1, static_cast<float>(clip.top), static_cast<float>(clip.bottom));
    }
    // Has to follow the clipping, which works on these same variables; the marker value must reach
    // the vertices unchanged.
    if (!texture)
        u0 = u1 = v0 = v1 = kUntextured;
    const float minU = std::min(s0, s1), minV = std::min(t0, t1);
    const float extentU = -std::fabs(s1 - s0), extentV = -std::fabs(t1 - t0);
    const float h = static_cast<float>(m_targetHeight);
    const GuiFloatVertex quad[4] = {{x0, h - y0, colour, u0, v0, minU, minV, extentU, extentV},
                                    {x1, h - y0, colour, u1, v0, minU, minV, extentU, extentV},
                                    {x1, h - y1, colour, u1, v1, minU, minV, extentU, extentV},
                                    {x0, h - y1, colour, u0, v1, minU, minV, extentU, extentV}};
    AppendFloatQuad(quad);
}

// Float counterpart of DrawQuadCorners, with the same corner order and sorted texture coordinates,
// but without 16-bit truncation and fixed to blend mode 1.
void GUIManager::DrawQuadCornersFloat(const float corners[8], std::uint32_t colour, float s0, float t0, float s1,
                                      float t1, render::Texture_OGL* texture)
{
    const ClipEdges clip = Clip();
    if (clip.active && CornersBeyondOneEdge(corners, static_cast<float>(clip.left), static_cast<float>(clip.top),
                                            static_cast<float>(clip.right), static_cast<float>(clip.bottom)))
        return;
    const bool joins = m_primitiveCount < m_primitiveCapacity && m_batchKind == kFloatQuads &&
                       (!texture || texture == m_diffuse) && !m_mask && !m_maskTransition && m_blendMode == 1;
    if (!joins)
        StartBatch(kFloatQuads, texture, 1, kFloatQuadVertexCapacity / 4);
    const float sMin = std::min(s0, s1), sMax = std::max(s0, s1);
    const float tMin = std::min(t0, t1), tMax = std::max(t0, t1);
    const float us[4] = {sMin, sMax, sMax, sMin};
    const float vs[4] = {tMin, tMin, tMax, tMax};
    const float h = static_cast<float>(m_targetHeight);
    GuiFloatVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        quad[i] = GuiFloatVertex{corners[2 * i],
                                 h - corners[2 * i + 1],
                                 colour,
                                 texture ? us[i] : kUntextured,
                                 texture ? vs[i] : kUntextured,
                                 sMin,
                                 tMin,
                                 -std::fabs(s1 - s0),
                                 -std::fabs(t1 - t0)};
    }
    AppendFloatQuad(quad);
}

// Draws a line in one of three ways, depending on the open batch: as a thin rectangle, as a filled
// quad, or as a real line vertex pair. The choice favours what is already open, to avoid a batch
// change; forceLine skips straight to the line batch. Lines of no length, or with values that are
// not finite, are ignored.
void GUIManager::DrawLine(float x0, float y0, float x1, float y1, float width, std::uint32_t colour,
                          std::int32_t blendMode, bool forceLine)
{
    if (x0 == x1 && y0 == y1)
        return;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(width))
        return;
    const ClipEdges clip = Clip();
    if (clip.active) {
        const float left = static_cast<float>(clip.left), right = static_cast<float>(clip.right);
        const float top = static_cast<float>(clip.top), bottom = static_cast<float>(clip.bottom);
        // Drops a line only when both ends lie beyond the same edge. A line with its ends beyond
        // different edges may still cross the rectangle and is kept.
        if ((x0 > right && x1 > right) || (x0 < left && x1 < left) || (y0 > bottom && y1 > bottom) ||
            (y0 < top && y1 < top))
            return;
    }
    std::int32_t mode = blendMode;
    if (!forceLine) {
        if (m_batchKind == kQuads && (x0 == x1 || y0 == y1) && width == 1.0f) {
            // Thin borders among images stay in the quad batch.
            FillRect(TruncateInt(x0), TruncateInt(y0), TruncateInt(x1 - x0 + 1.0f), TruncateInt(y1 - y0 + 1.0f), colour,
                     blendMode);
            return;
        }
        mode = SubstituteMode(mode, colour);
        const bool lineBatch = m_batchKind == kLines && !m_mask && !m_maskTransition && mode == m_blendMode &&
                               width == 1.0f;
        if (!lineBatch) {
            const float dx = x1 - x0;
            const float dy = y1 - y0;
            const float length = std::sqrt(dx * dx + dy * dy);
            const float inverse = length == 0.0f ? 0.0f : 1.0f / length;
            // Offset at right angles to the line, the full width to each side. For (0, 0) to (10,
            // 0) with a width of 2 it is (0, 2), so the corners lie at y = -2 and y = 2.
            const float ox = width * -dy * inverse;
            const float oy = width * dx * inverse;
            m_lineCorners[0] = x0 - ox;
            m_lineCorners[1] = y0 - oy;
            m_lineCorners[2] = x1 - ox;
            m_lineCorners[3] = y1 - oy;
            m_lineCorners[4] = x1 + ox;
            m_lineCorners[5] = y1 + oy;
            m_lineCorners[6] = x0 + ox;
            m_lineCorners[7] = y0 + oy;
            FillQuadPoints(m_lineCorners, colour, mode);
            return;
        }
    }
    // Reached with forceLine, or when a matching line batch is already open and the width is 1.
    const bool room = m_primitiveCount < m_primitiveCapacity;
    if (room && m_lineWidth == width)
        mode = SubstituteMode(mode, colour);
    // Line vertices hold only a position and a colour, so the width applies to the whole batch,
    // and a different width needs a new one.
    const bool joins = room && m_lineWidth == width && m_batchKind == kLines && !m_mask && !m_maskTransition &&
                       mode == m_blendMode;
    if (!joins) {
        StartBatch(kLines, nullptr, mode, kLineVertexCapacity / 2);
        m_lineWidth = width;
    }
    // Drops the line when the vertex store cannot take both ends, so that a pair is not half
    // written and the count still matches the stored lines.
    if (m_lineVertexCount + 2 > m_lineVertices.size())
        return;
    // Line vertices take the colour with its bytes reversed, 0x11223344 becoming 0x44332211, while
    // quad and triangle vertices take it as given.
    const std::uint32_t lineColour = __builtin_bswap32(colour);
    const float h = static_cast<float>(m_targetHeight);
    m_lineVertices[m_lineVertexCount++] = GuiLineVertex{ToShort(x0), ToShort(h - y0), lineColour};
    m_lineVertices[m_lineVertexCount++] = GuiLineVertex{ToShort(x1), ToShort(h - y1), lineColour};
    ++m_primitiveCount;
}

// Projects both ends to interface pixels and hands the result to DrawLine. If either end cannot be
// projected the whole line is skipped; it is not shortened to the visible part.
void GUIManager::DrawLine3D(const float p0[3], const float p1[3], float width, const math::Matrix4& matrixB,
                            const math::Matrix4& matrixA, std::uint32_t colour)
{
    if (p0[0] == p1[0] && p0[1] == p1[1] && p0[2] == p1[2])
        return;
    const ProjectedPoint a = Project(p0, matrixB, matrixA, true);
    const ProjectedPoint b = Project(p1, matrixB, matrixA, true);
    if (!a.ok || !b.ok)
        return;
    const float w = static_cast<float>(m_targetWidth);
    const float h = static_cast<float>(m_targetHeight);
    // The y is subtracted from the target height because DrawLine expects y growing downwards and
    // flips it again itself.
    const float ax = (a.x + 1.0f) * 0.5f * w, ay = h - (a.y + 1.0f) * 0.5f * h;
    const float bx = (b.x + 1.0f) * 0.5f * w, by = h - (b.y + 1.0f) * 0.5f * h;
    // Two different points in space can project to one pixel position, for example when one lies
    // straight behind the other, so equality is tested again here.
    if (ax == bx && ay == by)
        return;
    float nx = bx - ax;
    float ny = by - ay;
    const float length = std::sqrt(nx * nx + ny * ny);
    if (length > 0.0f) {
        nx /= length;
        ny /= length;
    }
    // Lengthens the line at both ends by its width less one: width 1 adds nothing, and width 3
    // turns 100..110 into 98..112.
    const float extend = width - 1.0f;
    DrawLine(ax - nx * extend, ay - ny * extend, bx + nx * extend, by + ny * extend, width, colour, 1, false);
}

// The comparison is strict, so one slot of the reserve stays unused. ReserveTriangles adds 1 to
// its figures for this reason, and the two have to change together.
bool GUIManager::HasTriangleRoom(std::size_t vertexCount, std::size_t indexCount) const
{
    return m_triangles.vertices.size() + vertexCount < m_triangles.vertexReserve &&
           m_triangles.indices.size() + indexCount < m_triangles.indexReserve;
}

// Raises the limits so that a following HasTriangleRoom with the same counts succeeds: for an
// empty batch and 4 vertices the limit is at least 5, and 0 + 4 < 5 holds. Limits never shrink,
// and reserving the storage up front spares the appends a reallocation.
void GUIManager::ReserveTriangles(std::size_t vertices, std::size_t indices)
{
    GUITriangleBatch& batch = m_triangles;
    batch.vertexReserve = std::max(batch.vertexReserve, batch.vertices.size() + vertices + 1);
    batch.indexReserve = std::max(batch.indexReserve, batch.indices.size() + indices + 1);
    batch.vertices.reserve(batch.vertexReserve);
    batch.indices.reserve(batch.indexReserve);
}

// Adds a plain four-cornered shape to the triangle batch as two triangles. It does no clip test of
// its own; DrawLine tests before calling it.
void GUIManager::FillQuadPoints(const float points[8], std::uint32_t colour, std::int32_t blendMode)
{
    std::int32_t mode = blendMode;
    const bool room = HasTriangleRoom(4, 6);
    if (room)
        mode = SubstituteMode(mode, colour);
    const bool joins = room && m_batchKind == kTriangles && !m_mask && !m_maskTransition && mode == m_blendMode;
    if (!joins) {
        StartBatch(kTriangles, nullptr, mode, 0);
        // The reserve grows only after a new batch has been started and is still too small; a full
        // batch that is already open is not enlarged.
        if (!HasTriangleRoom(4, 6))
            ReserveTriangles(4, 6);
    }
    GUITriangleBatch& batch = m_triangles;
    // Must be read before the vertices are appended, as it is the number of the first new one.
    // With 8 vertices present the indices become 8, 9, 10 and 8, 10, 11.
    const std::uint16_t first = static_cast<std::uint16_t>(batch.vertices.size());
    for (std::uint16_t index : {0, 1, 2, 0, 2, 3})
        batch.indices.push_back(static_cast<std::uint16_t>(first + index));
    const float h = static_cast<float>(m_targetHeight);
    for (int i = 0; i < 4; ++i) {
        batch.vertices.push_back(GuiVertex{ToShort(points[2 * i]), ToShort(h - points[2 * i + 1]), colour, kUntextured,
                                           kUntextured, 0.0f, 0.0f, 1.0f, 1.0f});
    }
    // In triangle batches the count is in indices, not in shapes, as in DrawPolygon.
    m_primitiveCount += 6;
}

// Adds an indexed polygon from packed integer vertices to the triangle batch, in blend mode 1.
// Everything is checked before the first append, so a rejected polygon leaves the batch as it was.
void GUIManager::DrawPolygon(const std::int32_t* vertexData, std::int32_t vertexCount, const std::int32_t* indices,
                             std::int32_t indexCount, std::uint32_t layout, std::uint32_t colour, float s, float t,
                             render::Texture_OGL* texture, bool skipClipTest)
{
    if (!vertexData || !indices || vertexCount <= 0 || indexCount <= 0)
        return;
    // 16-bit indices address no more than 65,536 vertices in one batch: a larger polygon is refused.
    if (static_cast<std::size_t>(vertexCount) > kMaxTriangleVertices)
        return;
    // One index outside the vertex list rejects the whole polygon; it would otherwise point at
    // another shape's vertices or past the end of the batch.
    for (std::int32_t i = 0; i < indexCount; ++i) {
        if (indices[i] < 0 || indices[i] >= vertexCount)
            return;
    }
    // Bit 0 of layout adds a colour and bit 1 a pair of texture coordinates, after x and y. With
    // both set a vertex takes 5 integers, so vertex 2 starts at element 10.
    const bool hasColour = (layout & 1) != 0;
    const bool hasUv = (layout & 2) != 0;
    const std::size_t stride = 2 + (hasColour ? 1 : 0) + (hasUv ? 2 : 0);
    if (!skipClipTest) {
        // Uses the owner's clip rectangle directly and keeps the polygon as soon as one vertex
        // lies inside it, edges included. With skipClipTest set, the polygon is drawn wherever it
        // lies.
        const ClipRect& clip = m_owner.GetClipRect();
        bool inside = false;
        for (std::int32_t i = 0; i < vertexCount && !inside; ++i) {
            const std::int32_t x = vertexData[i * stride];
            const std::int32_t y = vertexData[i * stride + 1];
            inside = clip.left <= x && x <= clip.right && clip.top <= y && y <= clip.bottom;
        }
        if (!inside)
            return;
    }
    const std::size_t vertices = static_cast<std::size_t>(vertexCount);
    const std::size_t indexTotal = static_cast<std::size_t>(indexCount);
    const bool joins = HasTriangleRoom(vertices, indexTotal) && m_batchKind == kTriangles &&
                       (!texture || texture == m_diffuse) && !m_mask && !m_maskTransition && m_blendMode == 1;
    if (!joins) {
        StartBatch(kTriangles, texture, 1, 0);
        if (!HasTriangleRoom(vertices, indexTotal))
            ReserveTriangles(vertices, indexTotal);
    }
    GUITriangleBatch& batch = m_triangles;
    const std::size_t first = batch.vertices.size();
    // The caller's indices count from 0 within the polygon; adding the number of vertices already
    // in the batch makes them point at the copies appended below.
    for (std::int32_t i = 0; i < indexCount; ++i)
        batch.indices.push_back(static_cast<std::uint16_t>(first + static_cast<std::size_t>(indices[i])));
    m_primitiveCount += static_cast<std::uint32_t>(indexCount);
    constexpr float kFixed = 1.0f / 1048576.0f;  // 12.20 fixed point
    const std::int32_t h = m_targetHeight;
    for (std::size_t i = 0; i < vertices; ++i) {
        const std::int32_t* v = vertexData + i * stride;
        // Position of the next optional field. Reading a colour moves it on, so texture
        // coordinates are found at 2 without a colour and at 3 with one.
        std::size_t at = 2;
        const std::uint32_t vertexColour = hasColour ? static_cast<std::uint32_t>(v[at++]) : colour;
        float u = s;
        float w = t;
        if (hasUv) {
            // The stored integer 524288 becomes 0.5 and 1048576 becomes 1.0. Without coordinates
            // in the data, every vertex shares the s and t passed by the caller.
            u = static_cast<float>(v[at]) * kFixed;
            w = static_cast<float>(v[at + 1]) * kFixed;
        }
        if (!texture)
            u = w = kUntextured;
        batch.vertices.push_back(GuiVertex{static_cast<std::int16_t>(v[0]), static_cast<std::int16_t>(h - v[1]),
                                           vertexColour, u, w, 0.0f, 0.0f, 1.0f, 1.0f});
    }
}

}  // namespace kor::graphics
