#include "sk2client/services/EffectListParts.h"

#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/WorldHolderSide.h"

namespace kor {

shared_ptr<game::WorldServices> ClientEffectEnvironment::GetCurrentWorld()
{
    auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    if (!side)
        return {};
    return side->GetHolder().GetCurrentWorldHandle();
}

game::World* ClientEffectEnvironment::CurrentWorld() const
{
    auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return side ? side->GetHolder().GetCurrentWorld() : nullptr;
}

std::int32_t ClientEffectEnvironment::FindRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    game::World* world = CurrentWorld();
    return world ? world->GetGround().GetRoofLevelBelow(level, tileX, tileZ) : 4;
}

bool ClientEffectEnvironment::IsRoofSearchOn()
{
    game::World* world = CurrentWorld();
    return world && world->GetRoofGrid().IsEnabled();
}

bool ClientEffectEnvironment::IsInRoofArea(std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    game::World* world = CurrentWorld();
    return world && world->GetRoofGrid().IsTileHidden(level, tileX, tileZ);
}

game::SpotAnimation* ClientEffectEnvironment::Make(graphics::SceneNode* node, shared_ptr<game::WorldServices> world,
                                                  const game::SpotAnimParams& params,
                                                  const game::SpotAnimOptions& options, game::EntityRef)
{
    if (!m_spotAnims)
        return nullptr;
    return game::CreateSpotAnimEntity(*m_spotAnims, node, std::move(world), game::SpotAnimEntity::PlacementOf(params),
                                      game::SpotAnimEntity::PlaybackOf(options));
}

void ClientEffectEnvironment::Release(game::SpotAnimation* animation)
{
    game::DestroySpotAnimEntity(dynamic_cast<game::SpotAnimEntity*>(animation));
}

std::uint64_t ClientEffectEnvironment::NowMs() { return m_host.NowMs(); }

SubsystemHandle MakeEffectListPart(ClientPart part, ShellHost& host)
{
    switch (part) {
    case ClientPart::Projectiles:
        return std::make_unique<ProjectilesPart>(host);
    case ClientPart::FixedHolderA:
        return std::make_unique<HintSlotsPart>(host);
    case ClientPart::FixedHolderB:
        return std::make_unique<TilePathSlotsPart>(host);
    case ClientPart::SpotAnims:
        return std::make_unique<SpotAnimsPart>(host);
    case ClientPart::FadingObjects:
        return std::make_unique<WorldMarkersPart>(host);
    default:
        return nullptr;
    }
}

}  // namespace kor
