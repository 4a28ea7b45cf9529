#pragma once

#include "graphics/ui/textures/MaterialDefinitions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kor {
class Kx5Client;
namespace config {
struct ArchiveDescriptor;
}
}  // namespace kor

namespace kor::graphics {

// One decoded material definition file, with the values a fresh record has.
struct MaterialDefinitionRecord {
    bool loaded = false;
    std::int32_t index = -1;
    std::uint8_t layout = 0;  // 0 single-texture layout, else layered layout
    std::int32_t textureSize = 64;
    bool flagsA[5] = {false, false, false, false, false};
    std::int32_t textureA = -1;
    std::int32_t textureB = -1;
    bool flagB1 = false;
    bool flagS = false;
    float valueD = 0;
    bool extraPresent = false;
    std::int32_t extraX = 0;
    std::int32_t extraY = 0;
    std::uint32_t extraValue = 0;
    bool extraFlag1 = false;
    std::int32_t extraByte2 = 0;
    bool extraFlag3 = false;
    bool extraFlag4 = false;
    std::uint8_t extraByte5 = 0;
    std::uint8_t extraByte6 = 0;
    std::int32_t extraByte1 = 0;
    bool layeredFlag10 = false;
    std::int32_t layerTextures[3] = {-1, -1, -1};
    std::int32_t layerSizes[3] = {0, 0, 0};
    float layerValue14 = 1.0f;
    std::uint32_t layerValue15 = 0;
    float layerValue6 = 32.0f;
    float layerValue16 = 5.0f;
    float layerValue17 = 0.03f;
    std::uint8_t byteL = 0;
    float speedU = 0;
    float speedV = 0;
    std::uint32_t valueE = 0xFFFFFFFFu;
    std::uint32_t valueF = 0xFFFFFFFFu;
    float tiling[4] = {0, 0, 0, 0};
    bool flagC0 = false;
    bool flagC2 = true;
    bool flagC3 = true;
    float valueG = 0;
    float valueH = 1.0f;
    float valueK[3] = {0, 1.0f, 0};
    std::uint8_t byteM = 1;
    std::uint8_t modeN = 0;
    std::int32_t valueP = 255;
    std::uint8_t fieldQ1 = 0;
    std::uint8_t fieldQ2 = 0;
    std::uint16_t colour = 0;
    bool flagC21 = true;
    bool flagC20 = false;
};

// Decodes a material definition file (both big-endian layouts; the first byte picks one) into
// record, whose index the caller sets. A file that ends early or carries bytes past its last
// field leaves the record at its defaults (index kept) and answers false.
bool DecodeMaterialDefinition(std::span<const std::uint8_t> bytes, MaterialDefinitionRecord& record);
// Texture size of a one-byte size code: 64 << code for codes 0 to 4, else 0.
std::int32_t MaterialTextureSize(std::uint8_t code);
// The render material of a loaded definition (its index given); palette null: colour 0.
void ConvertMaterialDefinition(const MaterialDefinitionRecord& record, std::int32_t index, const std::uint32_t* palette,
                               RenderMaterial& out);

// Where the material definitions come from: one file per material id.
class MaterialLoader {
public:
    virtual ~MaterialLoader() = default;
    // The files' group is held.
    virtual bool IsReady() = 0;
    // File slots of the group; -1 while the table is not ready, has no group or counts 0.
    virtual std::int32_t GetCount() = 0;
    // Fetches file id and decodes it into definition (index and layout set); false unless the
    // file was Ready.
    virtual bool Load(MaterialDefinitionRecord& definition, std::int32_t id) = 0;
};

// Group 0 of a content archive as the definition files of a loader (one file per id), looked
// up on each call so that the client and archive may appear later.
class ContentDefinitionFiles {
public:
    using ClientSource = std::function<Kx5Client*()>;
    using ArchiveSource = std::function<const config::ArchiveDescriptor*()>;
    enum class Status { Ready, Pending, Failed };

    ContentDefinitionFiles(ClientSource client, ArchiveSource archive);
    // The client answers Ready for group 0.
    bool IsGroupReady();
    // The file-slot count of group 0; -1 without a table, 0 when it lists no group.
    std::int32_t GetFileSlots();
    Status Fetch(std::int32_t file, std::vector<std::uint8_t>& out);
    bool HasClient() const;

private:
    ClientSource m_client;
    ArchiveSource m_archive;
};

// The loader over a content archive (the material archive of the running program).
class ContentMaterialLoader final : public MaterialLoader {
public:
    explicit ContentMaterialLoader(ContentDefinitionFiles files) : m_files(std::move(files)) {}
    bool IsReady() override { return m_files.IsGroupReady(); }
    std::int32_t GetCount() override;
    bool Load(MaterialDefinitionRecord& definition, std::int32_t id) override;

private:
    ContentDefinitionFiles m_files;
    std::vector<std::uint8_t> m_bytes;
};

// The renderer's material list: loads the definitions once their group is held (retrying each
// frame until then), converts every loaded one into the render material of its id and frees the
// definitions. The render materials are what the texture manager, models and terrain read by id.
class MaterialList {
public:
    MaterialList();
    void SetLoader(MaterialLoader* loader) { m_loader = loader; }

    // Per frame; returns at once after the render materials exist.
    void Update();
    void FreeDefinitions();
    // The render materials exist (the model builders wait for it).
    bool IsReady() const { return !m_renderMaterials.entries.empty(); }

    std::uint32_t GetTotalLoaded() const { return m_totalLoaded; }
    std::uint32_t GetDefinitionCount() const { return m_definitionCount; }
    std::size_t GetRenderMaterialCount() const { return m_renderMaterials.entries.size(); }
    // Entries converted from a loaded definition (the rest stay empty and read as the default).
    std::size_t GetConvertedCount() const { return m_convertedCount; }
    // The render material of id; -1, an id past the count or an entry not valid give the default.
    const RenderMaterial& Lookup(std::int32_t id) const;
    const RenderMaterial& GetDefault() const { return m_renderMaterials.defaultDefinition; }
    // The texture manager's view: the entries and the default.
    const MaterialDefinitionList& GetRenderMaterials() const { return m_renderMaterials; }
    // For tests and tools: the render materials as given.
    void SetRenderMaterials(std::vector<RenderMaterial> entries, const RenderMaterial& defaultMaterial);

private:
    MaterialLoader* m_loader = nullptr;
    std::uint32_t m_totalLoaded = 0;
    std::uint32_t m_definitionCount = 0;
    std::size_t m_convertedCount = 0;
    std::unique_ptr<MaterialDefinitionRecord[]> m_definitions;
    std::size_t m_definitionCapacity = 0;
    MaterialDefinitionRecord m_defaultDefinition;
    MaterialDefinitionList m_renderMaterials;
};

}  // namespace kor::graphics
