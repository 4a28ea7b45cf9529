/*
 * Keeps timed values in a doubly linked list and draws them as bars that reach from each sample to
 * the next newer one. AddSample appends at the newest end and trims the oldest, and Draw walks
 * from newest to oldest, fills one bar height per pixel column, derives the statistics and trims
 * again. Nodes come from a free list threaded through the inline pool and return to it; the heap
 * serves only when the pool is empty.
 */
#include "graphics/view/overlays/SampleGraph.h"

#include "core/math/Colour.h"
#include "graphics/ui/gui/GuiCanvas.h"

#include <algorithm>
#include <limits>

namespace kor::graphics {

SampleGraph::SampleGraph()
{
    // Built from the back so that the free list hands out m_pool[0] first.
    for (std::size_t i = kInlineNodes; i-- > 0;) {
        m_pool[i].older = m_free;
        m_free = &m_pool[i];
    }
}

SampleGraph::~SampleGraph()
{
    // Needed for nodes on the heap, which nothing else would delete; pool nodes go with the array.
    Clear();
}

SampleGraph::Node* SampleGraph::NewNode()
{
    Node* node = m_free;
    if (node) {
        // The link must be read before the node is reset below. The caller raises m_size, whereas
        // FreeNode lowers it itself.
        m_free = node->older;
        *node = Node{};
        return node;
    }
    node = new Node{};
    node->onHeap = true;
    ++m_heapNodes;
    return node;
}

void SampleGraph::FreeNode(Node* node)
{
    --m_size;
    if (node->onHeap) {
        --m_heapNodes;
        delete node;
        return;
    }
    node->newer = nullptr;
    node->older = m_free;
    m_free = node;
}

// A null keep empties the list. Any other keep must be in the list, or the loop would free every
// node.
void SampleGraph::DropOlderThan(Node* keep)
{
    while (m_oldest && m_oldest != keep) {
        Node* next = m_oldest->newer;
        FreeNode(m_oldest);
        m_oldest = next;
    }
    if (m_oldest)
        m_oldest->older = nullptr;
    else
        m_newest = nullptr;
}

void SampleGraph::Clear()
{
    // The full scale is not reset here, only the samples, their count and the statistics.
    DropOlderThan(nullptr);
    m_count = 0;
    m_minimum = m_maximum = m_mean = 0;
}

std::vector<SampleGraph::Sample> SampleGraph::GetSamples() const
{
    std::vector<Sample> out;
    out.reserve(m_size);
    for (const Node* node = m_oldest; node; node = node->newer)
        out.push_back(node->sample);
    return out;
}

void SampleGraph::AddSample(std::uint64_t now, std::int32_t value)
{
    if (now == 0 || (m_newest && m_newest->sample.value == value))
        return;
    Node* node = NewNode();
    node->sample = {value, now};
    node->older = m_newest;
    if (m_newest)
        m_newest->newer = node;
    else
        m_oldest = node;
    m_newest = node;
    ++m_size;
    ++m_count;
    m_fullScale = std::max(m_fullScale, value);
    // A tenth more than the window in ms: 15 s gives 16500. The test below keeps the unsigned
    // subtraction from wrapping.
    const std::uint64_t span = static_cast<std::uint64_t>(std::max(m_window, 0)) * 1100;
    if (now <= span)
        return;
    const std::uint64_t cutoff = now - span;
    // Keep the newest of the expired samples: it still holds its bar at the left edge.
    Node* keep = m_oldest;
    // With a cutoff of 3500 and samples at 1000, 3000 and 4000, keep stops at 3000 and only the
    // first is dropped.
    while (keep->newer && keep->newer->sample.time < cutoff)
        keep = keep->newer;
    DropOlderThan(keep);
}

void SampleGraph::Draw(GuiCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       std::uint64_t now, std::int32_t windowSeconds, std::int32_t alpha)
{
    const std::uint32_t alphaByte = static_cast<std::uint32_t>(std::clamp(alpha, 0, 255));
    m_drawX = x;
    m_drawY = y;
    m_drawWidth = width;
    m_drawHeight = height;
    canvas.FillRect(x, y, width, height, alphaByte, 1);
    // With nothing to draw, the statistics keep their earlier values.
    if (width <= 0 || height <= 0 || !m_newest)
        return;
    m_columns.assign(static_cast<std::size_t>(width), 0);
    const double msPerColumn = static_cast<double>(std::max(windowSeconds, 0)) * 1000.0 / width;
    const double scale = static_cast<double>(height) / std::max(m_fullScale, 1);
    std::int64_t minimum = std::numeric_limits<std::int64_t>::max();
    std::int64_t maximum = std::numeric_limits<std::int64_t>::min();
    std::int64_t sum = 0;
    std::int64_t walked = 0;
    std::int32_t newerColumn = width - 1;
    for (Node* node = m_newest; node; node = node->older) {
        const Sample& sample = node->sample;
        const double age = now > sample.time ? static_cast<double>(now - sample.time) : 0.0;
        // A width of 80 over 15 s gives 187.5 ms per column, so a sample 3000 ms old starts at
        // column 64. A window of 0 puts every sample in the last column.
        const double raw = msPerColumn > 0.0 ? width - age / msPerColumn : width;
        const bool leftEdge = raw < 0.0;
        const std::int32_t column =
            leftEdge ? 0 : static_cast<std::int32_t>(std::min(raw, static_cast<double>(width - 1)));
        std::int32_t bar = static_cast<std::int32_t>(std::min(scale * sample.value, 1e9));
        // Small positive values still show: 1 on a scale of 60 in 14 pixels would round down to
        // nothing.
        if (sample.value >= 1)
            bar = std::max(bar, 1);
        // A value holds until the next newer sample, as repeats were never stored, so its bar runs
        // up to that sample's column. Where samples share a column the tallest wins.
        for (std::int32_t c = column; c <= newerColumn; ++c)
            m_columns[static_cast<std::size_t>(c)] = std::max(m_columns[static_cast<std::size_t>(c)], bar);
        newerColumn = column;
        minimum = std::min<std::int64_t>(minimum, sample.value);
        maximum = std::max<std::int64_t>(maximum, sample.value);
        sum += sample.value;
        ++walked;
        if (leftEdge) {
            // This sample and the next older one stay; anything older can no longer show.
            if (node->older)
                DropOlderThan(node->older);
            break;
        }
    }
    m_minimum = static_cast<std::int32_t>(minimum);
    m_maximum = static_cast<std::int32_t>(maximum);
    // The mean counts each sample once, however long its value lasted. walked is at least 1,
    // because m_newest is not null here.
    m_mean = static_cast<std::int32_t>(sum / walked);
    for (std::int32_t start = 0; start < width;) {
        const std::int32_t bar = m_columns[static_cast<std::size_t>(start)];
        std::int32_t end = start + 1;
        // Neighbouring columns of equal height become one rectangle, so a steady value costs a
        // single fill.
        while (end < width && m_columns[static_cast<std::size_t>(end)] == bar)
            ++end;
        if (bar > 0) {
            std::uint32_t colour = 0;
            HeatColour(colour, m_colourMode ? bar : height - bar, 0, height);
            // A bar can exceed the height when the owner sets a full scale below the sample, so
            // the drawn part is cut to fit.
            const std::int32_t drawn = std::min(bar, height);
            canvas.FillRect(x + start, y + height - drawn, end - start, drawn, (colour & 0xFFFFFF00u) | alphaByte, 1);
        }
        start = end;
    }
}

}  // namespace kor::graphics
