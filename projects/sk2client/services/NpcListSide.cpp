#include "sk2client/services/NpcListSide.h"

#include "sk2client/services/ShellHost.h"

#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/NpcUpdate.h"
#include "game/forgeline5/net/ServerConnection.h"

namespace kor {
namespace {

constexpr std::int32_t kNpcUpdateMessage = 104;

// The client's side of the NPC list. The client has no local player entity, NPC entity, cycle
// counter, hint markers or scripted camera yet: new NPCs cannot be placed (the message stops
// there, logged), and the rest answers as an empty world does.
class ClientNpcHost final : public game::NpcListHost {
public:
    std::int32_t GetCycle() const override { return 0; }
    std::int32_t GetSequenceGeneration() const override { return 0; }
    std::optional<std::pair<game::NpcPosition, std::int32_t>> GetLocalPlayer() const override { return std::nullopt; }
    game::EntityRef GetCurrentTarget() const override { return {}; }
    bool IsHintMarked(std::int32_t) const override { return false; }
    bool IsQuickStart() const override { return false; }
    shared_ptr<game::SceneObject> FindPlayer(std::int32_t) const override { return {}; }
    shared_ptr<game::Npc> MakeNpc(std::int32_t) override { return {}; }
    void PlaySpotAnim(std::int32_t, game::Npc&, const game::SpotAnimPlacement&, const game::SpotAnimRequest&) override {}
    void RefreshCameraTargets() override {}
};

class NpcListPartImpl final : public NpcListPart {
public:
    game::NpcList& GetNpcList() override { return m_list; }

private:
    ClientNpcHost m_host;
    game::NpcList m_list{m_host};
};

}  // namespace

SubsystemHandle MakeNpcListPart(ShellHost&) { return std::make_unique<NpcListPartImpl>(); }

void AttachNpcUpdateHandler(net::ServerConnection& server, ShellHost& host)
{
    server.AttachHandler(kNpcUpdateMessage, [&host](net::Buffer& payload, std::int32_t& size, crypto::Isaac*) {
        auto* part = dynamic_cast<NpcListPart*>(host.GetPart(ClientPart::NpcMap));
        if (!part)
            return net::HandlerResult::Done;
        return game::NpcUpdate::Decode(part->GetNpcList(), payload, size) == game::NpcUpdate::Result::Applied
                   ? net::HandlerResult::Done
                   : net::HandlerResult::Malformed;
    });
}

}  // namespace kor
