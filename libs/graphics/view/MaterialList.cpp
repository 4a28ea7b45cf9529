/*
 * Turns the material definition files of a content archive into render materials that are read by
 * id. Update drives the work: once the loader's group is ready it fetches and decodes one record
 * per file slot, converts the loaded records with the HSL palette and then drops them. The first
 * byte of a file picks one of two layouts, and conversion brings both into one struct with common
 * texture slots. A file that cannot be fetched or decoded does not stop the others, because Lookup
 * answers with the default material for its id. While there are no entries, each Update call tries
 * again.
 */
#include "graphics/view/MaterialList.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "core/math/Colour.h"

#include <atomic>
#include <string>

namespace kor::graphics {

namespace {

// Scales a signed 16-bit speed so that the full value 32767 gives 127 / 64, about 1.98, and 0
// stays 0.
float MaterialSpeedOf(std::int16_t stored) { return static_cast<float>(stored) * 127.0f / 32767.0f / 64.0f; }

// Logs the message the first time its flag is seen clear.
void MaterialLogOnce(std::atomic<bool>& logged, const std::string& text)
{
    // exchange sets the flag and returns its old value in one step, so of several threads arriving
    // together just one writes the message.
    if (!logged.exchange(true))
        core::Logger::Get().Write(text, kLogWarning);
}

std::atomic<bool> g_materialZeroTilingLogged{false};
std::atomic<bool> g_materialBadFileLogged{false};

// Tiling is stored as the reciprocals of its first two values; a zero there counts as 1.
void ReadMaterialTiling(io::ByteReader& reader, float tiling[4])
{
    const float a = reader.ReadFloat();
    const float b = reader.ReadFloat();
    tiling[2] = reader.ReadFloat();
    tiling[3] = reader.ReadFloat();
    // After a failed read the values mean nothing, so the zero message is held back and
    // DecodeMaterialDefinition reports the short file instead.
    if ((a == 0.0f || b == 0.0f) && !reader.HasFailed())
        MaterialLogOnce(g_materialZeroTilingLogged, "materials: a definition has a zero tiling value; taken as 1");
    // A stored 4 becomes 0.25. The substitution of 1 keeps a zero from turning into an infinite
    // tiling.
    tiling[0] = 1.0f / (a == 0.0f ? 1.0f : a);
    tiling[1] = 1.0f / (b == 0.0f ? 1.0f : b);
}

// Unpacks two 3-bit fields from one byte and drops the top two bits: 0x2B gives fieldQ1 3 and
// fieldQ2 5.
void ReadMaterialQFields(io::ByteReader& reader, MaterialDefinitionRecord& record)
{
    const std::uint8_t q = reader.ReadUInt8();
    record.fieldQ1 = q & 7;
    record.fieldQ2 = (q >> 3) & 7;
}

void ReadMaterialModeN(io::ByteReader& reader, MaterialDefinitionRecord& record)
{
    record.modeN = reader.ReadUInt8();
    // The second byte is in the file for mode 1 alone; for other modes valueP keeps its default of
    // 255.
    if (record.modeN == 1)
        record.valueP = reader.ReadUInt8();
}

// Reads layout 0 strictly in file order. Flag bits decide which optional fields are present, so a
// wrong or skipped condition shifts every later field, and absent fields keep the defaults of the
// fresh record.
void DecodeSingleMaterial(io::ByteReader& reader, MaterialDefinitionRecord& record)
{
    record.textureSize = MaterialTextureSize(reader.ReadUInt8());
    // The value is not used, but the byte has to be consumed to keep the following reads aligned.
    reader.ReadUInt8();
    const std::uint32_t flagsA = reader.ReadUInt32();
    for (int i = 0; i < 5; ++i)
        record.flagsA[i] = (flagsA >> i) & 1;
    // Bit 0 or bit 4 puts the id in the file, while conversion fills texture slot 0 for bit 0
    // only.
    if (record.flagsA[0] || record.flagsA[4])
        record.textureA = static_cast<std::int32_t>(reader.ReadUInt32());
    if (record.flagsA[3] || record.flagsA[1])
        record.textureB = static_cast<std::int32_t>(reader.ReadUInt32());
    ReadMaterialQFields(reader, record);
    const std::uint32_t c = reader.ReadUInt32();
    record.flagC0 = c & 1;
    record.flagB1 = (c >> 1) & 1;
    record.flagC2 = (c >> 2) & 1;
    record.flagC3 = (c >> 3) & 1;
    record.flagC20 = (c >> 20) & 1;
    record.flagC21 = (c >> 21) & 1;
    if ((c >> 18) & 1)
        record.valueE = reader.ReadUInt32();
    if ((c >> 19) & 1) {
        record.valueF = reader.ReadUInt32();
        ReadMaterialTiling(reader, record.tiling);
    }
    if ((c >> 4) & 1) {
        record.valueG = reader.ReadFloat();
        record.valueD = reader.ReadFloat();
    }
    // This float depends on the first flag word, not on the word c that governs its neighbours.
    if (record.flagsA[1])
        record.valueH = reader.ReadFloat();
    record.flagS = reader.ReadUInt8() == 1;
    record.byteM = reader.ReadUInt8();
    ReadMaterialModeN(reader, record);
    if ((c >> 11) & 1) {
        for (float& k : record.valueK)
            k = reader.ReadFloat();
    }
    const std::uint8_t speeds = reader.ReadUInt8();
    if (speeds & 1)
        record.speedU = MaterialSpeedOf(reader.ReadInt16());
    if (speeds & 2)
        record.speedV = MaterialSpeedOf(reader.ReadInt16());
    // Without this block the extra fields keep their defaults, and flagT then converts to true
    // because extraFlag4 is false.
    if (reader.ReadUInt8() == 1) {
        record.extraPresent = true;
        record.extraX = reader.ReadInt8();
        record.extraY = reader.ReadInt8();
        record.extraValue = reader.ReadUInt32();
        record.extraByte1 = reader.ReadUInt8();
        record.extraFlag1 = reader.ReadUInt8() == 1;
        record.extraByte2 = reader.ReadUInt8();
        record.extraFlag3 = reader.ReadUInt8() == 1;
        record.extraFlag4 = reader.ReadUInt8() == 1;
        record.extraByte5 = reader.ReadUInt8();
        record.extraByte6 = reader.ReadUInt8();
        record.colour = reader.ReadUInt16();
    }
}

// Reads the layered layout. The optional fields follow in file order, which is not bit order: bits
// 18 and 19 come before bit 12, so the checks cannot be sorted.
void DecodeLayeredMaterial(io::ByteReader& reader, MaterialDefinitionRecord& record)
{
    const std::uint32_t l = reader.ReadUInt32();
    const auto bit = [l](int n) { return ((l >> n) & 1) != 0; };
    record.flagC0 = bit(0);
    record.flagC2 = bit(2);
    record.flagC3 = bit(3);
    record.layeredFlag10 = bit(10);
    record.flagC20 = bit(20);
    record.flagC21 = bit(21);
    for (int layer = 0; layer < 3; ++layer) {
        // Bits 5, 6 and 7 announce layers 0, 1 and 2. An absent layer keeps texture -1 and size 0.
        if (bit(5 + layer)) {
            record.layerSizes[layer] = MaterialTextureSize(reader.ReadUInt8());
            record.layerTextures[layer] = static_cast<std::int32_t>(reader.ReadUInt32());
        }
    }
    if (bit(18))
        record.valueE = reader.ReadUInt32();
    if (bit(19)) {
        record.valueF = reader.ReadUInt32();
        ReadMaterialTiling(reader, record.tiling);
    }
    if (bit(12))
        record.valueG = reader.ReadFloat();
    if (bit(13))
        record.valueH = reader.ReadFloat();
    if (bit(14))
        record.layerValue14 = reader.ReadFloat();
    if (bit(15))
        record.layerValue15 = reader.ReadUInt32();
    // Bit 6 has a second role here: it already announced layer 1 above.
    if (bit(6))
        record.layerValue6 = reader.ReadFloat();
    if (bit(11)) {
        for (float& k : record.valueK)
            k = reader.ReadFloat();
    }
    if (bit(16))
        record.layerValue16 = reader.ReadFloat();
    if (bit(17))
        record.layerValue17 = reader.ReadFloat();
    if (bit(8))
        record.speedU = MaterialSpeedOf(reader.ReadInt16());
    if (bit(9))
        record.speedV = MaterialSpeedOf(reader.ReadInt16());
    ReadMaterialQFields(reader, record);
    record.byteM = reader.ReadUInt8();
    record.byteL = reader.ReadUInt8();
    ReadMaterialModeN(reader, record);
    record.colour = reader.ReadUInt16();
    // Consumed although unused, since a byte left over would make DecodeMaterialDefinition reject
    // the whole file.
    reader.ReadUInt8();
}

}  // namespace

// Code 3 gives 512 and code 4 the largest size, 1024; code 5 and above give 0.
std::int32_t MaterialTextureSize(std::uint8_t code) { return code <= 4 ? 64 << code : 0; }

bool DecodeMaterialDefinition(std::span<const std::uint8_t> bytes, MaterialDefinitionRecord& record)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    const std::int32_t index = record.index;
    // Starting from a fresh record gives the fields a file omits their defaults rather than values
    // from an earlier decode.
    record = MaterialDefinitionRecord{};
    record.index = index;
    record.layout = reader.ReadUInt8();
    if (record.layout == 0)
        DecodeSingleMaterial(reader, record);
    else
        DecodeLayeredMaterial(reader, record);
    // One check after all the reads covers both errors, so the decoders need no tests of their
    // own. Only the first bad file is logged; later ones are rejected silently.
    if (reader.HasFailed() || reader.Remaining() != 0) {
        MaterialLogOnce(g_materialBadFileLogged, "materials: definition " + std::to_string(index) + " has " +
                                                     (reader.HasFailed() ? "too few" : "too many") +
                                                     " bytes; left not loaded");
        record = MaterialDefinitionRecord{};
        record.index = index;
        return false;
    }
    record.loaded = true;
    return true;
}

// Writes only the fields that belong to the record's layout, plus the common ones, so out should
// be a fresh RenderMaterial, as Update passes. Reusing a filled one would leave values of the
// other layout behind.
void ConvertMaterialDefinition(const MaterialDefinitionRecord& record, std::int32_t index, const std::uint32_t* palette,
                               RenderMaterial& out)
{
    out.present = 1;
    out.layout = record.layout;
    out.extended = record.layout != 0;
    out.index = index;
    if (record.layout != 0) {
        for (int i = 0; i < 3; ++i) {
            out.layerTextures[i] = record.layerTextures[i];
            out.layerSizes[i] = record.layerSizes[i];
            out.textureIds[i] = record.layerTextures[i];
            out.textureSizes[i] = record.layerTextures[i] == -1 ? 0 : record.layerSizes[i];
        }
        out.layerValue15 = record.layerValue15;
        out.layerValue6 = record.layerValue6;
        out.layerValue14 = record.layerValue14;
        out.layerValue16 = record.layerValue16;
        out.layerValue17 = record.layerValue17;
        out.byteL = record.byteL;
        out.flagT = record.layeredFlag10;
    } else {
        out.textureSize = record.textureSize;
        for (int i = 0; i < 5; ++i)
            out.flagsA[i] = record.flagsA[i];
        out.flagE6 = record.extraByte2 == 6;
        out.flagE1 = record.extraByte2 == 1;
        out.textureA = record.textureA;
        out.textureB = record.textureB;
        out.flagB1 = record.flagB1;
        out.flagS = record.flagS;
        out.valueD = record.valueD;
        out.flagT = !record.extraFlag4;
        out.extraPresent = record.extraPresent;
        out.extraByte6 = record.extraByte6;
        out.extraByte5 = record.extraByte5;
        out.extraFlag3 = record.extraFlag3;
        if (record.extraFlag3)
            out.byteL = 1;
        const bool usesA = record.flagsA[0];
        const bool usesB = record.flagsA[1] || record.flagsA[3];
        // Both textures of this layout have the one textureSize. Slot 2 is not written here, so
        // the search below sees whatever the caller passed in it.
        out.textureIds[0] = usesA ? record.textureA : -1;
        out.textureSizes[0] = usesA ? record.textureSize : 0;
        out.textureIds[1] = usesB ? record.textureB : -1;
        out.textureSizes[1] = usesB ? record.textureSize : 0;
    }
    out.hasTexture = 0;
    out.firstTextureId = -1;
    // Takes the lowest slot that has a texture: ids -1, 12, 40 give firstTextureId 12.
    for (int i = 0; i < 3; ++i) {
        if (out.textureIds[i] != -1 && !out.hasTexture) {
            out.hasTexture = 1;
            out.firstTextureId = out.textureIds[i];
        }
    }
    out.speedU = record.speedU;
    out.speedV = record.speedV;
    out.valueE = record.valueE;
    out.valueF = record.valueF;
    for (int i = 0; i < 4; ++i)
        out.tiling[i] = record.tiling[i];
    out.flagC0 = record.flagC0;
    out.flagC2 = record.flagC2;
    out.flagC3 = record.flagC3;
    out.valueG = record.valueG;
    out.valueH = record.valueH;
    for (int i = 0; i < 3; ++i)
        out.valueK[i] = record.valueK[i];
    out.byteM = record.byteM;
    out.modeN = record.modeN;
    out.valueP = record.valueP;
    out.fieldQ1 = record.fieldQ1;
    out.fieldQ2 = record.fieldQ2;
    out.flagC21 = record.flagC21;
    out.flagC20 = record.flagC20;
    // The index is the raw 16-bit value from the file and is not range checked, so a palette
    // passed here must have an entry for every value a record can hold.
    out.colour = palette ? palette[record.colour] : 0;
}

ContentDefinitionFiles::ContentDefinitionFiles(ClientSource client, ArchiveSource archive)
    : m_client(std::move(client)), m_archive(std::move(archive))
{
}

// Tests the source functions themselves and then what they return. The other methods call the
// sources again after this check, so the pointers must not vanish in between.
bool ContentDefinitionFiles::HasClient() const { return m_client && m_client() && m_archive && m_archive(); }

bool ContentDefinitionFiles::IsGroupReady()
{
    if (!HasClient())
        return false;
    return m_client()->EnsureGroup(*m_archive(), 0, 0).IsReady();
}

std::int32_t ContentDefinitionFiles::GetFileSlots()
{
    if (!HasClient())
        return -1;
    const Kx5ArchiveIndex* index = nullptr;
    if (!m_client()->GetArchiveIndex(index, *m_archive()).IsReady() || !index)
        return -1;
    // Returns before group 0 is asked for in a table that has no groups.
    if (index->GetGroupCount() == 0)
        return 0;
    return static_cast<std::int32_t>(index->GetFileIdCount(0));
}

ContentDefinitionFiles::Status ContentDefinitionFiles::Fetch(std::int32_t file, std::vector<std::uint8_t>& out)
{
    // Cleared first, so a pending or failed fetch leaves out empty instead of holding the previous
    // file.
    out.clear();
    if (!HasClient() || file < 0)
        return Status::Failed;
    Kx5BufferRef buffer;
    const LoadResult& result =
        m_client()->GetGroup(buffer, *m_archive(), 0, static_cast<std::uint32_t>(file), 0, 1, false, false);
    if (result.IsPending())
        return Status::Pending;
    if (!result.IsReady() || !buffer)
        return Status::Failed;
    out.assign(buffer->Data(), buffer->Data() + buffer->Size());
    return Status::Ready;
}

std::int32_t ContentMaterialLoader::GetCount()
{
    const std::int32_t n = m_files.GetFileSlots();
    // Folds an empty group into -1, so a caller has one answer for nothing to load yet.
    return n > 0 ? n : -1;
}

// True means that the file was fetched, not that it decoded well; the record's loaded flag tells
// the latter. m_bytes is kept between calls to reuse its storage.
bool ContentMaterialLoader::Load(MaterialDefinitionRecord& definition, std::int32_t id)
{
    if (m_files.Fetch(id, m_bytes) != ContentDefinitionFiles::Status::Ready)
        return false;
    definition.index = id;
    DecodeMaterialDefinition(m_bytes, definition);
    return true;
}

MaterialList::MaterialList() = default;

// Also zeroes the count, so GetDefinitionCount answers 0 after a completed Update; the render
// materials stay.
void MaterialList::FreeDefinitions()
{
    m_definitions.reset();
    m_definitionCount = 0;
    m_definitionCapacity = 0;
}

void MaterialList::Update()
{
    if (IsReady())
        return;
    if (!m_definitions) {
        if (!m_loader || !m_loader->IsReady())
            return;
        const std::int32_t n = m_loader->GetCount();
        // With no count yet, the code below still builds the default material but leaves entries
        // empty, so IsReady stays false and the next call asks again.
        if (n > 0) {
            m_definitionCount = static_cast<std::uint32_t>(n);
            const std::size_t capacity = static_cast<std::size_t>(n) + 1;
            if (!m_definitions || m_definitionCapacity != capacity) {
                m_definitions = std::make_unique<MaterialDefinitionRecord[]>(capacity);
                m_definitionCapacity = capacity;
            }
            for (std::size_t i = 0; i < capacity; ++i)
                m_definitions[i] = MaterialDefinitionRecord{};
            // Counts fetched files, including those whose decoding failed, so the total can be
            // higher than m_convertedCount.
            for (std::int32_t i = 0; i < n; ++i)
                m_totalLoaded += m_loader->Load(m_definitions[static_cast<std::size_t>(i)], i) ? 1u : 0u;
        }
    }
    const std::uint32_t* palette = math::BuildColourPaletteHsl();
    m_renderMaterials.defaultDefinition = RenderMaterial{};
    ConvertMaterialDefinition(m_defaultDefinition, -1, palette, m_renderMaterials.defaultDefinition);
    // One entry per id, also for files that did not load, keeps the index equal to the id. Entries
    // skipped below are never marked present.
    m_renderMaterials.entries.assign(m_definitionCount, RenderMaterial{});
    std::size_t converted = 0;
    for (std::uint32_t i = 0; i < m_definitionCount; ++i) {
        if (!m_definitions[i].loaded)
            continue;
        ConvertMaterialDefinition(m_definitions[i], static_cast<std::int32_t>(i), palette, m_renderMaterials.entries[i]);
        ++converted;
    }
    m_convertedCount = converted;
    // Has to come after the loop, which uses m_definitionCount as its bound.
    FreeDefinitions();
}

const RenderMaterial& MaterialList::Lookup(std::int32_t id) const
{
    const auto& entries = m_renderMaterials.entries;
    // The negative test comes before the cast, which would turn -1 into a huge index. The returned
    // reference lasts until the entries are replaced.
    if (id < 0 || static_cast<std::size_t>(id) >= entries.size() || !entries[static_cast<std::size_t>(id)].present)
        return m_renderMaterials.defaultDefinition;
    return entries[static_cast<std::size_t>(id)];
}

// A list that is not empty makes IsReady true, so Update then does no loading; the load counters
// are not touched.
void MaterialList::SetRenderMaterials(std::vector<RenderMaterial> entries, const RenderMaterial& defaultMaterial)
{
    m_renderMaterials.entries = std::move(entries);
    m_renderMaterials.defaultDefinition = defaultMaterial;
}

}  // namespace kor::graphics
