/*
 * Draws the helper passes that post-processing effects share: the bright pass, the minimum and
 * maximum depth chains and the scene colour chain. It also chooses how luminance adaptation is
 * done. PostProcessSharedPasses owns one quad and lends it by raw pointer to the passes it makes,
 * so the quad is created first and destroyed last. CreateResources must run before the shared
 * object has anything of its own to draw with; until then colour downsampling goes to the base
 * class, and the depth and adaptation steps do nothing. In both chains each level is drawn from
 * the last one written, so levels must be handled in ascending order.
 */
#include "graphics/view/postprocess/PostProcessPasses.h"

#include "core/log/Logger.h"
#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/view/postprocess/LuminanceAdaptation.h"
#include "graphics/view/postprocess/PostProcessBlurs.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>

namespace kor::graphics {

namespace {

// Indices into the fragment texts of ShaderLibrary; they must stay in step with the library's
// order, since nothing here checks which text comes back.
constexpr std::uint32_t kPassFragmentBright = 6;
constexpr std::uint32_t kPassFragmentDepth = 14;
constexpr int kPassDepthAlways = 3;  // depth-stencil preset: ALWAYS, test and writes on
constexpr std::uint32_t kPassClearDepth = 0x100;
constexpr int kPassLogInfo = 8;

std::string PassFragmentText(std::uint32_t index) { return std::string(ShaderLibrary::Get().GetFragment(index)); }

// Gives the target's first colour texture, or null for a null target or one without colour
// textures, so callers need a single test.
render::Texture_OGL* PassColour(const kor::shared_ptr<render::RenderTarget_OGL>& target)
{
    if (!target || target->GetColourTextures().empty())
        return nullptr;
    return target->GetColourTextures()[0];
}

}  // namespace

// ---- bright pass ------------------------------------------------------------------------------------

BrightPass::BrightPass(render::QuadGeometry* quad) : m_quad(quad)
{
    // Without a device there is nothing to register with; the flag remembers which case applied,
    // so the destructor removes only a listener that was added.
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        device->AddListener(this);
        registered = true;
    }
}

BrightPass::~BrightPass()
{
    ReleaseResources();
    if (registered) {
        // The device is fetched again rather than kept from the constructor, because it may be
        // gone by the time this object dies.
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->RemoveListener(this);
        registered = false;
    }
}

// Can be called repeatedly, and the object stays usable: the next Render builds the program again.
// The vertex layout is kept, as Render makes it only when it is missing.
void BrightPass::ReleaseResources()
{
    ReleasePostProgram(m_program);
    m_constants.ReleaseDeferred();
    m_vertexInput.Reset();
    // Must be reset together with the program. If the old operator stayed here, Render would see
    // no change, skip the build and draw nothing.
    m_operator = -1;
}

// Builds its program on first use and again when the tone-map operator changes, then draws source
// into target with the controller's exposure values of this moment. A null target, source or quad
// makes the call do nothing.
void BrightPass::Render(render::RenderContext& context, render::RenderTarget_OGL* target, render::Texture_OGL* source,
                        std::int32_t toneMapOperator, const PostProcessController& controller, float whiteLuminance,
                        float brightnessThreshold, LuminanceEncoding encoding)
{
    if (target == nullptr || source == nullptr || m_quad == nullptr)
        return;
    if (toneMapOperator != m_operator) {
        ReleasePostProgram(m_program);
        m_program = BuildPostQuadProgram(PostFragmentHeader() + BuildToneMapOperatorSource(toneMapOperator) +
                                         BuildLuminanceUnpackSource(encoding) +
                                         PassFragmentText(kPassFragmentBright));
        // Stored even when the build failed, so a broken program is not compiled again on each
        // call; another attempt needs a different operator or a ReleaseResources in between.
        m_operator = toneMapOperator;
        ++m_builds;
        if (!m_layout)
            m_layout = MakePostProcessVertexLayout();
    }
    // A program that did not build draws nothing (the target keeps its contents).
    if (!m_program)
        return;
    // Read once, so that the three transitions are evaluated at the same instant.
    const std::uint64_t now = controller.Now();
    const auto& t = controller.m_transitions;
    // Eight floats, 32 bytes, in the order the shader's BrightPass block expects. Elements 2, 6
    // and 7 are zero; moving an entry also means changing the indices used in plainConstants
    // below.
    const float block[8] = {t[PostProcessController::Transition_ExposureKey].Evaluate(now),
                            t[PostProcessController::Transition_MinimumAutoExposure].Evaluate(now),
                            0.0f,
                            whiteLuminance,
                            t[PostProcessController::Transition_MaximumAutoExposure].Evaluate(now),
                            brightnessThreshold,
                            0.0f,
                            0.0f};
    const PostQuadTexture textures[] = {{"sSceneHDRTex", source, nullptr}};
    PostQuadDraw draw;
    draw.program = m_program.Get();
    draw.target = target;
    draw.textures = textures;
    draw.blockName = "BrightPass";
    draw.constants = block;
    draw.constantsSize = sizeof block;
    draw.cache = &m_constants;
    // Captures block by reference, so block has to stay alive until DrawPostQuad returns.
    draw.plainConstants = [&block](render::ShaderProgram_OGL& program) {
        static constexpr render::HashedName kMaximum("uMaxAutoExposure");
        static constexpr render::HashedName kThreshold("uBrightnessThreshold");
        program.SetUniformFloat(program.GetUniformLocation(kMaximum), block[4]);
        program.SetUniformFloat(program.GetUniformLocation(kThreshold), block[5]);
    };
    DrawPostQuad(context, *m_quad, m_vertexInput, m_layout, draw);
}

// ---- depth chains ---------------------------------------------------------------------------------

DepthMinMaxDownsample::DepthMinMaxDownsample(render::QuadGeometry* quad) : m_quad(quad) {}

DepthMinMaxDownsample::~DepthMinMaxDownsample() { ReleaseResources(); }

// Compiles one fragment text twice, with a different operator define each time: program 0 takes
// the minimum, program 1 the maximum. Returns true only when both were built.
bool DepthMinMaxDownsample::CreateResources(bool msaa)
{
    ReleaseResources();
    m_layout = MakePostProcessVertexLayout();
    // The defines go ahead of the fragment text, because the preprocessor applies them only to
    // what follows.
    const std::string header = PostFragmentHeader() + (msaa ? "#define MSAA\n" : "");
    const char* operators[] = {"#define DEPTH_DOWNSAMPLE_OP min\n", "#define DEPTH_DOWNSAMPLE_OP max\n"};
    for (std::size_t i = 0; i < m_programs.size(); ++i)
        m_programs[i] = BuildPostQuadProgram(header + operators[i] + PassFragmentText(kPassFragmentDepth));
    return m_programs[0] && m_programs[1];
}

void DepthMinMaxDownsample::ReleaseResources()
{
    for (kor::shared_ptr<render::ShaderProgram_OGL>& program : m_programs)
        ReleasePostProgram(program);
    m_constants.ReleaseDeferred();
    m_vertexInput.Reset();
}

// Reduces sourceDepth level by level into the depth textures of chain, up to the smaller of
// chain.size() and maxLevels. Nothing is drawn when the chosen program, the quad or the source is
// missing.
void DepthMinMaxDownsample::Render(render::RenderContext& context,
                                   std::span<const kor::shared_ptr<render::RenderTarget_OGL>> chain,
                                   render::Texture_OGL* sourceDepth, std::size_t maxLevels, bool maximum)
{
    render::ShaderProgram_OGL* program = m_programs[maximum ? 1 : 0].Get();
    if (program == nullptr || m_quad == nullptr || sourceDepth == nullptr)
        return;
    render::Texture_OGL* read = sourceDepth;
    const std::size_t levels = std::min(chain.size(), maxLevels);
    for (std::size_t i = 0; i < levels; ++i) {
        render::Texture_OGL* written = chain[i] ? chain[i]->GetDepthStencilTexture() : nullptr;
        // Stops the whole chain at the first level without a depth texture; levels already drawn
        // keep their result.
        if (written == nullptr)
            return;
        const float width = static_cast<float>(read->GetDesc().width);
        const float height = static_cast<float>(read->GetDesc().height);
        // Describes the texture being read, not the target. For a 1920x1080 source, level 0 gets
        // 1/1920, 1/1080, 1920, 1080; if level 0 is 960x540, level 1 gets 1/960, 1/540, 960, 540.
        // The remaining eight floats are zero, and the block is passed at its full 48 bytes.
        const float block[12] = {1.0f / width, 1.0f / height, width, height};
        const PostQuadTexture textures[] = {{"sDepthTex", read, &PostNearestClamp()}};
        PostQuadDraw draw;
        draw.program = program;
        draw.target = chain[i].Get();
        draw.textures = textures;
        draw.blockName = "ViewportLookupScale";
        draw.constants = block;
        draw.constantsSize = sizeof block;
        draw.cache = &m_constants;
        draw.plainConstants = [&block](render::ShaderProgram_OGL& gl) {
            static constexpr render::HashedName kScale("uViewportLookupScale");
            gl.SetUniform4fByName(kScale, block[0], block[1], block[2], block[3]);
        };
        // The result goes into the depth buffer, and OpenGL writes depth only while the depth test
        // is enabled; ALWAYS lets each fragment through whatever depth is there.
        draw.depthStencilPreset = kPassDepthAlways;
        draw.clearFlags = kPassClearDepth;
        DrawPostQuad(context, *m_quad, m_vertexInput, m_layout, draw);
        read = written;
    }
}

// ---- colour chain ---------------------------------------------------------------------------------

void RenderDownsampleChain(render::QuadGeometry& quad, render::RenderContext& context,
                           std::span<const kor::shared_ptr<render::RenderTarget_OGL>> chain,
                           render::Texture_OGL* source, std::size_t maxLevels)
{
    if (source == nullptr)
        return;
    render::DrawState state;
    render::Texture_OGL* read = source;
    const std::size_t levels = std::min(chain.size(), maxLevels);
    for (std::size_t i = 0; i < levels; ++i) {
        render::Texture_OGL* written = PassColour(chain[i]);
        // Unlike the depth chain, a missing level is skipped and read stays as it was: if level 0
        // has no colour texture, level 1 is drawn straight from source.
        if (written == nullptr)
            continue;
        quad.DrawTexture(context, state, chain[i].Get(), read, &PostLinearClamp());
        read = written;
    }
}

// ---- the controller's shared passes ---------------------------------------------------------------

std::unique_ptr<LuminanceAdaptation> CreateLuminanceAdaptation(render::RenderTargetPool* pool,
                                                               render::QuadGeometry* quad)
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    // Compute needs both the capability and a GPU vendor other than the one excluded here;
    // otherwise the fragment variant is tried directly.
    const bool compute = device != nullptr && device->deviceCaps.m_GLComputeShader &&
                         device->m_vendor != render::GpuVendor::Imagination;
    std::unique_ptr<LuminanceAdaptation> made;
    if (compute) {
        made = std::make_unique<ComputeLuminanceAdaptation>(pool, quad);
        if (!made->CreateResources())
            made.reset();
    }
    // Also reached when the compute variant was made but its resources failed, so the result is
    // null only after the fragment variant has failed too.
    if (!made) {
        made = std::make_unique<FragmentLuminanceAdaptation>(pool, quad);
        if (!made->CreateResources())
            made.reset();
    }
    return made;
}

PostProcessSharedPasses::PostProcessSharedPasses(render::RenderTargetPool* pool) : m_pool(pool) {}

PostProcessSharedPasses::~PostProcessSharedPasses() { ReleaseResources(); }

bool PostProcessSharedPasses::CreateResources()
{
    // Lets the method be called again, and leaves the members null for the early return below,
    // which counts as success.
    ReleaseResources();
    // Without a probed device there is no GL to make anything with; the chain copies instead.
    const render::RenderDevice* device = render::RenderDevice::Get();
    if (device == nullptr || !device->deviceCaps.m_probed)
        return true;
    m_quad = std::make_unique<render::QuadGeometry>();
    m_depth = std::make_unique<DepthMinMaxDownsample>(m_quad.get());
    const bool depth = m_depth->CreateResources(false);
    m_brightPass = std::make_unique<BrightPass>(m_quad.get());
    m_gaussian = std::make_unique<GaussianBlur>(m_pool, m_quad.get());
    m_kawase = std::make_unique<KawaseBlur>(m_pool, m_quad.get());
    m_dualFiltering = std::make_unique<DualFilteringBlur>(m_pool, m_quad.get());
    bool blurs = m_gaussian->CreateResources();
    // The call stands before && so that it runs even when an earlier blur failed; the reverse
    // order would leave the later blurs without resources.
    blurs = m_kawase->CreateResources() && blurs;
    blurs = m_dualFiltering->CreateResources() && blurs;
    m_luminance = CreateLuminanceAdaptation(m_pool, m_quad.get());
    std::string chosen = "none (tone mapping stays off)";
    if (m_luminance) {
        const std::int32_t format = m_luminance->GetTargetFormat();
        // RGBA8 is the fall-through name, so a further target format needs its own branch or the
        // log will misname it.
        const char* formatName = format == render::TextureFormat_R16F     ? "R16F"
                                 : format == render::TextureFormat_R32F    ? "R32F"
                                 : format == render::TextureFormat_RGBA16F ? "RGBA16F"
                                                                           : "RGBA8";
        chosen = std::string(m_luminance->GetVariantName()) + ", " + formatName;
    }
    core::Logger::Get().Write("post-process: luminance adaptation " + chosen, kPassLogInfo);
    // A missing luminance adaptation does not count as failure: it is only logged, and Adapt then
    // does nothing.
    return depth && blurs;
}

// The quad goes last because the other passes hold raw pointers to it and may still use them while
// being destroyed.
void PostProcessSharedPasses::ReleaseResources()
{
    if (m_luminance)
        m_luminance->ReleaseResources();
    m_luminance.reset();
    m_dualFiltering.reset();
    m_kawase.reset();
    m_gaussian.reset();
    m_brightPass.reset();
    m_depth.reset();
    m_quad.reset();
}

void PostProcessSharedPasses::Downsample(render::RenderContext& context, render::Texture_OGL* source,
                                         const std::array<kor::shared_ptr<render::RenderTarget_OGL>, 2>& chain)
{
    // No quad means CreateResources has not run or found no probed device; the base class then
    // fills the chain with scaled copies.
    if (!m_quad) {
        PostProcessChainPasses::Downsample(context, source, chain);
        return;
    }
    RenderDownsampleChain(*m_quad, context, chain, source, chain.size());
}

void PostProcessSharedPasses::DepthDownsample(render::RenderContext& context, render::Texture_OGL* depth,
                                              const std::array<kor::shared_ptr<render::RenderTarget_OGL>, 2>& chain,
                                              bool minimum)
{
    if (m_depth)
        m_depth->Render(context, chain, depth, chain.size(), !minimum);
}

void PostProcessSharedPasses::Adapt(render::RenderContext& context, render::Texture_OGL* quarter, float frameSeconds,
                                    float speed)
{
    if (!m_luminance)
        return;
    m_luminance->Adapt(context, quarter, frameSeconds, speed, nullptr);
    // Once a picture steps the exposure over time (pictures that hold it step by 0).
    if (!m_adaptationLogged && frameSeconds > 0.0f) {
        m_adaptationLogged = true;
        core::Logger::Get().Write(std::string("post-process: the exposure adapts to the scene's luminance (") +
                                      m_luminance->GetVariantName() + ")",
                                  kPassLogInfo);
    }
}

}  // namespace kor::graphics
