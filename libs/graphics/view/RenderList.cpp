/*
 * Builds and copies the description of one view: the constructor leaves a single opaque black
 * clear colour, and setting the view or copying a list keeps the frustum in step with the view and
 * projection stored beside it.
 */
#include "graphics/view/RenderList.h"

#include "graphics/view/FullscreenPass.h"

#include <cstring>

namespace kor::graphics {

namespace {

template <class T, std::size_t N>
void CopyElements(render::FixedVector<T, N>& to, const render::FixedVector<T, N>& from)
{
    // The copy constructor's list already holds the black clear colour; without this clear it
    // would stay in front of the copied ones.
    to.clear();
    for (const T& value : from)
        to.push_back(value);
}

}  // namespace

RenderList::RenderList()
{
    m_frustum.SetFromMatrix(m_view.view, m_view.projection);
    render::ClearColourValue black;
    black.rgba[3] = 1.0f;
    m_clearColours.push_back(black);
}

void RenderList::SetView(const ViewRecord& view)
{
    m_view = view;
    m_frustum.SetFromMatrix(m_view.view, m_view.projection);
}

void RenderList::AddPass(FullscreenPass* pass)
{
    m_passes.push_back(pass);
    // Masked to 0-31 so that the shift stays defined; type 33 would share bit 1 with type 1.
    m_passMask |= 1u << (pass->GetPassType() & 31u);
}

void RenderList::CopyFrom(const RenderList& other)
{
    // Element copies would empty the vectors they read from.
    if (&other == this)
        return;
    m_view = other.m_view;
    m_frustum = other.m_frustum;
    m_target = other.m_target;
    CopyElements(m_clearColours, other.m_clearColours);
    m_clearMask = other.m_clearMask;
    m_clearDepth = other.m_clearDepth;
    m_clearStencil = other.m_clearStencil;
    CopyElements(m_viewports, other.m_viewports);
    CopyElements(m_passes, other.m_passes);
    m_depthPrepared = other.m_depthPrepared;
    m_occlusion = other.m_occlusion;
    m_occlusionMinimumSize = other.m_occlusionMinimumSize;
    m_occlusionEnlargementLimit = other.m_occlusionEnlargementLimit;
    m_passMask = other.m_passMask;
    std::memcpy(m_clipPlaneFade, other.m_clipPlaneFade, sizeof(m_clipPlaneFade));
    m_flags = other.m_flags;
}

}  // namespace kor::graphics
