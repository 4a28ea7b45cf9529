/*
 * Carves rectangles out of a page by keeping a list of free pieces and a map of placed ones.
 * Allocate takes one piece from the list, cuts the request from its top-left corner and returns up
 * to two remainders to the list. Free moves a placement back as it was cut, so a large request can
 * fail although the free area would cover it.
 */
#include "graphics/shaders/AtlasRectPacker.h"

#include <algorithm>
#include <cstddef>

namespace kor::graphics {

AtlasRectPacker::AtlasRectPacker(std::int32_t width, std::int32_t height, std::int32_t lastId)
    : m_lastId(lastId)
{
    if (width > 0 && height > 0) {
        m_freeRects.push_back({0, 0, width, height});
        m_freeArea = std::int64_t{width} * height;
    }
}

bool AtlasRectPacker::Allocate(std::int64_t& id, Rect& rect, std::int32_t width, std::int32_t height)
{
    // A zero or negative size would be "placed" without using room, or split a free rectangle
    // into pieces larger than itself.
    if (width < 1 || height < 1)
        return false;

    std::size_t chosen = m_freeRects.size();
    std::int32_t bestLeftover = 0;
    for (std::size_t i = 0; i < m_freeRects.size(); ++i) {
        const Rect& r = m_freeRects[i];
        if (r.width == width && r.height == height) {
            chosen = i;
            break;
        }
        // Negative when the piece is too small in either direction. The strict comparison below
        // keeps the earlier piece on a tie, so list order matters.
        const std::int32_t leftover = std::min(r.width - width, r.height - height);
        if (leftover >= 0 && (chosen == m_freeRects.size() || leftover < bestLeftover)) {
            chosen = i;
            bestLeftover = leftover;
        }
    }
    if (chosen == m_freeRects.size())
        return false;

    // A copy, because the erase below would leave a reference pointing at another element.
    const Rect c = m_freeRects[chosen];
    const std::int32_t dw = c.width - width;
    const std::int32_t dh = c.height - height;
    // The remainder along the larger leftover keeps the chosen rectangle's full extent.
    Rect right, below;
    // For example, 30 x 40 cut from 100 x 50 leaves dw = 70 and dh = 10, so right is 70 x 50 and
    // below is 30 x 10; with the request the areas add up to 5000 again.
    if (dw < dh) {
        right = {c.x + width, c.y, dw, height};
        below = {c.x, c.y + height, c.width, dh};
    } else {
        right = {c.x + width, c.y, dw, c.height};
        below = {c.x, c.y + height, width, dh};
    }
    m_freeRects.erase(m_freeRects.begin() + static_cast<std::ptrdiff_t>(chosen));
    if (dw > 0)
        m_freeRects.push_back(right);
    if (dh > 0)
        m_freeRects.push_back(below);

    ++m_lastId;
    rect = {c.x, c.y, width, height};
    m_placed[m_lastId] = rect;
    m_freeArea -= std::int64_t{width} * height;
    id = m_lastId;
    return true;
}

bool AtlasRectPacker::Free(std::int64_t id)
{
    const auto placed = m_placed.find(id);
    if (placed == m_placed.end())
        return false;
    m_freeRects.insert(m_freeRects.begin(), placed->second);
    m_freeArea += std::int64_t{placed->second.width} * placed->second.height;
    m_placed.erase(placed);
    return true;
}

}  // namespace kor::graphics
