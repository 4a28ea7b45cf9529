#pragma once

#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/maps/WorldMapState.h"

#include <map>
#include <optional>

namespace kor::game::testing {

// Settable fonts and definitions for the world map's loading. Fonts listed in fonts are handed out
// (ids not listed stay empty, so never load); map elements and scenery answer Ready when listed,
// Pending while pendingAsks lasts, else Failed. Main thread.
class FakeWorldMapResources final : public WorldMapResources {
public:
    kor::shared_ptr<graphics::Font> GetFont(std::int32_t fontId) override
    {
        ++fontAsks;
        const auto it = fonts.find(fontId);
        return it == fonts.end() ? kor::shared_ptr<graphics::Font>() : it->second;
    }
    std::optional<std::int32_t> GetMapElementCount() override { return elementCount; }
    const LoadResult& GetMapElement(std::int32_t id, kor::shared_ptr<config::MapElementType>& out) override
    {
        ++elementAsks;
        if (pendingAsks > 0) {
            --pendingAsks;
            return LoadResult::Pending();
        }
        const auto it = elements.find(id);
        if (it == elements.end())
            return LoadResult::Failed();
        out = it->second;
        return LoadResult::Ready();
    }
    const LoadResult& GetSceneryInfo(std::int32_t sceneryId, WorldMapSceneryInfo& out) override
    {
        const auto it = scenery.find(sceneryId);
        if (it == scenery.end())
            return LoadResult::Pending();
        out = it->second;
        return LoadResult::Ready();
    }

    // A map element definition shown on the world map (or not).
    void AddElement(std::int32_t id, bool shown = true)
    {
        auto element = MakeShared<config::MapElementType>(nullptr, id);
        element->flagA = shown;
        elements[id] = std::move(element);
    }

    std::map<std::int32_t, kor::shared_ptr<graphics::Font>> fonts;
    std::optional<std::int32_t> elementCount = 100;
    std::map<std::int32_t, kor::shared_ptr<config::MapElementType>> elements;
    std::map<std::int32_t, WorldMapSceneryInfo> scenery;
    std::int32_t pendingAsks = 0;
    std::int32_t fontAsks = 0;
    std::int32_t elementAsks = 0;
};

}  // namespace kor::game::testing
