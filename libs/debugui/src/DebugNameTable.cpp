/*
 * Turns an id into its debug name. DebugNameStore::GetName looks for the config type's table among
 * those it holds; if there is none, it asks the provider for a reader over the encoded bytes, has
 * DebugNameTable::Decode check them, and keeps the result. Decode picks between a table indexed by
 * id and one searched by id, and both hold offsets into one block of terminated strings. A store
 * copies the process-wide provider when it is default-constructed, so SetProvider has to run
 * before that.
 */
#include "debugui/DebugNameTable.h"

#include "content/kx5/Kx5Client.h"
#include "content/kx5/LoadResult.h"
#include "core/io/ByteReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kor {
namespace {

// A function-local static is built on first use, so a provider can be set even while other globals
// are still being initialised.
std::mutex& NameProviderMutex()
{
    static std::mutex mutex;
    return mutex;
}

DebugNameStore::Provider& NameProviderSlot()
{
    static DebugNameStore::Provider provider;
    return provider;
}

// The names area with its checks: an offset names a terminated string inside it.
struct NameArea {
    std::vector<char> bytes;

    // Requires a zero byte somewhere from the offset on, so that strcmp and strstr on the name
    // stop inside the block. With the bytes "ab\0c", offset 1 passes and names "b", while offset 3
    // fails because nothing ends it.
    bool IsValidOffset(std::int32_t offset) const
    {
        if (offset < 0)
            return true;  // no name
        const auto start = static_cast<std::size_t>(offset);
        return start < bytes.size() && std::memchr(bytes.data() + start, 0, bytes.size() - start) != nullptr;
    }
    // Does no range check: the offset must have passed IsValidOffset. The pointer leads into bytes
    // and lives only as long as the table does.
    const char* At(std::int32_t offset) const { return offset < 0 ? nullptr : bytes.data() + offset; }
};

// The id is the index into m_offsets. With offsets {0, -1, 4}, ids 0 and 2 have names and id 1 has
// none.
class DenseNameTable final : public DebugNameTable {
public:
    DenseNameTable(std::vector<std::int32_t> offsets, NameArea names)
        : m_offsets(std::move(offsets)), m_names(std::move(names))
    {
    }
    const char* GetName(std::int32_t id) const override
    {
        if (id < 0 || static_cast<std::size_t>(id) >= m_offsets.size())
            return nullptr;
        return m_names.At(m_offsets[static_cast<std::size_t>(id)]);
    }
    // Compares whole names, case included, in id order, so the lowest id wins when two share a
    // name. Entries without a name are passed over.
    std::int32_t FindId(const char* name) const override
    {
        for (std::size_t i = 0; i < m_offsets.size(); ++i) {
            const char* entry = m_names.At(m_offsets[i]);
            if (entry && std::strcmp(entry, name) == 0)
                return static_cast<std::int32_t>(i);
        }
        return -1;
    }
    // Results come in ascending id order and stop at maximum, so zero or less gives none. An empty
    // text matches each entry that has a name.
    void Search(const char* text, std::int32_t maximum, SearchResults& results) const override
    {
        results.clear();
        for (std::size_t i = 0; i < m_offsets.size() && static_cast<std::int32_t>(results.size()) < maximum; ++i) {
            const char* entry = m_names.At(m_offsets[i]);
            if (entry && (!*text || std::strstr(entry, text)))
                results.emplace_back(static_cast<std::int32_t>(i), entry);
        }
    }

private:
    std::vector<std::int32_t> m_offsets;
    NameArea m_names;
};

// For ids with gaps. GetName relies on m_entries being in ascending id order, which Decode checks
// before it makes the table.
class SparseNameTable final : public DebugNameTable {
public:
    struct Entry {
        std::int32_t id;
        std::int32_t offset;
    };
    SparseNameTable(std::vector<Entry> entries, NameArea names) : m_entries(std::move(entries)), m_names(std::move(names))
    {
    }
    const char* GetName(std::int32_t id) const override
    {
        // Finds the first entry whose id is not below the wanted one, so the id still has to be
        // compared. Among equal ids the first entry answers.
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                   [](const Entry& e, std::int32_t value) { return e.id < value; });
        return it != m_entries.end() && it->id == id ? m_names.At(it->offset) : nullptr;
    }
    std::int32_t FindId(const char* name) const override
    {
        for (const Entry& entry : m_entries) {
            const char* text = m_names.At(entry.offset);
            if (text && std::strcmp(text, name) == 0)
                return entry.id;
        }
        return -1;
    }
    void Search(const char* text, std::int32_t, SearchResults& results) const override
    {
        results.clear();
        for (const Entry& entry : m_entries) {
            const char* name = m_names.At(entry.offset);
            if (name && (!*text || std::strstr(name, text)))
                results.emplace_back(entry.id, name);
        }
    }

private:
    std::vector<Entry> m_entries;
    NameArea m_names;
};

// Takes everything the reader has left, so the entries must have been read before.
NameArea ReadNameArea(io::ByteReader& reader)
{
    NameArea area;
    area.bytes.resize(reader.Remaining());
    reader.ReadBytes(area.bytes.data(), area.bytes.size());
    return area;
}

}  // namespace

kor::shared_ptr<DebugNameTable> DebugNameTable::Decode(io::ByteReader& reader)
{
    const std::uint32_t kind = reader.ReadUInt32();
    // Read as 32 bits but kept in 64, so that the size below cannot wrap: the largest count,
    // 4294967295, times 8 still fits.
    const std::uint64_t count = reader.ReadUInt32();
    if (reader.HasFailed() || (kind != 1 && kind != 2))
        return {};
    // Kind 1 stores a 4-byte offset per entry, kind 2 a 4-byte id and a 4-byte offset. Three
    // entries of kind 2 need 24 bytes. Checking this against the remaining bytes before the
    // vectors are sized keeps a corrupt count from causing a huge allocation.
    const std::uint64_t entryBytes = count * (kind == 1 ? 4u : 8u);
    if (entryBytes > reader.Remaining())
        return {};
    if (kind == 1) {
        std::vector<std::int32_t> offsets(static_cast<std::size_t>(count));
        for (std::int32_t& offset : offsets)
            offset = reader.ReadInt32();
        NameArea names = ReadNameArea(reader);
        if (reader.HasFailed() ||
            !std::all_of(offsets.begin(), offsets.end(), [&](std::int32_t o) { return names.IsValidOffset(o); }))
            return {};
        return kor::MakeShared<DenseNameTable>(std::move(offsets), std::move(names));
    }
    std::vector<SparseNameTable::Entry> entries(static_cast<std::size_t>(count));
    for (SparseNameTable::Entry& entry : entries) {
        entry.id = reader.ReadInt32();
        entry.offset = reader.ReadInt32();
    }
    NameArea names = ReadNameArea(reader);
    if (reader.HasFailed())
        return {};
    // The binary search in SparseNameTable::GetName needs this order. Equal neighbouring ids pass;
    // only a step down rejects the table.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!names.IsValidOffset(entries[i].offset) || (i > 0 && entries[i].id < entries[i - 1].id))
            return {};
    }
    return kor::MakeShared<SparseNameTable>(std::move(entries), std::move(names));
}

void DebugNameStore::SetProvider(Provider provider)
{
    std::lock_guard lock(NameProviderMutex());
    NameProviderSlot() = std::move(provider);
}

// Returns a copy, so the provider is later called without the lock.
DebugNameStore::Provider DebugNameStore::GetProvider()
{
    std::lock_guard lock(NameProviderMutex());
    return NameProviderSlot();
}

// Config type 7 is read from "<folder>/7.names". A file that cannot be opened counts as failed,
// not as pending.
DebugNameStore::Provider DebugNameStore::MakeFileProvider(std::string folder)
{
    return [folder = std::move(folder)](io::ByteReader& reader, std::int32_t configType) -> const LoadResult& {
        const std::string path = folder + "/" + std::to_string(configType) + ".names";
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return LoadResult::Failed();
        std::vector<std::uint8_t> data;
        std::uint8_t chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            data.insert(data.end(), chunk, chunk + got);
        std::fclose(file);
        reader = io::ByteReader(ByteBuffer(data.data(), data.size()));
        return LoadResult::Ready();
    };
}

// The client is captured by reference and must outlive the provider and its copies; the archive
// descriptor is copied.
DebugNameStore::Provider DebugNameStore::MakeGroupProvider(Kx5Client& client, const config::ArchiveDescriptor& archive)
{
    return [&client, archive](io::ByteReader& reader, std::int32_t configType) -> const LoadResult& {
        // The config type serves as the group number, and the cast below would turn -1 into
        // 4294967295.
        if (configType < 0)
            return LoadResult::Failed();
        Kx5BufferRef group;
        const LoadResult& answer = client.GetGroup(group, archive, static_cast<std::uint32_t>(configType), 0,
                                                   archive.priority, 1, true, false);
        // An answer that is not ready goes back as it is, so the caller can tell what the client
        // reported.
        if (!answer.IsReady())
            return answer;
        if (!group)
            return LoadResult::Failed();
        reader = io::ByteReader(ByteBuffer(group->Data(), group->Size()));
        return LoadResult::Ready();
    };
}

DebugNameStore::DebugNameStore() : DebugNameStore(GetProvider()) {}

// m_noProvider tests the member, not the moved-from parameter, so m_provider has to be declared
// before it.
DebugNameStore::DebugNameStore(Provider provider) : m_provider(std::move(provider)), m_noProvider(!m_provider) {}

// On success name points into the table kept in m_tables, so it must not be used after the store
// is gone. On any other answer it is null.
const LoadResult& DebugNameStore::GetName(std::int32_t configType, std::int32_t id, const char*& name)
{
    name = nullptr;
    if (m_noProvider)
        return LoadResult::Failed();
    // m_tables stays sorted by config type, and the position found doubles as the insertion point.
    // With tables for 3 and 9, a request for 5 stops at 9 and the new table goes in between.
    auto it = std::lower_bound(m_tables.begin(), m_tables.end(), configType,
                               [](const auto& entry, std::int32_t type) { return entry.first < type; });
    if (it == m_tables.end() || it->first != configType) {
        io::ByteReader reader;
        const LoadResult& answer = m_provider(reader, configType);
        // Nothing is stored for an answer that is not ready or for bytes that do not decode, so
        // the next call asks the provider again.
        if (!answer.IsReady())
            return answer;
        kor::shared_ptr<DebugNameTable> table = DebugNameTable::Decode(reader);
        if (!table)
            return LoadResult::Failed();
        it = m_tables.emplace(it, configType, std::move(table));
    }
    name = it->second->GetName(id);
    return name ? LoadResult::Ready() : LoadResult::Failed();
}

}  // namespace kor
