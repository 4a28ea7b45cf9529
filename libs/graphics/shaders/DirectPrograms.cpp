/*
 * Asks the program cache for the program of two texts and a layout, requesting an asynchronous
 * build, and stores the result in the caller's pointer.
 */
#include "graphics/shaders/DirectPrograms.h"

#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/ShaderProgramCache.h"

namespace kor::graphics {

kor::shared_ptr<render::ShaderProgram_OGL>& GetOrBuildProgram(render::ShaderProgramCache& cache,
                                                              kor::shared_ptr<render::ShaderProgram_OGL>& out,
                                                              std::string_view vertexText,
                                                              std::string_view fragmentText,
                                                              const render::VertexLayout& layout)
{
    out = cache.FindOrBuild(vertexText, fragmentText, layout, render::ProgramBuildFlag_Async);
    // This refers to the caller's own variable, not to a cache entry, so it is valid as long as
    // that variable.
    return out;
}

}  // namespace kor::graphics
