#pragma once

#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/LruCache.h"
#include "game/forgeline5/script/ClientScript.h"

#include <cstdint>
#include <vector>

namespace kor {
class Kx5Client;
}  // namespace kor

namespace kor::config {
struct ArchiveDescriptor;
}  // namespace kor::config

namespace kor::game {

class ScriptDefinitions;

// The decoded client scripts: at most 1,024, least recently used dropped first, and scripts unused
// for 500 ticks and held by nobody else dropped by Expire. Decodes on first use from the script
// files the definition manager holds (one per script id; 0 bytes = no script). The 1,024 entry nodes
// and the buckets live inside the cache, so caching a script never allocates a node; the cache
// must not move. Main thread.
class ScriptCache {
public:
    static constexpr std::int32_t kCapacity = 1024;
    static constexpr std::uint64_t kExpiryTicks = 500;
    // Trigger ids are the upper 22 bits of a 32-bit name key.
    static constexpr std::uint32_t kMaxTriggerId = (1u << 22) - 1;

    // scriptBytes, definitions, content and scriptArchive may be null: lookups then answer Failed
    // (trigger lookups without content: Failed).
    ScriptCache(std::vector<Kx5BufferRef>* scriptBytes, ScriptDefinitions* definitions, Kx5Client* content,
                const config::ArchiveDescriptor* scriptArchive);
    ScriptCache(const ScriptCache&) = delete;
    ScriptCache& operator=(const ScriptCache&) = delete;
    virtual ~ScriptCache();

    // Ready with the script (refreshed as most recent), or Failed with the empty handle (no file,
    // an id beyond the files, or a file that does not decode; nothing is cached then). Never
    // Pending. The reference lives until the cache next changes: copy it.
    const shared_ptr<ClientScript>& Get(const LoadResult*& status, std::uint32_t id);
    // The script of a trigger: name keys (id << 10 | type), ((category + 0x10000) << 10 | type) and
    // (0xFFFF << 10 | type) in turn through the script archive's name index; the first that is not
    // Failed answers. Pending while the index is not there.
    const shared_ptr<ClientScript>& FindTriggerScript(const LoadResult*& status, std::int32_t type, std::uint32_t id,
                                                      std::int32_t category);
    // Inserts (replacing an entry of the id), evicting the least recently used beyond the capacity.
    void Insert(shared_ptr<ClientScript> script, std::uint32_t id);
    // One tick: drops the entries unused for 500 ticks that nobody else holds, oldest first.
    void Expire();
    // Drops every entry; the tick keeps counting.
    void Clear();

    bool Contains(std::uint32_t id) const;
    std::size_t GetSize() const { return m_entries.GetCount(); }
    std::int32_t GetFree() const { return m_entries.GetFree(); }
    std::uint64_t GetTick() const { return m_entries.GetTick(); }

private:
    // Script id to entry, in recency order, least recently used first; a prime bucket count above
    // the capacity.
    using Entries = config::HashLruCache<ClientScript, kCapacity, 1031>;

    std::vector<Kx5BufferRef>* m_scriptBytes;
    ScriptDefinitions* m_definitions;
    Kx5Client* m_content;
    const config::ArchiveDescriptor* m_scriptArchive;
    Entries m_entries{kCapacity};
    // The entry Get found last, which is the most recent one until the cache next changes (a call
    // repeating the same script finds it at once); null when unknown.
    Entries::Entry* m_recent = nullptr;
};

}  // namespace kor::game
