/*
 * Keeps decoded font metrics in a vector sorted by font id, and has the optional vector builder
 * fill a vector font's glyph tables before the record is stored.
 */
#include "graphics/ui/text/TextSystem.h"

#include "graphics/ui/text/FontDefinition.h"

#include <algorithm>

namespace kor::graphics {

TextSystem::TextSystem(FontFactory& factory, VectorMetricsBuilder* vectorBuilder)
    : m_factory(factory), m_vectorBuilder(vectorBuilder)
{
    m_definitions.reserve(256);
}

TextSystem::~TextSystem() { m_cache.Clear(); }

// Inserts an empty entry at the sorted position when the id is missing, so the binary search stays
// valid: with ids 3 and 7, asking for 5 inserts before 7. Use the returned reference before the
// next insertion, which can move the entries.
kor::shared_ptr<FontMetrics>& TextSystem::FindDefinition(std::int32_t fontId)
{
    auto it = std::lower_bound(m_definitions.begin(), m_definitions.end(), fontId,
                               [](const DefinitionEntry& e, std::int32_t id) { return e.fontId < id; });
    if (it == m_definitions.end() || it->fontId != fontId)
        it = m_definitions.insert(it, DefinitionEntry{fontId, {}});
    return it->metrics;
}

void TextSystem::DecodeFontDefinition(std::int32_t groupId, std::span<const std::uint8_t> groupData,
                                      std::span<const std::span<const std::uint8_t>> fontFiles)
{
    kor::shared_ptr<FontMetrics> record = FontDefinition::Decode(groupId, groupData);
    if (record->IsVector() && m_vectorBuilder && record->source >= 0 &&
        static_cast<std::size_t>(record->source) < fontFiles.size() &&
        !fontFiles[static_cast<std::size_t>(record->source)].empty())
        m_vectorBuilder->Build(*record, fontFiles[static_cast<std::size_t>(record->source)]);
    FindDefinition(groupId) = std::move(record);
}

}  // namespace kor::graphics
