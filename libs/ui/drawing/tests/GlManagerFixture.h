#pragma once

#include "core/threadpool/ThreadPool.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/testing/GLSurface_SDL.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"
#include "ui/drawing/GuiInterfaceFrame.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kor::ui::testing {

// A component's box on the screen, in interface units (one a pixel in the drawing tests).
struct RootBox {
    std::int32_t x, y, width, height;
};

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

    // Draws components as the roots of interface 70, each placed at its box and active, through the
    // interface manager on a fresh 2-D renderer of width x height: two frames (the first loads
    // sprites and fonts), the second read back. attach fills the drawing context's sources from the
    // renderer before the first frame; prepare runs once the roots are placed; afterFrame after
    // each frame (the retry of pending loads).
    render::testing::Picture DrawRoots(std::int32_t width, std::int32_t height,
                                       const std::vector<std::pair<kor::shared_ptr<Component>, RootBox>>& roots,
                                       const std::function<void(graphics::GUIManager&, DrawContext&)>& attach,
                                       const std::function<void()>& prepare, const std::function<void()>& afterFrame)
    {
        graphics::FakeScalerDisplay display(width, height);
        graphics::InterfaceOwner owner(display, false);
        graphics::TypeTableGuiProgramSource programs(true);
        render::RenderTargetPool pool("interface", 2, -1, false);
        GuiInterfaceFrame frame(owner, pool, programs);
        GuiInterfaceCanvas canvas(owner);
        bool created = false;
        m_context->WaitIdle([&](render::RenderContext&) { created = owner.CreateGui(programs); });
        EXPECT_TRUE(created);

        AddInterface(70, {LayerRecord()});
        OpenRoot(70);
        std::vector<ChildEntry> entries;
        for (const auto& [component, box] : roots) {
            component->m_layoutX = box.x;
            component->m_layoutY = box.y;
            component->m_width = box.width;
            component->m_height = box.height;
            component->SetActive(true);
            entries.push_back({0, component});
        }
        m_manager->GetRootInterface()->m_roots = entries;
        if (prepare)
            prepare();
        InterfaceDrawing& drawing = m_manager->GetDrawing();
        drawing.frame = &frame;
        drawing.context.canvas = &canvas;
        if (created && attach)
            attach(*owner.GetGui(), drawing.context);

        render::testing::Picture picture;
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(m_context->BeginFrame(false));
            m_manager->Draw(0.05f);
            m_context->Flush();
            if (i == 1)
                m_context->WaitIdle(
                    [&](render::RenderContext&) { picture = render::testing::ReadPicture(width, height); });
            m_context->EndFrame();
            if (afterFrame)
                afterFrame();
        }
        drawing = {};
        m_manager->GetRootInterface()->m_roots.clear();
        ReleaseFrame(frame, pool, owner);
        return picture;
    }

    // A pixel of a picture as 0xRRGGBB.
    static std::uint32_t RgbAt(const render::testing::Picture& picture, std::int32_t x, std::int32_t y)
    {
        const std::uint8_t* p = picture.At(x, y);
        return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    }

    kor::shared_ptr<render::GLSurface_SDL> m_window;
    render::RenderContext* m_context = nullptr;
};

}  // namespace kor::ui::testing
