/*
 * Turns a program type and a feature mask into a GuiProgram in one of two ways: building both
 * stage sources from the type table and looking them up in the program cache, or asking a shader
 * manager. Either way the result carries raw pointers for drawing, with the handle they came from
 * stored beside them, and an empty pointer means no program. Registry effects apply only to
 * programs that came through the manager.
 */
#include "graphics/ui/gui/GuiProgramSource.h"

#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/ShaderProgramCache.h"
#include "hal/render/vertex/VertexLayout.h"

#include <string>

namespace kor::graphics {

kor::shared_ptr<GuiProgram> TypeTableGuiProgramSource::GetProgram(std::uint32_t type, const FeatureMask& featureMask,
                                                                  const kor::shared_ptr<render::VertexLayout>& layout)
{
    const ProgramTypeEntry* entry = FindProgramType(type);
    if (!entry || !entry->vertex || !entry->fragment || !layout)
        return {};
    const SourceContext context = SourceContext::FromDevice();
    std::string vertex;
    std::string fragment;
    entry->vertex->BuildSource(vertex, featureMask, 0, context);
    entry->fragment->BuildSource(fragment, featureMask, 0, context);
    kor::shared_ptr<render::ShaderProgram_OGL> program =
        render::GetShaderProgramCache().FindOrBuild(vertex, fragment, *layout, 0);
    if (!program)
        return {};
    // Without this wait the program is returned whatever state its build is in.
    if (m_waitForBuilds)
        program->WaitUntilReady();
    auto result = kor::MakeShared<GuiProgram>();
    result->featureMask = featureMask;
    // Both raw pointers are read before the move below empties the handle.
    result->drawProgram = program.Get();
    result->glProgram = program.Get();
    result->owned = std::move(program);
    return result;
}

kor::shared_ptr<GuiProgram> ManagerGuiProgramSource::GetProgram(std::uint32_t type, const FeatureMask& featureMask,
                                                                 const kor::shared_ptr<render::VertexLayout>& layout)
{
    if (!layout)
        return {};
    // Build flags 0: a new program is built and finished at once (the interface uses a handful).
    ShaderManager::ProgramHandle& entry = m_manager.GetProgram(type, m_registry, featureMask, *layout, 0, 0);
    // A program that exists but is not ready is refused here, whereas the type table source can
    // return one.
    if (!entry || !entry->gl.IsReady())
        return {};
    auto result = kor::MakeShared<GuiProgram>();
    result->featureMask = featureMask;
    result->drawProgram = &entry->gl;
    result->glProgram = &entry->gl;
    result->managed = entry;
    return result;
}

void ManagerGuiProgramSource::ApplyEffects(render::DrawState& drawState, render::RenderContext& context,
                                           GuiProgram& program)
{
    if (!m_registry || !program.managed)
        return;
    // Passing a copy keeps the mask stored with the program as it was requested.
    FeatureMask mask = program.featureMask;
    m_registry->ApplyEffects(drawState, context, *program.managed, mask);
}

}  // namespace kor::graphics
