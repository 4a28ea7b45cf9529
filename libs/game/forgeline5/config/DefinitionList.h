#pragma once

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/TypeDescriptor.h"

#include <cstdint>
#include <memory>

namespace kor {
class Kx5Client;
}

namespace kor::config {

class Definition;
class DefinitionCachePolicyBase;
template <class Def> class DefinitionCachePolicy;

// The client's record of the game it serves and the interface-language record; decoders read them.
struct GameRecord;
struct LanguageRecord;

// The list of one config type: where its definitions live (archive and type descriptors, counts from
// the reference table) and the caching policy that holds them. Game code calls Get on the policy
// (GetPolicy), not through the list. Main thread only.
class DefinitionList {
public:
    // Reads the counts from the archive's reference table, which the content client must hold
    // already (lists are made once it is ready; without it the counts stay 0). With the type's
    // no-counts flag the counts stay 0 and the group count is 1. No policy yet (AdoptPolicy).
    DefinitionList(const GameRecord* game, const LanguageRecord* language, Kx5Client& content,
                   const ArchiveDescriptor& archive, const TypeDescriptor& type);
    DefinitionList(const DefinitionList&) = delete;
    DefinitionList& operator=(const DefinitionList&) = delete;
    // Destroys the policy, then the base part.
    virtual ~DefinitionList();

    // Forwarded to the policy.
    virtual void SetCapacity(std::int32_t capacity);
    virtual const LoadResult& LoadStep();
    virtual void Clear();
    virtual void Age(std::uint32_t ticks);
    virtual bool IsLoaded();
    virtual std::int32_t Progress();
    // The members-content switch of the lists whose definitions strip restricted content without
    // it (items, NPCs, scenery); nothing for the others.
    virtual void SetFullContent(bool full) { (void)full; }

    // The file of a definition id: its group and file by the type descriptor, asked of the content
    // client (GetGroup, neither kept nor waited for). Ready with out holding the file's bytes,
    // Pending after queueing, Failed when the reference table lacks the file. Never blocks.
    virtual const LoadResult& RequestFile(Kx5BufferRef& out, const ArchiveDescriptor& archive, std::int32_t id,
                                          std::uint8_t priority, std::uint8_t requestClass);
    // Called by the policies for every definition made, decoded and finished, before they store or
    // hand it out; only a definition accepted with Ready is kept. Standard: Ready.
    virtual const LoadResult& AcceptDefinition(const shared_ptr<Definition>& definition);
    // Called once by policies 2 and 3 when loading has finished. Standard: nothing.
    virtual void OnLoaded() {}

    // Takes ownership of the policy (made by the list's creator).
    void AdoptPolicy(std::unique_ptr<DefinitionCachePolicyBase> policy);
    DefinitionCachePolicyBase* GetPolicy() const { return m_policy.get(); }
    // The policy as its definition class's interface; null when the list has none or another class.
    template <class Def>
    DefinitionCachePolicy<Def>* GetPolicyOf() const
    {
        return dynamic_cast<DefinitionCachePolicy<Def>*>(m_policy.get());
    }

    // Logs once per list that a definition file could not be read (a failed extract, or bytes
    // that end inside an opcode's data); the policy then treats the file as missing.
    void ReportUnreadableFile(std::int32_t id, const char* reason);

    const GameRecord* GetGameRecord() const { return m_game; }
    const LanguageRecord* GetLanguageRecord() const { return m_language; }
    Kx5Client& GetContent() const { return m_content; }
    const ArchiveDescriptor& GetArchive() const { return m_archive; }
    const TypeDescriptor& GetType() const { return m_type; }
    std::int32_t GetDefinitionCount() const { return m_definitionCount; }
    std::int32_t GetIdLimit() const { return m_idLimit; }
    std::int32_t GetGroupCount() const { return m_groupCount; }

private:
    const GameRecord* m_game;
    const LanguageRecord* m_language;
    Kx5Client& m_content;
    const ArchiveDescriptor& m_archive;
    const TypeDescriptor& m_type;
    std::int32_t m_definitionCount = 0;
    std::int32_t m_idLimit = 0;
    std::int32_t m_groupCount = 1;
    bool m_reportedUnreadable = false;
    std::unique_ptr<DefinitionCachePolicyBase> m_policy;
};

}  // namespace kor::config
