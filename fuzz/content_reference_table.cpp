// Reference tables from arbitrary bytes, then every lookup on whatever decoded: no read outside the
// record's arrays, a refused table leaves the record untouched, and a decoded table holds the group
// ids and file counts its bytes give.
//
// The decoder sizes four arrays by the highest group id (up to 2^24) and lists every missing file id
// of a sparse group (up to 2^22), so a table of a few bytes can make it fill 300 MB. The code that
// runs is the same for small ids and gaps, so the target reads the table's layout first and leaves
// out tables that would need more than kIdLimit of either; the decoder's own limits on both need
// no large arrays and are still reached.
#include "FuzzCheck.h"
#include "content/kx5/Kx5ArchiveIndex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using kor::Kx5ArchiveIndex;

constexpr std::uint64_t kIdLimit = 1u << 14;

using kor::fuzz::Check;

// What the table's bytes give, read as the layout describes it: group ids and file counts by
// position, and what decoding them costs: the entries of the arrays sized by the highest group id
// and the missing file ids listed before the decoder finishes or refuses the table. Reads past the
// end give 0, as the decoder's reader does; complete is set only when every field was there and no
// limit of the decoder was passed.
struct Layout {
    std::vector<std::uint32_t> groupIds;
    std::vector<std::uint32_t> fileCounts;
    std::uint64_t slots = 0;
    std::uint64_t listedMissing = 0;
    bool complete = false;
};

Layout ReadLayout(const std::uint8_t* data, std::size_t size)
{
    Layout layout;
    kor::io::ByteReader reader(data, size);
    if (reader.ReadUInt8() != Kx5ArchiveIndex::kFormat)
        return layout;
    reader.Skip(4);
    const std::uint8_t flags = reader.ReadUInt8();
    const auto count = static_cast<std::uint32_t>(reader.ReadBigSmart());
    // The decoder refuses a count its bytes cannot hold before it reads any id.
    if (reader.HasFailed() || count > reader.Remaining() / 2)
        return layout;
    std::uint64_t id = 0;
    for (std::uint32_t p = 0; p < count; ++p) {
        id += static_cast<std::uint64_t>(reader.ReadBigSmart());
        if (id > Kx5ArchiveIndex::kMaxGroupId)
            return layout;
        layout.groupIds.push_back(static_cast<std::uint32_t>(id));
        layout.slots = std::max(layout.slots, id + 1);
    }
    std::uint64_t columns = 4 + 4;  // CRCs, versions
    if (flags & Kx5ArchiveIndex::kFlagNames)
        columns += 4;
    if (flags & Kx5ArchiveIndex::kFlagExtraWord)
        columns += 4;
    if (flags & Kx5ArchiveIndex::kFlagDigests)
        columns += Kx5ArchiveIndex::kDigestSize;
    if (flags & Kx5ArchiveIndex::kFlagSizes)
        columns += 8;
    reader.Skip(columns * count);
    for (std::uint32_t p = 0; p < count; ++p)
        layout.fileCounts.push_back(static_cast<std::uint32_t>(reader.ReadBigSmart()));
    if (reader.HasFailed())
        return layout;
    std::vector<std::uint64_t> deltas;
    for (std::uint32_t p = 0; p < count; ++p) {
        deltas.clear();
        std::uint64_t fileId = 0;
        for (std::uint32_t f = 0; f < layout.fileCounts[p] && !reader.HasFailed(); ++f) {
            deltas.push_back(static_cast<std::uint64_t>(reader.ReadBigSmart()));
            fileId += deltas.back();
        }
        if (reader.HasFailed() || fileId > 0x7FFFFFFF)
            return layout;
        if (deltas.empty() || fileId + 1 == deltas.size())
            continue;
        // A sparse group: the ids each delta skips are listed one by one.
        for (std::size_t f = 0; f < deltas.size(); ++f) {
            const std::uint64_t gap = f == 0 ? deltas[0] : deltas[f] == 0 ? 0 : deltas[f] - 1;
            if (layout.listedMissing + gap > Kx5ArchiveIndex::kMaxMissingFileIds)
                return layout;
            layout.listedMissing += gap;
        }
    }
    layout.complete = true;
    return layout;
}

void CheckLookups(const Kx5ArchiveIndex& index, std::uint32_t group, std::vector<std::uint32_t>& ids)
{
    index.GetCrc(group);
    index.GetVersion(group);
    index.GetDigest(group);
    const std::uint32_t files = index.GetFileCount(group);
    index.GetFileIds(ids, group);
    for (std::uint32_t file = 0; file < files + 4 && file < 4096; ++file) {
        const bool valid = index.IsFileValid(group, file);
        const std::uint32_t position = index.GetFilePosition(group, file);
        if (valid)
            Check(position <= file);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Layout layout = ReadLayout(data, size);
    if (layout.slots > kIdLimit || layout.listedMissing > kIdLimit)
        return 0;

    Kx5ArchiveIndex index;
    kor::io::ByteReader reader(data, size);
    const auto status = index.Decode(reader, false);
    if (status != Kx5ArchiveIndex::DecodeStatus::Decoded) {
        Check(!index.IsLoaded());
        return 0;
    }
    // A table of no groups decodes but does not count as loaded.
    Check(index.IsLoaded() == (index.GetGroupCount() > 0));
    Check(layout.complete);
    const auto groupIds = index.GetGroupIds();
    Check(std::vector<std::uint32_t>(groupIds.begin(), groupIds.end()) == layout.groupIds);
    for (std::size_t p = 0; p < layout.groupIds.size(); ++p)
        Check(index.GetFileCount(layout.groupIds[p]) == layout.fileCounts[p] ||
              // A later position naming the same id wins.
              std::find(layout.groupIds.begin() + static_cast<std::ptrdiff_t>(p) + 1, layout.groupIds.end(),
                        layout.groupIds[p]) != layout.groupIds.end());

    // Every listed group, the id after each (absent unless listed too) and the first id past the end.
    std::vector<std::uint32_t> ids;
    for (std::uint32_t group : layout.groupIds) {
        CheckLookups(index, group, ids);
        CheckLookups(index, group + 1, ids);
    }
    CheckLookups(index, static_cast<std::uint32_t>(index.GetHighestGroupId() + 1), ids);
    std::int32_t found = 0;
    for (std::uint32_t key : index.GetGroupIds())
        index.FindByNameKey(found, static_cast<std::int32_t>(key));
    index.FindByNameKey(found, static_cast<std::int32_t>(Kx5ArchiveIndex::NameKey("main")));
    return 0;
}
