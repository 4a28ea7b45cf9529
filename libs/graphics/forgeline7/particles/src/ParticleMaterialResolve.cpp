/*
 * Connects emitters to their textures by material id. The first ResolveMaterials call gathers the
 * distinct materials of a system and asks the atlas for a texture set; each call then gives every
 * emitter its slot in that set. Slot 0 stands for no slot yet, so the caller repeats the call
 * until it returns true.
 */
#include "graphics/forgeline7/particles/ParticleMaterialResolve.h"

#include "graphics/forgeline7/particles/ParticleSystem.h"

#include <algorithm>

namespace kor::graphics {

const ParticleMaterialEntry* FindPresentParticleMaterial(const ParticleMaterialTable& table, std::int32_t materialId)
{
    if (materialId < 0 || static_cast<std::uint64_t>(materialId) >= table.Count())
        return nullptr;
    const ParticleMaterialEntry& entry = table.At(static_cast<std::uint64_t>(materialId));
    return entry.present ? &entry : nullptr;
}

std::vector<ParticleMaterialEntry> CollectParticleMaterials(const std::vector<std::int32_t>& materialIds,
                                                            const ParticleMaterialTable& table)
{
    std::vector<std::int32_t> seen;
    std::vector<ParticleMaterialEntry> list;
    for (const std::int32_t id : materialIds) {
        // Repeats are recognised by id, not by entry. Ids 7, 7 and 9 with neither in the table
        // therefore give the default entry twice, once for 7 and once for 9.
        if (std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
        const ParticleMaterialEntry* entry = FindPresentParticleMaterial(table, id);
        if (entry == nullptr && table.Default().present)
            entry = &table.Default();
        if (entry == nullptr)
            continue;
        seen.push_back(id);
        list.push_back(*entry);
    }
    return list;
}

std::uint16_t ResolveParticleMaterialSlot(const ParticleMaterialTable& table, ParticleAtlasSource& atlas,
                                          const ParticleTextureSet* set, std::int32_t materialId, bool& allLoaded)
{
    if (set == nullptr || FindPresentParticleMaterial(table, materialId) == nullptr)
        return 0;
    // The flag is only ever lowered, so one call after another can share it. A material missing
    // from the table returned 0 above without lowering it, as waiting would not bring it.
    if (!atlas.IsLoaded(*set, materialId)) {
        allLoaded = false;
        return 0;
    }
    return atlas.Slot(*set, materialId);
}

bool ParticleRenderSource::ResolveMaterials(ParticleSystem& system, const ParticleMaterialTable& table,
                                            ParticleAtlasSource& atlas)
{
    // The set is built only while none is held; later calls just refresh the slots.
    if (!textures) {
        std::vector<std::int32_t> ids;
        for (const ParticleEmitterInstance& instance : system.m_emitters)
            ids.push_back(static_cast<std::int32_t>(instance.m_definition->m_materialId));
        const std::vector<ParticleMaterialEntry> list = CollectParticleMaterials(ids, table);
        viewportMapTexture = -1;
        for (const ParticleMaterialEntry& entry : list) {
            // The last material with a viewport map wins, and -1 means that none has one.
            if (entry.viewportMapTexture != -1)
                viewportMapTexture = entry.viewportMapTexture;
        }
        textures = atlas.MaterialSet(list);
        if (!textures)
            textures = atlas.DefaultSet();
    }
    bool all = true;
    for (ParticleEmitterInstance& instance : system.m_emitters)
        instance.m_materialSlot = ResolveParticleMaterialSlot(
            table, atlas, textures.Get(), static_cast<std::int32_t>(instance.m_definition->m_materialId), all);
    return all;
}

}  // namespace kor::graphics
