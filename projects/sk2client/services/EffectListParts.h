#pragma once

#include "game/forgeline5/entities/HintMarker.h"
#include "game/forgeline5/entities/Projectile.h"
#include "game/forgeline5/entities/SpotAnimList.h"
#include "game/forgeline5/entities/TilePath.h"
#include "game/forgeline5/entities/WorldMarker.h"
#include "game/forgeline5/entities/moving/PathingEntity.h"
#include "sk2client/services/ClientSpotAnimServices.h"
#include "sk2client/hud/WorldSpaceHud.h"
#include "sk2client/services/GameSubsystem.h"

#include <cstddef>
#include <map>
#include <set>
#include <memory>
#include <string>

namespace kor {

class ShellHost;

namespace game {
class SpriteSetCache;
class World;
}  // namespace game

namespace graphics {
class AssetModel;
class GuiCanvas;
}  // namespace graphics

// The neighbours the server-placed effects reach, as far as the program has them: the world and
// its ground and tile flags come from part WorldHolder, NPCs from part NpcMap, players and the local
// player from part PlayerSlots, the time from the host. Projectile graphics take their effect
// definition and model from the definition lists; path, companion and marker models are model files
// the interface's model sources fetch and decode; each drawn model is its effect's own copy. Marker
// icons are sprite sets of the sprite archive. Roof levels and the roof search come from the
// current world. Spot animations are made as entities once the spot-animation part gives its
// services. Main thread.
class ClientEffectEnvironment final : public game::ProjectileEnvironment,
                                      public game::TilePathEnvironment,
                                      public game::HintEnvironment,
                                      public game::WorldMarkerEnvironment,
                                      public game::SpotAnimEnvironment {
public:
    explicit ClientEffectEnvironment(ShellHost& host) : m_host(host) {}

    shared_ptr<game::WorldServices> GetCurrentWorld() override;
    game::Entity* FindNpc(std::uint16_t index) override;
    game::Entity* FindPlayer(std::uint16_t slot) override;
    game::Entity* GetLocalPlayer() override;
    // 0 without a world or outside its loaded squares.
    std::int32_t GetGroundHeight(std::int32_t level, float x, float z) override;
    // One level up on a bridge tile.
    std::int32_t GetGroundLevelAt(const game::SceneObject& object, const math::Vector3& worldPosition) override;
    std::int32_t FindRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override;
    bool IsRoofSearchOn() override;
    std::int32_t GetVisibleLevelLimit() override { return 3; }
    bool IsInRoofArea(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override;
    // Projectile graphics: the effect definitions, model copies, sequences and groups of the
    // spot-animation services given (none: no graphic loads).
    game::SpotAnimServices* GetGraphicServices() override { return m_spotAnims; }
    math::AABB GetModelBounds(const game::AnimatedModel& model) override;
    // The model joins the tick's animated models, which the game view prepares for animation.
    void ListAnimatedModel(game::AnimatedModel& model) override;
    const game::WorldGroundQuery* GetGroundQuery() override;
    const game::WorldTileFlags* GetTileFlags() override;
    // The interface's model sources exist and the renderer can build models.
    bool CanDecodeModels() override;
    // Path, companion and marker models: the model file of the id from the models archive, decoded.
    const LoadResult& LoadPathModel(std::int32_t id, shared_ptr<game::TilePathModel>& model) override;
    const LoadResult& LoadCompanionModel(std::int32_t id, shared_ptr<game::HintCompanionModel>& model) override;
    std::uint64_t NowMs() override;
    bool IsTerrainLoadedAt(float x, float z) override;
    // The first picture of the sprite set of the id, from the sprite-set cache once it has loaded
    // (no size before).
    shared_ptr<game::MarkerIcon> GetIcon(std::int32_t spriteId) override;
    const LoadResult& LoadModel(std::int32_t modelId, shared_ptr<game::MarkerModel>& model) override;
    std::uint64_t NowSeconds() override { return NowMs() / 1000; }
    // Spot animation entities from their pool; none without the spot animations' services.
    game::SpotAnimation* Make(graphics::SceneNode* node, shared_ptr<game::WorldServices> world,
                              const game::SpotAnimParams& params, const game::SpotAnimOptions& options,
                              game::EntityRef) override;
    void Release(game::SpotAnimation* animation) override;
    void SetSpotAnimServices(game::SpotAnimServices* services) { m_spotAnims = services; }
    bool HasRestartFlag(std::int32_t) override { return false; }
    std::int32_t GetSequencePriority(std::int32_t) override { return -1; }
    // Moving entities carry slots of their own.
    game::SpotAnimSlots* GetSlots(game::Entity& entity) override { return dynamic_cast<game::PathingEntity*>(&entity); }

    // What this environment's models show, named in the log line written when the game view first
    // draws one ("effects: the game view draws a <kind>").
    void SetDrawnKind(const char* kind) { m_drawn.kind = kind; }
    // Models submitted to a view since the start.
    std::uint64_t GetDrawnModels() const { return m_drawn.submitted; }

    struct DrawnModels {
        const char* kind = "model";
        std::uint64_t submitted = 0;
    };

private:
    game::World* CurrentWorld() const;
    // The model file of the id, decoded and finished for drawing: Ready with the model, Pending
    // while the file loads or the renderer cannot build models, Failed without a file or a model.
    const LoadResult& DecodeModelFile(std::int32_t id, shared_ptr<graphics::AssetModel>& model);

    ShellHost& m_host;
    game::SpotAnimServices* m_spotAnims = nullptr;
    DrawnModels m_drawn;
};

// Part Projectiles: the client's projectile list; a main-state change clears it. Each graphic is
// its effect's model and sequence as spot animations show them, its own copy of the model.
class ProjectilesPart final : public GameSubsystem {
public:
    explicit ProjectilesPart(ShellHost& host)
        : m_environment(host), m_graphics(host, m_environment, "projectile", "projectile attachment"), m_list(m_environment)
    {
        m_environment.SetSpotAnimServices(&m_graphics);
    }
    void OnMainStateChange(std::int32_t, std::int32_t) override { m_list.Clear(); }
    game::ProjectileList& GetList() { return m_list; }

private:
    ClientEffectEnvironment m_environment;
    ClientSpotAnimServices m_graphics;
    game::ProjectileList m_list;
};

// Part FixedHolderA: the hint slots; a main-state change clears them.
class HintSlotsPart final : public GameSubsystem {
public:
    explicit HintSlotsPart(ShellHost& host) : m_environment(host), m_slots(m_environment)
    {
        m_environment.SetDrawnKind("hint companion");
    }
    void OnMainStateChange(std::int32_t, std::int32_t) override { m_slots.Clear(); }
    game::HintMarkerSlots& GetSlots() { return m_slots; }

private:
    ClientEffectEnvironment m_environment;
    game::HintMarkerSlots m_slots;
};

// Part FixedHolderB: the tile-path slots; a main-state change clears them.
class TilePathSlotsPart final : public GameSubsystem {
public:
    explicit TilePathSlotsPart(ShellHost& host) : m_environment(host), m_slots(m_environment)
    {
        m_environment.SetDrawnKind("tile path");
    }
    void OnMainStateChange(std::int32_t, std::int32_t) override { m_slots.Clear(); }
    game::TilePathSlots& GetSlots() { return m_slots; }

private:
    ClientEffectEnvironment m_environment;
    game::TilePathSlots m_slots;
};

// Part FadingObjects: the world markers; a main-state change resets them.
class WorldMarkersPart final : public GameSubsystem {
public:
    // The sprite-set cache's slot of the walk destination's flag.
    static constexpr std::size_t kWalkFlagSlot = 4;

    explicit WorldMarkersPart(ShellHost& host) : m_environment(host), m_list(m_environment)
    {
        m_environment.SetDrawnKind("walk marker");
    }
    void OnMainStateChange(std::int32_t, std::int32_t) override { m_list.Reset(); }
    game::WorldMarkerList& GetList() { return m_list; }
    // The look the scripts give the markers: the icon's sprite set and the model (a negative id
    // drops that one). It holds from then on, over the default look.
    void SetScriptedLook(std::int32_t spriteId, std::int32_t modelId);
    // Until a script gives them a look, the markers show the walk destination's flag, the set the
    // default ids name for it (none before they are taken over), and no model.
    void TakeDefaultLook(const game::SpriteSetCache* sets);

private:
    ClientEffectEnvironment m_environment;
    game::WorldMarkerList m_list;
    bool m_scriptedLook = false;
};

// Part SpotAnims: the spot-animation list; it follows the main state and a graphics rebuild.
class SpotAnimsPart final : public SpotAnimListPart {
public:
    explicit SpotAnimsPart(ShellHost& host) : m_environment(host), m_services(host, m_environment), m_list(m_environment)
    {
        m_environment.SetSpotAnimServices(&m_services);
    }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_list.OnMainStateChanged(oldState, newState);
    }
    void MarkForRebuild() override { m_list.MarkForRebuild(); }
    game::SpotAnimList& GetList() { return m_list; }

private:
    ClientEffectEnvironment m_environment;
    ClientSpotAnimServices m_services;
    game::SpotAnimList m_list;
};

// The icons over the game view, drawn by the 2-D renderer after the HUD: the hints' (picture
// icon index of the set in the sprite-set cache's slot kHintIconSlot, its top centred on the
// anchor) and the world markers' (300 units above the marker, pulsing and fading). A point off the
// view or behind the camera, a hint blinking off and a picture not loaded draw nothing.
class EffectIconPass {
public:
    static constexpr std::size_t kHintIconSlot = 8;
    static constexpr float kMarkerIconRise = 300.0f;

    EffectIconPass(const HudSceneView& view, const WorldSpaceHud::Rect& rect) : m_view(view), m_rect(rect) {}
    // cycle: the client cycle (blinks); nowMs: the client's millisecond time (pulse and fade).
    void Draw(ShellHost& host, graphics::GuiCanvas& canvas, std::uint32_t cycle, std::uint64_t nowMs) const;
    void DrawHints(game::HintMarkerSlots& hints, game::SpriteSetCache& sets, graphics::GuiCanvas& canvas,
                   std::uint32_t cycle) const;
    void DrawMarkers(game::WorldMarkerList& markers, graphics::GuiCanvas& canvas, std::uint64_t nowMs) const;

private:
    const HudSceneView& m_view;
    WorldSpaceHud::Rect m_rect;
};

// The part of one of the five kinds above; null for any other kind.
SubsystemHandle MakeEffectListPart(ClientPart part, ShellHost& host);

// How many server-placed effects the program holds (a missing part counts 0).
struct EffectListCounts {
    std::size_t projectiles = 0;
    std::size_t spotAnims = 0;
    std::size_t spotAnimRecords = 0;
    std::size_t worldMarkers = 0;
    std::int32_t hints = 0;
    std::int32_t tilePaths = 0;

    static EffectListCounts Of(ShellHost& host);
    bool operator==(const EffectListCounts&) const = default;
};

// The effect lists' counts written to the log when they change from one tick to the next.
class EffectListCountLog {
public:
    // The line written, or empty when the counts are those of the last call.
    std::string Note(const EffectListCounts& counts);

private:
    EffectListCounts m_last;
};

}  // namespace kor
