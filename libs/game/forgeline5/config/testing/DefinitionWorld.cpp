/*
 * Builds the list of synthetic archives that makes up a small content world. Each archive starts
 * from tiny built-in records, and where an option exists for it, the given bytes replace or extend
 * them. Group wraps file bytes into a GroupSpec, an ArchiveBuilder collects the groups, and the
 * built archive is appended to the world. Archives whose content does not matter are filled by
 * Simple with bytes that name their own place.
 */
#include "game/forgeline5/config/testing/DefinitionWorld.h"

#include <algorithm>
#include <utility>

namespace kor::config::testing {

namespace {

using content::testing::ArchiveBuilder;
using content::testing::Bytes;
using content::testing::GroupSpec;

// The types that get a group in archive 2, the group id being the type. Records given in
// configFiles for a type not listed here are not written.
constexpr std::int32_t kConfigArchiveTypes[] = {11, 41, 40, 5,  69, 66, 67, 62, 65, 61, 60, 80, 32, 1,
                                                4,  46, 72, 3,  36, 34, 35, 77, 31, 29, 76, 33, 83};

// Gives one small record per type: opcodes with their operands, closed by a 0. A type without a
// case gets the closing 0 alone, a definition that sets nothing.
Bytes DefinitionBytes(std::int32_t type)
{
    // Matches 60, 61, 62, 65, 66 and 67; the excluded 63 and 64 are not in kConfigArchiveTypes
    // either.
    if (type >= 60 && type <= 67 && type != 63 && type != 64)
        return {3, 1, 0};
    if (type == 80)
        return {3, 1, 0};
    // Opcode 1 with three zero bytes picks the variable and its domain, opcode 2 the bits 3 to 5.
    if (type == 69)
        return {1, 0, 0, 0, 2, 3, 5, 0};
    switch (type) {
    case 1:  // texture 7
        return {2, 0, 7, 0};
    case 4:  // colour 0x123456
        return {1, 0x12, 0x34, 0x56, 0};
    case 11:  // integer parameter, default 5
        return {1, 'i', 2, 0, 0, 0, 5, 0};
    case 35:  // "Q", 2 points
        return {1, 0, 'Q', 0, 9, 2, 0};
    case 40:  // table "T"
        return {1, 'T', 0, 0};
    case 41:  // row of table 3
        return {4, 3, 0};
    case 46:  // text "%1"
        return {8, 0, '%', '1', 0, 0};
    case 72:  // display time 9
        return {5, 0, 9, 0};
    case 77:  // index flag 5
        return {2, 1, 5, 0};
    case 5:  // inventory of 28 slots
        return {2, 0, 28, 0};
    case 31:  // light kind 3
        return {1, 3, 0};
    case 34:  // map scene sprite 6
        return {1, 0, 6, 0};
    case 36:  // map element text "M"
        return {3, 'M', 0, 0};
    default:
        return {0};
    }
}

// Records of the lists on archives of their own.
Bytes OwnArchiveBytes(std::uint8_t archive)
{
    // Archives 19, 20 and 57 have no case, so their definitions are the closing 0 alone.
    switch (archive) {
    case 17:  // enumeration: key 1 -> 70
        // Opcode 6, the count 1 in two bytes, then key and value in four bytes each, high byte
        // first.
        return {6, 0, 1, 0, 0, 0, 1, 0, 0, 0, 70, 0};
    case 21:  // effect animation: lightness 54
        return {7, 0xF6, 0};
    case 22:  // parameter record: key 1 -> 42
        return {249, 1, 0, 0, 0, 1, 0, 0, 0, 42, 0};
    case 16:  // scenery: 2 x 3 tiles
        return {14, 2, 15, 3, 0};
    case 18:  // NPC: combat level 12
        return {95, 0, 12, 0};
    default:
        return {0};
    }
}

GroupSpec Group(std::uint32_t id, std::vector<Bytes> files)
{
    GroupSpec group;
    group.id = id;
    group.files = std::move(files);
    return group;
}

// Each file holds its archive, group and file number, so a test can tell from the bytes which file
// it received: file 1 of group 0 in archive 49 is {49, 0, 1}. The numbers are cut to one byte, so
// ids must stay below 256 to remain distinct.
content::testing::SyntheticArchive Simple(std::uint8_t archive, std::initializer_list<std::uint32_t> groups,
                                          std::size_t files = 1)
{
    ArchiveBuilder builder(archive);
    for (std::uint32_t id : groups) {
        std::vector<Bytes> contents;
        for (std::size_t file = 0; file < files; ++file)
            contents.push_back(Bytes{static_cast<std::uint8_t>(archive), static_cast<std::uint8_t>(id),
                                     static_cast<std::uint8_t>(file)});
        builder.AddGroup(Group(id, std::move(contents)));
    }
    return builder.Build();
}

}  // namespace

std::vector<content::testing::SyntheticArchive> MakeDefinitionWorld(const DefinitionWorldOptions& options)
{
    std::vector<content::testing::SyntheticArchive> world;

    ArchiveBuilder config(2);
    for (std::int32_t type : kConfigArchiveTypes) {
        const auto given = options.configFiles.find(type);
        // Given records form the whole group as they are: neither perType nor the report mark
        // below applies to them.
        if (given != options.configFiles.end()) {
            config.AddGroup(Group(static_cast<std::uint32_t>(type), given->second));
            continue;
        }
        std::vector<Bytes> files(static_cast<std::size_t>(options.perType), DefinitionBytes(type));
        // Variables from id 1 on carry the report mark (opcode 8).
        const bool variables = (type >= 60 && type <= 62) || (type >= 65 && type <= 67) || type == 80;
        // Id 0 keeps the record without the mark, so with perType 2 or more a variable type has
        // definitions of both kinds.
        if (variables)
            for (std::size_t id = 1; id < files.size(); ++id)
                files[id] = {3, 1, 8, 0};
        config.AddGroup(Group(static_cast<std::uint32_t>(type), std::move(files)));
    }
    world.push_back(config.Build());

    // Archive and the id bits of the type it holds.
    constexpr std::pair<std::uint8_t, std::uint32_t> kOwnArchives[] = {{16, 8}, {17, 8}, {18, 7}, {19, 8},
                                                                       {20, 7}, {21, 8}, {22, 5}, {57, 7}};
    for (const auto& [archive, idBits] : kOwnArchives) {
        ArchiveBuilder own(archive);
        const auto given = options.ownArchiveFiles.find(archive);
        // Null when nothing is given for this archive; the size and the choice per id below both
        // test for it.
        const std::vector<Bytes>* records = given != options.ownArchiveFiles.end() ? &given->second : nullptr;
        // The larger count wins: with perOwnArchive 4, 6 given records make 6 definitions, while 2
        // given records leave ids 2 and 3 to the small one.
        const std::int32_t total =
            std::max(options.perOwnArchive, records ? static_cast<std::int32_t>(records->size()) : 0);
        // The low idBits of a definition id select the file and the rest the group. Archive 22 has
        // 5 bits, so 40 definitions become group 0 with 32 files and group 1 with 8.
        const std::int32_t perGroup = 1 << idBits;
        for (std::int32_t first = 0; first < total; first += perGroup) {
            const std::int32_t count = std::min(perGroup, total - first);
            std::vector<Bytes> files;
            // The bounds check has to come before the access, as total may exceed the number of
            // given records. Ids past the end and empty records both take the small one.
            for (std::int32_t id = first; id < first + count; ++id)
                files.push_back(records && id < static_cast<std::int32_t>(records->size()) &&
                                        !(*records)[static_cast<std::size_t>(id)].empty()
                                    ? (*records)[static_cast<std::size_t>(id)]
                                    : OwnArchiveBytes(archive));
            own.AddGroup(Group(static_cast<std::uint32_t>(first >> idBits), std::move(files)));
        }
        world.push_back(own.Build());
    }

    // Copied because the bytes are moved out below, while options is const.
    std::map<std::uint32_t, Bytes> scriptFiles = options.scriptFiles;
    // The bound is inclusive and id 2 is skipped, so scripts = 3 makes ids 0, 1 and 3. emplace
    // leaves an existing key alone, so given scripts win over the small ones, and a given id 2 is
    // kept.
    for (std::int32_t id = 0; id <= options.scripts; ++id)
        if (id != 2)
            scriptFiles.emplace(static_cast<std::uint32_t>(id), Bytes{0x10, static_cast<std::uint8_t>(id), 0});
    ArchiveBuilder scripts(12);
    scripts.WithNames(!options.scriptNameKeys.empty());
    for (auto& [id, bytes] : scriptFiles) {
        GroupSpec group = Group(id, {std::move(bytes)});
        const auto named = options.scriptNameKeys.find(id);
        if (named != options.scriptNameKeys.end())
            group.nameKey = named->second;
        scripts.AddGroup(std::move(group));
    }
    world.push_back(scripts.Build());

    world.push_back(Simple(3, {0, 1}, 2));
    if (options.dbIndexGroups.empty()) {
        world.push_back(Simple(49, {0, 1}, 2));
    } else {
        ArchiveBuilder indexes(49);
        for (const auto& [id, files] : options.dbIndexGroups)
            indexes.AddGroup(Group(id, files));
        world.push_back(indexes.Build());
    }
    // Quick chat: categories in group 0 ("M" with phrase 0 under key a), phrases in group 1 ("Hi <"
    // with command 1).
    ArchiveBuilder quickChat(24);
    // In both groups file 0 carries the described record and file 1 just opcode 4, which gives two
    // categories and two phrases.
    quickChat.AddGroup(Group(0, {Bytes{1, 'M', 0, 3, 1, 0, 0, 'a', 0}, Bytes{4, 0}}));
    quickChat.AddGroup(Group(1, {Bytes{1, 'H', 'i', ' ', '<', 0, 3, 1, 0, 1, 0}, Bytes{4, 0}}));
    world.push_back(quickChat.Build());

    // 3: six mark slots; 6: slot kinds 0, 2; 7: value B4 = 4; 9: entry 0 capped at 99; 10: value 4 = 7.
    std::map<std::uint32_t, Bytes> defaultsFiles{{1, Bytes{1, 0x01, 0x02, 10, 0x00, 0x07, 0}},
                                                 {2, Bytes{9, 9, 9}},
                                                 {3, Bytes{3, 6, 0}},
                                                 {4, Bytes{1, 0x00, 0x00, 0x01, 0x00, 0}},
                                                 {6, Bytes{1, 2, 0, 2, 0}},
                                                 {7, Bytes{12, 0, 0, 0, 4, 0}},
                                                 {9, Bytes{1, 1, 0, 0, 99, 3, 99, 0, 0}},
                                                 {10, Bytes{4, 7, 0}},
                                                 {12, Bytes{1, 0x7F, 0xFF, 0x00, 0x05, 0}}};
    // Assignment, unlike the emplace used for scripts, because here the built-in records are
    // already in the map and a given one must replace its namesake. New ids are added beside them.
    for (const auto& [id, bytes] : options.defaultsGroups)
        defaultsFiles[id] = Bytes(bytes.begin(), bytes.end());
    ArchiveBuilder defaults(28);
    for (auto& [id, bytes] : defaultsFiles)
        defaults.AddGroup(Group(id, {std::move(bytes)}));
    world.push_back(defaults.Build());

    world.push_back(Simple(58, {0, 1, 2}));
    world.push_back(Simple(59, {0, 1}));
    std::map<std::uint32_t, Bytes> graphGroups = {{0, Bytes{0, 0, 5, 6}}, {1, Bytes{0, 1, 7}}, {2, Bytes{0, 9, 7}}};
    // Replaces group by group: a graph given for id 1 leaves the small groups 0 and 2 in place.
    for (const auto& [id, bytes] : options.animGraphGroups)
        graphGroups[id] = bytes;
    ArchiveBuilder graphs(62);
    for (auto& [id, bytes] : graphGroups)
        graphs.AddGroup(Group(id, {std::move(bytes)}));
    world.push_back(graphs.Build());
    for (std::uint8_t archive : {60, 61, 66, 8, 13, 26, 27, 29})
        world.push_back(Simple(archive, {0, 1}));
    // Kept out of the loop above because its groups have two files instead of one.
    world.push_back(Simple(65, {0, 1}, 2));
    return world;
}

}  // namespace kor::config::testing
