#pragma once

#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/entities/Entity.h"
#include "ui/minimenu/GameViewWorld.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kor::config {
class NpcType;
}
namespace kor::graphics {
class Model;
}
namespace kor::game {
class SceneryEntity;
class SceneryBatchGroup;
class Npc;
class PathingEntity;
class Player;
class PathingEntity;
class World;
}  // namespace kor::game

namespace kor {

class KeptPickShape;
struct KeptModelPick;
class MovingEntityModel;
class ShellHost;

// The pick shape of a standing NPC or player without a model: a capsule from its feet to the HUD's
// head height (PathingHudEntity::kHeight per tile of size) projected through viewProjection into a
// target of width x height pixels, y from the bottom, its radius a third of its length (at least 2
// pixels). None when either end lies behind the camera or before its near plane, or the projection
// is not finite.
std::optional<game::SceneObject::ScreenShape> StandingPickShape(const math::Vector3& feet, std::int32_t size,
                                                                const math::Matrix4& viewProjection,
                                                                std::int32_t width, std::int32_t height);

// The pick shape of an NPC or player drawn with a model: the upright capsule of its node's world box
// (the box's vertical centre line, its radius half the box's wider side at the nearer end) in a
// target of width x height pixels, y from the bottom. None for an empty box, or when an end lies
// behind the camera or before its near plane.
std::optional<game::SceneObject::ScreenShape> ModelPickShape(const math::AABB& box, const math::Matrix4& projection,
                                                             const math::Matrix4& viewProjection, std::int32_t width,
                                                             std::int32_t height);

// Keeps the pick shape of an NPC or player (kept) for the pointer query in a view of width x height
// pixels: drawn with a model (its node has bounds), the model's pick shape and, once the model is
// ready, its triangles at the entity's model matrix, which the query's precise test picks by;
// otherwise its standing shape. Answers whether it has a shape.
bool KeepMovingEntityPick(game::PathingEntity& entity, KeptPickShape& kept, MovingEntityModel& model,
                          const math::Matrix4& projection, const math::Matrix4& viewProjection, std::int32_t width,
                          std::int32_t height);

using PickOutline = std::vector<std::array<float, 2>>;

// The screen outline of a world box in a view of width x height pixels, y from the bottom: the
// convex hull of its eight projected corners, counter-clockwise. None for an empty box, or when a
// corner lies behind the camera or does not project to finite pixels.
std::optional<PickOutline> ProjectedBoxOutline(const math::AABB& box, const math::Matrix4& viewProjection,
                                               std::int32_t width, std::int32_t height);

// The world ray under a pixel of a view of width x height pixels, y from the bottom: from the near
// plane (origin) to the far plane (origin + direction). None for an empty view or a projection
// without an inverse.
struct PointerRay {
    math::Vector3 origin;
    math::Vector3 direction;
};
std::optional<PointerRay> PointerRayOf(const math::Matrix4& viewProjection, float x, float y, std::int32_t width,
                                       std::int32_t height);

// The triangles of a drawn scenery model for the precise test of a pointer query in a view of
// width x height pixels: the finest level of model placed by matrix (a batch's merged model by its
// group's node, an object's own model by its draw matrix), as posed when it is animated. Null until
// the model has finished uploading or when it has no triangles to read. Main thread.
std::shared_ptr<KeptModelPick> KeepSceneryModelPick(const graphics::Model& model, const math::Matrix4& matrix,
                                                    const math::Matrix4& viewProjection, std::int32_t width,
                                                    std::int32_t height);

// A scenery object as the world's object query tests it: a member of a merged batch or a scenery
// entity with a model of its own, by its world box. Its screen shape is the circle around the box's
// outline; it hides what lies behind it, and its precise test asks whether the point (or the pick
// shape's segment) meets its model's triangles where they are kept (a batch member's: those of its
// key in the merged model), else the outline. Made on the main thread for one query; read by its
// tasks.
class SceneryPickTarget final : public game::SceneObject {
public:
    SceneryPickTarget(std::int8_t kind, std::int32_t level, const math::AABB& box, PickOutline outline);

    bool GetScreenShape(ScreenShape& out) const override;
    math::Vector3 GetPosition() const override { return m_box.Centre(); }
    bool IsOccluder() const override { return true; }
    bool TestOcclusion(const graphics::OcclusionQuery& query) override;

    std::int8_t GetKind() const { return m_pickKind; }
    const math::AABB& GetBox() const { return m_box; }
    // Keeps pick as the triangles the precise test reads, those of the draw ranges of key (-1: all).
    // A key without ranges among them (its part drawn otherwise, as camera-facing quads) keeps none:
    // the outline decides.
    void KeepModelPick(std::shared_ptr<const KeptModelPick> pick, std::int32_t key);

    std::int32_t definitionId = -1;
    std::int32_t tileX = 0;
    std::int32_t tileZ = 0;
    // The object the menu's hover and choice highlight (a batch member's instance; empty: none).
    kor::weak_ptr<game::Entity> highlightTarget;
    // The drawn model's triangles (none: the outline decides) and the key of the draw ranges that
    // are the object's own (-1: all; a batch member's record key in its group's merged model).
    std::shared_ptr<const KeptModelPick> modelPick;
    std::int32_t modelPickKey = -1;
    // Whether the kept triangles are an animated model's, as posed.
    bool posedModelPick = false;

private:
    std::int8_t m_pickKind;
    math::AABB m_box;
    PickOutline m_outline;
    float m_centreX = 0.0f;
    float m_centreY = 0.0f;
    float m_radius = 0.0f;
};

// A menu entity of an NPC, player or ground-item pile that passes the menu's hover and choice on
// to the entity's highlight. Its key is the tick the world's next highlight step runs with (the
// scene's last tick + 1): the menu marks the entity after the scene's tick, and the entity's step
// of the next tick takes the mark as its own. Main thread.
class HighlightedMenuEntity final : public ui::GameViewEntity {
public:
    explicit HighlightedMenuEntity(ShellHost& host) : m_host(host) {}
    void MarkHovered(std::uint32_t tick) override;
    void MarkChosen(std::uint32_t tick) override;

    kor::weak_ptr<game::Entity> target;

private:
    ShellHost& m_host;
};

// The game view's world as the mini menu reads it in the running client: the view of the frame's
// world picture, the current world's ground and tile flags, the NPC list and the player list. The
// entities under the pointer come from the world's object query over the NPCs and players the
// last picture showed, each keeping its pick shape for the game view's size (and its model's
// triangles, when drawn with one) while the query runs, and over the world's interactive scenery
// (the members of merged batches by their world boxes and their own triangles of the merged model,
// the scenery entities with models of their own by their triangles, as posed when animated). Each
// NPC and player keeps one menu entity (by index) while it stays, so
// that one menu build stamps it once.
// Main thread.
class ProgramGameViewWorld final : public ui::GameViewWorld {
public:
    explicit ProgramGameViewWorld(ShellHost& host) : m_host(host) {}

    const ui::MenuSceneView* GetSceneView() override;
    // The ground under a fine point; the lowest height while its square is not ready.
    std::int32_t GetGroundHeight(std::int32_t level, std::int32_t x, std::int32_t z) override;
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override;
    kor::shared_ptr<ui::GameViewEntity> GetLocalPlayer() override;
    void CollectInRect(std::uint32_t tick, const ui::MenuSceneView& view, std::int32_t mouseX, std::int32_t mouseY,
                       std::int32_t width, std::int32_t height,
                       std::vector<kor::shared_ptr<ui::GameViewEntity>>& out) override;
    kor::shared_ptr<ui::GameViewEntity> GetNpcAt(std::size_t position) override;
    void ForEachPlayer(const std::function<void(const kor::shared_ptr<ui::GameViewEntity>&)>& visit) override;
    // An item's menu type from its loaded definition; null while it is not loaded.
    const ui::MenuItemType* FindItemType(std::int32_t itemId) override;
    std::array<std::int32_t, 2> GetItemNameColours() override { return {0xFF9040, 0xFF9040}; }

    // The ground item piles of a level under the pointer (x, y from the top of a view of width x
    // height, projected through viewProjection): a drawn pile through its pick candidate step (its
    // placed models' box holds the pointer), any pile through its tile on the ground (at height 0
    // where it is not loaded). Appended to out, each pile with its items first to last. Pile
    // entities are kept only while their pile stays under the pointer.
    void CollectPiles(std::int32_t level, float x, float y, const math::Matrix4& viewProjection, std::int32_t width,
                      std::int32_t height, std::vector<kor::shared_ptr<ui::GameViewEntity>>& out);

private:
    struct Kept {
        const game::SceneObject* source = nullptr;
        kor::shared_ptr<ui::GameViewEntity> entity;
    };
    game::World* CurrentWorld() const;
    // The menu entity of an NPC or player, refreshed from it (an NPC without a loaded definition has
    // no menu type: it adds no entries).
    // The kept menu entity of an NPC (kind 1) or player (kind 2), made anew when its index holds
    // another entity, with the place, size, level and index both kinds share.
    Kept& KeepMovingEntity(std::unordered_map<std::int32_t, Kept>& kept, game::PathingEntity& source,
                           std::int32_t kind);
    // handle: the entity's shared handle, through which the menu entity reaches its highlight.
    kor::shared_ptr<ui::GameViewEntity> NpcEntity(game::Npc& npc, const shared_ptr<game::SceneObject>& handle);
    kor::shared_ptr<ui::GameViewEntity> PlayerEntity(game::Player& player, const shared_ptr<game::SceneObject>& handle);
    static void KeepHighlightTarget(Kept& kept, const shared_ptr<game::SceneObject>& handle);
    const ui::MenuNpcType* NpcMenuType(std::int32_t definitionId);
    // A new menu entity of a picked scenery object (empty when its type went away).
    kor::shared_ptr<ui::GameViewEntity> SceneryMenuEntity(const SceneryPickTarget& target);
    // The world's frame list: the NPCs and players with a pick shape in a view of width x height,
    // then the scenery targets.
    void KeepFrameShapes(game::World& world, std::int32_t width, std::int32_t height);
    // The scenery targets of the world's interactive scenery seen in a view of width x height: the
    // batch members by their boxes and their parts of the merged model, the objects of their own by
    // their model's triangles once uploaded, before that where the pointer's ray (when known) meets
    // the model.
    void KeepSceneryTargets(game::World& world, std::int32_t width, std::int32_t height);
    // The target made (null: not interactive or not on screen).
    SceneryPickTarget* AddSceneryTarget(std::int8_t kind, std::int32_t level, std::int32_t definitionId,
                                        std::int32_t tileX, std::int32_t tileZ, const math::AABB& box,
                                        std::int32_t width, std::int32_t height);
    // The menu type of an interactive scenery definition (interaction value 1); null while it is not
    // loaded or for other scenery.
    const ui::MenuLocType* LocMenuType(std::int32_t definitionId);


    // What lies under the pointer is logged when it changes.
    void LogUnderPointer(const std::vector<kor::shared_ptr<ui::GameViewEntity>>& found);

    ShellHost& m_host;
    std::string m_underPointer;
    bool m_trianglePickLogged = false;
    // The first batch member and the first animated object picked on their triangles are logged.
    bool m_memberPickLogged = false;
    bool m_posedSceneryPickLogged = false;
    ui::MenuSceneView m_view;
    // The game view's projection of the frame m_view was taken from.
    math::Matrix4 m_projection;
    std::unordered_map<std::int32_t, Kept> m_npcs;
    std::unordered_map<std::int32_t, Kept> m_players;
    std::unordered_map<std::int32_t, ui::MenuNpcType> m_npcTypes;
    std::unordered_map<std::int32_t, ui::MenuItemType> m_itemTypes;
    // Scenery menu types by definition (null: not interactive).
    std::unordered_map<std::int32_t, std::optional<ui::MenuLocType>> m_locTypes;
    std::vector<shared_ptr<SceneryPickTarget>> m_sceneryTargets;
    // The ray under the pointer of the running query.
    std::optional<PointerRay> m_pointerRay;
    // Pile menu entities by tile (level, x, z packed).
    std::unordered_map<std::uint64_t, Kept> m_piles;
    // The frame's pile candidates: room for kPileCandidateRoom, never grown by the piles.
    static constexpr std::size_t kPileCandidateRoom = 32;
    std::vector<shared_ptr<game::Entity>> m_pileCandidates;
    std::vector<shared_ptr<game::SceneObject>> m_picked;
};

}  // namespace kor
