#pragma once

#include "ui/LoadingScreen.h"

#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace kor::render {
class RenderContext;
class RenderTarget_OGL;
}  // namespace kor::render

namespace kor::ui {

// Where the GL loading-screen device draws a frame. Main thread, render context locked.
class LoadingFrameTarget {
public:
    virtual ~LoadingFrameTarget() = default;
    // Starts the frame: target null for the back buffer; width and height its pixels. False when
    // no frame can be drawn now.
    virtual bool Begin(render::RenderContext& context, render::RenderTarget_OGL*& target, std::int32_t& width,
                       std::int32_t& height) = 0;
    virtual void End(render::RenderContext& context) = 0;
};

// The back buffer, sized by size (the context's drawable when empty). ownsFrame: each loading frame
// is a frame of the context of its own (begun, ended and presented here); otherwise it is drawn
// into the frame the caller has begun.
class BackBufferLoadingTarget final : public LoadingFrameTarget {
public:
    using SizeSource = std::function<void(std::int32_t& width, std::int32_t& height)>;
    BackBufferLoadingTarget(SizeSource size, bool ownsFrame) : m_size(std::move(size)), m_ownsFrame(ownsFrame) {}
    void SetOwnsFrame(bool ownsFrame) { m_ownsFrame = ownsFrame; }
    bool Begin(render::RenderContext& context, render::RenderTarget_OGL*& target, std::int32_t& width,
               std::int32_t& height) override;
    void End(render::RenderContext& context) override;

private:
    SizeSource m_size;
    bool m_ownsFrame;
};

// An offscreen RGBA8 target of a fixed size, made on first use; frames are drawn into the context's
// open frame and left there to be read.
class OffscreenLoadingTarget final : public LoadingFrameTarget {
public:
    OffscreenLoadingTarget(std::int32_t width, std::int32_t height);
    ~OffscreenLoadingTarget() override;
    bool Begin(render::RenderContext& context, render::RenderTarget_OGL*& target, std::int32_t& width,
               std::int32_t& height) override;
    void End(render::RenderContext&) override {}
    render::RenderTarget_OGL* GetTarget() { return m_target.Get(); }

private:
    std::int32_t m_width;
    std::int32_t m_height;
    kor::shared_ptr<render::RenderTarget_OGL> m_target;
};

// The loading screen on the GL device: every quad is the quad geometry's full quad drawn with a
// small program that places it and colours it. Main thread, render context locked; the GL objects
// go with the device (release it with the context current).
class LoadingScreenDevice_OGL final : public LoadingScreenDevice {
public:
    LoadingScreenDevice_OGL(render::RenderContext& context, LoadingFrameTarget& target);
    ~LoadingScreenDevice_OGL() override;
    LoadingScreenDevice_OGL(const LoadingScreenDevice_OGL&) = delete;
    LoadingScreenDevice_OGL& operator=(const LoadingScreenDevice_OGL&) = delete;

    void SetSwapInterval(std::int32_t interval) override;
    std::uint32_t CreateTexture(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> rgba) override;
    void ReleaseTexture(std::uint32_t texture) override;
    bool BeginFrame(std::int32_t& width, std::int32_t& height) override;
    void DrawQuad(const LoadingQuad& quad) override;
    void EndFrame() override;

    std::size_t GetTextureCount() const;

private:
    struct Objects;
    bool EnsureObjects();

    render::RenderContext& m_context;
    LoadingFrameTarget& m_target;
    std::unique_ptr<Objects> m_objects;
    render::RenderTarget_OGL* m_frameTarget = nullptr;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    bool m_inFrame = false;
    std::uint32_t m_nextTexture = 1;
};

}  // namespace kor::ui
