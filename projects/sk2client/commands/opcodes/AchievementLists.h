#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace kor::config {
class DefinitionList;
}  // namespace kor::config

namespace kor::game {

// The achievement id lists the list commands hand out. Each list is built from the achievement
// list (config type 85) on its first request, visiting ids 0 to the list's id bound - 1 in order
// and taking the loaded definitions only, and is then kept as it is: achievements that load later
// do not join it. Only the upcoming list is built again, when the day changes. Main thread.
class AchievementIndex {
public:
    using Ids = std::vector<std::int32_t>;

    // The ids of the achievements not excluded in the category.
    const Ids& ByCategory(config::DefinitionList& achievements, std::int32_t category);
    // The ids of ByCategory(category), in its order, of the sub-category.
    const Ids& BySubCategory(config::DefinitionList& achievements, std::int32_t category, std::int32_t subCategory);
    // The ids of the achievements not excluded, once for every requirement record naming target.
    const Ids& Requiring(config::DefinitionList& achievements, std::int32_t target);
    // The ids of the achievements not excluded whose start day is after day; built again when day
    // differs from the day it was built for (0 at first).
    const Ids& Upcoming(config::DefinitionList& achievements, std::int32_t day);

private:
    std::map<std::int32_t, Ids> m_byCategory;
    std::map<std::int64_t, Ids> m_bySubCategory;
    std::map<std::int32_t, Ids> m_requiring;
    Ids m_upcoming;
    std::int32_t m_upcomingDay = 0;
};

// The list the last list command chose and the next position to read; none and -1 after start-up
// and after every main-state change.
struct AchievementListCursor {
    const std::vector<std::int32_t>* list = nullptr;
    std::int32_t position = -1;

    void Clear()
    {
        list = nullptr;
        position = -1;
    }
};

// The achievement lists of one client and its read position.
class AchievementLists {
public:
    AchievementIndex index;
    AchievementListCursor cursor;
};

}  // namespace kor::game
