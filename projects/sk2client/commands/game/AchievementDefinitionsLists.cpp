// Reads of achievement definitions (config type 85): fields and texts, the evaluation against the
// player, prerequisite counts, and the id lists by category, sub-category, requiring achievement
// and start day with the client's list cursor. An achievement that is missing or not loaded reads
// as the empty achievement. Before the achievement list exists the list commands answer 0 and
// keep nothing.
#include "game/forgeline5/config/DefinitionManager.h"
#include "sk2client/commands/opcodes/AchievementLists.h"
#include "sk2client/commands/opcodes/AchievementRecords.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>

namespace kor::opcode {
// Named apart: the families share unity batches.
namespace achievement_definitions {
namespace {

using config::AchievementType;
using game::ScriptError;
using game::ScriptState;
using Ids = game::AchievementIndex::Ids;

// Config type handed to GetList, both for the index lists and for the total score.
constexpr std::int32_t kAchievementListType = 85;
// The seven kinds the two totals below run over. A kind left out here would silently be missing
// from both the group count and the requirement total.
constexpr std::array<AchievementRecordKind, 7> kAllRecordKinds = {
    AchievementRecordKind::Stat,          AchievementRecordKind::Varp,        AchievementRecordKind::Varbit,
    AchievementRecordKind::VarpTestbit,   AchievementRecordKind::VarbitTestbit, AchievementRecordKind::Achievement,
    AchievementRecordKind::Quest};

// Chooses the stack at compile time from what the reader returns: a std::string goes out as text,
// anything else is cast to a 32-bit int. A new reader therefore needs no handler of its own, only
// the right return type.
template <class Value>
const ScriptError& PushAchievementValue(ScriptState& state, const Value& value)
{
    if constexpr (std::is_same_v<Value, std::string>)
        return PushStringResult(state, value);
    else
        return PushIntResult(state, static_cast<std::int32_t>(value));
}

// The commands on one achievement: pop the id, push what read gives (an int or a text).
template <class Read>
const ScriptError& OnAchievement(ScriptState& state, Read read)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    PlayerProgress progress(state);
    // The shared pointer holds the achievement for the whole call, since read gets only a plain
    // reference. There is no null test because an unknown id still yields an object, the empty
    // achievement.
    const shared_ptr<AchievementType> achievement = progress.Achievement(id);
    return PushAchievementValue(state, read(progress, *achievement));
}

// The client's lists and the achievement list they are built from; both null while either is
// missing (no lists, or the definitions have not made the achievement list).
struct ListSource {
    // Both pointers are borrowed and nothing here frees them. They are set together or not at all,
    // so callers need to test only lists.
    game::AchievementLists* lists = nullptr;
    config::DefinitionList* achievements = nullptr;
};

ListSource ListSourceOf(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    config::DefinitionManager* definitions = sides ? sides->definitions : nullptr;
    // The list is asked for only once the definitions are fully loaded. Any part that is missing
    // earlier gives the empty source, which callers treat as "no lists yet" and not as an error.
    if (!sides || !sides->achievementLists || !definitions ||
        definitions->GetState() != config::DefinitionManager::kLoaded)
        return {};
    config::DefinitionList* achievements = definitions->GetList(kAchievementListType);
    // With no achievement list the result drops the client's lists too, even though they exist.
    // That is why TakeList has to look them up again to clear the cursor.
    return achievements ? ListSource{sides->achievementLists, achievements} : ListSource{};
}

// A list command: the cursor takes the list at position 0 and its size is pushed; before the
// achievement list exists the cursor is cleared and 0 pushed.
template <class Choose>
const ScriptError& TakeList(ScriptState& state, Choose choose)
{
    const ListSource source = ListSourceOf(state);
    if (!source.lists) {
        // The source may be empty while the client's lists do exist. Without this clear, ListNext
        // would go on walking the list taken earlier although this command has just answered 0.
        if (CommandSides* sides = GetCommandSides(state); sides && sides->achievementLists)
            sides->achievementLists->cursor.Clear();
        return PushIntResult(state, 0);
    }
    // The cursor keeps the address of this list after the command ends, so choose must return a
    // reference to a list held by the index. A chooser returning a copy would leave the cursor
    // pointing at a destroyed object.
    const Ids& ids = choose(source.lists->index, *source.achievements);
    source.lists->cursor.list = &ids;
    // The position must be reset together with the list, or the walk would begin where the
    // previous one stopped.
    source.lists->cursor.position = 0;
    return PushIntResult(state, static_cast<std::int32_t>(ids.size()));
}

// A count command: the list's size; 0 before the achievement list exists.
template <class Choose>
const ScriptError& CountList(ScriptState& state, Choose choose)
{
    // Does not touch the cursor, so a script can ask for one list's size while it walks another.
    const ListSource source = ListSourceOf(state);
    return PushIntResult(state, source.lists ? static_cast<std::int32_t>(choose(source.lists->index, *source.achievements).size())
                                             : 0);
}

// Hands out the taken list one id per call. After a take that pushed 3, three calls give entries
// 0, 1 and 2, and the fourth gives -1.
const ScriptError& ListNext(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    game::AchievementListCursor* cursor = sides && sides->achievementLists ? &sides->achievementLists->cursor : nullptr;
    // The negative test comes before the cast to an unsigned index. At the end the position does
    // not move, so further calls keep answering -1 until a take or a restart.
    if (!cursor || !cursor->list || cursor->position < 0 ||
        static_cast<std::size_t>(cursor->position) >= cursor->list->size())
        return PushIntResult(state, -1);
    // The post-increment reads the current entry first and then moves on, so the next call sees
    // the following one.
    return PushIntResult(state, (*cursor->list)[static_cast<std::size_t>(cursor->position++)]);
}

const ScriptError& ListRestart(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    game::AchievementListCursor* cursor = sides && sides->achievementLists ? &sides->achievementLists->cursor : nullptr;
    if (!cursor || !cursor->list)
        return PushIntResult(state, 0);
    // Rewinds the list already taken without choosing it again, then pushes the size as a take
    // does, so a script can run the same loop a second time.
    cursor->position = 0;
    return PushIntResult(state, static_cast<std::int32_t>(cursor->list->size()));
}

const ScriptError& KeyedText(Client&, ScriptState& state)
{
    std::int32_t key = 0;
    std::int32_t id = 0;
    // The key is on top of the stack and the achievement id below it.
    if (!PopInts(state, key, id))
        return StackFault();
    PlayerProgress progress(state);
    const shared_ptr<AchievementType> achievement = progress.Achievement(id);
    // A key without a text reads as the empty string, not as a script error.
    const auto found = achievement->GetTexts().find(key);
    return PushStringResult(state, found != achievement->GetTexts().end() ? found->second : std::string());
}

const ScriptError& PrerequisiteGroupMet(Client&, ScriptState& state)
{
    std::int32_t group = 0;
    std::int32_t id = 0;
    if (!PopInts(state, group, id))
        return StackFault();
    PlayerProgress progress(state);
    const shared_ptr<AchievementType> achievement = progress.Achievement(id);
    // Stats, variables and day come from the one progress object, so the group is judged against a
    // single view of the player.
    return PushIntResult(
        state, achievement->IsPrerequisiteGroupMet(progress.GetStats(), progress.GetVars(), progress.GetDay(), group) ? 1
                                                                                                                   : 0);
}

const ScriptError& CompletedScore(Client&, ScriptState& state)
{
    PlayerProgress progress(state);
    // Goes through the progress object and not ListSourceOf, so the score does not depend on the
    // client's achievement lists being present. It pops nothing, and answers 0 while there is no
    // achievement list.
    config::DefinitionManager* definitions = progress.GetDefinitions();
    config::DefinitionList* achievements = definitions ? definitions->GetList(kAchievementListType) : nullptr;
    return PushIntResult(state, achievements ? AchievementType::TotalCompletedPoints(progress.GetStats(),
                                                                                     progress.GetVars(), *achievements)
                                             : 0);
}

// The tracked record's current total and threshold: the index-th record of the tracked group in
// the stat, varp or varbit requirements; -1 and -1 without one.
const ScriptError& TrackedProgress(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    // Two results replace one argument, so one extra slot is needed. If the stack was full before
    // the pop, the count is now one below the limit and adding two exceeds it. Checking here
    // ensures the pair is pushed whole, which is why the PushInt results below are not tested.
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    PlayerProgress progress(state);
    const shared_ptr<AchievementType> achievement = progress.Achievement(id);
    const std::int32_t kind = achievement->GetTrackedKind();
    // Tracked kinds 0 to 2 match the first three record kinds: stat, varp and varbit. Any other
    // value skips the search and ends in the -1 pair.
    if (kind >= 0 && kind <= 2) {
        const auto recordKind = static_cast<AchievementRecordKind>(kind);
        std::int32_t seen = 0;
        // ListsOf supplies a pointer to the getter for this kind's records, so one loop serves all
        // three kinds.
        for (const config::AchievementRequirement& record : ((*achievement).*ListsOf(recordKind).requirements)()) {
            // The counter rises only for records of the tracked group, because the first test
            // short-circuits. With groups 5, 7, 7, tracked group 7 and index 1, the first record
            // leaves it at 0, the second raises it to 1, and the third matches.
            if (record.group != achievement->GetTrackedGroup() || seen++ != achievement->GetTrackedIndex())
                continue;
            const std::int64_t total = RecordTotal(progress, recordKind, record);
            // The total is 64 bits wide and the stack slot 32, so it is clamped: 3000000000 is
            // pushed as 2147483647 and does not wrap to a negative number.
            PushInt(state, static_cast<std::int32_t>(std::clamp<std::int64_t>(total, INT32_MIN, INT32_MAX)));
            // The threshold ends up on top, with the total beneath it.
            return PushIntResult(state, record.value);
        }
    }
    // Also reached when the tracked group has fewer records than the tracked index asks for.
    PushInt(state, -1);
    return PushIntResult(state, -1);
}

// Takes the largest group count over the kinds, not the sum, because a group number is shared by
// all of them: PrerequisiteGroupMet names a group without a kind. Two stat groups and three quest
// groups make three groups.
std::int32_t PrerequisiteGroupCount(const AchievementType& achievement)
{
    std::size_t groups = 0;
    for (const AchievementRecordKind kind : kAllRecordKinds)
        groups = std::max(groups, (achievement.*ListsOf(kind).prerequisites)().size());
    return static_cast<std::int32_t>(groups);
}

// Requirements are one flat list per kind, so here the sizes are added: two stat records and one
// varp record give 3.
std::int32_t RequirementTotal(const AchievementType& achievement)
{
    std::size_t records = 0;
    for (const AchievementRecordKind kind : kAllRecordKinds)
        records += (achievement.*ListsOf(kind).requirements)().size();
    return static_cast<std::int32_t>(records);
}

}  // namespace
}  // namespace achievement_definitions

// Count and take commands come in pairs with the same chooser: 1467 with 528, 362 with 1929, 492
// with 1308, and 1532 with 123. A change to one chooser must be made in its partner too, or the
// count no longer matches the list that is walked.
void RegisterAchievementDefinitionsLists(CommandTable& table)
{
    using namespace achievement_definitions;
    using Progress = PlayerProgress;
    using Index = game::AchievementIndex;
    using List = config::DefinitionList;
    Register(table, 1823, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress& progress, const AchievementType& a) { return progress.Evaluate(a); });
    });
    Register(table, 886, [](Client&, ScriptState& state) -> const ScriptError& {
        // The lambda has no stated return type, so it returns the name by value as a std::string,
        // which sends it to the text branch of PushAchievementValue.
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.GetName(); });
    });
    Register(table, 1372, &KeyedText);
    Register(table, 1259, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.GetSecondText(); });
    });
    Register(table, 2090, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.GetPoints(); });
    });
    Register(table, 822, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.GetReleaseDay(); });
    });
    Register(table, 73, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.GetOp3Value(); });
    });
    Register(table, 45, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.GetOp16Value(); });
    });
    Register(table, 1272, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.GetOp4Id(); });
    });
    Register(table, 644, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress& progress, const AchievementType& a) {
            // The memo is new for each call, so nothing noted during one check carries over to a
            // later one, when the player's state may have changed.
            config::AchievementMemo memo;
            return a.ArePrerequisitesMet(progress.GetStats(), progress.GetVars(), progress.GetDay(), memo) ? 1 : 0;
        });
    });
    Register(table, 1870, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return PrerequisiteGroupCount(a); });
    });
    Register(table, 907, &PrerequisiteGroupMet);
    Register(table, 1092, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.CountPrerequisites(); });
    });
    Register(table, 444, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return RequirementTotal(a); });
    });
    Register(table, 377, &CompletedScore);
    Register(table, 1467, [](Client&, ScriptState& state) -> const ScriptError& {
        std::int32_t category = 0;
        if (!PopInt(state, category))
            return StackFault();
        return CountList(state, [category](Index& index, List& list) -> const Ids& { return index.ByCategory(list, category); });
    });
    Register(table, 362, [](Client&, ScriptState& state) -> const ScriptError& {
        std::int32_t subCategory = 0;
        std::int32_t category = 0;
        if (!PopInts(state, subCategory, category))
            return StackFault();
        // The sub-category is popped first but passed last; the index expects the category before
        // it.
        return CountList(state, [&](Index& index, List& list) -> const Ids& {
            return index.BySubCategory(list, category, subCategory);
        });
    });
    Register(table, 528, [](Client&, ScriptState& state) -> const ScriptError& {
        std::int32_t category = 0;
        if (!PopInt(state, category))
            return StackFault();
        // The stated return type is essential: without it the lambda would return a copy of the
        // ids, and the cursor would outlive the list it points to.
        return TakeList(state, [category](Index& index, List& list) -> const Ids& { return index.ByCategory(list, category); });
    });
    Register(table, 1929, [](Client&, ScriptState& state) -> const ScriptError& {
        std::int32_t subCategory = 0;
        std::int32_t category = 0;
        if (!PopInts(state, subCategory, category))
            return StackFault();
        return TakeList(state, [&](Index& index, List& list) -> const Ids& {
            return index.BySubCategory(list, category, subCategory);
        });
    });
    Register(table, 404, &ListNext);
    Register(table, 1261, &ListRestart);
    Register(table, 1778, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.IsDisabled() ? 1 : 0; });
    });
    Register(table, 353, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.GetOp18Value(); });
    });
    Register(table, 494, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.GetOp19Flag() ? 1 : 0; });
    });
    Register(table, 492, [](Client&, ScriptState& state) -> const ScriptError& {
        std::int32_t id = 0;
        if (!PopInt(state, id))
            return StackFault();
        return CountList(state, [id](Index& index, List& list) -> const Ids& { return index.Requiring(list, id); });
    });
    Register(table, 1308, [](Client&, ScriptState& state) -> const ScriptError& {
        std::int32_t id = 0;
        if (!PopInt(state, id))
            return StackFault();
        return TakeList(state, [id](Index& index, List& list) -> const Ids& { return index.Requiring(list, id); });
    });
    Register(table, 1886, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.GetOp26Value(); });
    });
    Register(table, 1532, [](Client&, ScriptState& state) -> const ScriptError& {
        // No argument is popped. The day is read through a temporary progress object and captured
        // by value, so the chooser does not depend on that object.
        const std::int32_t day = PlayerProgress(state).GetDay();
        return CountList(state, [day](Index& index, List& list) -> const Ids& { return index.Upcoming(list, day); });
    });
    Register(table, 123, [](Client&, ScriptState& state) -> const ScriptError& {
        const std::int32_t day = PlayerProgress(state).GetDay();
        // The cursor keeps the list chosen for this day. ListRestart only rewinds it, so a script
        // must take the list again to have a later day considered.
        return TakeList(state, [day](Index& index, List& list) -> const Ids& { return index.Upcoming(list, day); });
    });
    Register(table, 456, &TrackedProgress);
    Register(table, 1922, [](Client&, ScriptState& state) -> const ScriptError& {
        return OnAchievement(state, [](Progress&, const AchievementType& a) { return a.GetOp27Flag() ? 1 : 0; });
    });
}

}  // namespace kor::opcode
