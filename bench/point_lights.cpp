// Point lights against what they must at least do: a square's grid rebuilt from 255 lights of radius
// 16 tiles (footprints, parameters, the hash of what was written, no upload since nothing changed)
// against a plain writer setting the same texels without hashing; and a 255-record light file loaded
// with its repeated records dropped against decoding its records alone.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "RatioReport.h"
#include "graphics/lighting/PointLight.h"
#include "graphics/lighting/PointLightGrid.h"
#include "core/io/ByteReader.h"

namespace {

using kor::graphics::PointLightGrid;
using kor::graphics::PointLightGridInput;

constexpr int kLights = 255;
constexpr int kRadius = 16;

// The lights cycle through 64 positions. Both tile coordinates and the level depend only on i
// modulo 64, so lights 0, 64, 128 and 192 share a tile and a level, and 16 distinct squares lie on
// each of the four levels.
struct BenchLights {
    std::vector<std::vector<std::uint32_t>> rows;
    std::vector<PointLightGridInput> inputs;
    BenchLights() : rows(kLights), inputs(kLights)
    {
        for (int i = 0; i < kLights; ++i) {
            rows[i].assign(2 * kRadius + 1, 2 * kRadius + 1);
            PointLightGridInput& light = inputs[i];
            light.footprint = rows[i];
            // 7 and 11 are both coprime to 64, so 64 successive lights visit each column and each
            // row once. The added 256 puts the light in the middle of its 512-unit tile: i = 10
            // gives tile 6 and x = 3328.
            light.x = static_cast<float>((i * 7) % 64) * 512.0f + 256.0f;
            light.z = static_cast<float>((i * 11) % 64) * 512.0f + 256.0f;
            light.level = i % 4;
            // 1638400 is 50 * 64 * 512, the origin of square 50, matching the coordinates given to
            // the grid below. The sums stay under 2^24, so a float holds them exactly.
            light.position[0] = 1638400.0f + light.x;
            light.position[1] = 300.0f;
            light.position[2] = 1638400.0f + light.z;
            light.radius = kRadius * 512 + 256;
            light.colour[0] = 1.0f;
            light.colour[1] = 0.6f;
            light.colour[3] = 1.0f;
        }
    }
};

const BenchLights& Lights()
{
    static const BenchLights lights;
    return lights;
}

void BM_KorGridRebuild(benchmark::State& state)
{
    PointLightGrid grid;
    grid.CreateTexture(nullptr, 50, 50, false);
    // The upload callback does nothing, so no texture transfer can enter the measured time.
    grid.SetUploadFunction([](kor::render::Texture_OGL*, const std::uint8_t*) {});
    const BenchLights& lights = Lights();
    for (auto _ : state) {
        grid.Rebuild(50, 50, lights.inputs, lights.inputs.size());
        benchmark::DoNotOptimize(grid.GetImage()->hash);
    }
}

// The same texels with no hash: the tile bytes of each footprint and six parameter texels a light.
void BM_PlainGridWriter(benchmark::State& state)
{
    std::vector<std::uint8_t> image(PointLightGrid::kImageBytes);
    const BenchLights& lights = Lights();
    for (auto _ : state) {
        // A zero byte means a free slot, so the image must be cleared on each pass. Otherwise the
        // numbers left by the previous pass would keep the slots taken and the tile writes would
        // be skipped.
        std::memset(image.data(), 0, image.size());
        // Numbering starts at 1 because 0 marks an empty slot; 255 is the largest number a byte
        // can hold.
        for (int n = 1; n <= kLights; ++n) {
            const PointLightGridInput& light = lights.inputs[n - 1];
            const int cx = static_cast<int>(light.x) >> 9;
            const int cz = static_cast<int>(light.z) >> 9;
            // The four levels tile a 128 by 128 texel area: the low bit picks the right half,
            // levels 2 and 3 the lower half.
            const int column = (light.level & 1) ? 64 : 0;
            const int row = light.level > 1 ? 64 : 0;
            // Clipping to 0..63 keeps a footprint inside its own level's quadrant. A light on
            // column 6 covers columns 0 to 22.
            for (int z = std::max(cz - kRadius, 0); z <= std::min(cz + kRadius, 63); ++z)
                for (int x = std::max(cx - kRadius, 0); x <= std::min(cx + kRadius, 63); ++x) {
                    // A row is 1024 bytes, 256 texels of 4. On level 3, tile x = 6, z = 5 lands at
                    // 69 * 1024 + 70 * 4 = 70936.
                    std::uint8_t* texel = &image[static_cast<std::size_t>((z + row) * 1024 + (x + column) * 4)];
                    // The light takes the first free byte of the texel. Four lights fit; a fifth
                    // is dropped, and lower numbers win because lights are written in ascending
                    // order.
                    for (int b = 0; b < 4; ++b)
                        if (texel[b] == 0) {
                            texel[b] = static_cast<std::uint8_t>(n);
                            break;
                        }
                }
            // Parameters sit right of the tile area, one light per row: numbers 1 to 127 start at
            // texel 128, the rest at texel 192. Light 200 goes to row 72, texel 192.
            std::uint8_t* p = &image[static_cast<std::size_t>((n & 127) * 1024 + (n < 128 ? 128 : 192) * 4)];
            for (int i = 0; i < 3; ++i) {
                // Going through a signed integer keeps negative positions defined, as two's
                // complement. The fraction is cut off and the high byte comes first: 1638656
                // becomes 00 19 01 00 in hex.
                const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(light.position[i]));
                p[i * 4] = v >> 24;
                p[i * 4 + 1] = (v >> 16) & 255;
                p[i * 4 + 2] = (v >> 8) & 255;
                p[i * 4 + 3] = v & 255;
            }
            // Maps 0..33280 onto 16 bits, so a larger radius would not fit. Here 8448 gives 16635,
            // stored as 40 FB in hex.
            const auto radius = static_cast<std::uint32_t>(light.radius * 65535.0f / 33280.0f);
            p[12] = radius >> 8;
            p[13] = radius & 255;
            p[14] = p[15] = 0xFF;
            for (int c = 0; c < 4; ++c)
                p[16 + c] = static_cast<std::uint8_t>(light.colour[c] * 255.0f);
            // Maps a falloff of 0..10 onto 0..65535, high byte first.
            const auto falloff = static_cast<std::uint32_t>(light.falloff * 6553.5f);
            p[20] = falloff >> 8;
            p[21] = falloff & 255;
            p[22] = static_cast<std::uint8_t>(light.wrap * 255.0f);
        }
        benchmark::DoNotOptimize(image.data());
    }
}

void PutBench16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Writes the float's bit pattern with the high half first, so 15.0 becomes 41 70 00 00 in hex.
void PutBenchFloat(std::vector<std::uint8_t>& out, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    PutBench16(out, v >> 16);
    PutBench16(out, v & 0xFFFFu);
}

// 255 records of every animation mode, one in eight repeating the record before it.
const std::vector<std::uint8_t>& LightFile()
{
    static const std::vector<std::uint8_t> file = [] {
        std::vector<std::uint8_t> out{static_cast<std::uint8_t>(kLights)};
        for (int i = 0; i < kLights; ++i) {
            // Every field below derives from k, not i, so a repeated record is byte for byte the
            // one before it. Record 15 is built with k = 14; 31 of the 255 records are such
            // repeats.
            const int k = i % 8 == 7 ? i - 1 : i;
            out.push_back(static_cast<std::uint8_t>(k % 4));
            PutBench16(out, static_cast<std::uint32_t>((k * 127) % 32768));
            PutBench16(out, static_cast<std::uint32_t>((k * 331) % 32768));
            PutBench16(out, 300);
            const int r = 2 + k % 4;
            out.push_back(static_cast<std::uint8_t>(r));
            // The list length follows the radius, from 5 entries at r = 2 to 11 at r = 5, so
            // records differ in size and have to be read in sequence.
            for (int j = 0; j < 2 * r + 1; ++j)
                PutBench16(out, static_cast<std::uint32_t>(2 * r + 1));
            PutBench16(out, static_cast<std::uint32_t>(k * 97));
            const int mode = k % 32;
            // The mode fills the low five bits and k % 8 the top three: k = 10 gives 10 + 64 = 74.
            out.push_back(static_cast<std::uint8_t>(mode | (k % 8) << 5));
            PutBench16(out, 0xFFFF);
            if (mode == 31)
                PutBench16(out, 3);
            PutBenchFloat(out, 15.0f);
            PutBenchFloat(out, 3.5f);
            PutBenchFloat(out, 0.0f);
            out.push_back(0);
            PutBenchFloat(out, 1.0f);
            out.push_back(1);
            for (float f : {0.0f, 0.75f, 0.5f, 0.5f})
                PutBenchFloat(out, f);
            for (int j = 0; j < 3; ++j)
                PutBench16(out, 0);
            out.push_back(6);
        }
        return out;
    }();
    return file;
}

void BM_KorLoadLightFile(benchmark::State& state)
{
    const std::vector<std::uint8_t>& file = LightFile();
    std::vector<kor::shared_ptr<kor::graphics::PointLight>> lights;
    for (auto _ : state) {
        kor::graphics::DecodePointLightGroup(lights, file.data(), file.size(), 50, 50);
        benchmark::DoNotOptimize(lights.data());
    }
    // Taken after the timed loop; it shows how many lights the last load left in the list.
    state.counters["lights"] = static_cast<double>(lights.size());
}

void BM_DecodeLightRecords(benchmark::State& state)
{
    const std::vector<std::uint8_t>& file = LightFile();
    std::vector<kor::shared_ptr<kor::graphics::PointLight>> lights;
    for (auto _ : state) {
        // Without this the list would grow by 255 lights each pass. Clearing keeps the vector's
        // capacity, but releasing the previous pass's lights counts towards the measured time.
        lights.clear();
        // Reading advances the reader, so each pass needs a new one; the count byte must be
        // consumed before the first record.
        kor::io::ByteReader reader(file.data(), file.size());
        const std::uint32_t count = reader.ReadUInt8();
        for (std::uint32_t i = 0; i < count; ++i)
            lights.push_back(kor::graphics::PointLight::Decode(reader));
        benchmark::DoNotOptimize(lights.data());
    }
}

BENCHMARK(BM_KorGridRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGridWriter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KorLoadLightFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLightRecords)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ours / reference (time):",
                                {{"BM_KorGridRebuild", "BM_PlainGridWriter"},
                                 {"BM_KorLoadLightFile", "BM_DecodeLightRecords"}});
    const kor::bench::RecordedRun* grid = kor::bench::FindRun(runs, "BM_KorGridRebuild");
    const kor::bench::RecordedRun* plain = kor::bench::FindRun(runs, "BM_PlainGridWriter");
    // A run may be absent, for example when a filter leaves a benchmark out, so the ratio is
    // formed only when both were found. The names searched for must match the registered
    // functions.
    if (grid && plain)
        kor::bench::PrintSummaryRow("grid rebuild / plain writer", grid->realTime / plain->realTime, 1.5, false);
    const kor::bench::RecordedRun* load = kor::bench::FindRun(runs, "BM_KorLoadLightFile");
    const kor::bench::RecordedRun* decode = kor::bench::FindRun(runs, "BM_DecodeLightRecords");
    if (load && decode)
        kor::bench::PrintSummaryRow("light file load / decode alone", load->realTime / decode->realTime, 3.0, false);
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
