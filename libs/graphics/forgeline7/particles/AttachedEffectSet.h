#pragma once

#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "core/math/OBB.h"
#include "graphics/forgeline7/particles/AttachedEmitter.h"
#include "graphics/forgeline7/particles/ParticleMaterialResolve.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::graphics {

class ParticleSystemManager;

// Pass types the particle items go to.
inline constexpr std::uint32_t kParticlePassShadowMap = 0;
inline constexpr std::uint32_t kParticlePassReflection = 2;
inline constexpr std::uint32_t kParticlePassForwardLighting = 5;
// Feature bit 18: translucent objects cast shadows.
inline constexpr std::uint64_t kParticleFeatureTranslucentShadows = 1ull << 18;

// One pass of the view being collected: its type and its bucket's sort mode (0..5).
struct ParticleViewPass {
    std::uint32_t type = 0;
    std::int32_t sortMode = 0;
};

// What a view's collection needs to know, and where the items go.
struct ParticleCollectView {
    std::vector<ParticleViewPass> passes;
    math::Vector3 position;
    std::uint32_t particleMask = 0;      // the view's particle mask
    std::uint32_t materialPassMask = 0;  // the set material's pass kinds
    std::uint64_t featureFlags = 0;
    bool overdraw = false;  // the renderer's overdraw view
};

// One particle render item as the set hands it over: which pass (index into the view's passes),
// which of the bucket's lists (first or second), the sort mode of its key, the distance the key
// is made from, and the item's own fields.
struct ParticleItemRequest {
    std::size_t pass = 0;
    bool firstList = false;
    std::int32_t sortMode = 0;
    float distance = 0.0f;
    math::OBB bounds;
    std::int32_t drawFlags = 0;
    std::uint8_t isFirstList = 0;
};

class ParticleItemSink {
public:
    virtual ~ParticleItemSink() = default;
    virtual void AddItem(const ParticleItemRequest& item) = 0;
};

// The attached emitters of one model whose materials are compatible, with the model's effector
// instances, updated as one job of the manager's first pass and drawn with one material. Registers
// itself with the manager for its lifetime. Update runs on one pool thread per frame; the per-view
// sort on a pool thread after the update; everything else on the main thread outside the update.
class AttachedEffectSet : public EnableSharedFromThis<AttachedEffectSet> {
public:
    static constexpr std::size_t kMaxEmitters = 4096;
    static constexpr std::size_t kMaxEffectors = 4096;

    // The generator takes the next seed of a process-wide counter, or the one given.
    explicit AttachedEffectSet(ParticleSystemManager* manager);
    AttachedEffectSet(ParticleSystemManager* manager, std::uint32_t seed);
    ~AttachedEffectSet();
    AttachedEffectSet(const AttachedEffectSet&) = delete;
    AttachedEffectSet& operator=(const AttachedEffectSet&) = delete;

    // Places the attachment's emitter, making it first when the set has none for it (not while the
    // manager's type tables are empty, nor beyond 4096 emitters).
    void AddOrUpdateEmitter(const shared_ptr<ParticleEmitterAttachment>& attachment, const math::Vector3& a,
                            const math::Vector3& b, const math::Vector3& c, bool hidden);
    // Removes one emitter; the others keep their order. Out of range does nothing.
    void RemoveEmitterAt(std::size_t position);
    // Places the attachment's effector instance, making it first when there is none (not beyond
    // 4096, nor for an index outside the manager's table).
    void AddOrUpdateEffector(const shared_ptr<ParticleEffectorAttachment>& attachment,
                             const math::Vector3& worldPosition, const math::Vector3& worldDirection);

    // One frame of every emitter; expired emitters leave; bounds and the particle count of the
    // visible emitters.
    void Update(float dt);
    // Shifts every emitter's particles and corners.
    void Translate(const math::Vector3& offset);
    // Every emitter stops spawning (the model went away).
    void StopEmitters();
    // The manager is going before the set: nothing of it is read any more, and no emitter is added.
    void ForgetManager();
    // Sorts each visible emitter's particles farthest first for the view; 1 when some particle lies
    // in front. A request with the view of the last sort returns the stored result untouched.
    bool SortForView(const math::Matrix4& view);
    void InvalidateSortCache() { m_sortValid = 0; }
    // The draw-source step of a view's collection: nothing without particles, with an invalid box or
    // when the masks share no bit; else one item per list the set's emitters use for each shadow-map
    // (with translucent shadows and draw flags bit 0; sort mode 1), reflection and forward-lighting
    // pass, or one forward-lighting item in the overdraw view. Invalidates the sort cache.
    void CollectRenderItems(const ParticleCollectView& view, ParticleItemSink& sink);

    // The set material's texture set (rebuilt when an emitter was added or none is held), its FL7 flag
    // and viewport-map texture from the emitters' material entries, and each emitter's atlas cell;
    // true when every material with a table entry is loaded.
    bool ResolveMaterials(const ParticleMaterialTable& table, ParticleAtlasSource& atlas);
    // The set's material: type 0, drawn with the renderer's programs.
    const ParticleMaterial& Material() const { return m_material; }

    std::int32_t ParticleCount() const { return m_particleCount; }
    // Particles of every emitter, hidden ones too.
    std::size_t LiveParticles() const;
    const math::AABB& Bounds() const { return m_bounds; }
    const std::vector<AttachedEmitter>& Emitters() const { return m_emitters; }
    std::vector<AttachedEmitter>& Emitters() { return m_emitters; }
    const std::vector<AttachedEffector>& Effectors() const { return m_effectors; }
    ParticleSystemManager* Manager() const { return m_manager; }
    AttachedParticleRandom& Random() { return m_random; }
    // Whether an emitter was added since the set last collected its materials.
    bool EmittersChanged() const { return m_emittersChanged != 0; }
    // The material's state: 0 its list must be rebuilt, 1 built with slots unresolved, 2 resolved
    // (a new set, whose material has nothing to draw yet).
    std::uint8_t MaterialState() const { return m_materialState; }

    std::int32_t m_drawFlags = 9;

private:
    ParticleSystemManager* m_manager;
    AttachedParticleRandom m_random;
    math::AABB m_bounds = math::AABB::Empty();
    std::uint8_t m_materialState = 2;
    ParticleMaterial m_material;
    std::uint8_t m_emittersChanged = 0;
    bool m_hasFirstList = false;
    bool m_hasSecondList = false;
    std::vector<AttachedEmitter> m_emitters;
    std::vector<AttachedEffector> m_effectors;
    std::int32_t m_particleCount = 0;
    math::Matrix4 m_sortView;
    std::uint8_t m_sortValid = 0;
    std::uint8_t m_sortResult = 0;
};

// Hands out attached effect sets from fixed-size slots in blocks that double the total each time
// (32, then 32, 64, 128 ...); a freed slot is reused before a new block is added. Blocks stay until
// the pool goes, which must be after its last set. Any thread (one mutex).
class AttachedEffectSetPool {
public:
    AttachedEffectSetPool();
    ~AttachedEffectSetPool();
    AttachedEffectSetPool(const AttachedEffectSetPool&) = delete;
    AttachedEffectSetPool& operator=(const AttachedEffectSetPool&) = delete;

    // The process's pool (made on first use, gone at exit).
    static AttachedEffectSetPool& Global();

    shared_ptr<AttachedEffectSet> Acquire(ParticleSystemManager* manager);
    // Slots in all blocks, slots in use, and blocks.
    std::size_t Capacity() const;
    std::size_t InUse() const;
    std::size_t BlockCount() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// Whether an emitter of the emitter type may join set: the set is empty, or the material entries of
// all its emitters' types match the type's (the same FL7 flag state and viewport-map texture).
bool AttachedEffectSetFits(const ParticleSystemManager& manager, const AttachedEffectSet& set,
                           std::int32_t emitterType);

// The index in the model's list of the set the emitter attachment goes into: the set that already
// has its emitter, else the first set that is empty or whose emitters' materials match the
// attachment's (the same FL7 flag state and viewport-map texture), else a new set appended to the
// list (the manager's material lookup gives the entries).
std::size_t FindOrCreateAttachedEffectSet(ParticleSystemManager& manager, std::vector<shared_ptr<AttachedEffectSet>>& sets,
                                          const shared_ptr<ParticleEmitterAttachment>& attachment);

}  // namespace kor::graphics
