#pragma once

#include "core/SharedPtr.h"
#include "graphics/ui/textures/AtlasLayouts.h"
#include "graphics/ui/textures/MaterialDefinitions.h"
#include "graphics/ui/textures/MaterialSettings.h"
#include "graphics/ui/textures/TextureData.h"
#include "hal/render/atlas/AtlasAllocator.h"

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics {

// A texture's block in an atlas.
struct AtlasTextureEntry {
    std::int32_t textureId = 0;
    std::int32_t refCount = 0;  // materials holding it; -1 on the permanent defaults
    std::uint16_t x = 0;        // cell of the block's top-left corner (border included)
    std::uint16_t y = 0;
    std::uint16_t size = 0;     // interior size in texels
    std::uint8_t isNew = 0;     // placed tentatively, not yet confirmed by a settings block
    std::uint8_t state = 0;     // 0 no load requested, 1 requested, 2 uploaded
    std::uint8_t permanent = 0; // a default: never counted, never removed
};

// A material placed in an atlas.
struct AtlasMaterialEntry {
    std::int32_t materialId = 0;
    std::int32_t textureIds[3] = {-1, -1, -1};
    std::int32_t slot = 0;      // settings slot 0..1343
    std::int32_t refCount = 0;  // holders (Retain / ReleaseMaterials)
    std::uint8_t needsBlock = 0;
    std::uint8_t state = 0;     // 0 block not uploaded, 1 upload scheduled, 2 uploaded
};

// A settings block waiting for its upload. generation tells a block that replaced it while its
// upload ran from the one the upload wrote.
struct PendingSettingsBlock {
    MaterialSettingsBlock block;
    std::uint8_t placed = 0;
    std::uint32_t generation = 0;
};

// What a managed atlas asks of the texture manager that owns it.
class MaterialAtlasOwner {
public:
    virtual ~MaterialAtlasOwner() = default;
    // The renderer's definitions; read under the atlas mutex.
    virtual const MaterialDefinitionList& GetMaterialDefinitions() const = 0;
    // The model code's request builder for a definition.
    virtual MaterialRequest BuildMaterialRequest(std::int32_t materialId, const MaterialDefinition& definition) const = 0;
    // The texture manager's data cache; empty while not available.
    virtual shared_ptr<TextureData> GetTextureData(TextureKind kind, std::uint32_t id, std::uint32_t flags) = 0;
    // 128 during a loading burst, else 4 (read under the owner's mutex).
    virtual std::uint32_t GetUploadBudget() = 0;
    // The "Texturing" graphics option (0-2).
    virtual std::int32_t GetTexturing() const = 0;
};

// The device capabilities an atlas reads; from the render device when there is one.
struct AtlasDeviceCaps {
    bool s3tc = false;
    bool etc2 = false;
    bool srgb = false;
    bool narrowGrid = false;  // the allocator leaves the last column free

    static AtlasDeviceCaps FromDevice();
};

// The textures of many materials packed into one atlas texture, and the materials' settings blocks
// in a 128 x 128 settings texture: tables of textures and materials, the allocator of blocks, 1,344
// settings slots, four permanent defaults, placement with roll-back, reference counts and releases
// (bookkeeping), and for managed atlases the GPU textures with their uploads.
//
// Managed atlases belong to a slot of the material atlas set, use its recursive mutex, and are held
// through shared handles (their upload jobs hold one too). Probe atlases (no owner, index -1) only
// model placements for CanFit. Every operation but IsLoaded and AllPresent locks the atlas mutex for
// its whole run; IsLoaded reads the snapshots that Update copies and is meant for the main thread.
class MaterialAtlas : public EnableSharedFromThis<MaterialAtlas> {
public:
    static constexpr std::int32_t kSlotCount = 1344;
    static constexpr std::int32_t kSlotsPerRow = 42;
    static constexpr std::int32_t kSettingsSize = 128;

    // owner null: a probe atlas with its own mutex (mutex is ignored). A managed atlas uses mutex,
    // which must outlive it; the caller runs Rebuild to create its textures.
    MaterialAtlas(MaterialAtlasOwner* owner, std::int32_t atlasIndex, std::recursive_mutex* mutex,
                  const AtlasLayout& layout, std::uint8_t layoutKind, std::uint8_t compressed,
                  const AtlasDeviceCaps& caps = AtlasDeviceCaps::FromDevice());
    // WaitIdle, then everything is freed.
    ~MaterialAtlas();
    MaterialAtlas(const MaterialAtlas&) = delete;
    MaterialAtlas& operator=(const MaterialAtlas&) = delete;

    // The calling thread's probe atlas for the index, made on first use; later calls with the index
    // return it whatever the other arguments.
    static MaterialAtlas& GetForThread(const AtlasLayout& layout, std::uint8_t index, std::uint8_t compressed);

    // ---- Bookkeeping ----
    // Places every absent material of the list with its textures and builds their settings blocks;
    // false when the list does not fit, with nothing of it left behind.
    bool AddMaterials(const MaterialRequest* list, std::size_t count);
    bool AddMaterials(const std::vector<MaterialRequest>& list) { return AddMaterials(list.data(), list.size()); }
    // Whether the list would fit: by arithmetic for small lists, else by a trial placement that stays
    // tentatively or, when it fails, empties the atlas (defaults included).
    bool CanFit(const MaterialRequest* list, std::size_t count);
    // Whether one atlas can hold the list together (the merge test of model parts): a list of
    // fewer records than there are settings slots that CanFit takes.
    bool CanHold(const MaterialRequest* list, std::size_t count);
    bool CanHold(const std::vector<MaterialRequest>& list) { return CanHold(list.data(), list.size()); }
    // CanFit's placement test alone, whatever the arithmetic would answer.
    bool CanFitByPlacement(const MaterialRequest* list, std::size_t count) { return PlaceMaterials(nullptr, list, count); }
    void Retain(const MaterialRequest& request);
    void RetainAll(const MaterialRequest* list, std::size_t count);
    // One holder less for each material and its textures; what reaches 0 is queued for
    // ProcessReleases. Counts never go below 0, and the permanent defaults are never counted.
    void ReleaseMaterials(const MaterialRequest* list, std::size_t count);
    void ProcessReleases();
    // Packed slot (row << 8 | column); false with 0 for an absent material.
    bool GetSlot(std::int32_t materialId, std::uint16_t& slot) const;
    // Present and held (defaults always).
    bool IsPresent(std::int32_t materialId) const;
    bool AllPresent(const MaterialRequest* list, std::size_t count) const;
    // Settings block and every texture uploaded, from the snapshots (main thread).
    bool IsLoaded(std::int32_t materialId) const;
    // y x gridCells + x of each texture's block corner (defaults for ids below 0); false, zeros, when absent.
    bool GetTextureCells(std::int32_t materialId, std::uint32_t cells[3]) const;
    bool GetTextureSizes(std::int32_t materialId, std::uint16_t sizes[3]) const;

    // ---- Textures and uploads (managed atlases) ----
    // Per frame: load requests, settings uploads within the budget, finished jobs, releases, snapshots.
    void Update();
    // New textures in the current format, the defaults written, every material refreshed from the
    // definitions and every texture to be uploaded again.
    void Rebuild();
    // Re-reads the material's definition, moves textures as needed and stores a new pending block;
    // false when a new texture finds no room (nothing moved then).
    bool RefreshMaterial(std::int32_t materialId);
    // Main thread only: waits for running jobs, then releases the GL objects of both textures.
    void WaitIdle();

    // Counts for the atlas set's per-frame step (under the mutex).
    std::uint32_t CountTexturesNotUploaded() const;
    std::uint32_t CountMaterialsNotUploaded() const;

    // ---- Queries for tests and the renderers ----
    std::recursive_mutex& GetMutex() const { return *m_mutex; }
    std::int32_t GetAtlasIndex() const { return m_atlasIndex; }
    std::uint8_t GetLayoutKind() const { return m_layoutKind; }
    std::uint32_t GetFormatFlags() const { return m_formatFlags; }
    std::int32_t GetUsedSlots() const { return m_usedSlots; }
    std::uint32_t GetBorder() const { return m_border; }
    const AtlasLayout& GetLayout() const { return m_layout; }
    const render::AtlasAllocator& GetAllocator() const { return m_allocator; }
    const AtlasTextureEntry* FindTexture(std::int32_t textureId) const;
    const AtlasMaterialEntry* FindMaterial(std::int32_t materialId) const;
    const PendingSettingsBlock* FindPendingBlock(std::int32_t materialId) const;
    std::size_t GetTextureCount() const { return m_textures.size(); }
    std::size_t GetMaterialCount() const { return m_materials.size(); }
    std::size_t GetInFlightCount() const;
    // Jobs of the in-flight list that have not finished yet (the list itself is trimmed by Update).
    std::size_t CountRunningJobs() const;
    bool IsChanged() const { return m_changed != 0; }
    const shared_ptr<render::Texture_OGL>& GetAtlasTexture() const { return m_atlasTexture; }
    const shared_ptr<render::Texture_OGL>& GetSettingsTexture() const { return m_settingsTexture; }
    // Atlas texture side S, level count L and levels in use U of the current format.
    std::int32_t GetTextureSide() const;
    std::int32_t GetLevelCount() const;
    std::int32_t GetLevelsInUse() const;
    // Checks the table invariants (slot counts, textures of materials present, blocks allocated);
    // the first broken one as text, empty when all hold.
    std::string CheckInvariants() const;

    // The default settings block of an extended or basic default material (before placement).
    static MaterialSettingsBlock DefaultSettingsBlock(bool extended);
    // Bytes of one default image of Z x Z texels for the storage of formatFlags and kind, and its level count.
    static std::uint32_t DefaultImageBytes(std::uint32_t formatFlags, std::uint32_t z, std::uint32_t& levels);

    // For tests of the upload step: uploads an image's levels into texture (see the source).
    void UploadMipChain(render::Texture_OGL& texture, bool compressed, std::int32_t x, std::int32_t y,
                        std::int32_t width, std::int32_t height, const std::uint8_t* pixels, std::uint64_t byteSize,
                        std::uint32_t levels);

private:
    struct Triple {
        std::uint16_t x = 0xFFFF;
        std::uint16_t y = 0xFFFF;
        std::uint16_t size = 0;
    };
    using Corners = std::array<Triple, 3>;

    void AddDefaults();
    bool PlaceMaterials(std::vector<Corners>* positions, const MaterialRequest* list, std::size_t count);
    void PlaceTexture(std::uint8_t isNew, std::int32_t id, std::uint32_t size, const render::AtlasPosition& corner);
    void BuildSettingsBlock(std::int32_t materialId, AtlasMaterialEntry& entry, const Corners& corners);
    void RemoveTexture(std::int32_t id);
    void ResetAll();
    void FreeSlot(std::int32_t slot);
    std::int32_t TakeSlot();
    const MaterialDefinition* ChooseDefinition(std::int32_t materialId) const;
    // Position j's texture (the default of position j for ids below 0).
    const AtlasTextureEntry* PositionTexture(std::int32_t id, int j) const;
    void ApplyPlacement(MaterialSettingsBlock& block, const std::int32_t textureIds[3]) const;
    void StorePendingBlock(std::int32_t materialId, const MaterialSettingsBlock& block);
    void CopySnapshots();

    void ChooseFormat();
    bool CreateTextures();
    void FillDefaultImage(render::Texture_OGL& texture, std::int32_t kind, std::uint32_t xCells, std::uint32_t z);
    void WriteSettingsBlock(std::int32_t slot, const std::uint8_t* block);
    void UploadDefaultSettings();
    bool RequestTextureLoad(std::int32_t textureId, AtlasTextureEntry& entry);
    void ScheduleSettingsUploads();
    void StartJob(std::function<void()> job);
    void ReapFinishedJobs();
    bool IsBlockCompressed() const { return (m_formatFlags & 0x06) != 0; }
    std::int32_t GetFormatCode() const;

    MaterialAtlasOwner* m_owner;
    std::int32_t m_atlasIndex;
    AtlasLayout m_layout;
    std::uint8_t m_layoutKind;
    std::uint8_t m_compressed;
    AtlasDeviceCaps m_caps;
    std::uint32_t m_border;
    render::AtlasAllocator m_allocator;
    std::uint32_t m_formatFlags = 0;
    std::unordered_map<std::int32_t, AtlasTextureEntry> m_textures;
    std::unordered_map<std::int32_t, AtlasTextureEntry> m_texturesSnapshot;
    std::unordered_map<std::int32_t, AtlasMaterialEntry> m_materials;
    std::unordered_map<std::int32_t, AtlasMaterialEntry> m_materialsSnapshot;
    std::uint8_t m_changed = 0;
    shared_ptr<render::Texture_OGL> m_atlasTexture;
    shared_ptr<render::Texture_OGL> m_settingsTexture;
    // Counts the atlas textures made, so that an upload begun for an earlier one marks nothing.
    std::uint32_t m_textureGeneration = 0;
    std::uint32_t m_blockGeneration = 0;
    std::vector<std::int32_t> m_releasedMaterials;
    std::vector<std::int32_t> m_releasedTextures;
    std::map<std::int32_t, PendingSettingsBlock> m_pendingBlocks;
    std::array<std::uint8_t, kSlotCount> m_slotUsed{};
    std::int32_t m_usedSlots = 0;
    std::unique_ptr<std::recursive_mutex> m_ownedMutex;
    std::recursive_mutex* m_mutex;
    std::vector<std::future<void>> m_inFlight;
};

using MaterialAtlasRef = shared_ptr<MaterialAtlas>;

}  // namespace kor::graphics
