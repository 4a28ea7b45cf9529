#pragma once

#include "sk2client/services/GameSubsystem.h"

namespace kor {

class Client;
class ShellHost;

// What a part made at start-up may keep of its owner: the client (the script machine hands it to
// its commands) and the shell host (the main state and the other parts). Both outlive the parts.
struct PartOwner {
    Client& client;
    ShellHost& host;
};

// The creation side every service interface shares: makes a part of the kinds it owns (see the
// client's part table). Main thread. Never null for an owned kind: the null forms make an empty
// subsystem.
class PartFactory {
public:
    virtual ~PartFactory() = default;
    virtual SubsystemHandle Create(ClientPart part) = 0;
    // The same for a part that reaches its owner; the default leaves the owner out.
    virtual SubsystemHandle CreateOwned(ClientPart part, const PartOwner&) { return Create(part); }
};

}  // namespace kor
