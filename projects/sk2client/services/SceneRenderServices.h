#pragma once

#include "sk2client/services/PartFactory.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kor {

// The renderer's render size (after the render-scale factor).
struct RenderSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What the client uses of scene rendering: the renderer with its archive sources (parts
// TextureArchiveSource, RendererArchiveSet, Renderer), its set-up steps and its shutdown. Main
// thread unless said otherwise.
class SceneRenderServices : public PartFactory {
public:
    // Any thread (reports read it as it is). Nothing while there is no renderer.
    virtual std::optional<RenderSize> GetRenderSize() = 0;
    virtual void SetRenderSize(std::int32_t width, std::int32_t height) = 0;
    // The three set-up steps; false when one fails.
    virtual bool InitParticleMaterials() = 0;
    virtual bool CreateRenderTargets(std::int32_t sampleCount) = 0;
    virtual bool InitPasses() = 0;
    // The object-highlight pass: blur size, blur program and, when enabled, its resources.
    virtual void InitHighlightBlur(std::int32_t blurSize) = 0;
    // Releases the passes, targets and programs (also after a failed set-up).
    virtual void ShutdownRenderer() = 0;
    // Where the Renderer part's far plane goes (the view distance's far blur start); empty: nowhere.
    virtual void SetFarPlaneSink(std::function<void(float)> sink) = 0;
};

}  // namespace kor
