#pragma once

#include "sk2client/services/PartFactory.h"
#include "sk2client/services/ShellSides.h"

#include <memory>

namespace kor {

class Client;
namespace net {
class StatusReporter;
class StatusSources;
struct StatusSnapshot;
}
namespace opcode {
class StatusReportSide;
}

// Part StatusReporter: the periodic status report of a game session, stepped with the housekeeping
// parts. Main thread.
class StatusReporterPart : public TickedPart {
public:
    // The reporter the server's message 9 and the scripts drive.
    virtual net::StatusReporter& GetReporter() = 0;
    virtual opcode::StatusReportSide& GetCommandSide() = 0;
};

SubsystemHandle MakeStatusReporterPart(const PartOwner& owner);

// What a status report carries now: the reported server-kept client variables ("varc") and player
// variables ("varp") that have a definition, the reported varbits ("varbit": 0 for one whose base
// variable is in neither domain) and every stat's level. Empty lists before the definitions load.
net::StatusSnapshot TakeStatusSnapshot(ShellHost& host);

// What the program's reporter reads of the client: the main state, the local player (its record and
// entity), its name (the account's display name, else the entity's), the environment, the user id
// and the clocks.
std::unique_ptr<net::StatusSources> MakeClientStatusSources(Client& client, ShellHost& host);

}  // namespace kor
