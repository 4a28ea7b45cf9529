#pragma once

#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/maps/WorldMapState.h"
#include "graphics/ui/sprites/Sprite.h"

#include <cstdint>
#include <functional>
#include <map>

namespace kor::config {
class DefinitionManager;
}  // namespace kor::config
namespace kor::game {
class ClientVarStore;
class VarDomainStorage;
}  // namespace kor::game
namespace kor::ui {
class SpriteRequester;
}

namespace kor {

// The world map's fonts, definitions and sprites in the program: fonts from the font cache, map
// elements (config type 36), scenery (type 6, transforms resolved against the client's variables)
// and map icons (type 34) from the definition manager, sprites from the interface sprite cache.
// Every source is asked anew at each call and may be null. Main thread.
class ProgramWorldMapResources final : public game::WorldMapResources {
public:
    static constexpr std::int32_t kSceneryType = 6;
    static constexpr std::int32_t kMapIconType = 34;
    static constexpr std::int32_t kMapElementType = 36;
    // The sprite cache's request flags for the map's sprites.
    static constexpr std::int32_t kSpriteFlags = 2;

    struct Sources {
        std::function<kor::shared_ptr<graphics::Font>(std::int32_t fontId)> fonts;
        std::function<config::DefinitionManager*()> definitions;
        std::function<const config::VariableProvider*()> variables;
        std::function<ui::SpriteRequester*()> sprites;
    };

    explicit ProgramWorldMapResources(Sources sources) : m_sources(std::move(sources)) {}

    kor::shared_ptr<graphics::Font> GetFont(std::int32_t fontId) override;
    std::optional<std::int32_t> GetMapElementCount() override;
    const LoadResult& GetMapElement(std::int32_t id, kor::shared_ptr<config::MapElementType>& out) override;
    const LoadResult& GetSceneryInfo(std::int32_t sceneryId, game::WorldMapSceneryInfo& out) override;
    const LoadResult& ResolveElement(std::int32_t id, kor::shared_ptr<config::MapElementType>& out,
                                     bool& visible) override;
    std::optional<game::WorldMapSprite> GetSprite(std::int32_t spriteId) override;
    bool GetMapIcon(std::int32_t mapIconId, std::int32_t& spriteId, bool& scaleToScenery) override;
    bool GetScenerySize(std::int32_t sceneryId, std::int32_t& sizeX, std::int32_t& sizeY) override;

private:
    // The manager once it has loaded; null before (and without one).
    config::DefinitionManager* RunningManager() const;
    const config::VariableProvider* Variables() const { return m_sources.variables ? m_sources.variables() : nullptr; }

    Sources m_sources;
    std::map<std::int32_t, graphics::SpriteRef> m_sprites;
};

// The client's variables as definitions' conditions and transforms read them: player variables
// (domain 0) from the player store, client variables (domain 2) from the client store, a varbit
// from the store of its base variable's domain; 0 where a store, a definition or a domain is
// missing. The quest points are the player store's cached total. Main thread.
class ClientStoreVariables final : public config::VariableProvider {
public:
    ClientStoreVariables(std::function<game::ClientVarStore*()> playerStore,
                         std::function<game::VarDomainStorage*()> clientStore)
        : m_playerStore(std::move(playerStore)), m_clientStore(std::move(clientStore))
    {
    }

    Variant GetVariable(const config::VarType* type) const override;
    std::int32_t GetVarbit(const config::VarBitType* varbit) const override;
    std::int32_t GetQuestPointTotal() const override;

private:
    game::VarDomainStorage* StoreOf(const config::VarType* type) const;

    std::function<game::ClientVarStore*()> m_playerStore;
    std::function<game::VarDomainStorage*()> m_clientStore;
};

}  // namespace kor
