#pragma once

#include <cstdint>

// What the graphics options read of the render device's capability record and of the GPU
// benchmark results. The client fills both from the device and the benchmark runner; the options
// never ask the driver themselves.
namespace kor {

// Copied from the probed device capability record when the preferences are built.
struct PreferenceLimits {
    bool textureFilterAnisotropic = false;  // anisotropic filtering
    bool textureMultisample = false;        // multisampled textures
    std::int32_t maxColourTextureSamples = 1;
    std::int32_t maxDepthTextureSamples = 1;
    bool renderableR11G11B10F = false;
    bool renderableRGBA16F = false;
    bool renderableRGBA32F = false;
    std::int32_t videoMemoryTier = 0;
    bool standardDerivatives = false;
    std::int32_t maxProgramTexelOffset = 0;
    bool vendorIsArm = false;
    bool vendorIsIntel = false;
    bool textureCompressionS3TC = false;
    bool textureCompressionETC2 = false;
    bool depthTexture = false;
    bool textureArray = false;
    bool intelMapTexture = false;
    bool shaderStorageBufferObject = false;
    bool mapBufferRange = false;
    bool textureFloat = false;
    bool swapControl = false;      // the swap interval can be set
    bool swapControlTear = false;  // and may be negative (adaptive)
    bool canopyCutout = false;
    std::int32_t glMajor = 0;
    std::int32_t glMinor = 0;
};

// Frames per second that each GPU benchmark test recorded; 0 when the test has no result.
struct GpuBenchmarkScores {
    std::int32_t fillRate = 0;         // test 256
    std::int32_t driverPerf = 0;       // test 259
    std::int32_t aluPerf = 0;          // test 260
    std::int32_t textureSampling = 0;  // test 261
};

}  // namespace kor
