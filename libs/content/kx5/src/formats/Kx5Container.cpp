/*
 * Parses and unpacks compressed containers, and rearranges the chunked layout of a multi-file
 * group into one that gives direct access to each file. DecompressContainer relies on
 * ReadContainerHeader for the lengths and their limits. RelayoutGroup takes decoded bytes and
 * writes an offset table followed by whole files, the layout Kx5Group::ExtractFile reads. The
 * functions that fill a buffer free it first, so their input must not point into that same buffer.
 */
#include "content/kx5/Kx5Container.h"

#include "content/kx5/src/formats/BigEndian.h"
#include "content/kx5/src/formats/FormatError.h"
#include "core/compression/PayloadDecompressor.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kor::Kx5 {
namespace {

std::uint32_t LoadBigEndian32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

bool Fail(ByteBuffer& out)
{
    out.Free();
    return false;
}

}  // namespace

// The header is one compression byte and a big-endian stored length, plus an unpacked length when
// the data is compressed. The stored length excludes the header: 100 compressed bytes give a total
// of 109, 100 plain ones 105. On false, header may be partly filled.
bool ReadContainerHeader(std::span<const std::uint8_t> container, ContainerHeader& header)
{
    if (container.size() < 5 || container[0] > kLzma)
        return false;
    header.compression = container[0];
    header.storedLength = LoadBigEndian32(container.data() + 1);
    if (header.compression == kNone) {
        header.unpackedLength = header.storedLength;
        header.headerSize = 5;
    } else {
        if (container.size() < 9)
            return false;
        header.unpackedLength = LoadBigEndian32(container.data() + 5);
        header.headerSize = 9;
    }
    // Summed in 64 bits so that a stored length near 2^32 cannot wrap. Whether the bytes are
    // really there is left to the caller.
    header.totalSize = header.headerSize + std::uint64_t{header.storedLength};
    return header.storedLength <= kMaxPayloadSize && header.unpackedLength <= kMaxPayloadSize;
}

// Bytes after totalSize are ignored. On failure out is left empty.
std::int32_t DecompressContainer(ByteBuffer& out, std::span<const std::uint8_t> container)
{
    out.Free();
    ContainerHeader header;
    if (!ReadContainerHeader(container, header) || header.totalSize > container.size())
        return kStatusFailed;
    const auto data = container.subspan(header.headerSize, header.storedLength);
    if (header.compression == kNone) {
        out = ByteBuffer(data.data(), data.size());
        return kStatusOk;
    }
    // The header check has already limited this length to kMaxPayloadSize, so the allocation is
    // bounded before any data is unpacked.
    out.Resize(header.unpackedLength);
    std::int32_t result = io::PayloadDecompressor::kFailed;
    switch (header.compression) {
    case kBzip2:
        result = io::PayloadDecompressor::Bzip2Into(out.Span(), data);
        break;
    case kGzip:
        result = io::PayloadDecompressor::GzipInto(out.Span(), data);
        break;
    case kLzma:
        result = io::PayloadDecompressor::LzmaInto(out.Span(), data);
        break;
    default:
        break;
    }
    if (result != io::PayloadDecompressor::kOk) {
        out.Free();
        return kStatusFailed;
    }
    return kStatusOk;
}

// The input holds the chunk data, then a table with one row per chunk and one big-endian size
// delta per file, then the chunk count in the last byte. With 2 files of 10 and 4 bytes in 1
// chunk, that is 14 + 8 + 1 = 23 bytes. The output has 13 header bytes, offsets 13, 23 and 27, and
// the 14 data bytes.
bool RelayoutGroup(ByteBuffer& out, std::span<const std::uint8_t> decoded, std::uint32_t fileCount,
                   std::string* error)
{
    out.Free();
    if (decoded.empty()) {
        detail::SetError(error, "multi-file group is empty");
        return Fail(out);
    }
    const std::uint64_t chunks = decoded.back();
    const std::uint64_t files = fileCount;
    const std::uint64_t tableBytes = chunks * files * 4;
    if (tableBytes + 1 > decoded.size()) {
        detail::SetError(error, "multi-file group: a table of %" PRIu64 " chunks of %" PRIu64 " files does not fit %zu bytes",
                         chunks, files, decoded.size());
        return Fail(out);
    }
    // One leading byte and files + 1 offsets, the last one marking the end. Testing this here also
    // bounds the per-file vectors before they are allocated.
    const std::uint64_t headerBytes = 5 + 4 * files;
    if (headerBytes > kMaxPayloadSize) {
        detail::SetError(error, "multi-file group: %" PRIu64 " files exceed the size limit", files);
        return Fail(out);
    }
    const std::uint64_t dataSize = decoded.size() - 1 - tableBytes;
    const std::uint8_t* table = decoded.data() + dataSize;

    // Pass 1: every file's size, checking that the chunks stay inside the data.
    std::vector<std::uint64_t> sizes(files, 0);
    std::uint64_t total = 0;
    for (std::uint64_t row = 0; row < chunks; ++row) {
        // Deltas accumulate along a row and restart at 0 in the next. Sizes 10 and 4 are stored as
        // 10 and -6.
        std::int64_t chunk = 0;
        for (std::uint64_t f = 0; f < files; ++f) {
            chunk += static_cast<std::int32_t>(LoadBigEndian32(table + (row * files + f) * 4));
            // Keeping total at or below dataSize means the subtraction cannot wrap, and pass 2 can
            // copy without checking again.
            if (chunk < 0 || static_cast<std::uint64_t>(chunk) > dataSize - total) {
                detail::SetError(error,
                                 "multi-file group: chunk %" PRIu64 " of file %" PRIu64 " has size %" PRId64
                                 " with %" PRIu64 " data bytes left",
                                 row, f, chunk, dataSize - total);
                return Fail(out);
            }
            sizes[f] += static_cast<std::uint64_t>(chunk);
            total += static_cast<std::uint64_t>(chunk);
        }
    }
    if (headerBytes + total > kMaxPayloadSize) {
        detail::SetError(error, "multi-file group of %" PRIu64 " bytes exceeds the size limit", headerBytes + total);
        return Fail(out);
    }

    // Pass 2: the offset table, then each chunk copied to its file's place.
    out.Resize(static_cast<std::size_t>(headerBytes + total));
    std::uint8_t* output = out.Data();
    output[0] = 1;
    std::vector<std::uint64_t> writeAt(files);
    std::uint64_t offset = headerBytes;
    for (std::uint64_t f = 0; f < files; ++f) {
        detail::StoreBigEndian32(output + 1 + 4 * f, static_cast<std::uint32_t>(offset));
        // Chunks lie row by row in the input, so each file keeps its own write position, which
        // moves on as its pieces arrive.
        writeAt[f] = offset;
        offset += sizes[f];
    }
    detail::StoreBigEndian32(output + 1 + 4 * files, static_cast<std::uint32_t>(offset));
    std::uint64_t readAt = 0;
    for (std::uint64_t row = 0; row < chunks; ++row) {
        std::int64_t chunk = 0;
        for (std::uint64_t f = 0; f < files; ++f) {
            chunk += static_cast<std::int32_t>(LoadBigEndian32(table + (row * files + f) * 4));
            const auto n = static_cast<std::size_t>(chunk);
            if (n)
                std::memcpy(output + writeAt[f], decoded.data() + readAt, n);
            writeAt[f] += n;
            readAt += n;
        }
    }
    return true;
}

}  // namespace kor::Kx5

namespace kor {

// Takes the file's position in the group, not its id. The file runs from its own offset to the
// next one: with offsets 13, 23 and 27, position 1 gives bytes 23 to 26. Equal offsets give an
// empty file and still return true.
bool Kx5Group::ExtractFile(ByteBuffer& out, std::span<const std::uint8_t> payload, std::uint32_t position)
{
    out.Free();
    // 64-bit arithmetic keeps a large position from wrapping past the bounds test.
    const std::uint64_t at = 1 + 4 * std::uint64_t{position};
    if (at + 8 > payload.size())
        return false;
    const std::uint32_t start = Kx5::LoadBigEndian32(payload.data() + at);
    const std::uint32_t end = Kx5::LoadBigEndian32(payload.data() + at + 4);
    if (start > end || end > payload.size())
        return false;
    out = ByteBuffer(payload.data() + start, end - start);
    return true;
}

}  // namespace kor
