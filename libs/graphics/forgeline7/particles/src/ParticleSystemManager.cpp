/*
 * Holds the particle systems and advances them, together with the registered effect sets, once per
 * Update. Update builds the type tables if they are still missing, runs the sets as pass 0, drops
 * systems nobody else holds, moves active systems to the front and runs those as pass 1. RunPass
 * shares a pass between the pool and the calling thread, and Update waits for the jobs of both
 * passes only at the end. Jobs read the vectors through raw pointers, so a vector must not change
 * while its own pass is running.
 */
#include "graphics/forgeline7/particles/ParticleSystemManager.h"

#include "core/threadpool/ThreadPool.h"
#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"

#include <algorithm>

namespace kor::graphics {
namespace {

constexpr std::size_t kReservedSystems = 1024;
constexpr std::size_t kReservedSets = 1024;
constexpr std::int32_t kMinimumParticleJobs = 4;

}  // namespace

ParticleJobSplit SplitParticleJobs(std::uint64_t n, std::int32_t threads)
{
    ParticleJobSplit split;
    if (n <= 1)
        return split;
    const auto j = static_cast<std::uint64_t>(std::max(threads, kMinimumParticleJobs));
    // The pool gets equal chunks and the caller takes the rest, at least one item. With n = 10 and
    // 4 threads, chunk is 2, so four jobs cover 0 to 7 and the caller runs 8 and 9. With n = 3,
    // chunk is 1, two jobs run and the caller takes item 2.
    split.chunk = std::max<std::uint64_t>(1, (n - 1) / j);
    split.jobs = std::min(j, n - 1);
    split.callerFirst = split.jobs * split.chunk;
    return split;
}

ParticleSystemManager::ParticleSystemManager(ThreadPool* pool) : m_threadPool(pool)
{
    m_attachedEffectSets.reserve(kReservedSets);
    m_systems.reserve(kReservedSystems);
}

ParticleSystemManager::~ParticleSystemManager()
{
    Shutdown();
    for (std::future<void>& job : m_jobs) {
        if (job.valid())
            job.wait();
    }
    m_jobs.clear();
    m_systems.clear();
    // Sets that outlive the manager (held by models or the retired holder) stop reading it.
    for (AttachedEffectSet* set : m_attachedEffectSets)
        set->ForgetManager();
}

bool ParticleSystemManager::LoadDefinition(std::int32_t id, std::span<const std::uint8_t> bytes)
{
    return m_definitions.LoadDefinition(id, bytes);
}

shared_ptr<ParticleSystem> ParticleSystemManager::CreateSystem(ParticleAttachmentState&& record)
{
    shared_ptr<const ParticleSystemDefinition> definition = m_definitions.Get(record.DefinitionId());
    if (!definition)
        return {};
    shared_ptr<ParticleSystem> system = MakeShared<ParticleSystem>(std::move(definition), std::move(record));
    // Update drops a system once this is the last reference, so the caller keeps it alive by
    // holding the returned pointer.
    m_systems.push_back(system);
    return system;
}

void ParticleSystemManager::RegisterAttachedEffectSet(AttachedEffectSet* set)
{
    // A set listed twice would be updated twice, possibly by two threads at once.
    if (!set || std::find(m_attachedEffectSets.begin(), m_attachedEffectSets.end(), set) != m_attachedEffectSets.end())
        return;
    m_attachedEffectSets.push_back(set);
}

void ParticleSystemManager::UnregisterAttachedEffectSet(AttachedEffectSet* set)
{
    // The order of the sets is not kept: the last entry fills the gap.
    const auto it = std::find(m_attachedEffectSets.begin(), m_attachedEffectSets.end(), set);
    if (it == m_attachedEffectSets.end())
        return;
    *it = m_attachedEffectSets.back();
    m_attachedEffectSets.pop_back();
}

void ParticleSystemManager::BuildTypeTables()
{
    const std::vector<ParticleEmitterTypeDefinition>& types = m_typeLoader.EmitterTypes();
    m_emitterTypeCount = static_cast<std::uint32_t>(types.size());
    m_emitterTypes.assign(types.size(), ParticleEmitterType{});
    for (std::size_t i = 0; i < types.size(); ++i)
        m_emitterTypes[i].Build(static_cast<std::int32_t>(i), types[i]);
    const std::vector<ParticleEffectorDefinition>& effectors = m_typeLoader.Effectors();
    m_effectors.clear();
    m_effectors.reserve(effectors.size());
    for (std::size_t i = 0; i < effectors.size(); ++i)
        m_effectors.push_back(ParticleEffector::Build(static_cast<std::uint32_t>(i), effectors[i]));
    // types and effectors refer to data obtained from the loader, so it is reset only after both
    // tables are built.
    m_typeLoader.Reset();
    m_typeTablesBuilt = true;
}

template <class Body>
void ParticleSystemManager::RunPass(int pass, std::uint64_t n, const Body& body)
{
    const ParticleJobSplit split =
        (m_singleThread || !m_threadPool) ? ParticleJobSplit{} : SplitParticleJobs(n, m_threadPool->GetThreadCount());
    for (std::uint64_t k = 0; k < split.jobs; ++k) {
        const std::uint64_t first = k * split.chunk;
        const std::uint64_t last = first + split.chunk;
        m_lastRanges.push_back({pass, first, last, false});
        // The job copies body because RunPass returns before the jobs are waited for.
        m_jobs.push_back(m_threadPool->Submit([body, first, last] {
            for (std::uint64_t i = first; i < last; ++i)
                body(i);
        }));
    }
    if (split.callerFirst < n)
        m_lastRanges.push_back({pass, split.callerFirst, n, true});
    for (std::uint64_t i = split.callerFirst; i < n; ++i)
        body(i);
}

void ParticleSystemManager::Update(float dt)
{
    if (!m_typeTablesBuilt && m_emitterTypes.empty() && m_effectors.empty()) {
        const bool loaded = m_typeLoader.Load();
        // Until materials are available the tables stay empty and each Update calls Load again.
        if (loaded && m_materialCount && m_materialCount() > 0)
            BuildTypeTables();
    }
    m_lastRanges.clear();
    const std::int32_t threads = m_threadPool ? m_threadPool->GetThreadCount() : 0;
    // A pass submits at most max(threads, 4) jobs, so this holds both passes.
    m_jobs.reserve(2 * static_cast<std::size_t>(std::max(threads, kMinimumParticleJobs)));

    AttachedEffectSet* const* sets = m_attachedEffectSets.data();
    RunPass(0, m_attachedEffectSets.size(), [sets, dt](std::uint64_t i) { sets[i]->Update(dt); });

    std::erase_if(m_systems, [](const shared_ptr<ParticleSystem>& system) { return system.UseCount() == 1; });
    std::size_t firstInactive = 0;
    // Swapping does not keep the order: if B and D are active in A, B, C, D, the result is B, D,
    // C, A with a count of 2.
    for (std::size_t i = 0; i < m_systems.size(); ++i) {
        if (!m_systems[i]->IsActive())
            continue;
        if (i != firstInactive)
            std::swap(m_systems[i], m_systems[firstInactive]);
        ++firstInactive;
    }
    m_activeCount = firstInactive;

    shared_ptr<ParticleSystem>* systems = m_systems.data();
    RunPass(1, m_activeCount, [systems, dt](std::uint64_t i) { systems[i]->Update(dt); });

    // Wait for all jobs before calling get, which may rethrow. An early exception would otherwise
    // leave other jobs running on these vectors.
    for (std::future<void>& job : m_jobs)
        job.wait();
    for (std::future<void>& job : m_jobs)
        job.get();
    m_jobs.clear();
}

void ParticleSystemManager::Shutdown()
{
    m_typeLoader.Reset();
    m_typeLoader.SetContent(nullptr);
    // Without this callback a later Update cannot build the type tables.
    m_materialCount = nullptr;
}

ParticleMaterialKey ParticleSystemManager::MaterialKeyOfType(std::int32_t emitterType) const
{
    std::int32_t material = -1;
    if (emitterType >= 0 && static_cast<std::size_t>(emitterType) < m_emitterTypes.size())
        material = m_emitterTypes[static_cast<std::size_t>(emitterType)].m_material;
    return m_materialLookup ? m_materialLookup(material) : ParticleMaterialKey{};
}

std::uint64_t ParticleSystemManager::CountParticles() const
{
    std::uint64_t total = 0;
    for (const shared_ptr<ParticleSystem>& system : m_systems)
        total += system->m_particleCount;
    // The count is clamped first, since a negative value cast to unsigned would become huge.
    for (const AttachedEffectSet* set : m_attachedEffectSets)
        total += static_cast<std::uint64_t>(std::max(set->ParticleCount(), 0));
    return total;
}

}  // namespace kor::graphics
