// Content containers and group payloads from arbitrary bytes: decompression, the multi-file re-layout
// with a file count taken from the input, file extraction and image conversion. Any input must end
// in a result, never in a read or write outside the buffers, and a success must keep its promises.
//
// Unpacked lengths and image sizes come from the input, and the decoders size their output by them
// (up to 256 MiB) before the data is read. Under AddressSanitizer every such block costs time in
// proportion to its size, so inputs announcing more than kAnnouncedLimit are left out: the code
// that runs for them is the same that runs for smaller sizes, and the refusal of sizes above the
// decoders' own limit needs no allocation and is still reached. For the same reason a bzip2 stream's
// block size digit is read as 1 (100 kB blocks): the library allocates four bytes per byte of block
// size for every stream, 3.6 MB at level 9.
#include "FuzzCheck.h"
#include "content/kx5/Kx5Container.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

constexpr std::uint64_t kAnnouncedLimit = 1u << 16;

using kor::fuzz::Check;

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// What the image conversion allocates for its output: the first image's header gives the size of
// every face and level. Image group layout: face count, mip count, 4 bytes, then the PNG (8-byte
// signature, then the header chunk's length and type, width and height).
std::uint64_t AnnouncedImageBytes(std::span<const std::uint8_t> payload)
{
    constexpr std::size_t kWidthAt = 2 + 4 + 8 + 8;
    if (payload.size() < kWidthAt + 8)
        return 0;
    const std::uint32_t faces = payload[0];
    const std::uint32_t mips = payload[1];
    const std::uint32_t width = BigEndian32(payload.data() + kWidthAt);
    const std::uint32_t height = BigEndian32(payload.data() + kWidthAt + 4);
    std::uint64_t total = 0;
    for (std::uint32_t level = 0; level < mips && level < 32; ++level)
        total += std::uint64_t{width >> level} * (height >> level) * 4;
    return faces * total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const std::uint8_t mode = data[0];

    kor::ByteBuffer out;
    if ((mode & 3) == 0) {
        kor::Kx5::ContainerHeader announced;
        if (kor::Kx5::ReadContainerHeader(input, announced) && announced.compression != kor::Kx5::kNone &&
            announced.unpackedLength > kAnnouncedLimit)
            return 0;
        std::vector<std::uint8_t> container(input.begin(), input.end());
        constexpr std::size_t kLevelAt = 9 + 3;
        if (announced.compression == kor::Kx5::kBzip2 && container.size() > kLevelAt && container[kLevelAt] > '1' &&
            container[kLevelAt] <= '9')
            container[kLevelAt] = '1';
        const std::int32_t status = kor::Kx5::DecompressContainer(out, container);
        kor::Kx5::ContainerHeader header;
        if (status == kor::Kx5::kStatusOk) {
            Check(kor::Kx5::ReadContainerHeader(container, header));
            Check(out.Size() == header.unpackedLength);
        } else {
            Check(out.IsEmpty());
        }
    } else if ((mode & 3) == 1) {
        // A file count from the top bits of the mode byte: small ones, and a few huge ones.
        const std::uint32_t files = (mode & 0x80) ? 0xFFFFFFF0u | (mode >> 2) : (mode >> 2);
        if (kor::Kx5::RelayoutGroup(out, input, files)) {
            Check(out.Size() >= 5 + 4 * std::size_t{files});
            for (std::uint32_t p = 0; p < files && p < 64; ++p) {
                kor::ByteBuffer file;
                Check(kor::Kx5Group::ExtractFile(file, out.Span(), p));
            }
        } else {
            Check(out.IsEmpty());
        }
    } else if ((mode & 3) == 2) {
        kor::ByteBuffer file;
        kor::Kx5Group::ExtractFile(file, input, mode >> 2);
        Check(file.Size() <= input.size());
    } else {
        if (AnnouncedImageBytes(input) > kAnnouncedLimit)
            return 0;
        kor::ByteBuffer payload(input.data(), input.size());
        kor::Kx5::ConvertImageGroup(payload);
        Check(payload.Size() == 0 || payload.Size() >= 9);
    }
    return 0;
}
