#pragma once

#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/entities/Entity.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::opcode {

// A tile as scripts pass it: level << 28 | x << 14 | z, with 14-bit tile coordinates and the level
// in bits 28 and 29; -1 names no tile.
struct TileCoordinate {
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t z = 0;
};

// A subject location: a scenery object of its own or a member of a scenery batch.
inline bool IsLocation(const game::Entity* entity)
{
    return entity && (entity->GetKind() == static_cast<std::int8_t>(game::EntityKind::Scenery) ||
                      entity->GetKind() == static_cast<std::int8_t>(game::EntityKind::SceneryGroupInstance));
}

inline constexpr std::int32_t kNoCoordinate = -1;
inline constexpr std::int32_t kTileSize = 512;

inline std::int32_t PackTileCoordinate(const TileCoordinate& tile)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(tile.level) & 3u) << 28 |
                                     (static_cast<std::uint32_t>(tile.x) & 0x3FFFu) << 14 |
                                     (static_cast<std::uint32_t>(tile.z) & 0x3FFFu));
}

inline std::optional<TileCoordinate> UnpackTileCoordinate(std::int32_t packed)
{
    if (packed == kNoCoordinate)
        return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(packed);
    return TileCoordinate{static_cast<std::int32_t>(bits >> 28 & 3u), static_cast<std::int32_t>(bits >> 14 & 0x3FFFu),
                          static_cast<std::int32_t>(bits & 0x3FFFu)};
}

// The tile of an entity: its level and its fine position divided by 512, truncated.
inline std::int32_t EntityTileCoordinate(const game::Entity& entity)
{
    const math::Vector3 position = entity.GetPosition();
    return PackTileCoordinate({entity.GetLevel(), static_cast<std::int32_t>(position.x / kTileSize),
                               static_cast<std::int32_t>(position.z / kTileSize)});
}

// One stack of a ground item pile, in display order.
struct PileEntryView {
    std::int32_t itemId = 0;
    std::int32_t count = 0;
};

// What the ground options of an item read of its definition.
struct GroundItemDefinitionView {
    std::string name;
    // Ground options 1 to 6 (empty: none).
    std::array<std::string, 6> options{};
};

// The view a world is drawn with: the view-projection and view matrices (row vectors) and the game
// view's viewport {x, y, width, height} in screen pixels; present false: no world view (the viewport
// alone counts).
struct WorldViewSnapshot {
    bool present = false;
    math::Matrix4 viewProjection;
    math::Matrix4 view;
    std::array<float, 4> viewport{};
};

// The screen rectangle an entity kept when it was last drawn.
struct EntityScreenRect {
    bool valid = false;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
    float margin = 0.0f;
};

// The square a cube covers on screen: its centre (y from the bottom) and radius; none when unseen.
struct ScreenCircle {
    float x = 0.0f;
    float y = 0.0f;
    float radius = 0.0f;
};

// The square a cube of half-width halfWidth around centre covers in a view: the box of its eight
// corners on screen, its centre (y from the viewport's bottom) and half its longer side; none
// without a view, when a corner lies behind the camera or when the box misses the viewport.
// The screen box {left, top, right, bottom} (y from the viewport's top) of the eight corners of the
// world box from min to max; none as for CubeScreenCircle.
std::optional<std::array<float, 4>> BoxOnScreen(const WorldViewSnapshot& view, const math::Vector3& min,
                                                const math::Vector3& max);
std::optional<ScreenCircle> CubeScreenCircle(const WorldViewSnapshot& view, const math::Vector3& centre,
                                             float halfWidth);
// The rectangle of a location that kept none: its model's box in the world, as it covers the view
// (no margin); not valid for an empty box or one the view does not show whole in front of it.
EntityScreenRect LocationBoxScreenRect(const WorldViewSnapshot& view, const math::AABB& worldBox);

// The world view's reveal: mode 0 idle, 1 growing (48,000 units a second up to 8,000), 2 shrinking
// (16,000 a second; idle again at 0); and a second switch, on at first.
struct WorldViewReveal {
    static constexpr float kGrowth = 48000.0f;
    static constexpr float kShrink = 16000.0f;
    static constexpr float kLimit = 8000.0f;

    std::int32_t mode = 0;
    float radius = 0.0f;
    bool viewSwitch = true;

    void Advance(float seconds)
    {
        if (mode == 1) {
            radius = radius + kGrowth * seconds < kLimit ? radius + kGrowth * seconds : kLimit;
        } else if (mode == 2) {
            radius -= kShrink * seconds;
            if (radius <= 0.0f) {
                radius = 0.0f;
                mode = 0;
            }
        }
    }
};

// The world as the subject and screen-position commands reach it: the locations, item piles, NPCs
// and players of the current world, the item definitions and the world views. The client answers
// over its world holder and lists; tests script it. Main thread.
class SubjectSide {
public:
    virtual ~SubjectSide() = default;

    // The live location of a definition id on a tile of the current world; empty when none.
    virtual shared_ptr<game::Entity> FindLocation(std::int32_t locationId, const TileCoordinate& tile) = 0;
    // The name in a location's definition; none when its definition is not there.
    virtual std::optional<std::string> LocationName(const game::Entity& location) = 0;
    // The piles on the tile's level within radius tiles (squared) that hold the item (any: -1),
    // nearest first.
    virtual std::vector<shared_ptr<game::Entity>> PilesNear(const TileCoordinate& tile, std::int32_t radius,
                                                            std::int32_t itemId) = 0;
    // The pile on a tile of the current world; empty when none.
    virtual shared_ptr<game::Entity> PileOnTile(const TileCoordinate& tile) = 0;
    // The player at an index of the player list; empty when none.
    virtual shared_ptr<game::Entity> PlayerAtIndex(std::int32_t index) = 0;
    // Whether the entity is still in its world.
    virtual bool IsAlive(const game::Entity& entity) = 0;
    // A pile's entries; empty for any other entity.
    virtual std::vector<PileEntryView> PileEntries(const game::Entity& pile) = 0;
    // The item's definition; none while the definitions are not loaded or the item has no data.
    virtual std::optional<GroundItemDefinitionView> GroundItem(std::int32_t itemId) = 0;
    // The language's attack and examine words.
    virtual std::array<std::string, 2> OptionWords() = 0;
    // Starts walking to a pile (to the entity while it lives, else to the fine point).
    virtual void WalkToPile(const shared_ptr<game::Entity>& pile, std::int32_t level, std::int32_t fineX,
                            std::int32_t fineZ) = 0;

    // An NPC's name through the text filter ("" without one); a player's name with its title.
    virtual std::string NpcName(const game::Entity& npc) = 0;
    virtual std::string PlayerDisplayName(const game::Entity& player) = 0;
    // The entity reference the local player record holds; none without a local player.
    virtual std::optional<game::EntityRef> LocalPlayerRef() = 0;
    // A character's height value (its animation set's, else its definition's, else 200).
    virtual std::int32_t CharacterHeight(const game::Entity& character) = 0;

    // The view of the world an entity belongs to (null: the current world).
    virtual WorldViewSnapshot WorldView(const game::Entity* entity) = 0;
    // The ground height of the current world at a level and fine point; none when not known.
    virtual std::optional<float> GroundHeight(std::int32_t level, float fineX, float fineZ) = 0;
    // The kept screen rectangle of an entity; a location without one is measured from its model's
    // box in the current view.
    virtual EntityScreenRect ScreenRect(const game::Entity& entity) = 0;
    // The square a cube around a centre covers in the current view; none when not visible.
    virtual std::optional<ScreenCircle> CubeOnScreen(const math::Vector3& centre, float halfWidth) = 0;
    // The active camera's horizontal direction (x, z) as the camera reports it; none while it has
    // no target.
    virtual std::optional<std::array<float, 2>> CameraDirection() = 0;

    // The world view's reveal and switch; null without a world view holder.
    virtual WorldViewReveal* Reveal() = 0;
    // Hands two ids to the fading-object list.
    virtual void SetFadingIds(std::int32_t first, std::int32_t second) = 0;
};

}  // namespace kor::opcode
