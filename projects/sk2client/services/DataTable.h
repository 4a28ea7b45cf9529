#pragma once

#include <cstdint>
#include <vector>

namespace kor {

// A small table of 32-bit cells that the server builds and edits through game messages: at most 8
// columns by id and 40 rows by key, both unique. Each row may ask to keep a position (its hint).
// Main thread.
class DataTable {
public:
    static constexpr std::int32_t kEmptyCell = INT32_MIN;
    static constexpr std::size_t kMaxColumns = 8;
    static constexpr std::size_t kMaxRows = 40;

    explicit DataTable(std::int32_t id = 0);

    std::int32_t GetId() const { return m_id; }

    // Inserts a column at position (-1: the end) with an empty cell in every row. Returns its index,
    // or -1 when the table has 8 columns, the id is present or the position is outside 0..count.
    std::int32_t AddColumn(std::int32_t columnId, std::int32_t position);

    // Moves the column id and every row's cell from index from to index to. Indices outside the
    // table change nothing.
    void MoveColumn(std::int32_t from, std::int32_t to);

    // Inserts a row of empty cells with hint -1 at position (-1: the end), then moves each later row
    // whose hint lies before its index up by one. Returns the new row's index after these moves, or
    // -1 when the table has 40 rows, the key is present or the position is outside 0..count.
    std::int32_t AddRow(std::int32_t key, std::int32_t position);

    // Moves the row key, its hint and its cells from index from to index to. Indices outside the
    // table change nothing.
    void MoveRow(std::int32_t from, std::int32_t to);

    // Removes the column id and every row's cell at index; outside the table nothing changes.
    void RemoveColumn(std::int32_t index);
    // Removes the row at index, then packs the free rows (hint -1) from there up behind each other
    // so that held rows keep their positions. Outside the table nothing changes.
    void RemoveRow(std::int32_t index);
    // Every held row (hint not -1) is held at its current index.
    void HoldRowsWhereTheyAre();

    // Cell access for the message handlers; false (and no change) outside the table.
    bool SetCell(std::int32_t row, std::int32_t column, std::int32_t value);
    std::int32_t GetCell(std::int32_t row, std::int32_t column) const;  // kEmptyCell outside the table
    bool SetRowHint(std::int32_t row, std::int32_t hint);

    std::int32_t FindColumn(std::int32_t columnId) const;  // index or -1
    std::int32_t FindRow(std::int32_t key) const;          // index or -1

    const std::vector<std::int32_t>& GetColumns() const { return m_columns; }
    const std::vector<std::int32_t>& GetRowKeys() const { return m_rowKeys; }
    const std::vector<std::int32_t>& GetRowHints() const { return m_rowHints; }
    const std::vector<std::vector<std::int32_t>>& GetRows() const { return m_rows; }

private:
    std::int32_t m_id;
    std::vector<std::int32_t> m_columns;
    std::vector<std::int32_t> m_rowKeys;
    std::vector<std::int32_t> m_rowHints;
    std::vector<std::vector<std::int32_t>> m_rows;
};

// The client's list of at most five data tables, unique by id.
class DataTableList {
public:
    static constexpr std::size_t kMaxTables = 5;

    // Copies table in at position (-1: the end). Returns its index, or -1 when the list is full, the
    // id is present or the position is outside 0..count.
    std::int32_t Add(const DataTable& table, std::int32_t position);

    // Removes the table at index; later tables move down. Outside the list nothing changes.
    void Remove(std::int32_t index);
    // The table at index, or null.
    DataTable* At(std::int32_t index);

    DataTable* Find(std::int32_t id);
    const std::vector<DataTable>& GetTables() const { return m_tables; }
    std::vector<DataTable>& GetTables() { return m_tables; }
    void Clear() { m_tables.clear(); }

private:
    std::vector<DataTable> m_tables;
};

}  // namespace kor
