/*
 * Blurs the parts of the scene that lie out of focus and mixes them with the sharp image. A focus
 * map is drawn from depth and softened, the far and near blurs read it, and a composite joins
 * everything into the destination. CreateResources must have built the programs before Render can
 * do anything. All the passes share one constant block, made once per Render, and their
 * intermediate targets are borrowed from the controller's pool. If a source or a target can't be
 * had, the scene is copied through unblurred.
 */
#include "graphics/view/postprocess/DepthOfFieldEffect.h"

#include "core/math/Matrix.h"
#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/view/postprocess/PostProcessBlurs.h"
#include "graphics/view/postprocess/PostProcessPasses.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <bit>
#include <cstring>

namespace kor::graphics {

namespace {

// These are positions in the ShaderLibrary's fragment list, so they have to change together with
// the order of that list.
constexpr std::uint32_t kDofFragmentComposite = 16;  // "DepthOfField.fs"
constexpr std::uint32_t kDofFragmentFilter = 17;
constexpr std::uint32_t kDofFragmentFocus = 18;
constexpr std::uint32_t kDofFragmentSceneBlur = 19;
constexpr std::uint32_t kDofTexture2D = 0x0DE1;
constexpr std::uint32_t kDofKawaseBinding = 1;  // "DOF" takes point 0

// Returns null both for a missing target and for one without colour textures, so callers can test
// for either failure with one check.
render::Texture_OGL* DofColour(const render::RenderTarget_OGL* target)
{
    if (target == nullptr || target->GetColourTextures().empty())
        return nullptr;
    return target->GetColourTextures()[0];
}

std::string DofFragmentText(std::uint32_t index) { return std::string(ShaderLibrary::Get().GetFragment(index)); }

// Supplies the block's values as separate uniforms; the quad draws receive this as a callback. A
// field added to the block needs a line here too, or a program fed this way won't see it.
void DofPlainConstants(render::ShaderProgram_OGL& gl, const DepthOfFieldEffect::Block& block)
{
    static constexpr render::HashedName kFocusSize("uFocusSize");
    static constexpr render::HashedName kBokeh("uBokehParams");
    static constexpr render::HashedName kFocal("uDofFocalPoint");
    static constexpr render::HashedName kParams("uDofParams");
    static constexpr render::HashedName kNan("uDofNan");
    static constexpr render::HashedName kZBuffer("uZBufferParams");
    gl.SetUniformVec2(gl.GetUniformLocation(kFocusSize), block.focusSize[0], block.focusSize[1]);
    gl.SetUniformVec4(gl.GetUniformLocation(kBokeh), block.bokehParams);
    gl.SetUniformFloat(gl.GetUniformLocation(kFocal), block.focalPoint);
    gl.SetUniformVec4(gl.GetUniformLocation(kParams), block.dofParams);
    gl.SetUniformFloat(gl.GetUniformLocation(kNan), block.nan);
    const std::int32_t zBuffer = gl.GetUniformLocation(kZBuffer);
    // A negative location means that the program has no such uniform.
    if (zBuffer >= 0)
        gl.SetUniformVec4(zBuffer, block.zBufferParams);
}

}  // namespace

DepthOfFieldEffect::DepthOfFieldEffect()
    : PostProcessEffect(PostProcessKind_DepthOfField, 5), m_parameters(DepthOfFieldParameters::From({}))
{
}

DepthOfFieldEffect::~DepthOfFieldEffect() { ReleaseResources(); }

// With both blurs off the result would equal the input, so the effect reports itself as disabled.
// It does the same while there is no composite program.
bool DepthOfFieldEffect::IsEnabled() const
{
    return m_programs[Program_Composite] && (m_parameters.nearBlur || m_parameters.farBlur) && m_enabled;
}

bool DepthOfFieldEffect::CreateResources()
{
    // Starts from an empty state, so calling this again replaces the old programs.
    ReleaseResources();
    m_uniformBlockSize = kBlockSize;
    const render::RenderDevice* device = render::RenderDevice::Get();
    // No usable device is not counted as a failure: the programs stay empty, which keeps the
    // effect disabled and makes Render return at once.
    if (device == nullptr || !device->deviceCaps.m_probed)
        return true;
    m_layout = MakePostProcessVertexLayout();
    const std::string header = PostFragmentHeader();
    const std::string blur = DofFragmentText(kDofFragmentSceneBlur);
    m_programs[Program_Composite] = BuildPostQuadProgram(header + DofFragmentText(kDofFragmentComposite));
    m_programs[Program_Focus] = BuildPostQuadProgram(header + DofFragmentText(kDofFragmentFocus));
    m_programs[Program_Filter] = BuildPostQuadProgram(header + DofFragmentText(kDofFragmentFilter));
    // Near and far blur are built from the same text; the define placed between the header and the
    // body selects the variant.
    m_programs[Program_NearBlur] = BuildPostQuadProgram(header + "\n#define SCENE_BLUR_NEAR\n" + blur);
    m_programs[Program_FarBlur] = BuildPostQuadProgram(header + "\n#define SCENE_BLUR_FAR\n" + blur);
    bool all = true;
    for (const kor::shared_ptr<render::ShaderProgram_OGL>& program : m_programs)
        all = all && bool(program);
    return all;
}

// Runs from the destructor and at the start of CreateResources. The targets are simply let go
// here, because the pool comes from a controller and none is at hand.
void DepthOfFieldEffect::ReleaseResources()
{
    for (kor::shared_ptr<render::ShaderProgram_OGL>& program : m_programs)
        ReleasePostProgram(program);
    for (kor::shared_ptr<render::RenderTarget_OGL>& target : m_targets)
        target = {};
    m_constants.ReleaseDeferred();
    m_vertexInput.Reset();
}

// Announces the inputs that Render will ask the controller for, so both must follow the same level
// rules. With half resolution on, source level 1 turns into level 0, the scene itself, and needs
// no downsample; level 2 does. With it off, level 1 already needs one.
std::uint32_t DepthOfFieldEffect::GetInputFlags() const
{
    std::uint32_t flags = PostProcessInput_Depth;
    const std::int32_t half = m_parameters.halfResolutionBlur ? 1 : 0;
    if (m_parameters.nearBlurSourceLevel > half || m_parameters.farBlurSourceLevel > half)
        flags |= PostProcessInput_SceneDownsample;
    if (m_parameters.focusDepthLevel != 0)
        flags |= PostProcessInput_DepthMin;
    return flags;
}

// Half-resolution targets already shrink the image by one step, so the source is taken one level
// finer: 2 becomes 1 and 1 becomes 0. Level 0 has nothing finer and stays.
std::int32_t DepthOfFieldEffect::BlurSourceLevel(std::int32_t level, bool halfResolution)
{
    return halfResolution && level != 0 ? level - 1 : level;
}

DepthOfFieldEffect::Block DepthOfFieldEffect::MakeBlock(const DepthOfFieldParameters& p, std::int32_t focusWidth,
                                                        std::int32_t focusHeight, const float* projection)
{
    Block block{};
    // The shader gets the size of one texel: a width of 480 gives 1 / 480. An empty size gives 0
    // instead of a division by zero.
    block.focusSize[0] = focusWidth > 0 ? 1.0f / static_cast<float>(focusWidth) : 0.0f;
    block.focusSize[1] = focusHeight > 0 ? 1.0f / static_cast<float>(focusHeight) : 0.0f;
    // With bokeh off both thresholds are set far above ordinary colour values.
    block.bokehParams[0] = p.bokeh ? p.bokehLowThreshold : 1000000.0f;
    block.bokehParams[1] = p.bokeh ? p.bokehHighThreshold : 1000000.0f;
    block.bokehParams[2] = p.nearBokehScale;
    block.bokehParams[3] = p.farBokehScale;
    block.focalPoint = p.focalDistance;
    // A side that is off carries -1 as both its start and its range.
    block.dofParams[0] = p.nearBlur ? p.nearBlurStart : -1.0f;
    block.dofParams[1] = p.nearBlur ? p.nearBlurRange : -1.0f;
    block.dofParams[2] = p.farBlur ? p.farBlurStart : -1.0f;
    block.dofParams[3] = p.farBlur ? p.farBlurRange : -1.0f;
    // The blurs mark pixels they leave alone with this quiet NaN.
    block.nan = std::bit_cast<float>(std::uint32_t{0x7FC00000u});
    // The inversion works in place, so it is done on a copy; the projection belongs to the caller.
    math::Matrix4 inverse;
    std::memcpy(inverse.m, projection, sizeof inverse.m);
    math::Matrix4Inverse(inverse);
    const float* i = &inverse.m[0][0];
    // Unprojects the clip depths -1 and 1 to find the planes. For an OpenGL projection with near 1
    // and far 3, the results are the view-space values -1 and -3, negative because the view looks
    // down -z.
    const float nearPlane = (i[14] - i[10]) / (i[15] - i[11]);
    const float farPlane = (i[10] + i[14]) / (i[11] + i[15]);
    // Packed so that x / (y * d + z) turns a stored depth d into view-space z. For planes at -1
    // and -3 this is 3 / (2d - 3): d = 0 gives -1 and d = 1 gives -3.
    block.zBufferParams[0] = farPlane * nearPlane;
    block.zBufferParams[1] = nearPlane - farPlane;
    block.zBufferParams[2] = farPlane;
    block.zBufferParams[3] = 0.0f;
    return block;
}

// Draws nothing at all if the composite program, the destination, the source or one of the
// controller's helpers is missing. From then on, a missing input or target leads to passThrough,
// so the destination still receives the scene.
void DepthOfFieldEffect::Render(render::RenderContext& context, render::RenderTarget_OGL* destination,
                                render::Texture_OGL* source, render::Texture_OGL* depth,
                                const render::Viewport& viewport, ViewRenderTargets*, PostProcessController& controller)
{
    if (!m_programs[Program_Composite] || destination == nullptr || source == nullptr)
        return;
    render::RenderTargetPool* pool = controller.GetTargets();
    PostProcessSharedPasses* passes = controller.GetSharedPasses();
    KawaseBlur* kawase = controller.GetKawaseBlur();
    if (pool == nullptr || passes == nullptr || passes->GetQuad() == nullptr || kawase == nullptr)
        return;
    // What cannot be blurred goes on sharp: the chain hands the destination to the next effect.
    const auto passThrough = [&] {
        render::DrawState state;
        passes->GetQuad()->DrawTexture(context, state, destination, source, &PostLinearClamp());
    };
    const DepthOfFieldParameters& p = m_parameters;

    // 2. Sources.
    const auto sourceAt = [&](std::int32_t level) -> render::Texture_OGL* {
        // Level 0 is the scene, and levels 1 and 2 are the controller's downsample entries 0 and
        // 1. Other levels give null, which ends in passThrough if that blur is on.
        if (level == 0)
            return source;
        if (level == 1 || level == 2)
            return DofColour(controller.GetDownsampleLevel(static_cast<std::size_t>(level - 1)).Get());
        return nullptr;
    };
    render::Texture_OGL* nearSource = sourceAt(BlurSourceLevel(p.nearBlurSourceLevel, p.halfResolutionBlur));
    render::Texture_OGL* farSource = sourceAt(BlurSourceLevel(p.farBlurSourceLevel, p.halfResolutionBlur));
    render::Texture_OGL* focusDepth = depth;
    // Levels 1 and 2 pick a reduced depth; any other value keeps the scene depth.
    if (p.focusDepthLevel == 1 || p.focusDepthLevel == 2) {
        const auto& level = controller.GetDepthMinLevel(static_cast<std::size_t>(p.focusDepthLevel - 1));
        focusDepth = level ? level->GetDepthStencilTexture() : nullptr;
    }
    // The scene depth is needed even when a reduced level exists: it sets the focus map's size and
    // is read by the composite.
    if (depth == nullptr)
        focusDepth = nullptr;
    if (focusDepth == nullptr || (p.nearBlur && nearSource == nullptr) || (p.farBlur && farSource == nullptr)) {
        passThrough();
        return;
    }

    // 3. Targets.
    const render::TextureDesc none;
    // Borrows a single-sampled target without mips into a slot of m_targets, whatever the passed
    // description says about those fields. Reports failure if there is no colour texture to draw
    // into.
    const auto acquire = [&](Target slot, const char* name, render::TextureDesc desc) {
        desc.depth = 1;
        desc.samples = 1;
        desc.mipLevels = 0;
        desc.mipmapped = 0;
        m_targets[slot] = pool->Acquire(name, kDofTexture2D, &desc, 1, none, 0, false);
        if (render::Texture_OGL* colour = DofColour(m_targets[slot].Get()))
            colour->SetSamplerState(PostLinearClamp(), false);
        return DofColour(m_targets[slot].Get()) != nullptr;
    };
    const auto blurDesc = [&](render::Texture_OGL* from) {
        render::TextureDesc desc;
        // Half resolution halves the source's own size: 1280 x 720 becomes 640 x 360.
        const std::int32_t shift = p.halfResolutionBlur ? 1 : 0;
        desc.width = from->GetDesc().width >> shift;
        desc.height = from->GetDesc().height >> shift;
        desc.format = from->GetDesc().format;
        return desc;
    };
    const auto releaseTargets = [&] {
        for (kor::shared_ptr<render::RenderTarget_OGL>& target : m_targets)
            pool->Release(target);
    };
    bool ok = true;
    // The acquire stands before ok in these expressions, so it runs even after an earlier one
    // failed. All failures are then handled together below.
    if (p.nearBlur)
        ok = acquire(Target_Near, "DoFBlurNearRT", blurDesc(nearSource)) && ok;
    if (p.farBlur)
        ok = acquire(Target_Far, "DoFBlurFarRT", blurDesc(farSource)) && ok;
    render::TextureDesc focusDesc;
    // The clamp keeps the shift defined for 32-bit sizes and the maximum keeps the target from
    // vanishing: a width of 1920 gives 480 at shift 2, and 1 rather than 0 at shift 11.
    const std::int32_t shift = std::clamp(p.focusMapShift, 0, 30);
    focusDesc.width = std::max(depth->GetDesc().width >> shift, 1);
    focusDesc.height = std::max(depth->GetDesc().height >> shift, 1);
    // RGB565 needs half the memory of RGBA8, but not every device can render to it.
    focusDesc.format =
        PostProcessShaderCaps().m_renderableRGB565 ? render::TextureFormat_RGB565 : render::TextureFormat_RGBA8;
    ok = acquire(Target_Focus1, "DoFFocusRT1", focusDesc) && ok;
    ok = acquire(Target_Focus2, "DoFFocusRT2", focusDesc) && ok;
    // Some of the targets may have been acquired, so they go back to the pool before the plain
    // copy.
    if (!ok) {
        releaseTargets();
        passThrough();
        return;
    }
    render::Texture_OGL* focus2 = DofColour(m_targets[Target_Focus2].Get());

    const float* projection = &controller.GetViewTransforms().uProjectionMatrix.m[0][0];
    // Uses the same size as the focus targets; if their sizing changes, the texel size in the
    // block follows.
    const Block block = MakeBlock(p, focusDesc.width, focusDesc.height, projection);
    // The draw description points at the block and the texture list instead of owning them, so
    // both must live until DrawPostQuad returns.
    const auto quadDraw = [&](Program program, render::RenderTarget_OGL* target, const render::Viewport& where,
                              std::span<const PostQuadTexture> textures) {
        PostQuadDraw draw;
        draw.program = m_programs[program].Get();
        draw.target = target;
        draw.viewport = where;
        draw.textures = textures;
        draw.blockName = "DOF";
        draw.constants = &block;
        draw.constantsSize = sizeof block;
        draw.cache = &m_constants;
        draw.plainConstants = [&block](render::ShaderProgram_OGL& gl) { DofPlainConstants(gl, block); };
        DrawPostQuad(context, *passes->GetQuad(), m_vertexInput, m_layout, draw);
    };

    // 4. Focus map.
    {
        // Depth is sampled without filtering, since blending across an edge would invent a
        // distance between foreground and background.
        const PostQuadTexture textures[] = {{"sSourceDepthTex", focusDepth, &PostNearestClamp()}};
        quadDraw(Program_Focus, m_targets[Target_Focus1].Get(), {}, textures);
    }
    // 5. Softened.
    const auto kawaseWith = [&](Program program, render::RenderTarget_OGL* to, render::Texture_OGL* from,
                                std::int32_t quality, std::span<const KawaseBlur::ExtraTexture> extra) {
        kawase->RenderWithProgram(context, to, from, quality, m_programs[program].Get(), kDofKawaseBinding, extra,
                                  &m_constants, "DOF", &block, sizeof block);
    };
    // Reads the first focus target and writes the second, because a pass can't read the texture it
    // draws into. Later passes use the softened map.
    kawaseWith(Program_Filter, m_targets[Target_Focus2].Get(), DofColour(m_targets[Target_Focus1].Get()),
               p.focusFilterKawaseQuality, {});
    // 6. and 7. The far and near blurs.
    if (p.farBlur) {
        // The far blur also reads depth, while the near blur manages with the focus map.
        const KawaseBlur::ExtraTexture extra[] = {{"sSourceDepthTex", focusDepth, &PostNearestClamp()},
                                                  {"sFocusTex", focus2, nullptr}};
        kawaseWith(Program_FarBlur, m_targets[Target_Far].Get(), farSource, p.farBlurKawaseQuality, extra);
    }
    if (p.nearBlur) {
        const KawaseBlur::ExtraTexture extra[] = {{"sFocusTex", focus2, nullptr}};
        kawaseWith(Program_NearBlur, m_targets[Target_Near].Get(), nearSource, p.nearBlurKawaseQuality, extra);
    }
    // 8. Composite.
    std::array<PostQuadTexture, 5> textures{};
    std::size_t count = 0;
    textures[count++] = {"sSourceTex", source, nullptr};
    if (p.farBlur)
        textures[count++] = {"sBlurFarTex", DofColour(m_targets[Target_Far].Get()), nullptr};
    if (p.nearBlur)
        textures[count++] = {"sBlurNearTex", DofColour(m_targets[Target_Near].Get()), nullptr};
    textures[count++] = {"sFocusTex", focus2, nullptr};
    // The composite takes the scene depth, not the reduced level that the focus map may have been
    // made from.
    textures[count++] = {"sSourceDepthTex", depth, &PostNearestClamp()};
    quadDraw(Program_Composite, destination, viewport, std::span<const PostQuadTexture>(textures.data(), count));
    // 9.
    if (!m_keepTargets && !m_keepTargetsForCapture)
        releaseTargets();
}

}  // namespace kor::graphics
