#pragma once

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/LoadResult.h"
#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/TypeDescriptor.h"

#include <cstdint>

namespace kor {
class Kx5Client;
}

namespace kor::config {

class DefinitionList;

// The process-wide empty handle of a definition class, shared by the three policies of the class;
// never filled. Get answers a reference to it whenever it has no definition to give.
template <class Def>
const shared_ptr<Def>& EmptyDefinitionHandle()
{
    static const shared_ptr<Def> empty;
    return empty;
}

// A new definition of the class in a slot of its pool: strong count 1, weak count 2 (the object's
// self-reference). Never empty.
template <class Def>
shared_ptr<Def> MakeDefinition(DefinitionList& list, std::int32_t id)
{
    return ObjectPool<Def>::MakeShared(&list, id);
}

// Writes a lookup's status when the caller asked for it.
inline void SetStatus(const LoadResult** status, const LoadResult& value)
{
    if (status)
        *status = &value;
}

// The list-facing side of a caching policy: loading, ageing and the id test. Main thread only.
class DefinitionCachePolicyBase {
public:
    DefinitionCachePolicyBase(DefinitionList& list, Kx5Client& content, const ArchiveDescriptor& archive,
                              const TypeDescriptor& type)
        : m_list(list), m_content(content), m_archive(archive), m_type(type)
    {
    }
    DefinitionCachePolicyBase(const DefinitionCachePolicyBase&) = delete;
    DefinitionCachePolicyBase& operator=(const DefinitionCachePolicyBase&) = delete;
    virtual ~DefinitionCachePolicyBase() = default;

    virtual const LoadResult& LoadStep() { return LoadResult::Ready(); }
    // Releases the policy's hold on its definitions (those held elsewhere live on).
    virtual void Clear() = 0;
    virtual void Age(std::uint32_t ticks) = 0;
    virtual void SetCapacity(std::int32_t) {}
    virtual bool IsLoaded() { return true; }
    virtual std::int32_t Progress() { return 0; }
    // A negative id counts as present; otherwise whether the archive's reference table (when the
    // content client holds it) lists the id's file.
    virtual bool Exists(std::int32_t id);

    DefinitionList& GetList() const { return m_list; }

protected:
    DefinitionList& m_list;
    Kx5Client& m_content;
    const ArchiveDescriptor& m_archive;
    const TypeDescriptor& m_type;
};

// The lookup side for one definition class. Get is the hot path: one virtual call.
template <class Def>
class DefinitionCachePolicy : public DefinitionCachePolicyBase {
public:
    using DefinitionCachePolicyBase::DefinitionCachePolicyBase;

    // The definition's handle (Ready), or the class's empty handle with Pending (ask again on a
    // later tick) or Failed. status, when given, is written on every path. The reference stays valid
    // until the next call that changes the policy's storage (Get, Age, Clear, SetCapacity): copy it.
    virtual const shared_ptr<Def>& Get(std::int32_t id, const LoadResult** status = nullptr) = 0;
    // For walks over every id (after Exists): a definition not kept by the policy, or the empty
    // handle; returns out.
    virtual shared_ptr<Def>& Fetch(shared_ptr<Def>& out, std::int32_t id) = 0;
};

}  // namespace kor::config
