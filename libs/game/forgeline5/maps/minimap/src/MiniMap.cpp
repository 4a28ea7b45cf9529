/*
 * Renders a minimap in two steps: terrain, scenery, walls and sprites go bit by bit into a large
 * square image around an anchor, then Compose draws that image, scaled and turned about the focus,
 * into the final one with icons and marks on top. Draw drives this: it updates the zoom, decides
 * on a recentre, runs a square pass if one is due and composes. Cells wait in m_pending until
 * their layers are drawn, then move to m_finished. World positions are in fine units: 512 to a
 * tile, 64 tiles to a square, 8 square-image pixels to a tile.
 */
#include "game/forgeline5/maps/minimap/MiniMap.h"

#include "core/math/Quaternion.h"
#include "hal/render/view/ViewTransforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace kor::game {

namespace {

// Colours have red in the top byte and alpha in the lowest, so 0xFF0000FF is opaque red.
constexpr std::uint32_t kMiniMapBlack = 0x000000FFu;
constexpr std::uint32_t kMiniMapWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kMiniMapWallRed = 0xFF0000FFu;
constexpr std::int32_t kMiniMapTileFlagLevelZeroOnly = 8;
constexpr std::int32_t kMiniMapTileFlagBridge = 2;

// The row-vector product (x, y, z, 1) x m.
math::Vector4 MiniMapTransformPoint(const math::Matrix4& m, float x, float y, float z)
{
    math::Vector4 out;
    out.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    out.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    out.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    out.w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    return out;
}

float MiniMapRoundHalfAway(float v)
{
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return std::round(v);
}

}  // namespace

// The order of the tests matters: -1 has every bit set, so it must be caught before the bit tests.
// On a tile with only the bridge bit, a location on level 1 counts as one level lower, so it shows
// for viewLevel 0 and not for 1.
bool MiniMap::IsShownOnLevel(std::int32_t flags, std::int32_t locationLevel, std::int32_t viewLevel)
{
    if (flags == -1)
        return true;
    if ((flags & kMiniMapTileFlagLevelZeroOnly) != 0)
        return viewLevel == 0;
    if (locationLevel > 0 && (flags & kMiniMapTileFlagBridge) != 0)
        return locationLevel == viewLevel + 1;
    return locationLevel == viewLevel;
}

namespace {

// A square is 32768 fine units wide, so the shift by 15 divides by that: 100000 lies in square 3.
std::int32_t MiniMapSquareOf(float fine)
{
    return static_cast<std::int32_t>(fine) >> 15;
}

}  // namespace

// Rounds up to a power of two: 200 gives 256 and 512 stays 512. Zero or less gives -1, which
// Resize takes as no final image, and the result stops at 1 << 30 so that the shift cannot
// overflow.
std::int32_t MiniMap::Pow2Ceiling(std::int32_t v)
{
    if (v <= 0)
        return -1;
    std::int32_t p = 1;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

MiniMap::MiniMap(MiniMapCanvas& canvas, Clock clock, std::int32_t width, std::int32_t height,
                 std::int32_t defaultIconScale)
    : m_canvas(canvas), m_clock(std::move(clock)), m_defaultIconScale(defaultIconScale)
{
    m_topDown.AddPass(&m_pass);
    m_topDown.m_flags = 0x88;

    const std::int32_t largest = std::max(width, height);
    // Sizes the window from the map's diagonal, since the map turns. A 200-pixel map needs 1
    // square, its diagonal rounds up to 2, one spare makes 3, and 1536 pixels rounded up to a
    // power of two are 2048, or 4 squares. The cap of 4 keeps the image at 2048 pixels however
    // large the map is.
    const std::int32_t m = (largest + 511) / 512;
    const std::int32_t k =
        std::min(static_cast<std::int32_t>(std::ceil(std::sqrt(2.0 * m * m))) + 1, 4);
    m_squareSize = Pow2Ceiling(k * 512);
    m_squaresAcross = m_squareSize / 512;
    m_extent = m_squaresAcross * 32768;
    m_canvas.AcquireImage(MiniMapImage::Square, m_squareSize);
    m_recentre = true;
    // Resize reads m_squaresAcross, so this call has to follow the sizing above.
    Resize(width, height);
}

MiniMap::~MiniMap()
{
    // The canvas must still exist here, because both images are given back through it.
    m_canvas.ReleaseImage(MiniMapImage::Final);
    m_canvas.ReleaseImage(MiniMapImage::Square);
}

void MiniMap::Resize(std::int32_t width, std::int32_t height)
{
    m_width = width;
    m_height = height;
    m_canvas.ReleaseImage(MiniMapImage::Final);
    // The side is the power of two that holds the longer edge: 200 by 150 gives 256. For an empty
    // size m_finalSize is -1, no image is acquired and Compose returns at once.
    m_finalSize = Pow2Ceiling(std::max(width, height));
    if (m_finalSize > 0)
        m_canvas.AcquireImage(MiniMapImage::Final, m_finalSize);
    const std::int32_t across = Pow2Ceiling(m_squaresAcross * 512) / 512;
    if (across != m_squaresAcross) {
        m_squaresAcross = across;
        ResetCachesAtAnchor();
        SetZoom(across);
        m_clearSquareImage = true;
    }
    m_squarePass = true;
}

// Leaves the images alone and only asks for a recentre, which Draw carries out. Draw itself calls
// this with the present count when the focus changes level or leaves the window.
void MiniMap::SetZoom(std::int32_t squaresAcross)
{
    m_squareSize = Pow2Ceiling(squaresAcross * 512);
    m_squaresAcross = m_squareSize / 512;
    m_recentre = true;
}

// Starts all cells over while the window stays where it is. The centre is the square that holds
// the anchor, which can differ from the middle square Recentre uses, so the list may be sorted
// anew.
void MiniMap::ResetCachesAtAnchor()
{
    ResetCaches(m_listAnchor, MiniMapSquareOf(m_listAnchor.x), MiniMapSquareOf(m_listAnchor.z));
}

void MiniMap::Draw(std::uint32_t frame, std::uint32_t tick, MiniMapWorld* world, const MiniMapCoord& focus, float yaw,
                   float zoom, const MarksHandler& marks)
{
    if (world == nullptr || !world->IsReady())
        return;
    const std::int32_t fx = static_cast<std::int32_t>(focus.x);
    const std::int32_t fz = static_cast<std::int32_t>(focus.z);
    // A focus inside square 0, 0 draws nothing, and neither the zoom nor the window changes.
    if (fx >= 0 && fx <= 32767 && fz >= 0 && fz <= 32767)
        return;

    const std::uint64_t now = m_clock ? m_clock() : 0;
    // The curve restarts from the value it has right now, so a change in the middle of a
    // transition does not jump. Its end is half the zoom: a zoom of 4 leads to a scale of 2. An
    // m_zoom of 0 counts as not yet set.
    if (zoom != m_zoom || m_zoom == 0.0f) {
        m_zoom = zoom;
        const float current = math::LerpOverTime(m_zoomCurve, now);
        m_zoomCurve = {now, current, now + kZoomMs, zoom * 0.5f};
    }
    m_scale = math::LerpOverTime(m_zoomCurve, now);

    // Without a level the call ends here. The zoom has already moved on, but the focus and both
    // images stay as they are.
    if (focus.level == -1)
        return;
    // m_focus still holds the previous level at this point, so the comparison must come before the
    // assignment below.
    if (focus.level != m_focus.level)
        SetZoom(m_squaresAcross);
    m_focus = focus;
    m_yaw = yaw;

    if (m_windowAnchor.level != -1) {
        const std::int32_t sx = fx >> 15;
        // The mask keeps the tile's offset within its square, from 0 to 0x7E00 in steps of 512.
        // 0x4000 is tile 32, the middle of the square.
        const std::int32_t rx = fx & 0x7E00;
        const std::int32_t sz = fz >> 15;
        const std::int32_t rz = fz & 0x7E00;
        // True when the focus is outside the window or in the outer half of a border square. With
        // squares 47 to 50 in the window, tile 31 of square 47 leaves and tile 32 does not, while
        // in square 50 leaving starts at tile 33.
        const bool leaves = sx < m_firstX || sx >= m_endX || sz < m_firstZ || sz >= m_endZ ||
                            (sx == m_firstX && rx < 0x4000) || (sx == m_endX - 1 && rx > 0x4000) ||
                            (sz == m_firstZ && rz < 0x4000) || (sz == m_endZ - 1 && rz > 0x4000);
        if (leaves)
            SetZoom(m_squaresAcross);
        else
            m_windowAnchor.height = focus.height;
    }

    // Finished cells are queued again from time to time to pick up changes in the world. Their
    // recorded states are kept, so ground and models already drawn in their current state are not
    // drawn again.
    if (m_listAnchor.level != -1 && tick - m_lastRefreshTick > kRefreshTicks) {
        m_lastRefreshTick = tick;
        while (!m_finished.empty()) {
            m_pending.push_back(m_finished.front());
            m_finished.pop_front();
        }
        m_squarePass = true;
    }

    // New icons replace the old ones only when the whole window could be read. Until then the old
    // set stays on the map, and the next call starts the collection over.
    if (GetWindow() != m_collectedWindow && CollectWorldMapIcons(*world, m_windowAnchor.level)) {
        m_collectedWindow = GetWindow();
        m_worldMapIcons = std::move(m_collecting);
        // A moved-from vector has no promised contents, so it is emptied explicitly.
        m_collecting.clear();
    }

    if (m_windowAnchor.level != -1 && m_squarePass)
        DrawSquares(frame, *world);

    // Kept in a local because Recentre resets the flag. Right after a recentre the square image is
    // black, so Compose is skipped and the final image keeps its last content for this call.
    const bool recentred = m_recentre;
    if (m_recentre)
        Recentre(focus);

    // Only depth is cleared in these rectangles, so the old colours stay visible until the squares
    // are drawn over them.
    while (!m_dirty.empty()) {
        const MiniMapRect rect = m_dirty.back();
        m_dirty.pop_back();
        m_canvas.BeginImage(MiniMapImage::Square, m_squareSize);
        m_canvas.ClearSquareDepth(rect);
        m_canvas.EndImage();
    }
    if (!recentred)
        Compose(*world, marks);
}

void MiniMap::Recentre(const MiniMapCoord& focus)
{
    m_canvas.BeginImage(MiniMapImage::Square, m_squareSize);
    m_extent = m_squaresAcross * 32768;
    // Half the window in fine units, 65536 for 4 squares. Adding 32 tiles before dividing by 64
    // rounds each border to the nearest square: a focus at 1600000 gives tiles 3029 and 3285, and
    // so squares 47 up to but not including 51.
    const float h = static_cast<float>(m_extent / 2);
    m_highTileZ = static_cast<std::int32_t>((focus.z + h) / 512.0f + 32.0f);
    m_endZ = m_highTileZ / 64;
    m_lowTileZ = static_cast<std::int32_t>((focus.z - h) / 512.0f + 32.0f);
    m_firstZ = m_lowTileZ / 64;
    m_highTileX = static_cast<std::int32_t>((focus.x + h) / 512.0f + 32.0f);
    m_endX = m_highTileX / 64;
    m_lowTileX = static_cast<std::int32_t>((focus.x - h) / 512.0f + 32.0f);
    m_firstX = m_lowTileX / 64;
    const std::int32_t cx = m_firstX + m_squaresAcross / 2;
    const std::int32_t cz = m_firstZ + m_squaresAcross / 2;
    // Each pixel stands for a new place from here on, so the old picture is wiped. ResetCaches
    // reads the borders computed above and has to come after them.
    m_canvas.Clear(kMiniMapBlack);
    ResetCaches(focus, cx, cz);
    m_windowAnchor = focus;
    m_listAnchor = focus;
    m_recentre = false;
    m_squarePass = true;
    // Makes the next square pass rebuild the mip levels even if no cell draws anything, so the
    // smaller levels do not keep the old picture.
    m_squareImageChanged = true;
    m_canvas.EndImage();
}

// Prepares the two matrices that ProjectToImage and DrawFlag read, so it must run before icons or
// marks are placed.
void MiniMap::SetIconCamera()
{
    const std::int32_t p = m_finalSize;
    // Half the camera's width in fine units, cut to a whole number and smaller as the scale grows:
    // 256 pixels at scale 2 give 8192.
    const float h = static_cast<float>(static_cast<std::int32_t>(static_cast<float>(p * 64) / m_scale));
    // Quaternions hold half angles, so this is a turn of -90 degrees about x, which points the
    // camera straight down. The second quaternion adds the map's yaw about z.
    math::Quaternion down{std::sin(-0.78539819f), 0.0f, 0.0f, std::cos(-0.78539819f)};
    const math::Quaternion turn{0.0f, 0.0f, std::sin(m_yaw * 0.5f), std::cos(m_yaw * 0.5f)};
    down.Multiply(turn);
    render::CameraTransform camera;
    camera.projectionMode = 1;
    camera.orthoLeft = -h;
    camera.orthoRight = h;
    camera.orthoBottom = h;
    camera.orthoTop = -h;
    camera.nearPlane = -512.0f;
    camera.farPlane = -32768.0f;
    camera.orientation = down;
    camera.position = {m_focus.x, 16384.0f, m_focus.z};
    // Only the view matrix is wanted: the top-down list keeps the square pass's camera.
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromCamera(transforms, camera);
    m_iconView = transforms.uViewMatrix;
    math::Matrix4::Orthographic(m_iconProjection, -h, h, -h, h, -512.0f, -32768.0f, false);
}

void MiniMap::Compose(MiniMapWorld& world, const MarksHandler& marks)
{
    (void)world;
    const std::int32_t p = m_finalSize;
    if (p <= 0)
        return;
    m_canvas.BeginImage(MiniMapImage::Final, p);
    m_canvas.Clear(kMiniMapBlack);

    const float s = m_scale;
    const float half = static_cast<float>(m_squareSize / 2);
    // Distance from the anchor to the focus in square-image pixels, 8 to a tile. dz is taken the
    // other way round because larger z lies higher up in the final image.
    const float dx = (m_focus.x - m_windowAnchor.x) / 512.0f * 8.0f;
    const float dz = (m_windowAnchor.z - m_focus.z) / 512.0f * 8.0f;
    const float c = static_cast<float>(p) / 2.0f;
    // Places the square image so that the focus lands on the centre of the final one, which is
    // also the pivot. With p 256, half 1024, scale 1 and dx 8, x runs from -904 to 1144, and the
    // focus, 1032 pixels from the left edge, comes out at 128.
    m_canvas.DrawSquareImage(static_cast<std::int32_t>(c - (half + dx) * s), static_cast<std::int32_t>(c - (half + dz) * s),
                             static_cast<std::int32_t>(c + (half - dx) * s), static_cast<std::int32_t>(c + (half - dz) * s),
                             1.0f, 0.0f, -m_yaw, p / 2, p / 2);
    m_canvas.Flush();

    SetIconCamera();
    const std::int32_t fx = static_cast<std::int32_t>(m_focus.x);
    const std::int32_t fz = static_cast<std::int32_t>(m_focus.z);
    // A coarse cut far wider than the image: a p of 256 reaches 1048576 fine units, or 2048 tiles,
    // each way.
    const std::int32_t reach = p * 4096;
    const auto drawIcons = [&](const std::vector<MapElementItem>& icons) {
        for (const MapElementItem& item : icons) {
            if (item.x < fx - reach || item.x >= fx + reach || item.z < fz - reach || item.z >= fz + reach)
                continue;
            if (const MiniMapElement* element = world.ResolveElement(item.elementId))
                DrawMapElement(*element, item.x, item.z);
        }
    };
    // World-map icons go first, then scenery icons, then the caller's marks, so later ones cover
    // earlier ones. The handler runs before EndImage, because the canvas drops drawing that
    // arrives after it.
    drawIcons(m_worldMapIcons);
    drawIcons(m_sceneryIcons);
    if (marks)
        marks(*this, m_focus);
    m_canvas.Flush();
    m_canvas.Flush();
    m_canvas.EndImage();
}

// Takes the point at height 0. The camera looks straight down, so such points share one depth, and
// dividing by z scales x and y alike. A quotient of 0.5 on a 256-pixel image lands at 192; a depth
// of 0 falls back to the centre.
std::array<float, 2> MiniMap::ProjectToImage(float x, float z) const
{
    const math::Vector4 v = MiniMapTransformPoint(m_iconView, x, 0.0f, z);
    const math::Vector4 p = MiniMapTransformPoint(m_iconProjection, v.x, v.y, v.z);
    const float size = static_cast<float>(m_finalSize);
    if (p.z == 0.0f)
        return {size * 0.5f, size * 0.5f};
    return {MiniMapRoundHalfAway((p.x / p.z + 1.0f) * 0.5f * size), MiniMapRoundHalfAway((p.y / p.z + 1.0f) * 0.5f * size)};
}

void MiniMap::DrawMapElement(const MiniMapElement& element, std::int32_t x, std::int32_t z)
{
    if (!element.showOnMiniMap)
        return;
    // An element with a polygon is drawn as a filled shape and an outline, and its sprite is then
    // ignored.
    if (element.polygon != nullptr) {
        const MiniMapElement::Polygon& polygon = *element.polygon;
        const std::size_t n = polygon.points.size() / 2;
        if (n == 0)
            return;
        std::vector<float> points;
        points.reserve(n * 2);
        for (std::size_t i = 0; i < n; ++i) {
            const std::array<float, 2> at =
                ProjectToImage(static_cast<float>(x + polygon.points[i * 2]), static_cast<float>(z + polygon.points[i * 2 + 1]));
            points.push_back(at[0]);
            points.push_back(at[1]);
        }
        m_canvas.DrawPolygon(points, polygon.triangles, polygon.fillColour);
        for (std::size_t i = 0; i < n; ++i) {
            // The modulo joins the last point back to the first. An edge without a colour index,
            // or with one outside the table, gets colour 0, whose alpha is 0 too.
            const std::size_t j = (i + 1) % n;
            const std::int32_t index = i < polygon.edgeColourIndex.size() ? polygon.edgeColourIndex[i] : -1;
            const std::uint32_t colour = index >= 0 && static_cast<std::size_t>(index) < polygon.colourTable.size()
                                             ? polygon.colourTable[static_cast<std::size_t>(index)]
                                             : 0u;
            m_canvas.DrawLine(points[i * 2], points[i * 2 + 1], points[j * 2], points[j * 2 + 1], 1.0f, colour);
        }
        return;
    }
    const MiniMapFrame& frame = element.sprite;
    if (frame.texture == nullptr)
        return;
    const float percent = static_cast<float>(element.scalePercent > 0 ? element.scalePercent : m_defaultIconScale);
    // The size follows the animated m_scale. At 100 percent and a scale of 0.5 the factor is 1.1,
    // so a 16-pixel frame becomes 17 pixels after the cut to a whole number.
    const float scale = percent / 100.0f * 1.1f * (m_scale + 0.5f);
    const std::int32_t width = static_cast<std::int32_t>(static_cast<float>(frame.width) * scale);
    const std::int32_t height = static_cast<std::int32_t>(static_cast<float>(frame.height) * scale);
    // Alignment 1 centres the sprite on the point, 2 puts its far edge there and other values its
    // near edge. For a width of 17 the offsets are -8, -17 and 0.
    const std::int32_t offsetX = element.horizontalAlign == 1 ? -(width >> 1) : element.horizontalAlign == 2 ? -width : 0;
    const std::int32_t offsetY = element.verticalAlign == 1 ? -(height >> 1) : element.verticalAlign == 2 ? -height : 0;
    const std::array<float, 2> at = ProjectToImage(static_cast<float>(x), static_cast<float>(z));
    m_canvas.DrawSprite(frame, at[0] + static_cast<float>(offsetX), at[1] + static_cast<float>(offsetY), width, height,
                        kMiniMapWhite);
}

void MiniMap::DrawFlag(const MiniMapFrame& frame, std::int32_t x, std::int32_t z, float anchorX, float anchorY)
{
    if (frame.texture == nullptr)
        return;
    // Follows the requested zoom and not the animated scale: zoom 1 gives 1 and zoom 4 gives 2, so
    // marks take their new size at once while the map is still scaling.
    const float k = (m_zoom - 1.0f) / 3.0f + 1.0f;
    const std::int32_t width = static_cast<std::int32_t>(static_cast<float>(frame.width) * k);
    const std::int32_t height = static_cast<std::int32_t>(static_cast<float>(frame.height) * k);
    const math::Vector4 v = MiniMapTransformPoint(m_iconView, static_cast<float>(x), 0.0f, static_cast<float>(z));
    const math::Vector4 p = MiniMapTransformPoint(m_iconProjection, v.x, v.y, v.z);
    if (p.z == 0.0f)
        return;
    float nx = p.x / p.z;
    float ny = p.y / p.z;
    // Small rounding errors around the centre are removed, so a mark placed on the focus sits
    // exactly in the middle.
    if (std::fabs(nx) < 0.0005f)
        nx = 0.0f;
    if (std::fabs(ny) < 0.0005f)
        ny = 0.0f;
    const float size = static_cast<float>(m_finalSize);
    m_canvas.DrawSprite(frame, (nx + 1.0f) * 0.5f * size - anchorX, (ny + 1.0f) * 0.5f * size - anchorY, width, height,
                        kMiniMapWhite);
}

// Repeats DrawFlag's size calculation only to find the middle: a 10-pixel frame at zoom 4 is drawn
// 20 pixels wide, so the anchor is 10. Both methods must keep the same factor, or marks drift off
// their point.
void MiniMap::DrawEntityMark(const MiniMapFrame& frame, std::int32_t x, std::int32_t z)
{
    const float k = (m_zoom - 1.0f) / 3.0f + 1.0f;
    const std::int32_t width = static_cast<std::int32_t>(static_cast<float>(frame.width) * k);
    const std::int32_t height = static_cast<std::int32_t>(static_cast<float>(frame.height) * k);
    DrawFlag(frame, x, z, static_cast<float>(width / 2), static_cast<float>(height / 2));
}

float MiniMap::CornerAngle(std::int32_t width, std::int32_t height)
{
    const std::int32_t across = (width / 8) * 256;
    // A width under 8 makes this 0, and the integer division below would then divide by zero, so a
    // right angle is returned.
    if (across == 0)
        return 1.5707964f;
    return std::atan(static_cast<float>(((height / 8) * 256) / across));
}

void MiniMap::DrawEdgeArrow(float bearing, const MiniMapFrame& frame, std::int32_t width, std::int32_t height,
                            float targetX, float targetZ)
{
    const float y = m_yaw;
    const float dx = targetX - m_focus.x;
    const float dz = targetZ - m_focus.z;
    // Turns the offset by the yaw and takes its angle from the horizontal axis. The absolute
    // values fold the four quarters into one, so t lies between 0 and 90 degrees.
    const float t = std::atan(std::fabs(dz * std::cos(y) + dx * std::sin(y)) / std::fabs(dx * std::cos(y) - dz * std::sin(y)));
    const float k = CornerAngle(m_width, m_height);
    float a = 0.0f;
    std::int32_t edge = 0;
    // A ray flatter than the one to the corner meets a side edge, so half the width sets the
    // distance. A steeper one is measured against half the height.
    if (k > t) {
        a = y - bearing;
        edge = m_width;
    } else {
        a = 1.5707964f - y + bearing;
        edge = m_height;
    }
    const float d = std::fabs(static_cast<float>(edge / 2) / std::sin(a));
    const std::int32_t centre = m_finalSize / 2;
    // The arrow is laid out straight above the centre with its top at distance d, and the draw
    // call then turns it about the centre. With a centre of 128, a height of 16 and a d of 100 it
    // spans rows 28 to 44, on the inner side of the edge.
    const float top = static_cast<float>(centre - height / 2) - d + static_cast<float>(height / 2);
    const float bottom = static_cast<float>(centre + height / 2) - d + static_cast<float>(height / 2);
    m_canvas.DrawTransformed(frame, centre - width / 2, static_cast<std::int32_t>(top), centre + width / 2,
                             static_cast<std::int32_t>(bottom), kMiniMapWhite, bearing - y, centre, centre);
}

// The direction has unit length and points down, as its y is negative. The three colours get an
// end time of 0, and only their end values are filled in here.
graphics::Light MiniMap::MakeLight()
{
    graphics::Light light;
    light.SetDirection({0.5391639f, -0.6469966f, 0.5391639f}, 0, 0);
    light.sunColour.endTime = light.thirdColour.endTime = light.ambientColour.endTime = 0;
    light.sunColour.endValue = {0.8666667f, 0.8078431f, 0.7333333f};
    light.thirdColour.endValue = {0.690625f, 0.64375f, 0.584375f};
    light.ambientColour.endValue = {0.6059896f, 0.5648591f, 0.5127604f};
    return light;
}

// Turns a point of a chunk of 8 by 8 tiles by quarter turns; only the low two bits of rotation
// count. The point 2, 3 becomes 3, 6 for rotation 1, then 6, 5 for 2 and 5, 2 for 3.
std::array<std::int32_t, 2> MiniMap::RotateChunkPoint(std::int32_t lx, std::int32_t lz, std::int32_t rotation)
{
    switch (rotation & 3) {
    case 1:
        return {lz, 8 - lx};
    case 2:
        return {8 - lx, 8 - lz};
    case 3:
        return {8 - lz, lx};
    default:
        return {lx, lz};
    }
}

// ---- square images ----

void MiniMap::ResetCaches(const MiniMapCoord& anchor, std::int32_t centreX, std::int32_t centreZ)
{
    const std::array<std::int32_t, 6> key{m_firstX, m_endX, m_firstZ, m_endZ, centreX, centreZ};
    // The list is rebuilt only for a new window or centre. Otherwise the cells are reused and just
    // their states start over.
    if (key != m_cellsKey || m_cells.empty()) {
        m_cellsKey = key;
        m_cells.clear();
        for (std::int32_t x = m_firstX; x < m_endX; ++x) {
            for (std::int32_t z = m_firstZ; z < m_endZ; ++z) {
                MiniMapSquareCell& cell = m_cells.emplace_back();
                cell.squareX = x;
                cell.squareZ = z;
            }
        }
        // Sorted by steps along x and z from the centre, so the nearest squares come first. The
        // stable sort leaves cells at equal distance in x, then z order.
        std::stable_sort(m_cells.begin(), m_cells.end(), [centreX, centreZ](const auto& a, const auto& b) {
            return std::abs(a.squareX - centreX) + std::abs(a.squareZ - centreZ) <
                   std::abs(b.squareX - centreX) + std::abs(b.squareZ - centreZ);
        });
        m_groundSteps.assign(m_cells.size(), GroundStep::Waiting);
    }
    // Both queues hold indices into m_cells, so they must be refilled whenever the list changes.
    m_pending.clear();
    m_finished.clear();
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        MiniMapSquareCell& cell = m_cells[i];
        cell.level = anchor.level;
        // A drawn state above the world's current one calls for a redraw, and kNeverDrawn ranks
        // above the real states, so the ground is drawn again as soon as it is ready.
        cell.groundState = MiniMapSquareCell::kNeverDrawn;
        cell.icons.clear();
        cell.ResetStates();
        m_pending.push_back(static_cast<std::uint32_t>(i));
    }
    m_squarePass = true;
}

// Both borders count as inside. Recentre sets them, so they stay put while the focus moves within
// the window.
bool MiniMap::InTileWindow(std::int32_t tileX, std::int32_t tileZ) const
{
    return tileX >= m_lowTileX && tileX <= m_highTileX && tileZ >= m_lowTileZ && tileZ <= m_highTileZ;
}

// Measures from the window's low corner at 64 fine units to a pixel, so with 4 squares the anchor
// itself falls on pixel 1024. It uses the anchor and not the focus because the picture stays fixed
// between recentres.
std::array<float, 2> MiniMap::SquarePixel(float x, float z) const
{
    const float h = static_cast<float>(m_squaresAcross * 32768 / 2);
    return {(x - (m_windowAnchor.x - h)) / 64.0f, (z - (m_windowAnchor.z - h)) / 64.0f};
}

MiniMapRect MiniMap::SquarePixelRect(std::int32_t tileX, std::int32_t tileZ, std::int32_t widthTiles,
                                     std::int32_t heightTiles) const
{
    const std::int32_t h = m_squaresAcross * 32768 / 2;
    const std::int32_t originX = static_cast<std::int32_t>(m_windowAnchor.x) - h;
    const std::int32_t originZ = static_cast<std::int32_t>(m_windowAnchor.z) - h;
    // The same mapping in whole numbers. With 4 squares and an anchor at 1600000 the origin is
    // 1534464, so tile 3000 starts at pixel 24.
    return {(tileX * 512 - originX) * 8 / 512, (tileZ * 512 - originZ) * 8 / 512, widthTiles * 8, heightTiles * 8};
}

// A changed location starts all cells of the window over, not just its own square, and a change
// outside the window is dropped. The shift by 6 finds the square: tile 3000 is in square 46.
void MiniMap::InvalidateSquare(MiniMapWorld& world, const MiniMapLocationChange& change)
{
    const std::int32_t sx = static_cast<std::int32_t>(static_cast<std::uint32_t>(change.tileX) >> 6);
    const std::int32_t sz = static_cast<std::int32_t>(static_cast<std::uint32_t>(change.tileZ) >> 6);
    // Every cell of the list is either pending or finished.
    if (std::none_of(m_cells.begin(), m_cells.end(),
                     [sx, sz](const MiniMapSquareCell& cell) { return cell.squareX == sx && cell.squareZ == sz; }))
        return;
    std::int32_t sizeX = 1;
    std::int32_t sizeZ = 1;
    // Without the size no rectangle can be marked, so the change is put aside and DrawSquares
    // tries it again in its next pass.
    if (!world.GetLocationSize(change.locationId, sizeX, sizeZ)) {
        m_deferred.push_back(change);
        return;
    }
    ResetCachesAtAnchor();
    // A quarter or three-quarter turn swaps the sides of the footprint: 1 by 3 tiles then cover 3
    // by 1.
    if (change.rotation == 1 || change.rotation == 3)
        std::swap(sizeX, sizeZ);
    m_dirty.push_back(SquarePixelRect(change.tileX, change.tileZ, sizeX, sizeZ));
}

void MiniMap::SetSquareCamera()
{
    // The values last used serve as a key, so the camera is set again only when the target, the
    // window size or the anchor differs.
    const SquareCamera camera{m_canvas.GetSquareTarget(), m_squaresAcross, m_squareSize,
                              m_windowAnchor.x,           m_windowAnchor.height, m_windowAnchor.z};
    if (m_squareCamera == camera)
        return;
    SetTopDownCamera(m_topDown, camera.target, camera.squaresAcross, camera.side, camera.x, camera.height, camera.z);
    m_squareCamera = camera;
}

void MiniMap::DrawSquares(std::uint32_t frame, MiniMapWorld& world)
{
    if (!m_deferred.empty()) {
        // Moved into a local first, because InvalidateSquare may append to m_deferred again while
        // the loop runs.
        std::vector<MiniMapLocationChange> deferred = std::move(m_deferred);
        m_deferred.clear();
        for (const MiniMapLocationChange& change : deferred)
            InvalidateSquare(world, change);
    }

    m_canvas.BeginImage(MiniMapImage::Square, m_squareSize);
    SetSquareCamera();
    // Rebuilt further down from the lists the cells keep, so a pass cannot add the same icons
    // twice.
    m_sceneryIcons.clear();

    const std::int32_t focusX = MiniMapSquareOf(m_focus.x);
    const std::int32_t focusZ = MiniMapSquareOf(m_focus.z);
    const auto cellAt = [this](std::uint32_t index) -> MiniMapSquareCell& { return m_cells[index]; };
    // When the first waiting cell shares neither row nor column with the focus, the focus's own
    // cell takes its place, so the square being looked at does not wait for the others.
    if (m_pending.size() > 1 && cellAt(m_pending.front()).squareX != focusX &&
        cellAt(m_pending.front()).squareZ != focusZ) {
        for (std::uint32_t& index : m_pending) {
            if (cellAt(index).squareX == focusX && cellAt(index).squareZ == focusZ) {
                std::swap(index, m_pending.front());
                break;
            }
        }
    }

    if (m_clearSquareImage) {
        m_canvas.Clear(kMiniMapBlack);
        m_clearSquareImage = false;
    }
    // The draw budget starts fresh in each pass; DrawSceneryStage counts against it across cells.
    m_sceneryDraws = 0;

    PassQueries queries;
    world.GetSquareBounds(queries.minX, queries.minZ, queries.maxX, queries.maxZ);
    queries.detailLimit = world.GetDetailLimit();

    // All waiting cells get their ground before scenery is drawn for one of them. The steps are
    // stored by cell index because the loop below reorders the queue.
    for (const std::uint32_t index : m_pending)
        m_groundSteps[index] = DrawGroundStage(frame, world, queries, cellAt(index));

    // Handles a few cells per pass. One that is not finished goes to the back of the queue, so
    // others get their turn before it is tried again.
    for (std::size_t i = 0; i < std::min(m_pending.size(), static_cast<std::size_t>(kCellsPerPass)); ++i) {
        const std::uint32_t index = m_pending.front();
        m_pending.pop_front();
        MiniMapSquareCell& cell = cellAt(index);
        bool finished = m_groundSteps[index] == GroundStep::Done;
        if (m_groundSteps[index] == GroundStep::Settled) {
            std::span<const MiniMapLocation> locations;
            // The scenery stage fills locations for the wall stage, and the && holds the walls
            // back until the scenery is complete.
            finished = DrawSceneryStage(frame, world, queries, cell, locations) &&
                       DrawWallStage(world, cell, locations);
        }
        if (finished)
            m_finished.push_back(index);
        else
            m_pending.push_back(index);
    }

    // Done once after the cells, and only if the picture changed, instead of after each draw.
    if (m_squareImageChanged) {
        m_squareImageChanged = false;
        m_canvas.GenerateSquareMips();
    }
    // With an empty queue no further pass runs until a refresh, a resize or a reset of the cells
    // sets the flag again.
    m_squarePass = !m_pending.empty();

    // Cells still waiting contribute the icons found so far, so icons can show before their square
    // is complete.
    for (const std::uint32_t index : m_pending) {
        const MiniMapSquareCell& cell = cellAt(index);
        if (!cell.icons.empty() &&
            world.GetSquareState(cell.squareX, cell.squareZ) != MiniMapWorld::SquareState::Failed)
            m_sceneryIcons.insert(m_sceneryIcons.end(), cell.icons.begin(), cell.icons.end());
    }
    for (const std::uint32_t index : m_finished) {
        const MiniMapSquareCell& cell = cellAt(index);
        m_sceneryIcons.insert(m_sceneryIcons.end(), cell.icons.begin(), cell.icons.end());
    }

    m_canvas.Flush();
    m_canvas.Flush();
    m_canvas.EndImage();
}

// Done stands for a square that gets no ground, because it lies outside the world's bounds or
// failed to load; it then counts as finished without scenery. Waiting keeps the cell queued, and
// Settled lets the scenery stage go on.
MiniMap::GroundStep MiniMap::DrawGroundStage(std::uint32_t frame, MiniMapWorld& world, const PassQueries& queries,
                                             MiniMapSquareCell& cell)
{
    if (cell.squareX < queries.minX || cell.squareX > queries.maxX || cell.squareZ < queries.minZ ||
        cell.squareZ > queries.maxZ)
        return GroundStep::Done;
    const MiniMapWorld::SquareState state = world.GetSquareState(cell.squareX, cell.squareZ);
    if (state == MiniMapWorld::SquareState::Failed)
        return GroundStep::Done;
    if (state == MiniMapWorld::SquareState::NoRecord)
        return GroundStep::Waiting;
    const MiniMapLoadState terrain = world.GetTerrain(frame, m_focus.level, cell.squareX, cell.squareZ);
    if (!terrain.exists)
        return GroundStep::Waiting;
    // Ground is drawn when the world offers a lower state than the one drawn or marks the terrain
    // dirty, but only once it is ready. ResetStates follows because new ground has just been
    // painted into the square.
    if ((cell.groundState > terrain.current || terrain.dirty) && terrain.ready) {
        world.RenderTerrain(frame, cell.squareX, cell.squareZ, m_topDown);
        m_squareImageChanged = true;
        cell.groundState = terrain.current;
        cell.ResetStates();
    }
    return terrain.Settled() ? GroundStep::Settled : GroundStep::Waiting;
}

bool MiniMap::DrawSceneryStage(std::uint32_t frame, MiniMapWorld& world, const PassQueries& queries,
                               MiniMapSquareCell& cell, std::span<const MiniMapLocation>& locations)
{
    // Scenery waits until the ground is drawn and its state is within the detail limit.
    if (cell.groundState >= MiniMapSquareCell::kNeverDrawn || cell.groundState > queries.detailLimit)
        return false;
    // Each try fills the list from the start, so a cell visited several times does not collect its
    // icons twice.
    cell.icons.clear();
    m_instanced.clear();
    if (!world.GetInstancedElements(cell.squareX, cell.squareZ, m_instanced))
        return false;
    for (const MiniMapElementPosition& at : m_instanced) {
        if (at.elementId != -1 && InTileWindow(at.tileX, at.tileZ))
            cell.icons.push_back({at.tileX * 512, at.tileZ * 512, at.elementId});
    }
    locations = world.GetLocations(cell.squareX, cell.squareZ);
    // A square without scenery locations has nothing more to draw.
    if (locations.empty())
        return true;

    const std::int32_t view = m_focus.level;
    bool result = true;
    // What every location goes through once its icon (if any) is known: the draw budget, the scenery
    // cell's readiness and its model drawn into the block. Sprite: the location shows an icon
    // sprite instead of its model.
    enum class CellStep { Next, Stop, Sprite };
    const auto stepCell = [&](const MiniMapLocation& location, const MiniMapLoadState& entity, std::size_t block,
                              bool drawsModel) {
        // Over budget, or without a scenery cell to draw, the stage stops here and a later pass
        // takes it up again.
        if (m_sceneryDraws >= kDrawBudget || !entity.exists)
            return CellStep::Stop;
        std::uint8_t& drawn = cell.blockStates[block];
        // The data is moving to another state. What was drawn counts as stale from now on, so it
        // is drawn again once loading ends.
        if ((entity.current != entity.target || !entity.ready) && drawn < MiniMapSquareCell::kNeverDrawn) {
            drawn = MiniMapSquareCell::kNeverDrawn;
            return CellStep::Stop;
        }
        if (!drawsModel)
            return CellStep::Sprite;
        // A block is drawn once for all its locations: after the first one, drawn equals
        // entity.current and the rest pass by. wallState goes back because the wall lines have to
        // be drawn again after new models.
        if (drawn > entity.current) {
            m_sceneryDraws +=
                world.RenderSceneryCell(frame, cell.squareX, cell.squareZ, location.tileX, location.tileZ, m_topDown);
            m_squareImageChanged = true;
            drawn = entity.current;
            cell.wallState = MiniMapSquareCell::kNeverDrawn;
        }
        // If nothing is drawn and nothing loaded while the target is a real state, the model is
        // still to come and the stage must wait. With a target of kNeverDrawn there is nothing to
        // wait for.
        return drawn > entity.current ||
                       (drawn >= MiniMapSquareCell::kNeverDrawn && entity.target < MiniMapSquareCell::kNeverDrawn)
                   ? CellStep::Stop
                   : CellStep::Next;
    };
    const auto blockOf = [](std::int32_t blockTileX, std::int32_t blockTileZ) {
        // A square has 8 by 8 blocks of 8 by 8 tiles. Tile 13, 20 falls in block 1 * 8 + 2 = 10,
        // and the mask lets world tiles work as well as tiles within the square.
        return static_cast<std::size_t>(((blockTileX & 63) / 8) * 8 + (blockTileZ & 63) / 8);
    };
    for (const MiniMapLocation& location : locations) {
        std::int32_t blockTileX = location.tileX;
        std::int32_t blockTileZ = location.tileZ;
        // Most locations have neither an element nor a map icon: their model is all they draw.
        if (location.elementId == -1 && location.mapIconId == -1) [[likely]] {
            const MiniMapLoadState entity = world.GetSceneryCell(cell.squareX, cell.squareZ, location.tileX,
                                                                 location.tileZ, blockTileX, blockTileZ);
            // The next try begins at the first location again, but blocks already drawn pass
            // without using up the budget.
            if (stepCell(location, entity, blockOf(blockTileX, blockTileZ), true) == CellStep::Stop) {
                result = false;
                break;
            }
            continue;
        }
        const std::int32_t tx = cell.squareX * 64 + location.tileX;
        const std::int32_t tz = cell.squareZ * 64 + location.tileZ;
        const std::int32_t level = location.level;
        const MiniMapLoadState entity =
            world.GetSceneryCell(cell.squareX, cell.squareZ, location.tileX, location.tileZ, blockTileX, blockTileZ);
        const bool shown = IsShownOnLevel(world.GetTileFlags(level, tx, tz), level, view);
        if ((level == view || shown) && location.elementId != -1 && InTileWindow(tx, tz))
            cell.icons.push_back({tx * 512, tz * 512, location.elementId});
        // Made only for a location with a map icon (most have none).
        std::optional<MiniMapIcon> icon;
        if (location.mapIconId != -1) {
            icon.emplace(world.GetMapIcon(location.mapIconId));
            if (!icon->loaded) {
                result = false;
                break;
            }
        }
        // A location without a map icon, or with one that asks for it, draws its model. Otherwise
        // the sprite below takes its place.
        const CellStep step = stepCell(location, entity, blockOf(blockTileX, blockTileZ), !icon || icon->drawModel);
        if (step == CellStep::Stop) {
            result = false;
            break;
        }
        if (step == CellStep::Next)
            continue;
        const std::size_t tile = static_cast<std::size_t>((tx & 63) * 64 + (tz & 63));
        // tileStates keeps one state per tile, index 0 to 4095, so a sprite is painted again only
        // when the current state is below the stored one.
        if (icon->spriteId != -1 && level == view && shown && cell.tileStates.Get(tile) > entity.current) {
            if (icon->frame.texture == nullptr) {
                result = false;
                break;
            }
            const std::int32_t width = static_cast<std::int32_t>(static_cast<float>(icon->frame.width) * 1.8f);
            const std::int32_t height = static_cast<std::int32_t>(static_cast<float>(icon->frame.height) * 1.8f);
            // The icon's colour carries no alpha, so it moves up a byte and becomes opaque:
            // 0x102030 turns into 0x102030FF. Zero means no tint.
            const std::uint32_t colour = icon->colour != 0 ? ((icon->colour << 8) | 0xFFu) : kMiniMapWhite;
            const std::array<float, 2> at = SquarePixel(static_cast<float>(tx * 512), static_cast<float>(tz * 512));
            m_canvas.DrawSprite(icon->frame, at[0], at[1], width, height, colour);
            ++m_sceneryDraws;
            m_squareImageChanged = true;
            cell.tileStates.Set(tile, entity.current);
            cell.wallState = MiniMapSquareCell::kNeverDrawn;
        }
    }
    m_canvas.Flush();
    return result;
}

bool MiniMap::DrawWallStage(MiniMapWorld& world, MiniMapSquareCell& cell, std::span<const MiniMapLocation> locations)
{
    // A wall state at or below the ground's means the lines are already in place. New models or
    // sprites set it back to kNeverDrawn.
    if (cell.wallState <= cell.groundState)
        return true;
    // Nothing to outline in a square without scenery locations.
    if (locations.empty())
        return true;
    const std::int32_t view = m_focus.level;
    for (const MiniMapLocation& location : locations) {
        const std::int32_t tx = cell.squareX * 64 + location.tileX;
        const std::int32_t tz = cell.squareZ * 64 + location.tileZ;
        if (location.level != view || location.mapIconId != -1 ||
            !IsShownOnLevel(world.GetTileFlags(location.level, tx, tz), location.level, view))
            continue;
        const float x = static_cast<float>(tx * 512);
        const float z = static_cast<float>(tz * 512);
        const float s = 512.0f;
        const std::int32_t r = location.rotation & 3;
        float line[4] = {0, 0, 0, 0};
        bool draws = true;
        switch (location.shape) {
        case 0:
        case 2:
        case 23: {
            // One edge of the tile, picked by the rotation: 0 is the low x side, 1 the high z
            // side, 2 the high x side and 3 the low z side.
            const float lines[4][4] = {{x, z, x, z + s}, {x, z + s, x + s, z + s}, {x + s, z, x + s, z + s}, {x, z, x + s, z}};
            std::copy(lines[r], lines[r] + 4, line);
            break;
        }
        case 3: {
            // A line from a corner to itself, which marks a single point. Rotation 0 is the corner
            // at low x and low z, and 2 the one opposite.
            const float dots[4][2] = {{x, z}, {x + s, z}, {x + s, z + s}, {x, z + s}};
            line[0] = line[2] = dots[r][0];
            line[1] = line[3] = dots[r][1];
            break;
        }
        case 9:
            // A diagonal across the tile: for odd rotations z falls as x grows, for even ones it
            // rises.
            if (r == 1 || r == 3) {
                line[0] = x;
                line[1] = z + s;
                line[2] = x + s;
                line[3] = z;
            } else {
                line[0] = x;
                line[1] = z;
                line[2] = x + s;
                line[3] = z + s;
            }
            break;
        default:
            draws = false;
            break;
        }
        if (draws) {
            // A tile edge of 512 fine units comes out 8 pixels long.
            const std::array<float, 2> a = SquarePixel(line[0], line[1]);
            const std::array<float, 2> b = SquarePixel(line[2], line[3]);
            m_canvas.DrawLine(a[0], a[1], b[0], b[1], 1.5f, location.redWall ? kMiniMapWallRed : kMiniMapWhite);
        }
        cell.wallState = 0;
    }
    m_canvas.Flush();
    m_squareImageChanged = true;
    return true;
}

// ---- world-map icons ----

bool MiniMap::AddWorldMapIcon(MiniMapWorld& world, std::int32_t tileX, std::int32_t tileZ, std::int32_t elementId)
{
    const MiniMapElement::Polygon* polygon = nullptr;
    // An element type that is not available gives false, which makes the caller report the whole
    // collection as incomplete.
    if (!world.GetElementType(elementId, polygon))
        return false;
    // Polygon bounds are tile offsets from the element's position. A shape wholly outside the
    // window is left out yet counts as handled: with m_firstX 47 the border is tile 3008, so one
    // at tile 2990 that reaches 10 tiles further is dropped.
    if (polygon != nullptr &&
        (tileX + polygon->maxTileX < m_firstX * 64 || tileX + polygon->minTileX > m_endX * 64 ||
         tileZ + polygon->maxTileZ < m_firstZ * 64 || tileZ + polygon->minTileZ > m_endZ * 64))
        return true;
    m_collecting.push_back({tileX * 512, tileZ * 512, elementId});
    return true;
}

// Fills m_collecting and tells whether the whole window could be read. A gap does not end the
// loops, but the list is then partial and Draw does not take it over.
bool MiniMap::CollectWorldMapIcons(MiniMapWorld& world, std::int32_t level)
{
    m_collecting.clear();
    bool complete = true;
    std::vector<MiniMapElementPosition> positions;
    for (std::int32_t sx = m_firstX; sx < m_endX; ++sx) {
        for (std::int32_t sz = m_firstZ; sz < m_endZ; ++sz) {
            const MiniMapWorld::SquareState state = world.GetSquareState(sx, sz);
            if (state != MiniMapWorld::SquareState::Loaded) {
                // A square without a record keeps the result incomplete, so it is asked for again.
                // A failed one is just passed over, or it would hold back the icons of the whole
                // window.
                if (state == MiniMapWorld::SquareState::NoRecord)
                    complete = false;
                continue;
            }
            const std::span<const MiniMapChunk> chunks = world.GetChunkTable(sx, sz, level);
            if (!chunks.empty()) {
                for (std::size_t i = 0; i < chunks.size() && i < 64; ++i) {
                    const MiniMapChunk& chunk = chunks[i];
                    if (chunk.sourcePlane == -1)
                        continue;
                    const std::int32_t srcX = chunk.sourceChunkX * 8;
                    const std::int32_t srcZ = chunk.sourceChunkZ * 8;
                    positions.clear();
                    const MiniMapWorld::AreaElements found = world.GetAreaElements(srcX, srcZ, positions);
                    if (found == MiniMapWorld::AreaElements::NoArea)
                        continue;
                    if (found == MiniMapWorld::AreaElements::NotLoaded) {
                        complete = false;
                        continue;
                    }
                    // Entry i of the table is the chunk at i / 8 along x and i % 8 along z, so
                    // entry 10 starts at tile 8, 16 of the square.
                    const std::int32_t chunkX = static_cast<std::int32_t>(i / 8) * 8;
                    const std::int32_t chunkZ = static_cast<std::int32_t>(i % 8) * 8;
                    for (const MiniMapElementPosition& at : positions) {
                        // Only elements on the source plane and within the 8 by 8 source tiles
                        // belong to this chunk; the upper bounds are exclusive.
                        if (at.level != chunk.sourcePlane || at.tileX < srcX || at.tileX >= srcX + 8 ||
                            at.tileZ < srcZ || at.tileZ >= srcZ + 8)
                            continue;
                        // The position within the source chunk is turned along with the chunk and
                        // then moved to where the chunk lies in this square.
                        const std::array<std::int32_t, 2> d = RotateChunkPoint(at.tileX % 8, at.tileZ % 8, chunk.rotation);
                        if (!AddWorldMapIcon(world, sx * 64 + chunkX + d[0], sz * 64 + chunkZ + d[1], at.elementId))
                            complete = false;
                    }
                }
                continue;
            }
            positions.clear();
            const MiniMapWorld::AreaElements found = world.GetAreaElements(sx * 64, sz * 64, positions);
            if (found == MiniMapWorld::AreaElements::NoArea)
                continue;
            if (found == MiniMapWorld::AreaElements::NotLoaded) {
                complete = false;
                continue;
            }
            for (const MiniMapElementPosition& at : positions) {
                // The level and square tests come first, so AddWorldMapIcon runs only for elements
                // that belong here and others cannot make the result incomplete.
                if (at.level == level && (at.tileX >> 6) == sx && (at.tileZ >> 6) == sz &&
                    !AddWorldMapIcon(world, at.tileX, at.tileZ, at.elementId))
                    complete = false;
            }
        }
    }
    return complete;
}

}  // namespace kor::game
