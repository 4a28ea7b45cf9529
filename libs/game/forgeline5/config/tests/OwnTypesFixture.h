#pragma once

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/TypeDescriptor.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Opcode streams written byte by byte, and a definition manager loaded over a world whose archive 2,
// archive 57 and archive 23 the test chooses.
namespace kor::config::owntypes {

using content::testing::Bytes;

// Writes opcode-stream encodings, big-endian.
class StreamWriter {
public:
    StreamWriter& U8(std::uint32_t v)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    StreamWriter& U16(std::uint32_t v) { return U8(v >> 8).U8(v); }
    StreamWriter& U24(std::uint32_t v) { return U8(v >> 16).U16(v & 0xFFFF); }
    StreamWriter& U32(std::uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
    // 0-127 in one byte, else two bytes holding value + 0x8000.
    StreamWriter& Smart(std::uint32_t v) { return v < 128 ? U8(v) : U16(v + 0x8000); }
    // 0-32767 in two bytes, else four with the top bit set.
    StreamWriter& BigSmart(std::uint32_t v) { return v < 32768 ? U16(v) : U32(v | 0x80000000u); }
    // A big smart, -1 as 0x7FFF.
    StreamWriter& SmartId(std::int32_t v) { return v < 0 ? U16(0x7FFF) : BigSmart(static_cast<std::uint32_t>(v)); }
    // Version byte 0, the text, its terminator.
    StreamWriter& Text(const std::string& text)
    {
        U8(0);
        for (char c : text)
            U8(static_cast<std::uint8_t>(c));
        return U8(0);
    }
    StreamWriter& Raw(const Bytes& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    StreamWriter& F32(float v)
    {
        std::uint32_t bits = 0;
        static_assert(sizeof bits == sizeof v);
        __builtin_memcpy(&bits, &v, sizeof bits);
        return U32(bits);
    }
    const Bytes& Get() const { return m_bytes; }
    // The stream ended by opcode 0.
    Bytes Finished() const
    {
        Bytes out = m_bytes;
        out.push_back(0);
        return out;
    }

private:
    Bytes m_bytes;
};

// The lists of archive 2 in the manager's order.
inline constexpr std::int32_t kArchiveTwoTypes[] = {11, 41, 40, 5,  69, 66, 67, 62, 65, 61, 60, 80, 32, 1,
                                                    4,  46, 72, 3,  36, 34, 35, 77, 31, 29, 76, 33, 83};

inline std::vector<std::int32_t> OwnTypesPolicies()
{
    std::vector<std::int32_t> policies(kConfigTypeCount, 2);
    policies[34] = 1;
    policies[83] = 3;
    return policies;
}

// What the test serves beyond the small definition world.
struct OwnTypesContent {
    // Files of archive-2 groups by config type (files 0 .. n - 1); the others get two empty streams,
    // variable types two int variables, the varbit type one varbit of bits 3-5 of variable 0.
    std::map<std::int32_t, std::vector<Bytes>> configGroups;
    // Achievement streams by id (archive 57, 7 id bits).
    std::map<std::int32_t, Bytes> achievements;
    // Zone files by square key (archive 23, group 3); none: the archive holds only an empty group 0.
    std::map<std::uint32_t, Bytes> zoneFiles;
};

inline content::testing::GroupSpec MakeGroup(std::uint32_t id, std::vector<Bytes> files,
                                             std::vector<std::uint32_t> fileIds = {})
{
    content::testing::GroupSpec group;
    group.id = id;
    group.files = std::move(files);
    group.fileIds = std::move(fileIds);
    return group;
}

inline Bytes DefaultConfigBytes(std::int32_t type)
{
    if ((type >= 60 && type <= 67 && type != 63 && type != 64) || type == 80)
        return {3, 1, 0};
    if (type == 69)
        return {1, 0, 0, 0, 2, 3, 5, 0};
    return {0};
}

class OwnTypesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        archives = RegisterArchives(std::nullopt, nullptr);
        for (const auto& archive : testing::MakeDefinitionWorld())
            content.AddArchive(archive);
        content.SetMasterArchiveCount(kArchiveGlobalCount);
    }

    // Serves the chosen archives in place of the world's (before Load).
    void Serve(const OwnTypesContent& served)
    {
        content::testing::ArchiveBuilder config(2);
        for (std::int32_t type : kArchiveTwoTypes) {
            const auto found = served.configGroups.find(type);
            std::vector<Bytes> files = found != served.configGroups.end() ? found->second
                                                                          : std::vector<Bytes>(2, DefaultConfigBytes(type));
            if (!files.empty())
                config.AddGroup(MakeGroup(static_cast<std::uint32_t>(type), std::move(files)));
        }
        content.AddArchive(config.Build());

        content::testing::ArchiveBuilder achievements(57);
        std::map<std::uint32_t, std::pair<std::vector<Bytes>, std::vector<std::uint32_t>>> groups;
        for (const auto& [id, bytes] : served.achievements) {
            auto& group = groups[static_cast<std::uint32_t>(id) >> 7];
            group.first.push_back(bytes);
            group.second.push_back(static_cast<std::uint32_t>(id) & 127);
        }
        if (groups.empty())
            groups[0] = {{Bytes{0}}, {0}};
        for (auto& [id, group] : groups)
            achievements.AddGroup(MakeGroup(id, std::move(group.first), std::move(group.second)));
        content.AddArchive(achievements.Build());

        content::testing::ArchiveBuilder zones(23);
        zones.AddGroup(MakeGroup(0, {Bytes{0}}));
        if (!served.zoneFiles.empty()) {
            std::vector<Bytes> files;
            std::vector<std::uint32_t> ids;
            for (const auto& [key, bytes] : served.zoneFiles) {
                ids.push_back(key);
                files.push_back(bytes);
            }
            zones.AddGroup(MakeGroup(3, std::move(files), std::move(ids)));
        }
        content.AddArchive(zones.Build());
    }

    // Makes the manager and updates it until every list has loaded.
    DefinitionManager& Load()
    {
        manager = std::make_unique<DefinitionManager>(content, nullptr, nullptr, 1, nullptr, OwnTypesPolicies(), true);
        for (int tick = 1; tick <= 400; ++tick) {
            content.SetTick(static_cast<std::uint64_t>(tick));
            manager->Update();
            if (manager->GetState() == DefinitionManager::kLoaded && manager->GetProgress() >= 75.0f)
                return *manager;
        }
        ADD_FAILURE() << "the definition manager did not finish loading";
        return *manager;
    }

    template <class Def>
    shared_ptr<Def> Fetch(std::int32_t type, std::int32_t id)
    {
        DefinitionList* list = manager->GetList(type);
        if (!list || !list->GetPolicyOf<Def>())
            return {};
        return list->GetPolicyOf<Def>()->Get(id);
    }

    std::unique_ptr<RegisteredArchives> archives;
    testing::FakeKx5Client content;
    std::unique_ptr<DefinitionManager> manager;
};

}  // namespace kor::config::owntypes
