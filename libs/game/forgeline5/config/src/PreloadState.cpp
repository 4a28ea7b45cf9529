/*
 * Completes a preload once its settled count reaches the total, answering Pending before that and
 * then notifying the list.
 */
#include "game/forgeline5/config/PreloadState.h"

#include "game/forgeline5/config/DefinitionList.h"

namespace kor::config {

const LoadResult& PreloadState::FinishWhenSettled(DefinitionList& list)
{
    if (m_settledCount < m_totalCount)
        return LoadResult::Pending();
    m_fetchStatus.reset();
    m_state = 2;
    list.OnLoaded();
    return LoadResult::Ready();
}

}  // namespace kor::config
