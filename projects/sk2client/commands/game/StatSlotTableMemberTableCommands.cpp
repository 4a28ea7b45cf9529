// Readers of the local player's stats, the slot table and the member tables. Indexes that miss the
// records answer 0 (on the long stack for the long readers); the searches answer -1.
#include "game/forgeline5/config/PlayerStats.h"
#include "sk2client/commands/opcodes/ClientRecords.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Bounds-checked access: with three elements, indexes 0 to 2 give a pointer and -1 or 3 give null.
// The pointer refers into the vector, so it holds only until the vector is resized.
template <class T>
const T* At(const std::vector<T>& list, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? &list[static_cast<std::size_t>(index)]
                                                                         : nullptr;
}

// Gives the position of the first match, so with duplicates the later ones are never reported.
std::int32_t IndexOf(const std::vector<std::int32_t>& list, std::int32_t value)
{
    const auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<std::int32_t>(it - list.begin());
}

// --- stats ---

enum class StatRead { kCurrentLevel, kBaseLevel, kXp, kBaseLevelCapped, kXpCapped };

// Reads one figure of a stat as unsigned 32 bits. The two capped reads fall back to the plain
// level or experience when no cap applies.
std::uint32_t ReadStat(const CommandSides& sides, const game::Stat& stat, StatRead read)
{
    const config::LevelTables::Entry* entry = stat.entry;
    // A cap needs all four conditions: not a members' world, an entry, its capped flag, and a
    // maximum value other than -1. The last one governs the level cap too, so an entry with -1
    // there leaves both reads uncapped.
    const bool capped = !sides.membersWorld && entry && entry->capped && entry->maximumValue != -1;
    const auto level = static_cast<std::uint32_t>(stat.level);
    switch (read) {
    case StatRead::kCurrentLevel: return static_cast<std::uint32_t>(stat.currentLevel);
    case StatRead::kBaseLevel: return level;
    case StatRead::kXp: return stat.experience;
    case StatRead::kBaseLevelCapped:
        return capped ? std::min(level, static_cast<std::uint32_t>(entry->capLevel)) : level;
    case StatRead::kXpCapped: {
        if (!capped)
            return stat.experience;
        const auto cap = static_cast<std::uint32_t>(entry->maximumValue);
        // For a stat that is not scaled the maximum counts in tenths, so it is divided by 10 with
        // the remainder dropped: a maximum of 1234 caps experience at 123, or at 1234 when scaled.
        return std::min(stat.experience, stat.scaled ? cap : cap / 10);
    }
    }
    // Reached only by a value outside the enumeration, since each listed case returns.
    return 0;
}

// Read is fixed at compile time, giving each kind of read its own function for the table.
template <StatRead Read>
const ScriptError& StatCommand(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    std::int32_t id = 0;
    if (!sides || !PopInt(state, id))
        return StackFault();
    const game::Stat* stat = sides->stats ? sides->stats->Find(id) : nullptr;
    // Popping the id made room for this push. Experience above 2147483647 reaches the script as a
    // negative int, since the stack holds signed values.
    PushInt(state, stat ? static_cast<std::int32_t>(ReadStat(*sides, *stat, Read)) : 0);
    return game::kScriptContinue;
}

// --- slot table ---

template <class Read>
const ScriptError& SlotCommand(Client&, ScriptState& state, Read read, bool onLongStack)
{
    CommandSides* sides = GetCommandSides(state);
    std::int32_t page = 0;
    std::int32_t slot = 0;
    // Everything that can fail is tested before the first pop, including room on the long stack,
    // so a fault leaves both stacks as they were.
    if (!sides || !HasInts(state, 2) || (onLongStack && state.m_longCount >= ScriptState::kStackSize))
        return StackFault();
    PopInts(state, page, slot);
    const game::SlotTable::Slot* record = nullptr;
    // Both indexes are checked against the fixed table size before use; a miss or an absent table
    // leaves record null and the answer 0.
    if (sides->slotTable && page >= 0 && page < static_cast<std::int32_t>(game::SlotTable::kPages) && slot >= 0 &&
        slot < static_cast<std::int32_t>(game::SlotTable::kSlotsPerPage))
        record = &sides->slotTable->pages[static_cast<std::size_t>(page)][static_cast<std::size_t>(slot)];
    const std::int64_t value = record ? read(*record) : 0;
    // Exactly one result is pushed, and a script must read it from the matching stack. On the int
    // stack the value is cut to 32 bits.
    if (onLongStack)
        PushLong(state, value);
    else
        PushInt(state, static_cast<std::int32_t>(value));
    return game::kScriptContinue;
}

using Slot = game::SlotTable::Slot;

// Adapts a field reader to the command signature. OnLongStack is set for the amount and total
// readers, whose values would otherwise be cut to 32 bits.
template <std::int64_t (*Read)(const Slot&), bool OnLongStack = false>
const ScriptError& SlotReader(Client& client, ScriptState& state)
{
    return SlotCommand(client, state, Read, OnLongStack);
}

std::int64_t SlotFlag(const Slot& s) { return s.flag ? 1 : 0; }
std::int64_t SlotItem(const Slot& s) { return s.item; }
std::int64_t SlotAmount(const Slot& s) { return s.amount; }
std::int64_t SlotCount(const Slot& s) { return static_cast<std::int32_t>(s.count); }
std::int64_t SlotSecondCount(const Slot& s) { return static_cast<std::int32_t>(s.secondCount); }
std::int64_t SlotTotal(const Slot& s) { return s.total; }
// Tests for one exact state. A slot outside the table answers 0 even for state 0, because
// SlotCommand does not call the reader without a record.
template <std::uint8_t State>
std::int64_t SlotStateIs(const Slot& s)
{
    return s.state == State ? 1 : 0;
}

// --- member tables ---

const std::vector<game::MemberTables::Table>* TablesOf(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->memberTables ? &sides->memberTables->tables : nullptr;
}

const ScriptError& TableCount(Client&, ScriptState& state)
{
    const auto* tables = TablesOf(state);
    // The only command here that pushes without popping first, so the stack may be full and the
    // push has to be checked.
    if (!PushInt(state, tables ? static_cast<std::int32_t>(tables->size()) : 0))
        return StackFault();
    return game::kScriptContinue;
}

const ScriptError& TableFind(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    std::int32_t found = -1;
    // The search ends at the first match, so the lowest index wins if two tables share an id.
    // Without tables the answer stays -1.
    if (const auto* tables = TablesOf(state))
        for (std::size_t i = 0; i < tables->size() && found == -1; ++i)
            if ((*tables)[i].id == id)
                found = static_cast<std::int32_t>(i);
    PushInt(state, found);
    return game::kScriptContinue;
}

// Pops Extra ints (args, in pop order) and then the table index t below them, and pushes Read of
// them; a table index outside the list answers Missing.
template <std::size_t Extra>
using TableRead = std::int32_t (*)(const game::MemberTables::Table&, const std::int32_t* args);

// Common frame of the table readers: it handles the stack and the table index, and Read sees only
// a valid table. Missing covers a bad table index alone; a bad member or key index is answered by
// Read itself.
template <std::size_t Extra, TableRead<Extra> Read, std::int32_t Missing>
const ScriptError& TableCommand(Client&, ScriptState& state)
{
    if (!HasInts(state, Extra + 1))
        return StackFault();
    // One element more than needed, because with Extra 0 the array would have no size, which C++
    // does not allow.
    std::int32_t args[Extra + 1] = {};
    // The top of the stack lands in args[0]. For a script that pushes table 3, member 1, key 4,
    // args becomes {4, 1} and t is 3. The HasInts check above means these pops find their values.
    for (std::size_t i = 0; i < Extra; ++i)
        PopInt(state, args[i]);
    std::int32_t t = 0;
    PopInt(state, t);
    const auto* tables = TablesOf(state);
    const game::MemberTables::Table* table = tables ? At(*tables, t) : nullptr;
    PushInt(state, table ? Read(*table, args) : Missing);
    return game::kScriptContinue;
}

std::int32_t TableId(const game::MemberTables::Table& t, const std::int32_t*) { return t.id; }
std::int32_t MemberCount(const game::MemberTables::Table& t, const std::int32_t*)
{
    return static_cast<std::int32_t>(t.members.size());
}
std::int32_t KeyCount(const game::MemberTables::Table& t, const std::int32_t*)
{
    return static_cast<std::int32_t>(t.keys.size());
}
std::int32_t MemberFind(const game::MemberTables::Table& t, const std::int32_t* a) { return IndexOf(t.members, a[0]); }
std::int32_t KeyFind(const game::MemberTables::Table& t, const std::int32_t* a) { return IndexOf(t.keys, a[0]); }
// A member stored as 0 and an index outside the list both give 0; MemberCount tells a script which
// indexes are valid.
std::int32_t MemberId(const game::MemberTables::Table& t, const std::int32_t* a)
{
    const std::int32_t* id = At(t.members, a[0]);
    return id ? *id : 0;
}
// An entry of -1 counts as none, the same as an index outside the list.
std::int32_t MemberHasEntry(const game::MemberTables::Table& t, const std::int32_t* a)
{
    const std::int32_t* entry = At(t.entries, a[0]);
    return entry && *entry != -1 ? 1 : 0;
}
std::int32_t Key(const game::MemberTables::Table& t, const std::int32_t* a)
{
    const std::int32_t* key = At(t.keys, a[0]);
    return key ? *key : 0;
}
// a[0] the key k (on top), a[1] the member j.
const std::int32_t* ValueOf(const game::MemberTables::Table& t, const std::int32_t* a)
{
    // Values are stored as one row per member with one column per key. Both steps are checked, so
    // a short row gives null instead of reading past its end.
    const std::vector<std::int32_t>* row = At(t.values, a[1]);
    return row ? At(*row, a[0]) : nullptr;
}
// An unset value reads as 0, just like a stored 0. ValueIsSet separates them: it answers 1 for the
// stored 0 and 0 for the unset one.
std::int32_t Value(const game::MemberTables::Table& t, const std::int32_t* a)
{
    const std::int32_t* value = ValueOf(t, a);
    return value && *value != game::MemberTables::kUnset ? *value : 0;
}
std::int32_t ValueIsSet(const game::MemberTables::Table& t, const std::int32_t* a)
{
    const std::int32_t* value = ValueOf(t, a);
    return value && *value != game::MemberTables::kUnset ? 1 : 0;
}

}  // namespace

void RegisterStatSlotTableMemberTableCommands(CommandTable& table)
{
    Register(table, 566, &StatCommand<StatRead::kCurrentLevel>);
    Register(table, 1667, &StatCommand<StatRead::kBaseLevel>);
    Register(table, 1139, &StatCommand<StatRead::kXp>);
    Register(table, 344, &StatCommand<StatRead::kBaseLevelCapped>);
    Register(table, 825, &StatCommand<StatRead::kXpCapped>);
    Register(table, 817, &SlotReader<SlotFlag>);
    Register(table, 1062, &SlotReader<SlotItem>);
    Register(table, 646, &SlotReader<SlotAmount, true>);
    Register(table, 1453, &SlotReader<SlotCount>);
    Register(table, 1829, &SlotReader<SlotSecondCount>);
    Register(table, 1150, &SlotReader<SlotTotal, true>);
    Register(table, 1893, &SlotReader<SlotStateIs<0>>);
    Register(table, 787, &SlotReader<SlotStateIs<1>>);
    Register(table, 1740, &SlotReader<SlotStateIs<2>>);
    Register(table, 1020, &SlotReader<SlotStateIs<5>>);
    Register(table, 152, &TableCount);
    Register(table, 1506, &TableFind);
    // The first argument must match how many args the reader uses. TableRead is the same type for
    // every Extra, so the compiler does not catch a wrong number, and the reader would then work
    // on shifted arguments.
    Register(table, 1719, &TableCommand<0, TableId, 0>);
    Register(table, 143, &TableCommand<0, MemberCount, 0>);
    // Searches use -1 for a missing table because 0 is a valid position; the other readers use 0.
    Register(table, 252, &TableCommand<1, MemberFind, -1>);
    Register(table, 1096, &TableCommand<1, MemberId, 0>);
    Register(table, 298, &TableCommand<1, MemberHasEntry, 0>);
    Register(table, 1349, &TableCommand<0, KeyCount, 0>);
    Register(table, 1329, &TableCommand<1, KeyFind, -1>);
    Register(table, 354, &TableCommand<1, Key, 0>);
    Register(table, 2117, &TableCommand<2, Value, 0>);
    Register(table, 1245, &TableCommand<2, ValueIsSet, 0>);
}

}  // namespace kor::opcode
