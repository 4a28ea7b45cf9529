/*
 * Decides on the CPU whether a box can be seen, by comparing its nearest projected depth with a
 * coarse grid of reversed depths, where a larger value is nearer. ConvertReadback decodes GPU data
 * into m_incoming, and a grid with enough depth range is swapped into m_current and summarised in
 * runs of eight cells. IsVisible scales and grows the box, TestWorldBox projects it to a cell
 * rectangle, and CellTest looks for a cell as far away as the box or farther. Resize must come
 * first: without storage nothing is converted.
 */
#include "graphics/view/OcclusionBuffer.h"

#include "graphics/view/RenderList.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace kor::graphics {

namespace {

std::atomic<bool> g_cpuOcclusionAvailable{true};

constexpr float kInvByte = 1.0f / 255.0f;
// 65025 is 255 x 255, so a low byte of 255 weighs as much as one high step. High 128 and low 0
// decode to 1 - 0.502 = 0.498.
constexpr float kInvByteSquared = 1.0f / 65025.0f;

// Rows of packed texels, two cells each; first and second name the byte offsets (within a texel)
// of the high and low parts of the left cell, the right cell using the other two.
void DecodePacked(const std::uint8_t* bytes, float* grid, std::size_t cells, int highLeft, int highRight)
{
    // Whole groups of 8 cells (4 texels): the width is a multiple of 8.
    for (std::size_t c = 0; c < cells; c += 8) {
        for (int t = 0; t < 4; ++t) {
            // A texel holds two cells in four bytes: c = 8 and t = 1 give texel 5, at byte 20,
            // which fills cells 10 and 11.
            const std::uint8_t* texel = bytes + (c / 2 + static_cast<std::size_t>(t)) * 4;
            grid[c + 2 * t] = 1.0f - texel[highLeft] * kInvByte - texel[1] * kInvByteSquared;
            grid[c + 2 * t + 1] = 1.0f - texel[highRight] * kInvByte - texel[3] * kInvByteSquared;
        }
    }
}

bool Touches(const math::AABB& a, const math::AABB& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// First and one-past-last cell of a covered span along an axis of size n.
void CellSpan(float lo, float hi, std::uint32_t n, std::uint32_t& first, std::uint32_t& end)
{
    const float start = std::max(lo, 0.0f);
    // n must not be 0, or n - 1 wraps. A start past the axis is pinned to the last cell.
    first = start >= static_cast<float>(n) ? n - 1 : static_cast<std::uint32_t>(start);
    // The added 1 takes in the cell that holds hi: lo = 2.3, hi = 4.6 and n = 16 give first = 2
    // and end = 5, so cells 2, 3 and 4.
    const float stop = std::min(hi + 1.0f, static_cast<float>(n));
    end = stop > 0.0f ? static_cast<std::uint32_t>(stop) : 0u;
}

}  // namespace

void OcclusionDebugTexture::Fill(const float* grid, std::vector<std::uint8_t>& out) const
{
    const std::size_t cells = static_cast<std::size_t>(m_width) * m_height;
    out.resize(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        const float shown = 4.0f * std::sqrt(std::clamp(grid[i], 0.0f, 1.0f)) * 255.0f;
        out[i] = static_cast<std::uint8_t>(std::min(shown, 255.0f));
    }
}

void OcclusionBuffer::Resize(std::uint32_t width, std::uint32_t height)
{
    // A width of 100 becomes 104. Summarise and CellTest rely on this as well: a run of eight
    // cells must not reach into the next row.
    width = (width + kWidthGranule - 1) / kWidthGranule * kWidthGranule;
    if (width == 0 || height == 0)
        width = height = 0;
    const bool sameSize = width == m_width && height == m_height;
    m_width = width;
    m_height = height;
    m_halfWidth = static_cast<float>(width) * 0.5f;
    m_halfHeight = static_cast<float>(height) * 0.5f;
    m_debugTexture.reset();
    m_hasGrid = false;
    m_smallest = 0.0f;
    const std::size_t cells = CellCount();
    if (cells == 0) {
        m_current.reset();
        m_incoming.reset();
        m_runMinimum.reset();
        return;
    }
    m_debugTexture = std::make_unique<OcclusionDebugTexture>(width, height);
    // The device is asked only while the switch is on, so a resize can turn it off but never back
    // on.
    if (IsCpuOcclusionAvailable()) {
        if (const render::RenderDevice* device = render::RenderDevice::Get())
            SetCpuOcclusionAvailable(CanReadOcclusionBack(device->deviceCaps));
    }
    // Storage of the same size is kept and cleared by hand, while make_unique below returns zeroed
    // arrays. Both ways the grid starts at 0, the far plane.
    if (sameSize && m_current && m_incoming && m_runMinimum) {
        std::fill_n(m_current.get(), cells, 0.0f);
        std::fill_n(m_incoming.get(), cells, 0.0f);
        std::fill_n(m_runMinimum.get(), cells / kWidthGranule, 0.0f);
        return;
    }
    m_current = std::make_unique<float[]>(cells);
    m_incoming = std::make_unique<float[]>(cells);
    m_runMinimum = std::make_unique<float[]>(cells / kWidthGranule);
}

// Must run after each change to m_current, or CellTest would pass over runs by outdated minima.
void OcclusionBuffer::Summarise()
{
    const std::size_t runs = CellCount() / kWidthGranule;
    const float* cell = m_current.get();
    for (std::size_t run = 0; run < runs; ++run, cell += kWidthGranule)
        m_runMinimum[run] = *std::min_element(cell, cell + kWidthGranule);
}

void OcclusionBuffer::ConvertReadback(const void* data, std::size_t byteSize, std::int32_t format,
                                      std::uint32_t frameNumber)
{
    if (!m_incoming || data == nullptr)
        return;
    const std::size_t cells = CellCount();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    switch (format) {
    case render::TextureFormat_RGBA8:
    case render::TextureFormat_BGRA8:
        // Two cells per four-byte texel.
        if (byteSize < cells * 2)
            return;
        if (format == render::TextureFormat_RGBA8)
            DecodePacked(bytes, m_incoming.get(), cells, 0, 2);
        else
            DecodePacked(bytes, m_incoming.get(), cells, 2, 0);
        break;
    case render::TextureFormat_R32F:
        if (byteSize < cells * sizeof(float))
            return;
        // These floats are copied as they stand, so they must be reversed depths already; only the
        // packed formats are reversed while decoding.
        std::memcpy(m_incoming.get(), bytes, cells * sizeof(float));
        break;
    default:
        // Nothing was decoded, so there is no new grid to judge.
        return;
    }
    // Values from 0.200 to 0.205 span too little and are rejected. They stay in m_incoming until
    // the next read-back overwrites them, and the current grid keeps its old frame number.
    const auto [smallest, largest] = std::minmax_element(m_incoming.get(), m_incoming.get() + cells);
    // An almost uniform grid (an empty view, say) says nothing about what hides what.
    if (!(*largest - *smallest >= kMinimumDepthRange))
        return;
    m_smallest = *smallest;
    m_hasGrid = true;
    m_lastUpdateFrame = frameNumber;
    // Swapping pointers saves a copy and leaves the old grid as the next decode target. Summarise
    // reads m_current, so it has to follow.
    std::swap(m_current, m_incoming);
    Summarise();
}

bool OcclusionBuffer::IsVisible(const math::AABB& box, const RenderList& list, const RenderList* snapshot,
                                float scale)
{
    // An inverted box has no extents to grow; it goes to the projection as it stands, which
    // cannot judge it.
    if (box.IsEmpty() || (scale == 1.0f && list.m_occlusionMinimumSize <= 0.0f))
        return TestWorldBox(box, list, snapshot);
    // Minimum and limit are compared with half extents, so a minimum of 1 concerns boxes less than
    // 2 across on their thinnest side after scaling.
    const math::Vector3 centre = box.Centre();
    math::Vector3 half = (box.max - box.min) * (0.5f * scale);
    EnlargeSmallBox(half, list.m_occlusionMinimumSize, list.m_occlusionEnlargementLimit);
    return TestWorldBox({centre - half, centre + half}, list, snapshot);
}

bool OcclusionBuffer::IsVisible(const math::OBB& box, const RenderList& list, const RenderList* snapshot, float scale)
{
    math::OBB scaled = box;
    if (scale != 1.0f)
        scaled.halfExtents = scaled.halfExtents * scale;
    // Growth works on the box's own axes, before ToAABB: a thin board lying at an angle no longer
    // has a thin side in world axes.
    EnlargeSmallBox(scaled.halfExtents, list.m_occlusionMinimumSize, list.m_occlusionEnlargementLimit);
    math::AABB world;
    scaled.ToAABB(world);
    return TestWorldBox(world, list, snapshot);
}

bool OcclusionBuffer::TestWorldBox(const math::AABB& world, const RenderList& list, const RenderList* snapshot)
{
    if (!m_debugTexture)
        return true;
    m_accumulated[Stat_Tests].fetch_add(1, std::memory_order_relaxed);
    // Until a grid was accepted there is nothing to hide behind.
    if (!m_hasGrid)
        return true;
    // Even the farthest cell is at the near plane or nearer, so nothing can show. Such a box
    // counts as tested but not as reached.
    if (m_smallest >= 1.0f)
        return false;
    const RenderList& camera = snapshot != nullptr ? *snapshot : list;
    Projected rect;
    bool visible = m_undecided;
    if (Project(world, camera.m_view.viewProjection, rect)) {
        m_accumulated[Stat_Reached].fetch_add(1, std::memory_order_relaxed);
        visible = CellTest(rect);
    }
    if (visible)
        m_accumulated[Stat_Visible].fetch_add(1, std::memory_order_relaxed);
    return visible;
}

void OcclusionBuffer::EnlargeSmallBox(math::Vector3& extents, float minimum, float limit)
{
    // Half extents (1, 4, 0.5) with minimum 2 and limit 3 give a factor of 4 and become (4, 4, 2),
    // the middle one being past the limit. A zero extent leaves the box unchanged, which also
    // avoids a division by zero.
    const float smallest = std::min({extents.x, extents.y, extents.z});
    if (!(minimum > 0.0f && smallest > 0.0f && smallest < minimum))
        return;
    const float factor = minimum / smallest;
    for (int i = 0; i < 3; ++i) {
        if (extents[i] < limit)
            extents[i] *= factor;
    }
}

bool OcclusionBuffer::Project(const math::AABB& box, const math::Matrix4& viewProjection, Projected& out) const
{
    if (box.IsEmpty() || Touches(box, m_nearBox))
        return false;
    // Each corner's clip position is the translation plus one term per axis, either the box's
    // low or its high side. The corners are worked as arrays of eight so that the compiler can
    // take several at once.
    const math::Vector4 base = viewProjection.Group(3);
    const math::Vector4 gx = viewProjection.Group(0);
    const math::Vector4 gy = viewProjection.Group(1);
    const math::Vector4 gz = viewProjection.Group(2);
    float cx[8], cy[8], cz[8], cw[8];
    // The low three bits of i choose the sides, with the y bit picking the low side when set: 5 is
    // high x, high y, high z. Corner order has no effect, as only minima and maxima are taken.
    for (int i = 0; i < 8; ++i) {
        const float x = (i & 1) ? box.max.x : box.min.x;
        const float y = (i & 2) ? box.min.y : box.max.y;
        const float z = (i & 4) ? box.max.z : box.min.z;
        cx[i] = base.x + gx.x * x + gy.x * y + gz.x * z;
        cy[i] = base.y + gx.y * x + gy.y * y + gz.y * z;
        cz[i] = base.z + gx.z * x + gy.z * y + gz.z * z;
        cw[i] = base.w + gx.w * x + gy.w * y + gz.w * z;
    }
    float px[8], py[8], value[8];
    bool valid[8];
    bool anyValid = false;
    bool anyInside = false;
    for (int i = 0; i < 8; ++i) {
        valid[i] = cw[i] != 0.0f;
        const float inverseW = valid[i] ? 1.0f / cw[i] : 0.0f;
        const float x = cx[i] * inverseW;
        const float y = cy[i] * inverseW;
        // Maps -1..1 to cells and turns y over so that row 0 is the top. On a grid 256 wide, x =
        // 0.5 gives 1.5 x 128 = 192.
        px[i] = (x + 1.0f) * m_halfWidth;
        py[i] = (1.0f - y) * m_halfHeight;
        // Turns depth to the grid's sense: a projected z of 0.6 gives 0.2. For a positive w, the
        // maximum with -w holds a corner before the near plane at 1.
        value[i] = (1.0f - std::max(cz[i], -cw[i]) * inverseW) * 0.5f;
        anyValid |= valid[i];
        anyInside |= valid[i] && x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f;
    }
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX, nearest = -FLT_MAX;
    for (int i = 0; i < 8; ++i) {
        if (!valid[i])
            continue;
        x0 = std::min(x0, px[i]);
        x1 = std::max(x1, px[i]);
        y0 = std::min(y0, py[i]);
        y1 = std::max(y1, py[i]);
        nearest = std::max(nearest, value[i]);
    }
    if (!anyValid)
        return false;
    // With no corner in view the box may still cover the view, like a wall wider than the screen,
    // so the rectangle is cut to the grid and refused only when nothing remains. With a corner in
    // view it may stick out, and CellSpan does the cutting.
    if (!anyInside) {
        x0 = std::max(x0, 0.0f);
        y0 = std::max(y0, 0.0f);
        x1 = std::min(x1, static_cast<float>(m_width));
        y1 = std::min(y1, static_cast<float>(m_height));
        nearest = std::clamp(nearest, 0.0f, 1.0f);
        if (!(x0 < x1 && y0 < y1))
            return false;
    }
    out = {x0, y0, x1, y1, nearest};
    return true;
}

bool OcclusionBuffer::CellTest(const Projected& rect) const
{
    const float v = rect.nearest;
    if (rect.x0 <= 0.0f && rect.y0 <= 0.0f && rect.x1 >= static_cast<float>(m_width) &&
        rect.y1 >= static_cast<float>(m_height))
        return m_smallest >= 1.0f || v > m_smallest;
    std::uint32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    CellSpan(rect.x0, rect.x1, m_width, c0, c1);
    CellSpan(rect.y0, rect.y1, m_height, r0, r1);
    const std::uint32_t runsPerRow = m_width / kWidthGranule;
    for (std::uint32_t r = r0; r < r1; ++r) {
        const float* row = m_current.get() + static_cast<std::size_t>(r) * m_width;
        const float* runs = m_runMinimum.get() + static_cast<std::size_t>(r) * runsPerRow;
        // Cells 5 to 20 are visited as 5 to 7 singly, 8 to 15 by one comparison, and 16 to 20
        // singly. One cell at or below v decides: with v = 0.3, a cell of 0.2 lets the box show
        // and one of 0.5 does not.
        std::uint32_t c = c0;
        // Single cells up to the first whole run, whole runs by their minimum, then the rest.
        for (; c < c1 && c % kWidthGranule != 0; ++c) {
            if (row[c] <= v)
                return true;
        }
        for (; c + kWidthGranule <= c1; c += kWidthGranule) {
            if (runs[c / kWidthGranule] <= v)
                return true;
        }
        for (; c < c1; ++c) {
            if (row[c] <= v)
                return true;
        }
    }
    return false;
}

bool IsCpuOcclusionAvailable()
{
    return g_cpuOcclusionAvailable.load();
}

void SetCpuOcclusionAvailable(bool available)
{
    g_cpuOcclusionAvailable.store(available);
}

bool CanReadOcclusionBack(const render::DeviceCaps& caps)
{
    return caps.m_GLIntelMapTexture || (caps.m_GLShaderStorageBufferObject && caps.m_persistentReadMapping);
}

OcclusionReadbackFormat ChooseOcclusionReadbackFormat(render::GpuVendor vendor, const render::DeviceCaps& caps,
                                                      std::uint32_t width)
{
    // Intel is asked first, so it gets packed texels even where it has storage buffers. Two cells
    // share a packed texel, so 256 cells need 128 texels; a width rounded by Resize halves
    // exactly.
    if (vendor == render::GpuVendor::Intel)
        return {render::TextureFormat_RGBA8, width >> 1};
    if (caps.m_GLShaderStorageBufferObject)
        return {render::TextureFormat_R32F, width};
    return {render::TextureFormat_BGRA8, width >> 1};
}

}  // namespace kor::graphics
