#include "graphics/forgeline7/particles/ParticleEnvironment.h"

#include "core/math/Noise.h"

#include <atomic>
#include <vector>

namespace kor::graphics {

namespace {

std::atomic<float> g_particleDensityScale{1.0f};
std::atomic<float> g_particleFrameSeconds{0.0f};

std::vector<double> BuildTurbulenceTable()
{
    // The walk advances x by 1/64 per entry and wraps it at 64, so y and z move far slower than the
    // index suggests; the table is kept exactly as that walk fills it.
    std::vector<double> table(kParticleTurbulenceTableSize);
    double x = 0.0, y = 0.0, z = 0.0;
    for (double& value : table) {
        value = 3.0 * math::PerlinNoise3(x / 8.0, y / 8.0, z / 8.0, 8);
        x += 1.0 / 64.0;
        if (x >= 64.0) {
            x = 0.0;
            y += 1.0 / 64.0;
            if (y >= 64.0) {
                y = 0.0;
                z += 1.0 / 64.0;
            }
        }
    }
    for (double& value : table)
        value = (value + 1.0) * 0.5;
    return table;
}

}  // namespace

float ParticleDensityScale()
{
    return g_particleDensityScale.load(std::memory_order_relaxed);
}

void SetParticleDensityScale(float scale)
{
    g_particleDensityScale.store(scale, std::memory_order_relaxed);
}

float ParticleFrameSeconds()
{
    return g_particleFrameSeconds.load(std::memory_order_relaxed);
}

void SetParticleFrameSeconds(float seconds)
{
    g_particleFrameSeconds.store(seconds, std::memory_order_relaxed);
}

const double* ParticleTurbulenceTable()
{
    static const std::vector<double> table = BuildTurbulenceTable();
    return table.data();
}

}  // namespace kor::graphics
