/*
 * Holds the players of the world by index and takes them through a frame. InitLocalPlayer fills
 * the records from the start message and splits their indexes into the active and inactive lists.
 * Tick updates the active players and, with the budget on, sorts them by view priority.
 * UpdateFrame walks that order to decide who shows their own look and who shares the placeholder,
 * so the sort has to come first. Decoded appearances wait in pendingAppearance until
 * ApplyPendingAppearance moves them on, and DrawPass then refreshes transforms and model flags,
 * nearest player first.
 */
#include "game/forgeline5/entities/PlayerList.h"

#include "game/forgeline5/entities/EntityOrderings.h"
#include "game/forgeline5/entities/UpdateBlocks.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ScheduledReader.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <limits>

namespace kor::game {
namespace {

// The start message: the local player's 30 bits, then 20 for each other index.
constexpr std::uint64_t kStartBits = 30 + 20 * (PlayerList::kMaxPlayers - 2);

// Shared by all lists, and atomic so that one thread may set it while another reads it.
std::atomic<bool> g_playerLimitSwitch{true};

}  // namespace

void PlayerList::SetLimitSwitch(bool on) { g_playerLimitSwitch = on; }
bool PlayerList::IsLimitSwitchOn() { return g_playerLimitSwitch; }

Player::Player(graphics::SceneNode* node, shared_ptr<WorldServices> world, std::int32_t index, std::int32_t level,
               PathingContext& context, std::unique_ptr<MovingAnimator> animator)
    : PathingEntity(context, node, std::move(world), static_cast<std::int8_t>(EntityKind::Player), level, index,
                    std::move(animator))
{
    ShareFacing(facing);
}

// The result tells whether the position update went through. It is true even when no ambient sound
// is kept going, which also needs a movement set and a running sequence.
bool Player::UpdateSoundPosition()
{
    EntitySounds* sounds = GetSounds();
    const math::Vector3 at = GetSoundPosition();
    if (!sounds || !sounds->UpdatePosition(at))
        return false;
    const config::MovementAnimType* set = GetMovementSet();
    const MovingAnimator::SoundState state = GetAnimator().GetSoundState();
    if (!hasAmbientSounds || !set || state.sequenceId == -1)
        return true;
    AmbientSoundSet ambient;
    ambient.ids = soundIds;
    ambient.volume = soundVolume;
    ambient.type = kPlayerAmbientSoundType;
    // The radius comes in tiles of 512 units: 3 becomes 1536.
    ambient.outerRadius = soundRadius * 512;
    KeepAmbientSound(*sounds, ambient, ChooseAmbientSound(*set, state.sequenceId, state.yieldToAction), at, GetLevel());
    return true;
}

void Player::SetForcedMovement(const ForcedMovement& m, std::int32_t cycle)
{
    PathingEntity::SetForcedMovement(m.startX, m.startZ, m.endX, m.endZ, m.startLevel, m.endLevel, m.startDelay,
                                     m.endDelay, m.direction, cycle);
}

void Player::SaveToListRecord(PlayerListRecord& record) const
{
    // The last queued step is where the player is heading, so the record gets that place rather
    // than one it is about to leave.
    const std::optional<NpcPosition> queued = GetLastQueuedStep();
    const NpcPosition at = queued ? *queued : GetCurrentPosition();
    record.level = at.level;
    // The record holds squares of 64 tiles: 32768 is 64 times 512 units, so 100000 gives 3.
    // RestoreFromListRecord takes its tile from the caller instead.
    record.x = static_cast<std::int32_t>(at.x / 32768.0f);
    record.z = static_cast<std::int32_t>(at.z / 32768.0f);
    record.friendMark = friendMark;
    record.mapMark = mapMark;
    record.groupMember = groupMember;
    record.team = team;
    record.facing = GetFacingAngle();
    // The kind goes above bit 16 and the id into the low 16 bits: kind 2 with id 5 gives 0x20005.
    // RestoreFromListRecord takes it apart the same way.
    record.faceTarget = static_cast<std::int32_t>(static_cast<std::uint32_t>(facing.GetTargetKind()) << 16 |
                                                  (static_cast<std::uint32_t>(facing.GetTargetId()) & 0xffff));
}

void Player::RestoreFromListRecord(const PlayerListRecord& record, std::int32_t tileX, std::int32_t tileZ,
                                   std::int32_t cycle, std::uint64_t now, const UpdateSchedule& schedule)
{
    if (!record.savedHeadIcons.empty()) {
        io::ByteReader reader(record.savedHeadIcons.data(), record.savedHeadIcons.size());
        headIcons.Decode(reader, now);
    }
    mapMark = record.mapMark;
    groupMember = record.groupMember;
    friendMark = record.friendMark;
    team = record.team;
    // Positions are the middle of the player's footprint: size 1 on tile 10 stands at 256 + 5120 =
    // 5376, size 2 at 5632.
    const std::int32_t half = GetSize() * 256;
    Teleport(cycle,
            {record.level, static_cast<float>(half + tileX * 512), 0.0f, static_cast<float>(half + tileZ * 512)},
            false);
    SetFacingImmediate(record.facing);
    // No target clears the facing, and kinds 1 and 2 set it. Other kinds leave the facing as it
    // was.
    const std::uint32_t type = static_cast<std::uint32_t>(record.faceTarget) >> 16 & 0xff;
    if (type == 255 || type == EntityRef::kNone)
        facing.Set(-1, EntityRef::kNone);
    else if (type == 1 || type == 2)
        facing.Set(record.faceTarget & 0xffff, static_cast<std::uint8_t>(type));
    // The saved schedule position is checked against the current schedule, and attachments that do
    // not fit it are skipped.
    if (!record.savedAttachments.empty() && record.savedAttachmentSchedule >= 0 &&
        static_cast<std::size_t>(record.savedAttachmentSchedule) < schedule.kinds.size()) {
        net::Buffer saved(record.savedAttachments.size());
        saved.Assign(record.savedAttachments);
        net::ScheduledReader reader(saved);
        // Reading starts at the schedule entry saved with the bytes. From another entry the bytes
        // would be matched with the wrong kinds.
        reader.SetSchedule(std::span<const std::uint8_t>(schedule.kinds).subspan(
            static_cast<std::size_t>(record.savedAttachmentSchedule)));
        update_blocks::DecodeAttachments(reader, *this);
    }
}

Player::~Player() { LeaveAppearanceGroup(); }

// Resetting the handle makes a repeated call harmless: the group id is then 0 and nothing is
// unregistered twice.
void Player::LeaveAppearanceGroup()
{
    SequenceGroupRegistry* groups = GetSequenceGroups();
    if (groups && m_appearanceGroup.groupId != 0)
        groups->Unregister(m_appearanceGroup);
    m_appearanceGroup = SequenceGroupHandle{};
}

// The answer is latched: once ready, a record stays ready until TakeAppearance brings the next
// one. Becoming ready also leaves the group, so a caller that needs the group id must read it
// before calling this.
bool Player::IsPendingAppearanceReady(std::int32_t cycle)
{
    if (m_appearanceReady)
        return true;
    SequenceGroupRegistry* groups = GetSequenceGroups();
    // Without a registry, or for a record that does not wait, there is nothing to hold it back.
    if (m_appearanceWaits && groups && !m_appearanceGroup.CanStart(*groups, static_cast<std::uint32_t>(cycle)))
        return false;
    m_appearanceReady = true;
    LeaveAppearanceGroup();
    return true;
}

void Player::TakeAppearance(std::unique_ptr<AppearanceRecord> record, std::int32_t cycle, std::int32_t generation)
{
    // The record is decoded whole here: it counts as started in its group at once.
    LeaveAppearanceGroup();
    // Waiting on a group takes both a cycle and a generation. With either at 0 the record is ready
    // at the first check.
    m_appearanceWaits = cycle != 0 && generation != 0;
    m_appearanceReady = false;
    if (SequenceGroupRegistry* groups = GetSequenceGroups(); groups && m_appearanceWaits) {
        groups->Register(generation, m_appearanceGroup);
        m_appearanceGroup.MarkStarted(*groups);
    }
    // These values take effect at once, while the worn look in the body waits for
    // ApplyPendingAppearance. The record must not be null.
    visibility = record->visibility;
    SetSize(record->GetSize());
    name = record->name;
    title = record->title;
    titleNamePosition = record->titleNamePosition;
    team = record->body.team;
    appearancePairs = record->pairs;
    combatLevel = record->combatLevel;
    skillTotal = record->skillTotal;
    levelWithBonus = record->levelWithBonus;
    levelRange = record->levelRange;
    soundRadius = record->soundRadius;
    soundIds = record->soundIds;
    // Tests the flag of the previous appearance, so it has to run before the flag is replaced.
    if (hasAmbientSounds)
        StopSoundChannel(11, 0.15f);
    hasAmbientSounds = record->HasAmbientSounds();
    soundVolume = record->soundVolume;
    // Comes last because the lines above still read the record. A pending record not yet applied
    // is replaced.
    pendingAppearance = std::move(record);
}

// Without an appearance the sequence is kept for ApplyPendingAppearance to start. There is room
// for one, so a later request replaces an earlier one.
void Player::PlaySequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, bool restart, std::int32_t cycle,
                          std::int32_t generation)
{
    if (appearance)
        StartSequence(ids, delay, restart, cycle, generation, false);
    else
        deferredSequence = DeferredSequence{ids, delay, restart, cycle, generation};
}

bool Player::WantsAnimationUpdate(std::size_t activePlayers, bool isLocal) const
{
    // With more than 50 active players, updates can be skipped for a remote player that has a
    // movement sequence, no action sequence and held movement. The others keep updating.
    if (activePlayers <= 50 || isLocal || HasActionSequence() || !HasMovementSequence())
        return true;
    return !IsMovementHeld();
}

std::string Player::GetDisplayName() const
{
    if (title.empty())
        return name;
    // A title without the mark is put straight in front of the name.
    if (titleNamePosition == std::string::npos || titleNamePosition > title.size())
        return title + name;
    std::string text = title;
    // The title "Sir <name>" with the name "Bob" becomes "Sir Bob": the six characters of the mark
    // at position 4 are replaced.
    text.replace(titleNamePosition, std::string_view("<name>").size(), name);
    return text;
}

// Hidden players get -1 whatever else is set, and request.second then outranks the sum with the
// largest 16-bit value.
std::int16_t PlayerDrawPriority(const DrawPriorityInputs& player, const DrawPriorityRequest& request)
{
    if (player.hidden)
        return -1;
    if (request.second)
        return 0x7fff;
    // A size 1 player with no marks and a request value of 0 gets 1 + 1 + 16 + 288 = 306, and a
    // marked one gets 530. Summing in 64 bits and clamping at the end keeps an extreme size from
    // wrapping round.
    std::int64_t sum = 1;
    sum += player.targetedByMarker ? 2048 : 0;
    sum += player.stackedHidden ? 0 : 1;
    sum += player.healthBarShown ? 2 : 0;
    sum += (5 - std::int64_t{player.size}) * 4;
    sum += player.marked ? 512 : request.value != 0 ? 384 : 288;
    sum += player.ownAppearance ? 16 : 0;
    sum += request.first ? 2047 : 0;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(sum, -32768, 32767));
}

PlayerList::PlayerList(PlayerListHost& host, const UpdateSchedule& schedule) : m_host(host), m_schedule(schedule)
{
    // Reserving the full count up front keeps the lists that are refilled during play from
    // reallocating.
    m_active.reserve(kMaxPlayers);
    m_sorted.reserve(kMaxPlayers);
    m_sortKeys.reserve(kMaxPlayers);
    m_priorityKeys.reserve(kMaxPlayers);
    m_drawOrder.reserve(kMaxPlayers);
    m_inactive.reserve(kMaxPlayers);
    m_blocks.reserve(kMaxPlayers);
}

PlayerList::~PlayerList() = default;

shared_ptr<Player> PlayerList::Find(std::int32_t index) const
{
    const PlayerListRecord* record = GetRecord(index);
    return record ? record->entity : shared_ptr<Player>();
}

// The index must be valid, since the slot is used unchecked. An old record at the index is
// destroyed first, so references to it end here, and the new one lasts until it is released or
// remade.
PlayerListRecord& PlayerList::MakeRecord(std::int32_t index)
{
    ReleaseRecord(index);
    auto& slot = m_records[static_cast<std::size_t>(index)];
    slot = std::make_unique<PlayerListRecord>();
    m_skipFlags[static_cast<std::size_t>(index)] = 0;
    m_listsStale = true;
    return *slot;
}

// An invalid or empty index is ignored and does not mark the lists stale.
void PlayerList::ReleaseRecord(std::int32_t index)
{
    if (IsIndex(index) && m_records[static_cast<std::size_t>(index)]) {
        m_records[static_cast<std::size_t>(index)].reset();
        m_skipFlags[static_cast<std::size_t>(index)] = 0;
        m_listsStale = true;
    }
}

bool PlayerList::InitLocalPlayer(net::Buffer& message)
{
    const std::int32_t local = m_host.GetLocalPlayerIndex();
    // The whole message is measured before anything is changed, so a false return leaves the
    // records and lists as they were.
    if (!IsIndex(local) || message.HasFailed() || message.Position() > message.Size() ||
        8 * static_cast<std::uint64_t>(message.Size() - message.Position()) < kStartBits)
        return false;

    net::BitReader bits(message);
    const std::uint32_t p = bits.ReadBits(30);
    PlayerListRecord& own = MakeRecord(local);
    // The 30 bits are a level of 2 bits, then x and z of 14 bits each, in whole tiles.
    own.level = static_cast<std::int32_t>(p >> 28 & 3);
    own.x = static_cast<std::int32_t>(p >> 14 & 0x3fff);
    own.z = static_cast<std::int32_t>(p & 0x3fff);
    own.entity = m_host.MakePlayer(local, own.level);
    m_active.clear();
    m_inactive.clear();
    // A player the host could not make still has its record, but counts as inactive.
    if (own.entity) {
        const std::int32_t half = own.entity->GetSize() * 256;
        own.entity->Teleport(m_host.GetCycle(),
                            {own.level, static_cast<float>(own.x * 512 + half), 0.0f,
                             static_cast<float>(own.z * 512 + half)},
                            false);
        m_active.push_back(local);
    } else {
        m_inactive.push_back(local);
    }

    // The message carries no indexes: entries come in rising order from 1 with the local player
    // left out. Skipping any other index would shift all later entries.
    for (std::int32_t index = 1; index < kMaxPlayers; ++index) {
        if (index == local)
            continue;
        const std::uint32_t d = bits.ReadBits(20);
        PlayerListRecord& record = MakeRecord(index);
        const std::uint32_t speed = d >> 18 & 3;
        // Here x and z have 8 bits each against the local player's 14, so they place a player much
        // more coarsely.
        record.level = static_cast<std::int32_t>(d >> 16 & 3);
        record.x = static_cast<std::int32_t>(d >> 8 & 0xff);
        record.z = static_cast<std::int32_t>(d & 0xff);
        record.speedType = kSpeedTypes[speed];
        // Speed 0 also marks the index as skipped last time.
        m_skipFlags[static_cast<std::size_t>(index)] = speed == 0 ? kSkippedLast : 0;
        m_inactive.push_back(index);
    }
    m_host.RefreshCameraTargets();
    bits.FinishBits();
    return true;
}

shared_ptr<Player> PlayerList::GetOrCreate(std::int32_t index, bool create)
{
    // The extra list is sorted by key, so the search gives either the entry or the place where a
    // new one belongs.
    const auto found = std::lower_bound(m_extra.begin(), m_extra.end(), index,
                                        [](const auto& entry, std::int32_t key) { return entry.first < key; });
    if (found != m_extra.end() && found->first == index)
        return found->second;
    if (!create || !IsExtraKey(index))
        return {};
    // The host must not change the extra list in this call, because the place found above is used
    // afterwards.
    shared_ptr<Player> made = m_host.MakePlayer(index, 0);
    if (!made)
        return {};
    m_extra.insert(found, {index, made});
    return made;
}

void PlayerList::RemoveExtra(std::int32_t index)
{
    const auto found = std::lower_bound(m_extra.begin(), m_extra.end(), index,
                                        [](const auto& entry, std::int32_t key) { return entry.first < key; });
    if (found == m_extra.end() || found->first != index)
        return;
    // Others may still share the player, so it is stripped and taken out of the scene before the
    // list lets go of it.
    if (Player* player = found->second.Get()) {
        player->ClearAppearance();
        player->LeaveScene();
        player->ReleaseOwnerWorld();
    }
    m_extra.erase(found);
}

void PlayerList::ForEach(const std::function<void(const shared_ptr<Player>&)>& callback) const
{
    // The callback must not add to or remove from the active list, which is being walked here.
    for (const std::int32_t index : m_active) {
        if (const PlayerListRecord* record = GetRecord(index); record && record->entity)
            callback(record->entity);
    }
}

namespace {

// The largest finite float, so players without a place in view sort behind those that have one.
constexpr float kNoPriority = std::numeric_limits<float>::max();

// The walks over the players fetch the records of entry i + 16 and the players of entry i + 8 while
// entry i is worked on: each player is a large object of its own, and the budget walks them in view
// order rather than in the order they were made. The priority walk reads the start of a player (its
// bounds) and its appearance, the budget its appearance and stack state.
constexpr std::size_t kPlayerWalkAhead = 8;

void FetchAhead(const PlayerList& list, std::span<const std::int32_t> order, std::size_t i, bool stackState)
{
    // These fetches are hints and change no result. The record is asked for 16 entries ahead so
    // that it is likely at hand when its entity pointer is read 8 entries later.
    if (i + 2 * kPlayerWalkAhead < order.size())
        __builtin_prefetch(list.GetRecord(order[i + 2 * kPlayerWalkAhead]));
    if (i + kPlayerWalkAhead >= order.size())
        return;
    const PlayerListRecord* ahead = list.GetRecord(order[i + kPlayerWalkAhead]);
    if (!ahead || !ahead->entity)
        return;
    __builtin_prefetch(&ahead->entity->appearance);
    __builtin_prefetch(stackState ? static_cast<const void*>(&ahead->entity->stackPriority) : ahead->entity.Get());
}

// Row vector (x, y, z, 1) times the matrix.
std::array<float, 4> Transform(const float (&m)[4][4], const math::Vector3& p)
{
    std::array<float, 4> out{};
    for (int col = 0; col < 4; ++col)
        out[static_cast<std::size_t>(col)] = p.x * m[0][col] + p.y * m[1][col] + p.z * m[2][col] + m[3][col];
    return out;
}

// A float and an index (below 65536) as one integer that orders as (value, index) does: the
// float's bits with negative values flipped into order, NaN after everything.
std::uint64_t SortKey(float value, std::int32_t index)
{
    // 1.0 has the bits 0x3f800000 and becomes 0xbf800000, while -1.0 has 0xbf800000 and becomes
    // 0x407fffff, so -1.0 sorts first as an unsigned number.
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    bits = value != value ? 0xffffffffu : (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    return static_cast<std::uint64_t>(bits) << 32 | static_cast<std::uint32_t>(index);
}

// Whether normalised device coordinates all lie in -1..1.
bool InView(const std::array<float, 3>& ndc)
{
    // NaN fails these comparisons, so such a point counts as out of view.
    return ndc[0] >= -1.0f && ndc[0] <= 1.0f && ndc[1] >= -1.0f && ndc[1] <= 1.0f && ndc[2] >= -1.0f && ndc[2] <= 1.0f;
}

// Whether a clip-space point with w not 0 lies in the view volume.
bool OnScreen(const std::array<float, 4>& clip)
{
    return clip[3] != 0.0f && InView({clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]});
}

}  // namespace

bool PlayerList::IsLocal(const Player& player) const
{
    // Compares the player object itself, so an extra player is not taken for the local one.
    const PlayerListRecord* record = GetRecord(m_host.GetLocalPlayerIndex());
    return record && record->entity.Get() == &player;
}

void PlayerList::SetViewProjection(const float (&rows)[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m_viewProjection[r][c] = rows[r][c];
}

void PlayerList::ComputeViewPriority(PlayerListRecord& record, const math::Vector3& local) const
{
    // Set first, so that each early return below leaves the player behind those in view.
    record.priority = kNoPriority;
    if (!record.entity)
        return;
    const auto [low, high] = record.entity->GetWorldBounds();
    const math::Vector3 centre{(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
    const std::array<float, 4> clip = Transform(m_viewProjection, centre);
    if (clip[3] == 0.0f)
        return;
    // The three divisions side by side: each lane is the same correctly rounded quotient.
    using Lanes = float __attribute__((vector_size(16)));
    // The fourth lane is w divided by itself and is not used.
    const Lanes quotient = Lanes{clip[0], clip[1], clip[2], clip[3]} / clip[3];
    const std::array<float, 3> ndc{quotient[0], quotient[1], quotient[2]};
    if (!InView(ndc)) {
        // The centre is off screen: the box still counts when its point nearest the local player is on.
        const math::Vector3 nearest{std::clamp(local.x, low.x, high.x), std::clamp(local.y, low.y, high.y),
                                    std::clamp(local.z, low.z, high.z)};
        if (!OnScreen(Transform(m_viewProjection, nearest)))
            return;
    }
    // Lower values come first: near the middle of the screen and near in depth. A centre at (0.5,
    // 0, 0.9) gives 0.125 + 0.9 = 1.025.
    record.priority = (ndc[0] * ndc[0] + ndc[1] * ndc[1]) * 0.5f + ndc[2];
    // A player already showing its own look moves slightly ahead, 1.025 to 0.975, so a near tie
    // does not take the look away.
    if (record.entity->HasAppearance() && !UsesPlaceholder(*record.entity))
        record.priority -= 0.05f;
}

void PlayerList::Tick(std::int32_t cycle, bool budget)
{
    const std::int32_t localIndex = m_host.GetLocalPlayerIndex();
    const PlayerListRecord* localRecord = GetRecord(localIndex);
    // Without a local record the target stays a default reference.
    const EntityRef target = localRecord ? m_host.GetCurrentTarget() : EntityRef{};
    const NpcList* npcs = m_host.GetNpcList();
    const bool quickStart = m_host.IsQuickStart();
    const std::int32_t step = m_host.GetAnimationStep();
    for (const std::int32_t index : m_active) {
        const PlayerListRecord* record = GetRecord(index);
        if (!record || !record->entity)
            continue;
        Player& player = *record->entity;
        if (npcs)
            player.facing.Resolve(*npcs);
        player.Tick(cycle);
        const EntityRef ref = player.GetEntityRef();
        const bool isTarget = ref.type == target.type && ref.index == target.index;
        const bool isLocal = localRecord && index == localIndex;
        player.UpdateAnimation(cycle, quickStart, step, isTarget, isLocal);
    }
    // The view order serves just the appearance budget, so the sort is skipped when that is off,
    // and m_sorted then keeps its last order.
    if (budget && m_budgetCount != 0 && m_budgetOn && IsLimitSwitchOn())
        SortByViewPriority();
}

void PlayerList::SortByViewPriority()
{
    const std::int32_t localIndex = m_host.GetLocalPlayerIndex();
    const PlayerListRecord* localRecord = GetRecord(localIndex);
    // Stays empty when the local player has no entity. Priorities are then not worked out anew,
    // and the records keep their last ones.
    std::optional<math::Vector3> local;
    if (localRecord && localRecord->entity) {
        const auto [low, high] = localRecord->entity->GetWorldBounds();
        local = math::Vector3{(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
    }
    // Each record's key is taken as its priority is worked out: one walk over the records, each
    // record and player fetched a few entries ahead.
    m_priorityKeys.clear();
    // Each sort takes two stamps, one for listed and the next for placed. Before the counter can
    // wrap, the stamps are cleared, so that one from an old sort cannot pass for a current one.
    if (m_rankStamp >= 0xfffffff0u) {
        m_rankStamps.fill(0);
        m_rankStamp = 0;
    }
    m_rankStamp += 2;
    bool inIndexOrder = true;
    const std::size_t count = m_active.size();
    for (std::size_t i = 0; i < count; ++i) {
        FetchAhead(*this, m_active, i, false);
        const std::int32_t index = m_active[i];
        PlayerListRecord* record = GetRecord(index);
        // The local player is left out of the calculation and keeps the priority its record holds.
        if (record && local && index != localIndex)
            ComputeViewPriority(*record, *local);
        const float key = record ? record->priority : kUnplacedSortKey;
        m_priorityKeys.push_back(key);
        // Ranks break ties by index, which matches the list order only while the indexes rise. An
        // index out of order or out of range leads to the general sort below.
        inIndexOrder = inIndexOrder && (i == 0 || m_active[i - 1] < index) && IsIndex(index);
        if (IsIndex(index)) {
            m_rankOfIndex[static_cast<std::size_t>(index)] = SortKey(key, index);
            m_rankStamps[static_cast<std::size_t>(index)] = m_rankStamp;
        }
    }
    // The active list is in index order, which equal priorities keep: ranks of (priority, index)
    // order the same way.
    if (inIndexOrder && SortFromLastOrder())
        return;
    // The keys were collected in the order of the active list, so the sort has to start from that
    // order to pair them up.
    m_sorted.assign(m_active.begin(), m_active.end());
    SortIndexesByFloatKey(m_sorted, m_priorityKeys, m_prioritySortWork);
}

// View order changes little from one sort to the next, so the last order is a nearly sorted start.
// A false return means that too many moves were needed, and the caller sorts afresh.
bool PlayerList::SortFromLastOrder()
{
    // The last order's players still listed, then the players new to the list, in index order.
    m_startingRanks.clear();
    const std::uint32_t placed = m_rankStamp + 1;
    for (const std::int32_t index : m_sorted) {
        // A player that left the list has no current stamp and drops out. Restamping as placed
        // also keeps an index from being taken twice.
        if (!IsIndex(index) || m_rankStamps[static_cast<std::size_t>(index)] != m_rankStamp)
            continue;
        m_rankStamps[static_cast<std::size_t>(index)] = placed;
        m_startingRanks.push_back(m_rankOfIndex[static_cast<std::size_t>(index)]);
    }
    for (const std::int32_t index : m_active) {
        // What still lacks the placed stamp was not in the last order.
        if (m_rankStamps[static_cast<std::size_t>(index)] == placed)
            continue;
        m_rankStamps[static_cast<std::size_t>(index)] = placed;
        m_startingRanks.push_back(m_rankOfIndex[static_cast<std::size_t>(index)]);
    }
    // About one place per player in all: beyond that a fresh sort is quicker.
    if (!FinishNearlySorted(m_startingRanks, m_startingRanks.size() + 16))
        return false;
    m_sorted.clear();
    // The low half of a rank is the index that SortKey packed there.
    for (const std::uint64_t rank : m_startingRanks)
        m_sorted.push_back(static_cast<std::int32_t>(rank & 0xffffffffu));
    return true;
}

const shared_ptr<PlayerAppearance>& PlayerList::EnsurePlaceholderAppearance()
{
    // One object is made and shared by the players on the placeholder. If the host gives none,
    // null is returned and the next call tries again.
    if (m_placeholder)
        return m_placeholder;
    m_placeholder = m_host.MakeAppearance();
    if (!m_placeholder)
        return m_placeholder;
    // The two arrays go together by position, and a default from the host wins unless negative:
    // slot 4 gets defaults.kits[1], or else 968.
    constexpr std::array<std::size_t, 5> kSlots{0, 4, 9, 7, 10};
    constexpr std::array<std::int32_t, 5> kKits{969, 968, 966, 967, 965};
    const PlayerListHost::PlaceholderDefaults defaults = m_host.GetPlaceholderDefaults();
    std::vector<AppearanceSlot> slots(19);
    for (std::size_t i = 0; i < kSlots.size(); ++i)
        slots[kSlots[i]].kit = defaults.kits[i] >= 0 ? defaults.kits[i] : kKits[i];
    m_placeholder->Set(std::move(slots), std::vector<PlayerAppearance::Customisation>(19),
                       std::vector<std::uint8_t>(5, 0), std::vector<std::uint8_t>(5, 0), 0, -1);
    m_placeholderMovementSet = defaults.movementSet >= 0 ? defaults.movementSet : 2699;
    return m_placeholder;
}

void PlayerList::UsePlaceholderAppearance(Player& player)
{
    // Read before the call below could set it, so EnsurePlaceholderAppearance must have run
    // already. UpdateAppearanceBudget does that at its start.
    player.SetMovementSetId(m_placeholderMovementSet);
    player.appearance = EnsurePlaceholderAppearance();
    player.InvalidateModel();
}

namespace {

// The decoded body goes to the player's appearance object (a new one when it has none or shows the
// placeholder).
void ApplyBody(Player& player, const AppearanceBody& body, const shared_ptr<PlayerAppearance>& placeholder,
               PlayerListHost& host)
{
    player.SetMovementSetId(body.baseAnimationSet);
    // The placeholder is shared, so writing this body into it would change the look of the other
    // players on it. The player gets an object of its own first.
    if (!player.appearance || player.appearance.Get() == placeholder.Get())
        player.appearance = host.MakeAppearance();
    if (!player.appearance)
        return;
    std::vector<AppearanceSlot> slots(body.wornSlots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::int64_t worn = body.wornSlots[i];
        if (worn == AppearanceBody::kEmptySlot)
            continue;
        // A packed slot has the kit in its low half and the item in its high half. Empty slots are
        // skipped above and keep the default slot.
        slots[i].kit = static_cast<std::int32_t>(worn & 0xffffffff);
        slots[i].item = static_cast<std::int32_t>(worn >> 32);
    }
    player.appearance->Set(std::move(slots), body.customisations, body.colours, body.textureColours,
                           body.bodyType ? 1 : 0, body.npcId);
    player.InvalidateModel();
}

}  // namespace

// Applies a body directly, leaving the pending record and its group wait alone.
void PlayerList::ApplyAppearanceBody(Player& player, const AppearanceBody& body)
{
    ApplyBody(player, body, m_placeholder, m_host);
}

// Passes a ready pending record on to the player, or rebuilds a cleared look from the record
// applied last. With apply false no look is built, but a pending record's group is still dealt
// with.
void PlayerList::ApplyPendingAppearance(Player& player, bool apply)
{
    if (player.pendingAppearance) {
        // Read before the readiness check, which leaves the group and clears its id.
        const std::uint32_t group = player.GetAppearanceGroup();
        if (!player.IsPendingAppearanceReady(m_host.GetCycle()))
            return;
        // Reported even when the look is not applied, so a player off screen does not hold up its
        // group. The cleared id keeps later calls from reporting it again.
        if (group != 0)
            m_host.OnAppearanceGroupDone(player, group);
        if (!apply)
            return;
        // On the placeholder the body is not built, but its record still becomes the applied one.
        // Once the budget clears the placeholder, the branch below builds the look from it.
        if (!UsesPlaceholder(player))
            ApplyBody(player, player.pendingAppearance->body, m_placeholder, m_host);
        player.appliedAppearance = std::move(player.pendingAppearance);
    } else if (!player.appearance) {
        if (!apply)
            return;
        if (player.appliedAppearance)
            ApplyBody(player, player.appliedAppearance->body, m_placeholder, m_host);
    } else if (!apply) {
        return;
    }
    if (player.deferredSequence && player.appearance) {
        // Copied out and cleared before it starts, so that it plays once.
        const Player::DeferredSequence deferred = *player.deferredSequence;
        player.deferredSequence.reset();
        player.StartSequence(deferred.ids, deferred.delay, deferred.restart, deferred.cycle, deferred.generation, true);
    }
}

namespace {

// What the budget's second pass may have to do for a player, as the first pass left it: apply a
// pending appearance, build one, play a deferred sequence (the local player: anything), or give a
// player on screen that shows the placeholder its own look while the budget has room.
constexpr std::uint8_t kBudgetMayApply = 1;
constexpr std::uint8_t kBudgetPlaceholderOnScreen = 2;

}  // namespace

void PlayerList::UpdateAppearanceBudget(std::uint64_t now)
{
    const std::int32_t localIndex = m_host.GetLocalPlayerIndex();
    if (!GetRecord(localIndex))
        return;
    EnsurePlaceholderAppearance();
    const std::int32_t budget = m_budgetCount;
    // True for a player showing its own look, neither bare nor on the placeholder.
    auto own = [&](const Player& player) { return player.HasAppearance() && !UsesPlaceholder(player); };

    // First pass: the players that keep their own look, in view order. Each player's entry notes
    // what the second pass may have to do for it; only a player's own steps change that, so the
    // second pass visits the rest no more.
    m_budgetEntries.clear();
    // Used counts the looks given out, seen the remote players on screen. With budget 2 and A, B,
    // C on screen in that order, B on the placeholder and C's hold run out: A keeps its look, B is
    // seen, C goes to the placeholder. That leaves used at 1, and the second pass gives B the last
    // place.
    std::int32_t used = 0, seen = 0;
    const std::size_t count = m_sorted.size();
    for (std::size_t i = 0; i < count; ++i) {
        FetchAhead(*this, m_sorted, i, true);
        const std::int32_t index = m_sorted[i];
        PlayerListRecord* record = GetRecord(index);
        if (!record || !record->entity)
            continue;
        Player& player = *record->entity;
        const bool isLocal = index == localIndex;
        const bool onScreen = player.IsOnScreen();
        if (!isLocal) {
            if (own(player) && onScreen && seen < budget) {
                // The hold lets a player that leaves the screen or slips down the order keep its
                // look for a while, rather than switching back and forth.
                record->holdTime = now + 1000;
                ++used, ++seen;
            } else {
                if (own(player)) {
                    // A held look still uses a place, so used can go past the budget and leave no
                    // room for the second pass.
                    if (record->holdTime < now)
                        UsePlaceholderAppearance(player);
                    else
                        ++used;
                }
                if (onScreen)
                    ++seen;
            }
        }
        // Worked out after the step above, which may just have put the player on the placeholder.
        std::uint8_t work = 0;
        if (isLocal || player.pendingAppearance || !player.appearance || player.deferredSequence)
            work |= kBudgetMayApply;
        if (onScreen && UsesPlaceholder(player))
            work |= kBudgetPlaceholderOnScreen;
        // The entries point straight at the records, so no record may be released before the
        // second pass is done.
        m_budgetEntries.push_back({record, work});
    }
    // Second pass: the room left goes to players on screen in view order; pending appearances apply
    // for the players on screen and the local player.
    for (const BudgetEntry& entry : m_budgetEntries) {
        // Used grows during this pass, so placeholder players later in the order are skipped once
        // the room is gone.
        if (!(entry.work & kBudgetMayApply) && (!(entry.work & kBudgetPlaceholderOnScreen) || used >= budget))
            continue;
        PlayerListRecord* record = entry.record;
        Player& player = *record->entity;
        const bool isLocal = record == GetRecord(localIndex);
        const bool onScreen = player.IsOnScreen();
        if (!isLocal) {
            const std::uint64_t hold = now + 1000;
            if (UsesPlaceholder(player) && onScreen && used < budget) {
                // Clearing leaves no appearance, which makes ApplyPendingAppearance below build
                // the look from the pending or the last applied record.
                player.ClearAppearance();
                record->holdTime = hold;
                ++used;
            } else if (!player.HasAppearance() && onScreen) {
                // A player on screen with no look at all takes a place if there is one, and shows
                // the placeholder otherwise.
                if (used < budget) {
                    record->holdTime = hold;
                    ++used;
                } else {
                    UsePlaceholderAppearance(player);
                }
            }
        }
        // Called for players off screen too, with apply false, so that their appearance groups are
        // still completed.
        ApplyPendingAppearance(player, isLocal || onScreen);
    }
}

void PlayerList::UpdateFrame(std::uint64_t now)
{
    if (m_budgetOn && IsLimitSwitchOn()) {
        UpdateAppearanceBudget(now);
        return;
    }
    const std::int32_t localIndex = m_host.GetLocalPlayerIndex();
    for (const std::int32_t index : m_active) {
        PlayerListRecord* record = GetRecord(index);
        if (!record || !record->entity)
            continue;
        Player& player = *record->entity;
        // Placeholders may remain from when the budget was on. Clearing them lets the next call
        // rebuild the player's own look.
        if (UsesPlaceholder(player))
            player.ClearAppearance();
        ApplyPendingAppearance(player, index == localIndex || player.IsOnScreen());
    }
}

void PlayerList::DrawPass(std::int32_t frame)
{
    for (const std::int32_t index : m_active) {
        if (const PlayerListRecord* record = GetRecord(index); record && record->entity)
            record->entity->UpdateTransform(frame);
    }
    // Without a local player there is nothing to measure from, and the active order is used as it
    // is.
    m_drawOrder.assign(m_active.begin(), m_active.end());
    const PlayerListRecord* localRecord = GetRecord(m_host.GetLocalPlayerIndex());
    if (localRecord && localRecord->entity) {
        // By (squared distance, index): equal distances keep the active list's index order.
        const NpcPosition at = localRecord->entity->GetCurrentPosition();
        m_sortKeys.clear();
        for (const std::int32_t index : m_active) {
            const PlayerListRecord* record = GetRecord(index);
            // A missing player has an infinite distance and goes to the end.
            float distance = std::numeric_limits<float>::infinity();
            if (record && record->entity) {
                const NpcPosition p = record->entity->GetCurrentPosition();
                const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
                // Squares order the same way as distances, so no root is needed: 512 and 1024
                // units away give 262144 and 1048576.
                distance = dx * dx + dy * dy + dz * dz;
            }
            m_sortKeys.push_back(SortKey(distance, index));
        }
        std::sort(m_sortKeys.begin(), m_sortKeys.end());
        m_drawOrder.clear();
        // SortKey holds the index in the low bits, and indexes below 65536 fit in the 16 taken
        // here.
        for (const std::uint64_t key : m_sortKeys)
            m_drawOrder.push_back(static_cast<std::int32_t>(key & 0xffff));
    }
    for (const std::int32_t index : m_drawOrder) {
        if (const PlayerListRecord* record = GetRecord(index); record && record->entity)
            record->entity->RefreshModelGroupFlags();
    }
}

void PlayerList::Clear()
{
    // Starts at 1, as InitLocalPlayer does.
    for (std::int32_t index = 1; index < kMaxPlayers; ++index) {
        PlayerListRecord* record = GetRecord(index);
        if (record && record->entity) {
            // The player may be shared elsewhere, so it is stripped and removed from the scene
            // before the record goes.
            record->entity->ClearAppearance();
            record->entity->LeaveScene();
            record->entity->ReleaseOwnerWorld();
            record->entity = shared_ptr<Player>();
        }
        ReleaseRecord(index);
    }
    m_active.clear();
    m_inactive.clear();
    m_blocks.clear();
}

void PlayerList::Reset()
{
    Clear();
    // Clear leaves the extra players in place, and this drops them as well.
    m_extra.clear();
}

}  // namespace kor::game
