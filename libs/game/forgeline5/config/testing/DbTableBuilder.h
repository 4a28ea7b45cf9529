#pragma once

#include "core/Variant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::config::testing {

// A database table as tests describe it, written as the content holds it: the table record (config
// type 40), one row record per row (config type 41) and the table's index files (entry 0 the master
// index, entry 1 + c column c's, both with the value map and the sorted index).
struct DbColumnSpec {
    std::string name;
    // Script variable type ids of the tuple positions (0 int, 36 string, 110 long, ...); none leaves
    // the column out of the table.
    std::vector<std::int32_t> types;
    // Default entries (entries x positions values) for rows without their own.
    std::vector<Variant> defaults;
};

struct DbRowSpec {
    std::int32_t id = 0;
    // Per column its entries (entries x positions values, entry by entry); an empty list leaves the
    // column out of the row.
    std::vector<std::vector<Variant>> columns;
};

struct DbTableSpec {
    std::int32_t id = 0;
    std::string name;
    std::vector<DbColumnSpec> columns;
    std::vector<DbRowSpec> rows;
};

std::vector<std::uint8_t> WriteDbTableRecord(const DbTableSpec& table);
std::vector<std::uint8_t> WriteDbRowRecord(const DbTableSpec& table, const DbRowSpec& row);
// The index files: per position the distinct values ascending (script-value order) with their rows
// in row order, a row once per distinct value it holds; flag bit 0 on a column where some row has
// more than one entry.
std::vector<std::vector<std::uint8_t>> WriteDbIndexFiles(const DbTableSpec& table);

// The entries of a row's column as the client reads them: the row's own, else the defaults.
const std::vector<Variant>& DbColumnValues(const DbTableSpec& table, const DbRowSpec& row, std::size_t column);

}  // namespace kor::config::testing
