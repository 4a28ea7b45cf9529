#pragma once

#include "core/Variant.h"
#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/Definition.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kor::config {

class ScriptVarType;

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
