/*
 * Brings up the definition lists through a state machine that moves by at most one state per
 * Update. It makes the archive loaders, creates each list once the index of its archive has
 * arrived, counts the work, waits for the remaining indexes and the loaders, then steps the lists
 * until they are loaded and ages them from then on. The loaders run beside this in every state.
 * The manager owns the lists, while the tables by type and by variable domain are plain pointers
 * into them and must be cleared whenever the lists go. Reset returns to the first state.
 */
#include "game/forgeline5/config/DefinitionManager.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "content/kx5/Kx5MasterIndex.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveLoaders.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/CreateDefinitionList.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"

#include <string>

// Sections: construction and handlers; Update and its states; ArchiveIndexesReady; GetProgress;
// Reset.
namespace kor::config {

namespace {

// The lists of the configuration archive, in the order state 1 makes them.
constexpr std::int32_t kArchiveTwoTypes[] = {11, 41, 40, 5,  69, 66, 67, 62, 65, 61, 60, 80, 32, 1,
                                             4,  46, 72, 3,  36, 34, 35, 77, 31, 29, 76, 33, 83};

// The archives whose reference tables state 3 waits for; the second row only for a full load.
constexpr std::uint32_t kNeededArchives[] = {2, 57, 16, 17, 18, 19, 20, 21, 22, 28, 13, 58, 59};
constexpr std::uint32_t kFullLoadArchives[] = {12, 3, 8, 24, 27, 29, 26, 65};

// A list of a type whose definition class has no list kind yet (items):
// counted and loaded at once, holding nothing.
class EmptyDefinitionList final : public DefinitionList {
public:
    using DefinitionList::DefinitionList;
    // No policy is adopted for this list, so every call that the base class passes to its policy
    // has to be overridden here.
    void SetCapacity(std::int32_t) override {}
    const LoadResult& LoadStep() override { return LoadResult::Ready(); }
    void Clear() override {}
    void Age(std::uint32_t) override {}
    bool IsLoaded() override { return true; }
    // Reports the same sum that CountWork adds for the list, so its share of the progress is
    // complete at once.
    std::int32_t Progress() override { return GetDefinitionCount() + GetGroupCount(); }
};

const shared_ptr<VarType>& EmptyVarType()
{
    // Callers get a reference to a handle, so the empty one needs static storage.
    static const shared_ptr<VarType> empty;
    return empty;
}

}  // namespace

DefinitionManager::DefinitionManager(Kx5Client& content, const LanguageRecord* language, const GameRecord* game,
                                     std::uint8_t, game::ClientVarStore*, std::vector<std::int32_t> policies,
                                     bool fullLoad, std::uint32_t ticksPerSecond)
    : m_content(content), m_language(language), m_game(game), m_policies(std::move(policies)), m_fullLoad(fullLoad),
      m_ticksPerSecond(ticksPerSecond)
{
    // Padding to the full number of types lets the policies be indexed by type without a bounds
    // check. The added zeros mean that no list of that type is made.
    m_policies.resize(kConfigTypeCount, 0);
    MakeValueTypeHandlers();
    MakeScriptVarTypes();
    MakeVarDomains();
    MakeCompareOperators();
}

DefinitionManager::~DefinitionManager()
{
    // Loaders first: they point into the manager.
    m_loaders.clear();
    // These hold plain pointers to the lists, so they are emptied before the lists are freed. The
    // variable domains are freed after the lists because MakeList hands the lists pointers to
    // them.
    m_work.clear();
    m_byType.clear();
    for (auto& list : m_lists)
        list.reset();
    FreeValueTypeHandlers();
    FreeScriptVarTypes();
    FreeVarDomains();
    FreeCompareOperators();
}

// Handlers are keyed by the address of the descriptor, so a lookup must use the same object and
// not an equal copy. Registering an archive again replaces its handler. Since MakeLoaders looks
// the handlers up, they must be registered before the Update that leaves the first state.
void DefinitionManager::RegisterArchiveHandler(const ArchiveDescriptor& archive, ArchiveHandler&& handler)
{
    ArchiveHandler& entry = m_handlers[&archive];
    entry.ordered = handler.ordered;
    entry.onGroup = std::move(handler.onGroup);
    entry.onFinished = std::move(handler.onFinished);
    // A callback that was moved from may still hold something, so both are emptied explicitly.
    handler.onGroup = nullptr;
    handler.onFinished = nullptr;
}

ArchiveHandler* DefinitionManager::GetArchiveHandler(const ArchiveDescriptor& archive)
{
    const auto found = m_handlers.find(&archive);
    return found == m_handlers.end() ? nullptr : &found->second;
}

// Null covers a type out of range, a type whose list is not made yet or is turned off, and the
// time before the first Update, when the table is still empty.
DefinitionList* DefinitionManager::GetList(std::int32_t configType) const
{
    if (configType < 0 || static_cast<std::size_t>(configType) >= m_byType.size())
        return nullptr;
    return m_byType[static_cast<std::size_t>(configType)];
}

const DefaultsRecord* DefinitionManager::GetDefaultsRecord(std::int32_t file) const
{
    if (file < 0 || static_cast<std::size_t>(file) >= m_defaults.size())
        return nullptr;
    return m_defaults[static_cast<std::size_t>(file)].get();
}

// Replacing a record frees the old one, so pointers from GetDefaultsRecord do not survive this. A
// record with a file number out of range is destroyed here. Reset leaves the stored records in
// place.
void DefinitionManager::SetDefaultsRecord(std::int32_t file, std::unique_ptr<DefaultsRecord> record)
{
    if (file >= 0 && static_cast<std::size_t>(file) < m_defaults.size())
        m_defaults[static_cast<std::size_t>(file)] = std::move(record);
}

// ---- Update

void DefinitionManager::Update()
{
    // The index moves on only when the loader stays, because erasing shifts the next loader into
    // the same place.
    for (std::size_t i = 0; i < m_loaders.size();) {
        // Hold the loader while it steps: nothing it calls may drop it under itself.
        const shared_ptr<ArchiveLoader> loader = m_loaders[i];
        if (loader->Step())
            m_loaders.erase(m_loaders.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    if (m_loaders.empty())
        m_loaders.shrink_to_fit();

    // Loaders are stepped before the state, so those made in the first state take their first step
    // in the next Update.
    switch (m_state) {
    case kStart:
        MakeLoaders();
        m_byType.assign(kConfigTypeCount, nullptr);
        m_creationOrder.clear();
        m_state = kCreateLists;
        core::Logger::Get().Write("definitions: making lists", kLogInfo);
        break;
    case kCreateLists:
        CreateLists();
        break;
    case kCountWork:
        CountWork();
        break;
    case kWaitIndexes:
        // The index check stands first so that it runs, and keeps requesting indexes, while
        // loaders are still busy.
        if (ArchiveIndexesReady() && m_loaders.empty()) {
            m_state = kLoaded;
            // The cast gives null for a domain whose policy is of another kind or missing, so
            // users of this table must allow for null entries.
            for (std::size_t domain = 0; domain < m_varPolicies.size(); ++domain)
                m_loadedVarTables[domain] = dynamic_cast<SparseDefinitionTable<VarType>*>(m_varPolicies[domain]);
            core::Logger::Get().Write("definitions: archives ready, loading lists", kLogInfo);
        }
        break;
    case kLoaded:
        StepLoaded();
        break;
    default:
        break;
    }
}

void DefinitionManager::MakeLoaders()
{
    // Loaders that could not be made are left out, so the count taken at the end covers only real
    // ones.
    auto add = [this](shared_ptr<ArchiveLoader> loader) {
        if (loader)
            m_loaders.push_back(std::move(loader));
    };
    auto handlerOf = [this](const ArchiveDescriptor* archive) {
        return archive ? GetArchiveHandler(*archive) : nullptr;
    };
    if (m_fullLoad) {
        if (const ArchiveDescriptor* a = GetArchiveGlobal(12))
            add(MakeArchiveGroupLoader(*this, *a, &m_scriptBytes, nullptr));
        if (const ArchiveDescriptor* a = GetArchiveGlobal(3))
            add(MakeArchiveFileLoader(*this, *a, &m_interfaceFiles, nullptr));
        if (const ArchiveDescriptor* a = GetArchiveGlobal(49))
            add(MakeArchiveFileLoader(*this, *a, &m_fileArchive49, nullptr));
        if (const ArchiveDescriptor* a = GetArchiveGlobal(24))
            add(MakeArchiveFileLoader(*this, *a, &m_quickChatFiles, nullptr));
        if (const ArchiveDescriptor* a = GetArchiveGlobal(60))
            add(MakeArchiveGroupLoader(*this, *a, nullptr, handlerOf(a)));
        if (const ArchiveDescriptor* a = GetArchiveGlobal(65))
            add(MakeArchiveFileLoader(*this, *a, nullptr, handlerOf(a)));
        if (const ArchiveDescriptor* a = GetArchiveGlobal(66))
            add(MakeArchiveGroupLoader(*this, *a, nullptr, handlerOf(a)));
    }
    if (const ArchiveDescriptor* a = GetArchiveGlobal(61))
        add(MakeArchiveGroupLoader(*this, *a, nullptr, handlerOf(a)));
    const ArchiveDescriptor* first = GetArchiveGlobal(58);
    const ArchiveDescriptor* second = GetArchiveGlobal(59);
    // The pair is loaded together or not at all, and only the handler of the first archive is
    // used.
    if (first && second)
        add(MakePairedArchiveLoader(*this, *first, *second, handlerOf(first)));
    if (const ArchiveDescriptor* a = GetArchiveGlobal(62))
        add(MakeAnimGraphLoader(*this, *a));
    if (const ArchiveDescriptor* a = GetArchiveGlobal(28))
        add(MakeDefaultsFileLoader(*this, *a));
    // GetProgress adds the share of the files only when this has reached 0. Reset sets it to -1 so
    // that a manager without loaders does not look as if all of them had reported.
    m_loadersUnreported = static_cast<std::int32_t>(m_loaders.size());
}

// The index of the archive must already be loaded, because the list takes its counts from it while
// being constructed.
void DefinitionManager::MakeList(std::int32_t type, const ArchiveDescriptor& archive)
{
    DefinitionListExtras extras;
    extras.manager = this;
    const std::int32_t domainId = GetVarDomainOfConfigType(type);
    if (domainId >= 0) {
        extras.domain = VarDomain::ById(domainId);
        extras.domainReportsIds = extras.domain && extras.domain->Reports();
    }
    const TypeDescriptor& descriptor = GetTypeDescriptor(type);
    std::unique_ptr<DefinitionList> list = CreateDefinitionList(type, m_policies[static_cast<std::size_t>(type)],
                                                                m_game, m_language, m_content, archive, descriptor,
                                                                extras);
    if (!list)
        list = std::make_unique<EmptyDefinitionList>(m_game, m_language, m_content, archive, descriptor);
    // This pointer belongs to the list, so it must be cleared before the list is freed, as Reset
    // does.
    if (domainId >= 0 && static_cast<std::size_t>(domainId) < m_varPolicies.size())
        m_varPolicies[static_cast<std::size_t>(domainId)] = list->GetPolicyOf<VarType>();
    // Together with SetSequenceLoaders this makes the order irrelevant: lists already made get the
    // loaders there, and later ones get them here.
    if (auto* sequences = dynamic_cast<SeqTypeList*>(list.get()))
        sequences->GetResources().SetLoaders(m_sequenceLoaders);
    // The plain pointer has to be taken before the move, which leaves the local one empty.
    m_byType[static_cast<std::size_t>(type)] = list.get();
    m_lists[static_cast<std::size_t>(type)] = std::move(list);
    m_creationOrder.push_back(type);
}

void DefinitionManager::SetSequenceLoaders(SequenceLoaders* loaders)
{
    m_sequenceLoaders = loaders;
    for (const std::unique_ptr<DefinitionList>& list : m_lists) {
        if (auto* sequences = dynamic_cast<SeqTypeList*>(list.get()))
            sequences->GetResources().SetLoaders(loaders);
    }
}

// Runs once per Update until every wanted list exists. Lists already made are skipped, so each
// pass only adds those whose archive index has arrived since.
void DefinitionManager::CreateLists()
{
    if (!m_masterIndexSeen) {
        const Kx5MasterIndex* master = nullptr;
        if (m_content.GetMasterIndex(master).IsReady()) {
            // The result is ignored: the call serves to request the other indexes early, while the
            // lists are still being made.
            ArchiveIndexesReady();
            m_masterIndexSeen = true;
        }
    }
    const Kx5ArchiveIndex* index = nullptr;
    const ArchiveDescriptor* configArchive = GetArchiveGlobal(2);
    // While the index of archive 2 is missing, allMade is false from the start, but the lists with
    // archives of their own can still be made below.
    bool allMade = configArchive && m_content.GetArchiveIndex(index, *configArchive).IsReady();
    if (allMade) {
        for (std::int32_t type : kArchiveTwoTypes)
            if (!m_lists[static_cast<std::size_t>(type)] && m_policies[static_cast<std::size_t>(type)] != 0)
                MakeList(type, *configArchive);
    }

    struct OwnArchive {
        std::int32_t type;
        std::uint32_t archive;
    };
    // Pairs of config type and archive, handled in this order. The entry with type -1 makes no
    // list from an archive; it marks the point where the two quick chat lists are created.
    constexpr OwnArchive kOwnArchives[] = {{8, 17}, {10, 19}, {-1, 0}, {13, 21}, {6, 16},
                                           {9, 18}, {12, 20}, {26, 22}, {85, 57}};
    for (const OwnArchive& own : kOwnArchives) {
        if (own.type < 0) {
            if (!m_quickChatCategories)
                m_quickChatCategories = std::make_unique<QuickChatCategoryList>(&m_quickChatFiles);
            if (!m_quickChatPhrases)
                m_quickChatPhrases = std::make_unique<QuickChatPhraseList>(&m_quickChatFiles);
            continue;
        }
        const auto slot = static_cast<std::size_t>(own.type);
        if (m_lists[slot] || m_policies[slot] == 0)
            continue;
        const ArchiveDescriptor* archive = GetArchiveGlobal(own.archive);
        // One missing index only keeps the state from ending, and the other lists go on. A type
        // with a nonzero policy therefore holds this state until its archive is registered and its
        // index is ready.
        if (!archive || !m_content.GetArchiveIndex(index, *archive).IsReady()) {
            allMade = false;
            // The achievement archive ends the step while its table is missing.
            if (own.archive == 57)
                return;
            continue;
        }
        // Sequences need the list of type 77 first.
        if (own.type == 12 && !m_lists[77]) {
            // Type 77 comes from archive 2, so it may be missing only because that index is late;
            // the next pass tries again. A nonzero policy for type 12 needs one for type 77 too,
            // or this state does not end.
            allMade = false;
            continue;
        }
        MakeList(own.type, *archive);
    }
    if (allMade) {
        m_state = kCountWork;
        core::Logger::Get().Write("definitions: " + std::to_string(m_creationOrder.size()) + " lists made",
                                  kLogInfo);
    }
}

void DefinitionManager::CountWork()
{
    // The copy keeps the null entries for types without a list, so every loop over it has to skip
    // them.
    m_work = m_byType;
    // Definitions plus groups is the unit in which the total is kept. It is added to the old
    // value, which relies on Reset having set it to 0 before a second load.
    for (DefinitionList* list : m_work)
        if (list)
            m_workTotal += list->GetDefinitionCount() + list->GetGroupCount();
    m_state = kWaitIndexes;
    core::Logger::Get().Write("definitions: waiting for archive indexes", kLogInfo);
}

void DefinitionManager::StepLoaded()
{
    if (!m_work.empty()) {
        // Recounted from zero on each pass, because Progress gives the whole amount done by a list
        // and not what the last step added.
        m_workDone = 0;
        bool stepped = false;
        for (DefinitionList* list : m_work) {
            if (!list)
                continue;
            if (!list->IsLoaded()) {
                list->LoadStep();
                stepped = true;
            }
            m_workDone += list->Progress();
        }
        // The work is dropped only in a pass where no list needed a step, so the final progress of
        // each list has been summed by then. Ageing starts with the Update after that.
        if (!stepped) {
            m_work.clear();
            m_work.shrink_to_fit();
            LogCounts();
        }
        return;
    }
    for (DefinitionList* list : m_byType)
        if (list)
            list->Age(2000);
}

void DefinitionManager::LogCounts() const
{
    std::string line = "definitions loaded:";
    for (std::size_t type = 0; type < m_byType.size(); ++type)
        if (m_byType[type])
            line += " " + std::to_string(type) + "=" + std::to_string(m_byType[type]->GetDefinitionCount());
    line += "; scripts " + std::to_string(m_scriptBytes.size());
    core::Logger::Get().Write(line, kLogInfo);
}

// ---- ArchiveIndexesReady

bool DefinitionManager::CheckArchiveIndex(std::uint32_t archiveId, bool first)
{
    // Returns true once the archive needs no more waiting. It uses the status bytes without a null
    // check, so they must have been made before the call.
    const ArchiveDescriptor* archive = GetArchiveGlobal(archiveId);
    // An archive the client did not register is not waited for.
    if (!archive || archiveId >= m_archiveStatus->GetCount())
        return true;
    std::uint8_t& status = (*m_archiveStatus)[archiveId];
    // On the first pass every needed archive is marked for a request, whatever its byte held
    // before.
    if (first)
        status = FetchStatusBytes::Make(FetchStatusBytes::kToRequest, FetchStatusBytes::CountdownOf(status));
    switch (FetchStatusBytes::StateOf(status)) {
    case FetchStatusBytes::kNothing:
        return false;
    case FetchStatusBytes::kSettled:
        return true;
    case FetchStatusBytes::kWaiting:
        // Spaces out the requests. After a failed request with an interval of 3, the next three
        // calls count 3 down to 0 and return false, and the fourth asks again.
        if (FetchStatusBytes::CountdownOf(status) > 0) {
            status = FetchStatusBytes::Make(FetchStatusBytes::kWaiting, FetchStatusBytes::CountdownOf(status) - 1u);
            return false;
        }
        break;
    case FetchStatusBytes::kToRequest:
        break;
    }
    if (m_content.IsArchiveReady(*archive).IsReady()) {
        // Settled archives are not asked for again, and Reset keeps the status bytes, so this
        // holds for a second load as well.
        status = FetchStatusBytes::Make(FetchStatusBytes::kSettled);
        return true;
    }
    status = FetchStatusBytes::Make(FetchStatusBytes::kWaiting, m_archiveStatus->GetRetryInterval());
    return false;
}

bool DefinitionManager::ArchiveIndexesReady()
{
    bool first = false;
    if (!m_archiveStatus) {
        const Kx5MasterIndex* master = nullptr;
        // The status bytes are sized by the highest archive id, so no archive can be asked for
        // before the master index is there.
        if (!m_content.GetMasterIndex(master).IsReady() || !master)
            return false;
        const std::int32_t highest = master->GetHighestArchiveId();
        // A highest id of 65 gives 66 bytes. With no archives there are none, and every check then
        // counts as done.
        m_archiveStatus = std::make_unique<FetchStatusBytes>(
            static_cast<std::size_t>(highest < 0 ? 0 : highest + 1), m_ticksPerSecond);
        first = true;
    }
    bool result = true;
    // The check stands before result so that it runs for each archive; the other way round, the
    // first missing index would stop the requests for those after it.
    for (std::uint32_t archive : kNeededArchives)
        result = CheckArchiveIndex(archive, first) && result;
    if (m_fullLoad)
        for (std::uint32_t archive : kFullLoadArchives)
            result = CheckArchiveIndex(archive, first) && result;
    return result;
}

// ---- GetProgress

float DefinitionManager::GetProgress() const
{
    // The states share one scale: 1 at the start, 1 to 11 while lists are made, 11 while waiting
    // and 11 to 45 while they load. With 50 of 100 done in the last part it is 11 + 17 = 28.
    float base = 0.0f;
    switch (m_state) {
    case kStart:
        base = 1.0f;
        break;
    case kCreateLists:
    case kCountWork:
        if (!m_byType.empty()) {
            std::size_t made = 0;
            // Measured against all type slots, including types that get no list, so this part
            // usually ends below 11. It returns directly, without the share of the loaders.
            for (const DefinitionList* list : m_byType)
                made += list != nullptr;
            return 1.0f + 10.0f * static_cast<float>(made) / static_cast<float>(m_byType.size());
        }
        base = 1.0f;
        break;
    case kWaitIndexes:
        base = 11.0f;
        break;
    case kLoaded:
        if (m_work.empty())
            base = 45.0f;
        else if (m_workTotal != 0)
            base = 11.0f + 34.0f * static_cast<float>(m_workDone) / static_cast<float>(m_workTotal);
        else
            base = 11.0f;
        break;
    default:
        break;
    }
    // The files add up to 30 more, so 75 is reached when both lists and files are done. Checking
    // the total avoids a division by zero.
    if (m_loadersUnreported == 0 && m_filesTotal != 0)
        base += 30.0f * static_cast<float>(m_filesDone) / static_cast<float>(m_filesTotal);
    return base;
}

// ---- Reset

bool DefinitionManager::SetMembersContent(bool members)
{
    // An unchanged flag returns early, which spares the caches from being emptied for nothing. The
    // result tells the caller whether anything changed.
    if (members == m_membersContent)
        return false;
    m_membersContent = members;
    // Items, NPCs and scenery: restricted definitions decode differently under the new flag.
    for (std::int32_t type : {10, 9, 6}) {
        if (DefinitionList* list = GetList(type)) {
            list->SetFullContent(members);
            list->Clear();
        }
    }
    return true;
}

// Returns to the first state and frees what was loaded, so every list pointer handed out before
// becomes invalid. The registered handlers, policies, sequence loaders and defaults records stay
// for the next load.
void DefinitionManager::Reset()
{
    m_state = kStart;
    m_loadedVarTables.fill(nullptr);
    m_filesTotal = m_filesDone = 0;
    m_workTotal = m_workDone = 0;
    m_work.clear();
    // Unfinished loaders would write into the emptied data: state 0 makes new ones.
    m_loaders.clear();
    m_loadersUnreported = -1;
    m_scriptBytes = {};
    m_interfaceFiles = {};
    m_fileArchive49 = {};
    m_quickChatFiles = {};
    // Cleared, like the loaded tables and the work list above, before the lists that own these
    // policies are freed.
    m_varPolicies.fill(nullptr);
    for (auto& list : m_lists)
        list.reset();
    // Keeps its size, so GetList goes on giving null for each type until the lists are made again.
    m_byType.assign(m_byType.size(), nullptr);
    m_quickChatCategories.reset();
    m_quickChatPhrases.reset();
}

const shared_ptr<VarType>& DefinitionManager::EmptyVarTypeHandle() { return EmptyVarType(); }

const shared_ptr<VarType>& DefinitionManager::GetVarTypeByPolicy(const VarDomain* domain, std::int32_t id)
{
    // Before the loaded state every id gives the empty handle, even if the list of its domain
    // already exists.
    if (m_state != kLoaded || !domain)
        return EmptyVarTypeHandle();
    // The cast to unsigned lets one comparison reject negative ids too: -1 becomes 4294967295.
    const auto domainId = static_cast<std::uint32_t>(domain->GetId());
    DefinitionCachePolicy<VarType>* policy = domainId < m_varPolicies.size() ? m_varPolicies[domainId] : nullptr;
    return policy ? policy->Get(id) : EmptyVarTypeHandle();
}

}  // namespace kor::config
