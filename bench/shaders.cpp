// Shader text building:
// - cold resolution of all 188 stored fragments (a fresh kor::graphics::ShaderLibrary: base64
//   decoding, inflating and include resolution) against zlib's uncompress of the same compressed
//   texts, already decoded from base64; the time ratio is printed (the aim: at most 2);
// - the full start of a program stage text (kor::graphics::ShaderSource: header, the defines of all
//   96 features and the mandatory block) against appending the same pieces to a std::string that
//   reserved their total size; the rate ratio is printed (the aim: at least 0.5).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "RatioReport.h"
#include "core/crypto/Base64.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/shaders/ShaderSource.h"

namespace {

using kor::graphics::FeatureMask;
using kor::graphics::kStoredFragments;
using kor::graphics::ShaderLibrary;
using kor::graphics::ShaderSource;

constexpr std::uint32_t kCount = ShaderLibrary::kFragmentCount;
constexpr std::string_view kHeader = "#version 330\n#define OGL_BACKEND\n#define ANGLE_BACKEND\n";

// The compressed texts and their inflated sizes, decoded from the table once.
struct CompressedTexts {
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<uLongf> sizes;
};

const CompressedTexts& GetCompressedTexts()
{
    static const CompressedTexts texts = [] {
        CompressedTexts t;
        ShaderLibrary library(kStoredFragments);
        for (std::uint32_t i = 0; i < kCount; ++i) {
            std::vector<std::uint8_t> bytes;
            kor::util::Base64Decode(std::string_view(kStoredFragments[i].source), bytes);
            t.bytes.push_back(std::move(bytes));
            // Room for the text itself, which is never larger than the resolved one.
            t.sizes.push_back(static_cast<uLongf>(library.GetFragment(i).size() + 1));
        }
        return t;
    }();
    return texts;
}

void BM_KorColdResolution(benchmark::State& state)
{
    std::size_t characters = 0;
    for (auto _ : state) {
        ShaderLibrary library(kStoredFragments);
        for (std::uint32_t i = 0; i < kCount; ++i)
            characters += library.GetFragment(i).size();
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kCount);
}

void BM_ZlibUncompress(benchmark::State& state)
{
    const CompressedTexts& texts = GetCompressedTexts();
    std::vector<std::string> out(kCount);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kCount; ++i) {
            uLongf size = texts.sizes[i];
            out[i].resize(size);
            if (uncompress(reinterpret_cast<Bytef*>(out[i].data()), &size, texts.bytes[i].data(),
                           static_cast<uLong>(texts.bytes[i].size())) != Z_OK) {
                state.SkipWithError("a stored text does not inflate");
                return;
            }
            out[i].resize(size);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kCount);
}

FeatureMask AllFeatures() { return FeatureMask(~0ull, ~0ull); }

void BM_KorFullStart(benchmark::State& state)
{
    ShaderLibrary& library = ShaderLibrary::Get();
    std::size_t characters = 0;
    for (auto _ : state) {
        ShaderSource source(kHeader, AllFeatures(), library);
        characters += source.GetText().size();
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The pieces of a full start, cut from ShaderSource's own text: the header, the two banners around
// the define lines, the define lines themselves, and the mandatory block's own lines around its
// fragments.
struct StartPieces {
    std::string opening;
    std::string closing;
    std::vector<std::string> defineLines;
    std::string blockStart;
    std::string blockEnd = "\n/***************************************************/\n\n";
    std::size_t total = 0;
};

StartPieces CutStartPieces()
{
    ShaderLibrary& library = ShaderLibrary::Get();
    StartPieces p;
    kor::ImmediateShaderSource defines;
    ShaderSource::AppendEffectDefines(AllFeatures(), defines);
    const std::string& definesText = defines.GetText();
    p.opening = definesText.substr(0, definesText.find("#define"));
    p.closing = definesText.substr(definesText.rfind('\n', definesText.size() - 3));
    for (std::uint32_t n = 0; n < kor::graphics::kFeatureCount; ++n)
        p.defineLines.push_back(std::string("#define ") + kor::graphics::GetFeatureName(n) + "\n");
    const std::string full = ShaderSource(kHeader, AllFeatures(), library).TakeText();
    std::size_t fragmentsSize = 0;
    for (std::uint32_t index : ShaderSource::kMandatoryFragments)
        fragmentsSize += library.GetFragment(index).size();
    const std::size_t blockAt = kHeader.size() + definesText.size();
    p.blockStart = full.substr(blockAt, full.size() - blockAt - fragmentsSize - p.blockEnd.size());
    p.total = full.size();
    return p;
}

// The reference: the same pieces appended in order to a string that reserved their total size.
std::string AppendStartPieces(const StartPieces& p, ShaderLibrary& library)
{
    std::string text;
    text.reserve(p.total);
    text.append(kHeader);
    text.append(p.opening);
    for (const std::string& line : p.defineLines)
        text.append(line);
    text.append(p.closing);
    text.append(p.blockStart);
    for (std::uint32_t index : ShaderSource::kMandatoryFragments)
        text.append(library.GetFragment(index));
    text.append(p.blockEnd);
    return text;
}

void BM_ReservedStringAppend(benchmark::State& state)
{
    ShaderLibrary& library = ShaderLibrary::Get();
    const StartPieces pieces = CutStartPieces();
    std::size_t characters = 0;
    for (auto _ : state) {
        characters += AppendStartPieces(pieces, library).size();
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_KorColdResolution)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_KorFullStart)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ReservedStringAppend)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    // Both sides must produce the same text for the comparison to count.
    const auto sameTexts = [] {
        ShaderLibrary& library = ShaderLibrary::Get();
        if (AppendStartPieces(CutStartPieces(), library) != ShaderSource(kHeader, AllFeatures(), library).TakeText()) {
            std::printf("the appended pieces differ from the full start\n");
            return false;
        }
        return GetCompressedTexts().bytes.size() == kCount;
    };
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "cold resolution of the 188 fragments, time ours / zlib uncompress (aim: at most 2):",
                                    {{"BM_KorColdResolution", "BM_ZlibUncompress"}});
        kor::bench::PrintRatioTable(runs, "full starts per second, ours / reserved string (aim: at least 0.5):",
                                    {{"BM_KorFullStart", "BM_ReservedStringAppend"}}, "items_per_second");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, sameTexts);
}
