/*
 * Runs a filter over the rows of a table and keeps the matches for a script to step through.
 * MakeRowIterator picks the row order from the master index or from a sort column's index, and the
 * iterator then asks the filter about each row in turn. Run drains that iterator into a DBRowList,
 * which it stores in the search state. DBIteratorRowSource instead works straight from the
 * iterator and filters as it goes.
 */
#include "game/forgeline5/script/DbQuery.h"

#include "game/forgeline5/script/DbIndexCache.h"

#include <limits>

namespace kor::game {

// Positions are signed so that -1 can end a descending walk: four rows run from 3 down to -1. With
// no rows start and end coincide in both directions. Only a pointer to the rows is kept, so the
// index that owns them is held as well.
DBRowIterator::DBRowIterator(shared_ptr<config::DbIndex> index, const std::vector<std::int32_t>& rows,
                             shared_ptr<DBFilter> filter, bool ascending)
    : m_index(std::move(index)), m_rows(&rows), m_filter(std::move(filter)),
      m_position(ascending ? 0 : static_cast<std::int64_t>(rows.size()) - 1),
      m_end(ascending ? static_cast<std::int64_t>(rows.size()) : -1), m_step(ascending ? 1 : -1)
{
}

bool DBRowIterator::Next(std::int32_t& row)
{
    while (m_position != m_end) {
        const std::int32_t candidate = (*m_rows)[static_cast<std::size_t>(m_position)];
        // Advanced before the test, so the next call resumes after this row whether it matched or
        // not.
        m_position += m_step;
        if (!m_filter || m_filter->Matches(candidate)) {
            row = candidate;
            return true;
        }
    }
    return false;
}

bool DBRowList::Next(std::int32_t& row)
{
    if (m_cursor >= m_rows.size())
        return false;
    row = m_rows[m_cursor++];
    return true;
}

// Returns how many rows were really passed: with 10 rows and the cursor at 7, skipping 5 returns
// 3.
std::int32_t DBRowList::Skip(std::int32_t n)
{
    if (n <= 0)
        return 0;
    const std::size_t left = m_rows.size() - m_cursor;
    if (static_cast<std::size_t>(n) > left) {
        m_cursor = m_rows.size();
        return static_cast<std::int32_t>(left);
    }
    m_cursor += static_cast<std::size_t>(n);
    return n;
}

// Independent of the cursor, and leaves row untouched when the index is out of range.
bool DBRowList::Get(std::int32_t index, std::int32_t& row) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_rows.size())
        return false;
    row = m_rows[static_cast<std::size_t>(index)];
    return true;
}

std::int32_t DBIteratorRowSource::Skip(std::int32_t n)
{
    std::int32_t taken = 0;
    std::int32_t row = 0;
    // Counts matching rows only; rows the filter rejects are passed without being counted.
    while (taken < n && m_iterator.Next(row))
        ++taken;
    return taken;
}

std::optional<DBRowIterator> DBQuery::MakeRowIterator(DbIndexCache* indexes, const shared_ptr<DBFilter>& filter,
                                                      std::int32_t sortField, bool ascending, const char*& error)
{
    if (!filter) {
        error = "A query needs a DBFilter.";
        return std::nullopt;
    }
    // A sort field of -1 means no sorting: rows come in the order of the master index.
    if (sortField == -1) {
        shared_ptr<config::DbIndex> master = indexes ? indexes->MasterIndex(filter->TableId()) : DbIndexCache::EmptyRecord();
        if (DbIndexCache::IsEmpty(master)) {
            error = "No master table index.";
            return std::nullopt;
        }
        // Taken before the move below empties the local pointer; the iterator then keeps the index
        // alive.
        const std::vector<std::int32_t>& rows = master->AllRows(0);
        return DBRowIterator(std::move(master), rows, filter, ascending);
    }
    // Row ids only have meaning within one table, so filter and sort column must share it.
    if (config::DbFieldTable(sortField) != filter->TableId()) {
        error = "The table that the db filter uses is not the same table that the sort fields belongs to.";
        return std::nullopt;
    }
    shared_ptr<config::DbIndex> column = indexes ? indexes->ColumnIndex(sortField) : DbIndexCache::EmptyRecord();
    if (DbIndexCache::IsEmpty(column)) {
        error = "There is no index for the provided sort field - is it indexed?";
        return std::nullopt;
    }
    // Flag bit 0 marks a column with several entries per row: a row would come once per value.
    if ((column->GetFlags() & 1) != 0) {
        error = "Cannot sort by a column that can have multiple values per row (e.g: a LIST column).";
        return std::nullopt;
    }
    const std::vector<std::int32_t>& rows = column->AllRows(config::DbFieldPosition(sortField));
    return DBRowIterator(std::move(column), rows, filter, ascending);
}

std::int32_t DBQuery::Run(DbSearchState& state, DbIndexCache* indexes, const shared_ptr<DBFilter>& filter,
                          std::int32_t sortField, bool ascending, std::int32_t maxRows, std::int32_t skipRows,
                          const char*& error)
{
    // Asking for no rows is not an error, and as with the failures below the previous search stays
    // in place.
    if (maxRows == 0)
        return 0;
    if (maxRows < -1) {
        error = "Max rows must either be >= 0 to return that many rows, or -1 to signify no limit.";
        return 0;
    }
    std::optional<DBRowIterator> iterator = MakeRowIterator(indexes, filter, sortField, ascending, error);
    if (!iterator)
        return 0;
    std::vector<std::int32_t> rows;
    rows.reserve(50);
    std::int32_t row = 0;
    while ((maxRows < 0 || rows.size() < static_cast<std::size_t>(maxRows)) && iterator->Next(row)) {
        // Skipped rows do not count towards maxRows: with a limit of 2 and a skip of 3, matches
        // four and five are kept.
        if (skipRows > 0)
            --skipRows;
        else
            rows.push_back(row);
    }
    const auto count = static_cast<std::int32_t>(rows.size());
    // Done only once the query has succeeded. An empty result still replaces the previous search.
    state.Clear();
    state.source = std::make_unique<DBRowList>(std::move(rows));
    return count;
}

}  // namespace kor::game
