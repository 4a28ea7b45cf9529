#pragma once

#include "game/forgeline5/config/RegionChunkMap.h"
#include "game/forgeline5/net/ScheduledReader.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kor::net {

class ServerConnection;

// A 24-bit packed offset: x in bits 0-10 and y in bits 11-21, each biased by 1023; the flag is bit
// 22 with bit 23 clear.
struct PackedOffset {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool flag = false;

    static PackedOffset Unpack(std::uint32_t value);
    bool operator==(const PackedOffset&) const = default;
};

// A spot animation as the messages give it: where it sits relative to its carrier or tile and how
// it plays (id -1 removes). The client's tick and the sequence-group generation are its owner's.
struct SpotAnimFields {
    std::int32_t slot = 0;
    std::int32_t id = -1;
    std::int32_t height = 0;
    float angle = 0.0f;         // radians, from the angle byte's bits 0-2 in eighths of a turn
    bool angleFlag = false;     // the angle byte's bit 7
    PackedOffset offset;        // zero for the message without one
    std::int32_t delay = 0;     // bits 0-14 of the timing word
    bool timingFlag = false;    // bit 15 of the timing word
};

// A projectile as the spawn takes it: references are 24-bit (type << 16 | index, 0x7F0000 none),
// positions and heights in fine units, the angle a byte value or -1.
struct ProjectileFields {
    std::int32_t graphic = -1;
    std::int32_t startDelay = 0;
    std::int32_t endDelay = 0;
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    bool followsGround = false;
    std::int32_t startHeight = 0;
    std::int32_t endHeight = 0;
    std::int32_t startX = 0;
    std::int32_t startZ = 0;
    std::int32_t endX = 0;
    std::int32_t endZ = 0;
    PackedOffset startOffset;
    PackedOffset endOffset;
    std::int32_t startDistance = 0;
    std::int32_t angle = -1;
    std::int32_t level = 0;
};

// A change of the scenery at a tile as a server message gives it. Kind 1 animates what stands
// there; the sequence-group generation, the client's tick and the animation clock are stamped by the
// owner of the pending changes.
struct LocationChangeFields {
    static constexpr std::int32_t kAnimate = 1;

    std::int32_t kind = kAnimate;
    game::TilePosition tile;
    std::int32_t shape = 0;
    std::int32_t rotation = 0;
    // Stored as the scenery takes it: orientation (-x, y, -z, w), translation (x, -y, z).
    Transform transform;
    bool hasTransform = false;
    std::int32_t locationId = -1;
    std::int32_t animationId = -1;
    std::int32_t animationParameter = 0;
    // 0 for the wall shapes 0-3 and 23, 1 for every other shape.
    std::int32_t layer = 1;

    static std::int32_t LayerOf(std::int32_t shape) { return shape <= 3 || shape == 23 ? 0 : 1; }
};

// A transform block read into the change as the scenery stores it (a short block fails the reader).
void ReadLocationTransform(LocationChangeFields& change, io::ByteReader& reader);

// Where the entity effect messages put what they read; the owners of the spot animations,
// projectiles, NPC and player entities, pending location changes and sequence groups stand behind
// it. A missing entity or a missing world leaves a call without effect. Main thread.
class EntityEffectMessageSink {
public:
    virtual ~EntityEffectMessageSink() = default;

    virtual void PlaySpotAnimOnPlayer(std::int32_t player, const SpotAnimFields& fields) = 0;
    virtual void PlaySpotAnimOnNpc(std::int32_t npc, const SpotAnimFields& fields) = 0;
    // At the centre of a tile (fine x and z), standing on the tile's ground (one level up on a
    // bridge tile below level 3); id -1 removes what stands at exactly that point.
    virtual void PlaySpotAnimAtTile(const game::TilePosition& tile, std::int32_t fineX, std::int32_t fineZ,
                                    const SpotAnimFields& fields) = 0;
    virtual void SpawnProjectile(const ProjectileFields& fields) = 0;
    // Four sequence ids (-1 none) with a delay.
    virtual void PlayNpcSequences(std::int32_t npc, const std::array<std::int32_t, 4>& sequences,
                                  std::int32_t delay) = 0;
    virtual void AddLocationChange(const LocationChangeFields& change) = 0;
    // Every player with an entity, then the NPCs: their transient effects go.
    virtual void ResetEntityEffects() = 0;
    // The sequence-group generation goes up by one, the groups are processed, and the loading
    // screen hears that the server is ready.
    virtual void StepSequenceGroups() = 0;
};

// Attaches the handlers of the entity effect messages (spot animations, projectiles, NPC
// sequences, location animations, the effect reset and the sequence-group step). A payload too
// short for its fields is dropped (malformed) without a call.
void AttachEntityEffectHandlers(ServerConnection& server, std::shared_ptr<EntityEffectMessageSink> sink);

}  // namespace kor::net
