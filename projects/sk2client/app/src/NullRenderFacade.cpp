/*
 * A render facade that draws nothing: it keeps the settings, counts calls and answers with preset
 * results. Locks and releases count only while a context exists, and Shutdown ends that state.
 */
#include "sk2client/app/RenderFacade.h"

#include "heap/Assert.h"

namespace kor::render {

bool NullRenderFacade::CreateContext(const AppContextSettings& settings)
{
    // The settings are kept even when creation is set to fail.
    m_settings = settings;
    if (!m_createResult)
        return false;
    ++m_counts.contextsCreated;
    m_hasContext = true;
    return true;
}

bool NullRenderFacade::IsContextWindow(const void* view) const
{
    // A null view never matches, even if the stored window is null.
    return m_hasContext && view && view == m_settings.window;
}

void NullRenderFacade::LockContext()
{
    if (!m_hasContext)
        return;
    ++m_counts.locks;
    ++m_lockDepth;
}

void NullRenderFacade::ReleaseContext()
{
    if (!m_hasContext)
        return;
    KOR_ASSERT(m_lockDepth > 0, "context released more often than locked");
    ++m_counts.releases;
    --m_lockDepth;
}

bool NullRenderFacade::BeginFrame()
{
    if (!m_beginFrameResult)
        return false;
    ++m_counts.framesBegun;
    return true;
}

void NullRenderFacade::Shutdown()
{
    ++m_counts.shutdowns;
    m_hasContext = false;
    m_lockDepth = 0;
}

}  // namespace kor::render
