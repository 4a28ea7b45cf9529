/*
 * Caches GL programs in a map, builds the missing ones, and finishes, rebuilds and releases them.
 * A request becomes a key made of type, feature mask and layout names; on a miss the two stage
 * texts are fetched, hashed and handed to the GL object, and the new handle goes into the map. A
 * synchronous build gets its effect blocks at once, an asynchronous one when it is polled.
 * RebuildStep takes one program per call from a queue that Shutdown empties along with the map.
 * The map, queue and creation counter have no lock, so calls belong on one thread.
 */
#include "graphics/shaders/ShaderManager.h"

#include "core/BuildDate.h"
#include "core/hash/Fnv.h"
#include "core/log/Logger.h"
#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "hal/render/vertex/VertexLayout.h"

#include <atomic>

namespace kor::graphics {
namespace {

// The creation counter: 16 bits, main thread.
std::uint32_t g_creationCounter = 0;

// Both providers are checked before either runs, so a false return leaves the two strings as the
// caller passed them.
bool ProviderSources(std::uint32_t type, const FeatureMask& mask, std::uint8_t flags, std::string& vertex,
                     std::string& fragment)
{
    const ProgramTypeEntry* entry = FindProgramType(type);
    if (!entry || !entry->vertex || !entry->fragment)
        return false;
    entry->vertex->BuildSource(vertex, mask, flags);
    entry->fragment->BuildSource(fragment, mask, flags);
    return true;
}

NullProgramBinder g_nullBinder;

}  // namespace

std::uint64_t ShaderProgram::SourceHash(std::string_view vertex, std::string_view fragment)
{
    std::uint64_t s = 0;
    s = hash::HashCombine(s, hash::Fnv1Hash32(vertex));
    s = hash::HashCombine(s, hash::Fnv1Hash32(fragment));
    return s;
}

// May change the GL object: a received binary is installed here, and IsReady has the last word on
// whether that worked. A pending or failed build gives false.
bool ShaderProgram::MakeReady()
{
    const render::ProgramState state = gl.GetState();
    if (state == render::ProgramState_Ready)
        return true;
    return state == render::ProgramState_BinaryReceived && gl.CreateFromBinary() && gl.IsReady();
}

void ShaderProgram::BindEffectsIfReady(EffectRegistry* registry)
{
    if (effectsBound || !MakeReady())
        return;
    // Without a registry the step still counts as done, and a registry passed later is not used
    // until a rebuild clears effectsBound.
    if (registry)
        registry->BindEffectBlocks(*this, mask);
    effectsBound = true;
}

void ShaderProgram::Poll(EffectRegistry* registry, ProgramBinder* binder)
{
    if (gl.GetState() == render::ProgramState_LinkPending)
        gl.PollBuild();
    if (effectsBound && setupDone)
        return;
    // Bit 0 alone blocks until the build is done, while bits 0 and 1 together return and try again
    // at the next Poll: flags 1 give 1 & 3 = 1 and wait, flags 3 give 3 and do not.
    if ((buildFlags & kBuildParallel) == kBuildAsync)
        gl.WaitUntilReady();
    if (!MakeReady())
        return;
    if (!effectsBound) {
        if (registry)
            registry->BindEffectBlocks(*this, mask);
        effectsBound = true;
    }
    // A null binder leaves setupDone false, so the caller's set-up can still run in a later Poll.
    if (!setupDone && binder) {
        binder->BindProgram(gl);
        setupDone = true;
    }
}

ShaderManager::ShaderManager(std::string defaultPreloadText, ShaderManagerHooks hooks)
    : m_defaultPreloadText(std::move(defaultPreloadText)), m_hooks(std::move(hooks))
{
    m_programs.max_load_factor(1.0f);
    m_programs.reserve(200);
    m_rebuildQueue.reserve(200);
    m_preloadEntries.reserve(200);
    m_buildTime = m_hooks.buildTime ? *m_hooks.buildTime : GetBuildDate();
    m_self = std::make_shared<ShaderManager*>(this);
}

ShaderManager::~ShaderManager()
{
    // Shutdown needs the store and the programs, so it runs while the manager is whole. After that
    // the shared pointer is nulled, and a store callback still holding it returns without touching
    // the manager.
    Shutdown();
    *m_self = nullptr;
}

void ShaderManager::SetStore(kor::shared_ptr<SqlKeyValueStore> store) { m_store = std::move(store); }

std::uint32_t ShaderManager::GetCreationCounter() { return g_creationCounter; }

// Has to be the clock that stamps last uses, because WritePreloadList subtracts those stamps from
// it.
double ShaderManager::Now() const
{
    return m_hooks.clock ? m_hooks.clock() : static_cast<double>(render::ShaderProgram_OGL::ClockSeconds());
}

bool ShaderManager::BuildSources(std::uint32_t type, const FeatureMask& mask, std::uint8_t flags,
                                 std::string& vertex, std::string& fragment) const
{
    if (m_hooks.buildSources)
        return m_hooks.buildSources(type, mask, flags, vertex, fragment);
    return ProviderSources(type, mask, flags, vertex, fragment);
}

// PreloadStep compares stored keys with fresh ones from here, so a change in what is folded in, or
// in which order, makes it skip entries that carry the earlier keys.
std::uint64_t ShaderManager::ProgramKey(std::uint32_t type, const FeatureMask& mask, std::uint64_t layoutNameHash)
{
    std::uint64_t h = 0;
    h = hash::HashCombine(h, mask.words[0]);
    h = hash::HashCombine(h, mask.words[1]);
    std::uint64_t k = hash::Fnv1aHash64OfValue(h);
    k = hash::HashCombine(k, type);
    k = hash::HashCombine(k, layoutNameHash);
    return k;
}

std::uint64_t ShaderManager::ProgramKey(std::uint32_t type, const FeatureMask& mask,
                                        const render::VertexLayout& layout)
{
    return ProgramKey(type, mask, layout.GetNameHash());
}

// Flags and tag are not part of the key, so a hit returns the existing program however it was
// built. The reference points into the map and is dead after Shutdown.
ShaderManager::ProgramHandle& ShaderManager::GetProgram(std::uint32_t type, EffectRegistry* registry,
                                                        const FeatureMask& mask, const render::VertexLayout& layout,
                                                        std::uint8_t flags, std::uint8_t tag)
{
    const std::uint64_t key = ProgramKey(type, mask, layout);
    auto found = m_programs.find(key);
    if (found == m_programs.end())
        return CreateProgram(type, registry, mask, layout, key, flags, tag);
    // A synchronous request also finishes a program that was started asynchronously. The
    // do-nothing binder sets setupDone, so a real binder passed to a later Poll does not run until
    // a rebuild clears the flag.
    if ((flags & kBuildParallel) == 0 && found->second) {
        found->second->gl.WaitUntilReady();
        found->second->Poll(registry, &g_nullBinder);
    }
    return found->second;
}

ShaderManager::ProgramHandle& ShaderManager::CreateProgram(std::uint32_t type, EffectRegistry* registry,
                                                           const FeatureMask& mask,
                                                           const render::VertexLayout& layout, std::uint64_t key,
                                                           std::uint8_t flags, std::uint8_t tag)
{
    std::string vertex;
    std::string fragment;
    BuildSources(type, mask, flags, vertex, fragment);
    ProgramHandle program = MakeShared<ShaderProgram>(type, mask, tag, flags);
    program->sourceHash = ShaderProgram::SourceHash(vertex, fragment);
    program->buildFlags = render::ShaderProgram_OGL::MaskBuildFlags(program->buildFlags);
    BuildProgramWithLayout(program->gl, vertex, fragment, layout, program->buildFlags);
    program->serial = g_creationCounter;
    // Wraps from 65535 to 0, so a serial can repeat in a long run and is no unique id.
    g_creationCounter = (g_creationCounter + 1) & 0xFFFF;
    if (!(program->buildFlags & kBuildAsync))
        program->BindEffectsIfReady(registry);
    ProgramHandle& entry = m_programs[key];
    entry = std::move(program);
    return entry;
}

bool ShaderManager::RebuildProgram(ShaderProgram& program, EffectRegistry* registry)
{
    // Copied by value before Release, so the new build gets the same attributes whatever Release
    // leaves in the object.
    const std::vector<render::ProgramAttribute> attributes = program.gl.GetAttributes();
    program.gl.Release();
    program.effectsBound = false;
    program.setupDone = false;
    bool built = false;
    for (int attempt = 0; attempt < 2 && !built; ++attempt) {
        // Reached when the first attempt failed: the library is emptied so that the texts are put
        // together anew.
        if (attempt == 1) {
            if (m_hooks.clearLibrary)
                m_hooks.clearLibrary();
            else
                ShaderLibrary::Get().Clear();
        }
        std::string vertex;
        std::string fragment;
        BuildSources(program.type, program.mask, 0, vertex, fragment);
        program.sourceHash = ShaderProgram::SourceHash(vertex, fragment);
        built = program.gl.Build(vertex, fragment, attributes, 0) &&
                program.gl.GetState() == render::ProgramState_Ready;
    }
    if (!built) {
        // The stored fragments do not change between attempts: the program stays failed.
        if (!program.rebuildFailureLogged) {
            program.rebuildFailureLogged = true;
            core::Logger::Get().Write(std::string("shader program of type ") + GetProgramTypeName(program.type) +
                                          " failed to rebuild; left unusable",
                                      kLogError);
        }
        return false;
    }
    // The rebuild itself was synchronous, but a program first requested as asynchronous still gets
    // its effect blocks from its next Poll.
    if (!(program.buildFlags & kBuildAsync))
        program.BindEffectsIfReady(registry);
    return true;
}

void ShaderManager::QueueRebuild(ProgramHandle program)
{
    if (program)
        m_rebuildQueue.push_back(std::move(program));
}

void ShaderManager::RebuildStep()
{
    if (m_rebuildQueue.empty())
        return;
    if (m_rebuildCursor >= 0 && static_cast<std::size_t>(m_rebuildCursor) < m_rebuildQueue.size()) {
        // A copy of the handle keeps the program alive during the rebuild, even if the queue
        // changes meanwhile.
        ProgramHandle program = m_rebuildQueue[static_cast<std::size_t>(m_rebuildCursor)];
        ++m_rebuildCursor;
        if (program)
            RebuildProgram(*program, m_registry);
    }
    // The queue is emptied in one go at its end: with three programs the cursor goes 1, 2, 3, and
    // the third call clears it. Programs queued before that join the same pass.
    if (static_cast<std::size_t>(m_rebuildCursor) >= m_rebuildQueue.size()) {
        m_rebuildQueue.clear();
        m_rebuildCursor = 0;
    }
}

void ShaderManager::Shutdown()
{
    // The list is made from the last-use times and attributes of the live programs, so this comes
    // before the releases below.
    if (m_store && !m_programs.empty())
        QueuePreloadWrite();
    for (auto& [key, program] : m_programs) {
        if (!program)
            continue;
        // Handles may be held outside the map, so dropping the map's handle would not be enough to
        // free the GL program.
        program->gl.Release();
        program->effectsBound = false;
        program->setupDone = false;
    }
    m_rebuildQueue.clear();
    m_rebuildCursor = 0;
    m_programs.clear();
    m_store.Reset();
}

}  // namespace kor::graphics
