#pragma once

#include "content/kx5/LoadResult.h"
#include "core/io/ByteReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor {

// The decoded reference table of one archive: its groups with their CRC-32, version, optional
// Whirlpool digest, file count and file ids, optional name keys and size figures. Loaders check
// group and file ids against it before asking for content. A record is either a decoded table or a
// single-entry record that describes one entry (CRC, version, file count), used for the reference
// table itself. Built and read on one thread at a time (the content client's main thread); the
// const lookups may be shared once the record is installed.
class Kx5ArchiveIndex {
public:
    static constexpr std::uint8_t kFormat = 7;
    static constexpr std::size_t kDigestSize = 64;

    // Flag bits of the table.
    static constexpr std::uint8_t kFlagNames = 1;
    static constexpr std::uint8_t kFlagDigests = 2;
    static constexpr std::uint8_t kFlagSizes = 4;
    static constexpr std::uint8_t kFlagExtraWord = 8;

    // Group ids share a 32-bit key with the archive id on the wire (group << 8 | archive), so a
    // table naming a higher id is refused instead of sizing arrays by it.
    static constexpr std::uint32_t kMaxGroupId = 0xFFFFFF;
    // Missing file ids of sparse groups kept per table; a table that needs more is refused.
    static constexpr std::uint64_t kMaxMissingFileIds = 1u << 22;

    // How the last Decode ended.
    enum class DecodeStatus { Decoded, WrongFormat, WrongRevision, Malformed };

    // An empty record: CRC 0, revision 0, not single-entry, no groups, "main" group -1.
    Kx5ArchiveIndex() = default;
    Kx5ArchiveIndex(Kx5ArchiveIndex&&) noexcept = default;
    Kx5ArchiveIndex& operator=(Kx5ArchiveIndex&&) noexcept = default;
    Kx5ArchiveIndex(const Kx5ArchiveIndex&) = default;
    Kx5ArchiveIndex& operator=(const Kx5ArchiveIndex&) = default;

    // A single-entry record: one entry with this CRC, version and file count.
    // Its table CRC and revision are the entry's CRC and version, its group count the file count.
    static Kx5ArchiveIndex SingleEntry(std::uint32_t crc, std::uint32_t version, std::uint32_t fileCount);

    // Name key of a text: h = h * 31 + byte over the bytes, in 32-bit unsigned arithmetic.
    static std::uint32_t NameKey(std::string_view text);

    // Sets the table CRC and digest the master index gives (digest empty or 64 bytes), then decodes
    // the table bytes without the revision check. The record keeps the CRC and digest even when the
    // bytes do not decode.
    DecodeStatus Decode(std::uint32_t tableCrc, std::span<const std::uint8_t> tableDigest,
                        std::span<const std::uint8_t> tableBytes);

    // Decodes a table (format 7) from the reader. With checkRevision the table's revision must
    // equal the record's revision (set beforehand, SetRevision). On any status but Decoded the
    // record is left exactly as it was, and error (when given) names the fault.
    DecodeStatus Decode(io::ByteReader& reader, bool checkRevision, std::string* error = nullptr);

    void SetRevision(std::uint32_t revision) { m_revision = revision; }

    // A single-entry record, or a decoded table (its version array is not empty).
    bool IsLoaded() const { return m_singleEntry || !m_versions.empty(); }
    bool IsSingleEntry() const { return m_singleEntry; }
    std::uint32_t GetTableCrc() const { return m_tableCrc; }
    std::span<const std::uint8_t> GetTableDigest() const { return m_tableDigest; }
    std::uint32_t GetRevision() const { return m_revision; }
    // Groups listed (the file count for a single-entry record).
    std::uint32_t GetGroupCount() const { return m_groupCount; }
    std::span<const std::uint32_t> GetGroupIds() const { return m_groupIds; }
    // -1 when the table is empty.
    std::int32_t GetHighestGroupId() const { return m_highestGroupId; }
    // The group named "main", -1 when none.
    std::int32_t GetMainGroupId() const { return m_mainGroupId; }
    // Sum of the first size figure of every group; 0 without sizes.
    std::int64_t GetTotalSize() const { return m_totalSize; }
    bool HasNames() const { return (m_flags & kFlagNames) != 0; }
    bool HasDigests() const { return (m_flags & kFlagDigests) != 0; }
    bool HasMissingFileLists() const { return !m_sparseGroups.empty(); }

    // Per group: the single-entry values for a single-entry record, else the table's; CRC
    // 0xFFFFFFFF, version -1 and file count 0 for a group beyond the arrays. An absent group inside
    // the arrays has CRC 0, version -1 and file count 0.
    std::uint32_t GetCrc(std::uint32_t group) const;
    std::int32_t GetVersion(std::uint32_t group) const;
    std::uint32_t GetFileCount(std::uint32_t group) const;
    // The group's 64-byte digest; empty without digests or for an absent group.
    std::span<const std::uint8_t> GetDigest(std::uint32_t group) const;

    // The group's file-id count: its file count plus the number of its missing ids (the ordinal of
    // its last missing id + 1), so one past its highest file id; 0 for a group beyond the table. A
    // single-entry record answers its file count.
    std::uint32_t GetFileIdCount(std::uint32_t group) const;
    // Whether the file exists in the group.
    bool IsFileValid(std::uint32_t group, std::uint32_t file) const;
    // The file's position inside the group's payload: the file id less the missing ids below it
    // (the file id itself for a dense, absent or out-of-range group).
    std::uint32_t GetFilePosition(std::uint32_t group, std::uint32_t file) const;
    // The present file ids of a sparse group, ascending; left empty for a dense, absent or
    // out-of-range group (whose ids are 0 to file count - 1).
    void GetFileIds(std::vector<std::uint32_t>& out, std::uint32_t group) const;
    // The group whose name key is key: Ready with out set, or Failed (out untouched).
    const LoadResult& FindByNameKey(std::int32_t& out, std::int32_t key) const;

private:
    // A sparse group's missing ids: m_missingIds[first, first + count), ascending; an id's rank
    // is its index inside that slice.
    struct SparseGroup {
        std::uint32_t group;
        std::uint32_t first;
        std::uint32_t count;
    };

    const SparseGroup* FindSparse(std::uint32_t group) const;
    bool IsPresent(std::uint32_t group) const;

    std::uint32_t m_tableCrc = 0;
    std::vector<std::uint8_t> m_tableDigest;
    std::uint32_t m_revision = 0;
    bool m_singleEntry = false;
    std::uint8_t m_flags = 0;
    std::uint32_t m_groupCount = 0;
    std::vector<std::uint32_t> m_groupIds;                // by position, ascending
    std::vector<std::uint32_t> m_nameKeys;                // by position, with names
    std::vector<std::pair<std::int32_t, std::int32_t>> m_nameIndex;  // (key, group) sorted by key
    std::int32_t m_mainGroupId = -1;
    std::int32_t m_highestGroupId = -1;
    std::int64_t m_totalSize = 0;
    std::vector<std::uint32_t> m_crcs;                    // by group id
    std::vector<std::int32_t> m_versions;                 // by group id, -1 for absent groups
    std::vector<std::uint32_t> m_fileCounts;              // by group id
    // Digests by position with each group's position by id (-1 absent), so that a sparse table
    // does not hold 64 bytes for every id below its highest.
    std::vector<std::array<std::uint8_t, kDigestSize>> m_digests;
    std::vector<std::int32_t> m_positions;
    std::vector<SparseGroup> m_sparseGroups;              // sorted by group
    std::vector<std::uint32_t> m_missingIds;
};

}  // namespace kor
