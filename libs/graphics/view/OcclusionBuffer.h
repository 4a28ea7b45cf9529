#pragma once

#include "core/math/AABB.h"
#include "core/math/OBB.h"
#include "hal/render/DeviceCaps.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor::graphics {

class RenderList;
class OcclusionReprojector;

// What the debug view shows of a buffer's grid; it exists exactly while the buffer is sized.
class OcclusionDebugTexture {
public:
    OcclusionDebugTexture(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) {}

    // One grey byte per cell, 4 x the square root of the value scaled to 0..255, so that the far
    // depths that fill most of a view still show apart.
    void Fill(const float* grid, std::vector<std::uint8_t>& out) const;
    // Remakes the shown image from grid; the revision counts the refreshes, so that whatever
    // puts the image on screen uploads it only when it changed.
    void Refresh(const float* grid)
    {
        Fill(grid, m_image);
        ++m_revision;
    }

    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    // One byte per cell, rows from the top; empty until the first refresh.
    const std::vector<std::uint8_t>& GetImage() const { return m_image; }
    std::uint32_t GetRevision() const { return m_revision; }

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::vector<std::uint8_t> m_image;
    std::uint32_t m_revision = 0;
};

// The CPU occlusion grid a scene pass tests objects against: reversed window depths of what the
// pass drew in an earlier frame (1 at the near plane, 0 at the far plane), rows from the top.
// Conversion and merges run on the render thread; IsVisible takes no lock and may run on any
// number of threads while neither runs.
class OcclusionBuffer {
public:
    enum Statistic { Stat_Tests = 0, Stat_Reached = 1, Stat_Visible = 2 };

    // A converted grid must span at least this much depth to replace the current one.
    static constexpr float kMinimumDepthRange = 0.01f;
    // The packed read-back formats decode whole groups of this many cells per row.
    static constexpr std::uint32_t kWidthGranule = 8;

    // Sizes both grids to zero and forgets any accepted grid. A width that is not a multiple of
    // kWidthGranule is rounded up to one, so that a packed read-back row always holds whole groups.
    // While CPU occlusion is available, a render device that cannot read depth back switches it off.
    void Resize(std::uint32_t width, std::uint32_t height);
    void Release() { Resize(0, 0); }
    // Accepted within the last 5 frames (unsigned arithmetic, so it holds across the wrap).
    bool IsFresh(std::uint32_t frameNumber) const { return frameNumber - 5u < m_lastUpdateFrame; }

    // Decodes a read-back (format 5 RGBA8 or 24 BGRA8 at half width, two cells per texel; 9 R32F
    // at full width) into the incoming grid and makes it current when its depth range is large
    // enough. Data shorter than the grid needs and unknown formats change nothing.
    void ConvertReadback(const void* data, std::size_t byteSize, std::int32_t format, std::uint32_t frameNumber);

    // Whether anything of the box may show through the grid, as seen by snapshot when given (the
    // camera the grid was drawn with), else by list's camera. Undecidable boxes, an unsized buffer
    // and a buffer that never accepted a grid answer visible.
    bool IsVisible(const math::OBB& box, const RenderList& list, const RenderList* snapshot, float scale);
    bool IsVisible(const math::AABB& box, const RenderList& list, const RenderList* snapshot, float scale);

    // Small boxes grow so that a few far cells cannot hide them: with minimum > 0 and the smallest
    // extent e in (0, minimum), every extent below limit is multiplied by minimum / e.
    static void EnlargeSmallBox(math::Vector3& extents, float minimum, float limit);

    // The box's cell rectangle (x0, y0)-(x1, y1) and its nearest value in the grid of a camera;
    // false when the box cannot be judged (inverted, at the near box, nothing in front or in view).
    struct Projected {
        float x0, y0, x1, y1;
        float nearest;
    };
    bool Project(const math::AABB& box, const math::Matrix4& viewProjection, Projected& out) const;

    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    bool HasGrid() const { return m_hasGrid; }
    // The smallest value of the current grid; meaningful only with HasGrid.
    float GetSmallestValue() const { return m_smallest; }
    const float* GetCurrentGrid() const { return m_current.get(); }
    const OcclusionDebugTexture* GetDebugTexture() const { return m_debugTexture.get(); }
    // Shows the current grid in the debug texture (nothing while the buffer is unsized).
    void RefreshDebugTexture()
    {
        if (m_debugTexture && m_current)
            m_debugTexture->Refresh(m_current.get());
    }
    void SetNearBox(const math::AABB& box) { m_nearBox = box; }
    void SetUndecidedAnswer(bool visible) { m_undecided = visible; }

    bool m_showDepth = false;
    // Summed by the tests on any thread, taken over by the pass's Prepare.
    std::atomic<std::uint32_t> m_accumulated[3] = {};
    std::uint32_t m_shown[3] = {};
    std::uint32_t m_frameCounter = 0;
    std::uint32_t m_lastUpdateFrame = 0;

private:
    friend class OcclusionReprojector;

    // Recomputes the nearest-first summary after the current grid changed.
    void Summarise();
    bool TestWorldBox(const math::AABB& world, const RenderList& list, const RenderList* snapshot);
    bool CellTest(const Projected& rect) const;
    std::size_t CellCount() const { return static_cast<std::size_t>(m_width) * m_height; }

    math::AABB m_nearBox{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    std::unique_ptr<float[]> m_current;
    std::unique_ptr<float[]> m_incoming;
    // The smallest value of each run of kWidthGranule cells of a row of the current grid, so that
    // a test skips a run that holds nothing as far as its box.
    std::unique_ptr<float[]> m_runMinimum;
    // Tied to the current grid: changed only when a grid is accepted or merged.
    float m_smallest = 0.0f;
    bool m_hasGrid = false;
    std::unique_ptr<OcclusionDebugTexture> m_debugTexture;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    float m_halfWidth = 0.0f;
    float m_halfHeight = 0.0f;
    bool m_undecided = true;
};

// The process-wide switch: on at start; a capture turns it off while it runs.
bool IsCpuOcclusionAvailable();
void SetCpuOcclusionAvailable(bool available);

// Whether a device can bring occlusion depth back without stalling: by mapping the texture itself,
// or through storage buffers it can keep mapped for reading.
bool CanReadOcclusionBack(const render::DeviceCaps& caps);

// The format and width of an occlusion read-back on a device: RGBA8 at half width on Intel, R32F
// at full width with storage buffers, else BGRA8 (reversed packing) at half width.
struct OcclusionReadbackFormat {
    std::int32_t format = 0;
    std::uint32_t width = 0;
};
OcclusionReadbackFormat ChooseOcclusionReadbackFormat(render::GpuVendor vendor, const render::DeviceCaps& caps,
                                                      std::uint32_t width);

}  // namespace kor::graphics
