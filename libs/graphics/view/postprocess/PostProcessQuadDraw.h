#pragma once

#include "core/SharedPtr.h"
#include "hal/render/state/DrawState.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kor {
class ContentHashCache;
}

namespace kor::render {
class QuadGeometry;
class RenderContext;
class RenderTarget_OGL;
class ShaderProgram_OGL;
class Texture_OGL;
class VertexLayout;
struct SamplerState;
}  // namespace kor::render

// The full-screen quad draws and program builds that the shared post-process passes have in
// common. Main thread.
namespace kor::graphics {

// A texture a quad draw reads: its sampler uniform and the sampler state (null: the texture's own).
struct PostQuadTexture {
    const char* samplerName = "";
    render::Texture_OGL* texture = nullptr;
    const render::SamplerState* sampler = nullptr;
};

// One draw of the quad (a 4-vertex strip) with a program over a target.
struct PostQuadDraw {
    render::ShaderProgram_OGL* program = nullptr;
    render::RenderTarget_OGL* target = nullptr;
    render::Viewport viewport;  // width 0: the whole of the target
    std::span<const PostQuadTexture> textures;
    // The constant block: uploaded through cache and bound at point 0 when the device has uniform
    // buffers, else plainConstants sets the named uniforms.
    const char* blockName = "";
    const void* constants = nullptr;
    std::uint32_t constantsSize = 0;
    ContentHashCache* cache = nullptr;
    std::function<void(render::ShaderProgram_OGL&)> plainConstants;
    // A second block of the program (the blur's own where a caller's program has two), bound at
    // secondBinding; without uniform buffers plainConstants sets its uniforms too.
    const char* secondBlockName = "";
    const void* secondConstants = nullptr;
    std::uint32_t secondConstantsSize = 0;
    ContentHashCache* secondCache = nullptr;
    std::uint32_t secondBinding = 1;
    // Preset of the depth-stencil library (6: test and writes off); clear flags before the draw.
    int depthStencilPreset = 6;
    std::uint32_t clearFlags = 0;
};

// False (nothing drawn) without a built program, a target or the quad's buffers.
bool DrawPostQuad(render::RenderContext& context, render::QuadGeometry& quad, render::VertexInputState& vertexInput,
                  const kor::shared_ptr<render::VertexLayout>& layout, const PostQuadDraw& draw);

// The program of "PostProcess.vs" and fragmentText (complete with its header) from the program
// cache. Empty when the build failed.
kor::shared_ptr<render::ShaderProgram_OGL> BuildPostQuadProgram(const std::string& fragmentText);
// The compute program of text (complete with its header); empty when the build failed.
kor::shared_ptr<render::ShaderProgram_OGL> BuildPostComputeProgram(const std::string& text);
// Waits for a program's build (it may run as a pool job) and makes it usable here; false when it
// has no linked GL program.
bool WaitForPostProgram(render::ShaderProgram_OGL& program);
// The same for each program built: a failed one is given back to the cache (its handle emptied).
// True when all of them are usable.
bool WaitForPostPrograms(std::span<kor::shared_ptr<render::ShaderProgram_OGL>> programs);
// Gives a program back to the cache (the handle is emptied).
void ReleasePostProgram(kor::shared_ptr<render::ShaderProgram_OGL>& program);
// Binds a program's uniform block to point 0 where the GL work runs (at once, or recorded for the
// render thread).
void BindPostBlock(render::RenderContext& context, std::uint32_t glProgram, std::int32_t block,
                   std::uint32_t binding = 0);
// Whether the device has uniform buffers (a GLSL 3.30 level without a device has them).
bool PostUniformBuffers();
// The fragment-stage header of the device.
std::string PostFragmentHeader();

// Sampler states of the passes: nearest and linear filtering, clamped to the edge.
const render::SamplerState& PostNearestClamp();
const render::SamplerState& PostLinearClamp();

}  // namespace kor::graphics
