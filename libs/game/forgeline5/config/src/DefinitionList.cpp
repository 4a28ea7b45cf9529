/*
 * Holds what lists of definitions have in common: the counts, taken once from the archive index
 * during construction, and the loading and caching calls, passed on to a policy object.
 * AdoptPolicy has to supply that policy before any of those calls, because they use it without a
 * null check; a subclass without a policy must override them.
 */
#include "game/forgeline5/config/DefinitionList.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"

#include <string>

namespace kor::config {

DefinitionList::DefinitionList(const GameRecord* game, const LanguageRecord* language, Kx5Client& content,
                               const ArchiveDescriptor& archive, const TypeDescriptor& type)
    : m_game(game), m_language(language), m_content(content), m_archive(archive), m_type(type)
{
    if (type.noCounts)
        return;
    const Kx5ArchiveIndex* index = content.FindLoadedIndex(archive);
    // The counts are not taken again later, so the index must be loaded before the list is made.
    if (!index)
        return;
    std::uint64_t definitions = 0;
    // Without id bits all definitions are files of the one group numbered by the type. Otherwise
    // the id holds the group above idBits and the file below.
    if (type.idBits == 0) {
        definitions = index->GetFileIdCount(static_cast<std::uint32_t>(type.typeId));
        m_idLimit = static_cast<std::int32_t>(definitions > 0x7FFFFFFF ? 0x7FFFFFFF : definitions);
    } else {
        const std::int32_t highest = index->GetHighestGroupId();
        for (std::int32_t group = 0; group <= highest; ++group)
            definitions += index->GetFileIdCount(static_cast<std::uint32_t>(group));
        m_groupCount = highest + 1;
        // One past the highest id: the last group's ids end where its span ends.
        const std::uint64_t limit =
            highest < 0 ? 0
                        : (static_cast<std::uint64_t>(highest) << type.idBits) +
                              index->GetFileIdCount(static_cast<std::uint32_t>(highest));
        // With 8 id bits, a highest group of 2 and 10 files in it, the limit is (2 << 8) + 10 =
        // 522. Groups that are not full make the definition count smaller than this, so the count
        // is no bound for ids here.
        m_idLimit = static_cast<std::int32_t>(limit > 0x7FFFFFFF ? 0x7FFFFFFF : limit);
    }
    m_definitionCount = static_cast<std::int32_t>(definitions > 0x7FFFFFFF ? 0x7FFFFFFF : definitions);
}

DefinitionList::~DefinitionList() = default;

void DefinitionList::SetCapacity(std::int32_t capacity) { m_policy->SetCapacity(capacity); }
const LoadResult& DefinitionList::LoadStep() { return m_policy->LoadStep(); }
void DefinitionList::Clear() { m_policy->Clear(); }
void DefinitionList::Age(std::uint32_t ticks) { m_policy->Age(ticks); }
bool DefinitionList::IsLoaded() { return m_policy->IsLoaded(); }
std::int32_t DefinitionList::Progress() { return m_policy->Progress(); }

const LoadResult& DefinitionList::RequestFile(Kx5BufferRef& out, const ArchiveDescriptor& archive, std::int32_t id,
                                              std::uint8_t priority, std::uint8_t requestClass)
{
    const GroupAndFile where = SplitDefinitionId(m_type, id);
    return m_content.GetGroup(out, archive, where.group, where.file, priority, requestClass, false, false);
}

const LoadResult& DefinitionList::AcceptDefinition(const shared_ptr<Definition>&) { return LoadResult::Ready(); }

void DefinitionList::AdoptPolicy(std::unique_ptr<DefinitionCachePolicyBase> policy) { m_policy = std::move(policy); }

void DefinitionList::ReportUnreadableFile(std::int32_t id, const char* reason)
{
    // One flag serves the whole list, so only the first unreadable file is logged, whatever its
    // id.
    if (m_reportedUnreadable)
        return;
    m_reportedUnreadable = true;
    core::Logger::Get().Write("definitions of config type " + std::to_string(m_type.typeId) + ": file of id " +
                                  std::to_string(id) + " " + reason + "; treated as missing (reported once)",
                              kLogWarning);
}

}  // namespace kor::config
