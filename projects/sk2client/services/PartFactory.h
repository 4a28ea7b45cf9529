#pragma once

#include "sk2client/services/GameSubsystem.h"

namespace kor {

// The creation side every service interface shares: makes a part of the kinds it owns (see the
// client's part table). Main thread. Never null for an owned kind: the null forms make an empty
// subsystem.
class PartFactory {
public:
    virtual ~PartFactory() = default;
    virtual SubsystemHandle Create(ClientPart part) = 0;
};

}  // namespace kor
