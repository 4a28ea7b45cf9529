#include "sk2client/services/ChatMessagesSide.h"

#include "core/log/Logger.h"
#include "game/forgeline5/net/handlers/ChatMessages.h"
#include "sk2client/login/LoginManager.h"
#include "sk2client/services/ChatSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/SocialSide.h"

#include <memory>
#include <string>

namespace kor {
namespace {

class ProgramChatSink final : public net::ChatMessageSink {
public:
    explicit ProgramChatSink(ShellHost& host) : m_host(host) {}

    net::HuffmanCodec* GetCodec() override
    {
        auto* part = m_host.PartAs<ChatCodecPart>(ClientPart::ChatCodec);
        return part ? &part->GetCodec() : nullptr;
    }
    game::ChatHistory* GetHistory() override
    {
        auto* part = m_host.PartAs<ChatHistoryPart>(ClientPart::ChatHistory);
        return part ? &part->GetHistory() : nullptr;
    }
    bool IsIgnored(std::string_view name) override
    {
        auto* social = m_host.PartAs<SocialListsPart>(ClientPart::SocialLists);
        return social && social->GetList().Contains(name);
    }
    bool IsChatRestricted() override
    {
        auto* login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
        const game::LoginManager* manager = login ? login->GetManager() : nullptr;
        if (!manager || !manager->GetSession())
            return false;
        const game::AccountSession& session = *manager->GetSession();
        return session.accountFlag1 && !session.accountFlag3;
    }
    void PrintToConsole(std::int32_t level, std::string_view text) override
    {
        core::Logger::Get().Write("server console line (" + std::to_string(level) + "): " + std::string(text),
                                  kLogInfo);
    }
    bool IsLiveEnvironment() override { return true; }
    void SetConsoleInput(std::string_view) override {}

private:
    ShellHost& m_host;
};

}  // namespace

void AttachChatMessageHandlers(net::ServerConnection& server, ShellHost& host)
{
    net::AttachChatHandlers(server, std::make_shared<ProgramChatSink>(host));
}

}  // namespace kor
