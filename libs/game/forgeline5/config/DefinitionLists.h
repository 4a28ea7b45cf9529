#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/LruCache.h"

#include <cstdint>
#include <vector>

namespace kor::config {

class DefinitionManager;
class VarDomain;

// An object a side cache holds (built from definitions by the definition services that fill it).
class CachedObject {
public:
    virtual ~CachedObject() = default;
};

// A list with a secondary cache of objects derived from its definitions. Clear and Age reach the
// policy first, then the cache: ageing never drops an entry held elsewhere.
template <class Cache>
class SideCacheList final : public DefinitionList {
public:
    SideCacheList(const GameRecord* game, const LanguageRecord* language, Kx5Client& content,
                  const ArchiveDescriptor& archive, const TypeDescriptor& type, std::int32_t sideCapacity,
                  std::size_t sideVectorRoom = 0)
        : DefinitionList(game, language, content, archive, type), m_sideCache(sideCapacity)
    {
        m_sideVector.reserve(sideVectorRoom);
    }

    void Clear() override
    {
        DefinitionList::Clear();
        m_sideCache.Clear();
    }
    void Age(std::uint32_t ticks) override
    {
        DefinitionList::Age(ticks);
        m_sideCache.Age(ticks);
    }

    Cache& GetSideCache() { return m_sideCache; }
    std::vector<shared_ptr<CachedObject>>& GetSideVector() { return m_sideVector; }

private:
    Cache m_sideCache;
    std::vector<shared_ptr<CachedObject>> m_sideVector;
};

using ModelSideCache = HashLruCache<CachedObject, 64, 67>;             // type 13
using SmallSideCache = HashLruCache<CachedObject, 32, 37>;             // types 46 and 72
using FixedTableSideCache = HashLruCache<CachedObject, 256, 257>;      // type 34
using RecordSideCache = HashLruCache<CachedObject, 128, 127>;          // type 36 (unbounded)
using TinySideCache = OrderedLruCache<CachedObject>;                   // type 29

// A list that keeps a pointer to the definition manager (config types 35 and 85).
class OwnerHoldingList final : public DefinitionList {
public:
    OwnerHoldingList(const GameRecord* game, const LanguageRecord* language, Kx5Client& content,
                     const ArchiveDescriptor& archive, const TypeDescriptor& type, DefinitionManager* manager)
        : DefinitionList(game, language, content, archive, type), m_manager(manager)
    {
    }
    DefinitionManager* GetManager() const { return m_manager; }

private:
    DefinitionManager* m_manager;
};

// The varbit list (config type 69): once loaded it keeps the ids of the varbits whose opcode-16 flag
// is set.
class VarBitList final : public DefinitionList {
public:
    VarBitList(const GameRecord* game, const LanguageRecord* language, Kx5Client& content,
               const ArchiveDescriptor& archive, const TypeDescriptor& type, DefinitionManager* manager)
        : DefinitionList(game, language, content, archive, type), m_manager(manager)
    {
    }
    void OnLoaded() override;

    DefinitionManager* GetManager() const { return m_manager; }
    const std::vector<std::int32_t>& GetFlaggedIds() const { return m_flaggedIds; }

private:
    DefinitionManager* m_manager;
    std::vector<std::int32_t> m_flaggedIds;
};

// The list of one variable domain (config types 60, 61, 62, 65, 66, 67 and 80): its definitions take
// the domain; once loaded, a reporting domain's list keeps the ids of its reported variables.
class VarTypeList final : public DefinitionList {
public:
    VarTypeList(const GameRecord* game, const LanguageRecord* language, Kx5Client& content,
                const ArchiveDescriptor& archive, const TypeDescriptor& type, const VarDomain* domain,
                bool reportsIds)
        : DefinitionList(game, language, content, archive, type), m_domain(domain), m_reportsIds(reportsIds)
    {
    }
    void OnLoaded() override;

    const VarDomain* GetDomain() const { return m_domain; }
    const std::vector<std::int32_t>& GetReportIds() const { return m_reportIds; }

private:
    const VarDomain* m_domain;
    bool m_reportsIds;
    std::vector<std::int32_t> m_reportIds;
};

}  // namespace kor::config
