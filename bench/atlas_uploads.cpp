// Material atlas texture uploads: 1,000 RGBA8 textures of 256 x 256 with their mip chains placed in
// an atlas (100 at a time, then released) and uploaded through the atlas's upload jobs, against a
// raw glTexSubImage2D loop of the same levels at the same places of a texture of the same format,
// both finished with glFinish; in MB/s (at least 0.9x asked). Needs a display: run scripts/bench
// under xvfb-run (without DISPLAY it prints a note and stops).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "graphics/ui/textures/MaterialAtlas.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "heap/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using kor::graphics::MaterialAtlas;
using kor::graphics::MaterialRequest;

constexpr int kSide = 256;
constexpr int kLevels = 5;  // the levels an atlas of layout tier 2 keeps
constexpr int kPerRound = 100;
constexpr int kRounds = 10;

std::uint64_t ChainBytes()
{
    std::uint64_t bytes = 0;
    for (int i = 0; i < kLevels; ++i)
        bytes += std::uint64_t(kSide >> i) * (kSide >> i) * 4;
    return bytes;
}

class BenchOwner final : public kor::graphics::MaterialAtlasOwner {
public:
    BenchOwner()
    {
        m_data = kor::MakeShared<kor::graphics::TextureData>();
        const std::uint64_t bytes = ChainBytes();
        m_data->SetPixels(static_cast<std::uint8_t*>(kor::memory::AllocateAligned(bytes, 16)));
        for (std::uint64_t i = 0; i < bytes; ++i)
            m_data->pixels[i] = static_cast<std::uint8_t>(i * 31);
        m_data->size = static_cast<std::uint32_t>(bytes);
        m_data->levels = kLevels;
        m_data->width = m_data->height = kSide;
    }
    const kor::graphics::MaterialDefinitionList& GetMaterialDefinitions() const override { return m_definitions; }
    MaterialRequest BuildMaterialRequest(std::int32_t id, const kor::graphics::MaterialDefinition& d) const override
    {
        return kor::graphics::BuildDefaultMaterialRequest(id, d);
    }
    kor::shared_ptr<kor::graphics::TextureData> GetTextureData(kor::graphics::TextureKind, std::uint32_t,
                                                               std::uint32_t) override
    {
        return m_data;
    }
    std::uint32_t GetUploadBudget() override { return 128; }
    std::int32_t GetTexturing() const override { return 0; }

    kor::shared_ptr<kor::graphics::TextureData> m_data;

private:
    kor::graphics::MaterialDefinitionList m_definitions;
};

struct Setup {
    kor::shared_ptr<kor::bench::BenchSurface> surface = kor::MakeShared<kor::bench::BenchSurface>("atlas_uploads", 64);
    kor::render::RenderDevice* device = nullptr;
    std::unique_ptr<BenchOwner> owner;
    std::recursive_mutex mutex;
    kor::shared_ptr<MaterialAtlas> atlas;
    GLuint rawTexture = 0;
    // Block corners (texels) the atlas chose, for the raw loop.
    std::vector<std::pair<int, int>> corners;
    bool ok = false;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

std::vector<MaterialRequest> Round(int round)
{
    std::vector<MaterialRequest> list;
    for (int i = 0; i < kPerRound; ++i) {
        MaterialRequest r;
        r.materialId = round * kPerRound + i;
        r.textureIds[0] = round * kPerRound + i;
        r.sizes[0] = kSide;
        list.push_back(r);
    }
    return list;
}

// One pass: every round placed, its textures uploaded through the jobs that placing starts, and
// released (the settings blocks, which the raw loop has no counterpart of, are not uploaded).
bool UploadThroughAtlas(Setup& setup)
{
    bool fits = true;
    for (int round = 0; round < kRounds; ++round) {
        const auto list = Round(round);
        fits &= setup.atlas->AddMaterials(list);
        setup.atlas->RetainAll(list.data(), list.size());
        setup.atlas->ReleaseMaterials(list.data(), list.size());
        setup.atlas->ProcessReleases();
    }
    glFinish();
    return fits;
}

// The same levels at the same places, straight through GL.
void UploadRaw(Setup& setup)
{
    const std::uint8_t* pixels = setup.owner->m_data->pixels;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, setup.rawTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& [x, y] : setup.corners) {
            std::uint64_t offset = 0;
            for (int i = 0; i < kLevels; ++i) {
                const int side = kSide >> i;
                glTexSubImage2D(GL_TEXTURE_2D, i, x >> i, y >> i, side, side, GL_RGBA, GL_UNSIGNED_BYTE, pixels + offset);
                offset += std::uint64_t(side) * side * 4;
            }
        }
    }
    glFinish();
}

bool Prepare()
{
    if (!kor::bench::StartBenchVideo()) {
        std::printf("atlas_uploads: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    Setup& setup = GetSetup();
    setup.device = kor::render::RenderDevice::Create();
    if (!setup.device->CreateContext(kor::bench::ImmediateBenchSettings(setup.surface)))
        return true;
    setup.device->deviceCaps.m_GLTextureCompressionS3TC = false;
    setup.device->deviceCaps.m_GLTextureCompressionETC2 = false;
    setup.device->deviceCaps.m_GLTextureSRGB = false;
    setup.owner = std::make_unique<BenchOwner>();
    setup.atlas = kor::MakeShared<MaterialAtlas>(setup.owner.get(), 0, &setup.mutex,
                                                 kor::graphics::MakeAtlasLayoutTiers()[2], 0, 0);
    setup.atlas->Rebuild();
    setup.ok = setup.atlas->GetAtlasTexture() && setup.atlas->GetAtlasTexture()->GetGLName() != 0;
    // The corners of one round, for the raw loop.
    const auto list = Round(0);
    if (setup.ok && setup.atlas->AddMaterials(list)) {
        for (const MaterialRequest& r : list) {
            const auto* texture = setup.atlas->FindTexture(r.textureIds[0]);
            setup.corners.push_back({texture->x * 16, texture->y * 16});
        }
        setup.atlas->RetainAll(list.data(), list.size());
        setup.atlas->ReleaseMaterials(list.data(), list.size());
        setup.atlas->ProcessReleases();
    }
    glGenTextures(1, &setup.rawTexture);
    glBindTexture(GL_TEXTURE_2D, setup.rawTexture);
    glTexStorage2D(GL_TEXTURE_2D, 13, GL_RGBA8, 4096, 4096);
    glBindTexture(GL_TEXTURE_2D, 0);
    // One untimed pass of each, so that neither pays for the driver's first touches.
    if (setup.ok) {
        UploadThroughAtlas(setup);
        UploadRaw(setup);
        glBindTexture(GL_TEXTURE_2D, setup.device->GetContext()->GetState().GetDefaultTexture());
    }
    return true;
}

void BM_AtlasUploadJobs(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no atlas texture");
        return;
    }
    for (auto _ : state)
        if (!UploadThroughAtlas(setup))
            state.SkipWithError("a round does not fit");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ChainBytes() * kPerRound * kRounds));
}
BENCHMARK(BM_AtlasUploadJobs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawTexSubImage2DLevels(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no atlas texture");
        return;
    }
    for (auto _ : state)
        UploadRaw(setup);
    glBindTexture(GL_TEXTURE_2D, setup.device->GetContext()->GetState().GetDefaultTexture());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ChainBytes() * kPerRound * kRounds));
}
BENCHMARK(BM_RawTexSubImage2DLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "atlas texture uploads, bytes per second (upload jobs / raw glTexSubImage2D, at least 0.9 asked)",
                                {{"BM_AtlasUploadJobs/real_time", "BM_RawTexSubImage2DLevels/real_time"}},
                                "bytes_per_second");
    Setup& setup = GetSetup();
    setup.atlas = {};
    setup.owner.reset();
    if (setup.device && setup.rawTexture)
        glDeleteTextures(1, &setup.rawTexture);
    if (setup.device)
        kor::render::RenderDevice::Destroy();
    setup.surface = {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
