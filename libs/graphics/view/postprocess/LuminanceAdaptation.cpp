/*
 * Measures the average luminance of a picture on the GPU and moves an adapted luminance towards it
 * over time. One variant uses a chain of shrinking full-screen draws, the other two compute
 * dispatches. Both begin with StartAdaptation, which swaps the current and previous adapted
 * targets, in the view's set if one is given and otherwise in the object's. The variant then
 * writes the average and blends it with the previous value into the current target.
 * CreateResources must succeed first, as it chooses the target format and builds the programs to
 * match.
 */
#include "graphics/view/postprocess/LuminanceAdaptation.h"

#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/view/ViewRenderTargets.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/state/StatePool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kLumTexture2D = 0x0DE1;
constexpr std::uint32_t kLumColourBit = 0x4000;
constexpr std::uint32_t kLumBarrierTextureFetch = 0x8;
constexpr std::uint32_t kLumBarrierImageAccess = 0x20;

// Stored fragment indices of the luminance programs.
constexpr std::uint32_t kLumFragmentAdaptive = 2;
constexpr std::uint32_t kLumFragmentLog3x3 = 69;
constexpr std::uint32_t kLumFragmentPass1 = 71;
constexpr std::uint32_t kLumFragmentPass2 = 72;

// Null stands for a missing target as well as for one without colour, so callers can test the
// texture alone.
render::Texture_OGL* LumColourOf(render::RenderTarget_OGL* target)
{
    if (target == nullptr || target->GetColourTextures().empty())
        return nullptr;
    return target->GetColourTextures()[0];
}

render::Texture_OGL* LumColour(const kor::shared_ptr<render::RenderTarget_OGL>& target)
{
    return LumColourOf(target.Get());
}

std::string LumFragmentText(std::uint32_t index) { return std::string(ShaderLibrary::Get().GetFragment(index)); }

const render::DeviceCaps& LumCaps()
{
    // Returned by reference, so the fallback for a missing device has to be static to outlive the
    // call.
    static const render::DeviceCaps none;
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device != nullptr ? device->deviceCaps : none;
}

// A target of one colour attachment like desc, width x height.
kor::shared_ptr<render::RenderTarget_OGL> LumAcquireLike(render::RenderTargetPool& pool, const std::string& name,
                                                         const render::TextureDesc& desc, std::int32_t width,
                                                         std::int32_t height)
{
    // The copy carries over the format and the writer stage, so targets made this way match the
    // one whose format CreateLuminanceTarget chose.
    render::TextureDesc colour = desc;
    colour.width = width;
    colour.height = height;
    const render::TextureDesc none;
    return pool.Acquire(name, kLumTexture2D, &colour, 1, none, 0, false);
}

void LumSetSampling(const kor::shared_ptr<render::RenderTarget_OGL>& target, const render::SamplerState& sampler)
{
    if (render::Texture_OGL* texture = LumColour(target))
        texture->SetSamplerState(sampler, true);
}

// The block of the compute passes ("RGBLogLuminanceCompute", 48 bytes).
struct LumComputeBlock {
    float offsets[8];
    float timeDelta;
    float exposureSpeedMul;
    float colourScale;
    float inverseColourScale;
};
static_assert(sizeof(LumComputeBlock) == 48);

LumComputeBlock MakeLumComputeBlock(std::int32_t width, std::int32_t height, float timeDelta, float speedMul)
{
    // One texel in texture coordinates, so the four offsets are the diagonal neighbours. For the 8
    // x 8 blocks both values are 0.125 and the first pair is (-0.125, -0.125). Neither size may be
    // zero.
    const float x = 1.0f / static_cast<float>(width);
    const float y = 1.0f / static_cast<float>(height);
    return LumComputeBlock{{-x, -y, x, -y, -x, y, x, y}, timeDelta, speedMul, 1.0f, 1.0f};
}

}  // namespace

// ---- shared parts -----------------------------------------------------------------------------------

std::pair<kor::shared_ptr<render::RenderTarget_OGL>, LuminanceEncoding>
CreateLuminanceTarget(render::RenderTargetPool& pool, const std::string& name, std::int32_t width,
                      std::int32_t height, std::uint32_t stage)
{
    const render::DeviceCaps& caps = LumCaps();
    // Candidates in order of preference, one channel before four. With both float capabilities the
    // fragment stage tries R16F, R32F, RGBA16F, then RGBA8, which is listed without a capability
    // check, so its list is never empty. The compute stage leaves out the four-channel formats;
    // without either capability its list is empty and the result is null.
    std::vector<std::int32_t> formats;
    if (caps.m_renderableRGBA16F)
        formats.push_back(render::TextureFormat_R16F);
    if (caps.m_renderableRGBA32F)
        formats.push_back(render::TextureFormat_R32F);
    if (stage != kLuminanceComputeStage) {
        if (caps.m_renderableRGBA16F)
            formats.push_back(render::TextureFormat_RGBA16F);
        formats.push_back(render::TextureFormat_RGBA8);
    }
    for (std::int32_t format : formats) {
        render::TextureDesc desc;
        desc.format = format;
        desc.writerStage = static_cast<std::uint16_t>(stage);
        kor::shared_ptr<render::RenderTarget_OGL> target = LumAcquireLike(pool, name, desc, width, height);
        // The first format the pool can deliver wins. RGBA8 alone counts as packed, and the
        // programs are built for the encoding returned here, so it must be kept with the target.
        if (target)
            return {target, format == render::TextureFormat_RGBA8 ? LuminanceEncoding_PackedRGBA8
                                                                  : LuminanceEncoding_Float};
    }
    return {{}, LuminanceEncoding_Float};
}

// Speed 2 gives 0.5, which halves the time constant in AdaptLuminanceStep. Zero or less gives 0,
// which that function takes as no movement, instead of dividing by zero.
float ExposureSpeedMultiplier(float speed) { return speed > 0.0f ? 1.0f / speed : 0.0f; }

// Exponential approach to the average, so for a steady average two half steps move as far as one
// whole step. The time constant grows from 0.2 at average 0 towards 0.4 for a bright one. With
// average 0.04, r is 0.5 and tau 0.3; a timeDelta of 0.3 and a multiplier of 1 give f = 1 -
// exp(-1), about 0.63, so a previous 1 falls to about 0.39, unless kLuminanceFloor is higher.
float AdaptLuminanceStep(float average, float previous, float timeDelta, float exposureSpeedMul)
{
    const float r = 0.04f / (0.04f + average);
    const float tau = 0.2f * r + 0.4f * (1.0f - r);
    float f = 0.0f;
    if (exposureSpeedMul > 0.0f)
        f = std::clamp(1.0f - std::exp(-timeDelta / (tau * exposureSpeedMul)), 0.0f, 1.0f);
    return std::max(previous + (average - previous) * f, kLuminanceFloor);
}

std::array<float, 32> ComputeLogLuminanceOffsets4x4(std::int32_t width, std::int32_t height)
{
    // Sixteen (x, y) pairs, row by row, at -1.5, -0.5, 0.5 and 1.5 texels. When the target has a
    // quarter of the source's size, they hit the centres of the 4 x 4 texels under each output
    // pixel. For a width of 64 the first x is -1.5 / 64, about -0.023.
    std::array<float, 32> offsets{};
    std::size_t at = 0;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            offsets[at++] = (static_cast<float>(column) - 1.5f) / static_cast<float>(width);
            offsets[at++] = (static_cast<float>(row) - 1.5f) / static_cast<float>(height);
        }
    }
    return offsets;
}

LuminanceAdaptation::LuminanceAdaptation(render::RenderTargetPool* pool, render::QuadGeometry* quad)
    : m_pool(pool), m_quad(quad)
{
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        device->AddListener(this);
        registered = true;
    }
}

LuminanceAdaptation::~LuminanceAdaptation()
{
    if (registered) {
        // The device is looked up again, because it may have gone since the constructor registered
        // with it.
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->RemoveListener(this);
        registered = false;
    }
}

void LuminanceAdaptation::ReleaseTarget(kor::shared_ptr<render::RenderTarget_OGL>& target)
{
    if (m_pool != nullptr)
        m_pool->Release(target);
    target = {};
}

namespace {

// The three keys are function-local statics, built once on first use, so they do not depend on the
// order of static initialisation across source files.
const ViewRenderTargetKey& LumViewAverageKey()
{
    static const ViewRenderTargetKey key("VIEWRT_LUMINANCE_AVERAGE");
    return key;
}

const ViewRenderTargetKey& LumViewAdaptedKey()
{
    static const ViewRenderTargetKey key("LUMINANCE_ADAPTED");
    return key;
}

const ViewRenderTargetKey& LumViewPreviousKey()
{
    static const ViewRenderTargetKey key("LUMINANCE_ADAPTED_PREVIOUS");
    return key;
}

}  // namespace

// The average's key stands for the whole set: the three targets are inserted together or not at
// all, so finding it means this function has added the other two as well. After a failure nothing
// is inserted, and the next call tries again.
bool LuminanceAdaptation::EnsureViewTargets(ViewRenderTargets& viewTargets)
{
    if (viewTargets.Find(LumViewAverageKey()))
        return true;
    if (m_pool == nullptr)
        return false;
    auto [average, encoding] = CreateLuminanceTarget(*m_pool, "View_AvgLum1x1RT", 1, 1, kLuminanceComputeStage);
    if (!average)
        return false;
    m_encoding = encoding;
    const render::TextureDesc desc = LumColour(average)->GetDesc();
    kor::shared_ptr<render::RenderTarget_OGL> adapted = LumAcquireLike(*m_pool, "View_AdaptedLum0RT", desc, 1, 1);
    kor::shared_ptr<render::RenderTarget_OGL> previous = LumAcquireLike(*m_pool, "View_AdaptedLum1RT", desc, 1, 1);
    if (!LumColour(adapted) || !LumColour(previous)) {
        ReleaseTarget(average);
        ReleaseTarget(adapted);
        ReleaseTarget(previous);
        return false;
    }
    for (const kor::shared_ptr<render::RenderTarget_OGL>* target : {&average, &adapted, &previous})
        LumSetSampling(*target, PostNearestClamp());
    viewTargets.Insert(LumViewAverageKey(), average);
    viewTargets.Insert(LumViewAdaptedKey(), adapted);
    viewTargets.Insert(LumViewPreviousKey(), previous);
    // Nothing has been written to the new targets yet, so StartAdaptation clears the adapted pair
    // before it is read.
    m_targetsNeedClearing = true;
    return true;
}

// Picks the output, previous and average targets for one measurement. The swap turns the last
// output into the history and frees the older target for writing: with A as output and B as
// previous, the next call gives B as output and A as previous. Call it once per measurement, since
// a second swap would bring the older value back as history.
bool LuminanceAdaptation::StartAdaptation(render::RenderContext& context, ViewRenderTargets* viewTargets,
                                          render::RenderTarget_OGL* ownAverage, AdaptationSlots& slots)
{
    if (viewTargets != nullptr) {
        if (!EnsureViewTargets(*viewTargets))
            return false;
        // References to the stored slots, not copies, so the swap lasts until the next call.
        kor::shared_ptr<render::RenderTarget_OGL>& adapted = viewTargets->Slot(LumViewAdaptedKey());
        kor::shared_ptr<render::RenderTarget_OGL>& previous = viewTargets->Slot(LumViewPreviousKey());
        std::swap(adapted, previous);
        slots = {adapted.Get(), previous.Get(), viewTargets->Find(LumViewAverageKey()).Get()};
    } else {
        std::swap(m_adapted[0], m_adapted[1]);
        slots = {m_adapted[0].Get(), m_adapted[1].Get(), ownAverage};
    }
    if (slots.output == nullptr || slots.previous == nullptr || slots.average == nullptr)
        return false;
    // Adaptation starts from 1 instead of undefined contents. The flag is dropped afterwards,
    // since clearing again would wipe the history.
    if (m_targetsNeedClearing) {
        const render::ClearColourValue one{{1.0f, 1.0f, 1.0f, 1.0f}};
        context.Clear(slots.output, &one, 1, 1.0f, 0, kLumColourBit);
        context.Clear(slots.previous, &one, 1, 1.0f, 0, kLumColourBit);
        m_targetsNeedClearing = false;
    }
    return true;
}

// Index 0 is what the last swap chose as output and index 1 its history. An Adapt call with view
// targets leaves both alone, as it swaps and writes the view's pair.
render::Texture_OGL* LuminanceAdaptation::OutputTexture() const { return LumColour(m_adapted[0]); }
render::Texture_OGL* LuminanceAdaptation::PreviousTexture() const { return LumColour(m_adapted[1]); }
render::Texture_OGL* LuminanceAdaptation::GetPreviousAdaptedLuminanceTexture() const { return PreviousTexture(); }

// ---- fragment variant -----------------------------------------------------------------------------

FragmentLuminanceAdaptation::~FragmentLuminanceAdaptation() { ReleaseResources(); }

// Gives 64, 16, 4, 1: each step quarters the size, and a size of 7 or less goes to 1, so deeper
// levels stay at 1 and never reach 0.
std::int32_t FragmentLuminanceAdaptation::LevelSize(std::size_t level)
{
    std::int32_t size = 64;
    for (std::size_t i = 0; i < level; ++i)
        size = size > 7 ? size >> 2 : 1;
    return size;
}

render::Texture_OGL* FragmentLuminanceAdaptation::GetLevelTexture(std::size_t level) const
{
    return level < kLevels ? LumColour(m_levels[level]) : nullptr;
}

// With view targets, Adapt writes the last level to the view's average instead, so this texture is
// updated just by calls without them.
render::Texture_OGL* FragmentLuminanceAdaptation::GetAverageLuminanceTexture() const
{
    return LumColour(m_levels[kLevels - 1]);
}

void FragmentLuminanceAdaptation::OnFramePresented()
{
    for (kor::ContentHashCache& cache : m_constants)
        cache.Age();
}

void FragmentLuminanceAdaptation::ReleaseTargets()
{
    for (kor::shared_ptr<render::RenderTarget_OGL>& level : m_levels)
        ReleaseTarget(level);
    for (kor::shared_ptr<render::RenderTarget_OGL>& adapted : m_adapted)
        ReleaseTarget(adapted);
}

void FragmentLuminanceAdaptation::ReleaseResources()
{
    ReleaseTargets();
    for (kor::shared_ptr<render::ShaderProgram_OGL>& program : m_programs)
        ReleasePostProgram(program);
    for (kor::ContentHashCache& cache : m_constants)
        cache.ReleaseDeferred();
    m_vertexInput.Reset();
    m_layout = {};
    m_targetFormat = 0;
}

// The first level decides the format, the other targets copy its description, and the programs
// come last because their output code depends on the encoding. A failure on the way releases
// everything, so no partly built set stays behind.
bool FragmentLuminanceAdaptation::CreateResources()
{
    if (m_pool == nullptr || m_quad == nullptr)
        return false;
    auto [first, encoding] =
        CreateLuminanceTarget(*m_pool, "AvgLumIntermediateRT0", LevelSize(0), LevelSize(0), kLuminanceFragmentStage);
    m_levels[0] = first;
    m_encoding = encoding;
    bool made = bool(first);
    if (made) {
        const render::TextureDesc desc = LumColour(first)->GetDesc();
        m_targetFormat = desc.format;
        for (std::size_t i = 1; i < kLevels && made; ++i) {
            const std::int32_t size = LevelSize(i);
            m_levels[i] = LumAcquireLike(*m_pool, "AvgLumIntermediateRT" + std::to_string(i), desc, size, size);
            made = bool(m_levels[i]);
        }
        m_adapted[0] = made ? LumAcquireLike(*m_pool, "AdaptedLum0RT", desc, 1, 1) : nullptr;
        m_adapted[1] = made ? LumAcquireLike(*m_pool, "AdaptedLum1RT", desc, 1, 1) : nullptr;
        made = made && m_adapted[0] && m_adapted[1];
    }
    if (!made) {
        ReleaseResources();
        return false;
    }
    for (const kor::shared_ptr<render::RenderTarget_OGL>& level : m_levels)
        LumSetSampling(level, PostNearestClamp());
    for (const kor::shared_ptr<render::RenderTarget_OGL>& adapted : m_adapted)
        LumSetSampling(adapted, PostNearestClamp());
    m_targetsNeedClearing = true;

    const std::string header = PostFragmentHeader();
    const std::string output = BuildLuminanceOutputSource(m_encoding);
    m_programs[Program_Log3x3] = BuildPostQuadProgram(header + output + LumFragmentText(kLumFragmentLog3x3));
    // The two 4 x 4 programs differ in the flag alone; Adapt uses the one built with true for the
    // last level.
    m_programs[Program_Log4x4] = BuildPostQuadProgram(BuildLogLuminance4x4Source(m_encoding, false));
    m_programs[Program_Exp4x4] = BuildPostQuadProgram(BuildLogLuminance4x4Source(m_encoding, true));
    m_programs[Program_Adapt] = BuildPostQuadProgram(header + output + LumFragmentText(kLumFragmentAdaptive));
    m_layout = MakePostProcessVertexLayout();
    if (!WaitForPostPrograms(m_programs)) {
        // A pass without its program would leave the average unmeasured: report it.
        ReleaseResources();
        return false;
    }
    return true;
}

// Draws one reduction step of the chain. kBlocks and kArrays are indexed by Program, so their
// entries must follow the order of that enum. The fourth entries belong to the adaptation pass,
// which Adapt draws itself.
void FragmentLuminanceAdaptation::DrawLevel(render::RenderContext& context, Program program,
                                            render::RenderTarget_OGL* target, render::Texture_OGL* source,
                                            const char* samplerName, const void* constants,
                                            std::uint32_t constantsSize)
{
    static constexpr const char* kBlocks[] = {"RGBLogLuminance3x3", "LogLuminance4x4", "LogLuminance4x4",
                                              "AdaptiveLuminance"};
    static constexpr const char* kArrays[] = {"uSampleOffsets3x3", "uSampleOffsets4x4", "uSampleOffsets4x4", ""};
    const PostQuadTexture textures[] = {{samplerName, source, &PostNearestClamp()}};
    PostQuadDraw draw;
    draw.program = m_programs[program].Get();
    draw.target = target;
    draw.textures = textures;
    draw.blockName = kBlocks[program];
    draw.constants = constants;
    draw.constantsSize = constantsSize;
    draw.cache = &m_constants[program];
    const char* arrayName = kArrays[program];
    // The lambda keeps the pointer and not the values, so the caller's offsets must live until the
    // draw is done. The count is in vec4s: the 80 bytes of the 3 x 3 box make 5, the 128 bytes of
    // the 4 x 4 offsets make 8.
    draw.plainConstants = [arrayName, constants, constantsSize](render::ShaderProgram_OGL& gl) {
        gl.SetUniformVec4ArrayByName(render::HashedName(arrayName), static_cast<std::int32_t>(constantsSize / 16),
                                     static_cast<const float*>(constants), 0);
    };
    DrawPostQuad(context, *m_quad, m_vertexInput, m_layout, draw);
}

void FragmentLuminanceAdaptation::Adapt(render::RenderContext& context, render::Texture_OGL* source,
                                        float timeDelta, float exposureSpeed, ViewRenderTargets* viewTargets)
{
    AdaptationSlots slots;
    // StartAdaptation stands last in the condition, so a missing source or missing levels return
    // before the swap and leave the history alone.
    if (source == nullptr || !m_levels[0] || !StartAdaptation(context, viewTargets, m_levels[kLevels - 1].Get(), slots))
        return;

    // The 3 x 3 box in source texels; the tenth offset is padding.
    const float x = 1.0f / static_cast<float>(source->GetDesc().width);
    const float y = 1.0f / static_cast<float>(source->GetDesc().height);
    const float box[20] = {-x, y, 0, y, x, y, -x, 0, 0, 0, x, 0, -x, -y, 0, -y, x, -y, 0, 0};
    DrawLevel(context, Program_Log3x3, m_levels[0].Get(), source, "sSceneHDRTex", box, sizeof box);
    // Level 1 reads 64 x 64 and writes 16 x 16, and so on down; the offsets follow the size being
    // read, not the one written. The last level goes to slots.average, which may be the view's
    // target.
    for (std::size_t level = 1; level < kLevels; ++level) {
        const std::int32_t read = LevelSize(level - 1);
        const std::array<float, 32> offsets = ComputeLogLuminanceOffsets4x4(read, read);
        DrawLevel(context, level + 1 < kLevels ? Program_Log4x4 : Program_Exp4x4,
                  level + 1 < kLevels ? m_levels[level].Get() : slots.average,
                  LumColour(m_levels[level - 1]), "sLogLumTex", offsets.data(), sizeof offsets);
    }

    // The two values and two floats of padding fill one vec4.
    const float constants[4] = {timeDelta, ExposureSpeedMultiplier(exposureSpeed), 0.0f, 0.0f};
    const PostQuadTexture textures[] = {{"sAvgLumTex", LumColourOf(slots.average), &PostNearestClamp()},
                                        {"sPrevAdaptedLumTex", LumColourOf(slots.previous), &PostNearestClamp()}};
    PostQuadDraw draw;
    draw.program = m_programs[Program_Adapt].Get();
    draw.target = slots.output;
    draw.viewport = render::Viewport{0, 0, 1, 1, 0.0f, 1.0f};
    draw.textures = textures;
    draw.blockName = "AdaptiveLuminance";
    draw.constants = constants;
    draw.constantsSize = sizeof constants;
    draw.cache = &m_constants[Program_Adapt];
    draw.plainConstants = [constants](render::ShaderProgram_OGL& gl) {
        static constexpr render::HashedName kTime("uTimeDelta");
        static constexpr render::HashedName kSpeed("uExposureSpeedMul");
        gl.SetUniformFloat(gl.GetUniformLocation(kTime), constants[0]);
        gl.SetUniformFloat(gl.GetUniformLocation(kSpeed), constants[1]);
    };
    DrawPostQuad(context, *m_quad, m_vertexInput, m_layout, draw);
}

// ---- compute variant ------------------------------------------------------------------------------

ComputeLuminanceAdaptation::~ComputeLuminanceAdaptation() { ReleaseResources(); }

render::Texture_OGL* ComputeLuminanceAdaptation::GetAverageLuminanceTexture() const { return LumColour(m_average); }
render::Texture_OGL* ComputeLuminanceAdaptation::GetBlockTexture() const { return LumColour(m_blocks); }

void ComputeLuminanceAdaptation::ReleaseTargets()
{
    ReleaseTarget(m_average);
    ReleaseTarget(m_blocks);
    for (kor::shared_ptr<render::RenderTarget_OGL>& adapted : m_adapted)
        ReleaseTarget(adapted);
}

void ComputeLuminanceAdaptation::ReleaseResources()
{
    ReleaseTargets();
    for (kor::shared_ptr<render::ShaderProgram_OGL>& program : m_programs)
        ReleasePostProgram(program);
    m_constants.ReleaseDeferred();
    m_targetFormat = 0;
}

// Needs compute shaders but, unlike the fragment variant, no quad. The targets come before the
// programs because the chosen format goes into the shader source.
bool ComputeLuminanceAdaptation::CreateResources()
{
    if (m_pool == nullptr || !LumCaps().m_GLComputeShader)
        return false;
    auto [average, encoding] = CreateLuminanceTarget(*m_pool, "AvgLumRT1x1", 1, 1, kLuminanceComputeStage);
    m_average = average;
    m_encoding = encoding;
    bool made = bool(average);
    if (made) {
        const render::TextureDesc desc = LumColour(average)->GetDesc();
        m_targetFormat = desc.format;
        m_blocks = LumAcquireLike(*m_pool, "AvgLumRT8x8", desc, 8, 8);
        m_adapted[0] = LumAcquireLike(*m_pool, "AdaptedLum0RT", desc, 1, 1);
        m_adapted[1] = LumAcquireLike(*m_pool, "AdaptedLum1RT", desc, 1, 1);
        made = m_blocks && m_adapted[0] && m_adapted[1];
    }
    if (!made) {
        ReleaseResources();
        return false;
    }
    // Filtering can matter for the 8 x 8 blocks, which the second pass samples; on a clamped 1 x 1
    // target it changes nothing.
    LumSetSampling(m_blocks, PostLinearClamp());
    LumSetSampling(m_average, PostNearestClamp());
    for (const kor::shared_ptr<render::RenderTarget_OGL>& adapted : m_adapted)
        LumSetSampling(adapted, PostNearestClamp());
    m_targetsNeedClearing = true;

    const render::DeviceCaps caps = PostProcessShaderCaps();
    const std::string header = render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor,
                                                                      render::kGLComputeShader, 0);
    m_programs[0] = BuildPostComputeProgram(header + BuildLuminanceComputeSource(m_targetFormat, 8) +
                                            LumFragmentText(kLumFragmentPass1));
    m_programs[1] = BuildPostComputeProgram(header + BuildLuminanceComputeSource(m_targetFormat, 2) +
                                            LumFragmentText(kLumFragmentPass2));
    if (!WaitForPostPrograms(m_programs)) {
        // The fragment variant can still measure: report the failure so that it takes over.
        ReleaseResources();
        return false;
    }
    return true;
}

// The first dispatch reduces the source to 8 x 8 blocks. The second, a single group, turns the
// blocks into the average and writes the adapted value as well, so there is no separate blend pass
// as in the fragment variant.
void ComputeLuminanceAdaptation::Adapt(render::RenderContext& context, render::Texture_OGL* source,
                                       float timeDelta, float exposureSpeed, ViewRenderTargets* viewTargets)
{
    AdaptationSlots slots;
    if (source == nullptr || !m_blocks || !StartAdaptation(context, viewTargets, m_average.Get(), slots))
        return;
    const bool blocks = PostUniformBuffers();
    static constexpr render::HashedName kBlockName("RGBLogLuminanceCompute");
    static constexpr render::HashedName kSource("sSourceTex");
    static constexpr render::HashedName kOffsets("uSampleOffsets4x4");

    // Runs one pass, with the images on units 0, 1, 2 in list order, and returns false without
    // dispatching when the program is not ready. allNames tells whether the plain-uniform path
    // also sets the time, speed and scale values.
    const auto dispatch = [&](render::ShaderProgram_OGL& program, const LumComputeBlock& block,
                              render::Texture_OGL* read, std::uint32_t groups, bool allNames,
                              std::initializer_list<std::pair<const char*, render::Texture_OGL*>> images) {
        if (!WaitForPostProgram(program))
            return false;
        render::ComputeState* state = render::GetComputeStatePool().Allocate();
        state->m_program = &program;
        state->SetTexture(read, program.GetUniformLocation(kSource));
        std::uint32_t unit = 0;
        for (const auto& [name, texture] : images) {
            state->SetImage(unit, texture);
            // Relies on SetImage adding the image at the end, so that the last entry is the one
            // just bound.
            state->m_images[state->m_images.size() - 1].location = program.GetUniformLocation(render::HashedName(name));
            ++unit;
        }
        if (blocks) {
            const std::int32_t index = program.GetUniformBlockIndex(kBlockName);
            if (index >= 0 && m_constants.Upload(sizeof block, &block) && m_constants.GetCurrent() != nullptr) {
                BindPostBlock(context, program.GetGLProgram(), index);
                state->AddUniformBuffer(m_constants.GetCurrent());
            }
        } else {
            program.SetUniformVec4ArrayByName(kOffsets, 2, block.offsets, 0);
            if (allNames) {
                static constexpr render::HashedName kTime("uTimeDelta");
                static constexpr render::HashedName kSpeed("uExposureSpeedMul");
                static constexpr render::HashedName kScale("uColourScale");
                static constexpr render::HashedName kInverse("uInverseColourScale");
                program.SetUniformFloat(program.GetUniformLocation(kTime), block.timeDelta);
                program.SetUniformFloat(program.GetUniformLocation(kSpeed), block.exposureSpeedMul);
                program.SetUniformFloat(program.GetUniformLocation(kScale), block.colourScale);
                program.SetUniformFloat(program.GetUniformLocation(kInverse), block.inverseColourScale);
            }
        }
        context.DispatchCompute(state, groups, groups);
        if (state != nullptr)
            render::GetComputeStatePool().Free(state);
        return true;
    };

    const render::TextureDesc& sourceDesc = source->GetDesc();
    if (!m_programs[0] || !m_programs[1])
        return;
    // Stops when the first pass did not run, as the second would otherwise average blocks it had
    // not refreshed.
    if (!dispatch(*m_programs[0], MakeLumComputeBlock(sourceDesc.width, sourceDesc.height, 0.0f, 0.0f), source, 8,
                  false, {{"uTargetAvgLumTex", LumColour(m_blocks)}}))
        return;
    // The second pass samples the blocks as a texture; without the barrier its fetches could miss
    // the image writes of the first.
    context.MemoryBarrier(kLumBarrierTextureFetch);
    dispatch(*m_programs[1], MakeLumComputeBlock(8, 8, timeDelta, ExposureSpeedMultiplier(exposureSpeed)),
             LumColour(m_blocks), 1, true,
             {{"uPrevAdaptedLumTex", LumColourOf(slots.previous)},
              {"uTargetAvgLumTex", LumColourOf(slots.average)},
              {"uTargetAdaptedLumTex", LumColourOf(slots.output)}});
    // Two kinds of later reads need these writes: sampling of the average and adapted textures,
    // and the next call's image access to the adapted target, which the swap has by then made the
    // previous one.
    context.MemoryBarrier(kLumBarrierTextureFetch | kLumBarrierImageAccess);
}

}  // namespace kor::graphics
