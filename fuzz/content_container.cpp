// Content containers and group payloads from arbitrary bytes: decompression, the multi-file re-layout
// with a file count taken from the input, file extraction and image conversion. Any input must end
// in a result, never in a read or write outside the buffers, and a success must keep its promises.
#include "content/kx5/Kx5Container.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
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
        const std::int32_t status = kor::Kx5::DecompressContainer(out, input);
        kor::Kx5::ContainerHeader header;
        if (status == kor::Kx5::kStatusOk) {
            Check(kor::Kx5::ReadContainerHeader(input, header));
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
        kor::ByteBuffer payload(input.data(), input.size());
        kor::Kx5::ConvertImageGroup(payload);
        Check(payload.Size() == 0 || payload.Size() >= 9);
    }
    return 0;
}
