#include "sk2client/services/WorldMessagesSide.h"

#include "game/forgeline5/world/EnvironmentOverride.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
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

void AttachWorldMessageHandlers(net::ServerConnection& server, ShellHost& host)
{
    net::AttachWorldObjectHandlers(server, std::make_shared<WorldMessagesSide>(host));
}

}  // namespace kor
