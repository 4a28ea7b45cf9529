#include "core/compression/DecompressArena.h"
#include "core/compression/PayloadDecompressor.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kor::io {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Compressible text: words from a small vocabulary.
Bytes MakeText(std::size_t size, unsigned seed)
{
    static const char* const kWords[] = {"skarn ", "veil ", "rune ", "ore ", "the ", "of ", "\n", "42 "};
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size + 8);
    while (out.size() < size) {
        const char* w = kWords[rng() % 8];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    out.resize(size);
    return out;
}

Bytes Bzip2Encode(const Bytes& data)
{
    Bytes out(data.size() + data.size() / 100 + 600);
    auto length = static_cast<unsigned int>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                       const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                       static_cast<unsigned int>(data.size()), 9, 0, 0),
              BZ_OK);
    out.resize(length);
    return out;
}

Bytes GzipEncode(const Bytes& data)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes RunLzmaEncoder(lzma_stream& strm, const Bytes& data)
{
    Bytes out(data.size() + data.size() / 2 + 1024);
    strm.next_in = data.data();
    strm.avail_in = data.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(strm.total_out);
    lzma_end(&strm);
    return out;
}

// The container form: 5 property bytes, then the stream. With the end marker: the .lzma encoder
// (whose 13-byte header carries the 8-byte size field after the properties); without: the raw
// encoder that relies on the size being known.
Bytes LzmaEncode(const Bytes& data, bool withEndMarker, std::uint32_t dictionary = 1u << 16)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    options.dict_size = dictionary;
    lzma_stream strm = LZMA_STREAM_INIT;
    if (withEndMarker) {
        EXPECT_EQ(lzma_alone_encoder(&strm, &options), LZMA_OK);
        Bytes alone = RunLzmaEncoder(strm, data);
        Bytes out(alone.begin(), alone.begin() + 5);
        out.insert(out.end(), alone.begin() + 13, alone.end());
        return out;
    }
    options.ext_flags = 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    EXPECT_EQ(lzma_raw_encoder(&strm, filters), LZMA_OK);
    Bytes stream = RunLzmaEncoder(strm, data);
    Bytes out = {static_cast<std::uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc),
                 static_cast<std::uint8_t>(dictionary), static_cast<std::uint8_t>(dictionary >> 8),
                 static_cast<std::uint8_t>(dictionary >> 16), static_cast<std::uint8_t>(dictionary >> 24)};
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

enum class Kind { Bzip2, Gzip, LzmaMarked, LzmaUnmarked };

struct KindCase {
    Kind kind;
    const char* name;
};

const KindCase kKinds[] = {
    {Kind::Bzip2, "bzip2"},
    {Kind::Gzip, "gzip"},
    {Kind::LzmaMarked, "lzma with end marker"},
    {Kind::LzmaUnmarked, "lzma without end marker"},
};

Bytes Encode(Kind kind, const Bytes& data)
{
    switch (kind) {
    case Kind::Bzip2: return Bzip2Encode(data);
    case Kind::Gzip: return GzipEncode(data);
    case Kind::LzmaMarked: return LzmaEncode(data, true);
    case Kind::LzmaUnmarked: return LzmaEncode(data, false);
    }
    return {};
}

std::int32_t Decode(Kind kind, Bytes& result, std::span<const std::uint8_t> source, std::size_t offset,
                    std::uint32_t packed, std::uint32_t unpacked,
                    std::uint32_t limit = PayloadDecompressor::kDefaultMaxUnpackedLength)
{
    switch (kind) {
    case Kind::Bzip2: return PayloadDecompressor::Bzip2(result, source, offset, packed, unpacked, limit);
    case Kind::Gzip: return PayloadDecompressor::Gzip(result, source, offset, packed, unpacked, limit);
    default: return PayloadDecompressor::Lzma(result, source, offset, packed, unpacked, limit);
    }
}

// A content container around the payload: kind byte and two big-endian lengths, then the data,
// then a few bytes that do not belong to it.
Bytes Container(const Bytes& payload, std::uint32_t unpacked)
{
    const auto c = static_cast<std::uint32_t>(payload.size());
    Bytes out = {1, std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c),
                 std::uint8_t(unpacked >> 24), std::uint8_t(unpacked >> 16), std::uint8_t(unpacked >> 8),
                 std::uint8_t(unpacked)};
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), {0xEE, 0xEE, 0xEE});
    return out;
}

void ExpectFailure(std::int32_t code, const Bytes& result)
{
    EXPECT_EQ(code, PayloadDecompressor::kFailed);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(result.capacity(), 0u);
}

TEST(PayloadDecompressorTest, RealEncoderOutputDecodesInsideAContainer)
{
    for (const auto& k : kKinds) {
        for (std::size_t size : {0, 1, 1000, 300000}) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(size));
            const Bytes data = MakeText(size, static_cast<unsigned>(size));
            const Bytes payload = Encode(k.kind, data);
            const Bytes container = Container(payload, static_cast<std::uint32_t>(size));
            Bytes result = {9, 9};
            ASSERT_EQ(Decode(k.kind, result, container, 9, static_cast<std::uint32_t>(payload.size()),
                             static_cast<std::uint32_t>(size)),
                      PayloadDecompressor::kOk);
            EXPECT_EQ(result, data);
        }
    }
}

TEST(PayloadDecompressorTest, WrongLengthsTruncationAndTrailingBytesFail)
{
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        const Bytes data = MakeText(20000, 5);
        const Bytes payload = Encode(k.kind, data);
        const auto packed = static_cast<std::uint32_t>(payload.size());
        const auto unpacked = static_cast<std::uint32_t>(data.size());
        Bytes result;

        // Announced unpacked length shorter or longer than the stream's.
        ExpectFailure(Decode(k.kind, result, payload, 0, packed, unpacked - 1), result);
        ExpectFailure(Decode(k.kind, result, payload, 0, packed, unpacked + 1), result);
        ExpectFailure(Decode(k.kind, result, payload, 0, packed, 0), result);

        // Truncated inside the data (and for gzip also inside the unused trailer, which still
        // cuts the deflate data short).
        for (std::uint32_t cut : {1u, 2u, 9u, packed / 2, packed - 1}) {
            SCOPED_TRACE(cut);
            ExpectFailure(Decode(k.kind, result, payload, 0, cut, unpacked), result);
        }

        // A byte behind the stream inside the packed length.
        Bytes longer = payload;
        longer.push_back(0);
        ExpectFailure(Decode(k.kind, result, longer, 0, packed + 1, unpacked), result);

        // Lengths that run past the source, or an offset beyond it.
        ExpectFailure(Decode(k.kind, result, payload, 1, packed, unpacked), result);
        ExpectFailure(Decode(k.kind, result, payload, payload.size() + 1, 0, unpacked), result);
    }
}

TEST(PayloadDecompressorTest, UnpackedLengthAboveTheLimitFailsBeforeDecoding)
{
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        const Bytes data = MakeText(4096, 8);
        const Bytes payload = Encode(k.kind, data);
        Bytes result;
        ExpectFailure(Decode(k.kind, result, payload, 0, static_cast<std::uint32_t>(payload.size()), 4096, 4095),
                      result);
        EXPECT_EQ(Decode(k.kind, result, payload, 0, static_cast<std::uint32_t>(payload.size()), 4096, 4096),
                  PayloadDecompressor::kOk);
        // A tiny payload that claims 4 GiB is refused by the default limit without allocating.
        ExpectFailure(Decode(k.kind, result, payload, 0, static_cast<std::uint32_t>(payload.size()), 0xFFFFFFFFu),
                      result);
    }
}

TEST(PayloadDecompressorTest, CorruptBzip2AndLzmaDataFail)
{
    const Bytes data = MakeText(50000, 13);
    for (Kind kind : {Kind::Bzip2, Kind::LzmaMarked, Kind::LzmaUnmarked}) {
        Bytes payload = Encode(kind, data);
        payload[payload.size() / 2] ^= 0x55;
        Bytes result;
        ExpectFailure(Decode(kind, result, payload, 0, static_cast<std::uint32_t>(payload.size()),
                             static_cast<std::uint32_t>(data.size())),
                      result);
    }
}

TEST(PayloadDecompressorTest, GzipNeedsItsMagicBytes)
{
    const Bytes data = MakeText(1000, 2);
    Bytes payload = GzipEncode(data);
    Bytes result;
    payload[1] = 0x8C;
    ExpectFailure(PayloadDecompressor::Gzip(result, payload, 0, static_cast<std::uint32_t>(payload.size()), 1000),
                  result);
    const Bytes tooShort(17, 0x1F);
    ExpectFailure(PayloadDecompressor::Gzip(result, tooShort, 0, 17, 0), result);
}

TEST(PayloadDecompressorTest, LzmaHeaderChecks)
{
    const Bytes data = MakeText(3000, 4);
    Bytes result;

    Bytes badProperties = LzmaEncode(data, false);
    badProperties[0] = 225;  // above the largest valid lc/lp/pb combination
    ExpectFailure(PayloadDecompressor::Lzma(result, badProperties, 0, static_cast<std::uint32_t>(badProperties.size()),
                                            3000),
                  result);

    const Bytes headerOnly = {0x5D, 0, 0, 1};
    ExpectFailure(PayloadDecompressor::Lzma(result, headerOnly, 0, 4, 0), result);

    // A dictionary size of 4 GiB in the header costs no more than the unpacked length.
    Bytes hugeDictionary = LzmaEncode(data, true);
    for (int i = 1; i <= 4; ++i)
        hugeDictionary[i] = 0xFF;
    ASSERT_EQ(PayloadDecompressor::Lzma(result, hugeDictionary, 0, static_cast<std::uint32_t>(hugeDictionary.size()),
                                        3000),
              PayloadDecompressor::kOk);
    EXPECT_EQ(result, data);
}

TEST(PayloadDecompressorTest, LzmaWithADictionaryAboveTheArenaDecodes)
{
    // 5 MiB of output with an 8 MiB dictionary: the dictionary no longer fits the arena's large
    // buffer and comes from the heap.
    const Bytes data = MakeText(5u << 20, 17);
    Bytes payload = LzmaEncode(data, false, 1u << 16);
    const std::uint32_t dictionary = 8u << 20;
    for (int i = 0; i < 4; ++i)
        payload[1 + i] = static_cast<std::uint8_t>(dictionary >> (8 * i));
    Bytes result;
    ASSERT_EQ(PayloadDecompressor::Lzma(result, payload, 0, static_cast<std::uint32_t>(payload.size()),
                                        static_cast<std::uint32_t>(data.size())),
              PayloadDecompressor::kOk);
    EXPECT_TRUE(result == data);
}

TEST(PayloadDecompressorTest, IntoCallerStorage)
{
    const Bytes data = MakeText(7000, 6);
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        const Bytes payload = Encode(k.kind, data);
        Bytes output(data.size());
        std::int32_t code = PayloadDecompressor::kFailed;
        switch (k.kind) {
        case Kind::Bzip2: code = PayloadDecompressor::Bzip2Into(output, payload); break;
        case Kind::Gzip: code = PayloadDecompressor::GzipInto(output, payload); break;
        default: code = PayloadDecompressor::LzmaInto(output, payload); break;
        }
        EXPECT_EQ(code, PayloadDecompressor::kOk);
        EXPECT_EQ(output, data);
    }
}

TEST(DecompressArenaTest, BuffersServeOneAllocationEachAndOverflowGoesToTheHeap)
{
    void* small = DecompressArena::GetSmall();
    void* large = DecompressArena::GetLarge();
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);

    EXPECT_EQ(DecompressArena::Alloc(100), small);
    void* second = DecompressArena::Alloc(100);  // the small buffer is taken
    EXPECT_NE(second, small);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(DecompressArena::Alloc(DecompressArena::kSmallSize + 1), large);
    void* tooLarge = DecompressArena::Alloc(DecompressArena::kLargeSize + 1);
    EXPECT_NE(tooLarge, large);
    static_cast<std::uint8_t*>(tooLarge)[DecompressArena::kLargeSize] = 1;  // really that big

    DecompressArena::Free(small);
    DecompressArena::Free(large);
    DecompressArena::Free(second);
    DecompressArena::Free(tooLarge);
    DecompressArena::Free(nullptr);
    EXPECT_EQ(DecompressArena::Alloc(DecompressArena::kSmallSize), small);
    EXPECT_EQ(DecompressArena::Alloc(DecompressArena::kLargeSize), large);
    DecompressArena::Free(small);
    DecompressArena::Free(large);
}

TEST(DecompressArenaTest, LzmaDecodesGiveTheArenaBuffersBack)
{
    const Bytes data = MakeText(100000, 9);
    const Bytes payload = LzmaEncode(data, true, 1u << 20);
    for (int round = 0; round < 2; ++round) {
        Bytes result;
        ASSERT_EQ(PayloadDecompressor::Lzma(result, payload, 0, static_cast<std::uint32_t>(payload.size()),
                                            static_cast<std::uint32_t>(data.size())),
                  PayloadDecompressor::kOk);
        // Both buffers are free again: the next allocations get them.
        EXPECT_EQ(DecompressArena::Alloc(16), DecompressArena::GetSmall());
        EXPECT_EQ(DecompressArena::Alloc(1u << 20), DecompressArena::GetLarge());
        DecompressArena::Free(DecompressArena::GetSmall());
        DecompressArena::Free(DecompressArena::GetLarge());
    }
}

TEST(DecompressArenaTest, ThreadsDecodeAtOnceWithTheirOwnArenas)
{
    const Bytes data = MakeText(200000, 10);
    const Bytes payload = LzmaEncode(data, true, 1u << 20);
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                Bytes result;
                ok[t] += PayloadDecompressor::Lzma(result, payload, 0, static_cast<std::uint32_t>(payload.size()),
                                                   static_cast<std::uint32_t>(data.size())) == PayloadDecompressor::kOk &&
                         result == data;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(ok[t], 3) << t;
}

}  // namespace
}  // namespace kor::io
