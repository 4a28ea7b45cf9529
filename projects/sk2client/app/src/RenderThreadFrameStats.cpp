/*
 * Feeds frame start and end times into a history under a lock, updating it from the second frame
 * on.
 */
#include "sk2client/app/RenderThreadFrameStats.h"

namespace kor {

void RenderThreadFrameStats::AddFrame(std::uint64_t startNs, std::uint64_t endNs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_history.BeginDraw(startNs);
    m_history.EndDraw(endNs);
    if (m_started)
        m_history.Update();
    m_started = true;
}

}  // namespace kor
