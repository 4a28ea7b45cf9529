#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace kor::graphics {

// Places rectangles in one atlas page: a list of free rectangles, a best-fit choice among them and
// a guillotine split of the chosen one. Owned by its page; not thread-safe.
class AtlasRectPacker {
public:
    struct Rect {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };

    // A page of width x height texels, all free. The first placed rectangle gets id lastId + 1
    // (sprite pages start from -1, so their first id is 0).
    AtlasRectPacker(std::int32_t width, std::int32_t height, std::int32_t lastId = 0);

    // Finds room for width x height, records it under the next id and returns true with both
    // outputs filled. False, with the outputs and the packer unchanged, when no free rectangle is
    // large enough or either size is below 1.
    bool Allocate(std::int64_t& id, Rect& rect, std::int32_t width, std::int32_t height);

    // Gives the rectangle placed under id back: it goes to the front of the free list (so it wins
    // ties of fit), unmerged. False when no rectangle has that id.
    bool Free(std::int64_t id);

    // Texels not yet handed out; 64 bits, so a large page cannot overflow it.
    std::int64_t GetFreeArea() const { return m_freeArea; }
    std::int32_t GetLastId() const { return m_lastId; }
    const std::vector<Rect>& GetFreeRects() const { return m_freeRects; }
    const std::map<std::int64_t, Rect>& GetPlacedRects() const { return m_placed; }

private:
    std::int64_t m_freeArea = 0;
    std::int32_t m_lastId = 0;
    std::vector<Rect> m_freeRects;
    std::map<std::int64_t, Rect> m_placed;
};

}  // namespace kor::graphics
