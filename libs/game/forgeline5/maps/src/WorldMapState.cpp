/*
 * Holds the world map's view state apart from loading: area selection, zoom, scroll limits,
 * flashing and the filters that disable text sizes, types, categories and elements. SelectArea
 * switches areas and calls Reset, which puts the load stage back to 0 so that LoadMapData starts
 * over. Flash entries live in two lists sorted by key, filled by StartFlash and counted down by
 * StepFlashTimers. Filter setters ignore out-of-range indices and zero m_lastRefreshMs when they
 * change a flag.
 */
#include "game/forgeline5/maps/WorldMapState.h"

#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"

#include <algorithm>
#include <cmath>

namespace kor::game {

// Maps 25 to 200 percent linearly onto zoom 2 to 16, clamping first. For 100 percent: 75 / 175 *
// 14 + 2 = 8.
float WorldMapZoomFromPercent(std::int32_t percent)
{
    const std::int32_t clamped = std::min(std::max(percent, 25), 200);
    return static_cast<float>(clamped - 25) / 175.0f * 14.0f + 2.0f;
}

std::int32_t WorldMapPercentFromZoom(float zoom)
{
    // Multiplied before dividing, in double: 8.0 must read back as 100, not 99.999.
    return static_cast<std::int32_t>(std::floor((static_cast<double>(zoom) - 2.0) * 175.0 / 14.0 + 25.0));
}

// Rises and falls in a triangle over one period, peaking near half of 255. With period 30, timer
// 30 gives 0, timer 20 gives 10 * 255 / 30 = 85, and timer 15 gives 127.
std::int32_t WorldMapFlashAlpha(std::int32_t timer, std::int32_t period)
{
    if (period <= 0)
        return 0;
    const std::int32_t phase = timer > period / 2 ? period - timer : timer;
    return phase * 255 / period;
}

WorldMapState::WorldMapState(WorldMapAreaList& areas, WorldMapDefaultsSource defaults, Kx5Client* content,
                             WorldMapResources* resources)
    : m_areas(areas),
      m_defaults(std::move(defaults)),
      m_content(content),
      m_resources(resources),
      m_disabledElements(kElementIdSpace, 0)
{
    BuildTileShapeMasks(m_tileMasks);
}

WorldMapState::~WorldMapState() = default;

// Drops what was loaded for the area but keeps the selection, the zoom and the filters. Fonts do
// not depend on the area, so they go only on request.
void WorldMapState::Reset(bool releaseFonts)
{
    m_flashingElements.clear();
    m_flashingCategories.clear();
    chunkOpen.clear();
    pendingScenery.clear();
    processedScenery = 0;
    visibleChunks.clear();
    elementIcons.clear();
    overlays.clear();
    tiles.clear();
    baseImage = WorldMapImage();
    baseSquaresAcross = 0;
    baseSquaresDown = 0;
    squareHidden.clear();
    chunkSceneryIcons = {};
    chunkWallLines = {};
    chunkCoverage = {};
    m_loadStage = 0;
    visibleWidth = 0;
    visibleHeight = 0;
    if (releaseFonts) {
        for (auto& row : m_fonts)
            row.fill({});
    }
    m_listingCursor = -1;
    overviewImage = WorldMapImage();
    resolvedElements.clear();
    m_lastRefreshMs = 0;
}

void WorldMapState::SelectArea(std::int32_t areaId, std::int32_t x, std::int32_t y, bool usePosition)
{
    const WorldMapDefaults* defaults = m_defaults ? m_defaults() : nullptr;
    // Without defaults nothing changes, not even the requested position.
    if (!defaults)
        return;
    const WorldMapArea* area = m_areas.FindById(areaId);
    if (area && area != m_selectedArea) {
        const std::int32_t previous = m_selectedAreaId;
        m_selectedArea = area;
        m_selectedAreaId = area->GetId();
        m_isDefaultArea = defaults->defaultAreaId == area->GetId();
        // Reset is tied to the id, not the pointer: a different object with the same id replaces
        // the old one without discarding loaded data.
        if (m_selectedAreaId != previous)
            Reset(false);
    }
    // Recorded even when the area is unchanged or unknown. SetUpView reads these in stage 1 and
    // clears them.
    useRequestedPosition = usePosition;
    requestedX = x;
    requestedY = y;
}

std::int32_t WorldMapState::GetLoadPercent() const
{
    // Indexed by load stage. The jump from 20 to 50 belongs to stage 2, the map data.
    static constexpr std::array<std::int32_t, 9> kPercent{0, 10, 20, 50, 60, 70, 80, 90, 100};
    if (m_loadStage < 0 || m_loadStage >= static_cast<std::int32_t>(kPercent.size()))
        return 0;
    return kPercent[static_cast<std::size_t>(m_loadStage)];
}

// When the current centre is out of range, its target is moved with it, so the view does not keep
// heading outside. For a width of 128, a centre of 200 sets both to 128.
void WorldMapState::ClampScroll()
{
    const auto clamp = [](std::int32_t& current, std::int32_t& target, std::int32_t size) {
        if (current < 0)
            current = target = 0;
        else if (current > size)
            current = target = size;
    };
    clamp(centreX, targetCentreX, viewWidth);
    clamp(centreY, targetCentreY, viewHeight);
}

std::vector<WorldMapState::FlashEntry>& WorldMapState::Flashing(FlashList list)
{
    return list == FlashList::Elements ? m_flashingElements : m_flashingCategories;
}

const std::vector<WorldMapState::FlashEntry>& WorldMapState::GetFlashing(FlashList list) const
{
    return list == FlashList::Elements ? m_flashingElements : m_flashingCategories;
}

// One step for every entry in the list. A timer that runs out either starts the next flash or
// removes the entry: 3 flashes with period 30 last 90 steps.
void WorldMapState::StepFlashTimers(FlashList which)
{
    std::vector<FlashEntry>& list = Flashing(which);
    std::erase_if(list, [this](FlashEntry& entry) {
        if (--entry.timer > 0)
            return false;
        // While m_flashForever is set the count keeps falling, even below 1, so once it is cleared
        // such an entry ends with its current flash.
        if (entry.flashesLeft > 1 || m_flashForever) {
            --entry.flashesLeft;
            entry.timer = m_flashPeriod;
            return false;
        }
        return true;
    });
}

// The list stays sorted by key, which the binary search relies on. An element or category already
// flashing is restarted with full count and timer instead of being entered twice.
void WorldMapState::StartFlash(std::vector<FlashEntry>& list, std::int32_t key)
{
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [](const FlashEntry& entry, std::int32_t k) { return entry.key < k; });
    const FlashEntry entry{key, m_flashCount, m_flashPeriod};
    if (it != list.end() && it->key == key)
        *it = entry;
    else
        list.insert(it, entry);
}

void WorldMapState::FlashElement(std::int32_t elementId)
{
    StartFlash(m_flashingElements, elementId);
}

void WorldMapState::FlashCategory(std::int32_t category)
{
    StartFlash(m_flashingCategories, category);
}

void WorldMapState::SetZoomPercent(std::int32_t percent)
{
    targetZoom = WorldMapZoomFromPercent(percent);
    // Only the target zoom changes here. When it differs from the current zoom, the scroll target
    // is pinned to the current centre, which drops any scroll still under way.
    if (targetZoom != zoom) {
        targetCentreX = centreX;
        targetCentreY = centreY;
    }
}

void WorldMapState::SetTextSizeDisabled(std::int32_t size, bool disabled)
{
    if (size < 0 || size >= kTextSizes)
        return;
    m_textSizeDisabled[static_cast<std::size_t>(size)] = disabled;
    m_lastRefreshMs = 0;
}

bool WorldMapState::IsTextSizeDisabled(std::int32_t size) const
{
    return size >= 0 && size < kTextSizes && m_textSizeDisabled[static_cast<std::size_t>(size)];
}

void WorldMapState::SetTypeDisabled(std::int32_t type, bool disabled)
{
    if (type < 0 || type >= kTypes)
        return;
    m_typeDisabled[static_cast<std::size_t>(type)] = disabled;
    m_lastRefreshMs = 0;
}

bool WorldMapState::IsTypeDisabled(std::int32_t type) const
{
    return type >= 0 && type < kTypes && m_typeDisabled[static_cast<std::size_t>(type)];
}

void WorldMapState::SetCategoryDisabled(std::int32_t category, bool disabled)
{
    // Categories have no fixed range, so flags sit in a map and any key is accepted; one never set
    // reads as enabled.
    m_disabledCategories[category] = disabled;
    m_lastRefreshMs = 0;
}

bool WorldMapState::IsCategoryDisabled(std::int32_t category) const
{
    const auto it = m_disabledCategories.find(category);
    return it != m_disabledCategories.end() && it->second;
}

void WorldMapState::SetElementDisabled(std::int32_t elementId, bool disabled)
{
    // The upper bound follows the array's current size, so ids accepted before a load may be
    // refused once RequestResources has sized it to the element count.
    if (elementId < 0 || static_cast<std::size_t>(elementId) >= m_disabledElements.size())
        return;
    m_disabledElements[static_cast<std::size_t>(elementId)] = disabled ? 1 : 0;
    m_lastRefreshMs = 0;
}

bool WorldMapState::IsElementDisabled(std::int32_t elementId) const
{
    return elementId >= 0 && static_cast<std::size_t>(elementId) < m_disabledElements.size() &&
           m_disabledElements[static_cast<std::size_t>(elementId)] != 0;
}

void WorldMapState::ClearDisabledElements()
{
    // Flags are zeroed in place; the size stays, since the range checks above depend on it.
    std::fill(m_disabledElements.begin(), m_disabledElements.end(), 0);
}

}  // namespace kor::game
