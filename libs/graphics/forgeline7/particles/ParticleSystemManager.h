#pragma once

#include "core/SharedPtr.h"
#include "graphics/forgeline7/particles/ParticleAttachmentState.h"
#include "graphics/forgeline7/particles/ParticleDefinitionTable.h"
#include "graphics/forgeline7/particles/ParticleEmitterType.h"
#include "graphics/forgeline7/particles/ParticleLevelCache.h"
#include "graphics/forgeline7/particles/ParticleTypeLoader.h"

#include <cstdint>
#include <functional>
#include <future>
#include <span>
#include <vector>

namespace kor {
class ThreadPool;
}

namespace kor::graphics {

class AttachedEffectSet;
class ParticleLevelQuery;
class ParticleSystem;

// What decides whether two emitter types can share an attached effect set: their material entries'
// FL7 flag state and viewport-map texture.
struct ParticleMaterialKey {
    bool fl7 = false;
    std::int32_t viewportMapTexture = -1;
    bool operator==(const ParticleMaterialKey&) const = default;
};

// How one pass of the manager's update is split: jobs of chunk objects each from index 0, the
// caller taking [callerFirst, n).
struct ParticleJobSplit {
    std::uint64_t jobs = 0;
    std::uint64_t chunk = 0;
    std::uint64_t callerFirst = 0;
};
// J = max(threads, 4); chunk = max(1, (n - 1) / J); jobs = min(J, n - 1); none for n <= 1.
ParticleJobSplit SplitParticleJobs(std::uint64_t n, std::int32_t threads);

// Owns the particle system definitions, the live particle systems, the list of attached effect
// sets and the emitter-type and effector tables; updates every live system and set once per frame
// on the renderer's worker pool. A member of the renderer. Main thread, except the update jobs.
class ParticleSystemManager {
public:
    // pool: the renderer's "ImmediateTP" (null: everything runs on the caller).
    explicit ParticleSystemManager(ThreadPool* pool);
    ~ParticleSystemManager();
    ParticleSystemManager(const ParticleSystemManager&) = delete;
    ParticleSystemManager& operator=(const ParticleSystemManager&) = delete;

    ParticleTypeLoader& GetTypeLoader() { return m_typeLoader; }
    // The number of entries of the renderer's material table; the type tables wait while it is 0.
    void SetMaterialCount(std::function<std::uint32_t()> count) { m_materialCount = std::move(count); }
    void ReserveDefinitions(std::size_t n) { m_definitions.Reserve(n); }
    // The material entry of a material id as the sets compare it: the renderer's table entry when the
    // id is not -1 and present, else its default entry. Unset: every material alike.
    void SetMaterialLookup(std::function<ParticleMaterialKey(std::int32_t materialId)> lookup)
    {
        m_materialLookup = std::move(lookup);
    }
    // The material entry of an emitter type (out-of-range types take material -1).
    ParticleMaterialKey MaterialKeyOfType(std::int32_t emitterType) const;
    // The world region's level query the attached emitters take (null: none).
    void SetLevelQuery(const ParticleLevelQuery* query) { m_levelQuery = query; }
    const ParticleLevelQuery* GetLevelQuery() const { return m_levelQuery; }
    // The level query a world installs: it lives as long as the manager, so emitters made while a
    // world was present never hold a query that went with it.
    ParticleLevelCache& GetLevelCache() { return m_levelCache; }

    // Decodes one definition file under the id (replacing the entry; systems made before keep the
    // old one). A file that fails to decode leaves the table as it was.
    bool LoadDefinition(std::int32_t id, std::span<const std::uint8_t> bytes);
    const ParticleDefinitionTable& Definitions() const { return m_definitions; }

    // A system of the definition the record's attachment names, or empty when there is none.
    shared_ptr<ParticleSystem> CreateSystem(ParticleAttachmentState&& record);

    // Called by the sets themselves; no ownership. Null and listed sets are ignored.
    void RegisterAttachedEffectSet(AttachedEffectSet* set);
    // The set's place is taken by the last entry.
    void UnregisterAttachedEffectSet(AttachedEffectSet* set);

    // One frame: the type tables once they can be built, then every attached set and every active
    // system updated (in parallel jobs plus the caller's share); returns when every job is done.
    void Update(float dt);
    // Drops the type loader's records and the material count (the renderer is shutting down).
    void Shutdown();

    // Runs every update on the caller (for comparisons and debugging).
    void SetSingleThread(bool on) { m_singleThread = on; }

    const std::vector<ParticleEmitterType>& EmitterTypes() const { return m_emitterTypes; }
    const std::vector<ParticleEffector>& Effectors() const { return m_effectors; }
    std::uint32_t EmitterTypeCount() const { return m_emitterTypeCount; }
    const std::vector<shared_ptr<ParticleSystem>>& Systems() const { return m_systems; }
    const std::vector<AttachedEffectSet*>& AttachedEffectSets() const { return m_attachedEffectSets; }
    // Active systems of the last update (the first ones of Systems()).
    std::size_t ActiveSystemCount() const { return m_activeCount; }
    // Particles of the live systems and sets as of the last update.
    std::uint64_t CountParticles() const;

    // The index ranges the last update gave to pool jobs and to the caller, per pass (0 the sets,
    // 1 the systems), for tests and diagnostics.
    struct JobRange {
        int pass = 0;
        std::uint64_t first = 0;
        std::uint64_t last = 0;  // one past
        bool onCaller = false;
        bool operator==(const JobRange&) const = default;
    };
    const std::vector<JobRange>& LastJobRanges() const { return m_lastRanges; }

private:
    void BuildTypeTables();
    template <class Body>
    void RunPass(int pass, std::uint64_t n, const Body& body);

    ParticleTypeLoader m_typeLoader;
    std::function<std::uint32_t()> m_materialCount;
    std::function<ParticleMaterialKey(std::int32_t)> m_materialLookup;
    const ParticleLevelQuery* m_levelQuery = nullptr;
    ParticleLevelCache m_levelCache;
    ParticleDefinitionTable m_definitions;
    std::uint32_t m_emitterTypeCount = 0;
    std::vector<ParticleEmitterType> m_emitterTypes;
    std::vector<ParticleEffector> m_effectors;
    std::vector<AttachedEffectSet*> m_attachedEffectSets;
    std::vector<shared_ptr<ParticleSystem>> m_systems;
    std::vector<std::future<void>> m_jobs;
    ThreadPool* m_threadPool;
    std::size_t m_activeCount = 0;
    bool m_singleThread = false;
    bool m_typeTablesBuilt = false;
    std::vector<JobRange> m_lastRanges;
};

}  // namespace kor::graphics
