#pragma once

#include "content/kx5/LoadResult.h"
#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefinitionPolicies.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Pool of an element type of the large lists: a first block of 96 slots, each further block as big
// as all others together.
#define KOR_LARGE_DEFINITION_POOL(Type) KOR_OBJECT_POOL_TRAITS(Type, 96, true)

namespace kor::config {

class DefinitionManager;

// A cache of objects derived from a list's definitions (models, animation resources), as far as the
// list drives it: emptied with the list and aged with it.
class DerivedObjectCache {
public:
    virtual ~DerivedObjectCache() = default;
    virtual void Clear() = 0;
    virtual void Age(std::uint32_t ticks) = 0;
};

// The list of one of the large definition types (items, NPCs, scenery, sequences) over its element
// type T: one caching policy of T (1, 2 or 3; another kind gives none), the derived-object caches
// and a preparation step run on every newly decoded definition before a policy keeps it. Lookups go
// through the typed Get and Fetch below. Main thread only.
template <class T>
class LargeDefinitionList : public DefinitionList {
public:
    struct Setup {
        std::int32_t policy = 2;
        std::int32_t lruCapacity = 0;
        DefinitionManager* manager = nullptr;
        bool fullContent = true;
    };

    LargeDefinitionList(const GameRecord* game, const LanguageRecord* language, Kx5Client& content,
                        const ArchiveDescriptor& archive, const TypeDescriptor& type, const Setup& setup)
        : DefinitionList(game, language, content, archive, type), m_manager(setup.manager),
          m_fullContent(setup.fullContent)
    {
        if (InstallDefinitionPolicy<T>(*this, setup.policy, setup.lruCapacity))
            m_typed = GetPolicyOf<T>();
    }

    // The policy's clear, then every derived-object cache.
    void Clear() override
    {
        DefinitionList::Clear();
        for (const auto& cache : m_caches)
            cache->Clear();
    }
    // The policy's age, then every derived-object cache by the same ticks.
    void Age(std::uint32_t ticks) override
    {
        DefinitionList::Age(ticks);
        for (const auto& cache : m_caches)
            cache->Age(ticks);
    }

    // The definition of id (Ready), or the empty handle with Pending or Failed; as the policy's Get.
    // An id whose definition is being prepared (a lookup from its own preparation, directly or
    // through others) answers Failed. Without a policy: Failed.
    const shared_ptr<T>& Get(std::int32_t id, const LoadResult** status = nullptr)
    {
        if (!m_preparing.empty() && IsPreparing(id)) [[unlikely]] {
            SetStatus(status, LoadResult::Failed());
            return EmptyDefinitionHandle<T>();
        }
        if (!m_typed) [[unlikely]] {
            SetStatus(status, LoadResult::Failed());
            return EmptyDefinitionHandle<T>();
        }
        return m_typed->Get(id, status);
    }
    // A definition not kept by the policy (policy 2), else the empty handle; returns out.
    shared_ptr<T>& Fetch(shared_ptr<T>& out, std::int32_t id)
    {
        if (!m_typed || IsPreparing(id)) {
            out = EmptyDefinitionHandle<T>();
            return out;
        }
        return m_typed->Fetch(out, id);
    }

    // The policies' acceptance: the type's preparation with the id marked as under preparation.
    const LoadResult& AcceptDefinition(const shared_ptr<Definition>& definition) final
    {
        const shared_ptr<T> typed(definition, static_cast<T*>(definition.Get()));
        m_preparing.push_back(typed->GetId());
        const LoadResult& result = Prepare(typed);
        m_preparing.pop_back();
        return result;
    }

    // Takes a derived-object cache (destroyed with the list); cleared and aged after the policy, in
    // the order added.
    template <class Cache>
    Cache& AddObjectCache(std::unique_ptr<Cache> cache)
    {
        Cache& added = *cache;
        m_caches.push_back(std::move(cache));
        return added;
    }

    DefinitionCachePolicy<T>* GetTypedPolicy() const { return m_typed; }
    DefinitionManager* GetManager() const { return m_manager; }
    bool HasFullContent() const { return m_fullContent; }
    // Definitions decoded from now on follow the flag; the caller clears what was decoded before.
    void SetFullContent(bool full) override { m_fullContent = full; }
    bool IsPreparing(std::int32_t id) const
    {
        return std::find(m_preparing.begin(), m_preparing.end(), id) != m_preparing.end();
    }

protected:
    // Finishes a newly decoded definition before a policy keeps it; only Ready keeps it. May call Get
    // of this list. Standard: Ready.
    virtual const LoadResult& Prepare(const shared_ptr<T>&) { return LoadResult::Ready(); }

private:
    DefinitionCachePolicy<T>* m_typed = nullptr;
    DefinitionManager* m_manager;
    bool m_fullContent;
    std::vector<std::unique_ptr<DerivedObjectCache>> m_caches;
    // Ids whose preparation is running, innermost last.
    std::vector<std::int32_t> m_preparing;
};

}  // namespace kor::config
