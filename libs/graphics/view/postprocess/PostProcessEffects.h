#pragma once

#include "graphics/view/postprocess/DepthOfFieldEffect.h"
#include "graphics/view/postprocess/EquirectangularCapture.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/postprocess/ToneMapBloomEffect.h"

namespace kor::graphics {

// The effects the renderer sets up: tone mapping, depth of field and the equirectangular projection
// in their own files; FXAA and outline-and-shadow keep the settings they are given but have no
// programs yet, so they report not enabled and the chain passes the picture through.
class PostProcessStandInEffect : public PostProcessEffect {
public:
    using PostProcessEffect::PostProcessEffect;
    bool IsEnabled() const override { return false; }
    bool CreateResources() override { return true; }
    void Render(render::RenderContext&, render::RenderTarget_OGL*, render::Texture_OGL*, render::Texture_OGL*,
                const render::Viewport&, ViewRenderTargets*, PostProcessController&) override
    {
    }
};

class FxaaEffect final : public PostProcessStandInEffect {
public:
    FxaaEffect() : PostProcessStandInEffect(PostProcessKind_Fxaa, 0) {}
    const char* GetName() const override { return "FXAA"; }
    void ApplySettings(const PostProcessSettings& record) override { m_preset = record.fxaaPreset; }
    std::int32_t GetPreset() const { return m_preset; }

private:
    std::int32_t m_preset = 1;
};

class OutlineAndShadowEffect final : public PostProcessStandInEffect {
public:
    OutlineAndShadowEffect() : PostProcessStandInEffect(PostProcessKind_OutlineAndShadow, 0) {}
    const char* GetName() const override { return "outline and shadow"; }
    void ApplySettings(const PostProcessSettings& record) override
    {
        m_outlineSteps = record.outlineSteps;
        m_stepWidth = record.stepWidth;
        m_shadowColour = record.shadowColour;
    }
    std::int32_t m_outlineSteps = 0;
    std::int32_t m_stepWidth = 1;
    std::uint32_t m_shadowColour = 0;
};

}  // namespace kor::graphics
