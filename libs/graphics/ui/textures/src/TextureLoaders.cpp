/*
 * Fetches a texture's group through the content client and turns its bytes into a TextureData.
 * LoadRaw, LoadDds and LoadKtxGroup only name the format; Load picks the archive, requests the
 * group and answers Pending until the bytes are there, so a caller repeats the call. The decoder
 * for the format then checks the lengths, copies the texels into a block from provider.Allocate
 * and hands that block to SetPixels. A decoder that fails leaves the TextureData as it was.
 * Nothing in the result points into the fetched buffer.
 */
#include "graphics/ui/textures/TextureDataProvider.h"

#include "graphics/ui/sprites/DecodeSpriteSet.h"
#include "graphics/ui/textures/src/TextureLog.h"

#include "content/kx5/Kx5Client.h"
#include "core/log/Logger.h"

#include <cstring>
#include <vector>

namespace kor::graphics {

namespace {

// Lengths and sizes that the groups add themselves are big-endian, while the fields inside DDS and
// KTX files are read little-endian. Bytes 00 00 01 00 give 256 here and 65536 in ReadLE32. The
// widening before each shift keeps a high byte of 0x80 or more out of the sign bit.
std::uint32_t ReadBE32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t ReadLE32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

constexpr std::uint64_t kMaxTextureBytes = 0xFFFFFFFFull;  // sizes are 32-bit in the record

constexpr std::uint32_t kDdsHeaderBytes = 128;  // magic and header
constexpr std::uint32_t kKtxHeaderBytes = 64;

}  // namespace

const LoadResult& DecodeRawTexture(TextureDataProvider& provider, TextureData& data, TextureKind kind,
                                   const std::uint8_t* bytes, std::uint64_t length)
{
    // The header is one byte of level count and two 32-bit sizes. Stopping here also keeps length
    // - 9 below from wrapping.
    if (length < 9) {
        TextureLog(kLogWarning, "raw texture: %llu bytes hold no header", static_cast<unsigned long long>(length));
        return LoadResult::Failed();
    }
    const std::uint32_t levels = bytes[0];
    const std::uint32_t width = ReadBE32(bytes + 1);
    const std::uint32_t height = ReadBE32(bytes + 5);
    // 64-bit sums, and no shift of 32 or more: a level count past 32 adds nothing further.
    std::uint64_t texels = 0;
    // Each level counts as a square of the halved width: width 4 with 3 levels gives 16 + 4 + 1 =
    // 21 texels, so 84 bytes, or 504 for the six faces of a cube map.
    for (std::uint32_t i = 0; i < levels && i < 32; ++i) {
        const std::uint64_t side = width >> i;
        texels += side * side;
    }
    std::uint64_t total = texels * 4;
    if (kind == TextureKind::CubeMap)
        total *= 6;
    // The copy reads total bytes after the header, so all of them must be present; bytes beyond
    // them are ignored. The second limit lets total fit the 32-bit size field.
    if (total > length - 9 || total > kMaxTextureBytes) {
        TextureLog(kLogWarning, "raw texture %u x %u, %u levels: %llu texel bytes exceed the %llu bytes left", width,
                   height, levels, static_cast<unsigned long long>(total), static_cast<unsigned long long>(length - 9));
        return LoadResult::Failed();
    }
    std::uint8_t* pixels = provider.Allocate(static_cast<std::uint32_t>(total));
    std::memcpy(pixels, bytes + 9, static_cast<std::size_t>(total));
    data.SetPixels(pixels);
    data.size = static_cast<std::uint32_t>(total);
    data.levels = levels;
    data.width = width;
    data.height = height;
    return LoadResult::Ready();
}

const LoadResult& DecodeDdsTexture(TextureDataProvider& provider, TextureData& data, const std::uint8_t* bytes,
                                   std::uint64_t length)
{
    if (length < 5) {
        TextureLog(kLogWarning, "DDS texture: %llu bytes hold no length", static_cast<unsigned long long>(length));
        return LoadResult::Failed();
    }
    // Byte 0 is skipped unread. The file length follows it, and the file itself starts at byte 5.
    const std::uint32_t n = ReadBE32(bytes + 1);
    // The lower bound keeps the subtraction of the header from wrapping. A length of 144 leaves 16
    // texel bytes, and exactly 128 gives a texture of size 0.
    if (n < kDdsHeaderBytes || std::uint64_t{n} > length - 5) {
        TextureLog(kLogWarning, "DDS texture: file length %u is below the header or exceeds the %llu bytes left", n,
                   static_cast<unsigned long long>(length - 5));
        return LoadResult::Failed();
    }
    const std::uint8_t* file = bytes + 5;
    const std::uint32_t size = n - kDdsHeaderBytes;
    std::uint8_t* pixels = provider.Allocate(size);
    std::memcpy(pixels, file + kDdsHeaderBytes, size);
    data.SetPixels(pixels);
    data.size = size;
    // Offsets count from the file's magic. The level chain is copied as it stands, without
    // splitting it into levels.
    data.levels = ReadLE32(file + 28);
    data.width = ReadLE32(file + 16);
    data.height = ReadLE32(file + 12);
    return LoadResult::Ready();
}

const LoadResult& DecodeKtxGroup(TextureDataProvider& provider, TextureData& data, const std::uint8_t* bytes,
                                 std::uint64_t length)
{
    if (length < 1) {
        TextureLog(kLogWarning, "KTX group: no image count");
        return LoadResult::Failed();
    }
    const std::uint32_t count = bytes[0];
    // A group without images is a valid answer: the caller gets Ready with null pixels and zero
    // sizes, not a failure.
    if (count == 0) {
        data.Clear();
        return LoadResult::Ready();
    }
    // Image 0's header decides the sizes of all; every image is checked against its own length.
    std::uint64_t at = 1;
    if (length - at < 4 + kKtxHeaderBytes) {
        TextureLog(kLogWarning, "KTX group: the first image's header lies past the %llu bytes",
                   static_cast<unsigned long long>(length));
        return LoadResult::Failed();
    }
    // Only the header's presence is known at this point. Whether firstLength fits the group is
    // checked in the loop, where image 0 is visited again from at = 1.
    const std::uint32_t firstLength = ReadBE32(bytes + at);
    const std::uint8_t* header = bytes + at + 4;
    const std::uint32_t width = ReadLE32(header + 36);
    const std::uint32_t height = ReadLE32(header + 40);
    const std::uint32_t levels = ReadLE32(header + 56);
    const std::uint32_t keyValueBytes = ReadLE32(header + 60);
    // What is not texels in image 0: header, key/value block and one 4-byte size per level. With
    // length 100, no key/value bytes and 3 levels, that is 64 + 12 = 76, leaving 24 texel bytes
    // per image. The 64-bit sum cannot wrap for any 32-bit fields.
    const std::uint64_t overhead = std::uint64_t{kKtxHeaderBytes} + keyValueBytes + std::uint64_t{4} * levels;
    if (overhead > firstLength) {
        TextureLog(kLogWarning, "KTX group: image length %u is below its header, %u key/value bytes and %u levels",
                   firstLength, keyValueBytes, levels);
        return LoadResult::Failed();
    }
    const std::uint64_t total = (firstLength - overhead) * count;
    // Texels cannot outnumber the bytes of the group, so this bounds the buffer below by the real
    // input before any stated length is relied on for an allocation.
    if (total > kMaxTextureBytes || total > length) {
        TextureLog(kLogWarning, "KTX group: %llu image bytes exceed the %llu bytes of the group",
                   static_cast<unsigned long long>(total), static_cast<unsigned long long>(length));
        return LoadResult::Failed();
    }

    // Images are gathered here first, so a bad later image returns without a provider block to
    // free. The buffer starts zeroed, so if later images hold fewer texels than image 0, the tail
    // stays zero.
    std::vector<std::uint8_t> gathered(static_cast<std::size_t>(total));
    std::uint64_t written = 0;
    for (std::uint32_t image = 0; image < count; ++image) {
        // Here at never exceeds length, because it only moves to an imageEnd that was checked
        // against it; the subtraction therefore cannot wrap.
        if (length - at < 4) {
            TextureLog(kLogWarning, "KTX group: image %u's length lies past the group", image);
            return LoadResult::Failed();
        }
        const std::uint64_t imageLength = ReadBE32(bytes + at);
        at += 4;
        if (imageLength > length - at) {
            TextureLog(kLogWarning, "KTX group: image %u of %llu bytes exceeds the %llu bytes left", image,
                       static_cast<unsigned long long>(imageLength), static_cast<unsigned long long>(length - at));
            return LoadResult::Failed();
        }
        const std::uint64_t imageEnd = at + imageLength;
        // Image 0's key/value length and level count are applied to each image. In a shorter image
        // p can land past its end, which is why the loop tests p > imageEnd before it subtracts.
        std::uint64_t p = at + kKtxHeaderBytes + keyValueBytes;
        for (std::uint32_t level = 0; level < levels; ++level) {
            if (p > imageEnd || imageEnd - p < 4) {
                TextureLog(kLogWarning, "KTX group: image %u level %u's size lies past the image", image, level);
                return LoadResult::Failed();
            }
            const std::uint64_t imageSize = ReadLE32(bytes + p);
            p += 4;
            // The first test keeps the read inside this image. The second keeps the write inside
            // gathered when a later image has larger levels than image 0.
            if (imageSize > imageEnd - p || imageSize > total - written) {
                TextureLog(kLogWarning, "KTX group: image %u level %u of %llu bytes exceeds the image or the buffer",
                           image, level, static_cast<unsigned long long>(imageSize));
                return LoadResult::Failed();
            }
            if (imageSize != 0)
                std::memcpy(gathered.data() + written, bytes + p, static_cast<std::size_t>(imageSize));
            written += imageSize;
            p += imageSize;
        }
        // The next image starts where this one's stated length ends, so bytes left after the last
        // level are skipped.
        at = imageEnd;
    }

    std::uint8_t* pixels = provider.Allocate(static_cast<std::uint32_t>(total));
    if (total != 0)
        std::memcpy(pixels, gathered.data(), static_cast<std::size_t>(total));
    data.SetPixels(pixels);
    data.size = static_cast<std::uint32_t>(total);
    data.levels = levels;
    data.width = width;
    data.height = height;
    return LoadResult::Ready();
}

const LoadResult& DecodeInterfaceTexture(TextureDataProvider& provider, TextureData& data, const std::uint8_t* bytes,
                                         std::uint64_t length)
{
    std::vector<Image> images;
    ByteBufferView view;
    view.m_data = bytes;
    view.m_size = length;
    DecodeSpriteSet(images, view);
    // Only the first image of the set becomes the texture. An empty set gives a 0 x 0 texture with
    // null pixels and still answers Ready, so users must check pixels.
    const std::int32_t width = images.empty() ? 0 : images[0].Width();
    const std::int32_t height = images.empty() ? 0 : images[0].Height();
    const std::uint64_t size = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (size > kMaxTextureBytes)
        return LoadResult::Failed();
    std::uint8_t* pixels = nullptr;
    if (size != 0) {
        pixels = provider.Allocate(static_cast<std::uint32_t>(size));
        std::memcpy(pixels, images[0].Pixels(), static_cast<std::size_t>(size));
    }
    data.SetPixels(pixels);
    data.size = static_cast<std::uint32_t>(size);
    data.levels = 1;
    data.width = static_cast<std::uint32_t>(width);
    data.height = static_cast<std::uint32_t>(height);
    return LoadResult::Ready();
}

Kx5TextureDataProvider::Kx5TextureDataProvider(Kx5Client& client, const config::ArchiveDescriptor& dds,
                                               const config::ArchiveDescriptor& ktx,
                                               const config::ArchiveDescriptor& raw,
                                               const config::ArchiveDescriptor& sprites)
    : m_client(client), m_dds(dds), m_ktx(ktx), m_raw(raw), m_sprites(sprites)
{
}

const LoadResult& Kx5TextureDataProvider::LoadRaw(TextureData& data, TextureKind kind, std::uint32_t id)
{
    return Load(Format::Raw, data, kind, id);
}

const LoadResult& Kx5TextureDataProvider::LoadDds(TextureData& data, TextureKind kind, std::uint32_t id)
{
    return Load(Format::Dds, data, kind, id);
}

const LoadResult& Kx5TextureDataProvider::LoadKtxGroup(TextureData& data, TextureKind kind, std::uint32_t id)
{
    return Load(Format::Ktx, data, kind, id);
}

const LoadResult& Kx5TextureDataProvider::Load(Format format, TextureData& data, TextureKind kind, std::uint32_t id)
{
    // Interface textures come from the sprite archive and are decoded as sprites, which only the
    // Raw path does.
    if (kind == TextureKind::Interface && format != Format::Raw)
        return LoadResult::Failed();
    const config::ArchiveDescriptor& archive = format == Format::Dds   ? m_dds
                                               : format == Format::Ktx ? m_ktx
                                               : kind == TextureKind::Interface ? m_sprites
                                                                                : m_raw;
    // Repeated on each call while the group is pending, since no request state is kept here. The
    // same arguments go to GetGroup below, so both calls speak of the same group.
    const LoadResult& requested = m_client.RequestFile(archive, id, 0, 2, 1);
    if (requested.IsFailed())
        return LoadResult::Failed();
    if (!requested.IsReady())
        return LoadResult::Pending();
    // Must stay alive until the decoder returns, as bytes points into its storage.
    Kx5BufferRef group;
    const LoadResult& got = m_client.GetGroup(group, archive, id, 0, 2, 1, false, false);
    if (got.IsFailed())
        return LoadResult::Failed();
    // Held a moment ago but not delivered now: ask again on a later frame.
    if (!got.IsReady() || !group)
        return LoadResult::Pending();
    const std::uint8_t* bytes = group->Data();
    const std::uint64_t length = group->Size();
    switch (format) {
    case Format::Dds:
        return DecodeDdsTexture(*this, data, bytes, length);
    case Format::Ktx:
        return DecodeKtxGroup(*this, data, bytes, length);
    case Format::Raw:
        break;
    }
    if (kind == TextureKind::Interface)
        return DecodeInterfaceTexture(*this, data, bytes, length);
    const LoadResult& result = DecodeRawTexture(*this, data, kind, bytes, length);
    // The decoder knows neither archive nor id, so this second line tells which group was at
    // fault.
    if (result.IsFailed())
        TextureLog(kLogWarning, "raw texture group %u/%u is not readable", archive.id, id);
    return result;
}

}  // namespace kor::graphics
