#pragma once

#include "core/SharedPtr.h"
#include "graphics/forgeline7/particles/ParticleMaterial.h"

#include <cstdint>
#include <vector>

namespace kor::graphics {

class ParticleSystem;

// One entry of the renderer's material table as particles read it.
struct ParticleMaterialEntry {
    std::uint8_t present = 0;
    std::uint8_t fl7 = 0;
    std::int32_t materialId = -1;
    std::int32_t viewportMapTexture = -1;
};

// The renderer's material table: entries by material id and the entry for ids it lacks.
class ParticleMaterialTable {
public:
    virtual ~ParticleMaterialTable() = default;
    virtual std::uint64_t Count() const = 0;
    virtual const ParticleMaterialEntry& At(std::uint64_t index) const = 0;
    virtual const ParticleMaterialEntry& Default() const = 0;
};

// Material-atlas texture sets: one for a list of material entries, the default one, and the
// materials' loaded state and atlas cells in a set.
class ParticleAtlasSource {
public:
    virtual ~ParticleAtlasSource() = default;
    // Null when no set can be made for the list.
    virtual kor::shared_ptr<const ParticleTextureSet> MaterialSet(const std::vector<ParticleMaterialEntry>& list) = 0;
    virtual kor::shared_ptr<const ParticleTextureSet> DefaultSet() = 0;
    virtual bool IsLoaded(const ParticleTextureSet& set, std::int32_t materialId) = 0;
    // The packed atlas cell ((index / 42) << 8 | index % 42).
    virtual std::uint16_t Slot(const ParticleTextureSet& set, std::int32_t materialId) = 0;
};

// The table's present entry of a material id (not the default entry), or null.
const ParticleMaterialEntry* FindPresentParticleMaterial(const ParticleMaterialTable& table, std::int32_t materialId);
// The entries of the ids in order, each id once: its present entry, else the table's default entry
// when that is present, else none.
std::vector<ParticleMaterialEntry> CollectParticleMaterials(const std::vector<std::int32_t>& materialIds,
                                                            const ParticleMaterialTable& table);
// The atlas cell of a material with a present table entry that is loaded in the set; 0 otherwise, and
// a present material that is still loading clears allLoaded.
std::uint16_t ResolveParticleMaterialSlot(const ParticleMaterialTable& table, ParticleAtlasSource& atlas,
                                          const ParticleTextureSet* set, std::int32_t materialId, bool& allLoaded);

// What a particle system's draw source keeps of its materials: the texture set its emitters' materials
// live in, the viewport-map texture, and whether a material was still loading at the last try.
struct ParticleRenderSource {
    // The texture set (made once) and every emitter's material slot; true when every material with
    // a table entry is loaded. A material without a present table entry keeps slot 0 (its emitter
    // is not drawn); one still loading gives slot 0 until a later call finds it loaded.
    bool ResolveMaterials(ParticleSystem& system, const ParticleMaterialTable& table, ParticleAtlasSource& atlas);

    kor::shared_ptr<const ParticleTextureSet> textures;
    std::int32_t viewportMapTexture = -1;
    bool texturesPending = true;
};

}  // namespace kor::graphics
