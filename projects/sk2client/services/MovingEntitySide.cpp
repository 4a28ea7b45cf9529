#include "sk2client/services/MovingEntitySide.h"

#include "core/Time.h"
#include "game/forgeline5/entities/moving/MovementAnimation.h"
#include "game/forgeline5/entities/moving/SequenceMovingAnimator.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "graphics/animation/ClipRequestService.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/ClientSpotAnimServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/WorldHolderSide.h"

namespace kor {

ClientPathingContext::ClientPathingContext(ShellHost& host) : m_host(host), m_sequences(MakeProgramSequenceSource(host))
{
}

ShellHost* HostOfContext(game::PathingContext& context)
{
    auto* client = dynamic_cast<ClientPathingContext*>(&context);
    return client ? &client->GetHost() : nullptr;
}

std::unique_ptr<game::MovingAnimator> MakeMovingAnimator(game::SequenceSource* sequences)
{
    if (!sequences)
        return nullptr;
    auto resolve = [sequences](shared_ptr<game::AnimatedModel>& model, std::int32_t sequenceId) {
        game::SequenceInfo info;
        if (sequenceId == -1 || sequences->FindSequence(sequenceId, info) != game::SequenceSource::Lookup::Found)
            return false;
        model.Reset();
        return true;
    };
    return std::make_unique<game::SequenceMovingAnimator>(*sequences, std::move(resolve));
}

std::uint64_t ClientPathingContext::GetMilliseconds() const { return m_host.NowMs(); }

std::uint64_t ClientPathingContext::GetNanoseconds() const { return MonotonicNanoseconds(); }

shared_ptr<game::WorldServices> ClientPathingContext::GetCurrentWorld() const
{
    auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return side ? shared_ptr<game::WorldServices>(side->GetHolder().GetCurrentWorldHandle()) : shared_ptr<game::WorldServices>();
}

void ClientPathingContext::ReleaseSpotAnim(game::SpotAnimation* animation)
{
    game::DestroySpotAnimEntity(dynamic_cast<game::SpotAnimEntity*>(animation));
}

const game::AnimGraphEntry* ClientPathingContext::FindAnimGraph(std::int32_t id) const
{
    auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = part ? part->GetManager() : nullptr;
    return manager ? game::FindAnimGraph(*manager, id) : nullptr;
}

shared_ptr<game::AnimClipRequestService> ClientPathingContext::MakeClipRequestService()
{
    return MakeShared<game::ClipRequestService>(m_sequences);
}

void ClientNpc::PlaySequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, std::int32_t cycle,
                             std::int32_t generation)
{
    const std::int32_t variants[4] = {ids[0], ids[1], ids[2], ids[3]};
    SetMovementOverrides(variants, delay, true, 0, cycle, generation, false);
}

float ClientPlayer::GetFacingAngle() const
{
    return GetNode() ? game::MovementYaw(GetNode()->localRotation) : 0.0f;
}

void ClientPlayer::StartSequence(const std::array<std::int32_t, 4>& ids, std::int32_t delay, bool, std::int32_t cycle,
                                 std::int32_t generation, bool)
{
    const std::int32_t variants[4] = {ids[0], ids[1], ids[2], ids[3]};
    SetMovementOverrides(variants, delay, true, 0, cycle, generation, false);
}

std::pair<math::Vector3, math::Vector3> ClientPlayer::GetWorldBounds() const
{
    const game::CoordFine at = GetCurrentPosition();
    return {{at.x - 256.0f, at.y, at.z - 256.0f}, {at.x + 256.0f, at.y + 200.0f, at.z + 256.0f}};
}

game::EntityAttachments ViewAttachments(const game::UpdatedEntity& entity, std::vector<game::AttachmentEntry2>& storage)
{
    storage.clear();
    if (entity.attachments) {
        for (const auto& [slot, point] : entity.attachments->GetSlots())
            storage.push_back({static_cast<std::uint64_t>(static_cast<std::uint32_t>(slot)), nullptr});
    }
    game::EntityAttachments view;
    view.first = storage;
    return view;
}

std::string DescribeRoute(const game::Npc& npc)
{
    const game::CoordFine at = npc.GetCurrentPosition();
    std::string line = "npc " + std::to_string(npc.GetIndex()) + " level " + std::to_string(at.level) + " at (" +
                       std::to_string(static_cast<std::int32_t>(at.x)) + ", " +
                       std::to_string(static_cast<std::int32_t>(at.z)) + "), route:";
    const game::RouteFollowerBase& route = npc.GetFollower();
    if (route.GetCount() == 0)
        line += " none";
    for (std::uint64_t i = 0; i < route.GetCount(); ++i) {
        const game::RouteStep& step = route.GetStep(i);
        line += " (" + std::to_string(static_cast<std::int32_t>(step.position.x)) + ", " +
                std::to_string(static_cast<std::int32_t>(step.position.z)) + ")";
    }
    return line;
}

}  // namespace kor
