#pragma once

#include "sk2client/services/PartFactory.h"
#include "sk2client/services/ShellSides.h"

namespace kor {

namespace opcode {
class AccountRecoverySide;
}

// Part AccountPageRequests: the account appeal request, stepped with the housekeeping parts.
class AccountPageRequestsPart : public TickedPart {
public:
    // What the account-recovery command drives.
    virtual opcode::AccountRecoverySide& GetCommandSide() = 0;
};

SubsystemHandle MakeAccountPageRequestsPart(const PartOwner& owner);

}  // namespace kor
