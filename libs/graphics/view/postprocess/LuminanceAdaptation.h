#pragma once

#include "core/SharedPtr.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/state/DrawState.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace kor::render {
class QuadGeometry;
class RenderContext;
class RenderTarget_OGL;
class RenderTargetPool;
class ShaderProgram_OGL;
class Texture_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class ViewRenderTargets;

// The stage constants a luminance target is made for.
inline constexpr std::uint32_t kLuminanceComputeStage = 0x91B9;
inline constexpr std::uint32_t kLuminanceFragmentStage = 0x8B30;
// The lowest luminance any measurement or adaptation gives.
inline constexpr float kLuminanceFloor = 0.00001f;

// The first target of the luminance formats the device can render (R16F, R32F; for the fragment
// stage also RGBA16F, then RGBA8) with the encoding its format takes; an empty handle and Float
// when none can be made.
std::pair<kor::shared_ptr<render::RenderTarget_OGL>, LuminanceEncoding>
CreateLuminanceTarget(render::RenderTargetPool& pool, const std::string& name, std::int32_t width,
                      std::int32_t height, std::uint32_t stage);

// 1 / speed as the shaders take it: 0 stands for a speed of 0 or below (the value is held) so that
// no infinity or NaN reaches a program.
float ExposureSpeedMultiplier(float speed);
// One adaptation step on the CPU, as the programs compute it: average A, previous P, time step dt
// in seconds and the multiplier above.
float AdaptLuminanceStep(float average, float previous, float timeDelta, float exposureSpeedMul);
// Sixteen offsets of a 4 x 4 box (eight vec4) for a level of width x height, rows from the top.
std::array<float, 32> ComputeLogLuminanceOffsets4x4(std::int32_t width, std::int32_t height);

// Measures the scene's average luminance into a 1 x 1 target and moves an adapted luminance
// towards it over time, as the eye adapts. Registers with the render device (when there is one)
// so that its uniform caches age every frame. Main thread.
class LuminanceAdaptation : public render::DeviceListener {
public:
    // pool: the renderer's target pool; quad: the controller's full-screen quad (neither owned).
    LuminanceAdaptation(render::RenderTargetPool* pool, render::QuadGeometry* quad);
    ~LuminanceAdaptation() override;
    LuminanceAdaptation(const LuminanceAdaptation&) = delete;
    LuminanceAdaptation& operator=(const LuminanceAdaptation&) = delete;

    // Makes the targets and programs. False when a target cannot be had; what was made is released
    // again. A program that does not build also gives false.
    virtual bool CreateResources() = 0;
    // Targets, programs and uniform caches go.
    virtual void ReleaseResources() = 0;
    // The luminance targets go back to the pool.
    virtual void ReleaseTargets() = 0;
    // One measurement of source and one adaptation step. timeDelta 0 or exposureSpeed 0 hold the
    // adapted value. viewTargets: a view's own average and adapted pair, made on first use, in
    // place of the object's (the controller passes null).
    virtual void Adapt(render::RenderContext& context, render::Texture_OGL* source, float timeDelta,
                       float exposureSpeed, ViewRenderTargets* viewTargets) = 0;
    virtual render::Texture_OGL* GetAverageLuminanceTexture() const = 0;
    // The adapted value the last Adapt wrote.
    virtual render::Texture_OGL* GetAdaptedLuminanceTexture() const = 0;
    // "compute" or "fragment".
    virtual const char* GetVariantName() const = 0;

    LuminanceEncoding GetEncoding() const { return m_encoding; }
    // The format code of the luminance targets (0 before they exist).
    std::int32_t GetTargetFormat() const { return m_targetFormat; }
    // The texture of the adapted pair that holds the value before the last Adapt.
    render::Texture_OGL* GetPreviousAdaptedLuminanceTexture() const;
    // Makes a view's own average and adapted pair ("View_AvgLum1x1RT", "View_AdaptedLum0RT",
    // "View_AdaptedLum1RT", single-channel float) unless it has them. False when they cannot be made
    // (nothing is stored then).
    bool EnsureViewTargets(ViewRenderTargets& viewTargets);

protected:
    // The targets one Adapt reads and writes.
    struct AdaptationSlots {
        render::RenderTarget_OGL* output = nullptr;
        render::RenderTarget_OGL* previous = nullptr;
        render::RenderTarget_OGL* average = nullptr;
    };
    // Swaps the adapted pair (the object's, or the view's when viewTargets is given) and clears
    // both to 1.0 when they were just made. False when a view's targets cannot be had.
    bool StartAdaptation(render::RenderContext& context, ViewRenderTargets* viewTargets,
                         render::RenderTarget_OGL* ownAverage, AdaptationSlots& slots);
    // The pair's textures after StartAdaptation: written now, and the one to read the previous from.
    render::Texture_OGL* OutputTexture() const;
    render::Texture_OGL* PreviousTexture() const;
    void ReleaseTarget(kor::shared_ptr<render::RenderTarget_OGL>& target);

    render::RenderTargetPool* m_pool;
    render::QuadGeometry* m_quad;
    LuminanceEncoding m_encoding = LuminanceEncoding_Float;
    std::int32_t m_targetFormat = 0;
    bool m_targetsNeedClearing = false;
    // "AdaptedLum0RT" (written by the last Adapt) and "AdaptedLum1RT".
    std::array<kor::shared_ptr<render::RenderTarget_OGL>, 2> m_adapted;
};

// Five draws: a 3 x 3 log-luminance pass to 64 x 64, two 4 x 4 mean passes to 16 x 16 and 4 x 4,
// an exp pass to the 1 x 1 average, and the adaptation draw.
class FragmentLuminanceAdaptation final : public LuminanceAdaptation {
public:
    static constexpr std::size_t kLevels = 4;

    using LuminanceAdaptation::LuminanceAdaptation;
    ~FragmentLuminanceAdaptation() override;

    bool CreateResources() override;
    void ReleaseResources() override;
    void ReleaseTargets() override;
    void Adapt(render::RenderContext& context, render::Texture_OGL* source, float timeDelta, float exposureSpeed,
               ViewRenderTargets* viewTargets) override;
    render::Texture_OGL* GetAverageLuminanceTexture() const override;
    render::Texture_OGL* GetAdaptedLuminanceTexture() const override { return OutputTexture(); }
    const char* GetVariantName() const override { return "fragment"; }
    void OnFramePresented() override;

    // The size of level i (64, 16, 4, 1).
    static std::int32_t LevelSize(std::size_t level);
    render::Texture_OGL* GetLevelTexture(std::size_t level) const;

private:
    enum Program : std::size_t { Program_Log3x3, Program_Log4x4, Program_Exp4x4, Program_Adapt, Program_Count };
    void DrawLevel(render::RenderContext& context, Program program, render::RenderTarget_OGL* target,
                   render::Texture_OGL* source, const char* samplerName, const void* constants,
                   std::uint32_t constantsSize);

    std::array<kor::shared_ptr<render::RenderTarget_OGL>, kLevels> m_levels;
    std::array<kor::shared_ptr<render::ShaderProgram_OGL>, Program_Count> m_programs;
    std::array<kor::ContentHashCache, Program_Count> m_constants;
    kor::shared_ptr<render::VertexLayout> m_layout;
    render::VertexInputState m_vertexInput;
};

// Two dispatches: 64 groups reduce 64 x 64 sample points of the source to 8 x 8 mean logs, then
// one group of 2 x 2 threads makes the average and the adaptation step.
class ComputeLuminanceAdaptation final : public LuminanceAdaptation {
public:
    using LuminanceAdaptation::LuminanceAdaptation;
    ~ComputeLuminanceAdaptation() override;

    bool CreateResources() override;
    void ReleaseResources() override;
    void ReleaseTargets() override;
    void Adapt(render::RenderContext& context, render::Texture_OGL* source, float timeDelta, float exposureSpeed,
               ViewRenderTargets* viewTargets) override;
    render::Texture_OGL* GetAverageLuminanceTexture() const override;
    render::Texture_OGL* GetAdaptedLuminanceTexture() const override { return OutputTexture(); }
    const char* GetVariantName() const override { return "compute"; }
    void OnFramePresented() override { m_constants.Age(); }

    render::Texture_OGL* GetBlockTexture() const;

private:
    kor::shared_ptr<render::RenderTarget_OGL> m_blocks;   // "AvgLumRT8x8"
    kor::shared_ptr<render::RenderTarget_OGL> m_average;  // "AvgLumRT1x1"
    std::array<kor::shared_ptr<render::ShaderProgram_OGL>, 2> m_programs;
    kor::ContentHashCache m_constants;
};

}  // namespace kor::graphics
