#include "graphics/forgeline7/particles/ParticleMaterialResolve.h"

#include "graphics/forgeline7/particles/ParticleSystem.h"

#include <algorithm>

namespace kor::graphics {

namespace {

// The table's present entry of the id, else null (default entries do not count).
const ParticleMaterialEntry* PresentParticleEntry(const ParticleMaterialTable& table, std::int32_t id)
{
    if (id == -1 || id < 0 || static_cast<std::uint64_t>(id) >= table.Count())
        return nullptr;
    const ParticleMaterialEntry& entry = table.At(static_cast<std::uint64_t>(id));
    return entry.present ? &entry : nullptr;
}

}  // namespace

bool ParticleRenderSource::ResolveMaterials(ParticleSystem& system, const ParticleMaterialTable& table,
                                            ParticleAtlasSource& atlas)
{
    if (!textures) {
        viewportMapTexture = -1;
        std::vector<std::int32_t> ids;
        std::vector<ParticleMaterialEntry> list;
        for (const ParticleEmitterInstance& instance : system.m_emitters) {
            const std::int32_t id = static_cast<std::int32_t>(instance.m_definition->m_materialId);
            if (std::find(ids.begin(), ids.end(), id) != ids.end())
                continue;
            const ParticleMaterialEntry* entry = PresentParticleEntry(table, id);
            if (entry == nullptr && table.Default().present)
                entry = &table.Default();
            if (entry == nullptr)
                continue;
            if (entry->viewportMapTexture != -1)
                viewportMapTexture = entry->viewportMapTexture;
            ids.push_back(id);
            list.push_back(*entry);
        }
        textures = atlas.MaterialSet(list);
        if (!textures)
            textures = atlas.DefaultSet();
    }
    bool all = true;
    for (ParticleEmitterInstance& instance : system.m_emitters) {
        const std::int32_t id = static_cast<std::int32_t>(instance.m_definition->m_materialId);
        instance.m_materialSlot = 0;
        if (PresentParticleEntry(table, id) == nullptr || !textures)
            continue;
        if (atlas.IsLoaded(*textures, id))
            instance.m_materialSlot = atlas.Slot(*textures, id);
        else
            all = false;
    }
    return all;
}

}  // namespace kor::graphics
