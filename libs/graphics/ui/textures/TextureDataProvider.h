#pragma once

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/LoadResult.h"
#include "graphics/ui/textures/TextureData.h"

#include <cstdint>

namespace kor {
class Kx5Client;
}

namespace kor::graphics {

// Where decoded texture data come from: one loader per stored format, each answering at once with
// Ready (data filled), Pending (asked for; ask again later) or Failed (missing, or not a readable
// group). Owned by the client application; the texture manager calls the loaders outside its locks.
class TextureDataProvider {
public:
    virtual ~TextureDataProvider() = default;
    virtual const config::ArchiveDescriptor& GetDdsArchive() const = 0;
    virtual const config::ArchiveDescriptor& GetKtxArchive() const = 0;
    virtual const config::ArchiveDescriptor& GetRawArchive() const = 0;
    virtual const config::ArchiveDescriptor& GetSpriteArchive() const = 0;
    virtual const LoadResult& GetState() const { return LoadResult::Ready(); }
    virtual const LoadResult& LoadRaw(TextureData& data, TextureKind kind, std::uint32_t id) = 0;
    virtual const LoadResult& LoadDds(TextureData& data, TextureKind kind, std::uint32_t id) = 0;
    virtual const LoadResult& LoadKtxGroup(TextureData& data, TextureKind kind, std::uint32_t id) = 0;
    // A buffer of size bytes, 16-byte aligned, from the program allocator; TextureData frees it.
    virtual std::uint8_t* Allocate(std::uint32_t size);
};

// The loaders of the stored formats read from their group bytes (file 0 of a group). They read only
// inside the bytes given: a group shorter than its headers announce, or whose sizes overflow, gives
// Failed and leaves data untouched. Any thread; they keep nothing.
//
// Raw group: L (1 byte), W, H (4 bytes each, big-endian), then 4 x sum(i < L) (W >> i)^2 texel bytes
//   (six times that for a cube map, face after face).
// DDS group: 1 unread byte, N (4 bytes, big-endian), an N-byte DDS file: height, width and level
//   count little-endian at file offsets 12, 16 and 28; the data are the N - 128 bytes after the
//   128-byte magic and header.
// KTX group: C (1 byte), then C times a length M (4 bytes, big-endian) and an M-byte KTX file:
//   pixelWidth, pixelHeight, numberOfMipmapLevels, bytesOfKeyValueData little-endian at 36, 40, 56,
//   60; after the 64-byte header and the key/value data, per level a 4-byte imageSize (little-endian)
//   and its bytes. Only the first file's header is read; the images are appended level by level.
const LoadResult& DecodeRawTexture(TextureDataProvider& provider, TextureData& data, TextureKind kind,
                                   const std::uint8_t* bytes, std::uint64_t length);
const LoadResult& DecodeDdsTexture(TextureDataProvider& provider, TextureData& data, const std::uint8_t* bytes,
                                   std::uint64_t length);
const LoadResult& DecodeKtxGroup(TextureDataProvider& provider, TextureData& data, const std::uint8_t* bytes,
                                 std::uint64_t length);
// The first image of a sprite set as one RGBA8 level; an empty set gives 0 x 0 with no pixels.
const LoadResult& DecodeInterfaceTexture(TextureDataProvider& provider, TextureData& data, const std::uint8_t* bytes,
                                         std::uint64_t length);

// The provider over the content client: DDS from archive 52, KTX groups from 55, raw textures from
// 54 and interface images from the sprite archive 8. Main thread (as the content client).
class Kx5TextureDataProvider final : public TextureDataProvider {
public:
    // The client and the descriptors must outlive the provider.
    Kx5TextureDataProvider(Kx5Client& client, const config::ArchiveDescriptor& dds,
                           const config::ArchiveDescriptor& ktx, const config::ArchiveDescriptor& raw,
                           const config::ArchiveDescriptor& sprites);

    const config::ArchiveDescriptor& GetDdsArchive() const override { return m_dds; }
    const config::ArchiveDescriptor& GetKtxArchive() const override { return m_ktx; }
    const config::ArchiveDescriptor& GetRawArchive() const override { return m_raw; }
    const config::ArchiveDescriptor& GetSpriteArchive() const override { return m_sprites; }
    const LoadResult& LoadRaw(TextureData& data, TextureKind kind, std::uint32_t id) override;
    const LoadResult& LoadDds(TextureData& data, TextureKind kind, std::uint32_t id) override;
    const LoadResult& LoadKtxGroup(TextureData& data, TextureKind kind, std::uint32_t id) override;

private:
    enum class Format { Raw, Dds, Ktx };
    const LoadResult& Load(Format format, TextureData& data, TextureKind kind, std::uint32_t id);

    Kx5Client& m_client;
    const config::ArchiveDescriptor& m_dds;
    const config::ArchiveDescriptor& m_ktx;
    const config::ArchiveDescriptor& m_raw;
    const config::ArchiveDescriptor& m_sprites;
};

}  // namespace kor::graphics
