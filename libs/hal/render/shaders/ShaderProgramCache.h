#pragma once

#include "core/SharedPtr.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/ProgramAttribute.h"
#include "hal/render/shaders/ShaderCache.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kor::render {

// The process-wide cache of built programs: two requests for the same sources (and the same
// vertex layout) get the same program. Keys are program keys (the vertex hash combined with the
// fragment hash, else the compute hash); a hit also compares the texts and the layout key. Builds
// start after the entry is inserted, so a concurrent request receives the same, possibly still
// building, program. Any thread.
class ShaderProgramCache final : public HandleCache<ShaderProgram_OGL> {
public:
    explicit ShaderProgramCache(std::uint32_t initialCapacity) : HandleCache<ShaderProgram_OGL>(initialCapacity) {}

    // The compute program of source, built asynchronously where the device allows. A program
    // whose synchronous build failed is returned but no longer cached.
    kor::shared_ptr<ShaderProgram_OGL> FindOrBuildCompute(std::string_view source);
    // The program of the two sources bound to attributes (layoutKey identifies the vertex layout
    // they come from), built with flags; dropped from the cache when Build fails.
    kor::shared_ptr<ShaderProgram_OGL> FindOrBuild(std::string_view vertexSource, std::string_view fragmentSource,
                                                   std::span<const ProgramAttribute> attributes,
                                                   std::uint64_t layoutKey, std::uint8_t flags);
    // The same for a vertex layout: its attributes, keyed by its hash.
    kor::shared_ptr<ShaderProgram_OGL> FindOrBuild(std::string_view vertexSource, std::string_view fragmentSource,
                                                   const VertexLayout& layout, std::uint8_t flags);
    // Gives back the caller's reference; the last one outside the cache erases the entry and
    // destroys the program. A program the cache does not hold leaves handle untouched.
    void Release(kor::shared_ptr<ShaderProgram_OGL>& handle);
};

}  // namespace kor::render
