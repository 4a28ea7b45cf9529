// Fuzz target for the stored texture loaders: the first byte picks the loader (raw, raw cube map,
// DDS, KTX group), the rest is the group, held in a buffer of exactly its size. A Ready record's
// buffer holds its size; a refused group leaves the record empty; no byte outside the input is read.
#include "FuzzCheck.h"
#include "graphics/ui/textures/TextureDataProvider.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using kor::fuzz::Check;

class NoArchives final : public kor::graphics::TextureDataProvider {
public:
    const kor::config::ArchiveDescriptor& GetDdsArchive() const override { return m_archive; }
    const kor::config::ArchiveDescriptor& GetKtxArchive() const override { return m_archive; }
    const kor::config::ArchiveDescriptor& GetRawArchive() const override { return m_archive; }
    const kor::config::ArchiveDescriptor& GetSpriteArchive() const override { return m_archive; }
    const kor::LoadResult& LoadRaw(kor::graphics::TextureData&, kor::graphics::TextureKind, std::uint32_t) override
    {
        return kor::LoadResult::Failed();
    }
    const kor::LoadResult& LoadDds(kor::graphics::TextureData&, kor::graphics::TextureKind, std::uint32_t) override
    {
        return kor::LoadResult::Failed();
    }
    const kor::LoadResult& LoadKtxGroup(kor::graphics::TextureData&, kor::graphics::TextureKind, std::uint32_t) override
    {
        return kor::LoadResult::Failed();
    }

private:
    kor::config::ArchiveDescriptor m_archive;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kor::graphics;
    if (size < 1)
        return 0;
    const std::vector<std::uint8_t> group(data + 1, data + size);
    NoArchives provider;
    TextureData record;
    const kor::LoadResult* result = nullptr;
    switch (data[0] % 4) {
    case 0:
        result = &DecodeRawTexture(provider, record, TextureKind::Texture2D, group.data(), group.size());
        break;
    case 1:
        result = &DecodeRawTexture(provider, record, TextureKind::CubeMap, group.data(), group.size());
        break;
    case 2:
        result = &DecodeDdsTexture(provider, record, group.data(), group.size());
        break;
    default:
        result = &DecodeKtxGroup(provider, record, group.data(), group.size());
        break;
    }
    if (!result->IsReady()) {
        Check(record.pixels == nullptr && record.size == 0);
        return 0;
    }
    Check(record.size <= group.size());
    if (record.size != 0) {
        // Every byte of the buffer is there to be read.
        volatile std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i < record.size; ++i)
            sum = static_cast<std::uint8_t>(sum + record.pixels[i]);
        (void)sum;
    }
    return 0;
}
