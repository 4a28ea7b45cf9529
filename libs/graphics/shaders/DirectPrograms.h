#pragma once

#include "core/SharedPtr.h"

#include <string_view>

namespace kor::render {
class ShaderProgram_OGL;
class ShaderProgramCache;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

// The GL program of exactly these two texts (with the layout's attributes), found in the GL
// layer's program cache or built into it asynchronously where the device allows. Keys are the
// cache's own: 64-bit text hashes, with texts and layout compared on a hit, so an empty vertex
// text with different fragment texts gives different programs. A synchronous failure is dropped
// from the cache (the next request builds afresh) but still returned; an asynchronous failure stays
// cached. Fills out and returns it. Any thread.
kor::shared_ptr<render::ShaderProgram_OGL>& GetOrBuildProgram(render::ShaderProgramCache& cache,
                                                              kor::shared_ptr<render::ShaderProgram_OGL>& out,
                                                              std::string_view vertexText,
                                                              std::string_view fragmentText,
                                                              const render::VertexLayout& layout);

}  // namespace kor::graphics
