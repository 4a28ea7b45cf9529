#pragma once

#include "graphics/view/MaterialList.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kor::graphics {

// One decoded texture definition file.
struct TextureDefinition {
    bool loaded = false;
    std::int32_t id = -1;
    std::int32_t width = 64;
    std::int32_t height = 64;
    std::uint8_t byteW = 2;
    std::uint8_t byteX = 1;
    bool flagY = false;
    bool flagZ = false;
};

// Decodes a texture definition (an opcode stream) into record, which starts at the defaults; an
// unknown opcode or a stream that ends inside a value leaves it not loaded.
bool DecodeTextureDefinition(std::span<const std::uint8_t> bytes, TextureDefinition& record);

// The process's texture definitions by texture id; the model builders build nothing while its
// count is 0.
struct TextureDefinitionEntry {
    bool present = false;
    std::int32_t index = 0;
    std::int32_t id = -1;
    std::int32_t width = 64;
    std::int32_t height = 64;
    std::uint8_t byteW = 2;
    std::uint8_t byteX = 1;
    bool flagY = false;
    bool flagZ = false;
};

class TextureDefinitionTable {
public:
    static TextureDefinitionTable& Get();

    std::uint32_t GetCount() const { return m_count; }
    // The entry of index; null past the count.
    const TextureDefinitionEntry* Find(std::int32_t index) const;
    // Builds the table from the loader's records when it is empty and the records exist: n
    // entries, the loaded ones filled; then the records are freed. With no records it stays empty.
    void BuildFrom(class TextureDefinitionLoader& loader);
    void Clear();

private:
    std::uint32_t m_count = 0;
    std::unique_ptr<TextureDefinitionEntry[]> m_entries;
};

// Loads the texture definition files (one per texture id in group 0) once their group is held.
class TextureDefinitionLoader {
public:
    explicit TextureDefinitionLoader(ContentDefinitionFiles files) : m_files(std::move(files)) {}

    // False without a client or while the group is not Ready; true once the records exist.
    bool Load();
    void FreeRecords();
    std::uint32_t GetRecordCount() const { return m_count; }
    const TextureDefinition* GetRecords() const { return m_records.get(); }

private:
    ContentDefinitionFiles m_files;
    std::uint32_t m_count = 0;
    std::size_t m_capacity = 0;
    std::unique_ptr<TextureDefinition[]> m_records;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace kor::graphics
