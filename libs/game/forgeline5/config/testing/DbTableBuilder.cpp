/*
 * Turns a DbTableSpec into the byte records of a table, its rows and its index files. The table
 * and row writers walk the columns directly, share WriteTypes and WriteEntries for the column
 * bodies, and skip columns without types. The index writer gathers row ids per distinct value
 * through AddRow, then WriteIndex lays the result out twice. It reads values through
 * DbColumnValues, so defaults are indexed for rows without entries of their own, while a row
 * record carries just the row's own.
 */
#include "game/forgeline5/config/testing/DbTableBuilder.h"

#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/testing/RecordWriter.h"

#include <algorithm>

namespace kor::config::testing {
namespace {

// One distinct value and the ids of the rows that hold it, in the order they were added.
struct ValueRows {
    Variant value;
    std::vector<std::int32_t> rows;
};

// One position of an index: its base type id and its distinct values with their rows.
struct IndexPosition {
    std::uint8_t base = 0;
    std::vector<ValueRows> values;
};

// Keeps the values sorted and distinct: the lower bound is either the equal entry or the place to
// insert a new one. Search and equality test both use CompareValues, so they agree on what counts
// as the same value.
void AddRow(IndexPosition& position, const Variant& value, std::int32_t row)
{
    auto at = std::lower_bound(position.values.begin(), position.values.end(), value,
                               [](const ValueRows& entry, const Variant& v) { return CompareValues(entry.value, v) < 0; });
    if (at == position.values.end() || CompareValues(at->value, value) != 0)
        at = position.values.insert(at, ValueRows{value, {}});
    // Checking the last row is enough because callers add one row's values together: row 3 with
    // entries 5 and 5 is listed once under 5.
    if (at->rows.empty() || at->rows.back() != row)
        at->rows.push_back(row);
}

// Writes the positions first as a value map, each value followed by its rows, then as separate
// runs of values, rows and row counts. Value 5 in rows 1 and 4 gives, in the second form, the run
// 5, the run 1 4 and the run 2.
std::vector<std::uint8_t> WriteIndex(const std::vector<IndexPosition>& positions, std::uint8_t flags)
{
    RecordWriter writer;
    writer.U8(255).U8(2).Varint(static_cast<std::uint32_t>(positions.size()));
    for (const IndexPosition& position : positions) {
        writer.U8(position.base).Varint(static_cast<std::uint32_t>(position.values.size()));
        for (const ValueRows& entry : position.values) {
            writer.Value(entry.value).Varint(static_cast<std::uint32_t>(entry.rows.size()));
            for (std::int32_t row : entry.rows)
                writer.Varint(static_cast<std::uint32_t>(row));
        }
    }
    writer.U8(flags).Varint(static_cast<std::uint32_t>(positions.size()));
    for (const IndexPosition& position : positions) {
        std::size_t total = 0;
        for (const ValueRows& entry : position.values)
            total += entry.rows.size();
        writer.U8(position.base)
            .Varint(static_cast<std::uint32_t>(position.values.size()))
            .Varint(static_cast<std::uint32_t>(total));
        for (const ValueRows& entry : position.values)
            writer.Value(entry.value);
        for (const ValueRows& entry : position.values)
            for (std::int32_t row : entry.rows)
                writer.Varint(static_cast<std::uint32_t>(row));
        // The counts split the flat row run back into values: counts 2, 1 over rows 1 4 6 mean 1 4
        // and 6.
        for (const ValueRows& entry : position.values)
            writer.Varint(static_cast<std::uint32_t>(entry.rows.size()));
    }
    return writer.Take();
}

RecordWriter& WriteTypes(RecordWriter& writer, const std::vector<std::int32_t>& types)
{
    writer.U8(static_cast<std::uint32_t>(types.size()));
    for (std::int32_t type : types)
        writer.SmartNumber(type);
    return writer;
}

RecordWriter& WriteEntries(RecordWriter& writer, const std::vector<Variant>& values, std::size_t positions)
{
    // Counts entries, not values: 6 values over 2 positions write 3. positions must not be 0, and
    // values must hold whole tuples, since the division rounds down while the loop writes every
    // value.
    writer.SmartNumber(static_cast<std::int32_t>(values.size() / positions));
    for (const Variant& value : values)
        writer.Value(value);
    return writer;
}

}  // namespace

const std::vector<Variant>& DbColumnValues(const DbTableSpec& table, const DbRowSpec& row, std::size_t column)
{
    // Static, so the returned reference stays valid when neither the row nor the table has the
    // column.
    static const std::vector<Variant> s_none;
    if (column < row.columns.size() && !row.columns[column].empty())
        return row.columns[column];
    return column < table.columns.size() ? table.columns[column].defaults : s_none;
}

std::vector<std::uint8_t> WriteDbTableRecord(const DbTableSpec& table)
{
    RecordWriter writer;
    writer.U8(1).String(table.name);
    writer.U8(2).U32(0).U8(static_cast<std::uint32_t>(table.columns.size()));
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const DbColumnSpec& column = table.columns[c];
        // A skipped column still counts in the number written above, and later columns keep their
        // own index.
        if (column.types.empty())
            continue;
        writer.U8(static_cast<std::uint32_t>(c)).U8(1);
        WriteTypes(writer, column.types);
        if (!column.defaults.empty()) {
            writer.U8(2);
            WriteEntries(writer, column.defaults, column.types.size());
        }
        writer.U8(3).String(column.name).U8(0);
    }
    writer.U8(255);
    return writer.End().Take();
}

std::vector<std::uint8_t> WriteDbRowRecord(const DbTableSpec& table, const DbRowSpec& row)
{
    RecordWriter writer;
    writer.U8(4).Varint(static_cast<std::uint32_t>(table.id));
    writer.U8(3).U8(static_cast<std::uint32_t>(table.columns.size()));
    for (std::size_t c = 0; c < row.columns.size() && c < table.columns.size(); ++c) {
        // An empty list is left out here; the table's defaults are not copied into the row.
        if (row.columns[c].empty() || table.columns[c].types.empty())
            continue;
        writer.U8(static_cast<std::uint32_t>(c));
        WriteTypes(writer, table.columns[c].types);
        WriteEntries(writer, row.columns[c], table.columns[c].types.size());
    }
    writer.U8(255);
    return writer.End().Take();
}

std::vector<std::vector<std::uint8_t>> WriteDbIndexFiles(const DbTableSpec& table)
{
    std::vector<std::vector<std::uint8_t>> files;
    IndexPosition master;
    // All row ids go under the single value 0, which makes the master index one position with one
    // value.
    for (const DbRowSpec& row : table.rows)
        AddRow(master, Variant(std::int32_t{0}), row.id);
    files.push_back(WriteIndex({master}, 0));
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const std::size_t size = table.columns[c].types.size();
        std::vector<IndexPosition> positions(size);
        std::uint8_t flags = 0;
        for (const DbRowSpec& row : table.rows) {
            const std::vector<Variant>& values = DbColumnValues(table, row, c);
            // Guards the division below; a column without types has no positions to fill.
            if (size == 0)
                continue;
            if (values.size() / size > 1)
                flags = 1;
            // An incomplete last tuple is left out: 5 values with size 2 index the tuples at 0 and
            // 2.
            for (std::size_t at = 0; at + size <= values.size(); at += size)
                for (std::size_t p = 0; p < size; ++p) {
                    // The base comes from the values, not from the declared types, so a position
                    // that gets no value keeps base 0.
                    positions[p].base = static_cast<std::uint8_t>(values[at + p].GetType());
                    AddRow(positions[p], values[at + p], row.id);
                }
        }
        // Done for columns without types as well, so that column c stays at file 1 + c.
        files.push_back(WriteIndex(positions, flags));
    }
    return files;
}

}  // namespace kor::config::testing
