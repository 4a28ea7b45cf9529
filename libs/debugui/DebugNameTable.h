#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kor {

class Kx5Client;
class LoadResult;

namespace config {
struct ArchiveDescriptor;
}

namespace io {
class ByteReader;
}

// Readable names for numeric ids of one config type, decoded from a name blob:
//   kind      uint32 BE   1 dense, 2 sparse
//   count     uint32 BE   number of entries
//   entries   dense: count x int32 BE offsets (negative: no name);
//             sparse: count x (uint32 BE id, int32 BE offset), ids ascending
//   names     the rest: zero-terminated names at the offsets
class DebugNameTable {
public:
    using SearchResults = std::vector<std::pair<std::int32_t, const char*>>;

    virtual ~DebugNameTable() = default;
    // The name of id, or null.
    virtual const char* GetName(std::int32_t id) const = 0;
    // The id of the first entry named exactly name, or -1.
    virtual std::int32_t FindId(const char* name) const = 0;
    // Replaces results with the (id, name) pairs whose names contain text (all for an empty text).
    // The dense table stops after maximum matches; the sparse table lists them all.
    virtual void Search(const char* text, std::int32_t maximum, SearchResults& results) const = 0;

    // Decodes a blob from the reader's position. Empty for another kind, and for a blob cut short
    // or inconsistent: counts past the bytes, offsets outside the names, names without their
    // terminator, sparse ids out of order.
    static kor::shared_ptr<DebugNameTable> Decode(io::ByteReader& reader);
};

// The names of ids by config type, decoded on first use from blobs a provider supplies and cached
// for the store's lifetime. Main thread.
class DebugNameStore {
public:
    // Answers Ready with a reader at the blob of the config type, Pending, or Failed.
    using Provider = std::function<const LoadResult&(io::ByteReader& reader, std::int32_t configType)>;

    // The program-wide provider that new stores copy; empty until a developer tool installs one.
    static void SetProvider(Provider provider);
    static Provider GetProvider();
    // A provider over a folder: the blob of config type t is the file "<t>.names" in it.
    static Provider MakeFileProvider(std::string folder);
    // A provider over a content archive: the blob of config type t is file 0 of group t, asked for
    // as the content client answers (Pending while it is fetched). The client must outlive it.
    static Provider MakeGroupProvider(Kx5Client& client, const config::ArchiveDescriptor& archive);

    DebugNameStore();
    explicit DebugNameStore(Provider provider);

    // Ready with name set when the table of configType names id; Pending or Failed (name null)
    // as the provider answers; Failed without a provider or when the table lacks the id.
    const LoadResult& GetName(std::int32_t configType, std::int32_t id, const char*& name);

private:
    Provider m_provider;
    std::int32_t m_tag = 98;
    bool m_noProvider = false;
    std::vector<std::pair<std::int32_t, kor::shared_ptr<DebugNameTable>>> m_tables;
};

}  // namespace kor
