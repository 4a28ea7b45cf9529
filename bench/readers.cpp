// Reader throughput over 100 MB of smart numbers of mixed widths and forms, against memcpy of the same
// bytes as the floor: the decoders of messages and content records sit on these reads, and bounds
// checks must not cost much more than touching the bytes.
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Times four passes over in-memory streams of about 100 MB: a plain copy, a hand-written decode
// with no checks, and two decodes through ByteReader, one of a single form and one of four forms
// in turn. Each stream is built once, on first use and outside the timed loops, and then kept. The
// bytes do not say which form comes next, so writer and readers must agree on the order; each
// decode confirms this by ending exactly at the last byte.
constexpr std::size_t kTotalBytes = 100u << 20;

// The forms in rotation for the mixed stream; the plain-smart stream uses only the first.
enum class Form { Smart, SmartOrNone, SignedSmart, BigSmart };
// Value i has form i % 4, and BM_ReadMixedSmarts has this order written into its loop, so a change
// here needs the same change there.
constexpr Form kRotation[] = {Form::Smart, Form::SmartOrNone, Form::SignedSmart, Form::BigSmart};

struct Stream {
    kor::ByteBuffer bytes;
    std::size_t values = 0;
};

// Half the values take the short encoding and half the long one, in random order (fixed seed), so the
// width branch is not predictable.
Stream BuildStream(bool mixedForms)
{
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> coin(0, 1);
    kor::io::ByteWriter w = kor::io::ByteWriter::Growable(kTotalBytes + 8);
    Stream s;
    // Leaves room for four bytes before each write, so the stream ends at most three bytes short
    // of kTotalBytes.
    while (w.Position() + 4 <= kTotalBytes) {
        const bool small = coin(rng) == 0;
        const Form form = mixedForms ? kRotation[s.values % 4] : Form::Smart;
        // A small value is 0 to 99, a large one 0 to 15,999 before the shifts below. These lift
        // the large ones out of the short range of their form: 128 to 16,127 for Smart, 127 to
        // 16,126 for SmartOrNone, 64 to 16,063 for SignedSmart and 40,000 to 55,999 for BigSmart.
        const std::int32_t v = static_cast<std::int32_t>(rng() % (small ? 100 : 16000));
        switch (form) {
        case Form::Smart: w.WriteSmartCount(small ? v : v + 128); break;
        case Form::SmartOrNone: w.WriteSmartOrNone(small ? v - 1 : v + 127); break;
        case Form::SignedSmart: w.WriteSignedSmart(small ? v % 64 : v + 64); break;
        case Form::BigSmart: w.WriteBigSmart(small ? v : v + 40000); break;
        }
        ++s.values;
    }
    // Taken before ReleaseBuffer gives the storage away. The size is then cut to it, since the
    // benchmarks take Size() as the end of the data and as the bytes per pass.
    const std::size_t written = w.Position();
    s.bytes = w.ReleaseBuffer();
    s.bytes.SetSize(written, kor::kSetSizeReallocate | kor::kSetSizeKeep);
    return s;
}

const Stream& PlainStream()
{
    static const Stream s = BuildStream(false);
    return s;
}

const Stream& MixedStream()
{
    static const Stream s = BuildStream(true);
    return s;
}

void BM_ReadSmart(benchmark::State& state)
{
    const Stream& s = PlainStream();
    for (auto _ : state) {
        kor::io::ByteReader r(s.bytes.Data(), s.bytes.Size());
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < s.values; ++i)
            sum += r.ReadSmart();
        // Tested once per pass, so the loop above pays only for the reader's own checks; bytes
        // left over mean that a width was misread.
        if (r.HasFailed() || r.Remaining() != 0)
            state.SkipWithError("stream misread");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.Size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.values));
}

void BM_ReadMixedSmarts(benchmark::State& state)
{
    const Stream& s = MixedStream();
    for (auto _ : state) {
        kor::io::ByteReader r(s.bytes.Data(), s.bytes.Size());
        std::int64_t sum = 0;
        for (std::size_t i = 0; i + 4 <= s.values; i += 4) {
            sum += r.ReadSmart();
            sum += r.ReadSmartOrNone();
            sum += r.ReadSignedSmart();
            sum += r.ReadBigSmart();
        }
        // The last one to three values when the count is no multiple of four. With 10 values this
        // reads 8 as Smart and 9 as SmartOrNone; a BigSmart cannot occur here, as it would
        // complete a group.
        for (std::size_t i = s.values & ~std::size_t{3}; i < s.values; ++i)
            sum += i % 4 == 0 ? r.ReadSmart() : i % 4 == 1 ? r.ReadSmartOrNone() : r.ReadSignedSmart();
        if (r.HasFailed() || r.Remaining() != 0)
            state.SkipWithError("stream misread");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.Size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.values));
}

// The same decode with no bounds check at all: the cost of the checks is the gap to this one.
void BM_UncheckedSmart(benchmark::State& state)
{
    const Stream& s = PlainStream();
    for (auto _ : state) {
        const std::uint8_t* p = s.bytes.Data();
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < s.values; ++i) {
            const std::uint32_t first = p[0];
            if (first < 0x80) {
                sum += first;
                p += 1;
            } else {
                // Two bytes, high byte first, with the top bit as the width mark: 0x81 0x2C gives
                // 0x812C - 0x8000 = 300.
                sum += static_cast<std::int32_t>(((first << 8) | p[1]) - 0x8000);
                p += 2;
            }
        }
        if (p != s.bytes.Data() + s.bytes.Size())
            state.SkipWithError("stream misread");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.Size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.values));
}

void BM_Memcpy(benchmark::State& state)
{
    const Stream& s = PlainStream();
    // Sized and zeroed before the loop, so its pages are already touched when the copy is timed.
    std::vector<std::uint8_t> target(s.bytes.Size());
    for (auto _ : state) {
        std::memcpy(target.data(), s.bytes.Data(), s.bytes.Size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes.Size()));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UncheckedSmart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadSmart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadMixedSmarts)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "bytes per second, as a share of memcpy's:",
                                {{"BM_UncheckedSmart", "BM_Memcpy"},
                                 {"BM_ReadSmart", "BM_Memcpy"},
                                 {"BM_ReadMixedSmarts", "BM_Memcpy"}},
                                "bytes_per_second");
    kor::bench::PrintRatioTable(runs, "bytes per second, checked ReadSmart / the unchecked decode:",
                                {{"BM_ReadSmart", "BM_UncheckedSmart"}}, "bytes_per_second");
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
