/*
 * Fades between two sky models or draws a textured or gradient quad, and renders the result into a
 * pooled target per environment key. RenderToMap sizes the target and has the instance queue a
 * SkyDrawItem; executing the list draws the models, then calls back through m_textureDraw into
 * DrawSkyQuad. The blend weight is fixed when the draw is queued, from the window Update last set.
 * Queued items refer to their instance, which has to outlive the buckets holding them. Shutdown
 * has to run while the renderer's pool exists, because the destructors hand no target back.
 */
#include "graphics/view/SkyBox.h"

#include "core/Time.h"
#include "core/log/Logger.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/ScenePass.h"
#include "graphics/view/SceneStates.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kSkyMapTexture2D = 0x0DE1;  // GL_TEXTURE_2D
constexpr std::uint32_t kSkyBucket = 3;
constexpr int kSkyLogLevel = 10;
constexpr std::int32_t kSkyBlendOff = 0;
constexpr std::int32_t kSkyRasterNoCull = 3;
constexpr std::int32_t kSkyDepthLessEqualNoWrite = 7;
constexpr std::uint32_t kSkyTriangleStrip = 5;

constexpr std::uint32_t SkyFeature(Feature feature) { return static_cast<std::uint32_t>(feature); }

// One sky draw in a pass's bucket: the instance's models, then its textures.
class SkyDrawItem final : public DrawObject {
public:
    SkyDrawItem(SkyBoxInstance& instance, float weight) : m_instance(instance), m_weight(weight) {}
    // Items are made with new in CollectDraws and this is the matching delete, so an item can't be
    // used after Release.
    void Release() override { delete this; }
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t passType,
              EffectRegistry& registry) override
    {
        // The two fades have magnitudes that sum to 1: at weight 0.25 the previous model gets
        // -0.25 and the next one -0.75. At weight 0 the previous model gets zero, and at weight 1
        // the next one does, so each end of the window leaves one model unblended. Readiness is
        // tested here again because a draw may be queued while a model is still loading.
        if (m_instance.m_previousModel && m_instance.m_previousModel->IsReady())
            m_instance.m_previousModel->Draw(renderer, drawState, list, passType, registry, -m_weight,
                                             m_instance.m_previousOrder);
        if (m_instance.m_nextModel && m_instance.m_nextModel->IsReady())
            m_instance.m_nextModel->Draw(renderer, drawState, list, passType, registry, m_weight - 1.0f,
                                         m_instance.m_nextOrder);
        // The quad comes after the models. An instance without the callback that GetCachedResource
        // installs draws its models alone.
        if ((m_instance.m_firstTexture || m_instance.m_secondTexture || m_instance.m_drawGradient) &&
            m_instance.m_textureDraw)
            m_instance.m_textureDraw(renderer, drawState, list, registry, m_instance);
    }

private:
    SkyBoxInstance& m_instance;
    float m_weight;
};

render::TextureDesc SkyMapDesc(std::uint32_t width, std::uint32_t height, std::int32_t format)
{
    render::TextureDesc desc;
    desc.width = static_cast<std::int32_t>(width);
    desc.height = static_cast<std::int32_t>(height);
    desc.format = format;
    desc.samples = 1;
    desc.mipLevels = 1;
    desc.renderTargetAttachment = 1;
    return desc;
}

}  // namespace

// Program 0x12 gives 0x0800000000FF0012 normally and 0x0100000000FF0012 when blending, so blending
// draws have the numerically smaller key.
std::uint64_t SkyBoxInstance::DrawKey(bool blendingWithMissingTexture, std::uint16_t programId)
{
    const std::uint64_t mode = blendingWithMissingTexture ? 1 : 8;
    return mode << 56 | std::uint64_t{0xFF} << 16 | programId;
}

float SkyBoxInstance::WindowProgress(std::uint64_t start, std::uint64_t end, std::uint64_t now)
{
    // The order of these tests matters: an empty window yields 0 even when now is past it, and a
    // reversed one yields 1. What is left has start < now < end, so neither unsigned subtraction
    // below can wrap and the divisor isn't zero. A window of 1000 to 3000 at 1500 gives 0.25.
    if (start == end)
        return 0.0f;
    if (now >= end || end < start)
        return 1.0f;
    if (now <= start)
        return 0.0f;
    return static_cast<float>(static_cast<double>(now - start) / static_cast<double>(end - start));
}

SkyBoxInstance::SkyBoxInstance()
{
    m_previousOrder.reserve(32);
    m_nextOrder.reserve(32);
}

SkyBoxInstance::~SkyBoxInstance() = default;

void SkyBoxInstance::Update(const kor::shared_ptr<SkyModel>& model, std::uint64_t durationMs, std::uint64_t nowMs)
{
    // Without a fade the model goes into the previous slot, not the next one. The empty window
    // makes BlendWeight return 0, which shows the previous model alone.
    if (durationMs == 0) {
        m_previousModel = model;
        m_nextModel = {};
        m_windowStart = m_windowEnd = 0;
    } else {
        float c = 0.0f;
        // The comparisons have to come before either slot is overwritten. c is how far the new
        // window should already have run, so that the picture doesn't jump. Asking again for the
        // next model keeps the progress; asking for the previous one swaps the slots and takes the
        // complement, so 0.25 towards the next becomes 0.75 towards the old one. A third model
        // starts at 0 from the current next model, and the old previous model is dropped.
        if (model.Get() == m_nextModel.Get()) {
            c = WindowProgress(m_windowStart, m_windowEnd, nowMs);
        } else if (m_nextModel) {
            if (model.Get() == m_previousModel.Get())
                c = 1.0f - WindowProgress(m_windowStart, m_windowEnd, nowMs);
            m_previousModel = m_nextModel;
        }
        m_nextModel = model;
        m_windowStart = nowMs;
        // Moving the start back gives the window the progress c at nowMs. With c 0.25, a duration
        // of 4000 and a time of 1500, the window becomes 500 to 4500, which is again at 0.25. If
        // the clock hasn't run that long the start is held at 0 instead of wrapping, and the fade
        // resumes a little earlier than c.
        if (c > 0.0f) {
            const auto back = static_cast<std::uint64_t>(static_cast<double>(durationMs) * c);
            m_windowStart = back < nowMs ? nowMs - back : 0;
        }
        m_windowEnd = m_windowStart + durationMs;
    }
    // An order belongs to a slot, not to a model, so both are rebuilt whenever models may have
    // moved between slots.
    RebuildOrder(m_previousModel, m_previousOrder);
    RebuildOrder(m_nextModel, m_nextOrder);
}

void SkyBoxInstance::RebuildOrder(const kor::shared_ptr<SkyModel>& model, std::vector<SkyDrawOrder>& order)
{
    order.clear();
    if (!model)
        return;
    // Keys of 5, -1 and 5 give the primitive order 1, 0, 2: primitives without a key come first,
    // and the stable sort keeps equal keys in primitive order.
    const std::vector<std::int32_t> keys = model->GetPrimitiveOrderKeys();
    for (std::size_t i = 0; i < keys.size(); ++i)
        order.push_back({static_cast<std::uint32_t>(i), keys[i]});
    std::stable_sort(order.begin(), order.end(),
                     [](const SkyDrawOrder& a, const SkyDrawOrder& b) { return a.orderKey < b.orderKey; });
}

bool SkyBoxInstance::HasContent() const
{
    // A model that is set but not ready doesn't count here, whereas CollectDraws queues a draw for
    // it and leaves the decision to draw time.
    return m_firstTexture || m_secondTexture || m_drawGradient || (m_previousModel && m_previousModel->IsReady()) ||
           (m_nextModel && m_nextModel->IsReady());
}

float SkyBoxInstance::BlendWeight(std::uint64_t nowMs, bool transitions) const
{
    // The empty window is tested before the transitions switch. Otherwise a sky set without a fade
    // would get weight 1 with transitions off, and its next slot is empty.
    if (m_windowStart == m_windowEnd)
        return 0.0f;
    if (!transitions)
        return 1.0f;
    return WindowProgress(m_windowStart, m_windowEnd, nowMs);
}

void SkyBoxInstance::ReleaseResources()
{
    // The next model, its order and the window stay as they are, and the map target stays too,
    // since giving it back needs the pool.
    m_firstTexture = {};
    m_secondTexture = {};
    m_previousModel = {};
    m_previousOrder.clear();
}

bool SkyBoxInstance::EnsureMapTarget(render::RenderTargetPool& pool, std::int32_t colourFormat, std::uint32_t width,
                                     std::uint32_t height)
{
    // A target is reused when its first colour texture has the wanted size. One of another size
    // goes back to the pool before a new one is acquired.
    if (m_mapTarget) {
        const render::AttachmentList& colours = m_mapTarget->GetColourTextures();
        if (!colours.empty() && colours[0] != nullptr &&
            colours[0]->GetDesc().width == static_cast<std::int32_t>(width) &&
            colours[0]->GetDesc().height == static_cast<std::int32_t>(height))
            return true;
        pool.Release(m_mapTarget);
        m_mapTarget = {};
    }
    // This comes after the release, so a zero size also gives up the old map.
    if (width == 0 || height == 0)
        return false;
    const render::TextureDesc colour = SkyMapDesc(width, height, colourFormat);
    const render::TextureDesc depth = SkyMapDesc(width, height, render::TextureFormat_D16);
    m_mapTarget = pool.Acquire("SkyBoxMap", kSkyMapTexture2D, &colour, 1, depth, 0, true);
    if (m_mapTarget)
        m_mapTarget->SetFlags(m_mapTarget->GetFlags() | 1);
    return static_cast<bool>(m_mapTarget);
}

void SkyBoxInstance::ReleaseMapTarget(render::RenderTargetPool& pool)
{
    // Clearing the handle makes a second call do nothing, so the pool gets a target back once.
    if (m_mapTarget)
        pool.Release(m_mapTarget);
    m_mapTarget = {};
}

std::array<float, 4> SkyBoxInstance::MapClearColour() const
{
    // The second texture plays no part in this choice. A clear colour of 0.5 with an offset of
    // 0.25 becomes 0.75; alpha is left alone and nothing is clamped.
    if (m_firstTexture)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    return {m_clearColour[0] + m_brightnessOffset, m_clearColour[1] + m_brightnessOffset,
            m_clearColour[2] + m_brightnessOffset, m_clearColour[3]};
}

void SkyBoxInstance::CollectDrawEntries(BucketTable* tables, Renderer&, CollectNode*, const RenderList& list,
                                        EffectRegistry& registry)
{
    CollectDraws(tables, list, registry, true);
}

void SkyBoxInstance::CollectDraws(BucketTable* tables, const RenderList& list, EffectRegistry& registry,
                                  bool bothPasses)
{
    if ((m_passMask & list.m_passMask) == 0 || !registry.IsEnabled(SkyFeature(Feature::TEXTURE_ALBEDO_GLOBAL)))
        return;
    if (!m_firstTexture && !m_secondTexture && !m_drawGradient && !m_previousModel && !m_nextModel)
        return;
    // One clock reading serves both passes, so the reflection and the forward view show the same
    // moment of the fade.
    const std::uint64_t now = m_clock ? m_clock() : GetMilliseconds();
    const float w = BlendWeight(now, registry.IsEnabled(SkyFeature(Feature::TRANSITIONS)));
    // A fade needs a texture at both ends: with weight 0.4 and just the first texture set, the
    // draw counts as blending. With both set it doesn't, until a ready model turns it on below.
    bool blending = w > 0.0f && (!m_firstTexture || !m_secondTexture);
    FeatureMask features = registry.GetActive();
    for (std::uint32_t passType : {std::uint32_t{PassType_Reflection}, std::uint32_t{PassType_ForwardLighting}}) {
        if (!IsPassSelected(list.m_passMask, passType) ||
            (passType == PassType_ForwardLighting && !bothPasses))
            continue;
        // Materials are prepared while collecting, before the queued item draws the models. A
        // ready model makes the draw blending whatever the weight is.
        for (SkyModel* model : {m_previousModel.Get(), m_nextModel.Get()}) {
            if (model != nullptr && model->IsReady()) {
                model->PrepareForPass(passType, bothPasses, m_brightnessOffset, features);
                blending = true;
            }
        }
        // The item keeps a reference to this instance and not a share in it, so the buckets have
        // to be cleared before the instance goes away.
        tables[passType][kSkyBucket].Add(DrawKey(blending, m_programId), new SkyDrawItem(*this, w), this);
    }
}

// The draw list is set up with the forward pass alone, the one pass that RenderToMap adds to its
// list.
SkyBox::SkyBox(Renderer& renderer, std::function<std::uint64_t()> clock)
    : m_renderer(renderer),
      m_clock(std::move(clock)),
      m_drawList(renderer, {BucketConfigEntry{PassType_ForwardLighting, 16, 2}}, 16, 0)
{
}

SkyBox::~SkyBox() = default;

std::uint64_t SkyBox::Now() const { return m_clock ? m_clock() : GetMilliseconds(); }

kor::shared_ptr<SkyBoxInstance> SkyBox::GetCachedResource(std::int32_t key)
{
    const std::uint64_t now = Now();
    for (Entry& entry : m_instances) {
        if (entry.key == key) {
            entry.lastUse = now;
            return entry.instance;
        }
    }
    kor::shared_ptr<SkyBoxInstance> instance;
    {
        // The lock covers making the instance but not the search or the insertion, so it doesn't
        // make this method callable from several threads.
        std::lock_guard lock(m_poolMutex);
        instance = kor::MakeShared<SkyBoxInstance>();
    }
    instance->m_clock = m_clock;
    // The callback captures this manager. A caller may hold the instance longer than the manager
    // lives, but mustn't draw it then.
    instance->m_textureDraw = [this](Renderer& renderer, render::DrawState& drawState, const RenderList& list,
                                     EffectRegistry& registry, const SkyBoxInstance& drawn) {
        DrawSkyQuad(renderer, drawState, list, registry, drawn);
    };
    m_instances.push_back({key, instance, now});
    core::Logger::Get().Write("sky: instance for key " + std::to_string(key), kSkyLogLevel);
    return instance;
}

SkyBoxInstance* SkyBox::FindInstance(std::int32_t key) const
{
    // The pointer is borrowed. Instances are held through shared pointers, so it stays good when
    // the vector grows.
    for (const Entry& entry : m_instances)
        if (entry.key == key)
            return entry.instance.Get();
    return nullptr;
}

render::Texture_OGL* SkyBox::FindMapTexture(std::int32_t key) const
{
    // Sampling a texture that is also the render target is undefined in OpenGL, so the default map
    // is hidden while it is being drawn. Maps of other keys can still be read meanwhile.
    if (m_renderingDefault && key == -1)
        return nullptr;
    for (const Entry& entry : m_instances) {
        if (entry.key != key)
            continue;
        if (!entry.instance->m_mapTarget)
            return nullptr;
        const render::AttachmentList& colours = entry.instance->m_mapTarget->GetColourTextures();
        return colours.empty() ? nullptr : colours[0];
    }
    return nullptr;
}

void SkyBox::RenderToMap(EffectRegistry& registry, std::int32_t width, std::int32_t height)
{
    // These exits come before the feature overrides, so there is nothing to restore on them.
    render::RenderTargetPool* pool = m_renderer.m_targetPool.get();
    if (pool == nullptr || m_renderer.forwardPass == nullptr)
        return;
    RenderList list;
    list.m_viewports.push_back({0, 0, width, height, 0.0f, 1.0f});
    list.SetView(m_view);
    list.m_clearMask = 0x4100;
    list.m_flags |= 1u;
    list.AddPass(m_renderer.forwardPass);
    FeatureOverrides overrides(registry, {{SkyFeature(Feature::VOLUMETRIC_SCATTERING), false},
                                          {SkyFeature(Feature::REFRACTION), false}});
    const std::int32_t colourFormat = m_renderer.GetHdrFormat();
    // A size may be negative: the viewport keeps its sign, while the target takes the absolute
    // value.
    const auto w = static_cast<std::uint32_t>(std::abs(width));
    const auto h = static_cast<std::uint32_t>(std::abs(height));
    for (Entry& entry : m_instances) {
        SkyBoxInstance& instance = *entry.instance;
        // Skipping happens before the default flag is raised, so a failed target can't leave it
        // set.
        if (!instance.EnsureMapTarget(*pool, colourFormat, w, h))
            continue;
        if (entry.key == -1)
            m_renderingDefault = true;
        list.m_target = instance.m_mapTarget.Get();
        render::ClearColourValue clear;
        const std::array<float, 4> colour = instance.MapClearColour();
        std::copy(colour.begin(), colour.end(), clear.rgba);
        // The list is reused for all instances, so the clear colour is replaced, not appended.
        list.m_clearColours.clear();
        list.m_clearColours.push_back(clear);
        // The observer runs with the target and the default flag already set, so it sees the state
        // the draw will see.
        if (m_beforeRender)
            m_beforeRender(entry.key);
        m_drawList.Prepare(list, registry, 0);
        // Both passes have to be asked for, because with false CollectDraws skips the forward
        // pass.
        instance.CollectDraws(m_drawList.GetTables(), list, registry, true);
        m_drawList.Execute(list, m_renderer.context, registry, 0);
        // The items are dropped before the next instance collects, so one sky's draws don't end up
        // in another's map.
        DrawList::ClearBuckets(m_drawList.GetTables());
        if (entry.key == -1)
            m_renderingDefault = false;
    }
    overrides.Restore();
}

void SkyBox::DrawSkyQuad(Renderer& renderer, render::DrawState& drawState, const RenderList& list,
                         EffectRegistry& registry, const SkyBoxInstance& instance)
{
    SkyBoxProgram* sky = renderer.m_skyProgram.get();
    if (sky == nullptr || renderer.shaders == nullptr || renderer.context == nullptr || list.m_viewports.empty())
        return;
    const ShaderManager::ProgramHandle& handle =
        renderer.shaders->GetProgram(static_cast<std::uint32_t>(ProgramType::SkyBox), &registry, FeatureMask{},
                                     *SkyBoxProgram::GetLayout(), 0, 255);
    ShaderProgram* program = handle.Get();
    if (program == nullptr || program->gl.GetGLProgram() == 0)
        return;
    SkyBoxProgram::SetUp(*program);
    const render::Viewport& viewport = list.m_viewports[0];
    // The list's camera: the sky's own view for its map, the mirrored camera in a reflection.
    sky->SetQuad(std::abs(viewport.width), std::abs(viewport.height),
                 SkyCamera{list.m_view.position, list.m_view.view, list.m_view.projection});
    // The offset is added to a copy. Adding it to the instance's own gradient would brighten the
    // sky further with each draw. The fourth channel is left alone, and the textures are borrowed
    // from the instance.
    SkySettings settings = instance.m_sky;
    settings.first = instance.m_firstTexture.Get();
    settings.second = instance.m_secondTexture.Get();
    // The brightness offset lifts the gradient's colours as it lifts the map's clear colour.
    for (int group = 0; group < 4; ++group)
        for (int channel = 0; channel < 3; ++channel)
            settings.gradientColours.m[group][channel] += instance.m_brightnessOffset;
    render::DrawState state(drawState);
    // The quad lies on the far plane: it passes wherever nothing nearer was drawn.
    SetScenePresets(state, kSkyBlendOff, kSkyRasterNoCull, kSkyDepthLessEqualNoWrite);
    state.GetPipelineState()->m_program = &program->gl;
    // The vertex input belongs to the sky program. The ownership flag is off and the pointer is
    // cleared before Release, so that releasing this state can't take the program's input with it.
    state.m_vertexInputState = &sky->GetVertexInput();
    state.m_ownsVertexInputState = false;
    sky->Draw(*renderer.context, state, registry, *program, FeatureMask{}, settings);
    renderer.context->DrawArrays(state, kSkyTriangleStrip, 4);
    state.m_vertexInputState = nullptr;
    state.Release();
}

void SkyBox::Shutdown()
{
    // Instances and their models stay; just the maps go back. Without a pool the handles are left
    // in place.
    render::RenderTargetPool* pool = m_renderer.m_targetPool.get();
    for (Entry& entry : m_instances) {
        if (pool != nullptr)
            entry.instance->ReleaseMapTarget(*pool);
    }
}

}  // namespace kor::graphics
