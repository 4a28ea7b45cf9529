#include "sk2client/services/ChatSide.h"

#include "content/kx5/Kx5ContentClient.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/net/social/ChatCodec.h"
#include "sk2client/client/Client.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ShellHost.h"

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
    : m_history([&client = owner.client] { return static_cast<std::int32_t>(client.GetTotalTicks()); },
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

}  // namespace kor
