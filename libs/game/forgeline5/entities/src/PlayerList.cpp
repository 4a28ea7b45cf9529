#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/UpdateBlocks.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ScheduledReader.h"

#include <algorithm>

namespace kor::game {
namespace {

// The start message: the local player's 30 bits, then 20 for each other index.
constexpr std::uint64_t kStartBits = 30 + 20 * (PlayerList::kMaxPlayers - 2);

}  // namespace

Player::Player(graphics::SceneNode* node, shared_ptr<WorldServices> world, std::int32_t index, std::int32_t level)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::Player), level), m_index(index)
{
}

void Player::SaveToListRecord(PlayerListRecord& record) const
{
    const std::optional<NpcPosition> queued = GetLastQueuedStep();
    const NpcPosition at = queued ? *queued : GetCurrentPosition();
    record.level = at.level;
    record.x = static_cast<std::int32_t>(at.x / 32768.0f);
    record.z = static_cast<std::int32_t>(at.z / 32768.0f);
    record.friendMark = friendMark;
    record.mapMark = mapMark;
    record.groupMember = groupMember;
    record.team = team;
    record.facing = GetFacingAngle();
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
    const std::int32_t half = GetSize() * 256;
    PlaceAt(cycle,
            {record.level, static_cast<float>(half + tileX * 512), 0.0f, static_cast<float>(half + tileZ * 512)},
            false);
    SetFacingImmediate(record.facing);
    const std::uint32_t type = static_cast<std::uint32_t>(record.faceTarget) >> 16 & 0xff;
    if (type == 255 || type == EntityRef::kNone)
        facing.Set(-1, EntityRef::kNone);
    else if (type == 1 || type == 2)
        facing.Set(record.faceTarget & 0xffff, static_cast<std::uint8_t>(type));
    if (!record.savedAttachments.empty() && record.savedAttachmentSchedule >= 0 &&
        static_cast<std::size_t>(record.savedAttachmentSchedule) < schedule.kinds.size()) {
        net::Buffer saved(record.savedAttachments.size());
        saved.Assign(record.savedAttachments);
        net::ScheduledReader reader(saved);
        reader.SetSchedule(std::span<const std::uint8_t>(schedule.kinds).subspan(
            static_cast<std::size_t>(record.savedAttachmentSchedule)));
        update_blocks::ReadAttachments(reader, *this);
    }
}

void Player::TakeAppearance(std::unique_ptr<AppearanceRecord> record)
{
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
    if (hasAmbientSounds)
        StopSoundChannel(11, 0.15f);
    hasAmbientSounds = record->HasAmbientSounds();
    soundVolume = record->soundVolume;
    pendingAppearance = std::move(record);
}

std::string Player::GetDisplayName() const
{
    if (title.empty())
        return name;
    if (titleNamePosition == std::string::npos || titleNamePosition > title.size())
        return title + name;
    std::string text = title;
    text.replace(titleNamePosition, std::string_view("<name>").size(), name);
    return text;
}

std::int16_t PlayerDrawPriority(const DrawPriorityInputs& player, const DrawPriorityRequest& request)
{
    if (player.hidden)
        return -1;
    if (request.second)
        return 0x7fff;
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
    m_active.reserve(kMaxPlayers);
    m_inactive.reserve(kMaxPlayers);
    m_blocks.reserve(kMaxPlayers);
}

PlayerList::~PlayerList() = default;

PlayerListRecord* PlayerList::GetRecord(std::int32_t index) const
{
    return IsIndex(index) ? m_records[static_cast<std::size_t>(index)].get() : nullptr;
}

shared_ptr<Player> PlayerList::Find(std::int32_t index) const
{
    const PlayerListRecord* record = GetRecord(index);
    return record ? record->entity : shared_ptr<Player>();
}

PlayerListRecord& PlayerList::MakeRecord(std::int32_t index)
{
    ReleaseRecord(index);
    auto& slot = m_records[static_cast<std::size_t>(index)];
    slot = std::make_unique<PlayerListRecord>();
    return *slot;
}

void PlayerList::ReleaseRecord(std::int32_t index)
{
    if (IsIndex(index))
        m_records[static_cast<std::size_t>(index)].reset();
}

bool PlayerList::InitLocalPlayer(net::Buffer& message)
{
    const std::int32_t local = m_host.GetLocalPlayerIndex();
    if (!IsIndex(local) || message.HasFailed() || message.Position() > message.Size() ||
        8 * static_cast<std::uint64_t>(message.Size() - message.Position()) < kStartBits)
        return false;

    net::BitReader bits(message);
    const std::uint32_t p = bits.ReadBits(30);
    PlayerListRecord& own = MakeRecord(local);
    own.level = static_cast<std::int32_t>(p >> 28 & 3);
    own.x = static_cast<std::int32_t>(p >> 14 & 0x3fff);
    own.z = static_cast<std::int32_t>(p & 0x3fff);
    own.entity = m_host.MakePlayer(local, own.level);
    m_active.clear();
    m_inactive.clear();
    if (own.entity) {
        const std::int32_t half = own.entity->GetSize() * 256;
        own.entity->PlaceAt(m_host.GetCycle(),
                            {own.level, static_cast<float>(own.x * 512 + half), 0.0f,
                             static_cast<float>(own.z * 512 + half)},
                            false);
        m_active.push_back(local);
    } else {
        m_inactive.push_back(local);
    }

    for (std::int32_t index = 1; index < kMaxPlayers; ++index) {
        if (index == local)
            continue;
        const std::uint32_t d = bits.ReadBits(20);
        PlayerListRecord& record = MakeRecord(index);
        const std::uint32_t speed = d >> 18 & 3;
        record.level = static_cast<std::int32_t>(d >> 16 & 3);
        record.x = static_cast<std::int32_t>(d >> 8 & 0xff);
        record.z = static_cast<std::int32_t>(d & 0xff);
        record.speedType = kSpeedTypes[speed];
        record.skippedLastMessage = speed == 0;
        m_inactive.push_back(index);
    }
    m_host.RefreshCameraTargets();
    bits.FinishBits();
    return true;
}

shared_ptr<Player> PlayerList::GetOrCreate(std::int32_t index, bool create)
{
    const auto found = std::lower_bound(m_extra.begin(), m_extra.end(), index,
                                        [](const auto& entry, std::int32_t key) { return entry.first < key; });
    if (found != m_extra.end() && found->first == index)
        return found->second;
    if (!create || !IsIndex(index))
        return {};
    shared_ptr<Player> made = m_host.MakePlayer(index, 0);
    if (!made)
        return {};
    m_extra.insert(found, {index, made});
    return made;
}

void PlayerList::ForEach(const std::function<void(const shared_ptr<Player>&)>& callback) const
{
    for (const std::int32_t index : m_active) {
        if (const PlayerListRecord* record = GetRecord(index); record && record->entity)
            callback(record->entity);
    }
}

void PlayerList::Clear()
{
    for (std::int32_t index = 1; index < kMaxPlayers; ++index) {
        PlayerListRecord* record = GetRecord(index);
        if (record && record->entity) {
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
    m_extra.clear();
}

}  // namespace kor::game
