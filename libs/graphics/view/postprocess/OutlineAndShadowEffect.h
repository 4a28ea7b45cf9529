#pragma once

#include "graphics/view/postprocess/PostProcessController.h"

#include <cstdint>
#include <vector>

namespace kor::render {
class ShaderProgram_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

// Grows outline rings and a one-sided drop shadow around the opaque parts of a picture with a
// transparent background and makes its alpha binary: S x W outline passes (the first W in
// 0xFF000002, later ones white), then W shadow passes in the shadow colour when there is one, then
// the final pass. The passes alternate between the destination and one pooled temporary so that
// the last lands in the destination. Main thread.
class OutlineAndShadowEffect final : public PostProcessEffect {
public:
    static constexpr std::uint32_t kBlockSize = 48;
    static constexpr std::int32_t kShadowPassFlag = 1;  // grows only towards +u, -v
    static constexpr std::int32_t kFinalPassFlag = 2;   // alpha made binary
    static constexpr std::uint32_t kFirstRingColour = 0xFF000002u;
    static constexpr std::uint32_t kLaterRingColour = 0xFFFFFFFFu;

    // One pass as Render drew it.
    struct Pass {
        bool toDestination = false;
        std::uint32_t colour = 0;  // 0xAARRGGBB
        std::int32_t flags = 0;
    };

    OutlineAndShadowEffect();
    ~OutlineAndShadowEffect() override;

    const char* GetName() const override { return "outline and shadow"; }
    bool CreateResources() override;
    void ReleaseResources() override;
    void ApplySettings(const PostProcessSettings& record) override;
    void Render(render::RenderContext& context, render::RenderTarget_OGL* destination, render::Texture_OGL* source,
                render::Texture_OGL* depth, const render::Viewport& viewport, ViewRenderTargets* viewTargets,
                PostProcessController& controller) override;

    // The passes of the values now, in order.
    std::vector<Pass> PlanPasses() const;
    // The passes the last Render drew.
    const std::vector<Pass>& GetLastPasses() const { return m_lastPasses; }
    render::ShaderProgram_OGL* GetProgram() const { return m_program.Get(); }

    // Copied from the settings record by ApplySettings. A step width below 1 counts as 1, so that
    // the picture is always written.
    std::int32_t m_outlineSteps = 0;
    std::int32_t m_stepWidth = 1;
    std::uint32_t m_shadowColour = 0;

private:
    kor::shared_ptr<render::ShaderProgram_OGL> m_program;
    kor::shared_ptr<render::VertexLayout> m_layout;
    render::VertexInputState m_vertexInput;
    std::vector<Pass> m_lastPasses;
};

}  // namespace kor::graphics
