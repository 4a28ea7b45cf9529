#pragma once

#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace kor::render {
class ShaderProgram_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

// Maps the scene's high-dynamic-range colour to display colour in one full-screen draw: bloom (the
// bright pass of the scene, blurred) added, the tone-map operator applied with the adapted
// luminance, sRGB encoding and up to three colour-remap tables. Each combination of switches is a
// program variant, built on first need and cached. Main thread.
class ToneMapBloomEffect final : public PostProcessEffect {
public:
    static constexpr std::uint32_t kBlockSize = 48;
    static constexpr std::int32_t kIdentitySize = 16;

    // The switches a program variant is built for.
    struct VariantKey {
        bool bloom = false;
        bool toneMapping = false;
        bool outputSrgb = false;
        std::int32_t toneMapOperator = 0;
        bool colourCorrection = false;
        std::int32_t remapCount = 1;
        static VariantKey Of(const ToneMapSettings& settings, std::int32_t remapCount);
        std::uint64_t Packed() const;
        bool operator==(const VariantKey&) const = default;
    };

    // encoding: how the controller's luminance targets store their values.
    explicit ToneMapBloomEffect(LuminanceEncoding encoding = LuminanceEncoding_Float);
    ~ToneMapBloomEffect() override;

    const char* GetName() const override { return "tone mapping"; }
    // Switched on and the program of the current settings built: an effect without one passes the
    // picture on rather than drawing nothing.
    bool IsEnabled() const override;
    bool CreateResources() override;
    void ReleaseResources() override;
    std::uint32_t GetInputFlags() const override;
    void ApplySettings(const PostProcessSettings& record) override;
    void Render(render::RenderContext& context, render::RenderTarget_OGL* destination, render::Texture_OGL* source,
                render::Texture_OGL* depth, const render::Viewport& viewport, ViewRenderTargets* viewTargets,
                PostProcessController& controller) override;

    // Builds (or finds) the program of settings with remapCount remaps; false when it does not build.
    bool BuildVariant(const ToneMapSettings& settings, std::int32_t remapCount);
    // The fragment text of a variant (after the stage header).
    static std::string BuildVariantText(const VariantKey& key, LuminanceEncoding encoding, bool volumeTextures);
    // The identity table's texels: 16 x 16 x 16 (x = r, y = g, z = b) or, flat, 256 x 16 (x = 16 b + r,
    // y = g); the same bytes in both layouts.
    static std::array<std::uint8_t, 16384> IdentityTexels(bool volume);

    const ToneMapSettings& GetSettings() const { return m_settings; }
    std::size_t GetVariantCount() const { return m_variants.size(); }
    std::uint32_t GetVariantBuilds() const { return m_variantBuilds; }
    render::Texture_OGL* GetIdentityTable() const { return m_identity.Get(); }
    render::RenderTarget_OGL* GetBlurTarget() const { return m_blurTarget.Get(); }
    LuminanceEncoding GetEncoding() const { return m_encoding; }
    // The weightings of the last draw with colour correction.
    const std::array<float, 4>& GetWeightings() const { return m_weightings; }

    // When set, every active remap slot reads the identity table.
    bool m_identityRemaps = false;

private:
    render::ShaderProgram_OGL* CurrentProgram() const;
    // Bright pass and blur into m_blurTarget; false when bloom was skipped.
    bool RenderBloom(render::RenderContext& context, render::Texture_OGL* source, PostProcessController& controller);

    ToneMapSettings m_settings;
    std::array<float, 4> m_weightings{1.0f, 0.0f, 0.0f, 0.0f};
    LuminanceEncoding m_encoding;
    render::RenderTargetPool* m_pool = nullptr;
    kor::shared_ptr<render::RenderTarget_OGL> m_brightTarget;
    kor::shared_ptr<render::RenderTarget_OGL> m_blurTarget;
    kor::shared_ptr<render::Texture_OGL> m_identity;
    kor::shared_ptr<render::Texture_OGL> m_noBloom;  // 1 x 1 black, read while bloom has no target
    std::unordered_map<std::uint64_t, kor::shared_ptr<render::ShaderProgram_OGL>> m_variants;
    std::uint32_t m_variantBuilds = 0;
    kor::shared_ptr<render::VertexLayout> m_layout;
    render::VertexInputState m_vertexInput;
};

}  // namespace kor::graphics
