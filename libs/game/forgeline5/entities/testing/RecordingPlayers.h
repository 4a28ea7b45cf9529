/*
 * Lets player list code run in a test without a client, by faking the host, the players and the
 * definitions that appearances are read with. The host hands each player it makes a pointer to its
 * own log, so host calls and logged calls on different players appear in one common order. Other
 * calls keep their latest arguments in public fields or append to typed lists, and queries answer
 * from fields that the test may preset. EncodePlayerUpdate makes the message bits to feed to such
 * a list, and Recorder leads from a player in the list back to what it recorded.
 */
#pragma once

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/PlayerAppearance.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/pools/WorldObjectPools.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kor::game::testing {

// A player that records the movement the update message asks of it.
class RecordingPlayer final : public Player {
public:
    struct Step {
        NpcPosition at;
        // Holds -2 when the step came with a null speed, otherwise the value of the speed given.
        std::int32_t speedType;
        bool flag;
    };
    // log may be null, which drops the logged calls but keeps everything stored in fields. The
    // default context serves tests that need no sequence groups.
    RecordingPlayer(std::int32_t index, std::int32_t level, std::vector<std::string>* log,
                    PathingContext& context = GetStillPathingContext())
        : Player(nullptr, {}, index, level, context), m_log(log)
    {
        // The position overrides answer from this object's own field, so the level passed to the
        // base has to be set here as well; otherwise GetCurrentPosition would not report it.
        position.level = level;
    }

    NpcPosition GetCurrentPosition() const override { return position; }
    std::optional<NpcPosition> GetLastQueuedStep() const override
    {
        // Steps are stored, not walked: adding one leaves position alone, so the current position
        // and the last queued step can differ for as long as steps holds anything.
        return steps.empty() ? std::nullopt : std::optional<NpcPosition>(steps.back().at);
    }
    std::int32_t GetSize() const override { return size; }
    void SetLevel(std::int32_t level) override { position.level = level; }
    void AddRouteStep(const CoordFine& at, const MoveSpeed* speed, bool flag) override
    {
        steps.push_back({at, speed ? speed->value : -2, flag});
    }
    void Teleport(std::int32_t cycle, const CoordFine& at, bool teleportNow) override
    {
        position = at, teleport = teleportNow, placedCycle = cycle;
        // After a teleport no earlier step may count as the last queued one, so GetLastQueuedStep
        // answers nullopt until a new step is added.
        steps.clear();
    }
    float GetFacingAngle() const override { return facingAngle; }
    void SetFacingImmediate(float angle) override { facingAngle = angle; }
    void ReleaseFromWorld() override { Log("release"); }
    void SetOverheadText(const std::string& text) override { overheadText = text; }
    void StartSequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, bool restart, std::int32_t,
                       std::int32_t, bool deferred) override
    {
        // Only the latest request is kept, without its two unnamed arguments. The counter below
        // tells a repeated identical request from no request at all.
        sequences = ids, sequenceDelay = delay, sequenceRestart = restart, sequenceDeferred = deferred;
        ++sequenceStarts;
    }
    void Tick(std::int32_t) override { Log("tick"); }
    void UpdateAnimation(std::int32_t, bool quick, std::int32_t, bool target, bool local) override
    {
        // Keeps the flags of the latest call and writes nothing to the log, unlike Tick and
        // UpdateTransform, so the order of this call among the others cannot be checked.
        quickStart = quick, isTarget = target, isLocal = local;
    }
    void UpdateTransform(std::int32_t) override { Log("frame"); }
    void RefreshModelGroupFlags() override { Log("groups"); }
    void InvalidateModel() override { ++modelRefreshes; }
    void SetMovementSetId(std::int32_t id) override { movementSet = id; }
    std::pair<math::Vector3, math::Vector3> GetWorldBounds() const override
    {
        // A fixed box around the position, 128 wide in x and z and 200 high from y upwards: x =
        // 1000 gives 936 to 1064. The size field does not widen it.
        return {{position.x - 64, position.y, position.z - 64}, {position.x + 64, position.y + 200, position.z + 64}};
    }
    // This and the next two answers are preset by the test. StartSequence and SetForcedMovement do
    // not change them.
    bool HasActionSequence() const override { return actionSequence; }
    bool HasMovementSequence() const override { return movementSequence; }
    bool IsMovementHeld() const override { return movementHeld; }
    void SetSize(std::int32_t tiles) override { size = tiles; }
    void StopSoundChannel(std::int32_t channel, float) override { Log("sound stop " + std::to_string(channel)); }
    void SetForcedMovement(const ForcedMovement& m, std::int32_t) override { forced = m, Log("forced"); }
    void ClearPendingSpotAnims() override { Log("spot stop all"); }
    void RemoveSpotAnimsById(std::int32_t id) override { Log("spot stop " + std::to_string(id)); }
    // The fifth argument is dropped, so the last element of a recorded entry is the delay, which
    // is the sixth argument.
    void AddHitsplat(std::int32_t t1, std::int32_t a1, std::int32_t t2, std::int32_t a2, std::int32_t, std::int32_t delay) override
    {
        hitsplats.push_back({t1, a1, t2, a2, delay});
    }
    void RemoveHealthBar(std::int32_t type) override { Log("bar remove " + std::to_string(type)); }
    void SetHealthBar(const HealthBarUpdate& bar) override { bars.push_back(bar); }

    NpcPosition position;
    std::vector<Step> steps;
    std::int32_t size = 1;
    bool teleport = false;
    // Stays -1 until the first Teleport, which stores the cycle it was given.
    std::int32_t placedCycle = -1;
    float facingAngle = 0.0f;
    std::string overheadText;
    std::array<std::int32_t, 4> sequences{};
    std::int32_t sequenceDelay = 0;
    bool sequenceRestart = true;
    bool sequenceDeferred = false;
    std::int32_t sequenceStarts = 0;
    bool quickStart = false, isTarget = false, isLocal = false;
    std::int32_t modelRefreshes = 0;
    // Starts at -2 so that a call with -1 still shows as a change.
    std::int32_t movementSet = -2;
    bool actionSequence = false, movementSequence = false, movementHeld = false;
    ForcedMovement forced;
    std::vector<std::array<std::int32_t, 5>> hitsplats;
    std::vector<HealthBarUpdate> bars;

private:
    void Log(const std::string& what)
    {
        // The player's index ends every line: "tick 5" is player 5, and "bar remove 2 5" is bar
        // type 2 removed from player 5.
        if (m_log)
            m_log->push_back(what + " " + std::to_string(GetIndex()));
    }
    // Not owned. For players made by RecordingPlayerHost this points into the host, which
    // therefore has to outlive any logged call on them.
    std::vector<std::string>* m_log;
};

// A worn item's customisation as the fake definitions read it: one byte.
class ByteCustomisation final : public config::ItemCustomisation {
public:
    explicit ByteCustomisation(std::uint8_t v) : value(v) {}
    bool Equals(const config::ItemCustomisation& other) const override
    {
        // A customisation of another class casts to null and so compares as different instead of
        // being misread.
        const auto* same = dynamic_cast<const ByteCustomisation*>(&other);
        return same && same->value == value;
    }
    std::uint8_t value;
};

// Appearance definitions by table: slot flags, colour counts, item teams, titles; items below 1000
// have a one-byte customisation record.
class FakeAppearanceDefinitions final : public AppearanceDefinitions {
public:
    std::span<const std::int32_t> GetSlotFlags() const override { return slotFlags; }
    std::span<const std::int32_t> GetColourCounts() const override { return colourCounts; }
    std::span<const std::int32_t> GetTextureColourCounts() const override { return textureCounts; }
    std::int32_t GetItemTeam(std::int32_t item) const override
    {
        const auto found = itemTeams.find(item);
        // An item the test has not listed has team 0.
        return found == itemTeams.end() ? 0 : found->second;
    }
    shared_ptr<config::ItemCustomisation> DecodeCustomisation(std::int32_t item, io::ByteReader& reader) override
    {
        // No byte is read for these items, so the reader stays where it was. A test message must
        // carry the byte for item 999 but not for item 1000, or the fields after it shift.
        if (item >= 1000)
            return {};
        const std::uint8_t value = reader.ReadUInt8();
        // Failure is checked after the read, so a message that ends here gives null rather than a
        // customisation with a made-up value. Items from 1000 up also give null; the reader's
        // failed state tells the two cases apart.
        return reader.HasFailed() ? shared_ptr<config::ItemCustomisation>()
                                  : shared_ptr<config::ItemCustomisation>(new ByteCustomisation(value));
    }
    std::optional<Variant> GetTitle(bool second, std::int32_t id) const override
    {
        // The flag is part of the key, so one id can have two different titles. An id that is not
        // listed gives titleDefault, which is empty unless the test sets it.
        const auto found = titles.find({second, id});
        return found == titles.end() ? titleDefault : std::optional<Variant>(found->second);
    }
    bool SeesEveryPlayer() const override { return seesEveryPlayer; }

    std::vector<std::int32_t> slotFlags{0, 0, 1, 2};
    std::vector<std::int32_t> colourCounts{5, 3};
    std::vector<std::int32_t> textureCounts{2};
    std::map<std::int32_t, std::int32_t> itemTeams;
    std::map<std::pair<bool, std::int32_t>, Variant> titles;
    std::optional<Variant> titleDefault;
    bool seesEveryPlayer = false;
};

// Appearance objects over a layout of 19 slots and a settable clock.
class FakeAppearanceSources final : public AppearanceSources {
public:
    FakeAppearanceSources() { layout.slotKinds.assign(19, 0); }
    const config::AppearanceLayout& GetLayout() override { return layout; }
    const config::GameplayDefaults* GetPalettes() override { return palettes; }
    // Kits and NPC types come back null, and the load result argument is left as the caller set
    // it.
    shared_ptr<config::BodyKitType> GetKit(std::int32_t, const LoadResult*&) override { return {}; }
    shared_ptr<config::NpcType> GetNpc(std::int32_t, const LoadResult*&) override { return {}; }
    config::WornItemModels* GetItemModels() override { return nullptr; }
    const config::VariableProvider* GetVariables() override { return nullptr; }
    config::DefinitionSource* GetDefinitionSource() override { return nullptr; }
    std::int64_t NowMs() override { return 0; }

    config::AppearanceLayout layout;
    const config::GameplayDefaults* palettes = nullptr;
};

// The client side of a player list: a settable cycle and local index, players made as recorders.
class RecordingPlayerHost final : public PlayerListHost {
public:
    std::int32_t GetCycle() const override { return cycle; }
    std::uint64_t GetMilliseconds() const override { return milliseconds; }
    std::int32_t GetLocalPlayerIndex() const override { return localIndex; }
    shared_ptr<Player> MakePlayer(std::int32_t index, std::int32_t level) override
    {
        // Logged before the refusal below, so a refused index still leaves its "make" line and a
        // test can see that the list asked.
        log.push_back("make " + std::to_string(index) + " " + std::to_string(level));
        if (index == refuseIndex)
            return {};
        // The player gets the address of this host's log, so the host must stay in place, neither
        // moved nor destroyed, while its players are in use.
        return shared_ptr<Player>(
            new RecordingPlayer(index, level, &log, playerContext ? *playerContext : GetStillPathingContext()));
    }
    void RefreshCameraTargets() override { log.push_back("camera"); }
    std::int32_t GetSequenceGeneration() const override { return generation; }
    void OnAppearanceGroupDone(const Player& player, std::uint32_t group) override
    {
        log.push_back("appearance group " + std::to_string(group) + " done for " + std::to_string(player.GetIndex()));
    }
    // Null until the test points it at definitions, which the test owns.
    AppearanceDefinitions* GetAppearanceDefinitions() override { return definitions; }
    EntityRef GetCurrentTarget() const override { return currentTarget; }
    bool IsQuickStart() const override { return quickStart; }
    std::int32_t GetAnimationStep() const override { return 0; }
    const NpcList* GetNpcList() const override { return nullptr; }
    shared_ptr<PlayerAppearance> MakeAppearance() override
    {
        // Lets a test tell an appearance that was asked for anew from one the list kept.
        ++appearancesMade;
        return MakeAppearanceBuilder(sources);
    }
    PlaceholderDefaults GetPlaceholderDefaults() const override { return placeholderDefaults; }
    void StoreLocalPlayerName(const std::string& name) override { storedNames.push_back(name); }
    void PlaySpotAnim(std::int32_t slot, Player& player, const SpotAnimPlacement& placement,
                      const SpotAnimRequest& request) override
    {
        // The player is recorded by index, not by reference, so the entry stays readable after the
        // player is gone.
        spotAnims.push_back({slot, player.GetIndex(), placement, request});
    }
    void AddChatMessage(const Player& player, const std::string& text, std::uint8_t flags) override
    {
        // The display name is read when the message arrives, so an appearance update later on does
        // not change the recorded line.
        chat.push_back({player.GetDisplayName(), text, flags});
    }

    std::int32_t cycle = 100;
    std::uint64_t milliseconds = 5000;
    std::int32_t generation = 0;
    // The context new players get (their sequence groups); null: a still one without groups.
    PathingContext* playerContext = nullptr;
    // MakePlayer makes nothing for this index.
    std::int32_t refuseIndex = -1;
    std::int32_t localIndex = 1;
    std::vector<std::string> log;
    struct Spot {
        std::int32_t slot, player;
        SpotAnimPlacement placement;
        SpotAnimRequest request;
    };
    std::vector<Spot> spotAnims;
    AppearanceDefinitions* definitions = nullptr;
    EntityRef currentTarget;
    bool quickStart = false;
    FakeAppearanceSources sources;
    std::int32_t appearancesMade = 0;
    PlaceholderDefaults placeholderDefaults;
    std::vector<std::string> storedNames;
    struct Chat {
        std::string name, text;
        std::uint8_t flags;
    };
    std::vector<Chat> chat;
};

// The bit part of a player update over the list as the last message left it: the four passes in
// the order the client runs them, the given record (after the updated bit) for each index named,
// skip runs over every other player. write may add bits after the part (it gets the encoder).
// widths, when given, receives the field widths (UpdateEncoder::RecordWidths).
using PlayerRecords = std::map<std::int32_t, std::function<void(UpdateEncoder&)>>;
// Encode each message just before the list reads it. The passes follow from the list's present
// state, so bytes prepared for two updates ahead may not fit the second once the first has changed
// the list.
std::vector<std::uint8_t> EncodePlayerUpdate(const PlayerList& list, const PlayerRecords& records,
                                             std::vector<std::uint8_t>* widths = nullptr);

inline RecordingPlayer* Recorder(const shared_ptr<Player>& player)
{
    // The cast is unchecked: the player must be null, which stays null, or have been made as a
    // RecordingPlayer. The pointer does not keep the player alive.
    return static_cast<RecordingPlayer*>(player.Get());
}

}  // namespace kor::game::testing
