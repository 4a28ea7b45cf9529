#pragma once

#include "core/SharedPtr.h"
#include "graphics/forgeline7/particles/ParticleDefinition.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kor::graphics {

// The decoded particle system definitions by id. Filled on the main thread as the definition
// manager delivers files; live systems keep their definition through the shared handle, so a
// replaced definition lives on while they do. Main thread only.
class ParticleDefinitionTable {
public:
    // Decodes one file and keeps it under the id, replacing any earlier one. A file that fails to
    // decode is logged and dropped; the earlier definition under the id stays. True when kept.
    bool LoadDefinition(std::int32_t id, std::span<const std::uint8_t> bytes);

    // The definition under the id, or empty.
    shared_ptr<const ParticleSystemDefinition> Get(std::int32_t id) const;
    std::size_t Size() const { return m_definitions.size(); }
    void Reserve(std::size_t n) { m_definitions.reserve(n); }

    // One line per emitter: name, particle cap and maximum ("fire: 2 emitters; flames cap 40 of 1000, ...").
    static std::string Describe(std::int32_t id, const ParticleSystemDefinition& definition);

private:
    // Ascending by id, one entry per id; found by binary search.
    std::vector<std::pair<std::int32_t, shared_ptr<const ParticleSystemDefinition>>> m_definitions;
};

}  // namespace kor::graphics
