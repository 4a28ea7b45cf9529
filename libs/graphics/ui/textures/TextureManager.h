#pragma once

#include "core/SharedPtr.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/textures/MaterialAtlasSet.h"
#include "graphics/ui/textures/TextureCache.h"
#include "graphics/ui/textures/TextureData.h"
#include "graphics/ui/textures/TextureDataProvider.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kor {
class Kx5Client;
}

namespace kor::render {
struct DeviceCaps;
class Texture_OGL;
}

namespace kor::graphics {

// The cache key of a texture request: id in bits 0-31, the volume flag in bit 32, the kind byte in
// bits 33-40 and the low 21 bits of the format flags in bits 42-62.
std::uint64_t MakeTextureKey(TextureKind kind, std::uint32_t id, std::uint32_t flags, bool volume);

// The format flags of a content texture request on this device: RawRgba8 without either
// compressed family or under "Texturing" mode 2, else Dxt1 with S3TC, else Etc2; Srgb added when
// the device has sRGB textures.
std::uint32_t DeviceTextureFlags(const render::DeviceCaps& caps, std::int32_t texturing);

// The renderer's one texture manager: GPU textures, cube maps and decoded data made on demand from
// the texture data provider, each in a cache with idle expiry; the material atlas set, whose atlases
// it owns; and the sprite cache. Getters answer an empty handle while the content is not there and
// cache nothing then. Getters from any thread; Update and UpdateFrame on the main thread.
class TextureManager final : public MaterialAtlasOwner {
public:
    // Program-clock seconds since its first reading.
    using ProgramClock = std::function<float()>;

    // spriteTextures backs the sprite cache; clocks default to the process clock.
    explicit TextureManager(SpriteTextures& spriteTextures, ProgramClock clock = {}, SpriteCache::Clock spriteClock = {});
    ~TextureManager() override;
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // The renderer's references: its definitions, the content client and the provider (may be null
    // until set). The sprite cache is initialised with the provider's sprite archive.
    void SetReferences(const MaterialDefinitionList* definitions, Kx5Client* client, TextureDataProvider* provider);
    void SetRequestBuilder(MaterialRequestBuilder builder) { m_requestBuilder = std::move(builder); }
    // The renderer's material definitions alone (null: none), for a renderer made after the manager.
    void SetMaterialDefinitions(const MaterialDefinitionList* definitions) { m_definitions = definitions; }
    // The "Texturing" option (0-2); the option code reloads the atlases after changing it. Atlases
    // read it on the threads that build their textures.
    void SetTexturing(std::int32_t texturing) { m_texturing.store(texturing, std::memory_order_relaxed); }

    shared_ptr<TextureData> GetTextureData(TextureKind kind, std::uint32_t id, std::uint32_t flags) override;
    shared_ptr<render::Texture_OGL> GetTexture(TextureKind kind, std::uint32_t id, std::uint32_t flags, bool mipmapped,
                                               bool asVolume);
    // The texture of (kind, id) by layer count: 0 or 1 the single texture (as a volume when volume is
    // set), cached under the same key as GetTexture; stacks of more layers are not made here and answer
    // an empty handle. Colour remaps ask for kind Interface with RawRgba8 and the device's volume flag.
    shared_ptr<render::Texture_OGL> GetTextureArray(TextureKind kind, std::uint32_t id, std::uint32_t flags,
                                                    std::int32_t layerCount, bool volume);
    shared_ptr<render::Texture_OGL> GetCubeTexture(std::int32_t materialId, std::uint32_t flags, bool mipmapped);
    void AwaitMaterials(const std::vector<std::int32_t>& ids);

    // Per tick: sprite page upkeep.
    void Update();
    // Per frame: awaited list, atlas updates and upload counts, pending sprite loads, cache expiry.
    void UpdateFrame();
    void ExpireCaches();

    void ForEachAtlas(const MaterialAtlasSet::AtlasCallback& callback) { m_atlasSet.ForEachAtlas(callback); }
    void ReleaseAtlases() { m_atlasSet.ReleaseAtlases(); }
    // The graphics options' reload after "Texturing" or anisotropy changed: release, then rebuild.
    void ReleaseTextureAtlases() { ReleaseAtlases(); }
    void RebuildTextureAtlases() { m_atlasSet.RebuildAtlases(); }

    MaterialAtlasSet& GetAtlasSet() { return m_atlasSet; }
    // The material set of a model's material ids, placed with kind (see MaterialAtlasSet).
    MaterialSetRef CreateMaterialSet(std::uint8_t kind, const std::vector<std::int32_t>& materialIds)
    {
        return m_atlasSet.CreateMaterialSet(kind, materialIds);
    }
    SpriteCache& GetSpriteCache() { return m_spriteCache; }
    TextureCache<render::Texture_OGL>& GetTextureCache() { return m_textures; }
    TextureCache<render::Texture_OGL>& GetCubeCache() { return m_cubes; }
    TextureCache<TextureData>& GetDataCache() { return m_data; }
    float Now() const { return m_clock(); }

    // MaterialAtlasOwner
    const MaterialDefinitionList& GetMaterialDefinitions() const override;
    MaterialRequest BuildMaterialRequest(std::int32_t materialId, const MaterialDefinition& definition) const override;
    std::uint32_t GetUploadBudget() override { return m_atlasSet.GetUploadBudget(); }
    std::int32_t GetTexturing() const override { return m_texturing.load(std::memory_order_relaxed); }

private:
    shared_ptr<render::Texture_OGL> MakeVolume(const shared_ptr<TextureData>& data, std::uint32_t flags, bool mipmapped);

    ProgramClock m_clock;
    const MaterialDefinitionList* m_definitions = nullptr;
    MaterialDefinitionList m_emptyDefinitions;
    Kx5Client* m_client = nullptr;
    TextureDataProvider* m_provider = nullptr;
    MaterialRequestBuilder m_requestBuilder;
    std::atomic<std::int32_t> m_texturing{0};
    TextureCache<render::Texture_OGL> m_textures;  // "HAL Texture Cache"
    TextureCache<render::Texture_OGL> m_cubes;     // "HAL Texture Cube Cache"
    TextureCache<TextureData> m_data;              // "Texture Data Cache"
    MaterialAtlasSet m_atlasSet;
    SpriteCache m_spriteCache;
};

}  // namespace kor::graphics
