#pragma once

#include "core/SharedPtr.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/state/DrawState.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace kor::render {
class QuadGeometry;
class RenderContext;
class RenderTarget_OGL;
class ShaderProgram_OGL;
class Texture_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class DualFilteringBlur;
class GaussianBlur;
class KawaseBlur;
class LuminanceAdaptation;

// Keeps the bright parts of the scene for bloom: pixels whose luminance is above the threshold,
// each channel clamped to the maximum auto-exposure value; black (alpha 1) elsewhere. The program
// is built on first use and again when the tone-map operator changes. Main thread.
class BrightPass final : public render::DeviceListener {
public:
    static constexpr std::uint32_t kBlockSize = 32;

    explicit BrightPass(render::QuadGeometry* quad);
    ~BrightPass() override;
    BrightPass(const BrightPass&) = delete;
    BrightPass& operator=(const BrightPass&) = delete;

    void OnFramePresented() override { m_constants.Age(); }
    // Draws source into the whole of target. The exposure values are the controller's transitions
    // now; encoding: how the luminance targets of the controller store their values.
    void Render(render::RenderContext& context, render::RenderTarget_OGL* target, render::Texture_OGL* source,
                std::int32_t toneMapOperator, const PostProcessController& controller, float whiteLuminance,
                float brightnessThreshold, LuminanceEncoding encoding);
    void ReleaseResources();

    // How many times the program was built (a failed build counts).
    std::uint32_t GetBuildCount() const { return m_builds; }
    bool HasProgram() const { return bool(m_program); }

private:
    render::QuadGeometry* m_quad;
    kor::shared_ptr<render::ShaderProgram_OGL> m_program;
    kor::ContentHashCache m_constants;
    kor::shared_ptr<render::VertexLayout> m_layout;
    render::VertexInputState m_vertexInput;
    std::int32_t m_operator = -1;
    std::uint32_t m_builds = 0;
};

// Fills a chain of depth-only targets, each level the minimum or maximum of the 2 x 2 blocks of
// the level before (the first reads the source depth). Main thread.
class DepthMinMaxDownsample {
public:
    static constexpr std::uint32_t kBlockSize = 48;

    explicit DepthMinMaxDownsample(render::QuadGeometry* quad);
    ~DepthMinMaxDownsample();
    DepthMinMaxDownsample(const DepthMinMaxDownsample&) = delete;
    DepthMinMaxDownsample& operator=(const DepthMinMaxDownsample&) = delete;

    // msaa: the source is multisampled (sample 0 of four texels around each output texel). False
    // when a program does not build.
    bool CreateResources(bool msaa);
    void ReleaseResources();
    // Draws min(chain size, maxLevels) levels; empty levels end the chain.
    void Render(render::RenderContext& context, std::span<const kor::shared_ptr<render::RenderTarget_OGL>> chain,
                render::Texture_OGL* sourceDepth, std::size_t maxLevels, bool maximum);
    void AgeConstants() { m_constants.Age(); }

private:
    render::QuadGeometry* m_quad;
    std::array<kor::shared_ptr<render::ShaderProgram_OGL>, 2> m_programs;  // minimum, maximum
    kor::ContentHashCache m_constants;
    kor::shared_ptr<render::VertexLayout> m_layout;
    render::VertexInputState m_vertexInput;
};

// Fills min(chain size, maxLevels) levels of a colour chain with bilinear copies, each level from
// the one before (the first from source). Empty levels are skipped.
void RenderDownsampleChain(render::QuadGeometry& quad, render::RenderContext& context,
                           std::span<const kor::shared_ptr<render::RenderTarget_OGL>> chain,
                           render::Texture_OGL* source, std::size_t maxLevels);

// The shared passes of the controller: the scene downsample, the depth chains and the luminance
// adaptation (compute where the device allows and it can be made, else fragment, else none).
class PostProcessSharedPasses final : public PostProcessChainPasses {
public:
    explicit PostProcessSharedPasses(render::RenderTargetPool* pool);
    ~PostProcessSharedPasses() override;

    // Makes the quad, the depth programs, the blurs and the adaptation object. False when the depth
    // or blur programs do not build; a missing adaptation object is not a failure (tone mapping
    // stays off).
    bool CreateResources();
    void ReleaseResources();

    void Downsample(render::RenderContext& context, render::Texture_OGL* source,
                    const std::array<kor::shared_ptr<render::RenderTarget_OGL>, 2>& chain) override;
    void DepthDownsample(render::RenderContext& context, render::Texture_OGL* depth,
                         const std::array<kor::shared_ptr<render::RenderTarget_OGL>, 2>& chain,
                         bool minimum) override;
    void Adapt(render::RenderContext& context, render::Texture_OGL* quarter, float frameSeconds,
               float speed) override;

    LuminanceAdaptation* GetLuminanceAdaptation() const { return m_luminance.get(); }
    BrightPass* GetBrightPass() const { return m_brightPass.get(); }
    render::QuadGeometry* GetQuad() const { return m_quad.get(); }
    GaussianBlur* GetGaussianBlur() const { return m_gaussian.get(); }
    KawaseBlur* GetKawaseBlur() const { return m_kawase.get(); }
    DualFilteringBlur* GetDualFilteringBlur() const { return m_dualFiltering.get(); }

private:
    render::RenderTargetPool* m_pool;
    std::unique_ptr<render::QuadGeometry> m_quad;
    std::unique_ptr<DepthMinMaxDownsample> m_depth;
    std::unique_ptr<BrightPass> m_brightPass;
    std::unique_ptr<GaussianBlur> m_gaussian;
    std::unique_ptr<KawaseBlur> m_kawase;
    std::unique_ptr<DualFilteringBlur> m_dualFiltering;
    std::unique_ptr<LuminanceAdaptation> m_luminance;
    bool m_adaptationLogged = false;
};

// The adaptation object the device allows: compute when it has compute shaders, is not of the
// Imagination family and the object's resources can be made, else fragment, else none.
std::unique_ptr<LuminanceAdaptation> CreateLuminanceAdaptation(render::RenderTargetPool* pool,
                                                               render::QuadGeometry* quad);

}  // namespace kor::graphics
