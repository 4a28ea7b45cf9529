#pragma once

#include "core/SharedPtr.h"
#include "ui/InterfaceDrawing.h"

#include <cstdint>
#include <memory>

namespace kor {
class ContentHashCache;
}

namespace kor::render {
class DrawState;
class QuadGeometry;
class RenderTargetPool;
class RenderTarget_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {
class InterfaceOwner;
class GuiProgramSource;
struct GuiProgram;
}  // namespace kor::graphics

namespace kor::ui {

// The interface drawing's frame on the render device: the 2-D renderer of owner draws into the back
// buffer, or into the pooled "Interface" target, which the resampling programs (types 27 and 28 from
// programs) then draw onto the back buffer. Main thread, with the render context locked.
class GuiInterfaceFrame final : public InterfaceFrameSide {
public:
    // All must outlive the frame.
    GuiInterfaceFrame(graphics::InterfaceOwner& owner, render::RenderTargetPool& targets,
                      graphics::GuiProgramSource& programs);
    ~GuiInterfaceFrame() override;
    GuiInterfaceFrame(const GuiInterfaceFrame&) = delete;
    GuiInterfaceFrame& operator=(const GuiInterfaceFrame&) = delete;

    Metrics GetMetrics() const override;
    bool BeginTarget(bool offscreen, std::int32_t width, std::int32_t height, bool srgb) override;
    void Clear(float red, float green, float blue, float alpha) override;
    void BeginGui(std::int32_t width, std::int32_t height) override;
    void EndGui() override;
    void CompositeToBackBuffer(const Composite& composite) override;
    void EndTarget() override;
    void SetSwapInterval(std::int32_t interval) override;

    // GL objects dropped (the device goes away), the buffers of the constants' cache with them; made
    // again on use.
    void ReleaseResources();
    // The resampling constants are uploaded through cache, which its owner (the interface manager's
    // device link) keeps and ages once per presented frame; it must outlive the frame or be replaced.
    // Without one (null), the frame keeps its own and ages it at the end of every frame.
    void SetUniformCache(kor::ContentHashCache* cache) { m_uniformCache = cache; }

private:
    struct Resources;

    graphics::InterfaceOwner& m_owner;
    render::RenderTargetPool& m_targets;
    graphics::GuiProgramSource& m_programs;
    std::unique_ptr<Resources> m_resources;
    kor::ContentHashCache* m_uniformCache = nullptr;
    kor::shared_ptr<render::RenderTarget_OGL> m_target;
    std::unique_ptr<render::DrawState> m_state;
};

}  // namespace kor::ui
