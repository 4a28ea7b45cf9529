#pragma once

#include "core/SharedPtr.h"
#include "core/math/Frustum.h"
#include "graphics/shaders/effects/SkyBoxProgram.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/RenderObject.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kor::render {
class RenderTargetPool;
class RenderTarget_OGL;
class Texture_OGL;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
class FeatureMask;

// One entry of a sky model's draw order: a primitive of its first level of detail and its order key
// (the primitive's first list byte, -1 without one).
struct SkyDrawOrder {
    std::uint32_t primitive = 0;
    std::int32_t orderKey = -1;
};

// What a sky instance uses of a sky model; the model code supplies it.
class SkyModel {
public:
    virtual ~SkyModel() = default;
    // Ready to draw (built and uploaded) with primitives in its first level of detail.
    virtual bool IsReady() const = 0;
    // One order key per primitive of the first level of detail, in primitive order.
    virtual std::vector<std::int32_t> GetPrimitiveOrderKeys() const = 0;
    // Prepares the model's materials for a pass: tinted by brightness, pushed to the far plane, and
    // (bothPasses) its billboard groups for the forward pass.
    virtual void PrepareForPass(std::uint32_t passType, bool bothPasses, float brightness,
                                const FeatureMask& features) = 0;
    // Draws the primitives in order at fade (negative fades draw blended).
    virtual void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list,
                      std::uint32_t passType, EffectRegistry& registry, float fade,
                      const std::vector<SkyDrawOrder>& order) = 0;
};

// The sky of one environment: up to two sky models cross-fading over a time window, up to two sky
// textures, and the "SkyBoxMap" target it is rendered into. Main thread.
class SkyBoxInstance final : public RenderObject {
public:
    static constexpr std::int32_t kObjectKind = 4;
    // Draw keys of sky draws: bits 56-63 the mode (1: blending models with a texture missing, else
    // 8), bits 16-23 0xFF, bits 0-15 the program id.
    static std::uint64_t DrawKey(bool blendingWithMissingTexture, std::uint16_t programId);
    // The progress of a window at now: 0 for an empty window, 1 at or past its end.
    static float WindowProgress(std::uint64_t start, std::uint64_t end, std::uint64_t now);

    SkyBoxInstance();
    ~SkyBoxInstance() override;

    // A new sky model: at once with duration 0, else cross-faded over duration from now, continuing
    // a running transition toward the same model and reversing one back to the previous model.
    void Update(const kor::shared_ptr<SkyModel>& model, std::uint64_t durationMs, std::uint64_t nowMs);
    // A sky texture or a gradient is set, or a model is ready.
    bool HasContent() const;
    // 0 for an empty window; 1 at or past the end or with transitions off; else the progress.
    float BlendWeight(std::uint64_t nowMs, bool transitions) const;
    // Drops the textures and the previous model.
    void ReleaseResources();
    // Makes sure the map target is width x height, acquiring "SkyBoxMap" from pool in the colour
    // format given; false when there is none.
    bool EnsureMapTarget(render::RenderTargetPool& pool, std::int32_t colourFormat, std::uint32_t width,
                         std::uint32_t height);
    // Hands the map target back to pool.
    void ReleaseMapTarget(render::RenderTargetPool& pool);
    // The map's clear colour: the clear colour with the brightness offset added to red, green and
    // blue without a first texture, else transparent black.
    std::array<float, 4> MapClearColour() const;

    // Appends a sky draw to bucket 3 of the reflection pass (and the forward pass with both passes)
    // when the pass masks meet and the features have TEXTURE_ALBEDO_GLOBAL.
    void CollectDrawEntries(BucketTable* tables, Renderer& renderer, CollectNode* node, const RenderList& list,
                            EffectRegistry& registry) override;
    void CollectDraws(BucketTable* tables, const RenderList& list, EffectRegistry& registry, bool bothPasses);

    // The frame clock's millisecond stamp and the sky texture draw (set by the sky manager).
    std::function<std::uint64_t()> m_clock;
    std::function<void(Renderer&, render::DrawState&, const RenderList&, EffectRegistry&, const SkyBoxInstance&)>
        m_textureDraw;

    std::uint64_t m_windowStart = 0;
    std::uint64_t m_windowEnd = 0;
    std::uint32_t m_passMask = 0;
    kor::shared_ptr<render::Texture_OGL> m_firstTexture;
    kor::shared_ptr<render::Texture_OGL> m_secondTexture;
    kor::shared_ptr<SkyModel> m_previousModel;
    kor::shared_ptr<SkyModel> m_nextModel;
    std::vector<SkyDrawOrder> m_previousOrder;
    std::vector<SkyDrawOrder> m_nextOrder;
    kor::shared_ptr<render::RenderTarget_OGL> m_mapTarget;
    float m_brightnessOffset = 0.0f;
    std::array<float, 4> m_clearColour{0.0f, 0.0f, 0.0f, 1.0f};
    // The sky quad's gradient, exposure and interpolant (its textures are the two above); the quad
    // draws the gradient alone when m_drawGradient is set and no texture is.
    SkySettings m_sky;
    bool m_drawGradient = false;
    // The program id the draw key carries (the sky program's, once made).
    std::uint16_t m_programId = 0;

private:
    static void RebuildOrder(const kor::shared_ptr<SkyModel>& model, std::vector<SkyDrawOrder>& order);
};

// The renderer's skies: one instance per environment key, each rendered into its own map target
// so that effects can sample the sky. Main thread (instances are created under a mutex).
class SkyBox {
public:
    // clock: the frame clock in milliseconds; empty: kor::GetMilliseconds.
    SkyBox(Renderer& renderer, std::function<std::uint64_t()> clock = {});
    ~SkyBox();
    SkyBox(const SkyBox&) = delete;
    SkyBox& operator=(const SkyBox&) = delete;

    // The instance of key, made on first use; its last use time becomes now.
    kor::shared_ptr<SkyBoxInstance> GetCachedResource(std::int32_t key);
    // The instance of key when there is one (its last use time unchanged); null otherwise.
    SkyBoxInstance* FindInstance(std::int32_t key) const;
    // The colour texture of key's map; none while key -1 renders into its own map, for an unknown
    // key or without a map.
    render::Texture_OGL* FindMapTexture(std::int32_t key) const;
    // Renders every instance into its map target of the view's size (absolute values), through the
    // forward pass with volumetric scattering and refraction off. An instance whose map cannot be
    // acquired is skipped this frame and tried again on the next.
    void RenderToMap(EffectRegistry& registry, std::int32_t width, std::int32_t height);
    // Hands every map target back to the renderer's pool.
    void Shutdown();
    // Draws an instance's sky quad (its textures or gradient) with the renderer's sky program over
    // the list's first viewport, seen from the list's camera; nothing without the program, shaders or
    // context.
    void DrawSkyQuad(Renderer& renderer, render::DrawState& drawState, const RenderList& list,
                     EffectRegistry& registry, const SkyBoxInstance& instance);

    struct Entry {
        std::int32_t key = 0;
        kor::shared_ptr<SkyBoxInstance> instance;
        std::uint64_t lastUse = 0;
    };
    const std::vector<Entry>& GetInstances() const { return m_instances; }
    bool IsRenderingDefault() const { return m_renderingDefault; }

    ViewRecord m_view;
    // The frustum of m_view (set with it by the view's sky list).
    math::Frustum m_frustum;
    // Observes each instance just before it renders into its map (tests).
    std::function<void(std::int32_t key)> m_beforeRender;

private:
    std::uint64_t Now() const;

    Renderer& m_renderer;
    std::function<std::uint64_t()> m_clock;
    DrawList m_drawList;
    std::vector<Entry> m_instances;
    std::mutex m_poolMutex;
    bool m_renderingDefault = false;
};

}  // namespace kor::graphics
