#pragma once

#include "graphics/shaders/FeatureMask.h"
#include "graphics/view/FullscreenQuadPass.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/state/DrawState.h"

#include <functional>
#include <utility>

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics {

class ShaderManager;

// The 48 bytes of viewport constants the full-screen programs read ("ViewportLookupScale").
struct ViewportLookupBlock {
    float values[12] = {};
    bool operator==(const ViewportLookupBlock&) const = default;
};

// How the pass reaches the viewport-constant feature's effect of a registry: read its block, put
// a block back (uploading it again), and set it for a viewport of a texture size. The renderer
// fills these for its effect; a pass without them leaves the constants alone.
struct ViewportLookupAccess {
    std::function<bool(EffectRegistry&, ViewportLookupBlock&)> read;
    std::function<void(EffectRegistry&, const ViewportLookupBlock&)> restore;
    std::function<void(EffectRegistry&, const render::Viewport&, float width, float height)> set;
};

// Reduces a scene depth texture to the small occlusion image a scene pass reads back: one quad
// into whatever target the caller bound, each output texel the farthest of five depth taps,
// inverted (float outputs) or packed two to a texel (8-bit outputs). Main thread.
class DepthDownsamplePass final : public FullscreenQuadPass {
public:
    static constexpr std::uint32_t kConstantsBinding = 18;

    DepthDownsamplePass();
    ~DepthDownsamplePass() override;

    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;
    void ReleaseResources() override;

    // Not owned; the scene pass that asks for its occlusion depth sets it before each Render.
    void SetSourceDepth(render::Texture_OGL* texture) { m_source = texture; }
    render::Texture_OGL* GetSourceDepth() const { return m_source; }
    void SetViewportLookupAccess(ViewportLookupAccess access) { m_viewportAccess = std::move(access); }
    // The features a downsample program may take from the registry's mask.
    const FeatureMask& GetAllowedFeatures() const { return m_allowed; }
    // The program type Render picks for an output format: one value for float outputs, two
    // packed values for the rest.
    static std::uint32_t ProgramTypeFor(std::int32_t outputFormat);

private:
    render::Texture_OGL* m_source = nullptr;
    FeatureMask m_allowed;
    render::VertexInputState m_vertexInput;
    kor::ContentHashCache m_constants;
    ViewportLookupAccess m_viewportAccess;
};

}  // namespace kor::graphics
