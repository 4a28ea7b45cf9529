#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kor::opcode::testing {

// One row of the opcode manifest (the build copies it beside the test binary): counts are pops and
// pushes of the int, string and long stacks; "-" where a row has none yet.
struct ManifestRow {
    std::int32_t opcode = -1;
    std::string name;
    std::string family;
    std::string form;
    bool wide = false;
    bool hasCounts = false;
    std::array<std::int32_t, 3> pops{};
    std::array<std::int32_t, 3> pushes{};
    bool pending = false;
};

inline bool ParseCounts(const std::string& text, std::array<std::int32_t, 3>& out)
{
    if (text == "-")
        return false;
    char slash = 0;
    std::istringstream in(text);
    in >> out[0] >> slash >> out[1] >> slash >> out[2];
    return true;
}

inline std::filesystem::path ManifestPath()
{
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    return binary.parent_path() / "OpcodeManifest.tsv";
}

// The manifest's rows; a manifest that cannot be read fails the calling test.
inline std::vector<ManifestRow> ReadManifest()
{
    std::vector<ManifestRow> rows;
    std::ifstream file(ManifestPath());
    if (!file) {
        ADD_FAILURE() << "no opcode manifest at " << ManifestPath();
        return rows;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        std::istringstream in(line);
        std::string cell;
        while (std::getline(in, cell, '\t'))
            cells.push_back(cell);
        cells.resize(8);
        ManifestRow row;
        row.opcode = std::stoi(cells[0]);
        row.name = cells[1];
        row.family = cells[2];
        row.form = cells[3];
        row.wide = cells[4] == "1";
        row.hasCounts = ParseCounts(cells[5], row.pops);
        ParseCounts(cells[6], row.pushes);
        row.pending = cells[7] == "pending";
        rows.push_back(row);
    }
    return rows;
}

}  // namespace kor::opcode::testing
