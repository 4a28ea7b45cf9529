#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/PlayerAppearance.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/EntityOrderings.h"
#include "game/forgeline5/entities/FacingTarget.h"
#include "game/forgeline5/entities/HeadIconSlots.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerAppearanceRecord.h"
#include "game/forgeline5/entities/PlayerRelation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kor::net {
class Buffer;
}

namespace kor::game {

struct PlayerListRecord;

// A player in view as the player list and its update message see it: a moving entity (route,
// placement, facing, per-tick and per-frame steps), the operations the message drives, and the state
// the player keeps in its list record while it is out of view. Main thread.
class Player : public PathingEntity, public UpdatedEntity {
public:
    // context: the client's clocks and world (none: the player stands still).
    Player(graphics::SceneNode* node, shared_ptr<WorldServices> world, std::int32_t index, std::int32_t level,
           PathingContext& context = GetStillPathingContext(), std::unique_ptr<MovingAnimator> animator = nullptr);
    ~Player() override;

    EntityRef GetEntityRef() const override { return {static_cast<std::uint16_t>(GetIndex()), 2}; }
    std::int32_t GetTargetIndex() const override { return GetIndex(); }

    using PathingEntity::SetForcedMovement;
    void SetForcedMovement(const ForcedMovement& movement, std::int32_t cycle) override;
    void ClearPendingSpotAnims() override { PathingEntity::ClearPendingSpotAnims(); }
    void RemoveSpotAnimsById(std::int32_t id) override { PathingEntity::RemoveSpotAnimsById(id); }
    virtual void SetLevel(std::int32_t level) = 0;
    // The yaw the player faces or is turning to (radians).
    virtual float GetFacingAngle() const = 0;
    // Shows the text over the player (markup already escaped) with both style values 0.
    virtual void SetOverheadText(const std::string& text) = 0;
    // restart: a sequence already playing starts again. Without an appearance object the request
    // waits (a later one replaces it) and is played once the first appearance is applied.
    void PlaySequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, bool restart, std::int32_t cycle,
                      std::int32_t generation);
    // An appearance object is set (the player's own or the list's placeholder).
    bool HasAppearance() const { return static_cast<bool>(appearance); }
    void ClearAppearance() { appearance = shared_ptr<PlayerAppearance>(); }
    // Crowds spare their animation: beyond 50 players in view only the local player, players with
    // an action or without a movement sequence, and movement not on hold are updated.
    bool WantsAnimationUpdate(std::size_t activePlayers, bool isLocal) const;
    // The animation update (animationStep: the scene manager's step count).
    virtual void UpdateAnimation(std::int32_t cycle, bool quickStart, std::int32_t animationStep, bool isCurrentTarget,
                                 bool isLocal) = 0;
    // Marks every mesh and render group of the player's model (nothing without a model).
    virtual void RefreshModelGroupFlags() = 0;
    // The world-space box (minimum, maximum) of the player's node.
    virtual std::pair<math::Vector3, math::Vector3> GetWorldBounds() const = 0;
    // The moving entity's sequence request; deferred: it waited for the first appearance.
    virtual void StartSequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, bool restart,
                               std::int32_t cycle, std::int32_t generation, bool deferred) = 0;
    // The animation player's layers: the action layer holds a sequence, the movement layer holds
    // one, and its hold flag.
    virtual bool HasActionSequence() const { return false; }
    virtual bool HasMovementSequence() const { return false; }
    // Fades out the sounds of a channel (the ambient sounds use channel 11).
    virtual void StopSoundChannel(std::int32_t channel, float fadeSeconds) = 0;
    // The sounds follow the node and the ambient sound follows the current sequence: sound 0 for
    // a sequence whose layer yields to actions, else by ChooseAmbientSound; heard everywhere, up to
    // the radius.
    bool UpdateSoundPosition() override;

    // A decoded appearance block: its player fields apply at once; the record waits as the
    // pending appearance (replacing an earlier one) until the list lets its body be applied. With
    // the update's cycle and sequence-group generation both non-zero, the body also waits for that
    // sequence group (the context's registry), so that it shows with the sequences sent with it.
    void TakeAppearance(std::unique_ptr<AppearanceRecord> record, std::int32_t cycle = 0, std::int32_t generation = 0);
    // Whether the pending appearance's group lets it be applied on the cycle; once true it stays
    // true (and the record leaves its group).
    bool IsPendingAppearanceReady(std::int32_t cycle);
    // The group the pending appearance waits in (0: none).
    std::uint32_t GetAppearanceGroup() const { return m_appearanceGroup.groupId; }

    // The name with the title in place of its "<name>" mark (the name alone without a title).
    std::string GetDisplayName() const;

    // The player leaves view: its level and 64-tile map square (from its last queued step when it
    // has one), marks, team, facing and face target go to the record.
    void SaveToListRecord(PlayerListRecord& record) const;
    // It comes back at the centre of the tile for its size, with what the record kept; its saved
    // head icons and attachments are decoded again (now in milliseconds).
    void RestoreFromListRecord(const PlayerListRecord& record, std::int32_t tileX, std::int32_t tileZ,
                               std::int32_t cycle, std::uint64_t now,
                               const UpdateSchedule& schedule = UpdateSchedule::Shared());

    HeadIconSlots headIcons;
    PlayerHighlight highlight;
    std::uint8_t friendMark = 0;
    std::uint8_t groupMember = 0;
    std::int32_t mapMark = 0;
    std::int32_t team = 0;
    std::string name;
    // The title text and where its "<name>" mark starts (npos: the title shows before the name).
    std::string title;
    std::size_t titleNamePosition = std::string::npos;
    std::int32_t visibility = 0;
    std::int32_t combatLevel = 0;
    std::int32_t levelWithBonus = 0;
    std::int32_t levelRange = -1;
    std::int32_t skillTotal = 0;
    std::int32_t soundRadius = 0;
    std::array<std::int32_t, 4> soundIds{-1, -1, -1, -1};
    std::int32_t soundVolume = 255;
    bool hasAmbientSounds = false;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> appearancePairs;
    std::unique_ptr<AppearanceRecord> pendingAppearance;
    // The last applied record, kept so that a dropped appearance object can be rebuilt.
    std::unique_ptr<AppearanceRecord> appliedAppearance;
    shared_ptr<PlayerAppearance> appearance;
    struct DeferredSequence {
        std::array<std::int32_t, 4> ids{};
        std::int32_t delay = 0;
        bool restart = false;
        std::int32_t cycle = 0;
        std::int32_t generation = 0;
    };
    std::optional<DeferredSequence> deferredSequence;
    // Written by the tile stacking: the stack priority (-1: none) and whether it hid the player.
    std::int32_t stackPriority = -1;
    bool stackedHidden = false;
    bool IsOnScreen() const { return stackPriority != -1 && !stackedHidden; }

private:
    void LeaveAppearanceGroup();

    SequenceGroupHandle m_appearanceGroup;
    bool m_appearanceWaits = false;
    bool m_appearanceReady = false;
};

// What a player's stack priority is made of: its own state, and the tile stacking's request (its
// two flags and value).
struct DrawPriorityInputs {
    bool hidden = false;
    // One of the client's holder slots holds a marker targeting the player.
    bool targetedByMarker = false;
    bool stackedHidden = false;
    // Its hit display holds a health bar that has started.
    bool healthBarShown = false;
    std::int32_t size = 1;
    // A map mark or group membership.
    bool marked = false;
    bool ownAppearance = false;
};
struct DrawPriorityRequest {
    bool first = false;
    bool second = false;
    std::int32_t value = 0;
};

// The player's stack priority for the tile stacking: -1 hidden, 0x7fff on the request's second
// flag, else the sum of its weights plus 1, clamped to 16 bits.
std::int16_t PlayerDrawPriority(const DrawPriorityInputs& player, const DrawPriorityRequest& request);

// One player index of the list: where a player out of view is (level and map square; tiles in the
// local player's record), its entity while in view, and what it keeps across a stay out of view.
struct PlayerListRecord {
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t z = 0;
    float facing = 0.0f;
    std::int32_t faceTarget = 0x7f0000;
    std::int32_t mapMark = 0;
    std::int32_t team = 0;
    std::uint8_t groupMember = 0;
    std::uint8_t friendMark = 0;
    std::uint64_t holdTime = 0;
    std::int32_t speedType = -1;
    shared_ptr<Player> entity;
    std::vector<std::uint8_t> savedAppearance;
    std::vector<std::uint8_t> savedHeadIcons;
    std::vector<std::uint8_t> savedAttachments;
    std::int32_t savedAttachmentSchedule = 0;
    float priority = std::numeric_limits<float>::max();
};

// What the player list reaches of the client. Main thread.
class PlayerListHost {
public:
    virtual ~PlayerListHost() = default;
    virtual std::int32_t GetCycle() const = 0;
    virtual std::uint64_t GetMilliseconds() const = 0;
    // 1 to 2047; anything else: there is no local player.
    virtual std::int32_t GetLocalPlayerIndex() const = 0;
    // A new player entity for index at level in the current world (null when it cannot be made).
    virtual shared_ptr<Player> MakePlayer(std::int32_t index, std::int32_t level) = 0;
    virtual void RefreshCameraTargets() = 0;
    // The sequence-group registry's counter: the group that sequences, spot animations and
    // appearances sent now belong to (0: none).
    virtual std::int32_t GetSequenceGeneration() const = 0;
    // A pending appearance that waited for its sequence group may now be applied.
    virtual void OnAppearanceGroupDone(const Player&, std::uint32_t) {}
    virtual void PlaySpotAnim(std::int32_t slot, Player& player, const SpotAnimPlacement& placement,
                              const SpotAnimRequest& request) = 0;
    // Files a chat line of the player in the chat history (message type 2) with the flag byte; the
    // text is markup-escaped.
    virtual void AddChatMessage(const Player& player, const std::string& text, std::uint8_t flags) = 0;
    // What appearance blocks are decoded with; null while the definitions are not there (the
    // blocks are then kept in the records only).
    virtual AppearanceDefinitions* GetAppearanceDefinitions() = 0;
    // The local player's appearance named it: the name to remember for the login screens.
    virtual void StoreLocalPlayerName(const std::string& name) = 0;
    // The local player's current target ({0, 127} without one).
    virtual EntityRef GetCurrentTarget() const = 0;
    // A region load below 95 percent that reports its time (IsQuickStartLoad), and the scene
    // manager's animation step count.
    virtual bool IsQuickStart() const = 0;
    virtual std::int32_t GetAnimationStep() const = 0;
    // The NPC list the facing targets resolve through; null without one.
    virtual const NpcList* GetNpcList() const = 0;
    // A new appearance object; null while appearances cannot be built.
    virtual shared_ptr<PlayerAppearance> MakeAppearance() = 0;
    // The kits of placeholder slots 0, 4, 9, 7 and 10 and its movement set from the client's
    // defaults (negative: none given).
    struct PlaceholderDefaults {
        std::array<std::int32_t, 5> kits{-1, -1, -1, -1, -1};
        std::int32_t movementSet = -1;
    };
    virtual PlaceholderDefaults GetPlaceholderDefaults() const = 0;
};

// The client's table of players by index (1 to 2047), the lists the player update message runs
// over, and the extra player entities the interface asks for by index. Main thread.
class PlayerList {
public:
    static constexpr std::int32_t kMaxPlayers = 2048;
    // The speed types of the speed indexes 0 to 4.
    static constexpr std::array<std::int32_t, 5> kSpeedTypes{-1, 0, 1, 2, 3};

    explicit PlayerList(PlayerListHost& host, const UpdateSchedule& schedule = UpdateSchedule::Shared());
    virtual ~PlayerList();
    PlayerList(const PlayerList&) = delete;
    PlayerList& operator=(const PlayerList&) = delete;

    // The local player's start: its level and tile, then level, square and speed index of every
    // other index, 40,950 bits from the message's position, which then moves to the next byte. A
    // message too short for them, or no local player index, changes nothing and answers false.
    bool InitLocalPlayer(net::Buffer& message);

    // The extra entity of an index (1 to 2047) or of an extra player's key (-257 to -2, the
    // appearance messages' players), made at level 0 when absent and create is set; else empty.
    shared_ptr<Player> GetOrCreate(std::int32_t index, bool create);
    // The extra entity of the index or key leaves the scene and the list; an absent one changes
    // nothing.
    void RemoveExtra(std::int32_t index);
    void ForEach(const std::function<void(const shared_ptr<Player>&)>& callback) const;

    // The record of an index 1 to 2047; null for other indexes and indexes without one.
    PlayerListRecord* GetRecord(std::int32_t index) const
    {
        return IsIndex(index) ? m_records[static_cast<std::size_t>(index)].get() : nullptr;
    }
    shared_ptr<Player> Find(std::int32_t index) const;
    // Whether the last message (or the local player's start) skipped the index, and whether the
    // message being decoded has skipped it so far; false for other indexes.
    bool SkippedLastMessage(std::int32_t index) const { return SkipFlags(index) & kSkippedLast; }
    bool SkippedThisMessage(std::int32_t index) const { return SkipFlags(index) & kSkippedThis; }
    std::span<const std::int32_t> GetActive() const { return m_active; }
    std::span<const std::int32_t> GetInactive() const { return m_inactive; }
    std::span<const std::int32_t> GetBlockList() const { return m_blocks; }

    // Per tick: each player in view resolves its facing target, ticks and animates; with budget,
    // the players in view are sorted by their view priority (nearest the screen centre and the
    // camera first) for the appearance budget.
    void Tick(std::int32_t cycle, bool budget);
    // The tick's second half: priorities of the players in view, then the sorted list.
    void SortByViewPriority();
    // Per frame: the budget of players that show their own appearance (the rest show the
    // placeholder), then each player's pending appearance is applied. now: milliseconds.
    void UpdateAppearanceBudget(std::uint64_t now);
    // Per drawn frame: the appearance budget when its pass is on (the budget option and the
    // client-wide switch); otherwise every player lets go of the placeholder look and applies its
    // pending appearance when it is on screen or the local player. now: milliseconds.
    void UpdateFrame(std::uint64_t now);
    // Per frame: each player's frame step, then the model group flags, nearest the local player first.
    void DrawPass(std::int32_t frame);
    // Budget: how many players show their own appearance (5 at start); on: the option that enables it.
    void SetAppearanceBudget(std::int32_t count, bool on) { m_budgetCount = count, m_budgetOn = on; }
    // The client-wide switch of the budget's per-tick pass (on at start; a script command sets it):
    // the pass runs only while both it and the budget option are on. Any thread.
    static void SetLimitSwitch(bool on);
    static bool IsLimitSwitchOn();
    // The game view's view-projection matrix (row vectors), for the view priority.
    void SetViewProjection(const float (&rows)[4][4]);
    // The record's priority from its player's bounds, with L the local player's bounds centre.
    void ComputeViewPriority(PlayerListRecord& record, const math::Vector3& local) const;
    std::span<const std::int32_t> GetSorted() const { return m_sorted; }
    // The shared placeholder appearance, built on first use (null when it cannot be built).
    const shared_ptr<PlayerAppearance>& EnsurePlaceholderAppearance();
    std::int32_t GetPlaceholderMovementSet() const { return m_placeholderMovementSet; }
    // The player takes the placeholder look and movement set.
    void UsePlaceholderAppearance(Player& player);
    // Decodes and applies the player's pending appearance when apply is set (the player is on
    // screen or local); plays a deferred sequence once an appearance stands.
    void ApplyPendingAppearance(Player& player, bool apply);
    // A body decoded apart from an appearance block (the appearance messages) goes to the player's
    // appearance object, made when it has none or shows the placeholder.
    void ApplyAppearanceBody(Player& player, const AppearanceBody& body);

    // Every player leaves the scene and every record is dropped.
    void Clear();
    // Clear, and the extra entities go too.
    virtual void Reset();
    void ReleaseRecord(std::int32_t index);

    PlayerListHost& Host() const { return m_host; }
    const UpdateSchedule& Schedule() const { return m_schedule; }

private:
    friend class PlayerUpdate;
    static bool IsIndex(std::int32_t index) { return index >= 1 && index < kMaxPlayers; }
    static bool IsExtraKey(std::int32_t index) { return IsIndex(index) || (index >= -257 && index <= -2); }
    PlayerListRecord& MakeRecord(std::int32_t index);
    // The skip flags of every index sit in one array apart from the records, so that the message's
    // passes over all 2,047 indexes read 2 KB instead of a record each.
    static constexpr std::uint8_t kSkippedLast = 1;
    static constexpr std::uint8_t kSkippedThis = 2;
    std::uint8_t SkipFlags(std::int32_t index) const
    {
        return IsIndex(index) ? m_skipFlags[static_cast<std::size_t>(index)] : 0;
    }
    bool UsesPlaceholder(const Player& player) const
    {
        return player.appearance && player.appearance.Get() == m_placeholder.Get();
    }
    bool IsLocal(const Player& player) const;

    PlayerListHost& m_host;
    const UpdateSchedule& m_schedule;
    std::array<std::unique_ptr<PlayerListRecord>, kMaxPlayers> m_records;
    std::array<std::uint8_t, kMaxPlayers> m_skipFlags{};
    // Set when records were made or dropped outside the message: the next message rebuilds the
    // active and inactive lists from the records even when no player entered or left view.
    bool m_listsStale = true;
    std::vector<std::int32_t> m_active;
    std::vector<std::int32_t> m_inactive;
    std::vector<std::int32_t> m_blocks;
    std::vector<std::int32_t> m_sorted;
    // The view priority sort's keys (one per entry of m_sorted) and working lists, kept across ticks.
    std::vector<float> m_priorityKeys;
    FloatKeySortScratch m_prioritySortWork;
    // Players move little from tick to tick: the sort starts from the last order. Each index's
    // (priority, index) rank of this sort, and a stamp telling whether the index is listed this
    // sort (m_rankStamp) or already placed in the starting order (m_rankStamp + 1).
    bool SortFromLastOrder();
    std::array<std::uint64_t, kMaxPlayers> m_rankOfIndex{};
    std::array<std::uint32_t, kMaxPlayers> m_rankStamps{};
    std::uint32_t m_rankStamp = 0;
    std::vector<std::uint64_t> m_startingRanks;
    // The appearance budget's second pass: the players of the sorted list in order, with what the
    // first pass saw of them, kept across frames.
    struct BudgetEntry {
        PlayerListRecord* record = nullptr;
        std::uint8_t work = 0;
    };
    std::vector<BudgetEntry> m_budgetEntries;
    // (value, index) keys of the sorts (PlayerList.cpp's SortKey).
    std::vector<std::uint64_t> m_sortKeys;
    std::vector<std::int32_t> m_drawOrder;
    std::vector<std::pair<std::int32_t, shared_ptr<Player>>> m_extra;
    shared_ptr<PlayerAppearance> m_placeholder;
    std::int32_t m_placeholderMovementSet = 2699;
    std::int32_t m_budgetCount = 5;
    bool m_budgetOn = false;
    float m_viewProjection[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    bool m_stopLogged = false;
    bool m_blockStopLogged = false;
    bool m_passedOverLogged = false;
    bool m_appearanceLogged = false;
    bool m_titleLogged = false;
    // Scratch of the variable blocks, reused from message to message.
    std::vector<std::pair<std::int32_t, Variant>> m_values;
};

}  // namespace kor::game
