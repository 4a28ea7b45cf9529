// Reference tables from arbitrary bytes, then every lookup on whatever decoded: no read outside the
// record's arrays, a refused table leaves the record untouched.
#include "content/kx5/Kx5ArchiveIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kor::Kx5ArchiveIndex index;
    kor::io::ByteReader reader(data, size);
    const auto status = index.Decode(reader, false);
    if (status != kor::Kx5ArchiveIndex::DecodeStatus::Decoded) {
        Check(!index.IsLoaded());
        return 0;
    }
    // A table of no groups decodes but does not count as loaded.
    Check(index.IsLoaded() == (index.GetGroupCount() > 0));
    const std::int64_t highest = index.GetHighestGroupId();
    std::vector<std::uint32_t> ids;
    std::uint64_t listed = 0;
    for (std::int64_t group = 0; group <= highest + 1 && group < 4096; ++group) {
        const auto g = static_cast<std::uint32_t>(group);
        index.GetCrc(g);
        index.GetVersion(g);
        index.GetDigest(g);
        const std::uint32_t files = index.GetFileCount(g);
        index.GetFileIds(ids, g);
        listed += ids.size();
        for (std::uint32_t file = 0; file < files + 4 && file < 4096; ++file) {
            const bool valid = index.IsFileValid(g, file);
            const std::uint32_t position = index.GetFilePosition(g, file);
            if (valid)
                Check(position <= file);
        }
        if (listed > (1u << 22))
            break;
    }
    std::int32_t found = 0;
    for (std::uint32_t key : index.GetGroupIds())
        index.FindByNameKey(found, static_cast<std::int32_t>(key));
    index.FindByNameKey(found, static_cast<std::int32_t>(kor::Kx5ArchiveIndex::NameKey("main")));
    return 0;
}
