#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::config {
class MapElementType;
}

namespace kor::game {

// A map element as the world-map component lays it out: its rectangle in component coordinates,
// whether the pointer is over it, whether it is skipped, and its definition id.
struct MapElementEntry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t hovered = 0;
    std::uint8_t disabled = 0;
    std::int32_t elementId = -1;
};

// What the hover reaches: the element definitions, the mini menu and the script triggers.
class MapElementHoverSides {
public:
    virtual ~MapElementHoverSides() = default;
    // Null while the definitions are not ready or the element is not loaded.
    virtual shared_ptr<config::MapElementType> GetElement(std::int32_t id) = 0;
    // One mini-menu entry: option 1-5's action, the element id as both values, priority class 3.
    virtual void AddMenuEntry(const std::string& text, const std::string& target, std::int32_t option,
                              std::int32_t elementId, std::int32_t category) = 0;
    virtual void RunTrigger(std::int32_t type, std::int32_t elementId, std::int32_t category, std::int32_t x,
                            std::int32_t y) = 0;
};

// Hit-tests the pointer against the map elements on every mouse update: each element under it adds
// its options to the mini menu; hover start and end run as the pointer enters and leaves, and the
// hover trigger once per update for the last element under it. Main thread.
class MapElementHover {
public:
    static constexpr std::int32_t kHoverStart = 15;
    static constexpr std::int32_t kHoverEnd = 16;
    static constexpr std::int32_t kHover = 17;

    explicit MapElementHover(MapElementHoverSides& sides) : m_sides(sides) {}
    // True when an element is under the pointer.
    bool Update(std::vector<MapElementEntry>& elements, std::int32_t x, std::int32_t y);

private:
    MapElementHoverSides& m_sides;
};

}  // namespace kor::game
