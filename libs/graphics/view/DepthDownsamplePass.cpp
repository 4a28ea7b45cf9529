/*
 * Draws one quad that reduces a depth texture into the colour target already bound in the caller's
 * draw state. Render works on a copy of that state, picks the program from the target's format and
 * the registry's features, and passes the output texel size as a uniform block or a plain uniform.
 * Where access functions are set, the registry's viewport constants are changed for the draw and
 * put back at the end. SetSourceDepth has to come before Render, which otherwise returns without
 * drawing.
 */
#include "graphics/view/DepthDownsamplePass.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/state/StatePool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::graphics {

namespace {

constexpr std::uint32_t kClearColour = 0x4000;
constexpr std::uint32_t kTriangleStrip = 5;
constexpr int kNearestClampSampler = 1;
constexpr std::uint8_t kBuildTag = 255;

const render::HashedName& ConstantsBlock()
{
    // Built on the first call and kept, so later frames do not construct the name again; the two
    // functions below work the same way.
    static const render::HashedName name("DepthDownsampleConsts");
    return name;
}

const render::HashedName& TexelSizeUniform()
{
    static const render::HashedName name("uTexelSize");
    return name;
}

const render::HashedName& DepthTextureUniform()
{
    static const render::HashedName name("uDepthTexture");
    return name;
}

// The std140 block: the texel size of the output and two spare floats.
struct Constants {
    float texelSize[2];
    float spare[2];
};
// Two floats of texel size and two spare ones fill exactly 16 bytes, so the struct can be uploaded
// as it stands.
static_assert(sizeof(Constants) == 16);

}  // namespace

DepthDownsamplePass::DepthDownsamplePass() : FullscreenQuadPass(PassType_DepthDownsample)
{
    m_allowed.Set(Feature::VIEWPORTLOOKUPSCALE);
}

DepthDownsamplePass::~DepthDownsamplePass() = default;

std::uint32_t DepthDownsamplePass::ProgramTypeFor(std::int32_t outputFormat)
{
    // Only these two single-channel formats count as single; any other format, float or not, gets
    // the packed program.
    const bool single = outputFormat == render::TextureFormat_R32F || outputFormat == render::TextureFormat_R16F;
    return static_cast<std::uint32_t>(single ? ProgramType::DepthDownsample : ProgramType::DepthDownsamplePacked);
}

void DepthDownsamplePass::ReleaseResources()
{
    // With the source cleared, Render returns early until SetSourceDepth is called again.
    m_source = nullptr;
    m_constants.ReleaseDeferred();
    m_vertexInput.Reset();
}

void DepthDownsamplePass::Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                                 const RenderList& list, BucketTable*)
{
    // All of these checks come before the viewport constants are touched, so an early return has
    // nothing to restore.
    if (m_source == nullptr || renderer.context == nullptr || renderer.shaders == nullptr || !m_vertexLayout)
        return;
    render::DrawState state(drawState);
    render::OutputState* output = state.GetOutputState();
    render::RenderTarget_OGL* target = output->m_renderTarget;
    if (target == nullptr || target->GetColourTextures().empty() || target->GetColourTextures()[0] == nullptr)
        return;
    const render::TextureDesc& outputDesc = target->GetColourTextures()[0]->GetDesc();
    const std::uint32_t programType = ProgramTypeFor(outputDesc.format);

    SetFullscreenStates(state);
    output->m_clearFlags = kClearColour;
    // The list is emptied first so that exactly one clear colour remains, however many the state
    // carried.
    output->m_clearColours.clear();
    output->m_clearColours.push_back(render::ClearColourValue{});

    const render::TextureDesc& sourceDesc = m_source->GetDesc();
    // m_allowed outlives the call, so the bit must be cleared as well as set; otherwise a
    // single-sampled source would inherit it from an earlier multisampled one.
    if (sourceDesc.samples > 1)
        m_allowed.Set(Feature::MSAA);
    else
        m_allowed.Clear(Feature::MSAA);

    // The shared viewport constants are borrowed for the source's size and given back after.
    ViewportLookupBlock saved;
    // True only when the current block was actually read into saved. The constants are changed
    // only in that case, so there is always a copy to put back.
    const bool borrowed = m_viewportAccess.read && m_viewportAccess.read(registry, saved);
    if (borrowed && m_viewportAccess.set) {
        // The list's first viewport wins over the full source rectangle, but the size passed along
        // is always the source's. A 1920x1080 source with no listed viewport gives 0, 0, 1920,
        // 1080.
        render::Viewport viewport{0, 0, sourceDesc.width, sourceDesc.height, 0.0f, 1.0f};
        if (!list.m_viewports.empty())
            viewport = list.m_viewports[0];
        m_viewportAccess.set(registry, viewport, static_cast<float>(sourceDesc.width),
                             static_cast<float>(sourceDesc.height));
    }

    // A feature reaches the program only if the registry enables it and this pass allows it; the
    // MSAA bit set above has no effect while the registry leaves it off.
    FeatureMask mask = registry.GetEnabled() & m_allowed;
    const ShaderManager::ProgramHandle& handle =
        renderer.shaders->GetProgram(programType, &registry, mask, *m_vertexLayout, 0, kBuildTag);
    ShaderProgram* program = handle.Get();
    // A program whose build or link check still runs as a pool job is waited for; only a linked
    // program draws (its raw GL name exists before the link is known to have succeeded).
    if (program != nullptr && WaitForPostProgram(program->gl)) {
        render::PipelineState* pipeline = state.GetPipelineState();
        pipeline->m_program = &program->gl;

        // A pooled vertex input owned by this state must go back before its pointer is
        // overwritten, or the pool would never get it back.
        if (state.m_ownsVertexInputState && state.m_vertexInputState != nullptr)
            render::GetVertexInputStatePool().Free(state.m_vertexInputState);
        render::BufferInterface_OGL* streams[] = {&m_quadGeometry.GetPositionsUv()};
        m_vertexInput.SetVertexBuffers(m_vertexLayout, 1, streams);
        state.m_vertexInputState = &m_vertexInput;
        // The vertex input is a member of the pass, so the state must not count it as its own and
        // hand it to the pool.
        state.m_ownsVertexInputState = false;

        // Takes the same mask the program was chosen with, and runs after the viewport constants
        // were set.
        registry.ApplyEffects(state, *renderer.context, *program, mask);

        // One output texel in texture coordinates: a 480x270 target gives about 0.00208 and
        // 0.0037. Both dimensions must be non-zero.
        const Constants constants{{1.0f / static_cast<float>(outputDesc.width),
                                   1.0f / static_cast<float>(outputDesc.height)},
                                  {0.0f, 0.0f}};
        if (registry.HasUniformBuffers()) {
            const std::int32_t block = program->gl.GetUniformBlockIndex(ConstantsBlock());
            // A negative index means the linked program has no such block, so there is nothing to
            // bind or upload.
            if (block >= 0) {
                render::BindUniformBlock(program->gl.GetGLProgram(), block, kConstantsBinding);
                if (m_constants.Upload(sizeof constants, &constants) && m_constants.GetCurrent() != nullptr)
                    pipeline->m_bindingGroups[0].uniformBuffers.Set(kConstantsBinding, m_constants.GetCurrent());
            }
        } else if (program->gl.GetUniformLocation(TexelSizeUniform()) >= 0) {
            program->gl.SetUniformVec2ByName(TexelSizeUniform(), constants.texelSize);
        }

        render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
        pipeline->SetTexture(0, m_source, program->gl.GetUniformLocation(DepthTextureUniform()),
                             library != nullptr ? &library->m_samplers[kNearestClampSampler] : nullptr);
        renderer.context->DrawArrays(state, kTriangleStrip, 4);
        // Drops the pointer to the pass's own vertex input so the state does not carry it past the
        // draw.
        state.m_vertexInputState = nullptr;
    }

    // Stands outside the program check so that the constants are put back even when no program was
    // ready and nothing was drawn.
    if (borrowed && m_viewportAccess.restore)
        m_viewportAccess.restore(registry, saved);
}

}  // namespace kor::graphics
