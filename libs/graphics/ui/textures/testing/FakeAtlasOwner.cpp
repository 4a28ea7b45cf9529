/*
 * Stands in for the texture manager in atlas tests. A test sets material definitions and marks
 * texture ids as available; GetTextureData then makes uniform data for those ids and returns
 * nothing for others, as if they were still loading.
 */
#include "graphics/ui/textures/testing/FakeAtlasOwner.h"

#include "heap/Memory.h"

#include <cstring>

namespace kor::graphics::testing {

// The id must not be negative, as it becomes an index. The list grows to reach it, and the entry
// is reset first, so a repeated call keeps nothing of the old definition. The default definition
// is marked present as well.
void FakeAtlasOwner::SetDefinition(std::int32_t id, std::int32_t t0, std::int32_t s0, std::int32_t t1, std::int32_t s1,
                                   std::int32_t t2, std::int32_t s2, bool extended)
{
    if (m_definitions.entries.size() <= static_cast<std::size_t>(id))
        m_definitions.entries.resize(static_cast<std::size_t>(id) + 1);
    MaterialDefinition& definition = m_definitions.entries[static_cast<std::size_t>(id)];
    definition = {};
    definition.present = 1;
    definition.extended = extended ? 1 : 0;
    definition.hasTexture = t0 >= 0;
    definition.firstTextureId = t0;
    const std::int32_t ids[3] = {t0, t1, t2};
    const std::int32_t sizes[3] = {s0, s1, s2};
    for (int j = 0; j < 3; ++j) {
        definition.textureIds[j] = ids[j];
        definition.textureSizes[j] = sizes[j];
    }
    m_definitions.defaultDefinition.present = 1;
}

void FakeAtlasOwner::SetTextureAvailable(std::int32_t id, std::uint32_t side, std::uint32_t levels, std::uint8_t value)
{
    std::lock_guard lock(m_mutex);
    m_available[id] = {side, levels, value};
}

shared_ptr<TextureData> FakeAtlasOwner::GetTextureData(TextureKind, std::uint32_t id, std::uint32_t flags)
{
    // Counted before the lookup, so requests for unavailable ids count too.
    ++m_dataRequests;
    Available available;
    {
        std::lock_guard lock(m_mutex);
        m_lastFlags = flags;
        const auto found = m_available.find(static_cast<std::int32_t>(id));
        if (found == m_available.end())
            return {};
        // Copied under the lock so that allocation and filling can run outside it.
        available = found->second;
    }
    const bool compressed = (flags & 0x06) != 0;
    std::uint64_t bytes = 0;
    // Side 4 with 3 levels gives 16 + 4 + 1 = 21 texels: 21 bytes when flag 2 or 4 is set, else
    // 84.
    for (std::uint32_t i = 0; i < available.levels; ++i) {
        const std::uint64_t s = available.side >> i;
        bytes += s * s * (compressed ? 1 : 4);
    }
    auto data = MakeShared<TextureData>();
    // Zero levels still get a 16-byte block, so memset has a block to point to while size stays 0.
    data->SetPixels(static_cast<std::uint8_t*>(memory::AllocateAligned(bytes ? bytes : 16, 16)));
    std::memset(data->pixels, available.value, bytes);
    data->size = static_cast<std::uint32_t>(bytes);
    data->levels = available.levels;
    data->width = data->height = available.side;
    return data;
}

}  // namespace kor::graphics::testing
