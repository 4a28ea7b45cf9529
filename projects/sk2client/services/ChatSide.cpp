/*
 * Sets up the chat text codec and the chat history, and does the history's work each tick. The
 * codec gets its code table through callbacks, so the content client and the archive are looked up
 * when the table is wanted and not when the part is made. The history likewise asks for ticks,
 * wall time and the shared change log through callbacks. StepTick files due notices before it logs
 * new lines, and the destructor takes back the value text that StepTick installed.
 */
#include "sk2client/services/ChatSide.h"

#include "content/kx5/Kx5ContentClient.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/net/social/ChatCodec.h"
#include "sk2client/client/Client.h"
#include "sk2client/launcher/LaunchArguments.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/SocialSide.h"

#include <chrono>
#include <string>

namespace kor {

ChatCodecPart::ChatCodecPart()
    : m_codec(net::MakeContentCodeTableLoader([]() -> Kx5Client* { return GetContentClient(); },
                                              [] { return config::GetArchiveGlobal(net::kChatCodeArchive); },
                                              std::string(net::kChatCodeEntry)))
{
}

ChatHistoryPart::ChatHistoryPart(const PartOwner& owner)
    : m_host(owner.host),
      m_language(static_cast<std::int32_t>(owner.client.GetLaunchArguments().GetNumber(6))),
      m_history([&client = owner.client] { return static_cast<std::int32_t>(client.GetTotalTicks()); },
                [] {
                    return std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                        .count();
                },
                [&host = owner.host]() -> game::ChangeTracker* {
                    auto* rings = host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
                    return rings ? rings->GetSharedChangeLog() : nullptr;
                })
{
}

// The destructor body runs while m_host and m_quickChat still exist. Definitions() gives null here
// when its part is already gone.
ChatHistoryPart::~ChatHistoryPart() { m_quickChat.Uninstall(Definitions()); }

config::DefinitionManager* ChatHistoryPart::Definitions()
{
    auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    return definitions ? definitions->GetManager() : nullptr;
}

void ChatHistoryPart::StepTick(std::uint32_t)
{
    // Filing comes before the log loop below, so a notice that falls due now is logged in the same
    // tick.
    if (auto* social = m_host.PartAs<SocialListsPart>(ClientPart::SocialLists))
        social->TickNotices(&m_history, m_language);
    m_quickChat.InstallValueText(Definitions());
    // A cleared history starts its ids again.
    if (m_history.LatestId() < m_loggedId)
        m_loggedId = -1;
    // With m_loggedId at 4 and the latest id at 7, ids 5, 6 and 7 are logged. An id that ById does
    // not find is passed over.
    for (std::int32_t id = m_loggedId + 1; id <= m_history.LatestId(); ++id)
        if (const game::ChatMessage* message = m_history.ById(id))
            core::Logger::Get().Write("chat line " + std::to_string(id) + " filed (type " +
                                          std::to_string(message->type) + ")",
                                      kLogInfo);
    m_loggedId = m_history.LatestId();
}

}  // namespace kor
