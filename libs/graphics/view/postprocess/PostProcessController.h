#pragma once

#include "core/SharedPtr.h"
#include "graphics/view/postprocess/PostProcessSettings.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/view/ViewTransforms.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kor::render {
class RenderContext;
class RenderTarget_OGL;
class RenderTargetPool;
class Texture_OGL;
struct TextureDesc;
}  // namespace kor::render

namespace kor::graphics {

class DualFilteringBlur;
class GaussianBlur;
class KawaseBlur;
class LuminanceAdaptation;
class PostProcessController;
class PostProcessSharedPasses;
class ViewRenderTargets;

// What an effect needs prepared before the chain runs (bits).
enum PostProcessInputFlags : std::uint32_t {
    PostProcessInput_None = 0,
    PostProcessInput_SceneDownsample = 1,  // the two-level scene colour downsample chain
    PostProcessInput_Depth = 2,            // a copy of the scene depth, handed to every effect
    PostProcessInput_DepthMin = 4,         // the two-level depth chain, minimum operator
    PostProcessInput_DepthMax = 8,         // the two-level depth chain, maximum operator
    PostProcessInput_Luminance = 16,       // the luminance adaptation step (implies SceneDownsample)
};

// The effect kinds the settings stack switches.
enum PostProcessEffectKind : std::int32_t {
    PostProcessKind_ToneMap = 1,
    PostProcessKind_Fxaa = 2,
    PostProcessKind_OutlineAndShadow = 3,
    PostProcessKind_Equirectangular = 4,
    PostProcessKind_DepthOfField = 6,
};

// One effect of the controller's chain. Registers with the render device (when there is one) so
// that its uniform cache ages after every presented frame. Main thread.
class PostProcessEffect : public render::DeviceListener {
public:
    PostProcessEffect(std::int32_t kind, std::int32_t orderKey);
    ~PostProcessEffect() override;
    PostProcessEffect(const PostProcessEffect&) = delete;
    PostProcessEffect& operator=(const PostProcessEffect&) = delete;

    void OnFramePresented() override { m_constants.Age(); }
    // Draws the effect from source into destination within viewport. depth: the chain's depth copy
    // or null; viewTargets: null from Process.
    virtual void Render(render::RenderContext& context, render::RenderTarget_OGL* destination,
                        render::Texture_OGL* source, render::Texture_OGL* depth, const render::Viewport& viewport,
                        ViewRenderTargets* viewTargets, PostProcessController& controller) = 0;
    // False when switched off or when the effect's resources are missing.
    virtual bool IsEnabled() const { return m_enabled; }
    // Builds the effect's programs and fixed resources; false on failure.
    virtual bool CreateResources() { return false; }
    virtual void ReleaseResources() {}
    virtual std::uint32_t GetInputFlags() const { return PostProcessInput_None; }
    virtual const char* GetName() const = 0;
    // Takes what the effect uses of the record in force (the settings stack's Apply; the record's
    // tone-map settings as the stack adjusted them). Enabled is set by the stack itself.
    virtual void ApplySettings(const PostProcessSettings& /*record*/) {}

    std::int32_t GetKind() const { return m_kind; }
    std::int32_t GetOrderKey() const { return m_orderKey; }
    std::int32_t GetUniformBlockSize() const { return m_uniformBlockSize; }

    // Set by the renderer's set-up and by the settings stack.
    bool m_enabled = false;

protected:
    kor::ContentHashCache m_constants;
    std::int32_t m_uniformBlockSize = 0;

private:
    std::int32_t m_kind;
    std::int32_t m_orderKey;
};

// The shared passes the chain prepares its inputs with: the scene downsample, the depth minimum and
// maximum downsample and the luminance adaptation. The controller's own form fills the scene chain
// with scaled copies and does nothing else; the passes that replace it draw the real chains.
class PostProcessChainPasses {
public:
    virtual ~PostProcessChainPasses() = default;
    // Fills both levels of chain (half, then quarter size) from source.
    virtual void Downsample(render::RenderContext& context, render::Texture_OGL* source,
                            const std::array<kor::shared_ptr<render::RenderTarget_OGL>, 2>& chain);
    // depth: the chain's depth copy (null when the caller gave none). minimum: the minimum operator.
    virtual void DepthDownsample(render::RenderContext& /*context*/, render::Texture_OGL* /*depth*/,
                                 const std::array<kor::shared_ptr<render::RenderTarget_OGL>, 2>& /*chain*/,
                                 bool /*minimum*/)
    {
    }
    // quarter: level 1 of the scene chain; speed: the adaptation speed now.
    virtual void Adapt(render::RenderContext& /*context*/, render::Texture_OGL* /*quarter*/, float /*frameSeconds*/,
                       float /*speed*/)
    {
    }

private:
    kor::shared_ptr<render::RenderTarget_OGL> m_source;
};

// Turns a rendered scene colour texture (and depth where an effect asks) into the finished image in
// a destination target through the ordered effect list. Intermediate targets come from the pool for
// one Process call. Main thread.
class PostProcessController {
public:
    // The controller's exposure transitions, as the settings stack copies them in.
    enum Transition : std::size_t {
        Transition_BlackLevel,
        Transition_WhiteLevel,
        Transition_ExposureKey,
        Transition_MinimumAutoExposure,
        Transition_MaximumAutoExposure,
        Transition_AdaptationSpeed,
        Transition_Count,
    };
    using Clock = std::function<std::uint64_t()>;

    // pool: the renderer's render-target pool (not owned, outlives the controller).
    explicit PostProcessController(render::RenderTargetPool* pool);
    ~PostProcessController();
    PostProcessController(const PostProcessController&) = delete;
    PostProcessController& operator=(const PostProcessController&) = delete;

    // Makes the shared passes (quad, depth chains, bright pass, luminance adaptation) and puts them
    // in place of the controller's own form (unless a caller replaced that). False when the depth
    // programs do not build; a device that cannot measure luminance keeps no adaptation object.
    bool CreateEffects();
    // Appends an effect the list does not hold yet, then sorts by order key, larger first, equal
    // keys in insertion order. Null is ignored.
    void AddEffect(const kor::shared_ptr<PostProcessEffect>& effect);
    // Runs the chain from source (required; null: nothing) into the viewport of destination.
    // depth: the scene depth or null; frameSeconds 0 holds the adapted exposure. When a target cannot
    // be had the destination keeps its contents.
    void Process(render::RenderContext& context, render::RenderTarget_OGL* destination, render::Texture_OGL* source,
                 render::Texture_OGL* depth, const render::Viewport& viewport, const render::ViewTransforms& transforms,
                 float frameSeconds);
    // Hands the per-call targets back to the pool.
    void ReleaseFrameTargets();
    // GPU resources go (device loss, shutdown); the objects stay.
    void ReleaseResources();
    // Empties the effect list, then releases the resources.
    void Shutdown();

    const std::vector<kor::shared_ptr<PostProcessEffect>>& GetEffects() const { return m_effects; }
    // The first effect of the kind in list order; null when there is none.
    PostProcessEffect* FindEffect(std::int32_t kind) const;
    // The effect names in list order, joined by ", ".
    std::string DescribeOrder() const;
    render::RenderTargetPool* GetTargets() const { return m_pool; }
    const render::ViewTransforms& GetViewTransforms() const { return m_viewTransforms; }

    // ---- the values the settings stack copies in ----
    std::array<ValueTransition, Transition_Count> m_transitions;
    bool m_useAdaptedLuminance = true;
    // Whether the scene it processes is drawn in a high-dynamic-range (floating-point) format; the
    // renderer sets it with its frame targets. Off: particle programs leave out HDR_SCALE.
    bool m_highDynamicRange = false;
    // Whether a luminance-adaptation object exists (made by CreateEffects).
    bool HasLuminanceAdaptation() const { return GetLuminanceAdaptation() != nullptr; }
    // The adaptation object, null before CreateEffects or where the device cannot measure.
    LuminanceAdaptation* GetLuminanceAdaptation() const;
    // The shared passes CreateEffects made (null before).
    PostProcessSharedPasses* GetSharedPasses() const { return m_sharedPasses.get(); }
    // The blurs the effects and the forward pass share (null before CreateEffects or without GL).
    GaussianBlur* GetGaussianBlur() const;
    KawaseBlur* GetKawaseBlur() const;
    DualFilteringBlur* GetDualFilteringBlur() const;

    // Frame-clock time (ns) the transitions are read at; the program's clock unless replaced.
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    std::uint64_t Now() const { return m_clock ? m_clock() : 0; }
    // The shared passes (not owned; null: none run). The controller's own form until replaced.
    void SetChainPasses(PostProcessChainPasses* passes) { m_chainPasses = passes; }

    // ---- per-call targets (valid during Process only; effects read them) ----
    const kor::shared_ptr<render::RenderTarget_OGL>& GetDownsampleLevel(std::size_t level) const
    {
        return m_downsample[level];
    }
    const kor::shared_ptr<render::RenderTarget_OGL>& GetDepthMinLevel(std::size_t level) const
    {
        return m_depthMin[level];
    }
    const kor::shared_ptr<render::RenderTarget_OGL>& GetDepthMaxLevel(std::size_t level) const
    {
        return m_depthMax[level];
    }

private:
    static constexpr std::size_t kChainLevels = 2;
    using Chain = std::array<kor::shared_ptr<render::RenderTarget_OGL>, kChainLevels>;

    bool PrepareTargets(const render::TextureDesc& sourceDesc, const render::TextureDesc* depthDesc,
                        std::uint32_t flags);
    // Blits the resolve target (with source attached) into the viewport of destination, colour only.
    void CopyInto(render::RenderContext& context, render::Texture_OGL* source, render::RenderTarget_OGL* destination,
                  const render::Viewport& viewport);
    // Logs the leased targets at debug level when they differ from the last call's.
    void LogTargets();

    render::RenderTargetPool* m_pool;
    std::vector<kor::shared_ptr<PostProcessEffect>> m_effects;
    kor::shared_ptr<render::RenderTarget_OGL> m_resolve;
    kor::shared_ptr<render::RenderTarget_OGL> m_effectSource;
    kor::shared_ptr<render::RenderTarget_OGL> m_effectDestination;
    std::array<kor::shared_ptr<render::RenderTarget_OGL>, kChainLevels> m_downsample;
    std::array<kor::shared_ptr<render::RenderTarget_OGL>, kChainLevels> m_depthMin;
    std::array<kor::shared_ptr<render::RenderTarget_OGL>, kChainLevels> m_depthMax;
    render::ViewTransforms m_viewTransforms;
    Clock m_clock;
    PostProcessChainPasses m_ownChainPasses;
    PostProcessChainPasses* m_chainPasses = &m_ownChainPasses;
    std::unique_ptr<PostProcessSharedPasses> m_sharedPasses;
    std::string m_lastTargetLog;
};

}  // namespace kor::graphics
