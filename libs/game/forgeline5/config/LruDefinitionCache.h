#pragma once

#include "content/kx5/Kx5Buffer.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/LruCache.h"

#include <cstdint>

namespace kor::config {

// Caching policy 1: nothing loaded up front; a definition is requested, made, decoded and cached
// the first time it is asked for, and stays in a bounded least-recently-used cache (cost 1 each)
// until pushed out or aged out. A missing file gives a cached default definition. Main thread.
template <class Def>
class LruDefinitionCache final : public DefinitionCachePolicy<Def> {
public:
    LruDefinitionCache(DefinitionList& list, Kx5Client& content, const ArchiveDescriptor& archive,
                       const TypeDescriptor& type, std::int32_t capacity)
        : DefinitionCachePolicy<Def>(list, content, archive, type), m_cache(capacity)
    {
    }

    void Clear() override { m_cache.Clear(); }
    void Age(std::uint32_t ticks) override { m_cache.Age(ticks); }
    void SetCapacity(std::int32_t capacity) override { m_cache.SetCapacity(capacity < 0 ? 0 : capacity); }

    const shared_ptr<Def>& Get(std::int32_t id, const LoadResult** status = nullptr) override
    {
        // Keys are the id sign-extended.
        const auto key = static_cast<std::uint64_t>(static_cast<std::int64_t>(id));
        if (auto* entry = m_cache.FindWithTouch(key); entry && entry->handle) {
            SetStatus(status, LoadResult::Ready());
            return entry->handle;
        }
        // -1 is the default definition (its file is missing); no other negative id names one.
        if (id < -1) {
            SetStatus(status, LoadResult::Failed());
            return EmptyDefinitionHandle<Def>();
        }
        Kx5BufferRef file;
        const LoadResult& request = this->m_list.RequestFile(file, this->m_archive, id, RequestPriority(this->m_archive), 1);
        if (request.IsPending()) {
            SetStatus(status, LoadResult::Pending());
            return EmptyDefinitionHandle<Def>();
        }
        shared_ptr<Def> definition = MakeDefinition<Def>(this->m_list, id);
        if (request.IsReady()) {
            io::ByteReader reader(file->Span());
            const LoadResult& decoded = definition->DecodeAll(reader);
            if (decoded.IsPending()) {
                SetStatus(status, LoadResult::Pending());
                return EmptyDefinitionHandle<Def>();
            }
            if (decoded.IsFailed()) {
                // An unreadable file counts as a missing one: a fresh default definition.
                this->m_list.ReportUnreadableFile(id, "ends inside an opcode's data");
                definition = MakeDefinition<Def>(this->m_list, id);
            }
        }
        file = nullptr;
        definition->PostDecode();
        const LoadResult& accepted = this->m_list.AcceptDefinition(definition);
        SetStatus(status, accepted);
        if (!accepted.IsReady())
            return EmptyDefinitionHandle<Def>();
        return m_cache.Insert(definition, key);
    }

    shared_ptr<Def>& Fetch(shared_ptr<Def>& out, std::int32_t) override
    {
        out = EmptyDefinitionHandle<Def>();
        return out;
    }

    const OrderedLruCache<Def>& GetCache() const { return m_cache; }

private:
    OrderedLruCache<Def> m_cache;
};

}  // namespace kor::config
