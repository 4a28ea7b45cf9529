#include "core/compression/DecompressArena.h"
#include "core/compression/PayloadDecompressor.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <sanitizer/asan_interface.h>
#include <zlib.h>

#include <cstddef>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The sanitizer run-times call these hooks on every heap call of any kind (malloc family, operator
// new and delete, from our code and from the codec libraries alike); the C heap of a plain build
// offers no such hooks.
#if defined(KOR_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
#define KOR_HEAP_CALLS_SEEN 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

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

Bytes Encode(Kind kind, const Bytes& data, std::uint32_t lzmaDictionary = 1u << 16)
{
    switch (kind) {
    case Kind::Bzip2: return Bzip2Encode(data);
    case Kind::Gzip: return GzipEncode(data);
    case Kind::LzmaMarked: return LzmaEncode(data, true, lzmaDictionary);
    case Kind::LzmaUnmarked: return LzmaEncode(data, false, lzmaDictionary);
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

std::int32_t DecodeInto(Kind kind, std::span<std::uint8_t> output, std::span<const std::uint8_t> packed)
{
    switch (kind) {
    case Kind::Bzip2: return PayloadDecompressor::Bzip2Into(output, packed);
    case Kind::Gzip: return PayloadDecompressor::GzipInto(output, packed);
    default: return PayloadDecompressor::LzmaInto(output, packed);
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

struct HeapCalls {
    int allocations = 0;
    int frees = 0;
};

// Only the counting thread's calls count; the hooks run on every thread of the process.
thread_local bool t_countingHeapCalls = false;
thread_local HeapCalls t_heapCalls;

void CountHeapAllocation(const volatile void*, std::size_t)
{
    if (t_countingHeapCalls)
        ++t_heapCalls.allocations;
}

void CountHeapFree(const volatile void*)
{
    if (t_countingHeapCalls)
        ++t_heapCalls.frees;
}

// The hooks stay installed for the rest of the process (the run-time has a few slots and no way to
// remove them), so they are installed once.
void InstallHeapCallHooks()
{
#if defined(KOR_HEAP_CALLS_SEEN)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&CountHeapAllocation, &CountHeapFree) != 0;
    ASSERT_TRUE(installed);
#endif
}

// The heap calls work makes on the calling thread.
template <typename Work>
HeapCalls CountHeapCalls(Work&& work)
{
    InstallHeapCallHooks();
    t_heapCalls = {};
    t_countingHeapCalls = true;
    work();
    t_countingHeapCalls = false;
    return t_heapCalls;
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
        EXPECT_EQ(DecodeInto(k.kind, output, payload), PayloadDecompressor::kOk);
        EXPECT_EQ(output, data);
    }
}

TEST(DecompressArenaTest, BlocksAreCutFromTheBuffersInTurnAndOverflowGoesToTheHeap)
{
    constexpr std::size_t kSmall = DecompressArena::kSmallSize;
    constexpr std::size_t kLarge = DecompressArena::kLargeSize;
    auto* small = static_cast<std::uint8_t*>(DecompressArena::GetSmall());
    auto* large = static_cast<std::uint8_t*>(DecompressArena::GetLarge());
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);

    // In order, on 16-byte boundaries; what the small buffer's room cannot take goes to the large
    // one, and what neither can take to the heap.
    void* a = DecompressArena::Alloc(100);
    void* b = DecompressArena::Alloc(0);
    void* c = DecompressArena::Alloc(kSmall - 128);
    void* d = DecompressArena::Alloc(1);
    void* e = DecompressArena::Alloc(kLarge);
    EXPECT_EQ(a, small);
    EXPECT_EQ(b, small + 112);
    EXPECT_EQ(c, small + 128);
    EXPECT_EQ(d, large);
    ASSERT_NE(e, nullptr);
    const auto eAt = reinterpret_cast<std::uintptr_t>(e);
    EXPECT_TRUE(eAt + kLarge <= reinterpret_cast<std::uintptr_t>(large) || eAt >= reinterpret_cast<std::uintptr_t>(large) + kLarge);
    EXPECT_EQ(eAt % DecompressArena::kAlignment, 0u);
    static_cast<std::uint8_t*>(e)[kLarge - 1] = 1;  // really that big
    DecompressArena::Free(e);
    DecompressArena::Free(nullptr);
#if defined(KOR_ADDRESS_SANITIZER)
    // Bytes past a block, up to the next one or in the free room, stay out of reach.
    EXPECT_FALSE(__asan_address_is_poisoned(small + 99));
    EXPECT_TRUE(__asan_address_is_poisoned(small + 100));
    EXPECT_TRUE(__asan_address_is_poisoned(large + 1));
    EXPECT_FALSE(__asan_address_is_poisoned(static_cast<std::uint8_t*>(c) + kSmall - 129));
#endif

    // A buffer's room comes back with the last block cut from it, not before.
    DecompressArena::Free(a);
    DecompressArena::Free(c);
    void* f = DecompressArena::Alloc(16);
    EXPECT_EQ(f, large + 16);
    DecompressArena::Free(b);
    EXPECT_EQ(DecompressArena::Alloc(kSmall), small);
    DecompressArena::Free(small);
    DecompressArena::Free(d);
    DecompressArena::Free(f);
    EXPECT_EQ(DecompressArena::Alloc(kLarge), large);
    DecompressArena::Free(large);
#if defined(KOR_ADDRESS_SANITIZER)
    EXPECT_TRUE(__asan_address_is_poisoned(small));  // nothing is out: all of it is free room
    EXPECT_TRUE(__asan_address_is_poisoned(large));
#endif
}

TEST(DecompressArenaTest, AScopeGivesBackWhatWasCutInsideItAndKeepsWhatWasHeldBefore)
{
    auto* small = static_cast<std::uint8_t*>(DecompressArena::GetSmall());
    void* large = DecompressArena::GetLarge();
    void* held = DecompressArena::Alloc(64);
    ASSERT_EQ(held, small);
    {
        const DecompressArena::Scope scope;
        EXPECT_EQ(DecompressArena::Alloc(64), small + 64);
        EXPECT_EQ(DecompressArena::Alloc(DecompressArena::kSmallSize), large);
        // Neither is freed, as by a decoder that stopped part-way.
    }
    EXPECT_EQ(DecompressArena::Alloc(64), small + 64);
    EXPECT_EQ(DecompressArena::Alloc(DecompressArena::kLargeSize), large);
    DecompressArena::Free(small + 64);
    DecompressArena::Free(held);
    DecompressArena::Free(large);
    EXPECT_EQ(DecompressArena::Alloc(DecompressArena::kSmallSize), small);
    DecompressArena::Free(small);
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

TEST(DecompressArenaTest, DecodesAfterAThreadsFirstTakeNothingFromTheHeapButTheirOutput)
{
#if !defined(KOR_HEAP_CALLS_SEEN)
    GTEST_SKIP() << "heap calls are seen through the sanitizer run-times' hooks only";
#endif
    struct Case {
        Kind kind;
        const char* name;
        std::size_t size;
        std::uint32_t dictionary;
    };
    // bzip2 at level 9 needs its largest working memory (900 kB blocks); LZMA a dictionary from
    // 4 KiB (the smallest there is) up to the whole large buffer.
    const Case cases[] = {
        {Kind::Bzip2, "bzip2", 300000, 0},
        {Kind::Gzip, "gzip", 300000, 0},
        {Kind::LzmaMarked, "lzma with end marker, 4 KiB dictionary", 3000, 1u << 12},
        {Kind::LzmaUnmarked, "lzma without end marker, 1 MiB dictionary", 300000, 1u << 20},
        {Kind::LzmaUnmarked, "lzma without end marker, 4 MiB dictionary", (4u << 20) + 100000, 4u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = MakeText(c.size, 21);
        const Bytes payload = Encode(c.kind, data, c.dictionary);
        Bytes output(data.size());
        ASSERT_EQ(DecodeInto(c.kind, output, payload), PayloadDecompressor::kOk);  // the arena is made

        std::int32_t code = PayloadDecompressor::kFailed;
        const HeapCalls into = CountHeapCalls([&] { code = DecodeInto(c.kind, output, payload); });
        EXPECT_EQ(code, PayloadDecompressor::kOk);
        EXPECT_EQ(into.allocations, 0);
        EXPECT_EQ(into.frees, 0);

        Bytes result;
        const HeapCalls owned = CountHeapCalls([&] {
            code = Decode(c.kind, result, payload, 0, static_cast<std::uint32_t>(payload.size()),
                          static_cast<std::uint32_t>(data.size()));
        });
        EXPECT_EQ(code, PayloadDecompressor::kOk);
        EXPECT_EQ(owned.allocations, 1);  // the output
        EXPECT_EQ(owned.frees, 0);
        EXPECT_TRUE(result == data);
    }
}

TEST(DecompressArenaTest, DamagedPayloadsFailWithoutHeapCallsAndLeaveTheArenaFree)
{
    const Bytes data = MakeText(60000, 23);
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        const Bytes payload = Encode(k.kind, data, 1u << 20);
        Bytes output(data.size());
        ASSERT_EQ(DecodeInto(k.kind, output, payload), PayloadDecompressor::kOk);

        std::vector<Bytes> damaged;
        for (std::size_t keep : {std::size_t{6}, payload.size() / 3, payload.size() - 1})
            damaged.emplace_back(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(keep));
        // The gzip trailer's check is not used, so a changed byte may inflate to other bytes.
        for (std::size_t at : {payload.size() / 4, payload.size() / 2, payload.size() * 3 / 4}) {
            if (k.kind == Kind::Gzip)
                break;
            damaged.push_back(payload);
            damaged.back()[at] ^= 0x5A;
        }
        Bytes garbage(payload.begin(), payload.begin() + 5);  // LZMA properties, then noise
        std::mt19937 rng(5);
        while (garbage.size() < payload.size())
            garbage.push_back(static_cast<std::uint8_t>(rng()));
        damaged.push_back(garbage);

        for (std::size_t i = 0; i < damaged.size(); ++i) {
            SCOPED_TRACE(i);
            std::int32_t code = PayloadDecompressor::kOk;
            const HeapCalls calls = CountHeapCalls([&] { code = DecodeInto(k.kind, output, damaged[i]); });
            EXPECT_EQ(code, PayloadDecompressor::kFailed);
            EXPECT_EQ(calls.allocations, calls.frees);
#if defined(KOR_HEAP_CALLS_SEEN)
            EXPECT_EQ(calls.allocations, 0);
#endif
            // Everything the failed decode took from the buffers is back.
            EXPECT_EQ(DecompressArena::Alloc(DecompressArena::kSmallSize), DecompressArena::GetSmall());
            EXPECT_EQ(DecompressArena::Alloc(DecompressArena::kLargeSize), DecompressArena::GetLarge());
            DecompressArena::Free(DecompressArena::GetSmall());
            DecompressArena::Free(DecompressArena::GetLarge());
        }
        ASSERT_EQ(DecodeInto(k.kind, output, payload), PayloadDecompressor::kOk);
        EXPECT_TRUE(output == data);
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
