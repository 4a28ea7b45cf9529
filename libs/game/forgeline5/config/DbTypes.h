#pragma once

#include "core/Variant.h"
#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/Definition.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kor::config {

class DbRowType;
class DefinitionManager;
class ScriptVarType;

inline constexpr std::int32_t kDbTableConfigType = 40;
inline constexpr std::int32_t kDbRowConfigType = 41;

// A field id names one value position of one table column: the table in bits 12-31, the column in
// bits 4-11 and the position plus one in bits 0-3 (0 gives no position, which reads as position 0).
constexpr std::int32_t DbFieldTable(std::int32_t field) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(field) >> 12); }
constexpr std::uint32_t DbFieldColumn(std::int32_t field) { return (static_cast<std::uint32_t>(field) >> 4) & 0xFF; }
constexpr std::uint32_t DbFieldPosition(std::int32_t field)
{
    const auto low = static_cast<std::uint32_t>(field) & 15;
    return low != 0 ? low - 1 : 0;
}

// A varint: 7 value bits a byte, least significant first, a set top bit means more. At most 5 bytes
// (32 bits); a longer one fails the reader.
std::uint32_t ReadVarint(io::ByteReader& reader);

// The typed values of one database column: its types and rows of one value per type.
struct DbColumn {
    std::vector<const ScriptVarType*> types;
    std::vector<Variant> values;
    std::string label;
    bool present = false;
};

// Database table definition (config type 40). A column index at or above the declared count, or a
// type without a base value type where values follow, fails the record (it is treated as missing).
class DbTableType : public Definition {
public:
    DbTableType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;

    // Values per entry of a column (its element type count); 0 for a column the table lacks.
    std::uint32_t GetTupleSize(std::uint32_t column) const
    {
        return column < columns.size() ? static_cast<std::uint32_t>(columns[column].types.size()) : 0;
    }
    // The element type at a position of a column, or null.
    const ScriptVarType* GetElementType(std::uint32_t column, std::uint32_t position) const
    {
        return position < GetTupleSize(column) ? columns[column].types[position] : nullptr;
    }
    // The row's own list of the column when it is not empty, else the table's default list, else an
    // empty list: entries of GetTupleSize values each, in entry order.
    const std::vector<Variant>& GetColumnValues(const DbRowType& row, std::uint32_t column) const;

    Variant name{std::string_view()};
    std::vector<DbColumn> columns;
};

// Database row definition (config type 41).
class DbRowType : public Definition {
public:
    DbRowType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override;

    std::int32_t tableId = 0;
    std::vector<DbColumn> columns;
};

// The value of a field in a row: the first entry's value at the field's position; the default value
// of the position's element type for an empty list; the empty value for a column the table lacks, a
// position beyond the entry, or a list shorter than one entry. Valid while both definitions live.
const Variant& GetDbFieldValue(const DbTableType& table, const DbRowType& row, std::int32_t field);
// The same over the manager's definitions (row config type 41, table field >> 12); empty definitions
// stand in for those not loaded or missing.
Variant GetDbFieldValue(DefinitionManager* manager, std::int32_t field, std::int32_t row);

// The index file of one database table: a value map (each column's distinct values with their rows)
// and, from version 2, a sorted index (each column's values ascending, rows grouped by value).
class DbIndex {
public:
    struct ValueRows {
        Variant value;
        std::vector<std::int32_t> rows;
    };
    struct SortedColumn {
        std::vector<Variant> values;
        std::vector<std::int32_t> rows;
        // first[k]: the position of value k's first row; first[count] = total.
        std::vector<std::uint32_t> first;
    };

    // Decodes a whole file; false (the index left empty) for a malformed one: a varint over 5 bytes,
    // a base type id outside 0-3, counts the bytes cannot hold, sizes past the row-id total, or bytes
    // ending early.
    bool Decode(std::span<const std::uint8_t> bytes);

    const std::vector<std::int32_t>& FindRows(const Variant& value, std::uint32_t column) const;
    // Every row of the sorted column grouped by value; empty with flag bit 0 (no master index).
    const std::vector<std::int32_t>& AllRows(std::uint32_t column) const;
    // The position of the value among the column's sorted values, else -(insertion position) - 1.
    std::int32_t Search(std::uint32_t column, const Variant& value) const;
    // Adds the row ids at positions first..last (inclusive) of the column.
    void AddRows(DbRowSet& rows, std::uint32_t column, std::uint32_t first, std::uint32_t last) const;

    std::int32_t GetVersion() const { return m_version; }
    std::uint8_t GetFlags() const { return m_flags; }
    const std::vector<std::vector<ValueRows>>& GetValueMap() const { return m_valueMap; }
    const std::vector<SortedColumn>& GetSorted() const { return m_sorted; }

private:
    bool DecodeValueMap(io::ByteReader& reader);
    bool DecodeSorted(io::ByteReader& reader);

    std::int32_t m_version = 0;
    std::uint8_t m_flags = 0;
    std::vector<std::vector<ValueRows>> m_valueMap;
    std::vector<SortedColumn> m_sorted;
};

}  // namespace kor::config
