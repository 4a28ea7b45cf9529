/*
 * Builds tables of sampler, depth-stencil, raster and blend states from constant rows of GL enums
 * and publishes them through one process-wide pointer. The constructor fills the tables first,
 * derives samplers 7-11 from 3-6 with SetAnisotropy, and only then swaps itself into s_library and
 * deletes the library it replaces. Get hands out the current library, or null when none exists. A
 * library that has a successor must therefore have been made with new, and pointers fetched before
 * the swap are dead after it.
 */
#include "hal/render/RenderStateLibrary.h"

#include <GL/glew.h>

#include <atomic>
#include <iterator>

namespace kor::render {
namespace {

std::atomic<RenderStateLibrary*> s_library{nullptr};

// Rows 0-7 follow the bits of their index: 1 is linear between mip levels, 2 linear magnification,
// 4 linear minification. Index 5 is 4 + 1, so GL_LINEAR_MIPMAP_LINEAR with GL_NEAREST. Row 8 uses
// no mip levels, and rows 9-16 repeat 0-7 with depth comparison. Reordering rows changes what the
// stored filter numbers mean.
constexpr SamplerFilter kSamplerFilters[kSamplerFilterCount] = {
    {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_NONE},
    {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, GL_NONE},
    {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, GL_NONE},
    {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_NONE},
    {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, GL_NONE},
    {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, GL_NONE},
    {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_NONE},
    {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_NONE},
    {GL_LINEAR, GL_LINEAR, GL_NONE},
    {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
    {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
};

// filter is a row of kSamplerFilters, not a GL enum; one wrap mode serves all three axes.
struct SamplerRow {
    std::uint32_t filter;
    std::uint16_t wrap;
};
// Samplers 0-6; 7-11 are the anisotropic copies made by SetAnisotropy.
constexpr SamplerRow kSamplerRows[] = {
    {7, GL_CLAMP_TO_EDGE}, {0, GL_CLAMP_TO_EDGE}, {0, GL_REPEAT}, {7, GL_CLAMP_TO_EDGE},
    {6, GL_CLAMP_TO_EDGE}, {7, GL_REPEAT},        {6, GL_REPEAT},
};

struct DepthStencilRow {
    std::uint16_t depthFunc;
    std::uint8_t depthTest;
    std::uint8_t depthWrite;
    std::uint8_t depthClip;
};
// The array has an explicit size, so a surplus row fails to compile, but raising the count without
// adding a row leaves a zero-filled one unnoticed. The raster and blend tables behave the same
// way.
constexpr DepthStencilRow kDepthStencilRows[RenderStateLibrary::kDepthStencilCount] = {
    {GL_LESS, 1, 1, 1},   {GL_LESS, 1, 1, 0}, {GL_GREATER, 1, 1, 1}, {GL_ALWAYS, 1, 1, 1},
    {GL_LESS, 1, 0, 1},   {GL_LESS, 0, 1, 1}, {GL_LESS, 0, 0, 1},    {GL_LEQUAL, 1, 0, 1},
};

struct RasterRow {
    std::uint16_t polygonMode;
    std::uint16_t cullFace;
    float depthBiasFactor;
    std::uint8_t multisample;
};
// Rows 5, 6 and 7 are rows 3, 0 and 2 with multisample off. A cullFace of 0 names no GL face.
constexpr RasterRow kRasterRows[RenderStateLibrary::kRasterCount] = {
    {GL_FILL, GL_FRONT, 0.0f, 1}, {GL_LINE, GL_FRONT, 0.0f, 1}, {GL_FILL, GL_BACK, 0.0f, 1},
    {GL_FILL, 0, 0.0f, 1},        {GL_FILL, GL_FRONT, -3.25f, 1}, {GL_FILL, 0, 0.0f, 0},
    {GL_FILL, GL_FRONT, 0.0f, 0}, {GL_FILL, GL_BACK, 0.0f, 0},  {GL_FILL, GL_FRONT_AND_BACK, 0.0f, 0},
};

struct BlendRow {
    std::uint16_t srcColour, dstColour, colourOp, srcAlpha, dstAlpha, alphaOp;
    std::uint8_t enable;
    std::uint8_t writeMask;
    std::uint8_t alphaToCoverage;
};
// Rows 1 and 3 are rows 0 and 2 with alpha to coverage. Rows 2 and 6 hold equal values, so either
// index gives the same blending.
constexpr BlendRow kBlendRows[RenderStateLibrary::kBlendCount] = {
    {GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 0, 0xF, 0},
    {GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 0, 0xF, 1},
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1, 0xF, 0},
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1, 0xF, 1},
    {GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD, 1, 0xF, 0},
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1, 0xF, 0},
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1, 0xF, 0},
    {GL_DST_COLOR, GL_ZERO, GL_FUNC_ADD, GL_DST_ALPHA, GL_ZERO, GL_FUNC_ADD, 1, 0x1, 0},
    {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 1, 0x1, 0},
    {GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 0, 0x0, 0},
    {GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 0, 0x7, 0},
    {GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD, 0, 0x1, 0},
    {GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD, 0, 0x2, 0},
    {GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD, 0, 0x4, 0},
    {GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD, 0, 0x8, 0},
    {GL_ONE, GL_ONE, GL_MIN, GL_ONE, GL_ZERO, GL_FUNC_ADD, 1, 0xF, 0},
};

}  // namespace

const SamplerFilter& GetSamplerFilter(std::uint32_t index)
{
    // An index past the table falls back to row 7, linear in every respect and without comparison.
    return kSamplerFilters[index < kSamplerFilterCount ? index : 7];
}

bool DepthStencilState::operator==(const DepthStencilState& other) const
{
    // Compared field by field, so padding bytes cannot make equal states differ; a new field has
    // to be added here too.
    return depthFunc == other.depthFunc && front == other.front && back == other.back &&
           readMask == other.readMask && writeMask == other.writeMask && depthTest == other.depthTest &&
           depthClip == other.depthClip && depthWrite == other.depthWrite && stencilEnable == other.stencilEnable;
}

RenderStateLibrary::RenderStateLibrary()
{
    // The size of kSamplerRows is deduced from its rows, so this ties it to the literal 7 in the
    // loop.
    static_assert(std::size(kSamplerRows) == 7);
    for (int i = 0; i < 7; ++i) {
        SamplerState& sampler = m_samplers[i];
        // Resetting first gives the fields that have no column in the row their default values;
        // the loops below do the same.
        sampler = SamplerState{};
        sampler.filter = kSamplerRows[i].filter;
        sampler.wrapS = sampler.wrapT = sampler.wrapR = kSamplerRows[i].wrap;
    }
    // Has to follow the loop, because it copies samplers 3-6. A level of 1 means no anisotropic
    // filtering.
    SetAnisotropy(1.0f);

    for (int i = 0; i < kDepthStencilCount; ++i) {
        DepthStencilState& state = m_depthStencilStates[i];
        state = DepthStencilState{};
        state.depthFunc = kDepthStencilRows[i].depthFunc;
        state.depthTest = kDepthStencilRows[i].depthTest;
        state.depthWrite = kDepthStencilRows[i].depthWrite;
        state.depthClip = kDepthStencilRows[i].depthClip;
    }
    for (int i = 0; i < kRasterCount; ++i) {
        RasterState& state = m_rasterStates[i];
        state = RasterState{};
        state.polygonMode = kRasterRows[i].polygonMode;
        state.cullFace = kRasterRows[i].cullFace;
        state.depthBiasFactor = kRasterRows[i].depthBiasFactor;
        state.multisample = kRasterRows[i].multisample;
    }
    for (int i = 0; i < kBlendCount; ++i) {
        const BlendRow& row = kBlendRows[i];
        BlendState& state = m_blendStates[i];
        state = BlendState{};
        state.alphaToCoverage = row.alphaToCoverage;
        // Only target 0 comes from the row; the other targets keep the defaults of BlendState.
        RenderTargetBlend& target = state.targets[0];
        target.srcColour = row.srcColour;
        target.dstColour = row.dstColour;
        target.colourOp = row.colourOp;
        target.srcAlpha = row.srcAlpha;
        target.dstAlpha = row.dstAlpha;
        target.alphaOp = row.alphaOp;
        target.enable = row.enable;
        target.writeMask = row.writeMask;
    }

    // Published last, so a thread that gets the pointer sees filled tables.
    RenderStateLibrary* previous = s_library.exchange(this);
    delete previous;
}

RenderStateLibrary::~RenderStateLibrary()
{
    // The pointer is cleared only if it still names this library. When a successor deletes this
    // one, s_library already holds the successor and stays as it is. The local copy is needed
    // because the exchange takes its expected value by reference.
    RenderStateLibrary* self = this;
    s_library.compare_exchange_strong(self, nullptr);
}

RenderStateLibrary* RenderStateLibrary::Get() { return s_library.load(std::memory_order_acquire); }

std::mutex& RenderStateLibrary::GetMutex()
{
    // Shared by successive libraries, so it survives a replacement. The constructor and
    // SetAnisotropy do not lock it themselves.
    static std::mutex mutex;
    return mutex;
}

void RenderStateLibrary::SetAnisotropy(float level)
{
    // Samplers 7 and 8 both copy 3, then 9, 10 and 11 copy 4, 5 and 6. With level 8, sampler 10
    // becomes sampler 5 (filter 7, GL_REPEAT) with maxAnisotropy 8. The sources lie below 7 and
    // are not overwritten, so a later call replaces the level cleanly.
    constexpr int kSources[] = {3, 3, 4, 5, 6};
    for (int i = 0; i < 5; ++i) {
        m_samplers[7 + i] = m_samplers[kSources[i]];
        m_samplers[7 + i].maxAnisotropy = level;
    }
}

}  // namespace kor::render
