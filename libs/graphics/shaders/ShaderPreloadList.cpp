/*
 * Carries the set of recently used programs from one run to the next. The list comes from the
 * store or, failing that, from the built-in text; PreloadStep then turns one entry per call into
 * an asynchronous build in the program map, and at shutdown the map is written back as a new list.
 * Ages travel with the entries, so a program that goes unused over several runs drops out in the
 * end. Store answers may arrive late, so loading only starts the request, and the preload flag is
 * set once a list has been read.
 */
#include "graphics/shaders/ShaderManager.h"

#include "content/cache/SqlKeyValueStore.h"
#include "core/log/Logger.h"
#include "graphics/shaders/ProgramTypes.h"
#include "hal/render/RenderContext.h"
#include "hal/render/vertex/VertexLayout.h"

#include <cmath>

namespace kor::graphics {
bool ShaderManager::ReadPreloadList(std::span<const std::uint8_t> bytes)
{
    return ReadPreloadEntries(bytes, m_buildTime, m_preloadEntries);
}

bool ShaderManager::LoadDefaultPreloadList()
{
    std::vector<std::uint8_t> bytes;
    if (!DecodePreloadText(m_defaultPreloadText, bytes) || !ReadPreloadList(bytes))
        return false;
    m_preloadEnabled = true;
    core::Logger::Get().Write("shader preload list: " + std::to_string(m_preloadEntries.size()) +
                                  " programs, the built-in list",
                              kLogInfo);
    return true;
}

void ShaderManager::LoadPreloadList()
{
    if (!m_store) {
        LoadDefaultPreloadList();
        return;
    }
    // The callbacks hold a weak pointer instead of this, since the store may answer after the
    // manager is gone. Both the lock and the inner pointer have to be checked.
    std::weak_ptr<ShaderManager*> self = m_self;
    m_store->QueueGet(
        kPreloadKey,
        [self](const std::string&, std::span<const std::uint8_t> value) {
            const auto alive = self.lock();
            if (!alive || !*alive)
                return;
            ShaderManager& manager = **alive;
            const std::vector<std::uint8_t> copy(value.begin(), value.end());
            if (manager.ReadPreloadList(copy)) {
                manager.m_preloadEnabled = true;
                core::Logger::Get().Write("shader preload list: " + std::to_string(manager.m_preloadEntries.size()) +
                                              " programs from \"" + kPreloadKey + "\"",
                                          kLogInfo);
            } else {
                core::Logger::Get().Write(std::string("the stored \"") + kPreloadKey +
                                              "\" is of another build or damaged: the built-in list is used",
                                          kLogInfo);
                manager.LoadDefaultPreloadList();
            }
        },
        [self](const std::string&, std::int32_t, const std::string&) {
            const auto alive = self.lock();
            if (alive && *alive)
                (*alive)->LoadDefaultPreloadList();
        });
}

void ShaderManager::PreloadStep()
{
    if (!m_preloadEnabled || m_preloadCursor < 0 ||
        static_cast<std::size_t>(m_preloadCursor) >= m_preloadEntries.size())
        return;
    const PreloadEntry& entry = m_preloadEntries[static_cast<std::size_t>(m_preloadCursor)];
    // Advanced before the checks, so an entry that is skipped uses up this call and is not tried
    // again.
    ++m_preloadCursor;
    if (entry.type >= kProgramTypeCount)
        return;
    std::vector<VertexAttribute> attributes;
    attributes.reserve(entry.names.size());
    for (std::size_t i = 0; i < entry.names.size() && i < 16; ++i) {
        // The attribute keeps a bare pointer to the name. Set elements stay in place when the
        // table grows, so the pointer outlives both the entry and this call.
        const std::string& name = *m_attributeNames.insert(entry.names[i]).first;
        VertexAttribute attribute;
        attribute.nameHash = attribute.key = HashAttributeName(name.c_str());
        attribute.name = name.c_str();
        attribute.tag = entry.locations[i];
        attributes.push_back(attribute);
    }
    const render::VertexLayout layout(attributes.data(), attributes.size());
    // A key that does not follow from the entry's own fields would cache a program under another
    // program's identity.
    if (ProgramKey(entry.type, entry.mask, layout) != entry.key || m_programs.count(entry.key) != 0)
        return;
    ProgramHandle& program = CreateProgram(entry.type, m_registry, entry.mask, layout, entry.key, kBuildAsync, 255);
    // Backdates the last use so that preloading does not count as use. At clock 30 with a stored
    // age of 3600 the stamp is -3570; a list written at clock 1000 without a use in between
    // records 4570.
    program->gl.SetLastUsedTime(static_cast<float>(Now() - entry.age));
}

std::optional<std::int32_t> ShaderManager::GetPreloadProgress() const
{
    // Also covers an empty list, which keeps the division below from dividing by zero.
    if (!m_preloadEnabled || static_cast<std::size_t>(m_preloadCursor) >= m_preloadEntries.size())
        return std::nullopt;
    // Widened to 64 bits before the multiplication by 100. The result is rounded down: 50 of 200
    // gives 25 and 199 of 200 gives 99, and 100 does not appear because a finished list gives
    // none.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(m_preloadCursor) * 100 /
                                     static_cast<std::int64_t>(m_preloadEntries.size()));
}

void ShaderManager::WritePreloadList(std::vector<std::uint8_t>& buffer)
{
    const double now = Now();
    std::vector<PreloadEntry> entries;
    entries.reserve(m_programs.size());
    for (const auto& [key, program] : m_programs) {
        if (!program)
            continue;
        const double age = now - static_cast<double>(program->gl.GetLastUsedTime());
        // Written as a negation so that an age that is not a number is left out too.
        if (!(age <= kPreloadMaxAge))
            continue;
        PreloadEntry entry;
        entry.type = static_cast<std::uint8_t>(program->type);
        entry.mask = program->mask;
        entry.key = key;
        entry.age = static_cast<std::int32_t>(age);
        bool fits = true;
        const std::vector<render::ProgramAttribute>& attributes = program->gl.GetAttributes();
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            // A name the length byte cannot hold would be read back as another name.
            if (attributes[i].name.size() > 255) {
                fits = false;
                break;
            }
            entry.names.push_back(attributes[i].name);
            // The location is the attribute's index, and names and locations grow together because
            // PreloadStep reads both with one index.
            entry.locations.push_back(static_cast<std::uint8_t>(i));
        }
        if (fits)
            entries.push_back(std::move(entry));
    }
    EncodePreloadList(m_buildTime, entries, buffer);
}

// Needs a store, which Shutdown checks first. The outcome of the put is ignored.
void ShaderManager::QueuePreloadWrite()
{
    std::vector<std::uint8_t> buffer;
    WritePreloadList(buffer);
    m_store->QueuePut(kPreloadKey, buffer, [](const std::string&) {},
                      [](const std::string&, std::int32_t, const std::string&) {});
}

void ShaderManager::ExpireProgramUseTimes(render::RenderContext& context)
{
    for (const auto& [key, program] : m_programs) {
        if (!program)
            continue;
        // The captured handle keeps the program alive until the command has run, even if the map
        // has dropped it.
        context.Submit(render::RenderCommand::FromCallable([program](render::RenderContext& runner) {
            // Whether the GL program still exists is asked when the command runs, not when it is
            // submitted. With the stamp at -43200, a list written at clock 10 sees an age of 43210
            // and leaves the program out unless it was used again.
            if (runner.IsResourceUsable(program->gl.GetHandle()))
                program->gl.SetLastUsedTime(static_cast<float>(-kPreloadMaxAge));
        }));
    }
}

}  // namespace kor::graphics
