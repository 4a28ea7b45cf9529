// Spherical-harmonic projection of a light-probe capture: kor::graphics::ProjectCubeToSH9 over six
// 64 x 64 RGBA8 faces against a plain loop summing the same texels' channels without weights, with
// the ratio printed at the end (the goal: the projection at most 4 times the plain loop's time).
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "graphics/view/SkyBoxUtilities.h"
#include "hal/render/TextureFormat.h"
#include "RatioReport.h"

namespace {

// Times two readers over one fixed set of random cube faces. GetCapture fills the pixels once, and
// both benchmarks read that same object, so they differ only in the work done per texel. Each run
// counts 6 x 64 x 64 = 24,576 texels as its items, which lets the closing table divide one rate by
// the other. The prepare step in main touches the capture and projects once, so that neither
// first-use cost has to fall into a timed loop.
constexpr std::uint32_t kFaceSize = 64;

struct Capture {
    // Owns the pixels that faces points into, so it must not be resized once faces is filled.
    std::vector<std::uint8_t> bytes;
    std::vector<kor::graphics::CubeFaceImage> faces;
};

const Capture& GetCapture() {
    static const Capture capture = [] {
        Capture c;
        // Sized in full before any pointer is taken: 6 x 64 x 64 x 4 = 98,304 bytes.
        c.bytes.resize(std::size_t{6} * kFaceSize * kFaceSize * 4);
        // The fixed seed gives the same bytes in every run.
        std::mt19937 rng(2024);
        for (std::uint8_t& b : c.bytes) b = static_cast<std::uint8_t>(rng());
        // Face f starts f x 16,384 bytes in, so face 2 starts at 32,768; a row is 256 bytes.
        for (std::uint32_t f = 0; f < 6; ++f)
            c.faces.push_back({c.bytes.data() + std::size_t{f} * kFaceSize * kFaceSize * 4, kFaceSize * 4, kFaceSize,
                               kFaceSize, kor::render::TextureFormat_RGBA8});
        return c;
    }();
    return capture;
}

void BM_ProjectCubeToSH9(benchmark::State& state) {
    const Capture& capture = GetCapture();
    kor::graphics::SH9 red{}, green{}, blue{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(kor::graphics::ProjectCubeToSH9(capture.faces, &red, &green, &blue));
        benchmark::DoNotOptimize(red);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 6 * kFaceSize * kFaceSize);
}

// The reference: every texel's three channels summed as byte / 256, no directions or weights.
void BM_PlainTexelSum(benchmark::State& state) {
    const Capture& capture = GetCapture();
    for (auto _ : state) {
        float sums[3] = {};
        for (const kor::graphics::CubeFaceImage& face : capture.faces) {
            for (std::uint32_t j = 0; j < face.height; ++j) {
                // Rows are found through rowPitch, so the loop would also hold for faces with
                // padded rows.
                const std::uint8_t* texel = face.pixels + std::size_t{j} * face.rowPitch;
                for (std::uint32_t k = 0; k < face.width; ++k, texel += 4) {
                    sums[0] += static_cast<float>(texel[0]) * (1.0f / 256.0f);
                    sums[1] += static_cast<float>(texel[1]) * (1.0f / 256.0f);
                    sums[2] += static_cast<float>(texel[2]) * (1.0f / 256.0f);
                }
            }
        }
        benchmark::DoNotOptimize(sums);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 6 * kFaceSize * kFaceSize);
}

BENCHMARK(BM_ProjectCubeToSH9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTexelSum)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const auto prepare = [] {
        GetCapture();
        kor::graphics::SH9 warm{};
        kor::graphics::ProjectCubeToSH9(GetCapture().faces, &warm, nullptr, nullptr);  // the weights' table
        return true;
    };
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        // Rates are compared, not times: with equal texel counts, a rate ratio of 0.25 is four
        // times the time.
        kor::bench::PrintRatioTable(runs,
                                    "texels per second, projection / plain sum (goal: at least 0.25, at most 4x "
                                    "the time):",
                                    {{"BM_ProjectCubeToSH9", "BM_PlainTexelSum"}}, "items_per_second");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, prepare);
}
