/*
 * Draws the full-screen quad for the post-process passes and looks after the programs they draw
 * with. A program comes out of the shader cache, possibly still compiling, is waited for before
 * its GL name is read, and goes back to the cache when it failed or is no longer wanted.
 * DrawPostQuad turns one PostQuadDraw into a draw state, binds its constants and textures, and
 * submits a single strip. Whether constants travel as uniform blocks or as plain uniforms is
 * decided by the device's capabilities.
 */
#include "graphics/view/postprocess/PostProcessQuadDraw.h"

#include "graphics/shaders/DirectPrograms.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/commands/RenderCommand.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/ShaderProgramCache.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexLayout.h"

namespace kor::graphics {

namespace {

constexpr std::uint32_t kQuadDrawStrip = 5;  // GL_TRIANGLE_STRIP
constexpr std::uint32_t kQuadConstantsBinding = 0;
constexpr int kQuadBlendOpaque = 0;
constexpr int kQuadRasterFilled = 3;  // filled, no culling
constexpr std::uint32_t kQuadFilterNearest = 0;
constexpr std::uint32_t kQuadFilterLinear = 8;

render::SamplerState QuadSampler(std::uint32_t filter)
{
    render::SamplerState sampler;
    sampler.filter = filter;
    return sampler;
}

// The first colour texture gives the size; a target without one, such as a level of a depth chain,
// is measured by its depth-stencil texture. With neither, the default viewport is returned.
render::Viewport QuadTargetViewport(render::RenderTarget_OGL& target)
{
    const render::Texture_OGL* sized = !target.GetColourTextures().empty() && target.GetColourTextures()[0]
                                           ? target.GetColourTextures()[0]
                                           : target.GetDepthStencilTexture();
    if (sized == nullptr)
        return {};
    return render::Viewport{0, 0, sized->GetDesc().width, sized->GetDesc().height, 0.0f, 1.0f};
}

}  // namespace

const render::SamplerState& PostNearestClamp()
{
    // A function static, so the reference stays valid for the rest of the program and its address
    // can be stored in a PostQuadTexture.
    static const render::SamplerState sampler = QuadSampler(kQuadFilterNearest);
    return sampler;
}

const render::SamplerState& PostLinearClamp()
{
    static const render::SamplerState sampler = QuadSampler(kQuadFilterLinear);
    return sampler;
}

void BindPostBlock(render::RenderContext& context, std::uint32_t glProgram, std::int32_t block,
                   std::uint32_t binding)
{
    // The values are captured by copy because the command may run after this call has returned.
    context.Submit(render::RenderCommand::FromCallable([glProgram, block, binding](render::RenderContext&) {
        render::BindUniformBlock(glProgram, block, binding);
    }));
}

bool PostUniformBuffers() { return PostProcessShaderCaps().m_GLUniformBufferObject; }

std::string PostFragmentHeader()
{
    const render::DeviceCaps caps = PostProcessShaderCaps();
    return render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor,
                                                  render::kGLFragmentShader, 0);
}

bool DrawPostQuad(render::RenderContext& context, render::QuadGeometry& quad, render::VertexInputState& vertexInput,
                  const kor::shared_ptr<render::VertexLayout>& layout, const PostQuadDraw& draw)
{
    // The null checks come first since the wait dereferences the program, and the wait comes last
    // since it can block.
    if (draw.program == nullptr || draw.target == nullptr || !layout || !WaitForPostProgram(*draw.program))
        return false;
    render::ShaderProgram_OGL& program = *draw.program;
    render::DrawState state;
    render::PipelineState* pipeline = state.GetPipelineState();
    // Without a state library the pipeline keeps the states that DrawState starts with.
    if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get()) {
        pipeline->m_blend = &library->m_blendStates[kQuadBlendOpaque];
        pipeline->m_depthStencil = &library->m_depthStencilStates[draw.depthStencilPreset];
        pipeline->m_raster = &library->m_rasterStates[kQuadRasterFilled];
    }
    pipeline->m_program = &program;

    render::OutputState* output = state.GetOutputState();
    output->m_renderTarget = draw.target;
    output->m_viewports.push_back(draw.viewport.width > 0 ? draw.viewport : QuadTargetViewport(*draw.target));
    output->m_clearFlags = draw.clearFlags;
    output->m_clearDepth = 1.0f;
    output->m_clearStencil = 0;
    // 0x4000 is GL_COLOR_BUFFER_BIT: a clear colour is supplied only when the colour buffer is
    // among those to clear.
    if (draw.clearFlags & 0x4000)
        output->m_clearColours.push_back(render::ClearColourValue{});

    render::BufferInterface_OGL* streams[] = {&quad.GetPositionsUv()};
    vertexInput.SetVertexBuffers(layout, 1, streams);
    state.m_vertexInputState = &vertexInput;
    // The vertex input belongs to the caller and is only lent to this state, which therefore must
    // not own it; the pointer is taken out again after the draw.
    state.m_ownsVertexInputState = false;

    const bool uniformBuffers = PostUniformBuffers();
    // Serves both constant blocks. A block without data or cache is passed over, and so is one the
    // linked program does not have (negative index), for example because its shader never uses it.
    const auto bindBlock = [&](const char* name, const void* data, std::uint32_t size, ContentHashCache* cache,
                               std::uint32_t binding) {
        if (data == nullptr || size == 0 || cache == nullptr || !uniformBuffers)
            return;
        const std::int32_t block = program.GetUniformBlockIndex(render::HashedName(name));
        if (block < 0)
            return;
        // Two halves of one connection: this ties the program's block to the binding point, and
        // the binding group below puts the uploaded buffer on the same point.
        BindPostBlock(context, program.GetGLProgram(), block, binding);
        if (cache->Upload(size, data) && cache->GetCurrent() != nullptr)
            pipeline->m_bindingGroups[0].uniformBuffers.Set(binding, cache->GetCurrent());
    };
    bindBlock(draw.blockName, draw.constants, draw.constantsSize, draw.cache, kQuadConstantsBinding);
    bindBlock(draw.secondBlockName, draw.secondConstants, draw.secondConstantsSize, draw.secondCache,
              draw.secondBinding);
    // Called once for both blocks, since bindBlock does nothing on a device without uniform
    // buffers.
    if (!uniformBuffers && draw.plainConstants)
        draw.plainConstants(program);
    // Units follow the order of draw.textures: the first entry gets unit 0, the second unit 1. The
    // sampler uniform is found by name, so the order need not match the shader's declarations.
    std::uint32_t unit = 0;
    for (const PostQuadTexture& texture : draw.textures) {
        pipeline->SetTexture(unit++, texture.texture,
                             program.GetUniformLocation(render::HashedName(texture.samplerName)), texture.sampler);
    }
    context.DrawArrays(state, kQuadDrawStrip, 4);
    state.m_vertexInputState = nullptr;
    return true;
}

bool WaitForPostProgram(render::ShaderProgram_OGL& program)
{
    // A build job still compiling has not made its GL program yet: reading the name before waiting
    // would leave the pass out of this frame at random.
    program.WaitUntilReady();
    return program.GetGLName() != 0;
}

bool WaitForPostPrograms(std::span<kor::shared_ptr<render::ShaderProgram_OGL>> programs)
{
    // The loop does not stop at the first failure, so each program is waited for and each failed
    // one released. An empty handle counts as unusable: a good, a failed and an empty entry give
    // false, with the second now empty too.
    bool all = true;
    for (kor::shared_ptr<render::ShaderProgram_OGL>& program : programs) {
        if (program && !WaitForPostProgram(*program))
            ReleasePostProgram(program);
        all = all && bool(program);
    }
    return all;
}

kor::shared_ptr<render::ShaderProgram_OGL> BuildPostQuadProgram(const std::string& fragmentText)
{
    // One layout shared by all quad programs, made on the first call.
    static const kor::shared_ptr<render::VertexLayout> layout = MakePostProcessVertexLayout();
    const std::string vertex = LoadShaderFragmentStage(PostProcessFragment_Vertex);
    kor::shared_ptr<render::ShaderProgram_OGL> program;
    GetOrBuildProgram(render::GetShaderProgramCache(), program, vertex, fragmentText, *layout);
    // Catches only a failure already known here. A build still running is returned as it is, and
    // WaitForPostProgram settles it later.
    if (program && program->GetState() == render::ProgramState_Failed)
        ReleasePostProgram(program);
    return program;
}

kor::shared_ptr<render::ShaderProgram_OGL> BuildPostComputeProgram(const std::string& text)
{
    kor::shared_ptr<render::ShaderProgram_OGL> program = render::GetShaderProgramCache().FindOrBuildCompute(text);
    if (program && program->GetState() == render::ProgramState_Failed)
        ReleasePostProgram(program);
    return program;
}

void ReleasePostProgram(kor::shared_ptr<render::ShaderProgram_OGL>& program)
{
    if (!program)
        return;
    // The cache is handed the program while the handle still refers to it; emptying the handle
    // first would leave nothing to give back.
    render::GetShaderProgramCache().Release(program);
    program = {};
}

}  // namespace kor::graphics
