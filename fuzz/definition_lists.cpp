// Definition lists over arbitrary group bytes: a group of up to eight files (sparse ids too) cut from
// the input, or the input itself as the group's bytes (so that cutting files out of it fails or
// finds odd offsets), loaded and looked up through each caching policy with ids around the range,
// negative ones among them. Every lookup writes its status, a Ready definition carries its id, the
// preloaded array never answers Failed, and ageing and clearing leave the lists usable.
#include "FuzzCheck.h"
#include "core/ObjectPool.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/DefinitionPolicies.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Opcodes of every width the decoders use; opcode 7 answers Pending every other time.
class FuzzDefinition : public kor::config::Definition {
public:
    using Definition::Definition;
    const kor::LoadResult& Decode(kor::io::ByteReader& reader, std::uint8_t opcode) override
    {
        switch (opcode % 8) {
        case 1:
            sum += reader.ReadUInt8();
            break;
        case 2:
            sum += reader.ReadUInt16();
            break;
        case 3:
            sum += reader.ReadUInt32();
            break;
        case 4:
            reader.ReadString(text);
            break;
        case 5:
            sum += static_cast<std::uint32_t>(reader.ReadBigSmart());
            break;
        case 6:
            for (std::uint8_t count = reader.ReadUInt8(); count > 0 && !reader.HasFailed(); --count)
                sum += reader.ReadUInt16();
            break;
        case 7:
            if ((++s_pendingToggle & 1) != 0)
                return kor::LoadResult::Pending();
            break;
        default:
            break;
        }
        return kor::LoadResult::Ready();
    }
    std::uint32_t sum = 0;
    std::string text;
    static inline std::uint32_t s_pendingToggle = 0;
};

using kor::fuzz::Check;

}  // namespace

KOR_OBJECT_POOL_TRAITS(FuzzDefinition, 8, true);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    namespace synthetic = kor::content::testing;
    const bool rawGroup = (data[0] & 1) != 0;
    const std::uint32_t fileCount = data[1] % 8 + 1;
    const std::uint8_t missingMask = data[2];
    data += 3;
    size -= 3;

    synthetic::GroupSpec group;
    group.id = 1;
    std::uint32_t nextId = 0;
    const std::size_t share = size / fileCount;
    for (std::uint32_t f = 0; f < fileCount; ++f) {
        while ((missingMask >> (nextId % 8)) & 1 && nextId < 16)
            ++nextId;
        group.fileIds.push_back(nextId++);
        const std::size_t begin = f * share;
        const std::size_t end = f + 1 == fileCount ? size : begin + share;
        group.files.emplace_back(data + begin, data + end);
    }
    const auto archive = synthetic::ArchiveBuilder(2).AddGroup(group).Build();
    const std::int32_t lastId = static_cast<std::int32_t>(group.fileIds.back());

    for (std::int32_t policyNumber = 1; policyNumber <= 3; ++policyNumber) {
        kor::config::testing::FakeKx5Client content;
        content.AddArchive(archive);
        if (rawGroup)
            content.SetGroupBytes(2, 1, std::vector<std::uint8_t>(data, data + size));
        kor::config::ArchiveDescriptor descriptor;
        descriptor.id = 2;
        const kor::config::TypeDescriptor type{1, 0, 0};
        kor::config::DefinitionList list(nullptr, nullptr, content, descriptor, type);
        kor::config::InstallDefinitionPolicy<FuzzDefinition>(list, policyNumber, 4);
        auto& policy = *list.GetPolicyOf<FuzzDefinition>();
        for (int step = 0; step < 40 && !list.LoadStep().IsReady(); ++step)
            content.SetTick(static_cast<std::uint64_t>(step));
        for (int round = 0; round < 2; ++round) {
            for (std::int32_t id = -2; id <= lastId + 2; ++id) {
                const kor::LoadResult* status = nullptr;
                const kor::shared_ptr<FuzzDefinition> found = policy.Get(id, &status);
                Check(status != nullptr);
                Check(!found || found->GetId() == id);
                // A preloaded list answers every id inside its files; outside them, Failed.
                Check(policyNumber != 3 || id < 0 || id > lastId || !status->IsFailed());
                if (policy.Exists(id)) {
                    kor::shared_ptr<FuzzDefinition> fetched;
                    policy.Fetch(fetched, id);
                    Check(!fetched || fetched->GetId() == id);
                }
            }
            for (int i = 0; i < 20; ++i)
                list.Age(2);
            list.Clear();
        }
        Check(policy.Get(65536 * 3 + 5) == nullptr || policyNumber == 1);
    }
    return 0;
}
