#include "core/compression/PayloadDecompressor.h"

#include "core/compression/DecompressArena.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

namespace kor::io {
namespace {

using Into = std::int32_t (*)(std::span<std::uint8_t>, std::span<const std::uint8_t>);

constexpr std::size_t kLzmaHeaderSize = 5;
constexpr std::size_t kGzipHeaderSize = 10;
constexpr std::size_t kGzipTrailerSize = 8;
// The smallest dictionary the LZMA decoder works with.
constexpr std::uint32_t kLzmaMinDictionary = 4096;

constexpr std::size_t kMaxStreamLength = std::numeric_limits<unsigned int>::max();

// zlib refuses a null output pointer even with no room asked for, and an empty vector has none.
std::uint8_t* OutputPointer(std::span<std::uint8_t> output)
{
    static thread_local std::uint8_t placeholder;
    return output.empty() ? &placeholder : output.data();
}

// Shared by the three container forms: bounds and limit checks, one output allocation, and an
// empty result without storage on failure.
std::int32_t DecodeToVector(Into decode, std::vector<std::uint8_t>& result, std::span<const std::uint8_t> source,
                            std::size_t offset, std::uint32_t packedLength, std::uint32_t unpackedLength,
                            std::uint32_t maxUnpackedLength)
{
    std::vector<std::uint8_t>().swap(result);
    if (offset > source.size() || packedLength > source.size() - offset || unpackedLength > maxUnpackedLength)
        return PayloadDecompressor::kFailed;
    result.resize(unpackedLength);
    if (decode(result, source.subspan(offset, packedLength)) != PayloadDecompressor::kOk) {
        std::vector<std::uint8_t>().swap(result);
        return PayloadDecompressor::kFailed;
    }
    return PayloadDecompressor::kOk;
}

// The three libraries take their working memory from the calling thread's arena, so that a thread
// decodes payload after payload without a heap call beyond the output.
void* ArenaAllocItems(std::size_t count, std::size_t size)
{
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size)
        return nullptr;
    return DecompressArena::Alloc(count * size);
}

void* LzmaAlloc(void*, std::size_t count, std::size_t size)
{
    return ArenaAllocItems(count, size);
}

void* Bzip2Alloc(void*, int count, int size)
{
    if (count < 0 || size < 0)
        return nullptr;
    return ArenaAllocItems(static_cast<std::size_t>(count), static_cast<std::size_t>(size));
}

voidpf ZlibAlloc(voidpf, uInt count, uInt size)
{
    return ArenaAllocItems(count, size);
}

void ArenaFree(void*, void* address)
{
    DecompressArena::Free(address);
}

const lzma_allocator kLzmaAllocator = {&LzmaAlloc, &ArenaFree, nullptr};

// Ends the decoder state on every path.
struct LzmaStreamOwner {
    lzma_stream stream = LZMA_STREAM_INIT;
    ~LzmaStreamOwner() { lzma_end(&stream); }
};

}  // namespace

std::int32_t PayloadDecompressor::Bzip2Into(std::span<std::uint8_t> output, std::span<const std::uint8_t> packed)
{
    if (packed.size() > kMaxStreamLength || output.size() > kMaxStreamLength)
        return kFailed;

    const DecompressArena::Scope arena;
    bz_stream stream{};
    stream.bzalloc = &Bzip2Alloc;
    stream.bzfree = &ArenaFree;
    // Normal (not small-memory) mode: its state and block tables fit the large buffer.
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return kFailed;
    // The library never writes through next_in; its interface is just not const-correct.
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(packed.data()));
    stream.avail_in = static_cast<unsigned int>(packed.size());
    stream.next_out = reinterpret_cast<char*>(OutputPointer(output));
    stream.avail_out = static_cast<unsigned int>(output.size());

    int ret = BZ_OK;
    while (ret == BZ_OK) {
        const unsigned int inBefore = stream.avail_in;
        const unsigned int outBefore = stream.avail_out;
        ret = BZ2_bzDecompress(&stream);
        if (ret == BZ_OK && stream.avail_in == inBefore && stream.avail_out == outBefore)
            break;  // no progress: input exhausted or output full before the stream's end
    }
    const bool ok = ret == BZ_STREAM_END && stream.avail_in == 0 && stream.avail_out == 0;
    BZ2_bzDecompressEnd(&stream);
    return ok ? kOk : kFailed;
}

std::int32_t PayloadDecompressor::GzipInto(std::span<std::uint8_t> output, std::span<const std::uint8_t> packed)
{
    if (packed.size() < kGzipHeaderSize + kGzipTrailerSize || packed[0] != 0x1F || packed[1] != 0x8B)
        return kFailed;
    const auto deflate = packed.subspan(kGzipHeaderSize, packed.size() - kGzipHeaderSize - kGzipTrailerSize);
    if (deflate.size() > kMaxStreamLength || output.size() > kMaxStreamLength)
        return kFailed;

    const DecompressArena::Scope arena;
    z_stream stream{};
    stream.zalloc = &ZlibAlloc;
    stream.zfree = &ArenaFree;
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return kFailed;
    stream.next_in = const_cast<Bytef*>(deflate.data());
    stream.avail_in = static_cast<uInt>(deflate.size());
    stream.next_out = OutputPointer(output);
    stream.avail_out = static_cast<uInt>(output.size());
    // All input and all output room are there, so one finishing call either completes or fails.
    const int ret = inflate(&stream, Z_FINISH);
    const bool ok = ret == Z_STREAM_END && stream.avail_in == 0 && stream.avail_out == 0;
    inflateEnd(&stream);
    return ok ? kOk : kFailed;
}

std::int32_t PayloadDecompressor::LzmaInto(std::span<std::uint8_t> output, std::span<const std::uint8_t> packed)
{
    if (packed.size() < kLzmaHeaderSize)
        return kFailed;

    // Properties byte: (pb * 5 + lp) * 9 + lc; then the dictionary size, little-endian.
    const unsigned properties = packed[0];
    if (properties >= 9 * 5 * 5)
        return kFailed;
    const std::uint32_t dictionary = std::uint32_t{packed[1]} | std::uint32_t{packed[2]} << 8 |
                                     std::uint32_t{packed[3]} << 16 | std::uint32_t{packed[4]} << 24;

    lzma_options_lzma options{};
    options.lc = properties % 9;
    options.lp = (properties / 9) % 5;
    options.pb = properties / 45;
    // A stream never reaches further back than the bytes it has produced, so a dictionary of the
    // unpacked length decodes it exactly; a header asking for more must not cost more memory.
    const std::uint64_t needed = std::max<std::uint64_t>(output.size(), kLzmaMinDictionary);
    options.dict_size = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(dictionary, kLzmaMinDictionary, needed));
    // The unpacked length is known; an end marker right after it is accepted, nowhere else.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = static_cast<std::uint32_t>(output.size());
    options.ext_size_high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(output.size()) >> 32);

    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Declared before the stream's owner, so that the decoder has freed its blocks when it ends.
    const DecompressArena::Scope arena;
    LzmaStreamOwner owner;
    lzma_stream& stream = owner.stream;
    stream.allocator = &kLzmaAllocator;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
        return kFailed;

    const auto data = packed.subspan(kLzmaHeaderSize);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = OutputPointer(output);
    stream.avail_out = output.size();
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK) {
        const std::size_t inBefore = stream.avail_in;
        const std::size_t outBefore = stream.avail_out;
        ret = lzma_code(&stream, LZMA_FINISH);
        if (ret == LZMA_OK && stream.avail_in == inBefore && stream.avail_out == outBefore)
            break;
    }
    return ret == LZMA_STREAM_END && stream.avail_in == 0 && stream.avail_out == 0 ? kOk : kFailed;
}

std::int32_t PayloadDecompressor::Bzip2(std::vector<std::uint8_t>& result, std::span<const std::uint8_t> source,
                                        std::size_t offset, std::uint32_t packedLength, std::uint32_t unpackedLength,
                                        std::uint32_t maxUnpackedLength)
{
    return DecodeToVector(&Bzip2Into, result, source, offset, packedLength, unpackedLength, maxUnpackedLength);
}

std::int32_t PayloadDecompressor::Gzip(std::vector<std::uint8_t>& result, std::span<const std::uint8_t> source,
                                       std::size_t offset, std::uint32_t packedLength, std::uint32_t unpackedLength,
                                       std::uint32_t maxUnpackedLength)
{
    return DecodeToVector(&GzipInto, result, source, offset, packedLength, unpackedLength, maxUnpackedLength);
}

std::int32_t PayloadDecompressor::Lzma(std::vector<std::uint8_t>& result, std::span<const std::uint8_t> source,
                                       std::size_t offset, std::uint32_t packedLength, std::uint32_t unpackedLength,
                                       std::uint32_t maxUnpackedLength)
{
    return DecodeToVector(&LzmaInto, result, source, offset, packedLength, unpackedLength, maxUnpackedLength);
}

}  // namespace kor::io
