/*
 * Keeps decoded particle definitions in a vector sorted by id. LoadDefinition decodes, logs and
 * then inserts or replaces; Get finds an entry by binary search, which depends on that order.
 */
#include "graphics/forgeline7/particles/ParticleDefinitionTable.h"

#include "core/io/ByteReader.h"
#include "core/log/Logger.h"

#include <algorithm>

namespace kor::graphics {

bool ParticleDefinitionTable::LoadDefinition(std::int32_t id, std::span<const std::uint8_t> bytes)
{
    // Decoding goes into a separate object, so bad bytes leave an existing entry for this id
    // untouched.
    shared_ptr<ParticleSystemDefinition> definition = MakeShared<ParticleSystemDefinition>();
    io::ByteReader reader(bytes.data(), bytes.size());
    std::string error;
    if (!definition->Decode(reader, &error)) {
        core::Logger::Get().Write("particle definition " + std::to_string(id) + " not loaded: " + error, kLogWarning);
        return false;
    }
    // Must run before the pointer is moved into the table below.
    core::Logger::Get().Write(Describe(id, *definition), kLogInfo);
    // Finds either the entry with this id or the place where it belongs. With ids 2 and 7, loading
    // 5 inserts before 7.
    const auto it = std::lower_bound(m_definitions.begin(), m_definitions.end(), id,
                                     [](const auto& entry, std::int32_t key) { return entry.first < key; });
    if (it != m_definitions.end() && it->first == id)
        it->second = std::move(definition);
    else
        m_definitions.insert(it, {id, std::move(definition)});
    return true;
}

shared_ptr<const ParticleSystemDefinition> ParticleDefinitionTable::Get(std::int32_t id) const
{
    const auto it = std::lower_bound(m_definitions.begin(), m_definitions.end(), id,
                                     [](const auto& entry, std::int32_t key) { return entry.first < key; });
    // An unknown id yields an empty pointer, which callers have to test.
    if (it == m_definitions.end() || it->first != id)
        return {};
    return it->second;
}

std::string ParticleDefinitionTable::Describe(std::int32_t id, const ParticleSystemDefinition& definition)
{
    std::string text = "particle definition " + std::to_string(id) + " \"" + definition.m_name + "\": " +
                       std::to_string(definition.m_emitters.size()) + " emitters";
    // The first emitter follows a semicolon, later ones a comma.
    const char* separator = "; ";
    for (const ParticleEmitterDefinition& emitter : definition.m_emitters) {
        text += separator;
        text += emitter.m_name + " cap " + std::to_string(emitter.m_particleCap) + " of " +
                std::to_string(emitter.m_maxParticles) + (emitter.m_repeats ? ", repeating" : "");
        separator = ", ";
    }
    return text;
}

}  // namespace kor::graphics
