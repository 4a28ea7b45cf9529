#pragma once

#include "core/SharedPtr.h"
#include "graphics/forgeline7/particles/ParticleGLBackend.h"
#include "graphics/forgeline7/particles/ParticleMaterialResolve.h"
#include "graphics/forgeline7/particles/ParticleSystemRenderer.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::graphics {

class AttachedEffectSet;
class ParticleSystem;

// Draw-list buckets the particle items go to: the first and second lists and the distortion list.
inline constexpr std::uint32_t kParticleBucketFirst = 2;
inline constexpr std::uint32_t kParticleBucketSecond = 5;
inline constexpr std::uint32_t kParticleBucketDistortion = 6;

// A draw-list sort key from a distance by the list's sort mode (0..5; others 0); the distance is
// rounded half up, negative and NaN distances count as 0.
std::uint64_t ParticleDrawKey(std::int32_t mode, float distance);

// The scene renderer's particle side: the particle renderer with its GL backend and programs. Its
// items append to the renderer's batch; each whole-bucket draw ends by drawing the batch. Main
// thread (the thread that runs the passes).
class SceneParticles final : public BucketDrawExtra {
public:
    explicit SceneParticles(ThreadPool* sortingPool);
    ~SceneParticles() override;

    // The materials' types and programs, then the renderer's GPU resources. False when the quad
    // index buffer could not be made (nothing is drawn then).
    bool Init(ShaderManager* shaders, EffectRegistry* registry);
    // The target pool that lends the overdraw view's target.
    void SetTargetPool(render::RenderTargetPool* pool) { m_backend.m_targetPool = pool; }
    // The renderer's full-screen quad the overdraw composite draws with (before Init; not owned).
    void SetFullscreenQuad(render::QuadGeometry* quad) { m_backend.SetFullscreenQuad(quad); }
    render::QuadGeometry* GetFullscreenQuad() const { return m_backend.GetFullscreenQuad(); }
    // The game view's last step: the overdraw view's layer counts over its finished picture.
    void CompositeOverdraw(render::RenderContext& context, render::RenderTarget_OGL* target,
                           const render::Viewport& viewport)
    {
        m_backend.CompositeOverdraw(context, target, &viewport, m_renderer.IsOverdrawView());
    }
    // The texture units the batches bind the material atlas and its settings texture to.
    void SetAtlasUnits(std::int32_t atlasUnit, std::int32_t settingsUnit)
    {
        m_backend.m_atlasUnits[0] = atlasUnit;
        m_backend.m_atlasUnits[1] = settingsUnit;
    }
    // Every GPU object given up (through context's keep-alive list off the render thread).
    void Release(render::RenderContext* context);
    // After a presented frame.
    void OnFrameEnd();

    // Draws what the batch holds.
    void DrawPass(render::RenderContext* context, render::DrawState& drawState, const RenderList& list,
                  std::uint32_t passType, EffectRegistry& registry) override;
    // The pass as the particle renderer sees it.
    static ParticlePass MakePass(render::RenderContext* context, render::DrawState& drawState, const RenderList& list,
                                 std::uint32_t passType, const EffectRegistry* registry);

    ParticleSystemRenderer& GetRenderer() { return m_renderer; }
    bool IsReady() const { return m_backend.IsReady(); }
    // The texture set of items whose materials have no atlas yet.
    const kor::shared_ptr<const ParticleTextureSet>& DefaultTextures() const { return m_defaultTextures; }
    // Where draw sources without their own resolve their materials (both or neither; not owned).
    void SetMaterialSources(const ParticleMaterialTable* table, ParticleAtlasSource* atlas)
    {
        m_materialTable = table != nullptr && atlas != nullptr ? table : nullptr;
        m_atlas = table != nullptr && atlas != nullptr ? atlas : nullptr;
    }
    const ParticleMaterialTable* GetMaterialTable() const { return m_materialTable; }
    ParticleAtlasSource* GetAtlas() const { return m_atlas; }

private:
    ParticleSystemRenderer m_renderer;
    ParticleGLBackend m_backend;
    std::unique_ptr<ParticleShaderPrograms> m_programs;
    kor::shared_ptr<const ParticleTextureSet> m_defaultTextures;
    const ParticleMaterialTable* m_materialTable = nullptr;
    ParticleAtlasSource* m_atlas = nullptr;
};

// The draw source of one particle system: when a view collects it, one item per list its
// definition uses, in each shadow, reflection and forward pass of the view.
class ParticleSystemDrawable final : public RenderObject {
public:
    explicit ParticleSystemDrawable(kor::shared_ptr<ParticleSystem> system);
    void CollectDrawEntries(BucketTable* tables, Renderer& renderer, CollectNode* node, const RenderList& list,
                            EffectRegistry& registry) override;

    const kor::shared_ptr<ParticleSystem>& GetSystem() const { return m_system; }
    // The view's particle mask (compared with the definition's emitter flags).
    std::uint32_t m_viewMask = 0xFFFFFFFFu;
    std::int32_t m_viewportMapTexture = -1;
    // Where the emitters' materials are resolved (both or neither; not owned); unset: the renderer's
    // particle side's. Without any the items draw from the default texture set with the slots the
    // emitters have.
    const ParticleMaterialTable* m_materialTable = nullptr;
    ParticleAtlasSource* m_atlas = nullptr;
    ParticleRenderSource m_source;

private:
    void AddItem(BucketTable& table, std::uint32_t bucket, std::uint64_t key, float distance, bool firstList,
                 bool distortion, const SceneParticles* particles);

    kor::shared_ptr<ParticleSystem> m_system;
};

// The draw source of one attached effect set: the set decides its items (one per list its
// emitters use in each shadow, reflection and forward pass); they go to the same buckets as a
// system's.
class AttachedEffectSetDrawable final : public RenderObject {
public:
    explicit AttachedEffectSetDrawable(kor::shared_ptr<AttachedEffectSet> set);
    void CollectDrawEntries(BucketTable* tables, Renderer& renderer, CollectNode* node, const RenderList& list,
                            EffectRegistry& registry) override;

    std::uint32_t m_viewMask = 0xFFFFFFFFu;
    // Where the emitters' materials are resolved (both or neither; not owned); unset: the renderer's
    // particle side's. Without any the items draw from the default texture set with the slots the
    // emitters have.
    const ParticleMaterialTable* m_materialTable = nullptr;
    ParticleAtlasSource* m_atlas = nullptr;

private:
    kor::shared_ptr<AttachedEffectSet> m_set;
};

// Particle draw items in use, over all views (for tests and the frame statistics).
std::size_t CountParticleDrawItems();

}  // namespace kor::graphics
