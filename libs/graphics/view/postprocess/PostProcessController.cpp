/*
 * Takes a frame's colour through an ordered list of effects and leaves the result in a destination
 * target. Process is the per-frame path: it gathers the inputs the enabled effects ask for, leases
 * targets in PrepareTargets, copies the source where it cannot be read directly, fills the
 * downsampled, depth and luminance inputs, and then ping-pongs between two effect targets. The
 * last effect draws straight into the destination where the sizes match. The leases sit in members
 * from PrepareTargets to ReleaseFrameTargets, and effects are handed the controller itself while
 * they render.
 */
#include "graphics/view/postprocess/PostProcessController.h"

#include "core/log/Logger.h"
#include "graphics/view/postprocess/LuminanceAdaptation.h"
#include "graphics/view/postprocess/PostProcessPasses.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <chrono>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kPostTexture2D = 0x0DE1;  // GL_TEXTURE_2D
constexpr std::uint32_t kPostColourBit = 0x4000;
constexpr std::uint32_t kPostDepthBit = 0x100;
// Copies into a caller's rectangle: option bit 29, and linear filtering where the copy scales.
constexpr std::uint32_t kPostBlitOptions = (1u << 29) | 1u;
constexpr int kPostLogDebug = 10;

// The sample count is not copied, unlike in the blurs' temporaries, so a multisampled source does
// not pass its samples on to the effect targets. The shift rounds down and can reach 0, which
// PrepareTargets checks before leasing.
render::TextureDesc PostColourDesc(const render::TextureDesc& source, std::int32_t shift)
{
    render::TextureDesc desc;
    desc.width = source.width >> shift;
    desc.height = source.height >> shift;
    desc.format = source.format;
    return desc;
}

render::Texture_OGL* FirstColour(const render::RenderTarget_OGL* target)
{
    if (target == nullptr || target->GetColourTextures().empty())
        return nullptr;
    return target->GetColourTextures()[0];
}

// The steady clock does not jump when the system time is set, so a transition evaluated against it
// cannot run backwards.
std::uint64_t PostSteadyNanoseconds()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

// ---- effect base ---------------------------------------------------------------------------------

PostProcessEffect::PostProcessEffect(std::int32_t kind, std::int32_t orderKey) : m_kind(kind), m_orderKey(orderKey)
{
    // The flag records whether the effect was really added, so that the destructor removes it only
    // in that case. An effect constructed without a device is not added later.
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        device->AddListener(this);
        registered = true;
    }
}

PostProcessEffect::~PostProcessEffect()
{
    if (registered) {
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->RemoveListener(this);
        registered = false;
    }
}

// ---- the chain's own passes ---------------------------------------------------------------------

void PostProcessChainPasses::Downsample(render::RenderContext& context, render::Texture_OGL* source,
                                        const std::array<kor::shared_ptr<render::RenderTarget_OGL>, 2>& chain)
{
    if (source == nullptr)
        return;
    // This target owns no textures. It is a holder to which the texture read by each step is
    // attached, since a blit needs a render target on its source side.
    if (!m_source) {
        m_source = kor::MakeShared<render::RenderTarget_OGL>();
        render::TextureDesc none;
        m_source->Initialise("PostProcessDownsampleSourceRT", kPostTexture2D, nullptr, 0, none, 0);
    }
    render::Texture_OGL* from = source;
    // Each level is made from the one before it, not from the full image: 1920 x 1080 goes to 960
    // x 540 and that to 480 x 270. With linear filtering and even sizes, a halving blit averages
    // blocks of 2 x 2 texels.
    for (const kor::shared_ptr<render::RenderTarget_OGL>& level : chain) {
        render::Texture_OGL* to = FirstColour(level.Get());
        if (to == nullptr)
            return;
        m_source->SetColourTextures(&from, 1);
        const std::int32_t sourceRect[4] = {0, 0, from->GetDesc().width, from->GetDesc().height};
        const std::int32_t levelRect[4] = {0, 0, to->GetDesc().width, to->GetDesc().height};
        context.BlitRenderTarget(m_source.Get(), level.Get(), kPostColourBit, 1, sourceRect, levelRect);
        from = to;
    }
    m_source->DetachAll();
}

// ---- controller ----------------------------------------------------------------------------------

PostProcessController::PostProcessController(render::RenderTargetPool* pool)
    : m_transitions{ValueTransition(0.0f), ValueTransition(5.25f), ValueTransition(2.75f),
                    ValueTransition(0.0f), ValueTransition(5.0f),  ValueTransition(0.5f)},
      m_pool(pool), m_clock(&PostSteadyNanoseconds)
{
    m_effects.reserve(8);
}

PostProcessController::~PostProcessController() { Shutdown(); }

bool PostProcessController::CreateEffects()
{
    // The passes object is kept across calls, so a later call recreates its resources without
    // invalidating pointers to it.
    if (!m_sharedPasses)
        m_sharedPasses = std::make_unique<PostProcessSharedPasses>(m_pool);
    const bool ok = m_sharedPasses->CreateResources();
    // The swap happens only while the built-in passes are still selected, so a different choice
    // made earlier survives. It does not depend on ok.
    if (m_chainPasses == &m_ownChainPasses)
        m_chainPasses = m_sharedPasses.get();
    return ok;
}

LuminanceAdaptation* PostProcessController::GetLuminanceAdaptation() const
{
    // Null until CreateEffects has run; the three blur getters behave the same way.
    return m_sharedPasses ? m_sharedPasses->GetLuminanceAdaptation() : nullptr;
}

GaussianBlur* PostProcessController::GetGaussianBlur() const
{
    return m_sharedPasses ? m_sharedPasses->GetGaussianBlur() : nullptr;
}

KawaseBlur* PostProcessController::GetKawaseBlur() const
{
    return m_sharedPasses ? m_sharedPasses->GetKawaseBlur() : nullptr;
}

DualFilteringBlur* PostProcessController::GetDualFilteringBlur() const
{
    return m_sharedPasses ? m_sharedPasses->GetDualFilteringBlur() : nullptr;
}

void PostProcessController::AddEffect(const kor::shared_ptr<PostProcessEffect>& effect)
{
    if (!effect)
        return;
    // Duplicates are recognised by object, not by kind. Two effects of one kind can both be held,
    // and FindEffect then returns the one that comes first in the order.
    for (const kor::shared_ptr<PostProcessEffect>& held : m_effects) {
        if (held.Get() == effect.Get())
            return;
    }
    m_effects.push_back(effect);
    // Higher keys run first, and the stable sort keeps insertion order among equal keys. Adding A
    // with 10, B with 30 and C with 10 gives B, A, C.
    std::stable_sort(m_effects.begin(), m_effects.end(),
                     [](const kor::shared_ptr<PostProcessEffect>& a, const kor::shared_ptr<PostProcessEffect>& b) {
                         return a->GetOrderKey() > b->GetOrderKey();
                     });
}

PostProcessEffect* PostProcessController::FindEffect(std::int32_t kind) const
{
    for (const kor::shared_ptr<PostProcessEffect>& effect : m_effects) {
        if (effect->GetKind() == kind)
            return effect.Get();
    }
    return nullptr;
}

std::string PostProcessController::DescribeOrder() const
{
    std::string text;
    // Switched-off effects are listed too, as the enabled state is not consulted.
    for (const kor::shared_ptr<PostProcessEffect>& effect : m_effects) {
        if (!text.empty())
            text += ", ";
        text += effect->GetName();
    }
    return text;
}

void PostProcessController::CopyInto(render::RenderContext& context, render::Texture_OGL* source,
                                     render::RenderTarget_OGL* destination, const render::Viewport& viewport)
{
    if (!m_resolve) {
        m_resolve = kor::MakeShared<render::RenderTarget_OGL>();
        render::TextureDesc none;
        m_resolve->Initialise("PostProcessResolveRT", kPostTexture2D, nullptr, 0, none, 0);
    }
    m_resolve->SetColourTextures(&source, 1);
    const render::TextureDesc& desc = source->GetDesc();
    // Rectangles hold two corners, not a corner and a size. A viewport at (100, 50) of 640 x 360
    // becomes 100, 50, 740, 410, and the whole source is scaled into it.
    const std::int32_t sourceRect[4] = {0, 0, desc.width, desc.height};
    const std::int32_t destinationRect[4] = {viewport.x, viewport.y, viewport.x + viewport.width,
                                             viewport.y + viewport.height};
    context.BlitRenderTarget(m_resolve.Get(), destination, kPostColourBit, kPostBlitOptions, sourceRect,
                             destinationRect);
    // Detaching keeps the long-lived holder from referring to a caller's texture after the copy.
    m_resolve->DetachAll();
}

void PostProcessController::Process(render::RenderContext& context, render::RenderTarget_OGL* destination,
                                    render::Texture_OGL* source, render::Texture_OGL* depth,
                                    const render::Viewport& viewport, const render::ViewTransforms& transforms,
                                    float frameSeconds)
{
    if (source == nullptr || destination == nullptr)
        return;
    m_viewTransforms = transforms;
    // Recorded up front because it decides two things: whether the plain copy can be left out, and
    // whether the source has to be duplicated before an effect draws over it.
    const bool sourceIsDestination = FirstColour(destination) == source;

    bool anySwitchedOn = false;
    for (const kor::shared_ptr<PostProcessEffect>& effect : m_effects)
        anySwitchedOn = anySwitchedOn || effect->m_enabled;
    // With every effect switched off no target is leased. This test reads m_enabled, while the
    // rest of the method asks IsEnabled. If a switch is on but no effect answers IsEnabled, the
    // frame takes the long path and ends in the CopyInto at the bottom.
    if (!anySwitchedOn) {
        if (!sourceIsDestination)
            CopyInto(context, source, destination, viewport);
        return;
    }

    std::uint32_t flags = 0;
    for (const kor::shared_ptr<PostProcessEffect>& effect : m_effects) {
        if (effect->IsEnabled())
            flags |= effect->GetInputFlags();
    }
    // Adaptation reads the second downsampled level, so asking for luminance pulls in the colour
    // chain.
    if (flags & PostProcessInput_Luminance)
        flags |= PostProcessInput_SceneDownsample;
    // The min and max chains are built from the copied depth, so they need the depth input as
    // well. Both widenings have to come before PrepareTargets, which leases strictly by these
    // flags.
    if (flags & (PostProcessInput_DepthMin | PostProcessInput_DepthMax))
        flags |= PostProcessInput_Depth;

    const render::TextureDesc& sourceDesc = source->GetDesc();
    render::TextureDesc depthDesc;
    if (depth != nullptr)
        depthDesc = depth->GetDesc();
    if (!PrepareTargets(sourceDesc, depth != nullptr ? &depthDesc : nullptr, flags))
        return;
    LogTargets();

    render::Texture_OGL* current = source;
    render::Texture_OGL* chainDepth = nullptr;
    render::RenderTarget_OGL* currentTarget = m_effectSource.Get();
    render::RenderTarget_OGL* otherTarget = m_effectDestination.Get();
    bool currentHeld = false;  // whether current is the colour of currentTarget

    const bool wantsDepth = (flags & PostProcessInput_Depth) != 0;
    // Three cases need a copy first: an effect wants depth, which is handed on as a copy; a
    // multisampled source has to be resolved; or the source is the destination's colour, which an
    // effect could not read while drawing into it. Otherwise the first effect reads the source
    // itself.
    if (wantsDepth || sourceDesc.samples > 1 || sourceIsDestination) {
        if (!m_resolve) {
            m_resolve = kor::MakeShared<render::RenderTarget_OGL>();
            render::TextureDesc none;
            m_resolve->Initialise("PostProcessResolveRT", kPostTexture2D, nullptr, 0, none, 0);
        }
        m_resolve->SetColourTextures(&source, 1);
        std::uint32_t mask = kPostColourBit;
        render::Texture_OGL* copiedDepth = currentTarget->GetDepthStencilTexture();
        // Without a depth texture on both sides chainDepth stays null, and effects and depth
        // passes are called with that null.
        if (wantsDepth && depth != nullptr && copiedDepth != nullptr) {
            m_resolve->SetDepthStencilTexture(depth);
            chainDepth = copiedDepth;
            mask |= kPostDepthBit;
        }
        const std::int32_t rect[4] = {0, 0, sourceDesc.width, sourceDesc.height};
        // Equal rectangles and no filter option: OpenGL permits depth blits with nearest filtering
        // only, and the colour is not scaled here.
        context.BlitRenderTarget(m_resolve.Get(), currentTarget, mask, 0, rect, rect);
        m_resolve->DetachAll();
        current = FirstColour(currentTarget);
        currentHeld = true;
    }

    // The inputs are built from the image before the first effect, so effects further down the
    // list see the untouched scene in them and not their predecessors' output.
    if ((flags & PostProcessInput_SceneDownsample) && m_chainPasses)
        m_chainPasses->Downsample(context, current, m_downsample);
    if ((flags & PostProcessInput_DepthMin) && m_chainPasses)
        m_chainPasses->DepthDownsample(context, chainDepth, m_depthMin, true);
    if ((flags & PostProcessInput_DepthMax) && m_chainPasses)
        m_chainPasses->DepthDownsample(context, chainDepth, m_depthMax, false);
    if ((flags & PostProcessInput_Luminance) && m_chainPasses && m_downsample[1]) {
        // The speed is read from its transition at the current time, so a change to it takes
        // effect gradually. The image handed on is the second level, a quarter of the source's
        // width and height.
        const float speed = m_transitions[Transition_AdaptationSpeed].Evaluate(Now());
        m_chainPasses->Adapt(context, FirstColour(m_downsample[1].Get()), frameSeconds, speed);
    }

    PostProcessEffect* finalEffect = nullptr;
    // The list is in drawing order, so the last hit is the effect that may draw directly into the
    // destination.
    for (const kor::shared_ptr<PostProcessEffect>& effect : m_effects) {
        if (effect->IsEnabled())
            finalEffect = effect.Get();
    }
    const render::Texture_OGL* destinationColour = FirstColour(destination);
    const render::TextureDesc& currentDesc = current->GetDesc();
    // A direct draw needs equal sizes. For a 960 x 540 image and a 1920 x 1080 destination the
    // last effect is treated like the others, and the copy at the end does the scaling.
    if (destinationColour == nullptr || destinationColour->GetDesc().width != currentDesc.width ||
        destinationColour->GetDesc().height != currentDesc.height)
        finalEffect = nullptr;

    // With A, B and C enabled and no initial copy, A reads the source and writes
    // m_effectDestination, B reads that and writes m_effectSource, and C, as the final effect, is
    // left for the draw below. If finalEffect is null the loop does not break, because AddEffect
    // lets no null into the list.
    for (const kor::shared_ptr<PostProcessEffect>& effect : m_effects) {
        if (effect.Get() == finalEffect)
            break;
        if (!effect->IsEnabled())
            continue;
        render::Texture_OGL* otherColour = FirstColour(otherTarget);
        const render::Viewport full{0, 0, otherColour->GetDesc().width, otherColour->GetDesc().height, 0.0f, 1.0f};
        effect->Render(context, otherTarget, current, chainDepth, full, nullptr, *this);
        // The target just written becomes the next input. Without the swap the following effect
        // would read and write the same texture.
        std::swap(currentTarget, otherTarget);
        current = FirstColour(currentTarget);
        currentHeld = true;
    }

    if (finalEffect != nullptr) {
        // The final effect gets the caller's viewport, whereas the effects in the loop cover their
        // whole target.
        finalEffect->Render(context, destination, current, chainDepth, viewport, nullptr, *this);
    } else if (currentHeld || !sourceIsDestination) {
        CopyInto(context, current, destination, viewport);
    }
    ReleaseFrameTargets();
    if (m_resolve)
        m_resolve->DetachAll();
}

bool PostProcessController::PrepareTargets(const render::TextureDesc& sourceDesc,
                                           const render::TextureDesc* depthDesc, std::uint32_t flags)
{
    if (m_pool == nullptr)
        return false;
    const render::TextureDesc colour = PostColourDesc(sourceDesc, 0);
    render::TextureDesc depth;
    // Size and format are taken from the caller's depth texture, because an OpenGL depth blit
    // requires matching formats. Without a depth input the description stays at its defaults.
    if ((flags & PostProcessInput_Depth) && depthDesc != nullptr) {
        depth.width = depthDesc->width;
        depth.height = depthDesc->height;
        depth.format = depthDesc->format;
    }
    const render::TextureDesc none;
    m_effectSource = m_pool->Acquire("PostProcessEffectSrcRT", kPostTexture2D, &colour, 1, depth, 0, false);
    m_effectDestination = m_pool->Acquire("PostProcessEffectDstRT", kPostTexture2D, &colour, 1, none, 0, false);
    // Here and below, a failed lease returns what was obtained so far, so the caller has nothing
    // to release after false.
    if (!m_effectSource || !m_effectDestination) {
        ReleaseFrameTargets();
        return false;
    }
    if (flags & PostProcessInput_SceneDownsample) {
        for (std::size_t i = 0; i < kChainLevels; ++i) {
            const render::TextureDesc level = PostColourDesc(sourceDesc, static_cast<std::int32_t>(i) + 1);
            const std::string name = "PostProcessDownsampleRT" + std::to_string(i);
            // A level that would shrink to nothing is not requested and counts as a failure. A 3 x
            // 2 source gives 1 x 1 and then 0 x 0, so PrepareTargets returns false for it.
            m_downsample[i] = level.width > 0 && level.height > 0
                                  ? m_pool->Acquire(name, kPostTexture2D, &level, 1, none, 0, false)
                                  : kor::shared_ptr<render::RenderTarget_OGL>();
            if (!m_downsample[i]) {
                ReleaseFrameTargets();
                return false;
            }
        }
    }
    const std::pair<std::uint32_t, const char*> depthChains[] = {
        {PostProcessInput_DepthMin, "PostProcessDownsampleDepthMinRT"},
        {PostProcessInput_DepthMax, "PostProcessDownsampleDepthMaxRT"},
    };
    for (const auto& [bit, name] : depthChains) {
        if (!(flags & bit))
            continue;
        auto& chain = bit == PostProcessInput_DepthMin ? m_depthMin : m_depthMax;
        for (std::size_t i = 0; i < kChainLevels; ++i) {
            // Levels follow the colour source's size, even where the depth texture has another
            // one. They have no colour attachment; the result goes into a 16-bit depth attachment.
            render::TextureDesc level = PostColourDesc(sourceDesc, static_cast<std::int32_t>(i) + 1);
            level.format = render::TextureFormat_D16;
            chain[i] = level.width > 0 && level.height > 0
                           ? m_pool->Acquire(name, kPostTexture2D, nullptr, 0, level, 0, false)
                           : kor::shared_ptr<render::RenderTarget_OGL>();
            if (!chain[i]) {
                ReleaseFrameTargets();
                return false;
            }
        }
    }
    return true;
}

void PostProcessController::ReleaseFrameTargets()
{
    if (m_pool == nullptr)
        return;
    // Walks over every slot whatever the flags were, so chains that were not leased are passed on
    // as empty handles. It serves the normal end of a frame, a failed preparation and
    // ReleaseResources alike.
    for (std::size_t i = 0; i < kChainLevels; ++i) {
        m_pool->Release(m_downsample[i]);
        m_pool->Release(m_depthMin[i]);
        m_pool->Release(m_depthMax[i]);
    }
    m_pool->Release(m_effectSource);
    m_pool->Release(m_effectDestination);
}

void PostProcessController::LogTargets()
{
    std::string text = "post-process targets:";
    const auto add = [&text](const kor::shared_ptr<render::RenderTarget_OGL>& target) {
        if (!target)
            return;
        const render::Texture_OGL* colour = FirstColour(target.Get());
        // The depth chains have no colour texture, so their size comes from the depth attachment.
        const render::Texture_OGL* sized = colour ? colour : target->GetDepthStencilTexture();
        text += " " + target->GetName();
        if (sized)
            text += " " + std::to_string(sized->GetDesc().width) + "x" + std::to_string(sized->GetDesc().height);
    };
    add(m_effectSource);
    add(m_effectDestination);
    for (std::size_t i = 0; i < kChainLevels; ++i) {
        add(m_downsample[i]);
        add(m_depthMin[i]);
        add(m_depthMax[i]);
    }
    // Only a change is logged: the same leases every frame would flood the log.
    if (text == m_lastTargetLog)
        return;
    m_lastTargetLog = text;
    core::Logger::Get().Write(text, kPostLogDebug);
}

void PostProcessController::ReleaseResources()
{
    // The effects and the shared passes stay in place and lose only their resources; CreateEffects
    // can build those of the shared passes again.
    for (const kor::shared_ptr<PostProcessEffect>& effect : m_effects)
        effect->ReleaseResources();
    if (m_sharedPasses)
        m_sharedPasses->ReleaseResources();
    ReleaseFrameTargets();
    if (m_resolve) {
        // Detach first, so that no texture is still attached when the GL objects go. Emptying the
        // handle makes the next CopyInto or Process create a fresh holder.
        m_resolve->DetachAll();
        m_resolve->ReleaseGLObjects();
        m_resolve = {};
    }
}

void PostProcessController::Shutdown()
{
    // The list is emptied first, so the loop in ReleaseResources finds no effects. The
    // controller's references are dropped here, and an effect that someone else still holds lives
    // on.
    m_effects.clear();
    ReleaseResources();
}

}  // namespace kor::graphics
