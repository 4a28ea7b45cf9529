#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kor::io {

// Unpacks the compressed payloads of content containers: bzip2, gzip (one member with the plain
// 10-byte header) and LZMA (5 property bytes, then the raw stream, with or without end marker).
// A payload decodes only when it produces exactly the announced unpacked length from exactly its
// packed bytes; anything else (corrupt or truncated data, bytes left over, a stream that is
// shorter or longer than announced) is a failure. Nothing is logged: callers report the code.
// Any thread; no state is kept between calls. The decoders' working memory comes from the calling
// thread's DecompressArena, so after a thread's first decode only the output is allocated (while
// an LZMA dictionary fits 4 MiB).
class PayloadDecompressor {
public:
    static constexpr std::int32_t kOk = 0;
    static constexpr std::int32_t kFailed = 1;

    // Announced unpacked lengths above the caller's limit fail before anything is allocated; this
    // is the limit when the caller gives none.
    static constexpr std::uint32_t kDefaultMaxUnpackedLength = 256u << 20;

    // Payloads inside a container: the packedLength bytes from offset in source. On success result
    // holds exactly unpackedLength bytes and kOk is returned; on failure result is empty (no
    // storage) and kFailed is returned. Lengths that run past the end of source fail.
    //
    // Bzip2: one complete bzip2 stream.
    static std::int32_t Bzip2(std::vector<std::uint8_t>& result, std::span<const std::uint8_t> source,
                              std::size_t offset, std::uint32_t packedLength, std::uint32_t unpackedLength,
                              std::uint32_t maxUnpackedLength = kDefaultMaxUnpackedLength);
    // Gzip: bytes 0x1f 0x8b, the rest of the fixed 10-byte header, raw deflate data and the 8-byte
    // trailer; only the deflate data is inflated (the trailer is not used).
    static std::int32_t Gzip(std::vector<std::uint8_t>& result, std::span<const std::uint8_t> source,
                             std::size_t offset, std::uint32_t packedLength, std::uint32_t unpackedLength,
                             std::uint32_t maxUnpackedLength = kDefaultMaxUnpackedLength);
    // Lzma: the properties byte and the little-endian 32-bit dictionary size, then the raw LZMA
    // stream; packedLength counts both.
    static std::int32_t Lzma(std::vector<std::uint8_t>& result, std::span<const std::uint8_t> source,
                             std::size_t offset, std::uint32_t packedLength, std::uint32_t unpackedLength,
                             std::uint32_t maxUnpackedLength = kDefaultMaxUnpackedLength);

    // The same into caller storage: packed is the whole payload and output.size() is the announced
    // unpacked length. Returns kOk when output was filled exactly; on kFailed its contents are
    // unspecified.
    static std::int32_t Bzip2Into(std::span<std::uint8_t> output, std::span<const std::uint8_t> packed);
    static std::int32_t GzipInto(std::span<std::uint8_t> output, std::span<const std::uint8_t> packed);
    static std::int32_t LzmaInto(std::span<std::uint8_t> output, std::span<const std::uint8_t> packed);
};

}  // namespace kor::io
