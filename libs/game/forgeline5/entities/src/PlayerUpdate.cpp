#include "game/forgeline5/entities/PlayerUpdate.h"

#include "core/log/Logger.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/net/Buffer.h"

#include <cmath>
#include <string>

namespace kor::game {
namespace {
// Named apart from the NPC message's helpers, which share their build unit.
namespace player_bits {

constexpr std::int32_t kTile = 512;
constexpr std::int32_t kFineWrap = 0x800000;

constexpr std::int32_t kDirections[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
constexpr std::int32_t kTwoTileDirections[16][2] = {{-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {-2, -1},
                                                     {2, -1},  {-2, 0},  {2, 0},  {-2, 1}, {2, 1},  {-2, 2},
                                                     {-1, 2},  {0, 2},   {1, 2},  {2, 2}};
constexpr std::int32_t kFirstSteps[4][2] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
constexpr std::uint32_t kSkipWidths[4] = {0, 5, 8, 11};

std::int32_t Signed(std::uint32_t value, std::uint32_t width)
{
    const std::int32_t half = 1 << (width - 1);
    const auto v = static_cast<std::int32_t>(value);
    return v >= half ? v - (half << 1) : v;
}

std::int32_t WrapFine(std::int64_t value)
{
    const std::int64_t wrapped = value % kFineWrap;
    return static_cast<std::int32_t>(wrapped < 0 ? wrapped + kFineWrap : wrapped);
}

class Decoder {
public:
    Decoder(PlayerList& list, std::vector<std::int32_t>& blocks, net::Buffer& message, net::BitReader& bits)
        : m_host(list.Host()), m_blocks(blocks), m_message(message), m_bits(bits)
    {
    }

    const char* reason = nullptr;

    bool Failed() const { return reason || m_message.HasFailed(); }
    void Stop(const char* why)
    {
        if (!reason)
            reason = why;
    }
    std::uint32_t Bits(std::uint32_t n) { return m_bits.ReadBits(n); }

    void Local(std::int32_t index, PlayerListRecord& record);
    // True when the outermost record made the player's entity.
    bool External(std::int32_t index, PlayerListRecord& record);

private:
    bool Enter(std::int32_t index, PlayerListRecord& record);
    void AddBlocks(std::int32_t index) { m_blocks.push_back(index); }

    PlayerListHost& m_host;
    std::vector<std::int32_t>& m_blocks;
    net::Buffer& m_message;
    net::BitReader& m_bits;
};

void Decoder::Local(std::int32_t index, PlayerListRecord& record)
{
    const shared_ptr<Player> player = record.entity;
    if (!player) {
        Stop("active index without a player");
        return;
    }
    const bool blocks = Bits(1) != 0;
    const std::uint32_t type = Bits(2);
    if (Failed())
        return;
    if (blocks)
        AddBlocks(index);

    const std::optional<NpcPosition> queued = player->GetLastQueuedStep();
    const NpcPosition base = queued ? *queued : player->GetCurrentPosition();
    const auto baseX = static_cast<std::int32_t>(base.x);
    const auto baseZ = static_cast<std::int32_t>(base.z);
    auto at = [&](std::int32_t level, std::int64_t x, std::int64_t z) {
        return NpcPosition{level, static_cast<float>(x), 0.0f, static_cast<float>(z)};
    };

    if (type == 0) {
        if (blocks || index == m_host.GetLocalPlayerIndex())
            return;
        player->SaveToListRecord(record);
        player->LeaveScene();
        record.entity = shared_ptr<Player>();
        if (Bits(1) && !Failed())
            External(index, record);
        return;
    }
    if (type == 1) {
        const std::uint32_t direction = Bits(3);
        const bool run = Bits(1) != 0;
        const std::uint32_t first = run ? Bits(2) : 0;
        if (Failed())
            return;
        if (run) {
            record.speedType = 2;
            player->QueueRouteStep(at(base.level, baseX + kFirstSteps[first][0] * kTile,
                                      baseZ + kFirstSteps[first][1] * kTile),
                                   record.speedType, false);
        }
        player->QueueRouteStep(at(base.level, baseX + kDirections[direction][0] * kTile,
                                  baseZ + kDirections[direction][1] * kTile),
                               record.speedType, false);
        return;
    }
    if (type == 2) {
        const std::uint32_t direction = Bits(4);
        if (Failed())
            return;
        player->QueueRouteStep(at(base.level, baseX + kTwoTileDirections[direction][0] * kTile,
                                  baseZ + kTwoTileDirections[direction][1] * kTile),
                               record.speedType, false);
        return;
    }

    const bool far = Bits(1) != 0;
    std::uint32_t speed = 0;
    std::int32_t level = 0;
    std::int64_t x = 0, z = 0;
    if (!far) {
        const std::uint32_t v = Bits(15);
        speed = v >> 12 & 7;
        level = (base.level + static_cast<std::int32_t>(v >> 10)) & 3;
        x = baseX + std::int64_t{Signed(v >> 5 & 0x1f, 5)} * kTile;
        z = baseZ + std::int64_t{Signed(v & 0x1f, 5)} * kTile;
    } else {
        speed = Bits(3);
        const std::uint32_t v = Bits(30);
        level = (base.level + static_cast<std::int32_t>(v >> 28)) & 3;
        x = WrapFine(baseX + std::int64_t{v >> 14 & 0x3fff} * kTile);
        z = WrapFine(baseZ + std::int64_t{v & 0x3fff} * kTile);
    }
    if (Failed())
        return;
    if (speed >= PlayerList::kSpeedTypes.size()) {
        Stop("long step with a speed index beyond the table");
        return;
    }
    if (speed == 4) {
        if (!far)
            record.speedType = -1;
        player->PlaceAt(m_host.GetCycle(), at(level, x, z), true);
    } else {
        record.speedType = PlayerList::kSpeedTypes[speed];
        player->QueueRouteStep(at(level, x, z), record.speedType, !far && speed == 0);
    }
    player->SetLevel(level);
}

bool Decoder::Enter(std::int32_t index, PlayerListRecord& record)
{
    const std::uint32_t localX = Bits(6);
    const std::uint32_t localZ = Bits(6);
    const bool blocks = Bits(1) != 0;
    if (Failed())
        return false;
    if (blocks)
        AddBlocks(index);
    if (record.entity)
        return false;
    record.entity = m_host.MakePlayer(index, record.level);
    if (!record.entity)
        return false;
    record.entity->RestoreFromListRecord(record, record.x * 64 + static_cast<std::int32_t>(localX),
                                         record.z * 64 + static_cast<std::int32_t>(localZ), m_host.GetCycle(),
                                         m_host.GetMilliseconds());
    return true;
}

bool Decoder::External(std::int32_t index, PlayerListRecord& record)
{
    // An entering record may put another record for the same index first (its more flag); the
    // entering records waiting for their position are counted instead of nested, so that a long
    // chain costs no stack.
    std::uint32_t waiting = 0;
    bool made = false;
    for (;;) {
        const std::uint32_t type = Bits(2);
        if (Failed())
            return false;
        if (type == 0) {
            const bool more = Bits(1) != 0;
            if (Failed())
                return false;
            if (more) {
                ++waiting;
                continue;
            }
            made = Enter(index, record);
        } else if (type == 1) {
            record.level = (record.level + static_cast<std::int32_t>(Bits(2))) & 3;
            made = false;
        } else if (type == 2) {
            const std::uint32_t d = Bits(5);
            if (Failed())
                return false;
            const auto direction = d & 7;
            record.level = (record.level + static_cast<std::int32_t>(d >> 3)) & 3;
            // A step off either edge wraps as a jump does.
            record.x = ((record.x & 0xff) + kDirections[direction][0]) & 0xff;
            record.z = ((record.z & 0xff) + kDirections[direction][1]) & 0xff;
            made = false;
        } else {
            const std::uint32_t d = Bits(20);
            if (Failed())
                return false;
            record.speedType = PlayerList::kSpeedTypes[d >> 18 & 3];
            record.level = (record.level + static_cast<std::int32_t>(d >> 16)) & 3;
            record.x = (record.x + static_cast<std::int32_t>(d >> 8)) & 0xff;
            record.z = (record.z + static_cast<std::int32_t>(d)) & 0xff;
            made = false;
        }
        for (; waiting > 0 && !Failed(); --waiting)
            made = Enter(index, record);
        return Failed() ? false : made;
    }
}

}  // namespace player_bits
}  // namespace

PlayerUpdate::Result PlayerUpdate::Decode(PlayerList& list, net::Buffer& message, std::int32_t payloadSize)
{
    list.m_blocks.clear();
    net::BitReader bits(message);
    player_bits::Decoder decoder(list, list.m_blocks, message, bits);
    if (payloadSize < 0 || static_cast<std::size_t>(payloadSize) != message.Size())
        decoder.Stop("payload size differs from the message");

    std::uint32_t skip = 0;
    auto pass = [&](const std::vector<std::int32_t>& indexes, bool skippedLast, bool local) {
        for (const std::int32_t index : indexes) {
            if (decoder.Failed())
                return;
            PlayerListRecord* record = list.GetRecord(index);
            if (!record) {
                decoder.Stop("listed index without a record");
                return;
            }
            if (record->skippedLastMessage != skippedLast)
                continue;
            if (skip > 0) {
                record->skippedThisMessage = true;
                --skip;
                continue;
            }
            if (bits.ReadBits(1)) {
                if (local)
                    decoder.Local(index, *record);
                else if (decoder.External(index, *record))
                    record->skippedThisMessage = true;
                continue;
            }
            const std::uint32_t code = bits.ReadBits(2);
            skip = code == 0 ? 0 : bits.ReadBits(player_bits::kSkipWidths[code]);
            record->skippedThisMessage = true;
        }
        if (decoder.Failed())
            return;
        bits.FinishBits();
        bits.SetBitPosition(8 * static_cast<std::uint64_t>(message.Position()));
        if (skip != 0)
            decoder.Stop("skip run past the end of its pass");
    };
    // The passes run over the lists as the last message left them; the lists change only at the end.
    pass(list.m_active, false, true);
    pass(list.m_active, true, true);
    pass(list.m_inactive, true, false);
    pass(list.m_inactive, false, false);

    const bool stopped = decoder.Failed();
    if (stopped) {
        if (!decoder.reason)
            decoder.Stop("read past the end of the payload");
        if (!list.m_stopLogged) {
            list.m_stopLogged = true;
            core::Logger::Get().Write(std::string("player update: message dropped: ") + decoder.reason, kLogWarning);
        }
        message.SetPosition(message.Size());
    }

    // A stopped message keeps the skip flags as they are, but players that left or entered view
    // before the stop still change lists: an active index without a player would stop every
    // message after it.
    list.m_active.clear();
    list.m_inactive.clear();
    for (std::int32_t index = 1; index < PlayerList::kMaxPlayers; ++index) {
        PlayerListRecord* record = list.GetRecord(index);
        if (!record)
            continue;
        if (!stopped) {
            record->skippedLastMessage = record->skippedThisMessage;
            record->skippedThisMessage = false;
        }
        (record->entity ? list.m_active : list.m_inactive).push_back(index);
    }
    return stopped ? Result::Stopped : Result::Applied;
}

}  // namespace kor::game
