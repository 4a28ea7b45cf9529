/*
 * Edits small integer tables held as parallel vectors: a row's key, hint and cells share one
 * index, and each row is as wide as the column list. The edit methods check their arguments first
 * and change nothing on a refusal, then apply the same insert, move or erase to the vectors
 * concerned. Adding or removing a row ends with a pass over the later rows that uses the hints to
 * keep held rows in place. The table list stores tables by value and finds them by id.
 */
#include "sk2client/services/DataTable.h"

#include <algorithm>

namespace kor {

namespace {

// Index of value in list, or -1.
std::int32_t IndexOf(const std::vector<std::int32_t>& list, std::int32_t value)
{
    const auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<std::int32_t>(it - list.begin());
}

// Resolves an insert position (-1: the end); -1 when outside 0..count.
std::int32_t InsertIndex(std::int32_t position, std::size_t count)
{
    // Only exactly -1 means the end; -2 is refused. A position equal to count is valid and also
    // appends.
    if (position == -1)
        return static_cast<std::int32_t>(count);
    if (position < 0 || static_cast<std::size_t>(position) > count)
        return -1;
    return position;
}

bool InRange(std::int32_t index, std::size_t count)
{
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

template <class T>
void Move(std::vector<T>& list, std::int32_t from, std::int32_t to)
{
    // The value is taken out before the erase, and to counts in the shortened list, so the value
    // ends up at index to: {a, b, c} from 0 to 2 gives {b, c, a}.
    T value = std::move(list[from]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, std::move(value));
}

}  // namespace

DataTable::DataTable(std::int32_t id) : m_id(id)
{
    // These are starting capacities, not limits; the table begins empty.
    m_columns.reserve(4);
    m_rowKeys.reserve(20);
    m_rowHints.reserve(20);
    m_rows.reserve(20);
}

std::int32_t DataTable::AddColumn(std::int32_t columnId, std::int32_t position)
{
    if (m_columns.size() >= kMaxColumns || FindColumn(columnId) >= 0)
        return -1;
    const std::int32_t index = InsertIndex(position, m_columns.size());
    if (index < 0)
        return -1;
    m_columns.insert(m_columns.begin() + index, columnId);
    // Rows must stay as wide as m_columns, because the cell accessors check the column against
    // m_columns and not against the row.
    for (auto& row : m_rows)
        row.insert(row.begin() + index, kEmptyCell);
    return index;
}

void DataTable::MoveColumn(std::int32_t from, std::int32_t to)
{
    if (!InRange(from, m_columns.size()) || !InRange(to, m_columns.size()))
        return;
    Move(m_columns, from, to);
    for (auto& row : m_rows)
        Move(row, from, to);
}

std::int32_t DataTable::AddRow(std::int32_t key, std::int32_t position)
{
    if (m_rowKeys.size() >= kMaxRows || FindRow(key) >= 0)
        return -1;
    const std::int32_t index = InsertIndex(position, m_rowKeys.size());
    if (index < 0)
        return -1;
    m_rowKeys.insert(m_rowKeys.begin() + index, key);
    m_rowHints.insert(m_rowHints.begin() + index, -1);
    m_rows.insert(m_rows.begin() + index, std::vector<std::int32_t>(m_columns.size(), kEmptyCell));
    // The insert pushed later rows down by one. A held row now past its hint swaps back with the
    // row before it: with A free and B held at 1, inserting N at 0 gives N, A, B and then N, B, A.
    for (std::int32_t j = index + 1; j < static_cast<std::int32_t>(m_rowKeys.size()); ++j) {
        const std::int32_t hint = m_rowHints[j];
        if (hint != -1 && hint < j)
            MoveRow(j, j - 1);
    }
    // The new row can itself be pushed down, so index may be stale: inserting N at 0 before B held
    // at 0 ends as B, N, and the answer is 1.
    return FindRow(key);
}

void DataTable::MoveRow(std::int32_t from, std::int32_t to)
{
    if (!InRange(from, m_rowKeys.size()) || !InRange(to, m_rowKeys.size()))
        return;
    Move(m_rowKeys, from, to);
    Move(m_rowHints, from, to);
    Move(m_rows, from, to);
}

void DataTable::RemoveColumn(std::int32_t index)
{
    if (!InRange(index, m_columns.size()))
        return;
    m_columns.erase(m_columns.begin() + index);
    for (auto& row : m_rows)
        row.erase(row.begin() + index);
}

void DataTable::RemoveRow(std::int32_t index)
{
    if (!InRange(index, m_rowKeys.size()))
        return;
    m_rowKeys.erase(m_rowKeys.begin() + index);
    m_rowHints.erase(m_rowHints.begin() + index);
    m_rows.erase(m_rows.begin() + index);
    // target is the next place a free row may fill. Removing A from A, B (held), C, D leaves B, C,
    // D; C moves to 0, which puts B back at 1, and D stays at 2.
    std::int32_t target = index;
    for (std::int32_t i = index; i < static_cast<std::int32_t>(m_rowKeys.size()); ++i) {
        if (m_rowHints[i] != -1)
            continue;
        if (i != target)
            MoveRow(i, target);
        target = i + 1;
    }
}

void DataTable::HoldRowsWhereTheyAre()
{
    for (std::size_t i = 0; i < m_rowHints.size(); ++i)
        if (m_rowHints[i] != -1)
            m_rowHints[i] = static_cast<std::int32_t>(i);
}

bool DataTable::SetCell(std::int32_t row, std::int32_t column, std::int32_t value)
{
    if (!InRange(row, m_rows.size()) || !InRange(column, m_columns.size()))
        return false;
    m_rows[row][column] = value;
    return true;
}

std::int32_t DataTable::GetCell(std::int32_t row, std::int32_t column) const
{
    if (!InRange(row, m_rows.size()) || !InRange(column, m_columns.size()))
        return kEmptyCell;
    return m_rows[row][column];
}

bool DataTable::SetRowHint(std::int32_t row, std::int32_t hint)
{
    if (!InRange(row, m_rowHints.size()))
        return false;
    // Only the hint is stored and no row moves now; AddRow and RemoveRow read it later. The value
    // is not range-checked.
    m_rowHints[row] = hint;
    return true;
}

std::int32_t DataTable::FindColumn(std::int32_t columnId) const { return IndexOf(m_columns, columnId); }

std::int32_t DataTable::FindRow(std::int32_t key) const { return IndexOf(m_rowKeys, key); }

std::int32_t DataTableList::Add(const DataTable& table, std::int32_t position)
{
    if (m_tables.size() >= kMaxTables || Find(table.GetId()) != nullptr)
        return -1;
    const std::int32_t index = InsertIndex(position, m_tables.size());
    if (index < 0)
        return -1;
    // Inserting or erasing shifts or reallocates the tables, so pointers from At and Find must not
    // be kept across Add or Remove.
    m_tables.insert(m_tables.begin() + index, table);
    return index;
}

void DataTableList::Remove(std::int32_t index)
{
    if (InRange(index, m_tables.size()))
        m_tables.erase(m_tables.begin() + index);
}

DataTable* DataTableList::At(std::int32_t index)
{
    return InRange(index, m_tables.size()) ? &m_tables[index] : nullptr;
}

DataTable* DataTableList::Find(std::int32_t id)
{
    for (auto& table : m_tables)
        if (table.GetId() == id)
            return &table;
    return nullptr;
}

}  // namespace kor
