#pragma once

#include <cstdint>
#include <limits>

// The blend, depth-stencil, raster and sampler settings of a draw as plain values. Enum-like
// fields hold the GL enum value itself.
namespace kor::render {

struct RenderTargetBlend {
    std::uint16_t srcColour = 1;       // GL_ONE
    std::uint16_t dstColour = 0;       // GL_ZERO
    std::uint16_t colourOp = 0x8006;   // GL_FUNC_ADD
    std::uint16_t srcAlpha = 1;        // GL_ONE
    std::uint16_t dstAlpha = 0;        // GL_ZERO
    std::uint16_t alphaOp = 0x8006;    // GL_FUNC_ADD
    std::uint8_t enable = 0;
    std::uint8_t writeMask = 0xF;      // bit 0 red, 1 green, 2 blue, 3 alpha

    bool operator==(const RenderTargetBlend&) const = default;
};

struct BlendState {
    std::uint8_t alphaToCoverage = 0;
    // Set: the four targets apply to draw buffers 0-3 one by one; clear: target 0 applies to all.
    std::uint8_t independentBlend = 0;
    RenderTargetBlend targets[4];

    bool operator==(const BlendState&) const = default;
};

struct StencilFace {
    std::uint16_t failOp = 0x1E00;       // GL_KEEP
    std::uint16_t depthFailOp = 0x1E00;  // GL_KEEP
    std::uint16_t passOp = 0x1E00;       // GL_KEEP
    std::uint16_t func = 0x0207;         // GL_ALWAYS

    bool operator==(const StencilFace&) const = default;
};

struct DepthStencilState {
    std::uint16_t depthFunc = 0x0201;  // GL_LESS
    StencilFace front{};
    StencilFace back{};
    std::uint8_t readMask = 0xFF;
    std::uint8_t writeMask = 0xFF;
    std::uint8_t reference = 0;
    std::uint8_t depthTest = 1;
    std::uint8_t depthClip = 1;  // with depth clamp: set turns GL_DEPTH_CLAMP off
    std::uint8_t depthWrite = 1;
    std::uint8_t stencilEnable = 0;

    // Every field but reference: a change of the reference value alone is applied only together
    // with another change.
    bool operator==(const DepthStencilState& other) const;
};

struct RasterState {
    std::uint16_t polygonMode = 0x1B02;  // GL_FILL
    std::uint16_t cullFace = 0x0404;     // 0 = no culling, else GL_FRONT, GL_BACK or GL_FRONT_AND_BACK
    float depthBiasFactor = 0.0f;        // either bias non-zero enables polygon offset fill
    float depthBiasUnits = 0.0f;
    float lineWidth = 1.0f;
    std::uint8_t reserved0 = 1;  // the reserved bytes are compared but never applied
    std::uint8_t reserved1 = 0;
    std::uint8_t multisample = 1;
    std::uint8_t reserved2 = 0;

    // Every field; the floats compare as ordered and equal, so a NaN equals nothing.
    bool operator==(const RasterState&) const = default;
};

struct SamplerState {
    std::uint32_t filter = 7;       // row of the filter table
    std::uint16_t wrapS = 0x812F;   // GL_CLAMP_TO_EDGE
    std::uint16_t wrapT = 0x812F;
    std::uint16_t wrapR = 0x812F;
    float lodBias = 0.0f;           // carried and compared, not applied
    float maxAnisotropy = 1.0f;
    std::uint16_t compareFunc = 0x0200;  // GL_NEVER
    float borderColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float minLod = std::numeric_limits<float>::lowest();
    float maxLod = std::numeric_limits<float>::max();
};

// One row of the sampler filter table.
struct SamplerFilter {
    std::uint32_t minFilter;
    std::uint32_t magFilter;
    std::uint32_t compareMode;
};
inline constexpr std::uint32_t kSamplerFilterCount = 17;
// Rows 0-16; an index past the table gives row 7.
const SamplerFilter& GetSamplerFilter(std::uint32_t index);

}  // namespace kor::render
