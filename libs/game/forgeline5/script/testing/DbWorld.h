#pragma once

#include "game/forgeline5/config/testing/DbTableBuilder.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"

#include <cstdint>
#include <random>
#include <vector>

namespace kor::game::testing {

// Field id of a table's column at a tuple position (-1: no position bits).
constexpr std::int32_t DbField(std::int32_t table, std::int32_t column, std::int32_t position = -1)
{
    return (table << 12) | (column << 4) | (position + 1);
}

// The definition world options that carry the tables: table records (config type 40) and row records
// (config type 41) by id, with empty tables and rows filling the ids between, and each table's index
// files in archive 49.
config::testing::DefinitionWorldOptions DbWorldOptions(const std::vector<config::testing::DbTableSpec>& tables);

// A random table with one row of ids 0..rows-1 each: column 0 int, 1 long, 2 string (letters a, A,
// b, B), 3 a list of 0-3 ints, 4 a tuple (int, string), 5 var references (type 209) to variables 0
// and 1 of domain 0, a missing variable (9) and the unset reference -1. Values are few, so ties
// are many.
config::testing::DbTableSpec RandomDbTable(std::int32_t id, std::int32_t rows, std::mt19937& random);

}  // namespace kor::game::testing
