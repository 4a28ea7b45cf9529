/*
 * Tells whether the loaded archive index has a file for a definition id; negative ids pass, and
 * without a loaded index the answer is false.
 */
#include "game/forgeline5/config/DefinitionCachePolicy.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"

namespace kor::config {

bool DefinitionCachePolicyBase::Exists(std::int32_t id)
{
    if (id < 0)
        return true;
    const GroupAndFile where = SplitDefinitionId(m_type, id);
    const Kx5ArchiveIndex* index = m_content.FindLoadedIndex(m_archive);
    return index && index->IsFileValid(where.group, where.file);
}

}  // namespace kor::config
