/*
 * Builds in-memory definition data for database tests: RandomDbTable makes a table spec, and
 * DbWorldOptions encodes such specs into the file lists of a definition world. A record's position
 * in its list is its id, so the lists are dense. All tables share one row list, so a row id used
 * again by a later table replaces the earlier record.
 */
#include "game/forgeline5/script/testing/DbWorld.h"

#include <string>

namespace kor::game::testing {

using config::testing::DbColumnSpec;
using config::testing::DbRowSpec;
using config::testing::DbTableSpec;

config::testing::DefinitionWorldOptions DbWorldOptions(const std::vector<DbTableSpec>& tables)
{
    config::testing::DefinitionWorldOptions options;
    auto& tableFiles = options.configFiles[40];
    auto& rowFiles = options.configFiles[41];
    const DbTableSpec none;
    const std::vector<std::uint8_t> emptyRow = config::testing::WriteDbRowRecord(none, DbRowSpec{});
    for (const DbTableSpec& table : tables) {
        // Ids must not be negative, as the cast would ask for a huge list. A lone table with id 3
        // grows the list to 4 and leaves empty records at 0 to 2; a lower id that comes later
        // overwrites its filler.
        if (tableFiles.size() <= static_cast<std::size_t>(table.id))
            tableFiles.resize(static_cast<std::size_t>(table.id) + 1, config::testing::WriteDbTableRecord(none));
        tableFiles[static_cast<std::size_t>(table.id)] = config::testing::WriteDbTableRecord(table);
        for (const DbRowSpec& row : table.rows) {
            if (rowFiles.size() <= static_cast<std::size_t>(row.id))
                rowFiles.resize(static_cast<std::size_t>(row.id) + 1, emptyRow);
            rowFiles[static_cast<std::size_t>(row.id)] = config::testing::WriteDbRowRecord(table, row);
        }
        options.dbIndexGroups[static_cast<std::uint32_t>(table.id)] = config::testing::WriteDbIndexFiles(table);
    }
    // Without any rows the row list still gets one empty record, at id 0.
    if (rowFiles.empty())
        rowFiles.push_back(emptyRow);
    return options;
}

DbTableSpec RandomDbTable(std::int32_t id, std::int32_t rows, std::mt19937& random)
{
    // Both ends are included. Each call advances the shared generator, so adding or reordering
    // picks changes every later value for a given seed.
    auto pick = [&random](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    auto text = [&]() {
        static constexpr char kLetters[] = "aAbB";
        std::string value;
        for (std::int32_t n = pick(0, 3); n > 0; --n)
            value += kLetters[pick(0, 3)];
        return Variant(std::string_view(value));
    };
    DbTableSpec table;
    table.id = id;
    table.name = "Random " + std::to_string(id);
    table.columns = {DbColumnSpec{"int", {0}, {}},        DbColumnSpec{"long", {110}, {}},
                     DbColumnSpec{"text", {36}, {}},      DbColumnSpec{"list", {0}, {}},
                     DbColumnSpec{"pair", {0, 36}, {}},   DbColumnSpec{"reference", {209}, {}}};
    constexpr std::int32_t kReferences[] = {0, 1, 9, -1};
    for (std::int32_t row = 0; row < rows; ++row) {
        DbRowSpec spec;
        spec.id = row;
        // Sized up front because the columns are assigned by index; column 3 stays empty when its
        // random length is 0.
        spec.columns.resize(6);
        spec.columns[0] = {Variant(pick(-4, 4))};
        // Both factors are 64-bit before the multiplication: the results reach 30000000000 either
        // way, which 32 bits could not hold.
        spec.columns[1] = {Variant(std::int64_t{pick(-3, 3)} * std::int64_t{10000000000})};
        spec.columns[2] = {text()};
        for (std::int32_t n = pick(0, 3); n > 0; --n)
            spec.columns[3].push_back(Variant(pick(0, 5)));
        spec.columns[4] = {Variant(pick(0, 3)), text()};
        spec.columns[5] = {Variant(kReferences[pick(0, 3)])};
        table.rows.push_back(std::move(spec));
    }
    return table;
}

}  // namespace kor::game::testing
