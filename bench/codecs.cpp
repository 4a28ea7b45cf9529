// Codec benchmarks, each against its reference in the same binary:
// - Whirlpool against OpenSSL's digest (goal: within 1.5x);
// - CRC-32 against zlib's crc32 (ours is zlib's, behind a span interface);
// - payload decompression through PayloadDecompressor against calling bzip2, zlib and liblzma
//   directly with the same output allocation (goal: under 5% overhead).
// The ratios (ours / reference, by time) are printed after the runs.
#include "core/compression/PayloadDecompressor.h"
#include "core/crypto/Whirlpool.h"
#include "core/hash/Crc32.h"
#include "RatioReport.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/whrlpool.h>

#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kor::io::PayloadDecompressor;

// One mebibyte for both inputs, small enough that the narrowing casts to 32-bit lengths for bzip2
// and zlib lose nothing.
constexpr std::size_t kDataSize = 1u << 20;

// Built on the first call and kept for the life of the process. The fixed seed gives both sides of
// a pair, and each run, the same bytes.
const Bytes& RandomData()
{
    static const Bytes data = [] {
        Bytes d(kDataSize);
        std::mt19937 rng(1);
        for (auto& b : d)
            b = static_cast<std::uint8_t>(rng());
        return d;
    }();
    return data;
}

// Text-like content that compresses about as well as game data does.
const Bytes& TextData()
{
    static const Bytes data = [] {
        static const char* const kWords[] = {"skarn", "veil", "rune", "ore", "the", "of", "model", "texture",
                                             "sound", "item", "npc", "script", "0", "1", "255", "\n"};
        std::mt19937 rng(2);
        Bytes d;
        while (d.size() < kDataSize) {
            // The modulus must equal the number of entries in kWords, now 16.
            const char* w = kWords[rng() % 16];
            d.insert(d.end(), w, w + std::char_traits<char>::length(w));
            // About one word in five is followed by a random byte instead of a space, which puts
            // noise into the otherwise repetitive text.
            d.push_back(rng() % 5 == 0 ? static_cast<std::uint8_t>(rng()) : ' ');
        }
        // The last word can run past kDataSize, so the surplus is cut to make the size exact.
        d.resize(kDataSize);
        return d;
    }();
    return data;
}

void Whirlpool_Ours(benchmark::State& state)
{
    // Taken before the loop, so that generating the data on first use is not timed.
    const Bytes& data = RandomData();
    for (auto _ : state)
        benchmark::DoNotOptimize(kor::crypto::Whirlpool::Compute(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(Whirlpool_Ours);

void Whirlpool_OpenSsl(benchmark::State& state)
{
    const Bytes& data = RandomData();
    unsigned char digest[WHIRLPOOL_DIGEST_LENGTH];
    for (auto _ : state) {
        WHIRLPOOL(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(Whirlpool_OpenSsl);

void Crc32_Ours(benchmark::State& state)
{
    const Bytes& data = RandomData();
    for (auto _ : state)
        benchmark::DoNotOptimize(kor::hash::Crc32(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(Crc32_Ours);

void Crc32_Zlib(benchmark::State& state)
{
    const Bytes& data = RandomData();
    // Zero is the starting value zlib expects for a new checksum.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(Crc32_Zlib);

const Bytes& Bzip2Payload()
{
    static const Bytes payload = [] {
        const Bytes& data = TextData();
        // bzip2 asks for room for the input plus 1% plus 600 bytes to be sure the output fits:
        // here 1,048,576 + 10,485 + 600 = 1,059,661 bytes.
        Bytes out(data.size() + data.size() / 100 + 600);
        // Goes in as the capacity of the buffer and comes back as the compressed size, to which
        // the buffer is then cut.
        auto length = static_cast<unsigned int>(out.size());
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                 const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                 static_cast<unsigned int>(data.size()), 9, 0, 0);
        out.resize(length);
        return out;
    }();
    return payload;
}

const Bytes& GzipPayload()
{
    static const Bytes payload = [] {
        const Bytes& data = TextData();
        z_stream z{};
        // Adding 16 to the window bits makes zlib write a gzip wrapper around the deflate stream.
        // No header fields are set, so the header is the plain 10 bytes that Gzip_Direct skips.
        deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        // The bound depends on the settings, so it is taken after deflateInit2. It is large enough
        // for the single Z_FINISH call below to complete the stream.
        Bytes out(deflateBound(&z, data.size()));
        z.next_in = const_cast<Bytef*>(data.data());
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }();
    return payload;
}

// Properties and dictionary size, then the raw stream without end marker.
const Bytes& LzmaPayload()
{
    static const Bytes payload = [] {
        const Bytes& data = TextData();
        lzma_options_lzma options;
        lzma_lzma_preset(&options, 6);
        // Two mebibytes cover the whole 1 MiB input, so matches can reach back to its start.
        // Lzma_Direct repeats this value and has to be changed with it.
        options.dict_size = 1u << 21;
        // The preset does not fill this field and the struct starts uninitialised. Zero makes the
        // encoder leave out the end marker.
        options.ext_flags = 0;
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream strm = LZMA_STREAM_INIT;
        Bytes out(5 + data.size() + 4096);
        if (lzma_raw_encoder(&strm, filters) != LZMA_OK)
            std::abort();
        strm.next_in = data.data();
        strm.avail_in = data.size();
        // The first five bytes stay free for the header, which is filled in once the stream is
        // done.
        strm.next_out = out.data() + 5;
        strm.avail_out = out.size() - 5;
        // One call gets all the input and must finish the stream. Anything else, such as a full
        // output buffer, ends the program, as there would be no valid payload to measure.
        if (lzma_code(&strm, LZMA_FINISH) != LZMA_STREAM_END)
            std::abort();
        // total_out counts the raw stream alone, so the five header bytes are added back.
        out.resize(5 + strm.total_out);
        lzma_end(&strm);
        const std::uint32_t dict = options.dict_size;
        // Packs the three model parameters into one byte. Preset 6 has pb 2, lp 0 and lc 3, giving
        // (2 * 5 + 0) * 9 + 3 = 93.
        out[0] = static_cast<std::uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
        // Low byte first: 1 << 21 is 0x00200000, stored as 00 00 20 00.
        for (int i = 0; i < 4; ++i)
            out[1 + i] = static_cast<std::uint8_t>(dict >> (8 * i));
        return out;
    }();
    return payload;
}

// The decoder is a template argument, so one loop serves the three formats with the call target
// fixed at compile time. The result vector starts empty in each iteration, which keeps its
// allocation inside the timing, as in the direct versions.
template <auto Decode>
void Decompress_Ours(benchmark::State& state, const Bytes& payload)
{
    const auto unpacked = static_cast<std::uint32_t>(TextData().size());
    for (auto _ : state) {
        Bytes result;
        if (Decode(result, payload, 0, static_cast<std::uint32_t>(payload.size()), unpacked,
                   PayloadDecompressor::kDefaultMaxUnpackedLength) != PayloadDecompressor::kOk)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(result.data());
    }
    // Counts unpacked bytes, not compressed ones, so the throughput compares with the direct
    // versions and between formats.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * unpacked));
}

void Bzip2_Ours(benchmark::State& state) { Decompress_Ours<&PayloadDecompressor::Bzip2>(state, Bzip2Payload()); }
void Gzip_Ours(benchmark::State& state) { Decompress_Ours<&PayloadDecompressor::Gzip>(state, GzipPayload()); }
void Lzma_Ours(benchmark::State& state) { Decompress_Ours<&PayloadDecompressor::Lzma>(state, LzmaPayload()); }

void Bzip2_Direct(benchmark::State& state)
{
    const Bytes& payload = Bzip2Payload();
    for (auto _ : state) {
        // Allocated and zero-filled in each iteration on purpose: the cost of the output buffer
        // belongs to both sides of the ratio.
        Bytes result(TextData().size());
        auto length = static_cast<unsigned int>(result.size());
        if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(result.data()), &length,
                                       const_cast<char*>(reinterpret_cast<const char*>(payload.data())),
                                       static_cast<unsigned int>(payload.size()), 0, 0) != BZ_OK)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TextData().size()));
}

void Gzip_Direct(benchmark::State& state)
{
    const Bytes& payload = GzipPayload();
    for (auto _ : state) {
        Bytes result(TextData().size());
        z_stream z{};
        // Negative window bits select raw deflate, so zlib looks for no wrapper and the gzip
        // header and trailer have to be left out by hand.
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = const_cast<Bytef*>(payload.data() + 10);
        // 18 is the 10-byte header plus the 8-byte trailer with checksum and length. This holds
        // only while GzipPayload writes no optional header fields.
        z.avail_in = static_cast<uInt>(payload.size() - 18);
        z.next_out = result.data();
        z.avail_out = static_cast<uInt>(result.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("decode failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TextData().size()));
}

void Lzma_Direct(benchmark::State& state)
{
    const Bytes& payload = LzmaPayload();
    for (auto _ : state) {
        Bytes result(TextData().size());
        lzma_options_lzma options{};
        // The header bytes are skipped rather than parsed, so preset and dictionary size must
        // agree with those in LzmaPayload, or the stream decodes wrongly.
        lzma_lzma_preset(&options, 6);
        options.dict_size = 1u << 21;
        options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        // The stream has no end marker, so this size tells the decoder where to stop and report
        // LZMA_STREAM_END. The flag above would merely let it accept a marker if one came.
        options.ext_size_low = static_cast<std::uint32_t>(result.size());
        options.ext_size_high = 0;
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream strm = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&strm, filters) != LZMA_OK)
            state.SkipWithError("decoder set-up failed");
        strm.next_in = payload.data() + 5;
        strm.avail_in = payload.size() - 5;
        strm.next_out = result.data();
        strm.avail_out = result.size();
        if (lzma_code(&strm, LZMA_FINISH) != LZMA_STREAM_END)
            state.SkipWithError("decode failed");
        // Frees the decoder's memory, which is set up anew in each iteration, so both set-up and
        // release are part of the measured time.
        lzma_end(&strm);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TextData().size()));
}

BENCHMARK(Bzip2_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Bzip2_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(Gzip_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Gzip_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(Lzma_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Lzma_Direct)->Unit(benchmark::kMillisecond);

// The strings must match the function names registered with BENCHMARK, with ours first in each
// pair, so renaming a benchmark means changing it here too.
void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ratios (time of ours / time of the reference; below 1 is faster):",
                                {{"Whirlpool_Ours", "Whirlpool_OpenSsl"},
                                 {"Crc32_Ours", "Crc32_Zlib"},
                                 {"Bzip2_Ours", "Bzip2_Direct"},
                                 {"Gzip_Ours", "Gzip_Direct"},
                                 {"Lzma_Ours", "Lzma_Direct"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
