/*
 * Carries a source buffer's depth grid over to the target buffer's camera, with each result
 * applied by a later Run than the one that posted it. Run copies the source grid and the target
 * camera into one of two slots, posts Reproject, then flips and collects the other slot. Reproject
 * takes each source cell through world space into the target view, and Dilate spreads the farther
 * values. Jobs touch only their slot's arrays, and Run alone writes the target grid.
 */
#include "graphics/view/OcclusionReprojector.h"

#include "core/threadpool/ThreadPool.h"
#include "graphics/view/OcclusionBuffer.h"

#include <algorithm>
#include <cstring>

namespace kor::graphics {

namespace {

// m applied to the column vector p.
math::Vector4 TransformHomogeneous(const math::Matrix4& m, const math::Vector4& p)
{
    math::Vector4 out;
    out.x = m.m[0][0] * p.x + m.m[1][0] * p.y + m.m[2][0] * p.z + m.m[3][0] * p.w;
    out.y = m.m[0][1] * p.x + m.m[1][1] * p.y + m.m[2][1] * p.z + m.m[3][1] * p.w;
    out.z = m.m[0][2] * p.x + m.m[1][2] * p.y + m.m[2][2] * p.z + m.m[3][2] * p.w;
    out.w = m.m[0][3] * p.x + m.m[1][3] * p.y + m.m[2][3] * p.z + m.m[3][3] * p.w;
    return out;
}

// What an empty output cell holds: nearer than anything, so nothing behind it is kept.
constexpr float kEmptyCell = 2.0f;

// Each output cell takes the smallest, so farthest, value of a side x side window cut at the
// edges. A cell of kEmptyCell loses to any real depth, so small holes fill from their neighbours.
// Side 3 reaches one cell each way, side 4 two back and one forward.
void Dilate(const float* in, float* out, std::uint32_t width, std::uint32_t height, std::uint32_t side)
{
    const int before = static_cast<int>(side / 2);
    const int after = static_cast<int>(side) - 1 - before;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    for (int r = 0; r < h; ++r) {
        const int r0 = std::max(r - before, 0);
        const int r1 = std::min(r + after, h - 1);
        for (int c = 0; c < w; ++c) {
            const int c0 = std::max(c - before, 0);
            const int c1 = std::min(c + after, w - 1);
            float farthest = kEmptyCell;
            for (int rr = r0; rr <= r1; ++rr) {
                const float* row = in + static_cast<std::size_t>(rr) * width;
                for (int cc = c0; cc <= c1; ++cc)
                    farthest = std::min(farthest, row[cc]);
            }
            out[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c)] = farthest;
        }
    }
}

}  // namespace

// A filter size of 0 would give Dilate empty windows and leave the whole output at kEmptyCell, so
// the least is 1, a plain copy.
OcclusionReprojector::OcclusionReprojector(std::uint32_t filterSize, bool orthographic)
    : m_filterSize(std::max(filterSize, 1u)), m_orthographic(orthographic)
{
}

OcclusionReprojector::~OcclusionReprojector()
{
    // A job still running writes into its slot's grids: it must end before they are freed.
    for (Slot& slot : m_slots)
        Wait(slot);
}

void OcclusionReprojector::Wait(Slot& slot)
{
    // A future is not valid before the first job or after get has taken its result, and waiting on
    // it then is undefined.
    if (slot.pending.valid())
        slot.pending.wait();
}

float OcclusionReprojector::Reproject(const Job& job)
{
    const std::size_t cells = static_cast<std::size_t>(job.width) * job.height;
    std::fill_n(job.work, cells, job.merge ? 0.0f : kEmptyCell);
    const auto sourceWidth = static_cast<float>(job.sourceWidth);
    const auto sourceHeight = static_cast<float>(job.sourceHeight);
    const float width = static_cast<float>(job.width);
    const float height = static_cast<float>(job.height);
    for (std::uint32_t r = 0; r < job.sourceHeight; ++r) {
        const float* row = job.source + static_cast<std::size_t>(r) * job.sourceWidth;
        // A cell is represented by its top left corner: row 0 gives 1 here, and column 0 gives -1
        // below. Stored depth is turned back from reversed, so 1 becomes -1 (near) and 0 becomes 1
        // (far).
        const float ndcY = (1.0f - static_cast<float>(r) / sourceHeight) * 2.0f - 1.0f;
        for (std::uint32_t c = 0; c < job.sourceWidth; ++c) {
            const math::Vector4 ndc{static_cast<float>(c) / sourceWidth * 2.0f - 1.0f, ndcY, (1.0f - row[c]) * 2.0f - 1.0f,
                                    1.0f};
            math::Vector4 view = TransformHomogeneous(job.sourceInverseProjection, ndc);
            if (view.w == 0.0f)
                continue;
            view = {view.x / view.w, view.y / view.w, view.z / view.w, 1.0f};
            const math::Vector4 world = TransformHomogeneous(job.sourceInverseView, view);
            math::Vector4 clip = TransformHomogeneous(job.targetViewProjection, world);
            if (!job.orthographic) {
                if (clip.w == 0.0f)
                    continue;
                clip = {clip.x / clip.w, clip.y / clip.w, clip.z / clip.w, 1.0f};
            }
            const float x = (clip.x + 1.0f) * 0.5f;
            const float y = (clip.y + 1.0f) * 0.5f;
            const float z = (clip.z + 1.0f) * 0.5f;
            // y = 1 is the top row and is kept, while y = 0 would fall one row past the bottom.
            // The negated form also drops NaN.
            if (!(x >= 0.0f && x < 1.0f && y > 0.0f && y <= 1.0f))
                continue;
            const auto column = static_cast<std::uint32_t>(x * width);
            const auto line = static_cast<std::uint32_t>(height * (1.0f - y));
            // A tiny positive y passes the range test, yet 1 - y can round to 1 and make line
            // equal to height.
            if (column >= job.width || line >= job.height)
                continue;
            float& cell = job.work[static_cast<std::size_t>(line) * job.width + column];
            // In a grid started at kEmptyCell, source cells that land together leave the farthest:
            // 0.3 and 0.1 leave 0.1, which hides less rather than more.
            cell = std::min(cell, 1.0f - z);
        }
    }
    Dilate(job.work, job.output, job.width, job.height, job.filterSize);
    return *std::min_element(job.output, job.output + cells);
}

void OcclusionReprojector::Run(const Inputs& in)
{
    m_ready = false;
    OcclusionBuffer* target = in.target;
    if (target == nullptr || !target->m_current || in.source == nullptr || in.list == nullptr)
        return;
    const OcclusionBuffer& source = *in.source;
    if (!source.m_hasGrid || !source.IsFresh(in.frameNumber)) {
        // Results drawn from a stale source are dropped; their jobs end before the slots are reused.
        for (Slot& slot : m_slots) {
            Wait(slot);
            slot.busy = false;
        }
        return;
    }
    m_ready = true;
    const bool merge = in.targetHasReadback && target->m_hasGrid && target->IsFresh(in.frameNumber);

    Slot& slot = m_slots[m_current];
    Wait(slot);
    const std::size_t sourceCells = source.CellCount();
    const std::size_t cells = target->CellCount();
    if (slot.sourceCells != sourceCells) {
        slot.sourceCopy = std::make_unique<float[]>(sourceCells);
        slot.sourceCells = sourceCells;
    }
    if (slot.cells != cells) {
        slot.work = std::make_unique<float[]>(cells);
        slot.output = std::make_unique<float[]>(cells);
        slot.cells = cells;
    }
    // The source converts its next read-back while the job runs: the job reads its own copy.
    std::memcpy(slot.sourceCopy.get(), source.m_current.get(), sourceCells * sizeof(float));
    // The result is applied in a later Run, when the list may have another camera, so the slot
    // keeps the camera and the merge choice the job was made with.
    slot.snapshot = *in.list;
    slot.merge = merge;
    Job job;
    job.source = slot.sourceCopy.get();
    job.sourceWidth = source.m_width;
    job.sourceHeight = source.m_height;
    if (in.sourceSnapshot != nullptr) {
        job.sourceInverseProjection = in.sourceSnapshot->m_view.projection;
        job.sourceInverseView = in.sourceSnapshot->m_view.view;
        math::Matrix4Inverse(job.sourceInverseProjection);
        math::Matrix4Inverse(job.sourceInverseView);
    }
    job.targetViewProjection = slot.snapshot.m_view.viewProjection;
    job.merge = merge;
    job.orthographic = m_orthographic;
    job.filterSize = m_filterSize;
    job.work = slot.work.get();
    job.output = slot.output.get();
    job.width = target->m_width;
    job.height = target->m_height;
    if (in.pool != nullptr) {
        // The job is captured by value, but its pointers lead into the slot, whose arrays must
        // stay until the future is ready.
        slot.pending = in.pool->Submit([job] { return Reproject(job); });
    } else {
        // Without a pool the work is done at once, but a ready future holds the result so that a
        // later Run collects it the same way.
        std::promise<float> done;
        done.set_value(Reproject(job));
        slot.pending = done.get_future();
    }
    slot.busy = true;
    // Flips between 0 and 1: the other slot is collected below and filled by the next Run that
    // posts a job.
    m_current ^= 1u;

    Slot& previous = m_slots[m_current];
    if (previous.busy) {
        const float smallest = previous.pending.get();
        previous.busy = false;
        // A target resized since the job was posted has no use for its result.
        if (previous.cells != cells)
            return;
        float* grid = target->m_current.get();
        if (previous.merge && target->m_hasGrid) {
            for (std::size_t i = 0; i < cells; ++i)
                grid[i] = std::max(grid[i], previous.output[i]);
            target->m_smallest = std::min(target->m_smallest, smallest);
        } else {
            // A replaced grid takes the current frame number. A merged one keeps its own, so
            // IsFresh still tells the age of what it was merged into.
            std::memcpy(grid, previous.output.get(), cells * sizeof(float));
            target->m_smallest = smallest;
            target->m_lastUpdateFrame = in.frameNumber;
        }
        target->m_hasGrid = true;
        target->Summarise();
        if (in.targetSnapshot != nullptr)
            *in.targetSnapshot = previous.snapshot;
        return;
    }
    // No earlier job was waiting, as on the first Run or after a stale source. Zeros put each cell
    // at the far plane, where it hides nothing nearer; with merge the target keeps its own grid.
    if (!merge) {
        std::fill_n(target->m_current.get(), cells, 0.0f);
        target->m_smallest = 0.0f;
        target->m_hasGrid = true;
        target->Summarise();
    }
}

}  // namespace kor::graphics
