#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor::graphics {

class GuiCanvas;

// A bar graph of recent values over time. Samples are kept from the oldest to the newest in a
// list whose nodes come from an inline pool (no allocation for ordinary windows), then from the
// heap. Main thread.
class SampleGraph {
public:
    static constexpr std::size_t kInlineNodes = 3072;

    struct Sample {
        std::int32_t value = 0;
        std::uint64_t time = 0;  // ms
        bool operator==(const Sample&) const = default;
    };

    SampleGraph();
    ~SampleGraph();
    SampleGraph(const SampleGraph&) = delete;
    SampleGraph& operator=(const SampleGraph&) = delete;

    // Appends a sample unless now is 0 or value repeats the newest one; raises the full scale to
    // it and drops samples older than the window and a tenth (the newest of those stays).
    void AddSample(std::uint64_t now, std::int32_t value);
    // Black background at alpha, then the bars of the last window seconds, newest at the right;
    // stores the minimum, maximum and mean of the samples drawn.
    void Draw(GuiCanvas& canvas, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
              std::uint64_t now, std::int32_t windowSeconds, std::int32_t alpha);
    // Empties the samples and the statistics.
    void Clear();

    std::size_t GetSize() const { return m_size; }
    std::uint64_t GetCount() const { return m_count; }
    std::vector<Sample> GetSamples() const;
    std::size_t GetHeapNodeCount() const { return m_heapNodes; }

    std::int32_t m_fullScale = 0;
    std::int32_t m_window = 15;  // seconds
    bool m_colourMode = false;
    std::int32_t m_minimum = 0;
    std::int32_t m_maximum = 0;
    std::int32_t m_mean = 0;
    std::int32_t m_drawX = 0;
    std::int32_t m_drawY = 0;
    std::int32_t m_drawWidth = 0;
    std::int32_t m_drawHeight = 0;

private:
    struct Node {
        Sample sample;
        Node* older = nullptr;
        Node* newer = nullptr;
        bool onHeap = false;
    };

    Node* NewNode();
    void FreeNode(Node* node);
    // Removes every node older than keep.
    void DropOlderThan(Node* keep);

    std::array<Node, kInlineNodes> m_pool;
    Node* m_free = nullptr;
    Node* m_oldest = nullptr;
    Node* m_newest = nullptr;
    std::size_t m_size = 0;
    std::size_t m_heapNodes = 0;
    std::uint64_t m_count = 0;
    std::vector<std::int32_t> m_columns;  // kept between draws
};

}  // namespace kor::graphics
