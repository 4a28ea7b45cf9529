#pragma once

#include "content/testing/SyntheticContent.h"
#include "core/ObjectPool.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefinitionPolicies.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor::config::toy {

// A definition class for the policy tests. Opcodes: 1 a big-endian u16 into a, 2 a u32 into b,
// 3 Pending while pendingDecodes is above 0 (counting it down), else nothing.
class ToyDefinition : public Definition {
public:
    ToyDefinition(DefinitionList* owner, std::int32_t id) : Definition(owner, id) { ++s_made; }
    ~ToyDefinition() override { ++s_destroyed; }

    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override
    {
        switch (opcode) {
        case 1:
            a = reader.ReadUInt16();
            break;
        case 2:
            b = reader.ReadUInt32();
            break;
        case 3:
            if (s_pendingDecodes > 0) {
                --s_pendingDecodes;
                return LoadResult::Pending();
            }
            break;
        default:
            break;
        }
        return LoadResult::Ready();
    }
    const LoadResult& DecodeAll(io::ByteReader& reader) override
    {
        ++s_decodes;
        decoded = true;
        return Definition::DecodeAll(reader);
    }
    void PostDecode() override { ++postDecodes; }

    std::int32_t a = -1;
    std::uint32_t b = 0;
    bool decoded = false;
    int postDecodes = 0;

    static void ResetCounters()
    {
        s_made = s_destroyed = s_decodes = 0;
        s_pendingDecodes = 0;
    }
    static inline int s_made = 0;
    static inline int s_destroyed = 0;
    static inline int s_decodes = 0;
    static inline int s_pendingDecodes = 0;
};

// A list whose acceptance a test decides (default Ready).
class ToyList final : public DefinitionList {
public:
    using DefinitionList::DefinitionList;

    const LoadResult& AcceptDefinition(const shared_ptr<Definition>& definition) override
    {
        ++accepted;
        return accept ? accept(static_cast<ToyDefinition&>(*definition)) : LoadResult::Ready();
    }
    void OnLoaded() override { ++loadedCalls; }

    DefinitionCachePolicy<ToyDefinition>& Policy() { return *GetPolicyOf<ToyDefinition>(); }

    std::function<const LoadResult&(ToyDefinition&)> accept;
    int accepted = 0;
    int loadedCalls = 0;
};

using Bytes = content::testing::Bytes;

// The toy type's archive: group `type` (one group of archive 2) with files 0, 1, 2, 3, 5, 7 and 8
// (4 and 6 missing). 0: a = 42; 1: b = 256; 2: the Pending opcode; 3: a = 7 with no terminator;
// 5: ends inside opcode 1's data; 7: the Pending opcode, then a = 9; 8: empty.
inline content::testing::SyntheticArchive MakeToyArchive(std::uint32_t type)
{
    content::testing::GroupSpec group;
    group.id = type;
    group.fileIds = {0, 1, 2, 3, 5, 7, 8};
    group.files = {Bytes{1, 0, 42, 0}, Bytes{2, 0, 0, 1, 0, 0}, Bytes{3, 0}, Bytes{1, 0, 7}, Bytes{1, 0},
                   Bytes{3, 1, 0, 9, 0}, Bytes{}};
    return content::testing::ArchiveBuilder(2).AddGroup(group).Build();
}

// A multi-group archive (id 16) for a type of 8 id bits: group 0 holds ids 0 and 1 (a = 10, 11),
// group 256 id 65536 and group 512 id 131072 (a = 20, 30); every other group up to 512 is absent.
inline content::testing::SyntheticArchive MakePagedToyArchive()
{
    content::testing::ArchiveBuilder builder(16);
    content::testing::GroupSpec first;
    first.id = 0;
    first.files = {Bytes{1, 0, 10, 0}, Bytes{1, 0, 11, 0}};
    builder.AddGroup(first);
    for (std::uint32_t group : {256u, 512u}) {
        content::testing::GroupSpec spec;
        spec.id = group;
        spec.files = {Bytes{1, 0, static_cast<std::uint8_t>(group == 256 ? 20 : 30), 0}};
        builder.AddGroup(spec);
    }
    return builder.Build();
}

inline constexpr TypeDescriptor kPagedToyType{6, 8, 0};

}  // namespace kor::config::toy

KOR_OBJECT_POOL_TRAITS(kor::config::toy::ToyDefinition, 8, true);
