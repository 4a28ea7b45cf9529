#pragma once

#include "core/io/FixedArray.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Content containers and group payloads. Pure functions of their input: the transport worker and the
// disk cache threads call them at the same time.
namespace kor::Kx5 {

// Container layout (big-endian):
//   0   1   compression: 0 none, 1 bzip2, 2 gzip, 3 LZMA
//   1   4   C: stored (compressed) length
//   5   4   U: unpacked length (only when compressed)
//   5/9 C   data; bytes after it are not read
enum Compression : std::uint8_t { kNone = 0, kBzip2 = 1, kGzip = 2, kLzma = 3 };

inline constexpr std::int32_t kStatusOk = 0;
inline constexpr std::int32_t kStatusFailed = 1;

// Largest unpacked payload, image conversion output and stored length accepted from content.
inline constexpr std::uint32_t kMaxPayloadSize = 256u << 20;

struct ContainerHeader {
    std::uint8_t compression = 0;
    std::uint32_t storedLength = 0;
    std::uint32_t unpackedLength = 0;  // the stored length for compression 0
    std::size_t headerSize = 0;        // 5 or 9
    std::uint64_t totalSize = 0;       // header + stored length
};

// Reads the header; false when the bytes are too short for it, the compression byte is above 3 or a
// length exceeds kMaxPayloadSize. The data itself is not checked against the bytes present.
bool ReadContainerHeader(std::span<const std::uint8_t> container, ContainerHeader& header);

// Decompresses a container into out. kStatusOk with exactly the payload; kStatusFailed with out
// empty for a bad header, a stored length past the bytes present, or any decompression failure (a
// stream that ends early or late, or that does not produce exactly U bytes).
std::int32_t DecompressContainer(ByteBuffer& out, std::span<const std::uint8_t> container);

// Turns a decoded multi-file group into the indexed form: byte 1, then fileCount + 1 big-endian u32
// offsets (each file's first byte from the start of the output, then the end), then the files.
// Input: the files' bytes in C chunks (chunk 0 of every file in file order, then chunk 1, ...), a
// table of C rows of fileCount signed 32-bit deltas (each chunk size minus the previous file's in
// the same row), then one byte C. False, with out empty and error naming the fault, when the table
// does not fit the bytes or a chunk size is negative or runs past the data.
bool RelayoutGroup(ByteBuffer& out, std::span<const std::uint8_t> decoded, std::uint32_t fileCount,
                   std::string* error = nullptr);

// Converts the payload of an image group (content kind 3) in place into raw pixels:
//   input   face count F (1), then per face: mip count M (1), then per mip: 4 skipped bytes and a PNG
//   output  M (1), width (4), height (4), then 8-bit RGBA pixels face by face, mip by mip
// Every image must have the size its mip level gives ((width >> j) x (height >> j)) and every face
// the first face's mip count. Conversion stops at the first image that breaks this or does not
// decode; the output then holds what was converted before it (only the header and the images
// converted, never unwritten bytes; empty when the first image fails). Returns true when every
// image converted.
bool ConvertImageGroup(ByteBuffer& payload);

}  // namespace kor::Kx5

namespace kor {

class Kx5Group {
public:
    // Copies file number position (its place in the group, not its id) out of an indexed
    // multi-file payload. False with out empty when the offset table or the offsets do not fit the
    // payload.
    static bool ExtractFile(ByteBuffer& out, std::span<const std::uint8_t> payload, std::uint32_t position);
};

}  // namespace kor
