#pragma once

#include "game/forgeline5/config/VarDomainStorage.h"
#include "sk2client/services/GameSubsystem.h"

#include <memory>

namespace kor {

// Part PlayerGroupState: the player group the server puts the local player in. There is none until
// the group messages make one; while it exists its variables (domain 9) live here and scripts
// started meanwhile bind them. Main thread.
class PlayerGroupPart final : public GameSubsystem {
public:
    // A new group with no variables set, in place of one that exists.
    game::PlainVarStore& CreateGroup()
    {
        m_variables = std::make_unique<game::PlainVarStore>();
        return *m_variables;
    }
    void LeaveGroup() { m_variables.reset(); }
    // Null without a group.
    game::PlainVarStore* GetGroupVariables() { return m_variables.get(); }

private:
    std::unique_ptr<game::PlainVarStore> m_variables;
};

}  // namespace kor
