#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kor::graphics {
struct Font;
class TextRenderer;
}  // namespace kor::graphics

namespace kor::game {

// One text the server placed in the world.
struct WorldText {
    std::string text;  // UTF-8, with the text renderer's markup
    std::int32_t level = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;  // fine units (512 a tile); y the height
    std::uint32_t expiryTick = 0;        // removed in the first tick whose number exceeds it
    std::uint32_t colour = 0xFFFFFFFF;   // 0xRRGGBBAA
};

// The current world's matrices, row-major, a point taken as (x, y, z, 1) x view x projection.
struct WorldMatrices {
    std::array<float, 16> projection{};
    std::array<float, 16> view{};
};

// What one frame of drawing reads, looked up once a frame: the labels' font id (-1 before the
// client-wide defaults have loaded), the font of an id (null while it loads) and the current
// world (null: none).
struct WorldTextFrame {
    std::int32_t fontId = -1;
    std::function<graphics::Font*(std::int32_t fontId)> font;
    std::function<const WorldMatrices*()> world;
};

// The server's world text labels in arrival order, oldest first. The first kInlineNodes nodes live
// inside the object and are reused before any heap node is taken; a server cannot grow the list
// past kMaxLabels (the oldest label goes first). Main thread.
class WorldTextList {
public:
    static constexpr std::size_t kInlineNodes = 50;
    static constexpr std::size_t kMaxLabels = 500;

    WorldTextList();
    WorldTextList(const WorldTextList&) = delete;
    WorldTextList& operator=(const WorldTextList&) = delete;
    ~WorldTextList();

    void Add(WorldText label);
    // Removes every label whose expiry tick is below tickNumber.
    void Expire(std::uint32_t tickNumber);
    void Clear();
    // Any change of the main state empties the list.
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);
    // Each label oldest first, so that a later one is drawn over an earlier one. An empty text or
    // a point behind the camera draws nothing this frame; the label stays.
    void Draw(graphics::TextRenderer& renderer, const WorldTextFrame& frame) const;

    std::size_t Size() const { return m_size; }
    std::size_t HeapNodes() const { return m_heapNodes; }
    // The labels, oldest first.
    void ForEach(const std::function<void(const WorldText&)>& visit) const;

private:
    struct Node {
        WorldText label;
        Node* prev = nullptr;
        Node* next = nullptr;
        bool inlineNode = false;
    };
    void Remove(Node* node);

    std::array<Node, kInlineNodes> m_inline;
    std::array<Node*, kInlineNodes> m_freeInline{};
    std::size_t m_freeCount = 0;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    std::size_t m_size = 0;
    std::size_t m_heapNodes = 0;
};

}  // namespace kor::game
