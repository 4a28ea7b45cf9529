/*
 * Decodes a reference table of groups into columns and answers lookups on them. Decode reads the
 * columns in stored order into a temporary record and moves it over this one only at the end.
 * CRCs, versions and file counts are indexed by group id, digests go through an id-to-position
 * table, and names through a sorted key list. A group with gaps in its file ids gets a range in
 * one shared list of missing ids, from which the file lookups derive counts, positions and id
 * lists. A record from SingleEntry has no columns and answers from its scalar fields.
 */
#include "content/kx5/Kx5ArchiveIndex.h"

#include "content/kx5/src/formats/FormatError.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace kor {
namespace {

using Kx5::detail::SetError;

// Folds in each byte as key * 31 + byte, wrapping modulo 2^32: "ab" gives 97 * 31 + 98 = 3105. The
// cast makes bytes above 0x7F hash alike whether char is signed or not. Upper and lower case give
// different keys.
constexpr std::uint32_t KeyOf(std::string_view text)
{
    std::uint32_t key = 0;
    for (char c : text)
        key = key * 31u + static_cast<std::uint8_t>(c);
    return key;
}

constexpr std::uint32_t kMainNameKey = KeyOf("main");

// Smallest number of bytes one group takes in a table with these flags: its id delta, CRC,
// version and file count, plus the optional columns.
std::uint64_t MinimumGroupBytes(std::uint8_t flags)
{
    // The id delta and the file count are taken at two bytes each, as a lower bound. Without flags
    // a group needs 12 bytes; with names and sizes, 12 + 4 + 8 = 24.
    std::uint64_t bytes = 2 + 4 + 4 + 2;
    if (flags & Kx5ArchiveIndex::kFlagNames)
        bytes += 4;
    if (flags & Kx5ArchiveIndex::kFlagExtraWord)
        bytes += 4;
    if (flags & Kx5ArchiveIndex::kFlagDigests)
        bytes += Kx5ArchiveIndex::kDigestSize;
    if (flags & Kx5ArchiveIndex::kFlagSizes)
        bytes += 8;
    return bytes;
}


}  // namespace

// Reuses the scalar fields: the table CRC holds the entry's CRC, the revision its version and the
// group count its file count. Getters that test m_singleEntry ignore their group argument.
// m_versions stays empty, so IsPresent and IsFileValid answer false for such a record.
Kx5ArchiveIndex Kx5ArchiveIndex::SingleEntry(std::uint32_t crc, std::uint32_t version, std::uint32_t fileCount)
{
    Kx5ArchiveIndex record;
    record.m_singleEntry = true;
    record.m_tableCrc = crc;
    record.m_revision = version;
    record.m_groupCount = fileCount;
    return record;
}

std::uint32_t Kx5ArchiveIndex::NameKey(std::string_view text)
{
    return KeyOf(text);
}

// The CRC and digest are stored first because the other overload copies them into its new record.
// They stay set even when the parse fails.
Kx5ArchiveIndex::DecodeStatus Kx5ArchiveIndex::Decode(std::uint32_t tableCrc, std::span<const std::uint8_t> tableDigest,
                                                      std::span<const std::uint8_t> tableBytes)
{
    m_tableCrc = tableCrc;
    m_tableDigest.assign(tableDigest.begin(), tableDigest.end());
    io::ByteReader reader(tableBytes);
    return Decode(reader, false);
}

// Reads inside the columns are not checked one by one; the code relies on the reader remembering a
// failure until the next HasFailed test. Column order is fixed, so a new optional column must be
// read or skipped at its own place, and counted in MinimumGroupBytes.
Kx5ArchiveIndex::DecodeStatus Kx5ArchiveIndex::Decode(io::ByteReader& reader, bool checkRevision, std::string* error)
{
    // Everything goes into a fresh record first, so a table that fails anywhere leaves this one as
    // it was.
    Kx5ArchiveIndex table;
    // The final move replaces the whole record, so values that do not come from the table are
    // carried over here.
    table.m_tableCrc = m_tableCrc;
    table.m_tableDigest = m_tableDigest;

    const std::uint8_t format = reader.ReadUInt8();
    if (reader.HasFailed()) {
        SetError(error, "reference table is empty");
        return DecodeStatus::Malformed;
    }
    if (format != kFormat) {
        SetError(error, "reference table format %u is not %u", format, kFormat);
        return DecodeStatus::WrongFormat;
    }
    const std::uint32_t revision = reader.ReadUInt32();
    // m_revision still holds the value from before this decode, which is the expected one. A
    // failed read is left to the truncation check below instead of being reported as a wrong
    // revision.
    if (!reader.HasFailed() && checkRevision && revision != m_revision) {
        SetError(error, "reference table revision %u is not the expected %u", revision, m_revision);
        return DecodeStatus::WrongRevision;
    }
    table.m_revision = revision;
    table.m_flags = reader.ReadUInt8();
    const std::int32_t groupCount = reader.ReadBigSmart();
    if (reader.HasFailed()) {
        SetError(error, "reference table header is truncated");
        return DecodeStatus::Malformed;
    }
    const std::uint64_t count = static_cast<std::uint64_t>(groupCount);
    // Refuses a count the remaining bytes cannot hold before any array is sized from it: 100
    // groups without flags need 1200 bytes.
    const std::uint64_t needed = count * MinimumGroupBytes(table.m_flags);
    if (needed > reader.Remaining()) {
        SetError(error, "reference table: %" PRIu64 " groups need at least %" PRIu64 " bytes, %zu left", count,
                 needed, reader.Remaining());
        return DecodeStatus::Malformed;
    }
    table.m_groupCount = static_cast<std::uint32_t>(count);

    // Group ids: running sum of the deltas.
    table.m_groupIds.resize(count);
    // Deltas 2, 3, 1 give ids 2, 5, 6. A delta of 0 repeats an id; both positions then share one
    // slot and the later one's values win. The cap matters because the slot arrays grow with the
    // highest id, not with the number of groups.
    std::uint64_t id = 0;
    for (std::uint64_t p = 0; p < count; ++p) {
        id += static_cast<std::uint64_t>(reader.ReadBigSmart());
        if (id > kMaxGroupId) {
            SetError(error, "reference table: group id %" PRIu64 " exceeds %u", id, kMaxGroupId);
            return DecodeStatus::Malformed;
        }
        table.m_groupIds[p] = static_cast<std::uint32_t>(id);
        table.m_highestGroupId = std::max<std::int32_t>(table.m_highestGroupId, static_cast<std::int32_t>(id));
    }
    // One slot for each id from 0 to the highest, so ids 2, 5, 6 take 7 slots and the unused ones
    // keep the fill value.
    const std::size_t slots = static_cast<std::size_t>(table.m_highestGroupId + 1);
    table.m_crcs.assign(slots, 0);
    table.m_fileCounts.assign(slots, 0);

    if (table.m_flags & kFlagNames) {
        table.m_nameKeys.resize(count);
        for (std::uint64_t p = 0; p < count; ++p) {
            const std::uint32_t key = reader.ReadUInt32();
            table.m_nameKeys[p] = key;
            if (key == kMainNameKey)
                table.m_mainGroupId = static_cast<std::int32_t>(table.m_groupIds[p]);
        }
    }
    for (std::uint64_t p = 0; p < count; ++p)
        table.m_crcs[table.m_groupIds[p]] = reader.ReadUInt32();
    // The words are not kept, but skipping them keeps the reader aligned with the next column.
    if (table.m_flags & kFlagExtraWord)
        reader.Skip(count * 4);
    if (table.m_flags & kFlagDigests) {
        table.m_digests.resize(count);
        // Digests are stored by position; this maps a group id to its position, with -1 for an id
        // that has none.
        table.m_positions.assign(slots, -1);
        for (std::uint64_t p = 0; p < count; ++p) {
            reader.ReadBytes(table.m_digests[p].data(), kDigestSize);
            table.m_positions[table.m_groupIds[p]] = static_cast<std::int32_t>(p);
        }
    }
    if (table.m_flags & kFlagSizes) {
        for (std::uint64_t p = 0; p < count; ++p) {
            table.m_totalSize += reader.ReadInt32();
            reader.Skip(4);
        }
    }
    // -1 is the mark IsPresent tests for, so a group stored with version -1 also counts as absent.
    table.m_versions.assign(slots, -1);
    for (std::uint64_t p = 0; p < count; ++p)
        table.m_versions[table.m_groupIds[p]] = reader.ReadInt32();

    // Kept by position as well, because the file id lists follow in that order and a repeated
    // group id would overwrite its slot in m_fileCounts.
    std::vector<std::uint32_t> fileCounts(count);
    std::uint64_t totalFiles = 0;
    for (std::uint64_t p = 0; p < count; ++p) {
        fileCounts[p] = static_cast<std::uint32_t>(reader.ReadBigSmart());
        table.m_fileCounts[table.m_groupIds[p]] = fileCounts[p];
        totalFiles += fileCounts[p];
    }
    // With at least two bytes per file id, this bounds the loops below by the real input size. The
    // HasFailed test covers all columns read since the header.
    if (reader.HasFailed() || totalFiles * 2 > reader.Remaining()) {
        SetError(error, "reference table: %" PRIu64 " file ids need at least %" PRIu64 " bytes, %zu left", totalFiles,
                 totalFiles * 2, reader.Remaining());
        return DecodeStatus::Malformed;
    }

    // File ids: running sum from 0 in each group. A group whose ids are not exactly 0 to count - 1
    // is read a second time to list the ids it lacks.
    for (std::uint64_t p = 0; p < count; ++p) {
        const std::size_t start = reader.Position();
        const std::uint32_t files = fileCounts[p];
        std::uint64_t fileId = 0;
        for (std::uint32_t f = 0; f < files; ++f)
            fileId += static_cast<std::uint64_t>(reader.ReadBigSmart());
        if (reader.HasFailed())
            break;
        if (fileId > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            SetError(error, "reference table: group %u has file id %" PRIu64, table.m_groupIds[p], fileId);
            return DecodeStatus::Malformed;
        }
        // The sum is now the last id. Ids 0, 1, 2 end at 2, and 2 + 1 equals the 3 files, so
        // nothing is recorded. Ids 0, 2, 5 end at 5, and 6 differs from 3.
        if (files == 0 || fileId + 1 == files)
            continue;

        // A separate reader over the same bytes leaves the main one at the start of the next
        // group.
        io::ByteReader again(reader.Data(), reader.Size());
        again.SetPosition(start);
        SparseGroup sparse{table.m_groupIds[p], static_cast<std::uint32_t>(table.m_missingIds.size()), 0};
        std::uint64_t previous = 0;
        for (std::uint32_t f = 0; f < files; ++f) {
            const std::uint64_t delta = static_cast<std::uint64_t>(again.ReadBigSmart());
            // The ids from one past the previous id up to current are missing. For ids 0, 2, 5 the
            // steps add nothing, then 1, then 3 and 4. A repeated id puts current below from and
            // adds nothing.
            const std::uint64_t from = f == 0 ? 0 : previous + 1;
            const std::uint64_t current = f == 0 ? delta : previous + delta;
            if (current > from) {
                // Checked before the ids are added, since a single delta of a few bytes can span a
                // huge range.
                if (table.m_missingIds.size() + (current - from) > kMaxMissingFileIds) {
                    SetError(error, "reference table: more than %" PRIu64 " missing file ids",
                             static_cast<std::uint64_t>(kMaxMissingFileIds));
                    return DecodeStatus::Malformed;
                }
                for (std::uint64_t missing = from; missing < current; ++missing)
                    table.m_missingIds.push_back(static_cast<std::uint32_t>(missing));
            }
            previous = current;
        }
        // The group's ids now fill the range from first to first + count, in ascending order, as
        // the bisections in IsFileValid and GetFilePosition require.
        sparse.count = static_cast<std::uint32_t>(table.m_missingIds.size() - sparse.first);
        table.m_sparseGroups.push_back(sparse);
    }
    if (reader.HasFailed()) {
        SetError(error, "reference table is truncated");
        return DecodeStatus::Malformed;
    }
    // Ids ascend, except in a table that repeats one; keep the lookup a bisection either way.
    std::stable_sort(table.m_sparseGroups.begin(), table.m_sparseGroups.end(),
                     [](const SparseGroup& a, const SparseGroup& b) { return a.group < b.group; });

    if (!table.m_nameKeys.empty()) {
        table.m_nameIndex.reserve(count);
        for (std::uint64_t p = 0; p < count; ++p)
            table.m_nameIndex.emplace_back(static_cast<std::int32_t>(table.m_nameKeys[p]),
                                           static_cast<std::int32_t>(table.m_groupIds[p]));
        // Keys are ordered as signed values, matching the comparison in FindByNameKey. Stability
        // keeps equal keys in table order, which the step below depends on.
        std::stable_sort(table.m_nameIndex.begin(), table.m_nameIndex.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // A key named twice keeps the later position's group.
        std::vector<std::pair<std::int32_t, std::int32_t>> unique;
        unique.reserve(table.m_nameIndex.size());
        for (const auto& entry : table.m_nameIndex) {
            if (!unique.empty() && unique.back().first == entry.first)
                unique.back() = entry;
            else
                unique.push_back(entry);
        }
        table.m_nameIndex = std::move(unique);
    }

    *this = std::move(table);
    return DecodeStatus::Decoded;
}

bool Kx5ArchiveIndex::IsPresent(std::uint32_t group) const
{
    return group < m_versions.size() && m_versions[group] != -1;
}

// An id past the slots gives 0xFFFFFFFF, but an unused id within them gives 0; use IsPresent to
// tell whether a group exists.
std::uint32_t Kx5ArchiveIndex::GetCrc(std::uint32_t group) const
{
    if (m_singleEntry)
        return m_tableCrc;
    return group < m_crcs.size() ? m_crcs[group] : 0xFFFFFFFFu;
}

std::int32_t Kx5ArchiveIndex::GetVersion(std::uint32_t group) const
{
    if (m_singleEntry)
        return static_cast<std::int32_t>(m_revision);
    return group < m_versions.size() ? m_versions[group] : -1;
}

std::uint32_t Kx5ArchiveIndex::GetFileCount(std::uint32_t group) const
{
    if (m_singleEntry)
        return m_groupCount;
    return group < m_fileCounts.size() ? m_fileCounts[group] : 0;
}

// The result is a view into m_digests, so it must not outlive this record or a later successful
// Decode. It is empty when the table has no digests or the group is not listed.
std::span<const std::uint8_t> Kx5ArchiveIndex::GetDigest(std::uint32_t group) const
{
    if (group >= m_positions.size() || m_positions[group] < 0)
        return {};
    return m_digests[static_cast<std::size_t>(m_positions[group])];
}

// Null means that no gaps were recorded for the group. The pointer refers to an element of
// m_sparseGroups.
const Kx5ArchiveIndex::SparseGroup* Kx5ArchiveIndex::FindSparse(std::uint32_t group) const
{
    auto it = std::lower_bound(m_sparseGroups.begin(), m_sparseGroups.end(), group,
                               [](const SparseGroup& s, std::uint32_t g) { return s.group < g; });
    return it != m_sparseGroups.end() && it->group == group ? &*it : nullptr;
}

// Counts present and missing ids together: ids 0, 2, 5 give 3 + 3 = 6, where GetFileCount gives 3.
// Loops over file ids need this bound.
std::uint32_t Kx5ArchiveIndex::GetFileIdCount(std::uint32_t group) const
{
    if (m_singleEntry)
        return m_groupCount;
    if (group >= m_fileCounts.size())
        return 0;
    const SparseGroup* sparse = FindSparse(group);
    return m_fileCounts[group] + (sparse ? sparse->count : 0);
}

// A file is valid when its id is below the present and missing ids together and is not in the
// group's missing list. With ids 0, 2, 5, file 5 passes, 4 is listed as missing and 6 is out of
// range.
bool Kx5ArchiveIndex::IsFileValid(std::uint32_t group, std::uint32_t file) const
{
    if (m_highestGroupId < 0 || group > static_cast<std::uint32_t>(m_highestGroupId) || !IsPresent(group) ||
        group >= m_fileCounts.size())
        return false;
    const SparseGroup* sparse = FindSparse(group);
    const std::uint64_t missing = sparse ? sparse->count : 0;
    if (file >= m_fileCounts[group] + missing)
        return false;
    if (!sparse || sparse->count == 0)
        return true;
    const auto first = m_missingIds.begin() + sparse->first;
    return !std::binary_search(first, first + sparse->count, file);
}

// Subtracts the number of missing ids below file. With 1, 3 and 4 missing, file 5 becomes 5 - 3 =
// 2. The missing id 3 also gives 3 - 1 = 2, so check IsFileValid first.
std::uint32_t Kx5ArchiveIndex::GetFilePosition(std::uint32_t group, std::uint32_t file) const
{
    if (!IsPresent(group))
        return file;
    const SparseGroup* sparse = FindSparse(group);
    if (!sparse)
        return file;
    const auto first = m_missingIds.begin() + sparse->first;
    const auto below = std::lower_bound(first, first + sparse->count, file) - first;
    return file - static_cast<std::uint32_t>(below);
}

// Fills out only for a group with a sparse record. It stays empty both for an absent group and for
// one without recorded gaps, whose ids equal their positions.
void Kx5ArchiveIndex::GetFileIds(std::vector<std::uint32_t>& out, std::uint32_t group) const
{
    out.clear();
    if (!IsPresent(group))
        return;
    const SparseGroup* sparse = FindSparse(group);
    if (!sparse)
        return;
    const std::uint64_t end = static_cast<std::uint64_t>(m_fileCounts[group]) + sparse->count;
    const std::uint32_t* missing = m_missingIds.data() + sparse->first;
    const std::uint32_t* missingEnd = missing + sparse->count;
    out.reserve(m_fileCounts[group]);
    // Walks ids and missing ids side by side, which works because both ascend; each id found in
    // the missing list is dropped.
    for (std::uint64_t id = 0; id < end; ++id) {
        if (missing != missingEnd && *missing == id) {
            ++missing;
            continue;
        }
        out.push_back(static_cast<std::uint32_t>(id));
    }
}

// Leaves out untouched when the key is not found. The bisection needs m_nameIndex sorted by signed
// key without duplicates, as Decode leaves it.
const LoadResult& Kx5ArchiveIndex::FindByNameKey(std::int32_t& out, std::int32_t key) const
{
    if (m_mainGroupId != -1 && static_cast<std::uint32_t>(key) == kMainNameKey) {
        out = m_mainGroupId;
        return LoadResult::Ready();
    }
    auto it = std::lower_bound(m_nameIndex.begin(), m_nameIndex.end(), key,
                               [](const auto& entry, std::int32_t k) { return entry.first < k; });
    if (it == m_nameIndex.end() || it->first != key)
        return LoadResult::Failed();
    out = it->second;
    return LoadResult::Ready();
}

}  // namespace kor
