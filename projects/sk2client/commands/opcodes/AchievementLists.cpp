/*
 * Answers which achievements belong to a category, a sub-category, a required target or a future
 * day, and remembers each answer. The first request for a key walks the loaded definitions and
 * stores the matching ids; later requests return the stored list. Sub-category lists are filtered
 * from the category list, so asking for one also fixes the list of its category. The results are
 * references into the index, so they last only as long as the index does.
 */
#include "sk2client/commands/opcodes/AchievementLists.h"

#include "game/forgeline5/config/AchievementType.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefinitionLookup.h"

namespace kor::game {

namespace {

// Calls visit(achievement) for every loaded achievement of the list in id order. The id bound, not
// the definition count: a short group in the middle makes the count miss the top ids.
template <class Visit>
void ForEachLoadedAchievement(config::DefinitionList& achievements, Visit&& visit)
{
    config::DefinitionCachePolicy<config::AchievementType>* policy =
        achievements.GetPolicyOf<config::AchievementType>();
    if (!policy)
        return;
    for (std::int32_t id = 0; id < achievements.GetIdLimit(); ++id) {
        // Reset for each id, so a status from the previous turn cannot vouch for this one.
        const LoadResult* status = nullptr;
        const shared_ptr<config::AchievementType> achievement = policy->Get(id, &status);
        // A ready status alone is not enough: the pointer must also be set and must not be the
        // shared empty definition, which is recognised by its address.
        if (status && status->IsReady() && achievement &&
            achievement != config::EmptyDefinitionOf<config::AchievementType>())
            visit(*achievement);
    }
}

}  // namespace

const AchievementIndex::Ids& AchievementIndex::ByCategory(config::DefinitionList& achievements, std::int32_t category)
{
    const auto found = m_byCategory.find(category);
    if (found != m_byCategory.end())
        return found->second;
    // The entry is created before the walk, so a category without matches is remembered as an
    // empty list. References to it stay valid when other categories are added, because std::map
    // does not move its elements.
    Ids& ids = m_byCategory[category];
    ForEachLoadedAchievement(achievements, [&](const config::AchievementType& achievement) {
        if (!achievement.IsDisabled() && achievement.GetOp3Value() == category)
            ids.push_back(achievement.GetId());
    });
    return ids;
}

const AchievementIndex::Ids& AchievementIndex::BySubCategory(config::DefinitionList& achievements,
                                                            std::int32_t category, std::int32_t subCategory)
{
    // Category in the high 32 bits, sub-category in the low ones: 2 and 5 give 8589934597. Going
    // through uint32_t stops a negative sub-category from spreading its sign over the category
    // bits.
    const std::int64_t key =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(category)) << 32) |
                                  static_cast<std::uint32_t>(subCategory));
    const auto found = m_bySubCategory.find(key);
    if (found != m_bySubCategory.end())
        return found->second;
    const Ids& inCategory = ByCategory(achievements, category);
    Ids& ids = m_bySubCategory[key];
    config::DefinitionCachePolicy<config::AchievementType>* policy =
        achievements.GetPolicyOf<config::AchievementType>();
    for (const std::int32_t id : inCategory) {
        if (!policy)
            break;
        const shared_ptr<config::AchievementType> achievement = policy->Get(id);
        if (achievement && achievement->GetOp16Value() == subCategory)
            ids.push_back(id);
    }
    return ids;
}

const AchievementIndex::Ids& AchievementIndex::Requiring(config::DefinitionList& achievements, std::int32_t target)
{
    const auto found = m_requiring.find(target);
    if (found != m_requiring.end())
        return found->second;
    Ids& ids = m_requiring[target];
    ForEachLoadedAchievement(achievements, [&](const config::AchievementType& achievement) {
        if (achievement.IsDisabled())
            return;
        // Only the first id of a record counts: a record with ids 7, 9 matches target 7 but not 9.
        for (const config::AchievementRequirement& record : achievement.GetAchievementReqs())
            if (!record.ids.empty() && record.ids.front() == target)
                ids.push_back(achievement.GetId());
    });
    return ids;
}

const AchievementIndex::Ids& AchievementIndex::Upcoming(config::DefinitionList& achievements, std::int32_t day)
{
    if (day == m_upcomingDay)
        return m_upcoming;
    // The same vector is refilled, so a reference handed out for an earlier day shows the new
    // day's ids afterwards.
    m_upcoming.clear();
    ForEachLoadedAchievement(achievements, [&](const config::AchievementType& achievement) {
        if (!achievement.IsDisabled() && achievement.GetReleaseDay() > day)
            m_upcoming.push_back(achievement.GetId());
    });
    m_upcomingDay = day;
    return m_upcoming;
}

}  // namespace kor::game
