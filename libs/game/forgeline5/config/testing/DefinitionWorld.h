#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kor::config::testing {

// A small definition world for start-up tests and the test world's server:
// - archive 2: one group per config type the manager makes from it, definitions ids 0 .. perType - 1
//   (variable types: opcode 3 type 1, and from id 1 on the report mark; the varbit type: varbit over variable 0 of domain 0, bits 3..5;
//   types 1, 4, 5, 11, 31, 34, 35, 36, 40, 41, 46, 72 and 77 a small record each, see DefinitionWorld.cpp);
// - archives 16 to 22 and 57: perOwnArchive definitions each, grouped by the type's id bits (empty
//   ones, except scenery (16), NPCs (18), enumerations (17), effect animations (21) and parameter
//   records (22));
// - archive 12: scripts in groups 0, 1 and 3 (group 2 absent);
// - archives 3 and 49: two groups of two files; archive 24: quick-chat categories (group 0) and
//   phrases (group 1), two each;
// - archive 28: the eight defaults files (plus file 2, which is ignored), each with a record;
// - archives 58 and 59, 60, 61, 62, 65, 66, 8, 13, 26, 27, 29: a few groups each.
struct DefinitionWorldOptions {
    std::int32_t perType = 2;
    // Definitions of each list on its own archive (16 to 22 and 57), paged by the type's id bits.
    std::int32_t perOwnArchive = 4;
    std::int32_t scripts = 3;
    // Script files by id, in place of the small ones or beside them.
    std::map<std::uint32_t, std::vector<std::uint8_t>> scriptFiles;
    // Name keys of script groups by id (a trigger's key); with any given, archive 12 carries its
    // names table, the other groups under the key of the empty name.
    std::map<std::uint32_t, std::uint32_t> scriptNameKeys;
    // Records of a config type (archive 2) by id, in place of the small ones of that type.
    std::map<std::int32_t, std::vector<std::vector<std::uint8_t>>> configFiles;
    // Single-file groups of archive 28 by group id: beside the defaults files, or in place of the
    // world's record of one.
    std::map<std::uint32_t, std::vector<std::uint8_t>> defaultsGroups;
    // Records of a list on its own archive (16 to 22 and 57) by archive, file i the definition of id
    // i, in place of the small ones (the archive then holds at least as many as given); an empty
    // record keeps the small one.
    std::map<std::uint8_t, std::vector<std::vector<std::uint8_t>>> ownArchiveFiles;
    // Groups of archive 49 by id (the database index files of a table: file 0 the master index, file
    // 1 + c column c's), in place of its two small groups when any is given.
    std::map<std::uint32_t, std::vector<std::vector<std::uint8_t>>> dbIndexGroups;
    // Whole groups of the animation graph archive (62) by id, in place of the small ones.
    std::map<std::uint32_t, std::vector<std::uint8_t>> animGraphGroups;
};

std::vector<content::testing::SyntheticArchive> MakeDefinitionWorld(const DefinitionWorldOptions& options = {});

// Archive ids the world holds.
inline constexpr std::uint32_t kDefinitionWorldArchives[] = {2,  3,  8,  12, 13, 16, 17, 18, 19, 20, 21, 22, 24, 26,
                                                             27, 28, 29, 49, 57, 58, 59, 60, 61, 62, 65, 66};

}  // namespace kor::config::testing
