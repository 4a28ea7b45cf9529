#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/net/handlers/EntityEffectMessages.h"
#include "game/forgeline5/net/handlers/EntityMarkerMessages.h"
#include "game/forgeline5/net/handlers/PlayerStateMessages.h"
#include "game/forgeline5/net/handlers/WorldObjectMessages.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kor {

class ShellHost;

namespace game {
class Entity;
class Player;
class TaggedWorldObject;
}  // namespace game

// Calls of a message port whose owner is not in the program yet: the log counts them per call (a
// line at the 1st, 10th, 100th ... call), so a run shows what the server asked for.
class UnownedCallLog {
public:
    explicit UnownedCallLog(std::string port) : m_port(std::move(port)) {}
    void Count(const char* call);

private:
    std::string m_port;
    std::vector<std::pair<const char*, std::uint64_t>> m_counts;
};

// The world object and environment messages applied to the client's parts: the environment record
// becomes the override of part WorldHolder's holder (which lives as long as the client, so no world
// is needed); the object messages change the tagged objects of part WorldHolder's current world
// (nothing without one), fades counting from the client's tick. Main thread; host outlives it.
class WorldMessagesSide final : public net::WorldObjectMessageSink {
public:
    explicit WorldMessagesSide(ShellHost& host) : m_host(host) {}

    void SetObjectOverride(std::int32_t tag, net::ObjectOverride which, std::optional<std::uint8_t> value,
                           bool recompute) override;
    void SetObjectScale(std::int32_t tag, std::optional<float> scale) override;
    void FadeObjectValue(std::int32_t tag, std::int32_t target, std::int32_t ticks) override;
    void FadeObjectFloat(std::int32_t tag, float target, std::int32_t ticks) override;
    bool SetEnvironmentOverride(io::ByteReader& body) override;

private:
    // The current world's objects with the tag (none without a world).
    std::vector<shared_ptr<game::TaggedWorldObject>> ObjectsWithTag(std::int32_t tag);
    // The client's tick count (the NPC list's; 0 without it).
    std::int32_t Now();

    ShellHost& m_host;
};

// The NPC, hint and tile-path messages applied to part NpcMap's NPCs, part FixedHolderA's hints and
// part FixedHolderB's tile paths. The override entry sets one of the NPC's head icons (logged). The
// NPCs keep no overhead-text effects yet: the overhead text shows without them. The
// program has no marker model list: every model index is taken (a hint never waits for a list that
// would not come). A missing part leaves the message without effect. Main thread; host outlives it.
class EntityMessagesSide final : public net::EntityMarkerMessageSink {
public:
    static constexpr std::int32_t kUnlistedMarkerModels = 256;

    explicit EntityMessagesSide(ShellHost& host) : m_host(host) {}

    void SetNpcOverrideEntry(std::int32_t npc, std::int32_t entry, std::int32_t first, std::int32_t second) override;
    void SetNpcOverheadText(std::int32_t npc, std::string_view text, std::int32_t colourEffect,
                            std::int32_t movementEffect) override;
    void ClearWorldMarker(std::int32_t slot) override;
    std::int32_t GetMarkerModelCount() override { return kUnlistedMarkerModels; }
    void SetWorldMarkerRequest(const net::WorldMarkerRequest& request) override;
    void RemoveTilePath(std::int32_t slot) override;
    net::TilePathAnswer SetTilePath(std::int32_t slot, std::int32_t id, io::ByteReader& body) override;

private:
    ShellHost& m_host;
};


// The entity effect messages applied to the client's parts: spot animations through part
// SpotAnims on part PlayerSlots' players, part NpcMap's NPCs or a tile of part WorldHolder's world,
// projectiles through part Projectiles, location animations on part PendingLocationChanges' queue,
// the sequence-group step on the process's registry, NPC sequences on part NpcMap's NPCs (as the NPC
// update plays them), the effect reset on part PlayerSlots' active players, then part NpcMap's NPCs
// in list order (stopping at the first listed index without an NPC). A missing part leaves the call without effect. Main thread; host outlives it.
class EntityEffectsSide final : public net::EntityEffectMessageSink {
public:
    explicit EntityEffectsSide(ShellHost& host) : m_host(host) {}

    void PlaySpotAnimOnPlayer(std::int32_t player, const net::SpotAnimFields& fields) override;
    void PlaySpotAnimOnNpc(std::int32_t npc, const net::SpotAnimFields& fields) override;
    void PlaySpotAnimAtTile(const game::TilePosition& tile, std::int32_t fineX, std::int32_t fineZ,
                            const net::SpotAnimFields& fields) override;
    void SpawnProjectile(const net::ProjectileFields& fields) override;
    void PlayNpcSequences(std::int32_t npc, const std::array<std::int32_t, 4>& sequences, std::int32_t delay) override;
    void AddLocationChange(const net::LocationChangeFields& change) override;
    void ResetEntityEffects() override;
    void StepSequenceGroups() override;

private:
    void PlayOnEntity(game::Entity* entity, const net::SpotAnimFields& fields);

    ShellHost& m_host;
    UnownedCallLog m_unowned{"entity effects"};
};

// The player update decoded into part PlayerSlots' list (without the part: passed over). The
// appearance messages put their body (the message's parameter its body type) on the local player's
// entity or on an extra player's (made when missing), removed again by key, once the definitions
// are loaded; a body that runs past the message is dropped (logged once). Without an entity or the
// definitions the messages are read and counted in the log. None is held back for an entity that
// may never come: that would hold every later message of the stream.
class PlayerStateSide final : public net::PlayerStateMessageSink {
public:
    explicit PlayerStateSide(ShellHost& host) : m_host(host) {}

    bool UpdatePlayers(net::Buffer& payload, std::int32_t size) override;
    bool ApplyExtraPlayerAppearance(std::int32_t key, std::int32_t parameter, io::ByteReader& appearance) override;
    bool ApplyLocalPlayerAppearance(std::int32_t parameter, io::ByteReader& appearance) override;
    void RemoveExtraPlayer(std::int32_t key) override;

private:
    // Decodes the body onto the player; what: the unowned call's name.
    void Dress(const shared_ptr<game::Player>& player, std::int32_t parameter, io::ByteReader& appearance,
               const char* what);

    ShellHost& m_host;
    UnownedCallLog m_unowned{"players"};
    bool m_bodyDropLogged = false;
};

// Attaches the world and entity message handlers over sides of their own.
void AttachWorldMessageHandlers(net::ServerConnection& server, ShellHost& host);

}  // namespace kor
