#pragma once

#include "graphics/view/postprocess/PostProcessController.h"

#include <array>
#include <cstdint>

namespace kor::render {
class ShaderProgram_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

// Blurs what lies well in front of and well behind a focal distance: a two-channel focus map (near
// and far blur amounts) from the depth, softened with the Kawase filter, near and far blurs of the
// scene at reduced resolution, and a composite of the sharp scene with both by the focus map.
// Reports not enabled without its composite program or with both blurs off. Main thread.
class DepthOfFieldEffect final : public PostProcessEffect {
public:
    static constexpr std::uint32_t kBlockSize = 96;

    // The "DOF" block as the shaders lay it out.
    struct Block {
        float focusSize[2];
        float pad0[2];
        float bokehParams[4];
        float focalPoint;
        float pad1[3];
        float dofParams[4];
        float nan;
        float pad2[3];
        float zBufferParams[4];
    };

    DepthOfFieldEffect();
    ~DepthOfFieldEffect() override;

    const char* GetName() const override { return "depth of field"; }
    bool IsEnabled() const override;
    bool CreateResources() override;
    void ReleaseResources() override;
    std::uint32_t GetInputFlags() const override;
    void ApplySettings(const PostProcessSettings& record) override { m_parameters = DepthOfFieldParameters::From(record); }
    void Render(render::RenderContext& context, render::RenderTarget_OGL* destination, render::Texture_OGL* source,
                render::Texture_OGL* depth, const render::Viewport& viewport, ViewRenderTargets* viewTargets,
                PostProcessController& controller) override;

    const DepthOfFieldParameters& GetParameters() const { return m_parameters; }
    // The block for the parameters, a focus map of focusWidth x focusHeight and a projection
    // (16 floats in their stored order).
    static Block MakeBlock(const DepthOfFieldParameters& parameters, std::int32_t focusWidth,
                           std::int32_t focusHeight, const float* projection);
    // The level a blur reads after the half-resolution adjustment: 0 the render's source, n the
    // scene downsample level n - 1.
    static std::int32_t BlurSourceLevel(std::int32_t level, bool halfResolution);

    // While either is set the four targets stay held after a draw (for inspection).
    bool m_keepTargets = false;
    bool m_keepTargetsForCapture = false;
    // The targets of the last draw while kept: far blur, near blur, focus map, softened focus map.
    render::RenderTarget_OGL* GetTarget(std::size_t index) const { return m_targets[index].Get(); }

private:
    enum Program { Program_Composite, Program_Focus, Program_Filter, Program_NearBlur, Program_FarBlur, Program_Count };
    enum Target { Target_Far, Target_Near, Target_Focus1, Target_Focus2, Target_Count };

    DepthOfFieldParameters m_parameters;
    std::array<kor::shared_ptr<render::ShaderProgram_OGL>, Program_Count> m_programs;
    std::array<kor::shared_ptr<render::RenderTarget_OGL>, Target_Count> m_targets;
    kor::shared_ptr<render::VertexLayout> m_layout;
    render::VertexInputState m_vertexInput;
};

}  // namespace kor::graphics
