#include "sk2client/client/ClientController.h"
#include "sk2client/client/ClientInputReporter.h"
#include "sk2client/services/EngineServices.h"

namespace kor {

SubsystemHandle MakeShellPart(ClientPart part, ShellHost& host)
{
    switch (part) {
    case ClientPart::InputReporter: return std::make_unique<ClientInputReporter>(host);
    case ClientPart::Controller: return std::make_unique<ClientController>(host);
    default: return std::make_unique<GameSubsystem>();
    }
}

}  // namespace kor
