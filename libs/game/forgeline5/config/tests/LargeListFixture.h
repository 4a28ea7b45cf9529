#pragma once

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/LargeDefinitionList.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kor::config::large {

// An element type for the large-list tests. Opcodes: 1 a big-endian u16 into a, 2 a u16 link id
// (0xFFFF: none), 3 Pending while s_pendingDecodes is above 0 (counting it down).
class LargeToyType : public Definition {
public:
    LargeToyType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}

    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override
    {
        if (opcode == 1) {
            a = reader.ReadUInt16();
        } else if (opcode == 2) {
            const std::uint16_t value = reader.ReadUInt16();
            link = value == 0xFFFF ? -1 : value;
        } else if (opcode == 3 && s_pendingDecodes > 0) {
            --s_pendingDecodes;
            return LoadResult::Pending();
        }
        return LoadResult::Ready();
    }
    const LoadResult& DecodeAll(io::ByteReader& reader) override
    {
        ++s_decodes;
        decoded = true;
        return Definition::DecodeAll(reader);
    }

    std::int32_t a = -1;
    std::int32_t link = -1;
    bool decoded = false;
    bool prepared = false;

    static inline int s_decodes = 0;
    static inline int s_pendingDecodes = 0;
};

// Prepares by looking its link up in the same list (as a template merge does): the link's Failed
// or Pending is the definition's answer.
class LargeToyList final : public LargeDefinitionList<LargeToyType> {
public:
    using LargeDefinitionList::LargeDefinitionList;

    int prepares = 0;
    bool followLinks = true;

protected:
    const LoadResult& Prepare(const shared_ptr<LargeToyType>& definition) override
    {
        ++prepares;
        definition->prepared = true;
        if (!followLinks || definition->link < 0)
            return LoadResult::Ready();
        const LoadResult* status = nullptr;
        Get(definition->link, &status);
        return *status;
    }
};

// Records the calls that reach it, with what the test reads at that moment.
class RecordingObjectCache final : public DerivedObjectCache {
public:
    RecordingObjectCache(std::vector<std::string>& log, std::string name, std::function<std::string()> probe)
        : m_log(log), m_name(std::move(name)), m_probe(std::move(probe))
    {
    }
    void Clear() override { m_log.push_back(m_name + " clear " + m_probe()); }
    void Age(std::uint32_t ticks) override { m_log.push_back(m_name + " age " + std::to_string(ticks) + " " + m_probe()); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    std::function<std::string()> m_probe;
};

using content::testing::Bytes;

inline constexpr TypeDescriptor kLargeToyType{10, 8, 0};

// Archive 19, 8 id bits. Group 0 (several files, 4 missing): 0 a = 42; 1 the Pending opcode;
// 2 links itself; 3 links 5 and 5 links 3; 6 links 4 (missing); 7 links 0 with a = 9. Group 1 a
// single file (id 256, a = 256). Group 2 sparse file ids 5 and 200 (ids 517 a = 17, 712 a = 200).
inline content::testing::SyntheticArchive MakeLargeToyArchive()
{
    content::testing::ArchiveBuilder builder(19);
    content::testing::GroupSpec many;
    many.id = 0;
    many.fileIds = {0, 1, 2, 3, 5, 6, 7};
    many.files = {Bytes{1, 0, 42, 0}, Bytes{3, 0},       Bytes{2, 0, 2, 0}, Bytes{2, 0, 5, 0},
                  Bytes{2, 0, 3, 0},  Bytes{2, 0, 4, 0}, Bytes{2, 0, 0, 1, 0, 9, 0}};
    builder.AddGroup(many);
    content::testing::GroupSpec single;
    single.id = 1;
    single.files = {Bytes{1, 1, 0, 0}};
    builder.AddGroup(single);
    content::testing::GroupSpec sparse;
    sparse.id = 2;
    sparse.fileIds = {5, 200};
    sparse.files = {Bytes{1, 0, 17, 0}, Bytes{1, 0, 200, 0}};
    builder.AddGroup(sparse);
    return builder.Build();
}

struct LargeListFixture {
    explicit LargeListFixture(std::int32_t policy, bool followLinks = true)
    {
        LargeToyType::s_decodes = 0;
        LargeToyType::s_pendingDecodes = 0;
        const content::testing::SyntheticArchive served = MakeLargeToyArchive();
        archive.id = served.id;
        content.AddArchive(served);
        LargeToyList::Setup setup;
        setup.policy = policy;
        setup.lruCapacity = 368;
        list = std::make_unique<LargeToyList>(nullptr, nullptr, content, archive, kLargeToyType, setup);
        list->followLinks = followLinks;
    }

    // Load steps until Ready; the number taken, or -1.
    int Load(int maxSteps = 4000)
    {
        for (int step = 1; step <= maxSteps; ++step) {
            content.SetTick(static_cast<std::uint64_t>(step));
            if (list->LoadStep().IsReady())
                return step;
        }
        return -1;
    }

    testing::FakeKx5Client content;
    ArchiveDescriptor archive;
    std::unique_ptr<LargeToyList> list;
};

}  // namespace kor::config::large

KOR_LARGE_DEFINITION_POOL(kor::config::large::LargeToyType);
