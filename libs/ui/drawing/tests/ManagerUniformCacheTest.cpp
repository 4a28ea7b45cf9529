// The resampled interface frame on the real renderer (Mesa under Xvfb) uploading its constants
// through the interface manager's cache: the frames drawn leave its ageing to the device's
// presented frames, and releasing the frame's GL objects empties it.
#include "ui/drawing/GuiInterfaceFrame.h"
#include "ui/drawing/RenderDeviceLink.h"

#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"
#include "ui/drawing/tests/GlManagerFixture.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using ManagerUniformCacheTest = testing::GlManagerFixture;

TEST_F(ManagerUniformCacheTest, TheResampledFrameUploadsThroughTheManagersCacheWhichTheDeviceAges)
{
    if (!OpenWindow(640, 480))
        GTEST_SKIP() << "no display for drawing tests";
    render::RenderDevice* device = render::RenderDevice::Get();
    if (!device->deviceCaps.m_GLUniformBufferObject)
        GTEST_SKIP() << "no uniform buffers";
    // Made with the device, so that its link hears of the presented frames.
    m_client.m_makeDeviceLink = [] { return std::make_unique<RenderDeviceLink>(); };
    m_manager = std::make_unique<InterfaceManager>(m_client, m_hooks, m_records, &m_resources, [this] { return m_now; });
    ASSERT_TRUE(static_cast<RenderDeviceLink*>(m_manager->GetDeviceLink())->registered);
    kor::ContentHashCache& cache = *m_manager->GetUniformCache();

    // 640 x 480 pixels show 800 x 600 units: the frame is resampled by the Lanczos program.
    graphics::FakeScalerDisplay display(640, 480);
    graphics::InterfaceOwner owner(display, false);
    graphics::TypeTableGuiProgramSource programs(true);
    render::RenderTargetPool pool("interface", 2, -1, false);
    GuiInterfaceFrame frame(owner, pool, programs);
    frame.SetUniformCache(&cache);
    GuiInterfaceCanvas canvas(owner);
    bool created = false;
    m_context->WaitIdle([&](render::RenderContext&) { created = owner.CreateGui(programs); });
    ASSERT_TRUE(created);
    AddInterface(70, {testing::LayerRecord()});
    OpenRoot(70);
    InterfaceDrawing& drawing = m_manager->GetDrawing();
    drawing.frame = &frame;
    drawing.context.canvas = &canvas;

    // An older block in the cache, then frames drawn: it is kept while no frame is presented.
    const float older[8] = {1024.0f, 768.0f, 0.0f, 0.0f, 1.0f / 1024.0f, 1.0f / 768.0f, 0.0f, 0.0f};
    const float constants[8] = {800.0f, 600.0f, 0.0f, 0.0f, 1.0f / 800.0f, 1.0f / 600.0f, 0.0f, 0.0f};
    const auto drawFrame = [&] {
        ASSERT_TRUE(m_context->BeginFrame(false));
        m_manager->Draw(0.016f);
        m_context->Flush();
        m_context->EndFrame();
    };
    ASSERT_TRUE(m_context->BeginFrame(false));
    ASSERT_TRUE(cache.Upload(sizeof older, older));
    m_context->EndFrame();
    const render::BufferInterface_OGL* buffer = nullptr;
    for (int i = 0; i < 9; ++i) {
        drawFrame();
        ASSERT_EQ(cache.m_lastHash, kor::ContentHash(constants, sizeof constants)) << i;
        if (i == 0)
            buffer = cache.GetCurrent();
        EXPECT_EQ(cache.GetCurrent(), buffer) << i;
    }
    EXPECT_EQ(cache.GetEntryCount(), 2u);
    EXPECT_EQ(cache.m_entries.at(kor::ContentHash(older, sizeof older)).framesLeft,
              kor::ContentHashCache::kFramesKept);

    // Seven presented frames let the older block go; the frame's constants stay.
    for (int i = 0; i < 7; ++i)
        device->NotifyFramePresented();
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(cache.GetCurrent(), buffer);

    drawing.frame = nullptr;
    drawing.context.canvas = nullptr;
    ReleaseFrame(frame, pool, owner);
    EXPECT_EQ(cache.GetEntryCount(), 0u);
}

}  // namespace
}  // namespace kor::ui
