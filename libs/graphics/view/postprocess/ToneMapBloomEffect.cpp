/*
 * Draws the tone-map pass as one quad that combines the scene colour with luminance, bloom and up
 * to three colour-remap tables. The settings that change the shader text form a key into a cache
 * of program variants; ApplySettings stores new settings and builds the variant for them, while
 * Render merely looks it up and draws nothing when it is missing. When bloom is on and a luminance
 * texture is found, Render first runs a bright pass and a blur into two pooled targets. Resources
 * have to be created before ApplySettings starts building variants, and Render supplies the pool
 * that the bloom step and the release path use.
 */
#include "graphics/view/postprocess/ToneMapBloomEffect.h"

#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/view/ViewRenderTargets.h"
#include "graphics/view/postprocess/LuminanceAdaptation.h"
#include "graphics/view/postprocess/PostProcessBlurs.h"
#include "graphics/view/postprocess/PostProcessPasses.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::graphics {

namespace {

constexpr std::uint32_t kToneMapFragment = 139;  // "ToneMapBloom.fs"
constexpr std::uint32_t kToneMapTexture2D = 0x0DE1;
constexpr std::uint32_t kToneMapTexture3D = 0x806F;

// Gives the first colour texture, or null for a missing target or one without colour textures, so
// callers can pass a lookup result straight in. The target keeps ownership.
render::Texture_OGL* ToneMapColour(const render::RenderTarget_OGL* target)
{
    if (target == nullptr || target->GetColourTextures().empty())
        return nullptr;
    return target->GetColourTextures()[0];
}

// A device whose capabilities have not been probed counts as not ready, since the choice between
// volume and flat tables depends on them.
bool ToneMapDeviceReady()
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device != nullptr && device->deviceCaps.m_probed;
}

}  // namespace

// Takes just the settings that BuildVariantText turns into shader text. Values such as bloomScale
// stay out, so changing them builds no new program. A setting that starts to affect the text has
// to be added here and in Packed, or two different texts would share one program.
ToneMapBloomEffect::VariantKey ToneMapBloomEffect::VariantKey::Of(const ToneMapSettings& settings,
                                                                  std::int32_t remapCount)
{
    VariantKey key;
    key.bloom = settings.bloom;
    key.toneMapping = settings.toneMapping;
    key.outputSrgb = settings.outputSrgb;
    key.toneMapOperator = settings.toneMapOperator;
    key.colourCorrection = settings.colourCorrection;
    key.remapCount = remapCount;
    return key;
}

std::uint64_t ToneMapBloomEffect::VariantKey::Packed() const
{
    // Flags take bits 0 to 3, the remap count bits 8 to 15 and the operator bits 32 to 63. The
    // default settings with one remap give 0x10F; operator 2 instead of 0 gives 0x20000010F. The
    // unsigned casts keep a negative value from spreading into neighbouring bits.
    return (std::uint64_t(bloom) << 0) | (std::uint64_t(toneMapping) << 1) | (std::uint64_t(outputSrgb) << 2) |
           (std::uint64_t(colourCorrection) << 3) | (std::uint64_t(static_cast<std::uint8_t>(remapCount)) << 8) |
           (std::uint64_t(static_cast<std::uint32_t>(toneMapOperator)) << 32);
}

ToneMapBloomEffect::ToneMapBloomEffect(LuminanceEncoding encoding)
    : PostProcessEffect(PostProcessKind_ToneMap, 1), m_encoding(encoding)
{
}

ToneMapBloomEffect::~ToneMapBloomEffect() { ReleaseResources(); }

// Builds a table that maps a colour to itself, for remap slots without a table of their own. It
// has 16 steps per channel: 16 * 16 * 16 texels of 4 bytes fill the 16384 bytes, so the literals
// in the index formulas have to agree with kIdentitySize.
std::array<std::uint8_t, 16384> ToneMapBloomEffect::IdentityTexels(bool volume)
{
    std::array<std::uint8_t, 16384> texels{};
    for (int b = 0; b < kIdentitySize; ++b) {
        for (int g = 0; g < kIdentitySize; ++g) {
            for (int r = 0; r < kIdentitySize; ++r) {
                // Volume: x = r, y = g, z = b; flat: x = 16 b + r, y = g, rows of 256.
                const std::size_t index = volume ? static_cast<std::size_t>((b * 16 + g) * 16 + r)
                                                 : static_cast<std::size_t>(g * 256 + b * 16 + r);
                // For r = 3, g = 2, b = 1 the volume index is (16 + 2) * 16 + 3 = 291 and the flat
                // index 512 + 16 + 3 = 531. The factor 17 spreads the steps over the full byte, as
                // 17 * 15 = 255.
                std::uint8_t* texel = &texels[index * 4];
                texel[0] = static_cast<std::uint8_t>(17 * r);
                texel[1] = static_cast<std::uint8_t>(17 * g);
                texel[2] = static_cast<std::uint8_t>(17 * b);
                texel[3] = 255;
            }
        }
    }
    return texels;
}

std::string ToneMapBloomEffect::BuildVariantText(const VariantKey& key, LuminanceEncoding encoding,
                                                 bool volumeTextures)
{
    // The helper functions go in front of the tone-map fragment that follows them. No stage header
    // is included; BuildVariant adds it.
    std::string text = BuildToneMapOperatorSource(key.toneMapOperator) + BuildLuminanceUnpackSource(encoding);
    if (key.toneMapping)
        text += "#define TONE_MAPPING_ENABLED\n";
    if (key.bloom)
        text += "#define BLOOM_ENABLED\n";
    if (key.outputSrgb)
        text += "#define OUTPUT_SRGB\n";
    if (key.colourCorrection) {
        text += "#define COLOUR_CORRECTION_ENABLED\n";
        // Must agree with the kind of texture bound to the remap samplers. CreateResources chooses
        // the shape of the identity table from the same capability.
        if (volumeTextures)
            text += "#define VOLUME_TEXTURES\n";
        // The defines add up: a count of 3 writes both COLOUR_REMAPS_2 and COLOUR_REMAPS_3, a
        // count of 1 writes neither.
        if (key.remapCount > 1)
            text += "#define COLOUR_REMAPS_2\n";
        if (key.remapCount > 2)
            text += "#define COLOUR_REMAPS_3\n";
    }
    return text + std::string(ShaderLibrary::Get().GetFragment(kToneMapFragment));
}

bool ToneMapBloomEffect::CreateResources()
{
    m_uniformBlockSize = kBlockSize;
    // Without a ready device this still succeeds, but no variant exists, so IsEnabled stays false.
    if (!ToneMapDeviceReady())
        return true;
    const bool volume = PostProcessShaderCaps().m_GLTexture3D;
    const std::array<std::uint8_t, 16384> texels = IdentityTexels(volume);
    m_identity = kor::MakeShared<render::Texture_OGL>(volume ? kToneMapTexture3D : kToneMapTexture2D);
    render::TextureDesc desc;
    // The flat form lays the 16 blue slices side by side, 256 x 16 texels, matching the index
    // formula in IdentityTexels.
    desc.width = volume ? kIdentitySize : kIdentitySize * kIdentitySize;
    desc.height = kIdentitySize;
    desc.depth = volume ? kIdentitySize : 1;
    desc.format = render::TextureFormat_RGBA8;
    // A texture that fails to create is dropped and setup goes on, so the pointer is either null
    // or a filled texture.
    if (!m_identity->Create(desc, texels.data(), texels.size()))
        m_identity = {};
    m_noBloom = kor::MakeShared<render::Texture_OGL>(kToneMapTexture2D);
    render::TextureDesc one;
    one.width = one.height = 1;
    one.format = render::TextureFormat_RGBA8;
    const std::uint8_t black[4] = {0, 0, 0, 255};
    if (!m_noBloom->Create(one, black, sizeof black))
        m_noBloom = {};
    m_layout = MakePostProcessVertexLayout();
    // Builds for the settings held so far. Even a failed build leaves an entry in m_variants,
    // which is what lets ApplySettings build further variants from now on.
    BuildVariant(m_settings, m_settings.ActiveRemapCount());
    return true;
}

void ToneMapBloomEffect::ReleaseResources()
{
    // The targets go back to the pool before the handles are cleared; the other way round there
    // would be nothing left to hand back. The pool is null until the first Render, and then no
    // targets have been taken either.
    if (m_pool != nullptr) {
        m_pool->Release(m_brightTarget);
        m_pool->Release(m_blurTarget);
    }
    m_brightTarget = {};
    m_blurTarget = {};
    for (auto& [key, program] : m_variants)
        ReleasePostProgram(program);
    // With no variants and no identity table left, ApplySettings goes back to storing settings
    // without building, until CreateResources runs again.
    m_variants.clear();
    m_vertexInput.Reset();
    m_constants.ReleaseDeferred();
    m_identity = {};
    m_noBloom = {};
    for (kor::shared_ptr<render::Texture_OGL>& remap : m_settings.remapTextures)
        remap = {};
}

bool ToneMapBloomEffect::BuildVariant(const ToneMapSettings& settings, std::int32_t remapCount)
{
    const VariantKey key = VariantKey::Of(settings, remapCount);
    auto found = m_variants.find(key.Packed());
    // A failed build is stored as a null program, so the same settings do not compile again on
    // each call. The device test below returns before anything is stored, so that case is tried
    // again later.
    if (found != m_variants.end())
        return bool(found->second);
    if (!ToneMapDeviceReady())
        return false;
    ++m_variantBuilds;
    // The header leads because GLSL wants the version directive ahead of other code. The volume
    // flag is read from the same capabilities that CreateResources uses.
    kor::shared_ptr<render::ShaderProgram_OGL> program = BuildPostQuadProgram(
        PostFragmentHeader() + BuildVariantText(key, m_encoding, PostProcessShaderCaps().m_GLTexture3D));
    // The block is bound where the draw runs (DrawPostQuad binds it at point 0 for every draw).
    m_variants[key.Packed()] = program;
    return bool(program);
}

render::ShaderProgram_OGL* ToneMapBloomEffect::CurrentProgram() const
{
    // Looks up and never builds, so it is cheap enough for IsEnabled and Render. Null means that
    // the variant was not built or that its build failed.
    const auto found = m_variants.find(VariantKey::Of(m_settings, m_settings.ActiveRemapCount()).Packed());
    return found != m_variants.end() ? found->second.Get() : nullptr;
}

// A variant that failed to build switches the effect off until settings with a working variant are
// applied.
bool ToneMapBloomEffect::IsEnabled() const { return m_enabled && CurrentProgram() != nullptr; }

std::uint32_t ToneMapBloomEffect::GetInputFlags() const
{
    // Each flag follows the setting that uses the input: tone mapping samples the luminance, and
    // bloom can read a scene downsample level in RenderBloom.
    std::uint32_t flags = PostProcessInput_None;
    if (m_settings.toneMapping)
        flags |= PostProcessInput_Luminance;
    if (m_settings.bloom)
        flags |= PostProcessInput_SceneDownsample;
    return flags;
}

void ToneMapBloomEffect::ApplySettings(const PostProcessSettings& record)
{
    // Replaces the whole struct, remapTextures included, so tables placed in m_settings before
    // this call are gone after it.
    m_settings = record.toneMap;
    // True once CreateResources has run with a ready device. Before that the settings are just
    // kept, and CreateResources builds the variant for them.
    if (!m_variants.empty() || m_identity)
        BuildVariant(m_settings, m_settings.ActiveRemapCount());
}

// Fills m_blurTarget with the blurred bright parts of the chosen source. Both targets copy the
// source's size and format. False means that no bloom was made, and Render then binds the black
// texture instead.
bool ToneMapBloomEffect::RenderBloom(render::RenderContext& context, render::Texture_OGL* source,
                                     PostProcessController& controller)
{
    PostProcessSharedPasses* passes = controller.GetSharedPasses();
    if (m_pool == nullptr || passes == nullptr || passes->GetBrightPass() == nullptr)
        return false;
    render::Texture_OGL* bloomSource = nullptr;
    // Level -1 takes the chain's source, 0 and 1 a scene downsample level. Another value leaves
    // the source null, and bloom is skipped.
    if (m_settings.bloomSourceLevel == -1)
        bloomSource = source;
    else if (m_settings.bloomSourceLevel == 0 || m_settings.bloomSourceLevel == 1)
        bloomSource = ToneMapColour(controller.GetDownsampleLevel(m_settings.bloomSourceLevel).Get());
    if (bloomSource == nullptr)
        return false;
    // The blur target from the last bloom pass is still held here. Returning it before the Acquire
    // calls lets the pool hand it out again instead of needing a further one.
    m_pool->Release(m_blurTarget);
    m_pool->Release(m_brightTarget);
    render::TextureDesc desc;
    desc.width = bloomSource->GetDesc().width;
    desc.height = bloomSource->GetDesc().height;
    desc.format = bloomSource->GetDesc().format;
    const render::TextureDesc none;
    m_brightTarget = m_pool->Acquire("BloomBrightPassRT", kToneMapTexture2D, &desc, 1, none, 0, false);
    m_blurTarget = m_pool->Acquire("BloomBrightPassBlurRT", kToneMapTexture2D, &desc, 1, none, 0, false);
    // If either target has no colour texture, both go back, so the effect never holds half a pair.
    if (ToneMapColour(m_brightTarget.Get()) == nullptr || ToneMapColour(m_blurTarget.Get()) == nullptr) {
        m_pool->Release(m_brightTarget);
        m_pool->Release(m_blurTarget);
        return false;
    }
    // Set on the texture itself because Render binds sBloomTex without a sampler state of its own.
    // Linear filtering smooths the bloom when it is smaller than the destination.
    ToneMapColour(m_blurTarget.Get())->SetSamplerState(PostLinearClamp(), false);
    passes->GetBrightPass()->Render(context, m_brightTarget.Get(), bloomSource, m_settings.toneMapOperator, controller,
                                    m_settings.brightPassWhiteLevel, m_settings.brightPassThreshold, m_encoding);
    render::Texture_OGL* bright = ToneMapColour(m_brightTarget.Get());
    switch (m_settings.bloomBlurMode) {
    case 1:
        if (KawaseBlur* kawase = controller.GetKawaseBlur())
            kawase->Render(context, m_blurTarget.Get(), bright, m_settings.bloomKawaseQuality);
        break;
    case 2:
        if (DualFilteringBlur* dual = controller.GetDualFilteringBlur())
            dual->Render(context, m_blurTarget.Get(), bright, m_settings.bloomDualFilteringCount);
        break;
    default:
        if (GaussianBlur* gaussian = controller.GetGaussianBlur())
            gaussian->Render(context, m_blurTarget.Get(), bright, m_settings.gaussianBloomSigma,
                             m_settings.gaussianBloomPasses, -1);
        break;
    }
    return true;
}

void ToneMapBloomEffect::Render(render::RenderContext& context, render::RenderTarget_OGL* destination,
                                render::Texture_OGL* source, render::Texture_OGL*, const render::Viewport& viewport,
                                ViewRenderTargets* viewTargets, PostProcessController& controller)
{
    render::ShaderProgram_OGL* program = CurrentProgram();
    if (program == nullptr || destination == nullptr || source == nullptr)
        return;
    // Has to be set before RenderBloom, which gives up without a pool. ReleaseResources later
    // returns the targets to this same pool.
    m_pool = controller.GetTargets();
    render::QuadGeometry* quad = controller.GetSharedPasses() ? controller.GetSharedPasses()->GetQuad() : nullptr;
    if (quad == nullptr)
        return;

    // 1. The luminance the exposure follows.
    render::Texture_OGL* luminance = nullptr;
    LuminanceAdaptation* adaptation = controller.GetLuminanceAdaptation();
    if (adaptation != nullptr && (m_settings.bloom || m_settings.toneMapping)) {
        // Without view targets the adaptation's own textures are used; otherwise the view's target
        // is found by name. Both paths choose adapted or average luminance by the same controller
        // flag. A null result also keeps bloom from running.
        if (viewTargets == nullptr) {
            luminance = controller.m_useAdaptedLuminance ? adaptation->GetAdaptedLuminanceTexture()
                                                         : adaptation->GetAverageLuminanceTexture();
        } else {
            const char* key = controller.m_useAdaptedLuminance ? "LUMINANCE_ADAPTED" : "VIEWRT_LUMINANCE_AVERAGE";
            luminance = ToneMapColour(viewTargets->Find(ViewRenderTargetKey(key)).Get());
        }
    }
    // 2. Bloom.
    const bool bloomRan = luminance != nullptr && m_settings.bloom && RenderBloom(context, source, controller);

    // 4. Textures; a slot the variant samples but nothing fills reads black rather than unit 0.
    std::array<PostQuadTexture, 6> textures{};
    // At most six slots are filled: scene, luminance, bloom and three remaps, which is the size of
    // the array.
    std::size_t count = 0;
    textures[count++] = {"sSceneHDRTex", source, nullptr};
    if (luminance != nullptr && m_settings.toneMapping)
        textures[count++] = {"sAvgLumTex", luminance, &PostNearestClamp()};
    if (m_settings.bloom) {
        // The blur target is used just when bloom ran in this call, as it may still hold the
        // picture of an earlier pass.
        render::Texture_OGL* bloom = adaptation != nullptr && bloomRan ? ToneMapColour(m_blurTarget.Get()) : nullptr;
        textures[count++] = {"sBloomTex", bloom != nullptr ? bloom : m_noBloom.Get(), nullptr};
    }
    // 5. Colour correction.
    if (m_settings.colourCorrection) {
        static const char* const kRemapSamplers[] = {"sColourRemapTex1", "sColourRemapTex2", "sColourRemapTex3"};
        const std::int32_t remaps = m_settings.ActiveRemapCount();
        float sum = 0.0f;
        for (std::int32_t i = 0; i < remaps; ++i) {
            render::Texture_OGL* table = m_settings.remapTextures[static_cast<std::size_t>(i)].Get();
            // A slot without a table, or each slot while m_identityRemaps is set, gets the
            // identity table. Its weight still counts, so that share of the colour stays
            // uncorrected.
            const bool identity = table == nullptr || m_identityRemaps;
            textures[count++] = {kRemapSamplers[i], identity ? m_identity.Get() : table,
                                 identity ? &PostLinearClamp() : nullptr};
            sum += m_settings.activeRemaps[static_cast<std::size_t>(i)].weight;
        }
        // The first component is the share left to the unremapped colour. Two remaps weighted 0.5
        // and 0.25 sum to 0.75 and give {0.25, 0.5, 0.25, 0}. With colour correction off, the
        // weightings of the last corrected draw remain.
        m_weightings = {1.0f - sum, m_settings.activeRemaps[0].weight, m_settings.activeRemaps[1].weight,
                        m_settings.activeRemaps[2].weight};
    }
    // 6. Constants.
    const std::uint64_t now = controller.Now();
    // These transitions come from the controller, not from m_settings, and are evaluated at one
    // shared time so that the exposure values belong to the same moment.
    const auto& t = controller.m_transitions;
    // The eighth float is filler: seven floats end at byte 28, and the weightings start at byte
    // 32, on the 16-byte boundary a vec4 needs in a uniform block. The total is 48 bytes.
    struct Block {
        float values[8];
        std::array<float, 4> weightings;
    };
    static_assert(sizeof(Block) == kBlockSize);
    const Block block{{t[PostProcessController::Transition_BlackLevel].Evaluate(now),
                       t[PostProcessController::Transition_WhiteLevel].Evaluate(now),
                       t[PostProcessController::Transition_ExposureKey].Evaluate(now),
                       t[PostProcessController::Transition_MinimumAutoExposure].Evaluate(now),
                       t[PostProcessController::Transition_MaximumAutoExposure].Evaluate(now),
                       m_settings.blueShiftCoefficient, m_settings.bloomScale, 0.0f},
                      m_weightings};
    PostQuadDraw draw;
    draw.program = program;
    draw.target = destination;
    draw.viewport = viewport;
    // Covers just the filled slots. The span, the constants pointer and the lambda refer to locals
    // of this method, so the draw has to run before it returns.
    draw.textures = std::span<const PostQuadTexture>(textures.data(), count);
    draw.blockName = "ToneMapBloom";
    draw.constants = &block;
    draw.constantsSize = sizeof block;
    draw.cache = &m_constants;
    // Sets the same values as single uniforms, by name. The order of kNames has to follow
    // block.values; the null at index 5 skips the blue shift value.
    draw.plainConstants = [&block](render::ShaderProgram_OGL& gl) {
        static constexpr const char* kNames[] = {"uMinBlackLum",     "uMaxWhiteLum",     "uExposureKey",
                                                 "uMinAutoExposure", "uMaxAutoExposure", nullptr,
                                                 "uBloomScale"};
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (kNames[i] == nullptr)
                continue;
            const std::int32_t location = gl.GetUniformLocation(render::HashedName(kNames[i]));
            // A negative location means that this variant has no such uniform, for example when a
            // define leaves it out.
            if (location >= 0)
                gl.SetUniformFloat(location, block.values[i]);
        }
        static constexpr render::HashedName kWeightings("uColourRemapWeightings");
        const std::int32_t location = gl.GetUniformLocation(kWeightings);
        if (location >= 0)
            gl.SetUniformVec4(location, block.weightings.data());
    };
    DrawPostQuad(context, *quad, m_vertexInput, m_layout, draw);
    // 9. The bright-pass target goes back; the blur target stays until the next bloom pass.
    if (bloomRan && m_pool != nullptr)
        m_pool->Release(m_brightTarget);
}

}  // namespace kor::graphics
