#pragma once

#include "core/SharedPtr.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/state/DrawState.h"

#include <array>
#include <cstdint>
#include <span>

namespace kor::render {
class QuadGeometry;
class RenderContext;
class RenderTarget_OGL;
class RenderTargetPool;
class ShaderProgram_OGL;
class Texture_OGL;
class VertexLayout;
struct SamplerState;
}  // namespace kor::render

// The blurs of the post-processing controller: a separable 13-tap Gaussian, the Kawase blur and
// dual filtering. Each draws from a source texture into a destination target through temporaries
// of the render-target pool, handed back at the end of the call; a temporary the pool cannot
// deliver leaves the destination as it was. Main thread.
namespace kor::graphics {

// The state every blur draws with: the pool (not owned), the controller's quad (not owned), the
// layout and vertex input of its programs and the constant cache (aged after every presented frame
// where a render device exists).
class PostProcessBlurBase : public render::DeviceListener {
public:
    PostProcessBlurBase(render::RenderTargetPool* pool, render::QuadGeometry* quad);
    ~PostProcessBlurBase() override;
    PostProcessBlurBase(const PostProcessBlurBase&) = delete;
    PostProcessBlurBase& operator=(const PostProcessBlurBase&) = delete;

    virtual bool CreateResources() = 0;
    virtual void ReleaseResources();
    void OnFramePresented() override { m_constants.Age(); }
    std::uint32_t GetBlockSize() const { return m_blockSize; }

protected:
    render::RenderTargetPool* m_pool;
    render::QuadGeometry* m_quad;
    kor::shared_ptr<render::VertexLayout> m_layout;
    render::VertexInputState m_vertexInput;
    kor::ContentHashCache m_constants;
    std::uint32_t m_blockSize = 0;
};

// Two draws of 13 taps per pass: horizontal into "GaussianBlurRT", vertical into the destination.
class GaussianBlur final : public PostProcessBlurBase {
public:
    static constexpr std::size_t kTaps = 13;
    // (x offset, y offset, weight, 1) per tap.
    using Kernel = std::array<std::array<float, 4>, kTaps>;

    using PostProcessBlurBase::PostProcessBlurBase;
    ~GaussianBlur() override;

    // True when the 2-D program exists; the texture-array program is built where the device has
    // texture arrays.
    bool CreateResources() override;
    void ReleaseResources() override;
    // passes below 1 count as 1. slice: the layer of a texture-array source read by the first pass,
    // or -1.
    void Render(render::RenderContext& context, render::RenderTarget_OGL* destination, render::Texture_OGL* source,
                float sigma, std::int32_t passes, std::int32_t slice);

    // Taps at whole-texel steps -6..+6 of an image width x height (one of them 0), weights
    // normalised; sigma 0 gives 1/13 each.
    static Kernel ComputeKernel(std::int32_t width, std::int32_t height, float sigma);
    bool HasArrayProgram() const { return bool(m_arrayProgram); }

private:
    kor::shared_ptr<render::ShaderProgram_OGL> m_program;
    kor::shared_ptr<render::ShaderProgram_OGL> m_arrayProgram;
};

// The normal distribution's density at x; 1 for sigma 0.
float GaussianWeight(float x, float sigma);

// 2 to 10 full-size draws of four bilinear taps, ping-ponging between the destination and
// "KawaseBlurRT" so that the last pass lands in the destination.
class KawaseBlur final : public PostProcessBlurBase {
public:
    // One quality's iteration values (count of them = passes).
    struct Iterations {
        std::int32_t passes;
        std::array<std::int32_t, 10> values;
    };

    using PostProcessBlurBase::PostProcessBlurBase;
    ~KawaseBlur() override;

    bool CreateResources() override;
    void ReleaseResources() override;
    // False (nothing drawn) when the program is missing, the source is a texture array (there is
    // no array program; logged once) or the temporary cannot be had.
    bool Render(render::RenderContext& context, render::RenderTarget_OGL* destination, render::Texture_OGL* source,
                std::int32_t quality);
    // The same with a caller's program, whose "KawaseBlur" block is bound to bindingPoint; textures
    // the caller needs besides "sSourceTex" come in extra (units 1 and up in their order), and a
    // caller's own block (bound at 0 when bindingPoint is not 0) in extraBlock.
    struct ExtraTexture {
        const char* samplerName;
        render::Texture_OGL* texture;
        const render::SamplerState* sampler;  // null: the texture's own
    };
    bool RenderWithProgram(render::RenderContext& context, render::RenderTarget_OGL* destination,
                           render::Texture_OGL* source, std::int32_t quality, render::ShaderProgram_OGL* program,
                           std::uint32_t bindingPoint, std::span<const ExtraTexture> extra = {},
                           kor::ContentHashCache* extraBlockCache = nullptr, const char* extraBlockName = nullptr,
                           const void* extraBlock = nullptr, std::uint32_t extraBlockSize = 0);

    // The quality's passes and iteration values; qualities outside 1 to 5 are quality 0.
    static const Iterations& IterationsOf(std::int32_t quality);
    // Pass i of n: which of source, destination and temporary is read and which target is written.
    struct PingPong {
        render::Texture_OGL* read;
        render::RenderTarget_OGL* write;
    };
    static PingPong SelectPingPong(render::Texture_OGL* source, render::RenderTarget_OGL* destination,
                                   render::RenderTarget_OGL* temporary, std::int32_t pass, std::int32_t passes);
    render::ShaderProgram_OGL* GetProgram() const { return m_program.Get(); }

private:
    kor::shared_ptr<render::ShaderProgram_OGL> m_program;
    bool m_arrayRejectLogged = false;
};

// A chain of half-size levels ("DualFilteringBlurFilterRT"): downsampled one by one, then
// upsampled back into the destination. Costs 2 x levels draws at falling resolutions.
class DualFilteringBlur final : public PostProcessBlurBase {
public:
    static constexpr std::int32_t kMaxLevels = 5;

    using PostProcessBlurBase::PostProcessBlurBase;
    ~DualFilteringBlur() override;

    bool CreateResources() override;
    void ReleaseResources() override;
    void Render(render::RenderContext& context, render::RenderTarget_OGL* destination, render::Texture_OGL* source,
                std::int32_t passes);

    // How many levels a destination of width x height gets for passes: passes + 1 (passes within
    // 0 to 4), fewer where a level would fall below 1 x 1.
    static std::int32_t LevelCount(std::int32_t width, std::int32_t height, std::int32_t passes);

private:
    kor::shared_ptr<render::ShaderProgram_OGL> m_downsample;
    kor::shared_ptr<render::ShaderProgram_OGL> m_upsample;
};

}  // namespace kor::graphics
