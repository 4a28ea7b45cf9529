#pragma once

#include "core/threadpool/ThreadPool.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/testing/GLSurface_SDL.h"
#include "ui/drawing/GuiInterfaceFrame.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kor::ui::testing {

// The interface manager over the test fakes with a window on the real renderer (Mesa under Xvfb):
// the device and its caches go at the end of each test.
class GlManagerFixture : public ManagerFixture {
protected:
    void TearDown() override
    {
        if (m_context) {
            m_context->WaitIdle([this](render::RenderContext&) {
                ReleaseOnRenderThread();
                render::DestroyHalCaches();
                render::BufferPool::DestroyPools();
            });
            render::RenderDevice::Destroy();
            ThreadPool::DestroyDefault();
        }
    }

    // What the test made on the device beyond the renderer's caches, let go before them.
    virtual void ReleaseOnRenderThread() {}

    // Opens a window of width x height with the device's main context; false (the test skips)
    // without a display.
    bool OpenWindow(std::int32_t width, std::int32_t height)
    {
        std::string reason;
        m_window = render::GLSurface_SDL::Create(width, height, &reason);
        if (!m_window)
            return false;
        render::RenderDevice* device = render::RenderDevice::Create();
        render::RenderContextSettings settings;
        settings.window = m_window;
        EXPECT_TRUE(device->CreateContext(settings));
        m_context = device->GetContext();
        return m_context != nullptr;
    }

    // Lets go of what a test's frame side, target pool and renderer owner hold on the device.
    void ReleaseFrame(GuiInterfaceFrame& frame, render::RenderTargetPool& pool, graphics::InterfaceOwner& owner)
    {
        m_context->WaitIdle([&](render::RenderContext&) {
            frame.ReleaseResources();
            pool.Trim(true);
            owner.ReleaseGuiResources();
        });
    }

    kor::shared_ptr<render::GLSurface_SDL> m_window;
    render::RenderContext* m_context = nullptr;
};

}  // namespace kor::ui::testing
