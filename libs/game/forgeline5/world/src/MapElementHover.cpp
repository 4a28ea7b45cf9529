/*
 * Tests a pointer position against the enabled map elements in turn, adds menu entries for those
 * under it, and turns changes of each entry's hovered mark into start and end triggers. After the
 * walk, one more trigger runs for the last element found hovered.
 */
#include "game/forgeline5/world/MapElementHover.h"

#include "game/forgeline5/config/MapTypes.h"

namespace kor::game {
namespace {

constexpr std::int32_t kOptionCount = 5;

}  // namespace

bool MapElementHover::Update(std::vector<MapElementEntry>& elements, std::int32_t x, std::int32_t y)
{
    if (elements.empty())
        return false;
    // A trigger may change the list (scripts rebuild the map's elements): walk it by index and
    // remember the last hovered element by id.
    std::int32_t lastId = -1;
    std::int32_t lastCategory = -1;
    bool any = false;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // A copy, because a trigger may rebuild the list and leave a reference dangling.
        const MapElementEntry entry = elements[i];
        if (entry.disabled)
            continue;
        const shared_ptr<config::MapElementType> element = m_sides.GetElement(entry.elementId);
        const std::int32_t category = element ? element->valueA : -1;
        // The sums are 64-bit so that they cannot overflow. Both edges count as inside: x = 10
        // with width 20 takes 10 to 30.
        const std::int64_t right = static_cast<std::int64_t>(entry.x) + entry.width;
        const std::int64_t bottom = static_cast<std::int64_t>(entry.y) + entry.height;
        if (x >= entry.x && x <= right && y >= entry.y && y <= bottom) {
            if (element)
                for (std::int32_t option = kOptionCount; option >= 1; --option) {
                    const auto index = static_cast<std::size_t>(option - 1);
                    if (index < element->options.size() && !element->options[index].empty())
                        m_sides.AddMenuEntry(element->options[index], element->text, option, entry.elementId,
                                             category);
                }
            if (!entry.hovered) {
                elements[i].hovered = 1;
                m_sides.RunTrigger(kHoverStart, entry.elementId, category, x, y);
                // The start trigger may have removed this entry or cleared its mark; the element
                // then does not count as hovered.
                if (i >= elements.size() || !elements[i].hovered)
                    continue;
            }
            lastId = entry.elementId;
            lastCategory = category;
            any = true;
        } else if (entry.hovered) {
            elements[i].hovered = 0;
            m_sides.RunTrigger(kHoverEnd, entry.elementId, category, x, y);
        }
    }
    if (any)
        m_sides.RunTrigger(kHover, lastId, lastCategory, x, y);
    return any;
}

}  // namespace kor::game
