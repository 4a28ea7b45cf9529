#include "sk2client/services/WorldMessagesSide.h"

#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/TilePath.h"
#include "game/forgeline5/world/EnvironmentOverride.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/WorldHolderSide.h"

#include <memory>

namespace kor {

bool WorldMessagesSide::SetEnvironmentOverride(io::ByteReader& body)
{
    // Decoded before the holder is looked up: a cut record is malformed with or without one.
    const std::optional<game::EnvironmentOverride> record = game::DecodeEnvironmentOverride(body);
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

void EntityMessagesSide::RemoveTilePath(std::int32_t slot)
{
    if (auto* part = m_host.PartAs<TilePathSlotsPart>(ClientPart::FixedHolderB))
        part->GetSlots().Remove(slot);
}

net::TilePathAnswer EntityMessagesSide::SetTilePath(std::int32_t slot, std::int32_t id, io::ByteReader& body)
{
    auto* part = m_host.PartAs<TilePathSlotsPart>(ClientPart::FixedHolderB);
    if (!part)
        return net::TilePathAnswer::Done;
    switch (part->GetSlots().SetFromMessage(body, slot, id)) {
    case game::TilePathSlots::MessageResult::kDone: return net::TilePathAnswer::Done;
    case game::TilePathSlots::MessageResult::kWait: return net::TilePathAnswer::Wait;
    case game::TilePathSlots::MessageResult::kMalformed: break;
    }
    return net::TilePathAnswer::Malformed;
}

void AttachWorldMessageHandlers(net::ServerConnection& server, ShellHost& host)
{
    net::AttachWorldObjectHandlers(server, std::make_shared<WorldMessagesSide>(host));
    net::AttachEntityMarkerHandlers(server, std::make_shared<EntityMessagesSide>(host));
}

}  // namespace kor
