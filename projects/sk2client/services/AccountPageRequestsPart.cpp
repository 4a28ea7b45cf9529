/*
 * Builds the account appeal request from a web transport, random sources, the player id and a URL
 * opener, then steps it on each tick. The request gets callbacks rather than values, so the launch
 * argument and player id are read when it asks for them. The account-recovery command drives the
 * same object through GetCommandSide.
 */
#include "sk2client/services/AccountPageRequestsPart.h"

#include "sk2client/client/Client.h"
#include "sk2client/launcher/LaunchArguments.h"
#include "sk2client/login/FillerRandom.h"
#include "sk2client/login/SecureRandom.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/EngineServices.h"
#include "sk2client/services/LoginClientServices.h"
#include "sk2client/web/AccountAppeal.h"

namespace kor {
namespace {

class ClientAccountPageRequestsPart final : public AccountPageRequestsPart {
public:
    explicit ClientAccountPageRequestsPart(const PartOwner& owner)
        : m_request({m_transport.get(),
                     [&client = owner.client] {
                         std::string base = client.GetLaunchArguments().GetText(kAppealBaseParameter);
                         // Adds the closing slash so that a path can follow directly: "host/a"
                         // becomes "host/a/". An empty argument stays empty.
                         if (!base.empty() && base.back() != '/')
                             base += '/';
                         return base;
                     },
                     game::ReadAccountPageKey(), [] { return util::SecureRandom::ForThread().Next(); },
                     &util::NextFillerState, [&client = owner.client] { return client.GetPlayerUid(); },
                     [engine = owner.client.GetServices().engine](const std::string& url) {
                         return engine && engine->OpenUrl(url);
                     }})
    {
    }

    void StepTick(std::uint32_t) override { m_request.Step(); }
    opcode::AccountRecoverySide& GetCommandSide() override { return m_request; }

private:
    // Must stay declared before m_request, whose initializer takes the raw pointer; the transport
    // is then also destroyed after the request.
    std::unique_ptr<auth::WebTransport> m_transport = auth::MakeHttpWebTransport();
    game::AccountAppealRequest m_request;
};

}  // namespace

SubsystemHandle MakeAccountPageRequestsPart(const PartOwner& owner)
{
    return std::make_unique<ClientAccountPageRequestsPart>(owner);
}

}  // namespace kor
