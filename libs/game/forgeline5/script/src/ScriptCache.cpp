/*
 * Turns raw script bytes into decoded scripts on demand and keeps them by id, so that a script is
 * decoded again only after its entry has gone. A trigger is first resolved to a script id through
 * name keys in the archive index, then goes through the same lookup. Results come back as a handle
 * plus a status, and the handle is empty unless the status is ready. m_recent points into
 * m_entries, so whatever inserts, ages or clears entries must reset it first.
 */
#include "game/forgeline5/script/ScriptCache.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "core/io/ByteReader.h"

namespace kor::game {

namespace {

const shared_ptr<ClientScript>& EmptyScript()
{
    // Static because callers get a reference, which must outlive the call.
    static const shared_ptr<ClientScript> empty;
    return empty;
}

}  // namespace

ScriptCache::ScriptCache(std::vector<Kx5BufferRef>* scriptBytes, ScriptDefinitions* definitions, Kx5Client* content,
                         const config::ArchiveDescriptor* scriptArchive)
    : m_scriptBytes(scriptBytes), m_definitions(definitions), m_content(content), m_scriptArchive(scriptArchive)
{
}

ScriptCache::~ScriptCache() = default;

const shared_ptr<ClientScript>& ScriptCache::Get(const LoadResult*& status, std::uint32_t id)
{
    if (m_recent && m_recent->key == id) {
        // Already the most recent: only its stamp changes.
        m_recent->lastUse = m_entries.GetTick();
        status = &LoadResult::Ready();
        return m_recent->handle;
    }
    if (Entries::Entry* found = m_entries.FindWithTouch(id)) {
        m_recent = found;
        status = &LoadResult::Ready();
        return found->handle;
    }
    // Failed stands until decoding succeeds, so the early returns below need not set it. Nothing
    // is stored for a failure, and the next request tries again.
    status = &LoadResult::Failed();
    if (!m_scriptBytes || id >= m_scriptBytes->size())
        return EmptyScript();
    Kx5BufferRef& file = (*m_scriptBytes)[id];
    if (!file || file->IsEmpty())
        return EmptyScript();
    // An earlier decode left the position where its reader stopped.
    file->SetReadPosition(0);
    io::ByteReader reader(file->Span());
    auto script = MakeShared<ClientScript>(static_cast<std::int32_t>(id));
    const LoadResult& decoded = script->Decode(reader, m_definitions);
    file->SetReadPosition(reader.Position());
    if (!decoded.IsReady())
        return EmptyScript();
    status = &LoadResult::Ready();
    m_recent = nullptr;
    return m_entries.Insert(script, id);
}

const shared_ptr<ClientScript>& ScriptCache::FindTriggerScript(const LoadResult*& status, std::int32_t type,
                                                               std::uint32_t id, std::int32_t category)
{
    status = &LoadResult::Failed();
    // Only the low ten bits of the type count: 1029 gives the same key part as 5. With id 3 the
    // first key is 3 << 10 | 5 = 3077.
    const auto low = static_cast<std::uint32_t>(type) & 0x3FF;
    std::uint32_t keys[3];
    std::uint32_t keyCount = 0;
    if (id <= kMaxTriggerId)
        keys[keyCount++] = id << 10 | low;
    // Widened to 64 bits so that the sum cannot overflow. Category -1 gives 0xFFFF, the same
    // number as the general key below.
    const std::int64_t categoryKey = static_cast<std::int64_t>(category) + 0x10000;
    if (categoryKey >= 0 && categoryKey <= kMaxTriggerId)
        keys[keyCount++] = static_cast<std::uint32_t>(categoryKey) << 10 | low;
    keys[keyCount++] = 0xFFFFu << 10 | low;
    if (id > kMaxTriggerId || !m_content || !m_scriptArchive)
        return EmptyScript();
    for (std::uint32_t i = 0; i < keyCount; ++i) {
        const Kx5ArchiveIndex* index = nullptr;
        const LoadResult& ready = m_content->GetArchiveIndex(index, *m_scriptArchive);
        // Stops here instead of trying a broader key, since the specific one may still match once
        // the index is there.
        if (ready.IsPending()) {
            status = &LoadResult::Pending();
            return EmptyScript();
        }
        if (!ready.IsReady() || !index)
            return EmptyScript();
        std::int32_t group = -1;
        if (!index->FindByNameKey(group, static_cast<std::int32_t>(keys[i])).IsReady() || group < 0)
            continue;
        const shared_ptr<ClientScript>& script = Get(status, static_cast<std::uint32_t>(group));
        // A script that fails to load gives way to the next, broader key.
        if (!status->IsFailed())
            return script;
    }
    status = &LoadResult::Failed();
    return EmptyScript();
}

void ScriptCache::Insert(shared_ptr<ClientScript> script, std::uint32_t id)
{
    m_recent = nullptr;
    m_entries.Insert(script, id);
}

void ScriptCache::Expire()
{
    m_recent = nullptr;
    m_entries.Age(static_cast<std::uint32_t>(kExpiryTicks));
}

void ScriptCache::Clear()
{
    m_recent = nullptr;
    m_entries.Clear();
}

bool ScriptCache::Contains(std::uint32_t id) const
{
    bool found = false;
    // Avoids FindWithTouch, so asking does not count as a use.
    m_entries.ForEachOldestFirst([&](const Entries::Entry& entry) { found = found || entry.key == id; });
    return found;
}

}  // namespace kor::game
