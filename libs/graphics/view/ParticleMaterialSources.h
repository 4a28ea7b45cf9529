#pragma once

#include "graphics/forgeline7/particles/ParticleMaterialResolve.h"

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace kor::graphics {

class MaterialAtlas;
class MaterialList;
class TextureManager;

// The layout vector a material atlas gives its programs: cells per side, cell size in texels, 1 /
// the nominal side (cells x cell size up to a power of two) and the mip-level limit of its format
// less 1.
std::array<float, 4> MaterialAtlasLayoutVector(const MaterialAtlas& atlas);

// The renderer's material list as the particle materials read it: an entry per render material
// (present as the list converted it), the list's default material for ids it lacks. The entries are
// taken again whenever the list has converted more. Main thread.
class MaterialListParticleTable final : public ParticleMaterialTable {
public:
    explicit MaterialListParticleTable(const MaterialList& list) : m_list(list) {}
    std::uint64_t Count() const override;
    const ParticleMaterialEntry& At(std::uint64_t index) const override;
    const ParticleMaterialEntry& Default() const override;

private:
    void Refresh() const;

    const MaterialList& m_list;
    mutable std::vector<ParticleMaterialEntry> m_entries;
    mutable ParticleMaterialEntry m_default;
    mutable std::size_t m_converted = static_cast<std::size_t>(-1);
};

// The texture manager's material atlases as particle texture sets: a set's atlas and its textures,
// a material's loaded state and atlas cell. The set keeps its atlas materials held while in use.
// Without a texture manager no set is made. Main thread.
class TextureManagerParticleAtlas final : public ParticleAtlasSource {
public:
    explicit TextureManagerParticleAtlas(std::function<TextureManager*()> textures) : m_textures(std::move(textures)) {}
    kor::shared_ptr<const ParticleTextureSet> MaterialSet(const std::vector<ParticleMaterialEntry>& list) override;
    kor::shared_ptr<const ParticleTextureSet> DefaultSet() override;
    bool IsLoaded(const ParticleTextureSet& set, std::int32_t materialId) override;
    std::uint16_t Slot(const ParticleTextureSet& set, std::int32_t materialId) override;

private:
    std::function<TextureManager*()> m_textures;
};

}  // namespace kor::graphics
