#pragma once

#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/social/PlayerGroup.h"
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
        m_group = std::make_unique<game::PlayerGroup>();
        return m_group->variables;
    }
    // The group the server sent in place of the one held; null leaves the group.
    void SetGroup(std::unique_ptr<game::PlayerGroup> group) { m_group = std::move(group); }
    void LeaveGroup() { m_group.reset(); }
    // Null without a group.
    game::PlayerGroup* GetGroup() { return m_group.get(); }
    game::PlainVarStore* GetGroupVariables() { return m_group ? &m_group->variables : nullptr; }

private:
    std::unique_ptr<game::PlayerGroup> m_group;
};

}  // namespace kor
