/*
 * Carries server messages over to the client's parts: each side looks up the part it needs through
 * the host on every call, converts the message's fields and hands them to that part's list or
 * entity. Missing parts are handled on the spot, by returning early, by using up the body or by
 * counting the call in UnownedCallLog. Bodies that arrive as readers are decoded here or by the
 * target part, and the return value tells the network layer how that went.
 * AttachWorldMessageHandlers creates the sides and connects them to the server connection.
 */
#include "sk2client/services/WorldMessagesSide.h"
#include "sk2client/services/StatusMessage.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerAppearanceRecord.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/PlayerUpdate.h"
#include "game/forgeline5/entities/TilePath.h"
#include "game/forgeline5/world/EnvironmentOverride.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "graphics/animation/SequenceGroupRegistry.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/services/AudioMessagesSide.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/services/ZoneMessagesSide.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace kor {

bool WorldMessagesSide::SetEnvironmentOverride(io::ByteReader& body)
{
    // Decoded before the holder is looked up: a cut record is malformed with or without one.
    const std::optional<game::EnvironmentOverride> record = game::DecodeEnvironmentOverride(body);
    // False is kept for a record that cannot be decoded. A decoded record answers true even when
    // there is no holder to take it.
    if (!record)
        return false;
    if (auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder))
        side->GetHolder().SetEnvironmentOverride(*record);
    return true;
}

void EntityMessagesSide::SetNpcOverheadText(std::int32_t npc, std::string_view text, std::int32_t, std::int32_t)
{
    auto* part = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    if (!part)
        return;
    if (shared_ptr<game::Npc> entity = part->GetNpcList().Find(npc))
        entity->SetOverheadText(std::string(text));
}

// Only the low 16 bits of the tag are searched for. The result holds shared pointers of its own,
// so the objects stay alive while a caller loops over them.
std::vector<shared_ptr<game::TaggedWorldObject>> WorldMessagesSide::ObjectsWithTag(std::int32_t tag)
{
    auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    game::World* world = side ? side->GetHolder().GetCurrentWorld() : nullptr;
    return world ? world->FindObjectsByTag(static_cast<std::uint16_t>(tag)) : std::vector<shared_ptr<game::TaggedWorldObject>>();
}

std::int32_t WorldMessagesSide::Now()
{
    auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    return npcs ? npcs->GetNpcList().Host().GetCycle() : 0;
}

void WorldMessagesSide::SetObjectOverride(std::int32_t tag, net::ObjectOverride which,
                                          std::optional<std::uint8_t> value, bool recompute)
{
    // The override is cast by number, so net::ObjectOverride and TaggedWorldObject::Override must
    // keep matching values.
    for (const shared_ptr<game::TaggedWorldObject>& object : ObjectsWithTag(tag))
        object->SetOverride(static_cast<game::TaggedWorldObject::Override>(which), value, recompute);
}

void WorldMessagesSide::SetObjectScale(std::int32_t tag, std::optional<float> scale)
{
    for (const shared_ptr<game::TaggedWorldObject>& object : ObjectsWithTag(tag))
        object->SetScale(scale);
}

void WorldMessagesSide::FadeObjectValue(std::int32_t tag, std::int32_t target, std::int32_t ticks)
{
    // Read once before the loop, so that all objects with the tag start their fade from the same
    // tick.
    const std::int32_t now = Now();
    for (const shared_ptr<game::TaggedWorldObject>& object : ObjectsWithTag(tag))
        object->FadeValue(target, now, ticks);
}

void WorldMessagesSide::FadeObjectFloat(std::int32_t tag, float target, std::int32_t ticks)
{
    const std::int32_t now = Now();
    for (const shared_ptr<game::TaggedWorldObject>& object : ObjectsWithTag(tag))
        object->FadeFloat(target, now, ticks);
}

void EntityMessagesSide::SetNpcOverrideEntry(std::int32_t npc, std::int32_t entry, std::int32_t first,
                                             std::int32_t second)
{
    auto* part = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    // A missing list and an unknown index both end as an empty pointer, so one check below covers
    // them and nothing is logged for an entry that was not set.
    const shared_ptr<game::Npc> entity = part ? part->GetNpcList().Find(npc) : shared_ptr<game::Npc>();
    if (!entity)
        return;
    entity->SetOverrideEntry(entry, first, second);
    Log("npcs: NPC " + std::to_string(npc) + " head icon " + std::to_string(entry) + " set to picture " +
            std::to_string(second) + " of sprite set " + std::to_string(first),
        kLogInfo);
}

void EntityMessagesSide::ClearWorldMarker(std::int32_t slot)
{
    if (auto* part = m_host.PartAs<HintSlotsPart>(ClientPart::FixedHolderA))
        part->GetSlots().ClearSlot(slot);
}

// The message's fields as the hint slots name them: the model index picks the icon, the value is
// the companion's model, the second value the blink value and the extra value the radius.
void EntityMessagesSide::SetWorldMarkerRequest(const net::WorldMarkerRequest& request)
{
    auto* part = m_host.PartAs<HintSlotsPart>(ClientPart::FixedHolderA);
    if (!part)
        return;
    game::HintMarkerRequest hint;
    hint.slot = request.slot;
    hint.targetKind = request.kind;
    hint.iconIndex = request.modelIndex;
    hint.companionModel = request.value;
    hint.targetIndex = request.targetIndex;
    hint.blink = request.secondValue;
    hint.level = request.level;
    hint.x = request.x;
    // The vertical coordinate is called height in the message and y in the hint; x and z span the
    // ground.
    hint.y = request.height;
    hint.z = request.z;
    hint.radius = request.extraValue;
    part->GetSlots().SetRequest(hint);
}

void EntityMessagesSide::RemoveTilePath(std::int32_t slot)
{
    if (auto* part = m_host.PartAs<TilePathSlotsPart>(ClientPart::FixedHolderB))
        part->GetSlots().Remove(slot);
}

net::TilePathAnswer EntityMessagesSide::SetTilePath(std::int32_t slot, std::int32_t id, io::ByteReader& body)
{
    auto* part = m_host.PartAs<TilePathSlotsPart>(ClientPart::FixedHolderB);
    if (!part) {
        body.Skip(body.Remaining());  // read, ignored
        // With the body used up, a missing part counts as a handled message, not as one to wait
        // for or a malformed one.
        return net::TilePathAnswer::Done;
    }
    // The slots read the body themselves and report one of three results. The malformed case
    // leaves the switch, so a value outside the listed ones would also be answered as malformed.
    switch (part->GetSlots().SetFromMessage(body, slot, id)) {
    case game::TilePathSlots::MessageResult::kDone: return net::TilePathAnswer::Done;
    case game::TilePathSlots::MessageResult::kWait: return net::TilePathAnswer::Wait;
    case game::TilePathSlots::MessageResult::kMalformed: break;
    }
    return net::TilePathAnswer::Malformed;
}

void UnownedCallLog::Count(const char* call)
{
    // Names are compared by their text, so equal names at different addresses share one count. The
    // entry stores only the pointer, so a caller must pass a string that outlives the log, such as
    // a literal.
    auto found = std::find_if(m_counts.begin(), m_counts.end(), [call](const auto& entry) {
        return std::string_view(entry.first) == call;
    });
    // Takes the iterator that insert returns, because the insertion may move the vector's storage.
    if (found == m_counts.end())
        found = m_counts.insert(m_counts.end(), {call, 0});
    const std::uint64_t count = ++found->second;
    // Finds the first power of ten that is not below the count. For count 10 the mark goes 1, 10
    // and matches, so a line is written; for count 11 it goes on to 100 and nothing is written.
    std::uint64_t mark = 1;
    while (mark < count)
        mark *= 10;
    if (mark == count)
        Log(m_port + ": " + call + " not applied (no owner yet), " + std::to_string(count) +
                (count == 1 ? " call" : " calls"),
            kLogInfo);
}

namespace {

// The placement and timing of a spot animation as the list takes them.
std::pair<game::SpotAnimParams, game::SpotAnimOptions> SpotAnimOf(const net::SpotAnimFields& f, game::SpotAnimList& list)
{
    // Fills what both uses share. The level is left to the callers, and the tile call also sets x
    // and z and replaces y.
    game::SpotAnimParams params;
    params.y = f.height;
    params.offsetX = f.offset.x;
    // The offset's second component lies on the ground plane, so it goes to Z; the height has
    // already filled y.
    params.offsetZ = f.offset.y;
    params.flagByte = f.offset.flag ? 1 : 0;
    params.rotation = f.angle;
    params.flag = f.timingFlag ? 1 : 0;
    game::SpotAnimOptions options;
    options.id = f.id;
    options.delay = f.delay;
    options.flag = f.angleFlag ? 1 : 0;
    // The list's current cycle is stored beside the delay, not added to it.
    options.cycle = list.GetCycle();
    options.groupId = static_cast<std::int32_t>(game::SequenceGroupRegistry::Get().counter);
    return {params, options};
}

}  // namespace

void EntityEffectsSide::PlayOnEntity(game::Entity* entity, const net::SpotAnimFields& fields)
{
    auto* spotAnims = m_host.PartAs<SpotAnimsPart>(ClientPart::SpotAnims);
    if (!entity || !spotAnims)
        return;
    auto [params, options] = SpotAnimOf(fields, spotAnims->GetList());
    // The level is taken from the entity the animation plays on.
    params.level = entity->GetLevel();
    spotAnims->GetList().PlayOnEntity(fields.slot, *entity, params, options);
}

void EntityEffectsSide::PlaySpotAnimOnPlayer(std::int32_t player, const net::SpotAnimFields& fields)
{
    auto* players = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
    // The local shared pointer keeps the player alive while PlayOnEntity works with the raw
    // pointer, which is null when the list or the player is missing.
    const shared_ptr<game::Player> entity = players ? players->GetPlayerList().Find(player) : shared_ptr<game::Player>();
    PlayOnEntity(entity.Get(), fields);
}

void EntityEffectsSide::PlaySpotAnimOnNpc(std::int32_t npc, const net::SpotAnimFields& fields)
{
    auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    const shared_ptr<game::Npc> entity = npcs ? npcs->GetNpcList().Find(npc) : shared_ptr<game::Npc>();
    PlayOnEntity(entity.Get(), fields);
}

// A missing NPC: nothing. Without the NPC list the call is counted.
void EntityEffectsSide::PlayNpcSequences(std::int32_t npc, const std::array<std::int32_t, 4>& sequences,
                                         std::int32_t delay)
{
    auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
    if (!npcs) {
        m_unowned.Count("NPC sequences");
        return;
    }
    game::NpcList& list = npcs->GetNpcList();
    if (const shared_ptr<game::Npc> entity = list.Find(npc))
        entity->PlaySequence(sequences, delay, list.Host().GetCycle(), list.Host().GetSequenceGeneration());
}

void EntityEffectsSide::PlaySpotAnimAtTile(const game::TilePosition& tile, std::int32_t fineX, std::int32_t fineZ,
                                           const net::SpotAnimFields& fields)
{
    auto* spotAnims = m_host.PartAs<SpotAnimsPart>(ClientPart::SpotAnims);
    auto* holder = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    game::World* world = holder ? holder->GetHolder().GetCurrentWorld() : nullptr;
    if (!spotAnims || !world)
        return;
    game::SpotAnimList& list = spotAnims->GetList();
    // An id of -1 removes what the list has at this point instead of adding to it. It comes after
    // the world check, so without a current world nothing is removed either.
    if (fields.id == -1) {
        list.RemoveAt(fineX, fineZ);
        return;
    }
    // A bridge tile below level 3 stands on the ground of the level above (-1: outside the world).
    const game::WorldTileFlags* query = world->GetTileFlagsQuery();
    // The flags are read at level 1 whatever the tile's own level is. Level 3 skips the query, as
    // the bridge case would ask for the ground of level 4.
    const std::int32_t tileFlags = query && tile.level < 3 ? query->GetTileFlags(1, tile.x, tile.z) : 0;
    // The test for a positive value must stay: -1 has every bit set, so the mask alone would take
    // a tile outside the world for a bridge.
    const bool bridge = tileFlags > 0 && (tileFlags & game::WorldTileFlags::kBridge) != 0;
    // Stays 0 when the world has no ground query, and the height then counts from zero.
    std::int32_t ground = 0;
    if (const game::WorldGroundQuery* heights = world->GetGroundQuery())
        heights->GetGroundHeight(ground, bridge ? tile.level + 1 : tile.level, fineX, fineZ, 0, 0);
    auto [params, options] = SpotAnimOf(fields, list);
    params.x = fineX;
    // Replaces the bare height set by SpotAnimOf: a ground of 300 and a height of 100 give 400.
    params.y = ground + fields.height;
    params.z = fineZ;
    // The tile's own level is kept even on a bridge. A bridge tile of level 0 takes its ground
    // height from level 1, but the animation is still spawned on level 0.
    params.level = tile.level;
    list.Spawn(params, options);
}

void EntityEffectsSide::SpawnProjectile(const net::ProjectileFields& f)
{
    auto* projectiles = m_host.PartAs<ProjectilesPart>(ClientPart::Projectiles);
    if (!projectiles)
        return;
    game::ProjectileLaunch launch;
    launch.graphic = f.graphic;
    // Both delays are handed over as they came; no current tick is added here, unlike in the
    // object fades.
    launch.startCycle = f.startDelay;
    launch.endCycle = f.endDelay;
    launch.source = f.source;
    launch.target = f.target;
    launch.followsGround = f.followsGround;
    launch.startHeight = f.startHeight;
    launch.endHeight = f.endHeight;
    launch.startX = f.startX;
    launch.startZ = f.startZ;
    launch.endX = f.endX;
    launch.endZ = f.endZ;
    launch.sourceOffset = {f.startOffset.x, f.startOffset.y, static_cast<std::uint8_t>(f.startOffset.flag)};
    launch.targetOffset = {f.endOffset.x, f.endOffset.y, static_cast<std::uint8_t>(f.endOffset.flag)};
    launch.startDistance = f.startDistance;
    launch.pitch = f.angle;
    launch.level = f.level;
    projectiles->GetList().Spawn(launch);
}

void EntityEffectsSide::AddLocationChange(const net::LocationChangeFields& change)
{
    // A false answer means the change was not queued, and the call is then only counted.
    if (!QueueLocationChange(m_host, change))
        m_unowned.Count("location animation");
}

bool PlayerStateSide::UpdatePlayers(net::Buffer& payload, std::int32_t size)
{
    auto* part = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
    if (!part)
        return true;
    game::PlayerList& list = part->GetPlayerList();
    // The blocks are decoded from the same payload, and only after the first pass has been
    // applied. If either step gives another result the answer is false.
    return game::PlayerUpdate::Decode(list, payload, size) == game::PlayerUpdate::Result::Applied &&
           game::PlayerUpdate::DecodeBlocks(list, payload) == game::PlayerUpdate::Result::Applied;
}

void PlayerStateSide::Dress(const shared_ptr<game::Player>& player, std::int32_t parameter, io::ByteReader& appearance,
                            const char* what)
{
    game::PlayerList* list = PlayerListOf(m_host);
    // Null stands for three cases: no list, no player or no definitions. Past the check below,
    // both list and player can therefore be used without further tests.
    game::AppearanceDefinitions* definitions = list && player ? list->Host().GetAppearanceDefinitions() : nullptr;
    if (!definitions) {
        m_unowned.Count(what);
        // Uses up the body although nothing is applied, so that no unread bytes are left behind.
        appearance.Skip(appearance.Remaining());
        return;
    }
    game::AppearanceBody body;
    // Only the lowest bit of the parameter counts here: 3 passes true, 2 passes false.
    if (!body.Decode(appearance, *definitions, (parameter & 1) != 0)) {
        // The flag is shared by local and extra players and is not cleared again, so one warning
        // is written per side object. The player keeps its earlier appearance, since the body is
        // applied only after a full decode.
        if (!m_bodyDropLogged) {
            m_bodyDropLogged = true;
            core::Logger::Get().Write(std::string(what) + ": body dropped: it runs past the message", kLogWarning);
        }
        return;
    }
    list->ApplyAppearanceBody(*player, body);
}

bool PlayerStateSide::ApplyLocalPlayerAppearance(std::int32_t parameter, io::ByteReader& appearance)
{
    game::PlayerList* list = PlayerListOf(m_host);
    Dress(list ? list->Find(LocalPlayerIndexOf(m_host)) : shared_ptr<game::Player>(), parameter, appearance,
          "local player appearance");
    // True even when the body was dropped or only counted, so the caller cannot tell from this
    // whether the appearance changed.
    return true;
}

bool PlayerStateSide::ApplyExtraPlayerAppearance(std::int32_t key, std::int32_t parameter, io::ByteReader& appearance)
{
    game::PlayerList* list = PlayerListOf(m_host);
    // The player is made before Dress looks for the definitions, so an extra player can exist
    // without an appearance until a later message brings one.
    Dress(list ? list->GetOrCreate(key, true) : shared_ptr<game::Player>(), parameter, appearance,
          "extra player appearance");
    return true;
}

void PlayerStateSide::RemoveExtraPlayer(std::int32_t key)
{
    if (game::PlayerList* list = PlayerListOf(m_host))
        list->RemoveExtra(key);
    else
        m_unowned.Count("extra player removal");
}

void EntityEffectsSide::ResetEntityEffects()
{
    if (auto* players = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots)) {
        game::PlayerList& list = players->GetPlayerList();
        for (const std::int32_t index : list.GetActive())
            if (const shared_ptr<game::Player> player = list.Find(index))
                player->ResetEffects();
    }
    if (auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap)) {
        game::NpcList& list = npcs->GetNpcList();
        for (const std::int32_t index : list.GetLocalIndexes()) {
            const shared_ptr<game::Npc> npc = list.Find(index);
            // A gap ends the walk here, while the player loop above just skips one. With indexes
            // 4, 9 and 12 and no NPC 9, only NPC 4 is reset.
            if (!npc)
                break;
            npc->ResetEffects();
        }
    }
}

void EntityEffectsSide::StepSequenceGroups()
{
    game::SequenceGroupRegistry::Get().OnSequenceGroupTick();
    // The same message also marks the world as ready in the host's status message, each time it
    // arrives.
    m_host.GetStatusMessage().SetWorldReady();
}

void AttachWorldMessageHandlers(net::ServerConnection& server, ShellHost& host)
{
    // Each side is handed over as a shared pointer and none is kept here. The sides hold the host
    // by reference, so it must outlive them.
    net::AttachEntityEffectHandlers(server, std::make_shared<EntityEffectsSide>(host));
    net::AttachAudioHandlers(server, std::make_shared<AudioMessagesSide>(host));
    net::AttachPlayerStateHandlers(server, std::make_shared<PlayerStateSide>(host));
    net::AttachWorldObjectHandlers(server, std::make_shared<WorldMessagesSide>(host));
    net::AttachEntityMarkerHandlers(server, std::make_shared<EntityMessagesSide>(host));
}

}  // namespace kor
