#pragma once

#include "graphics/view/postprocess/PostProcessController.h"

#include <cstdint>

namespace kor::render {
class ShaderProgram_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

// Anti-aliases the tone-mapped picture in one full-screen draw of "FXAA.fs" at a quality preset
// (0-3: edge searches of presets 10, 15, 25 and 39). The program is built again only when the
// preset changes; the program cache keeps the earlier ones. Main thread.
class FxaaEffect final : public PostProcessEffect {
public:
    static constexpr std::uint32_t kBlockSize = 32;
    static constexpr float kSubpix = 0.75f;
    static constexpr float kEdgeThreshold = 0.166f;
    static constexpr float kEdgeThresholdMin = 0.0833f;
    // The preset before any program was built.
    static constexpr std::int32_t kNoPreset = 4;

    FxaaEffect();
    ~FxaaEffect() override;

    const char* GetName() const override { return "FXAA"; }
    // Switched on and a program built: a failed preset build leaves the picture as it is.
    bool IsEnabled() const override;
    // Builds preset 1; true when its program exists (or there is no device to build on yet).
    bool CreateResources() override;
    void ReleaseResources() override;
    void ApplySettings(const PostProcessSettings& record) override { SetPreset(record.fxaaPreset); }
    void Render(render::RenderContext& context, render::RenderTarget_OGL* destination, render::Texture_OGL* source,
                render::Texture_OGL* depth, const render::Viewport& viewport, ViewRenderTargets* viewTargets,
                PostProcessController& controller) override;

    // Builds the program of preset unless it is the current one; the preset is current after.
    void SetPreset(std::int32_t preset);
    std::int32_t GetPreset() const { return m_preset; }
    render::ShaderProgram_OGL* GetProgram() const { return m_program.Get(); }
    // Program builds asked for so far (a failed one counts).
    std::uint32_t GetProgramBuilds() const { return m_builds; }

private:
    std::int32_t m_preset = kNoPreset;
    kor::shared_ptr<render::ShaderProgram_OGL> m_program;
    kor::shared_ptr<render::VertexLayout> m_layout;
    render::VertexInputState m_vertexInput;
    std::uint32_t m_builds = 0;
};

}  // namespace kor::graphics
