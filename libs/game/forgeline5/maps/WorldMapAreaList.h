#pragma once

#include "content/kx5/LoadResult.h"
#include "game/forgeline5/maps/WorldMapArea.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor {
class Kx5Client;
}

namespace kor::game {

// The world-map areas, decoded once at start-up from groups 0 (details) and 1 (layout) of the
// area archive, in the order of group 0's file list. Owned by the world holder; the world map,
// the minimap and the map commands read it. Main thread.
class WorldMapAreaList {
public:
    // content may be null (then Load answers Ready with no areas).
    explicit WorldMapAreaList(Kx5Client* content = nullptr) : m_content(content) {}
    WorldMapAreaList(const WorldMapAreaList&) = delete;
    WorldMapAreaList& operator=(const WorldMapAreaList&) = delete;

    void SetContent(Kx5Client* content) { m_content = content; }

    // Called every tick of start-up until Ready; Pending while files are on their way. Never waits
    // for ever: a missing archive, a file the store answers Failed for, an area without a layout
    // partner or a file that does not decode leaves that area absent (logged), and the load
    // finishes.
    const LoadResult& Load();
    // Whether Load has answered Ready.
    bool IsLoaded() const { return m_loaded; }

    // The first visible area, in list order, with a source rectangle holding (x, y); the level is
    // not compared. Null when none.
    const WorldMapArea* FindAt(std::int32_t x, std::int32_t y) const;
    // The first area with the id; null when none.
    const WorldMapArea* FindById(std::int32_t id) const;
    WorldMapArea* FindById(std::int32_t id);

    std::size_t GetCount() const { return m_areas.size(); }
    WorldMapArea& GetArea(std::size_t index) { return *m_areas[index]; }
    const WorldMapArea& GetArea(std::size_t index) const { return *m_areas[index]; }

    // Destroys every area; the next Load starts again.
    void Clear();

private:
    Kx5Client* m_content;
    std::vector<std::unique_ptr<WorldMapArea>> m_areas;
    bool m_loaded = false;
};

}  // namespace kor::game
