#include "sk2client/services/PlayerListSide.h"

#include "sk2client/login/StoredDisplayName.h"
#include "sk2client/services/ShellHost.h"

#include "core/Time.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/PlayerUpdate.h"
#include "game/forgeline5/net/ServerConnection.h"

namespace kor {
namespace {

constexpr std::int32_t kPlayerUpdateMessage = 30;

// The client's side of the player list. The client has no local player index, player entity,
// cycle counter, appearance definitions or scripted camera yet: players cannot come into view (they
// stay known by level and map square; blocks listed for them are passed over) and the local
// player's start is refused. A local player's appearance name goes to the stored display name.
class ClientPlayerHost final : public game::PlayerListHost {
public:
    explicit ClientPlayerHost(ShellHost& shell) : m_shell(shell) {}

    std::int32_t GetCycle() const override { return 0; }
    std::uint64_t GetMilliseconds() const override { return kor::GetMilliseconds(); }
    std::int32_t GetLocalPlayerIndex() const override { return -1; }
    shared_ptr<game::Player> MakePlayer(std::int32_t, std::int32_t) override { return {}; }
    void RefreshCameraTargets() override {}
    std::int32_t GetSequenceGeneration() const override { return 0; }
    void PlaySpotAnim(std::int32_t, game::Player&, const game::SpotAnimPlacement&, const game::SpotAnimRequest&) override {}
    void AddChatMessage(const game::Player&, const std::string&, std::uint8_t) override {}
    game::AppearanceDefinitions* GetAppearanceDefinitions() override { return nullptr; }
    void StoreLocalPlayerName(const std::string& name) override
    {
        if (game::StoredDisplayName* stored = m_shell.GetStoredDisplayName())
            stored->Set(name);
    }
    game::EntityRef GetCurrentTarget() const override { return {}; }
    bool IsQuickStart() const override { return false; }
    std::int32_t GetAnimationStep() const override { return 0; }
    const game::NpcList* GetNpcList() const override { return nullptr; }
    shared_ptr<game::PlayerAppearance> MakeAppearance() override { return {}; }
    PlaceholderDefaults GetPlaceholderDefaults() const override { return {}; }

private:
    ShellHost& m_shell;
};

class PlayerListPartImpl final : public PlayerListPart {
public:
    explicit PlayerListPartImpl(ShellHost& shell) : m_host(shell) {}
    game::PlayerList& GetPlayerList() override { return m_list; }

private:
    ClientPlayerHost m_host;
    game::PlayerList m_list{m_host};
};

}  // namespace

SubsystemHandle MakePlayerListPart(ShellHost& host) { return std::make_unique<PlayerListPartImpl>(host); }

void AttachPlayerUpdateHandler(net::ServerConnection& server, ShellHost& host)
{
    server.AttachHandler(kPlayerUpdateMessage, [&host](net::Buffer& payload, std::int32_t& size, crypto::Isaac*) {
        auto* part = dynamic_cast<PlayerListPart*>(host.GetPart(ClientPart::PlayerSlots));
        if (!part)
            return net::HandlerResult::Done;
        game::PlayerList& list = part->GetPlayerList();
        if (game::PlayerUpdate::Decode(list, payload, size) != game::PlayerUpdate::Result::Applied ||
            game::PlayerUpdate::DecodeBlocks(list, payload) != game::PlayerUpdate::Result::Applied)
            return net::HandlerResult::Malformed;
        return net::HandlerResult::Done;
    });
}

}  // namespace kor
