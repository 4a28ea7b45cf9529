/*
 * Fills two tables of particle records, emitter types and effectors, from a content source whose
 * groups and files may still be pending. Load can be called again and again until it returns true:
 * a call takes whatever is available by then, and the progress stays in each group, so finished
 * files are not read twice. Files that fail or cannot be decoded leave default records and do not
 * hold up completion.
 */
#include "graphics/forgeline7/particles/ParticleTypeLoader.h"

#include "core/io/ByteReader.h"
#include "core/log/Logger.h"

#include <algorithm>
#include <string>

namespace kor::graphics {

template <class Record, class DecodeFn>
bool ParticleTypeLoader::LoadGroup(std::uint32_t groupId, Group<Record>& group, DecodeFn decode)
{
    // Runs until the group is no longer pending. A failed group is listed with no files, so it
    // counts as complete and later calls do not ask for it again.
    if (!group.listed) {
        const ParticleTypeContent::State state = m_content->EnsureGroup(groupId);
        if (state == ParticleTypeContent::State::Pending)
            return false;
        group.listed = true;
        group.fileIds.clear();
        if (state == ParticleTypeContent::State::Ready)
            m_content->GetFileIds(groupId, group.fileIds);
        std::uint32_t maxId = 0;
        for (std::uint32_t id : group.fileIds)
            maxId = std::max(maxId, id);
        // Records are indexed by file id, states by position in fileIds. Ids 2 and 5 give six
        // records, with 0, 1, 3 and 4 left at their defaults, but only two states.
        group.records.assign(group.fileIds.empty() ? 0 : static_cast<std::size_t>(maxId) + 1, Record{});
        group.states.assign(group.fileIds.size(), FileState::Pending);
        group.outstanding = static_cast<std::uint32_t>(group.fileIds.size());
        group.decoded = 0;
    }
    for (std::size_t i = 0; i < group.fileIds.size() && group.outstanding > 0; ++i) {
        if (group.states[i] == FileState::Done)
            continue;
        const std::uint32_t fileId = group.fileIds[i];
        const ParticleTypeContent::State state = m_content->GetFile(groupId, fileId, m_fileBytes);
        if (state == ParticleTypeContent::State::Pending)
            continue;
        // Settled before the failure check, so a failed file also lowers outstanding and is not
        // requested again.
        group.states[i] = FileState::Done;
        --group.outstanding;
        if (state == ParticleTypeContent::State::Failed)
            continue;
        io::ByteReader reader(m_fileBytes.data(), m_fileBytes.size());
        if (decode(fileId, reader, group.records[fileId])) {
            ++group.decoded;
        } else {
            // A decode that stops midway may have set some fields, so the whole record goes back
            // to defaults.
            group.records[fileId] = Record{};
            core::Logger::Get().Write("particle type group " + std::to_string(groupId) + " file " +
                                          std::to_string(fileId) + " is cut short; defaults kept",
                                      kLogWarning);
        }
    }
    return group.outstanding == 0;
}

bool ParticleTypeLoader::Load()
{
    if (!m_content)
        return false;
    const bool types = LoadGroup(kEmitterTypeGroup, m_emitterTypes,
                                 [](std::uint32_t id, io::ByteReader& reader, ParticleEmitterTypeDefinition& out) {
                                     return out.Decode(id, reader);
                                 });
    // Both groups are loaded before the results are combined; calling this inside the && would
    // hold effectors back while emitter types are pending.
    const bool effectors = LoadGroup(kEffectorGroup, m_effectors,
                                     [](std::uint32_t, io::ByteReader& reader, ParticleEffectorDefinition& out) {
                                         return out.Decode(reader);
                                     });
    return types && effectors;
}

void ParticleTypeLoader::Reset()
{
    m_emitterTypes = {};
    m_effectors = {};
    m_fileBytes.clear();
    m_fileBytes.shrink_to_fit();
}

}  // namespace kor::graphics
