/*
 * Selects blend, raster and depth-stencil state for a scene draw by pointing the pipeline at
 * shared library entries.
 */
#include "graphics/view/SceneStates.h"

#include "hal/render/RenderStateLibrary.h"
#include "hal/render/state/DrawState.h"

namespace kor::graphics {

void SetScenePresets(render::DrawState& state, std::int32_t blend, std::int32_t raster, std::int32_t depthStencil)
{
    render::PipelineState* pipeline = state.GetPipelineState();
    const render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
    if (pipeline == nullptr || library == nullptr)
        return;
    // The pipeline keeps pointers into the library's arrays, so each index must name an existing
    // entry.
    pipeline->m_blend = &library->m_blendStates[blend];
    pipeline->m_raster = &library->m_rasterStates[raster];
    pipeline->m_depthStencil = &library->m_depthStencilStates[depthStencil];
}

}  // namespace kor::graphics
