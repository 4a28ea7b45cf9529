// The database commands: searches by an indexed value, listing a table, reading a row's typed column
// values, building filters and running filtered, sorted and limited queries. Searches leave their
// rows in the runner's one search state, from which scripts take rows by cursor or index. Tables,
// rows and indexes are content: every read is bounded, and what the content lacks fails the script.
#include "game/forgeline5/config/DbTypes.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/script/DbFilter.h"
#include "game/forgeline5/script/DbIndexCache.h"
#include "game/forgeline5/script/DbQuery.h"
#include "sk2client/commands/opcodes/DefinitionSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>
#include <unordered_set>

namespace kor::opcode {
namespace {

using game::MakeScriptError;
using game::ScriptError;
using game::ScriptState;
using game::ScriptValue;

// A state without an index cache gets the empty record, so callers test the result with IsEmpty
// and not for null.
shared_ptr<config::DbIndex> ColumnIndexOf(ScriptState& state, std::int32_t field)
{
    game::DbIndexCache* indexes = GetDbIndexes(state);
    return indexes ? indexes->ColumnIndex(field) : game::DbIndexCache::EmptyRecord();
}

// Gathers what filters look things up in. The resolver is a plain pointer to the running state, so
// the world is usable only while that state lives; varDefinitions is null when the state has no
// runner.
game::DbFilterWorld FilterWorld(ScriptState& state)
{
    game::DbFilterWorld world;
    world.definitions = GetDefinitions(state);
    world.indexes = GetDbIndexes(state);
    world.resolver = &state;
    world.varDefinitions = state.m_runner ? state.m_runner->GetDefinitions() : nullptr;
    return world;
}

// The runner's search state and the run's filter list; null outside a runner's context.
ScriptRunner::DbResult* SearchOf(ScriptState& state) { return state.m_runner ? &state.m_runner->m_dbResult : nullptr; }
std::vector<shared_ptr<game::DBFilter>>* FiltersOf(ScriptState& state)
{
    // The list belongs to the execution context and not to the base state, so it has to be reached
    // by a cast that yields null for other kinds of state.
    auto* context = dynamic_cast<ScriptRunner::ExecutionContext*>(&state);
    return context ? &context->m_dbFilters : nullptr;
}

const ScriptError& NoRunner() { return MakeScriptError("%s: database commands need a script runner's context", "db"); }

// The filter list entry of an index; null for -1 or an index outside the list.
shared_ptr<game::DBFilter> FilterAt(ScriptState& state, std::int32_t index)
{
    // The sign is tested before the cast to size_t, since a negative index would otherwise turn
    // into a huge one.
    std::vector<shared_ptr<game::DBFilter>>* filters = FiltersOf(state);
    if (!filters || index < 0 || static_cast<std::size_t>(index) >= filters->size())
        return {};
    return (*filters)[static_cast<std::size_t>(index)];
}

// Appends the filter and pushes its list index, which is how later commands name it: the first
// filter of a run is 0, the third is 2. The commands here only append, so an index handed to a
// script keeps naming the same filter.
const ScriptError& AddFilter(ScriptState& state, shared_ptr<game::DBFilter> filter)
{
    std::vector<shared_ptr<game::DBFilter>>* filters = FiltersOf(state);
    if (!filters)
        return NoRunner();
    // Checked before the append, so a full stack leaves the list as it was and the direct write
    // below stays within the array.
    if (state.m_intCount >= ScriptState::kStackSize)
        return StackFault();
    filters->push_back(std::move(filter));
    state.m_intStack[state.m_intCount++] = static_cast<std::int32_t>(filters->size() - 1);
    return game::kScriptContinue;
}

// Pops a base type id and then a value of that type.
const ScriptError& PopTypedValue(ScriptState& state, const game::BaseVarType*& type, ScriptValue& value)
{
    std::int32_t typeId = 0;
    if (!PopInt(state, typeId))
        return StackFault();
    // A negative id skips the unsigned lookup and leaves the type null; PopValueOfType then
    // decides what happens.
    type = typeId >= 0 ? config::GetValueTypeHandler(static_cast<std::uint32_t>(typeId)) : nullptr;
    return ScriptRunner::PopValueOfType(state, type, value);
}

// ---- searches

const ScriptError& ListAll(Client&, ScriptState& state)
{
    std::int32_t table = 0;
    if (!PopInt(state, table))
        return StackFault();
    ScriptRunner::DbResult* search = SearchOf(state);
    if (!search)
        return NoRunner();
    game::DbIndexCache* indexes = GetDbIndexes(state);
    // The master index is the per-table list of rows, as opposed to the per-column indexes used by
    // the value searches.
    const shared_ptr<config::DbIndex> master = indexes ? indexes->MasterIndex(table) : game::DbIndexCache::EmptyRecord();
    if (game::DbIndexCache::IsEmpty(master))
        return MakeScriptError("%s: No master index for table:%d", "db_listall", table);
    // The old search is dropped only once the index is known to exist, so a failed listing leaves
    // the earlier results readable.
    search->Clear();
    // The whole table is filed under a single key, the int 0 at position 0. The search holds its
    // own list, which FindRefine may shrink without touching the index.
    search->rows = master->FindRows(ScriptValue(std::int32_t{0}), 0);
    search->table = table;
    return PushIntResult(state, static_cast<std::int32_t>(search->rows.size()));
}

// The arguments of the value searches (base type id, value, field) with the runner's search state
// and the field's column index: continue, or the failure.
struct ValueSearch {
    ScriptValue value;
    // One int that names a table, a column and a position in the column's tuple; the DbField
    // functions take it apart.
    std::int32_t field = 0;
    // Borrowed from the runner, not owned.
    ScriptRunner::DbResult* search = nullptr;
    shared_ptr<config::DbIndex> index;
};

// Shared first half of Find and FindRefine. It changes nothing in the search state, so when it
// fails the previous results are still there, though the popped arguments are gone. The name only
// serves the error text.
const ScriptError& PopValueSearch(ScriptState& state, const char* name, ValueSearch& out)
{
    const game::BaseVarType* type = nullptr;
    // The type id has to come off first, because it decides how the value is popped.
    if (const ScriptError& popped = PopTypedValue(state, type, out.value); popped.code != ScriptError::kContinue)
        return popped;
    if (!PopInt(state, out.field))
        return StackFault();
    out.search = SearchOf(state);
    if (!out.search)
        return NoRunner();
    out.index = ColumnIndexOf(state, out.field);
    // An unindexed column is a script failure and not an empty result; there is no fallback that
    // scans the rows.
    if (game::DbIndexCache::IsEmpty(out.index))
        return MakeScriptError("%s: No index for table:%d col:%d", name, config::DbFieldTable(out.field),
                               config::DbFieldColumn(out.field));
    return game::kScriptContinue;
}

// Replaces the search with the rows whose value at the field's position equals the popped one.
// Finding nothing is a success with no rows. The form without a count pushes nothing, so its
// script learns of an empty result from the -1 of FindNext.
template <bool kPushCount>
const ScriptError& Find(Client&, ScriptState& state)
{
    ValueSearch find;
    if (const ScriptError& popped = PopValueSearch(state, "db_find", find); popped.code != ScriptError::kContinue)
        return popped;
    find.search->Clear();
    find.search->rows = find.index->FindRows(find.value, config::DbFieldPosition(find.field));
    find.search->table = config::DbFieldTable(find.field);
    if (kPushCount && !PushInt(state, static_cast<std::int32_t>(find.search->rows.size())))
        return StackFault();
    return game::kScriptContinue;
}

// Narrows the current rows to those that also match a second value. Example: rows 4, 7, 9 refined
// by a value listed for 9 and 4 leave 4, 9 and push 2.
const ScriptError& FindRefine(Client&, ScriptState& state)
{
    ValueSearch refine;
    if (const ScriptError& popped = PopValueSearch(state, "db_find_refine", refine);
        popped.code != ScriptError::kContinue)
        return popped;
    ScriptRunner::DbResult& search = *refine.search;
    // Row ids are compared as bare numbers below, so both searches have to concern the same table.
    if (config::DbFieldTable(refine.field) != search.table)
        return MakeScriptError("Invalid dbtable for db_find_refine - not same table!");
    // This also applies when the earlier search simply matched nothing, so a script has to look at
    // its count before refining.
    if (search.rows.empty())
        return MakeScriptError("No search results to refine!");
    const std::vector<std::int32_t>& listed = refine.index->FindRows(refine.value, config::DbFieldPosition(refine.field));
    // The set makes each membership test cheap, and erasing in place keeps the surviving rows in
    // their earlier order.
    const std::unordered_set<std::int32_t> keep(listed.begin(), listed.end());
    std::erase_if(search.rows, [&keep](std::int32_t row) { return keep.count(row) == 0; });
    // The erasure shifts the rows, so an old cursor would point at the wrong one; reading starts
    // again from the first.
    search.cursor = 0;
    return PushIntResult(state, static_cast<std::int32_t>(search.rows.size()));
}

// Pushes the next row, or -1 at the end. Rows come from the row source when one is set, as after
// QueryIterate, and otherwise from the stored list by way of the cursor.
const ScriptError& FindNext(Client&, ScriptState& state)
{
    ScriptRunner::DbResult* search = SearchOf(state);
    if (!search)
        return NoRunner();
    std::int32_t row = -1;
    if (search->source) {
        // The row is set back to -1 because Next may have written to it before reporting the end.
        if (!search->source->Next(row))
            row = -1;
    } else if (search->cursor >= 0 && static_cast<std::size_t>(search->cursor) < search->rows.size()) {
        // The cursor moves only when a row is taken, so calls past the end keep giving -1 and
        // leave it at the size of the list.
        row = search->rows[static_cast<std::size_t>(search->cursor++)];
    }
    return PushIntResult(state, row);
}

// Reads a row by index without moving the cursor. A negative or too large index pushes -1 and does
// not fail the script.
const ScriptError& GetResultRow(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    ScriptRunner::DbResult* search = SearchOf(state);
    if (!search)
        return NoRunner();
    std::int32_t row = -1;
    if (index >= 0) {
        if (search->source) {
            // A source that can only run forward cannot answer by index; this too becomes -1 and
            // no error.
            if (!search->source->HasRandomAccess() || !search->source->Get(index, row))
                row = -1;
        } else if (static_cast<std::size_t>(index) < search->rows.size()) {
            row = search->rows[static_cast<std::size_t>(index)];
        }
    }
    return PushIntResult(state, row);
}

// Without a row source nothing moves and 0 is pushed (the result rows are not skipped in).
const ScriptError& FindSkip(Client&, ScriptState& state)
{
    std::int32_t n = 0;
    if (!PopInt(state, n))
        return StackFault();
    ScriptRunner::DbResult* search = SearchOf(state);
    if (!search)
        return NoRunner();
    // Skip is called only for n of 1 or more. The number it reports is pushed, which lets a script
    // see how far it got.
    const std::int32_t skipped = search->source && n >= 1 ? search->source->Skip(n) : 0;
    return PushInt(state, skipped) ? game::kScriptContinue : StackFault();
}

// ---- row values

struct FieldRead {
    shared_ptr<config::DbTableType> table;
    shared_ptr<config::DbRowType> row;
};

// Finds the table by the field and the row by its own id. The callers dereference both without a
// null check and rely on DefinitionOrEmpty for that; an unknown table then shows itself as a tuple
// size of 0.
FieldRead ReadField(ScriptState& state, std::int32_t field, std::int32_t row)
{
    config::DefinitionManager* definitions = GetDefinitions(state);
    return {config::DefinitionOrEmpty<config::DbTableType>(definitions, config::kDbTableConfigType,
                                                           config::DbFieldTable(field)),
            config::DefinitionOrEmpty<config::DbRowType>(definitions, config::kDbRowConfigType, row)};
}

// Pushes one position or the whole tuple of one list entry, in position order. How many values
// land on the stack therefore depends on the field, and a push that fails midway leaves the
// earlier ones there.
const ScriptError& GetField(Client&, ScriptState& state)
{
    std::int32_t listIndex = 0;
    std::int32_t field = 0;
    std::int32_t rowId = 0;
    if (!PopInts(state, listIndex, field, rowId))
        return StackFault();
    const FieldRead read = ReadField(state, field, rowId);
    const std::uint32_t column = config::DbFieldColumn(field);
    const std::uint32_t size = read.table->GetTupleSize(column);
    // Besides reporting the missing column, this keeps size - 1 from wrapping and the division
    // below from dividing by 0.
    if (size == 0)
        return MakeScriptError("%s: Requested non-existent column:%d. Add CLIENTSIDE to this column to make it "
                               "available on the client.",
                               "db_getfield", column);
    // The low four bits of the field choose the form: 0 asks for the whole tuple, anything else
    // for the single position that DbFieldPosition gives.
    const bool onePosition = (field & 15) != 0;
    const std::uint32_t position = config::DbFieldPosition(field);
    if (onePosition && position >= size)
        return MakeScriptError("%s: tuple index is out of bounds. Value: %d Limit: %d", "db_getfield", position, size);
    // Both ends are inclusive. A tuple of 3 read whole runs from 0 to 2 and pushes three values;
    // position 1 alone runs from 1 to 1.
    const std::uint32_t first = onePosition ? position : 0;
    const std::uint32_t last = onePosition ? position : size - 1;
    const std::vector<ScriptValue>& values = read.table->GetColumnValues(*read.row, column);
    // A row without values for the column answers with the defaults of the element types. The list
    // index is not looked at in this case, so no index fails here.
    if (values.empty()) {
        for (std::uint32_t p = first; p <= last; ++p) {
            const config::ScriptVarType* type = read.table->GetElementType(column, p);
            // One branch of the conditional is a temporary, so the result is a value of its own,
            // and binding it to the reference keeps it alive until the push is done.
            const ScriptValue& fallback = type ? type->GetDefaultValue() : ScriptValue();
            const ScriptError& pushed = ScriptRunner::PushValueOfType(state, type ? type->GetBase() : nullptr, fallback);
            if (pushed.code != ScriptError::kContinue)
                return pushed;
        }
        return game::kScriptContinue;
    }
    // The values of all list entries lie one after another, so 6 values with a tuple size of 3 are
    // 2 entries.
    const std::size_t entries = values.size() / size;
    // The cast sends a negative index to the top of the unsigned range (-1 becomes 4294967295), so
    // one comparison rejects both ends.
    if (static_cast<std::uint32_t>(listIndex) >= entries)
        return MakeScriptError("%s: LIST Index out of bounds - the field you're accessing only has %d entries but you "
                               "asked for index:%d",
                               "db_getfield", entries, listIndex);
    for (std::uint32_t p = first; p <= last; ++p) {
        const config::ScriptVarType* type = read.table->GetElementType(column, p);
        // Entry 1, position 2 of a tuple of 3 is values[1 * 3 + 2], the sixth value.
        const ScriptValue& value = values[static_cast<std::size_t>(listIndex) * size + p];
        const ScriptError& pushed = ScriptRunner::PushValueOfType(state, type ? type->GetBase() : nullptr, value);
        if (pushed.code != ScriptError::kContinue)
            return pushed;
    }
    return game::kScriptContinue;
}

// Pushes the number of list entries, not of single values. It is 0 for a row whose column is
// empty, although GetField still pushes defaults there.
const ScriptError& GetFieldCount(Client&, ScriptState& state)
{
    std::int32_t field = 0;
    std::int32_t rowId = 0;
    if (!PopInts(state, field, rowId))
        return StackFault();
    const FieldRead read = ReadField(state, field, rowId);
    const std::uint32_t column = config::DbFieldColumn(field);
    const std::uint32_t size = read.table->GetTupleSize(column);
    // A column that does not exist counts as 0 entries, where GetField fails the script; the test
    // also avoids dividing by 0.
    const std::size_t count = size == 0 ? 0 : read.table->GetColumnValues(*read.row, column).size() / size;
    return PushInt(state, static_cast<std::int32_t>(count)) ? game::kScriptContinue : StackFault();
}

const ScriptError& GetRowTable(Client&, ScriptState& state)
{
    std::int32_t rowId = 0;
    if (!PopInt(state, rowId))
        return StackFault();
    const shared_ptr<config::DbRowType> row =
        config::DefinitionOrEmpty<config::DbRowType>(GetDefinitions(state), config::kDbRowConfigType, rowId);
    // The row is read without a null check, so an unknown id answers with the tableId of whatever
    // DefinitionOrEmpty returns.
    return PushInt(state, row->tableId) ? game::kScriptContinue : StackFault();
}

// ---- queries

const ScriptError& NoFilterAt() { return MakeScriptError("%s: no DBFilter at index %d", "db_query"); }

// Runs a stored filter and leaves the result in the runner's search state, pushing the count. The
// rows are then read with the same commands that serve the searches.
const ScriptError& Query(Client&, ScriptState& state)
{
    std::int32_t skip = 0;
    std::int32_t maxRows = 0;
    std::int32_t order = 0;
    std::int32_t sortField = 0;
    std::int32_t filterIndex = 0;
    if (!PopInts(state, skip, maxRows, order, sortField, filterIndex))
        return StackFault();
    ScriptRunner::DbResult* search = SearchOf(state);
    if (!search)
        return NoRunner();
    // Refused before the filter is looked up, so the query code only ever gets a skip of 0 or
    // more.
    if (skip < 0)
        return MakeScriptError("Cannot skip a negative number of rows");
    const shared_ptr<game::DBFilter> filter = FilterAt(state, filterIndex);
    if (!filter)
        return NoFilterAt();
    // The error text doubles as the outcome: it stays null on success, and the count is used only
    // then.
    const char* error = nullptr;
    const std::int32_t count =
        game::DBQuery::Run(*search, GetDbIndexes(state), filter, sortField, order == 1, maxRows, skip, error);
    if (error)
        return MakeScriptError(error);
    return PushInt(state, count) ? game::kScriptContinue : StackFault();
}

// Sets up a query whose rows are fetched as the script asks for them. Nothing is pushed, so no
// count is available; the script reads with FindNext until -1.
const ScriptError& QueryIterate(Client&, ScriptState& state)
{
    std::int32_t order = 0;
    std::int32_t sortField = 0;
    std::int32_t filterIndex = 0;
    if (!PopInts(state, order, sortField, filterIndex))
        return StackFault();
    ScriptRunner::DbResult* search = SearchOf(state);
    if (!search)
        return NoRunner();
    const shared_ptr<game::DBFilter> filter = FilterAt(state, filterIndex);
    if (!filter)
        return NoFilterAt();
    const char* error = nullptr;
    // The iterator is made before the search is cleared, so a query that cannot be set up leaves
    // the earlier results in place.
    std::optional<game::DBRowIterator> iterator =
        game::DBQuery::MakeRowIterator(GetDbIndexes(state), filter, sortField, order == 1, error);
    if (!iterator)
        return MakeScriptError(error);
    search->Clear();
    // The search owns the source from here on. While it is set, FindNext, GetResultRow and
    // FindSkip use it and ignore the row list.
    search->source = std::make_unique<game::DBIteratorRowSource>(std::move(*iterator));
    return game::kScriptContinue;
}

// ---- filters

template <bool kVarReference>
const ScriptError& FilterCompare(Client&, ScriptState& state)
{
    std::int32_t typeId = 0;
    std::int32_t operatorId = 0;
    // The type is needed before the value can be popped, and the field lies beneath the value,
    // which is why the ints are taken in two steps.
    if (!PopInts(state, typeId, operatorId))
        return StackFault();
    const game::BaseVarType* type = typeId >= 0 ? config::GetValueTypeHandler(static_cast<std::uint32_t>(typeId)) : nullptr;
    ScriptValue value;
    if (const ScriptError& popped = ScriptRunner::PopValueOfType(state, type, value);
        popped.code != ScriptError::kContinue)
        return popped;
    std::int32_t field = 0;
    if (!PopInt(state, field))
        return StackFault();
    const game::DbFilterWorld world = FilterWorld(state);
    const char* error = nullptr;
    // A null operator means the id was refused for this field, and error then holds the text for
    // the script.
    const config::CompareOperator* op =
        game::DBFilter::GetComparisonOperator(operatorId, field, world.definitions, kVarReference, error);
    if (!op)
        return MakeScriptError(error, operatorId);
    // Only the chosen branch is compiled. The var reference filter takes the whole world and the
    // popped type, while the plain value filter needs just the indexes.
    if constexpr (kVarReference)
        return AddFilter(state, MakeShared<game::DBFilterCompareVarRefField>(world, type, field, op, std::move(value)));
    else
        return AddFilter(state, MakeShared<game::DBFilterCompareValueField>(world.indexes, field, std::move(value), op));
}

// Compares by way of two fields of the same table. The script supplies no type id here, unlike in
// FilterCompare: the type comes from the table's definition of the value field.
const ScriptError& FilterCompareVarRefField(Client&, ScriptState& state)
{
    std::int32_t operatorId = 0;
    std::int32_t valueField = 0;
    std::int32_t referenceField = 0;
    if (!PopInts(state, operatorId, valueField, referenceField))
        return StackFault();
    const game::DbFilterWorld world = FilterWorld(state);
    const char* error = nullptr;
    const config::CompareOperator* op =
        game::DBFilter::GetComparisonOperator(operatorId, valueField, world.definitions, false, error);
    if (!op)
        return MakeScriptError(error, operatorId);
    const shared_ptr<config::DbTableType> table = config::DefinitionOrEmpty<config::DbTableType>(
        world.definitions, config::kDbTableConfigType, config::DbFieldTable(valueField));
    const config::ScriptVarType* valueType =
        table->GetElementType(config::DbFieldColumn(valueField), config::DbFieldPosition(valueField));
    // The base type is handed to the filter below, so a column without one has to stop here.
    if (!valueType || !valueType->GetBase())
        return MakeScriptError("The value db field names a column the client does not have.");
    // A filter belongs to a single table, as the table check in FilterLogical also shows, so both
    // fields have to come from the same one.
    if (config::DbFieldTable(valueField) != config::DbFieldTable(referenceField))
        return MakeScriptError("The reference db field and the value db field belong to different tables.");
    return AddFilter(state, MakeShared<game::DBFilterCompareVarRefFields>(world, valueType->GetBase(), referenceField,
                                                                           op, valueField));
}

const ScriptError& FilterContains(Client&, ScriptState& state)
{
    std::string substring;
    std::int32_t caseFlag = 0;
    std::int32_t field = 0;
    // The ints are confirmed before the string is popped, so the PopInts below does not need
    // checking.
    if (!HasInts(state, 2) || !PopString(state, substring))
        return StackFault();
    PopInts(state, caseFlag, field);
    const bool caseSensitive = caseFlag == 1;
    // The substring is lowered once, while the filter is built, and the flag goes along so that
    // the filter knows which comparison applies. Any flag other than 1 ignores case.
    if (!caseSensitive)
        substring = game::ToLowerUtf8(substring);
    return AddFilter(state, MakeShared<game::DBFilterStringContains>(GetDefinitions(state), field, std::move(substring),
                                                                      caseSensitive));
}

// Builds a filter from a slice of a local array. With 5 items, start 2 and count -1 take items 2,
// 3 and 4; start 2 and count 4 would end at 6 and fail.
const ScriptError& FilterInArray(Client&, ScriptState& state)
{
    std::int32_t count = 0;
    std::int32_t start = 0;
    std::int32_t arrayId = 0;
    std::int32_t field = 0;
    if (!PopInts(state, count, start, arrayId, field))
        return StackFault();
    if (arrayId < 0 || static_cast<std::uint32_t>(arrayId) >= ScriptState::kArrayCount)
        return MakeScriptError("%s: no local array %d", "db_filter_in_array", arrayId);
    const auto& elements = state.m_arrays[static_cast<std::size_t>(arrayId)].elements;
    // The smaller of the recorded size and the elements really held, so the loop below cannot read
    // past the storage.
    const std::int64_t size =
        std::min<std::int64_t>(state.m_arraySizes[static_cast<std::size_t>(arrayId)], static_cast<std::int64_t>(elements.size()));
    if (start < 0)
        return MakeScriptError("The start index (%d) cannot be negative.", start);
    // An empty array always fails here, even with a count of 0, because start 0 is already at its
    // end.
    if (start >= size)
        return MakeScriptError("The start index (%d) is beyond the end of the array (which has a size of %d).", start,
                               size);
    if (count < -1)
        return MakeScriptError("The item count (%d) cannot be negative.", count);
    // A count of -1 means up to the end. The sum is made in 64 bits, since start plus a large
    // count could overflow an int.
    const std::int64_t end = count == -1 ? size : std::int64_t{start} + count;
    if (end > size) {
        if (start > 0)
            return MakeScriptError("There are only %d item(s) in the array, so when starting at index %d, the item "
                                   "count of %d is more than the + %d item(s) available.",
                                   size, start, count, size - start);
        return MakeScriptError("There are only %d item(s) in the array, so the item count of %d item(s) is too many.",
                               size, count);
    }
    // The items are copied, so later writes to the array do not change the filter.
    std::vector<ScriptValue> values;
    values.reserve(static_cast<std::size_t>(end - start));
    for (std::int64_t i = start; i < end; ++i)
        values.emplace_back(elements[static_cast<std::size_t>(i)]);
    return AddFilter(state, MakeShared<game::DBFilterValueInSet>(GetDbIndexes(state), field, config::GetValueTypeHandler(0),
                                                                  std::move(values)));
}

const ScriptError& NullFilter(const char* which) { return MakeScriptError("Cannot use NULL %s.", which); }

// Keeps a logical filter within the nesting that matching and releasing can recurse through.
const ScriptError& AddLogicalFilter(ScriptState& state, shared_ptr<game::DBFilter> filter, const char* name)
{
    // Tested before the filter enters the list. As children are taken from that list, each logical
    // filter builds only on ones that passed this check.
    if (filter->GetDepth() > game::DBFilter::kMaxDepth)
        return MakeScriptError("%s: DBFilter nesting deeper than %d levels", name,
                               static_cast<std::int32_t>(game::DBFilter::kMaxDepth));
    return AddFilter(state, std::move(filter));
}

// Wraps an existing filter in a new one. The child stays in the list under its own index and is
// shared, so a script can go on using it elsewhere.
const ScriptError& FilterNot(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    // FilterAt would return null for -1 as well; the separate test gives an unset filter its own
    // message.
    if (index == -1)
        return NullFilter("DBFilter");
    shared_ptr<game::DBFilter> child = FilterAt(state, index);
    if (!child)
        return NoFilterAt();
    return AddLogicalFilter(state, MakeShared<game::DBFilterLogicalChild>(std::move(child)), "db_filter_not");
}

// Joins two listed filters as "or" or "and", according to kIsOr. Both stay in the list, and the
// script gets the index of the new one.
template <bool kIsOr>
const ScriptError& FilterLogical(Client&, ScriptState& state)
{
    std::int32_t right = 0;
    std::int32_t left = 0;
    if (!PopInts(state, right, left))
        return StackFault();
    if (right == -1)
        return NullFilter("Right DBFilter");
    if (left == -1)
        return NullFilter("Left DBFilter");
    const shared_ptr<game::DBFilter> rightFilter = FilterAt(state, right);
    const shared_ptr<game::DBFilter> leftFilter = FilterAt(state, left);
    if (!rightFilter || !leftFilter)
        return NoFilterAt();
    // Both children judge the same rows, which has a meaning only when they concern one table.
    if (rightFilter->TableId() != leftFilter->TableId())
        return MakeScriptError("The two provided filters are associated with two different db tables.");
    auto filter = MakeShared<game::DBFilterLogical>(kIsOr);
    // The right index is popped first, but the left child is added first, which restores the order
    // the names give.
    filter->AddChild(leftFilter);
    filter->AddChild(rightFilter);
    return AddLogicalFilter(state, std::move(filter), kIsOr ? "db_filter_or" : "db_filter_and");
}

// Takes a string and an int off the stacks and does nothing with them, so the script's stacks stay
// balanced.
const ScriptError& PopStringAndInt(Client&, ScriptState& state)
{
    std::string discarded;
    if (!HasInts(state, 1) || !PopString(state, discarded))
        return StackFault();
    // HasInts has confirmed the int, so lowering the count is enough to drop it.
    --state.m_intCount;
    return game::kScriptContinue;
}

}  // namespace

void RegisterDatabaseQueryCommands(CommandTable& table)
{
    // Filters may arrive from the server as well; the kinds are known before any script runs.
    game::DBFilter::RegisterStandardKinds();
    Register(table, 1301, &ListAll);
    Register(table, 963, &Find<false>);
    Register(table, 510, &Find<true>);
    Register(table, 2005, &FindRefine);
    Register(table, 120, &FindNext);
    Register(table, 967, &GetResultRow);
    Register(table, 240, &FindSkip);
    Register(table, 1462, &GetField);
    Register(table, 1642, &GetFieldCount);
    Register(table, 1656, &GetRowTable);
    Register(table, 970, &Query);
    Register(table, 659, &QueryIterate);
    Register(table, 1430, &FilterCompare<false>);
    Register(table, 1605, &FilterCompare<true>);
    Register(table, 1137, &FilterCompareVarRefField);
    Register(table, 423, &FilterContains);
    Register(table, 259, &FilterInArray);
    Register(table, 773, &FilterNot);
    // Both logical commands share one handler: 1972 is the "and" form and 2107 the "or" form.
    Register(table, 1972, &FilterLogical<false>);
    Register(table, 2107, &FilterLogical<true>);
    Register(table, 1733, &PopStringAndInt);
}

}  // namespace kor::opcode
