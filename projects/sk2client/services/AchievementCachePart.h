#pragma once

#include "sk2client/commands/opcodes/AchievementLists.h"
#include "sk2client/services/GameSubsystem.h"

namespace kor {

// Part AchievementCache: the achievement id lists the list commands build and the cursor they read
// through. The lists live as long as the client; every main-state change leaves the cursor without
// a list. Main thread.
class AchievementCachePart final : public GameSubsystem {
public:
    game::AchievementLists& GetLists() { return m_lists; }
    void OnMainStateChange(std::int32_t, std::int32_t) override { m_lists.cursor.Clear(); }

private:
    game::AchievementLists m_lists;
};

}  // namespace kor
