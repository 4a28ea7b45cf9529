/*
 * Turns texture definition files, each a stream of opcodes, into a table indexed by texture id.
 * The loader fetches one file per slot once the group is ready and decodes it into a temporary
 * record. The table then copies the loaded records into its own entries and has the loader free
 * its array. Slot numbers are kept throughout, so a file that fails leaves a gap and does not
 * shift the later ids.
 */
#include "graphics/view/TextureDefinitions.h"

#include "core/io/ByteReader.h"

namespace kor::graphics {

bool DecodeTextureDefinition(std::span<const std::uint8_t> bytes, TextureDefinition& record)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    // A value cut off by the end of the file changes nothing.
    const auto read16 = [&reader](std::int32_t& out) {
        const std::uint16_t value = reader.ReadUInt16();
        if (!reader.HasFailed())
            out = value;
    };
    const auto read8 = [&reader](std::uint8_t& out) {
        const std::uint8_t value = reader.ReadUInt8();
        if (!reader.HasFailed())
            out = value;
    };
    // Only opcode 0 sets loaded, so a stream that stops early may have changed some fields but
    // still counts as not loaded.
    while (true) {
        const std::uint8_t opcode = reader.ReadUInt8();
        if (reader.HasFailed())
            return false;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint8_t skipped = 0;
        switch (opcode) {
        case 0:
            record.loaded = true;
            return true;
        case 1:
            read16(record.id);
            // The id is read as 16 unsigned bits, so 65535 stands for none and becomes -1.
            if (record.id == 0xFFFF)
                record.id = -1;
            break;
        case 2:
            read16(width);
            read16(height);
            // Sizes are stored less one: 63 gives 64, and the range is 1 to 65536. If the height
            // is cut off, the width keeps its old value too.
            if (!reader.HasFailed()) {
                record.width = width + 1;
                record.height = height + 1;
            }
            break;
        case 3:
            // The byte is dropped, but it must be consumed or it would be taken for the next
            // opcode.
            read8(skipped);
            break;
        case 4:
            read8(record.byteW);
            break;
        case 5:
            read8(record.byteX);
            break;
        case 6:
            record.flagY = true;
            break;
        case 7:
            record.flagZ = true;
            break;
        default:
            return false;
        }
    }
}

TextureDefinitionTable& TextureDefinitionTable::Get()
{
    static TextureDefinitionTable table;
    return table;
}

// A gap still returns an entry, with present false, so callers must test more than null. The
// pointer is valid until Clear.
const TextureDefinitionEntry* TextureDefinitionTable::Find(std::int32_t index) const
{
    if (index < 0 || static_cast<std::uint32_t>(index) >= m_count)
        return nullptr;
    return &m_entries[static_cast<std::size_t>(index)];
}

void TextureDefinitionTable::BuildFrom(TextureDefinitionLoader& loader)
{
    // A filled table returns before touching the loader; call Clear first to rebuild.
    if (m_count != 0 || !loader.Load())
        return;
    const std::uint32_t n = loader.GetRecordCount();
    if (n > 0) {
        m_entries = std::make_unique<TextureDefinitionEntry[]>(n);
        m_count = n;
        const TextureDefinition* records = loader.GetRecords();
        for (std::uint32_t i = 0; i < n; ++i) {
            const TextureDefinition& record = records[i];
            if (!record.loaded)
                continue;
            m_entries[i] = {true,          static_cast<std::int32_t>(i), record.id,    record.width, record.height,
                            record.byteW, record.byteX,                 record.flagY, record.flagZ};
        }
    }
    loader.FreeRecords();
}

void TextureDefinitionTable::Clear()
{
    m_entries.reset();
    m_count = 0;
}

bool TextureDefinitionLoader::Load()
{
    if (!m_files.HasClient())
        return false;
    if (m_records)
        return true;
    if (!m_files.IsGroupReady())
        return false;
    const std::int32_t slots = m_files.GetFileSlots();
    const std::uint32_t n = slots > 0 ? static_cast<std::uint32_t>(slots) : 0;
    // With no slots this still allocates one uncounted default record, so Load succeeds with a
    // count of 0.
    const std::size_t capacity = static_cast<std::size_t>(n) + 1;
    if (m_capacity != capacity || !m_records) {
        m_records = std::make_unique<TextureDefinition[]>(capacity);
        m_capacity = capacity;
    }
    for (std::size_t i = 0; i < capacity; ++i)
        m_records[i] = TextureDefinition{};
    m_count = n;
    for (std::uint32_t i = 0; i < n; ++i) {
        // A failed fetch or decode leaves this record not loaded, yet Load still returns true.
        if (m_files.Fetch(static_cast<std::int32_t>(i), m_bytes) == ContentDefinitionFiles::Status::Ready)
            DecodeTextureDefinition(m_bytes, m_records[i]);
    }
    return true;
}

// Pointers from GetRecords end here, and the next Load fetches the files again.
void TextureDefinitionLoader::FreeRecords()
{
    m_records.reset();
    m_capacity = 0;
    m_count = 0;
}

}  // namespace kor::graphics
