#pragma once

#include "content/assets/AssetTask.h"
#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5Buffer.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/FetchStatusBytes.h"
#include "game/forgeline5/config/QuickChat.h"
#include "game/forgeline5/config/SparseDefinitionTable.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kor::game {
class ClientVarStore;
}  // namespace kor::game

namespace kor::config {

class VarDomain;
class VarType;
class ArchiveLoader;
class SequenceLoaders;

// What a subsystem registers for an archive a loader hands over group by group (or file by file).
struct ArchiveHandler {
    // Groups are handed over in the reference table's order only.
    bool ordered = false;
    // (group count, group id, file count, file index, data, context).
    std::function<void(std::int32_t, std::int32_t, std::int32_t, std::int32_t, const Kx5BufferRef&, const void*)> onGroup;
    std::function<void()> onFinished;
};

// Loads the typed game definitions at start-up: one list per config type under its caching policy,
// the archive loaders, and the process-wide variable types, domains, value-type handlers and
// comparison operators, which live from the constructor to the destructor (one manager at a time).
// Update steps it once per client tick; nothing blocks. Main thread only.
class DefinitionManager {
public:
    // Decodes one whole group of the animation graph archive into the program's graph type, which
    // this library does not know; null for an empty entry (with the reason in *error when the
    // group failed to decode).
    using AnimGraphDecoder =
        std::function<shared_ptr<AssetObject>(std::span<const std::uint8_t> group, std::string* error)>;

    enum State : std::int32_t { kStart = 0, kCreateLists = 1, kCountWork = 2, kWaitIndexes = 3, kLoaded = 4 };
    static constexpr std::int32_t kDefaultsFileCount = 8;
    static constexpr std::array<std::int32_t, kDefaultsFileCount> kDefaultsFiles{1, 3, 4, 6, 7, 9, 10, 12};

    // policies: one entry per config type (0 no list; 1, 2, 3 the caching policy); missing entries
    // count as 0. ticksPerSecond sets the retry interval of refused requests (5 ticks at 50).
    // detailFlag and varStore are not kept: the item, NPC and scenery lists start with the full
    // content (SetMembersContent changes it), and nothing here reads the variables.
    DefinitionManager(Kx5Client& content, const LanguageRecord* language, const GameRecord* game,
                      std::uint8_t detailFlag, game::ClientVarStore* varStore, std::vector<std::int32_t> policies,
                      bool fullLoad, std::uint32_t ticksPerSecond = FetchStatusBytes::kDefaultTicksPerSecond);
    DefinitionManager(const DefinitionManager&) = delete;
    DefinitionManager& operator=(const DefinitionManager&) = delete;
    virtual ~DefinitionManager();

    // Inserts or replaces the archive's handler, taking the callables.
    virtual void RegisterArchiveHandler(const ArchiveDescriptor& archive, ArchiveHandler&& handler);
    // The archive's handler, or null.
    virtual ArchiveHandler* GetArchiveHandler(const ArchiveDescriptor& archive);

    // One step of start-up (loaders, then the state), or the lists' upkeep once loaded.
    void Update();
    // Loading progress in percent (75 at the end of a full load).
    float GetProgress() const;
    // Whether every archive the definitions need has its reference table; refused ones are asked
    // again after the retry interval.
    bool ArchiveIndexesReady();
    // Drops every list, the loaded archive data and unfinished loaders; the next Update starts over.
    // Archives found ready stay settled.
    void Reset();

    // The variable definition of a domain, or the empty handle (not loaded, unknown domain or id).
    // A domain whose list is a group-file table is asked without a virtual call, its hit path
    // inline here; the other policies go through GetVarTypeByPolicy.
    const shared_ptr<VarType>& GetVarType(const VarDomain* domain, std::int32_t id)
    {
        if (domain) [[likely]] {
            const auto domainId = static_cast<std::uint32_t>(domain->GetId());
            if (domainId < m_loadedVarTables.size()) [[likely]] {
                if (SparseDefinitionTable<VarType>* table = m_loadedVarTables[domainId])
                    return table->Get(id);
            }
        }
        return GetVarTypeByPolicy(domain, id);
    }

    State GetState() const { return static_cast<State>(m_state); }
    // The list of a config type, or null.
    DefinitionList* GetList(std::int32_t configType) const;
    std::size_t GetListEntryCount() const { return m_byType.size(); }
    // The order lists were made in since the last Reset (config types).
    const std::vector<std::int32_t>& GetCreationOrder() const { return m_creationOrder; }
    QuickChatCategoryList* GetQuickChatCategories() const { return m_quickChatCategories.get(); }
    QuickChatPhraseList* GetQuickChatPhrases() const { return m_quickChatPhrases.get(); }
    std::size_t GetLoaderCount() const { return m_loaders.size(); }
    std::uint32_t GetTicksPerSecond() const { return m_ticksPerSecond; }
    bool IsFullLoad() const { return m_fullLoad; }
    // The members-content flag the item, NPC and scenery lists are made with (set at start).
    bool HasMembersContent() const { return m_membersContent; }
    // A world login's members-content flag: when it differs, the three lists take it and drop what
    // they decoded under the old one. True when it changed.
    bool SetMembersContent(bool members);
    Kx5Client& GetContent() const { return m_content; }
    // Main thread. The loaders of the sequence list's frame sets and clips, now and for every
    // sequence list made later; they must outlive the manager or be set back to null.
    void SetSequenceLoaders(SequenceLoaders* loaders);
    SequenceLoaders* GetSequenceLoaders() const { return m_sequenceLoaders; }

    // Whole-archive data the loaders fill.
    std::vector<Kx5BufferRef>& GetScriptBytes() { return m_scriptBytes; }
    std::vector<std::vector<Kx5BufferRef>>& GetInterfaceFiles() { return m_interfaceFiles; }
    std::vector<std::vector<Kx5BufferRef>>& GetFileArchive49() { return m_fileArchive49; }
    std::vector<std::vector<Kx5BufferRef>>& GetQuickChatFiles() { return m_quickChatFiles; }
    // The graph table: one entry per group of the graph archive, null where the group is empty,
    // failed to decode or no decoder was installed.
    std::map<std::int32_t, shared_ptr<AssetObject>>& GetAnimGraphs() { return m_animGraphs; }
    // Main thread, before the graph archive loads.
    void SetAnimGraphDecoder(AnimGraphDecoder decoder) { m_animGraphDecoder = std::move(decoder); }
    const AnimGraphDecoder& GetAnimGraphDecoder() const { return m_animGraphDecoder; }
    // The record of a defaults file (1, 3, 4, 6, 7, 9, 10, 12), or null until decoded.
    const DefaultsRecord* GetDefaultsRecord(std::int32_t file) const;
    void SetDefaultsRecord(std::int32_t file, std::unique_ptr<DefaultsRecord> record);

    // Loader bookkeeping.
    void AddFilesTotal(std::int32_t count) { m_filesTotal += count; }
    void CountFileDone() { ++m_filesDone; }
    void ReportLoader() { --m_loadersUnreported; }

private:
    static const shared_ptr<VarType>& EmptyVarTypeHandle();
    const shared_ptr<VarType>& GetVarTypeByPolicy(const VarDomain* domain, std::int32_t id);
    void MakeLoaders();
    void CreateLists();
    void CountWork();
    void StepLoaded();
    // Makes the list of a type on an archive; false when the type has no list kind.
    void MakeList(std::int32_t type, const ArchiveDescriptor& archive);
    bool CheckArchiveIndex(std::uint32_t archive, bool first);
    void LogCounts() const;

    Kx5Client& m_content;
    const LanguageRecord* m_language;
    const GameRecord* m_game;
    std::vector<std::int32_t> m_policies;
    bool m_fullLoad;
    bool m_membersContent = true;
    std::uint32_t m_ticksPerSecond;
    std::int32_t m_workTotal = 0;
    std::int32_t m_workDone = 0;
    bool m_masterIndexSeen = false;
    std::int32_t m_state = kStart;
    std::unordered_map<const ArchiveDescriptor*, ArchiveHandler> m_handlers;
    std::vector<DefinitionList*> m_byType;
    std::vector<DefinitionList*> m_work;
    std::array<std::unique_ptr<DefinitionList>, kConfigTypeCount> m_lists;
    std::unique_ptr<QuickChatCategoryList> m_quickChatCategories;
    std::unique_ptr<QuickChatPhraseList> m_quickChatPhrases;
    std::array<std::unique_ptr<DefaultsRecord>, 13> m_defaults;
    std::vector<Kx5BufferRef> m_scriptBytes;
    std::vector<std::vector<Kx5BufferRef>> m_interfaceFiles;
    std::vector<std::vector<Kx5BufferRef>> m_fileArchive49;
    std::vector<std::vector<Kx5BufferRef>> m_quickChatFiles;
    std::map<std::int32_t, shared_ptr<AssetObject>> m_animGraphs;
    AnimGraphDecoder m_animGraphDecoder;
    std::unique_ptr<FetchStatusBytes> m_archiveStatus;
    std::vector<shared_ptr<ArchiveLoader>> m_loaders;
    std::int32_t m_filesTotal = 0;
    std::int32_t m_filesDone = 0;
    std::int32_t m_loadersUnreported = -1;
    std::vector<std::int32_t> m_creationOrder;
    // The variable-definition policies by domain id (0 to 9), set as their lists are made.
    std::array<DefinitionCachePolicy<VarType>*, 10> m_varPolicies{};
    // Those of them that are group-file tables, set only while the state is kLoaded: an entry here
    // answers GetVarType without the state test.
    std::array<SparseDefinitionTable<VarType>*, 10> m_loadedVarTables{};
    SequenceLoaders* m_sequenceLoaders = nullptr;
};

}  // namespace kor::config
