/*
 * Builds the model drawing rig on a hidden window before each test and takes it down afterwards,
 * releasing the parts that hold GL objects on the context thread.
 */
#include "ui/components/models/testing/OGL/ModelGLTest.h"

#include "hal/render/RenderContext.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/shaders/HalCaches.h"

namespace kor::testing {

void ModelGLTest::SetUp()
{
    Open(false);
    // The rig's pointers stay null here, so TearDown skips the context work and a test has to
    // check m_window before using them.
    if (!m_window)
        return;
    m_display = std::make_unique<graphics::FakeScalerDisplay>(kWidth, kHeight);
    m_gui = std::make_unique<graphics::InterfaceOwner>(*m_display, false);
    bool created = false;
    m_context->WaitIdle([&](render::RenderContext&) { created = m_gui->CreateGui(m_programs); });
    ASSERT_TRUE(created);
    m_pool = std::make_unique<render::RenderTargetPool>("models", 16, -1, false);
    m_targets = std::make_unique<ui::PooledModelTargets>(*m_pool);
    m_scene = std::make_unique<ui::ModelSceneStandIn>(*m_context);
    m_canvas = std::make_unique<ui::GuiModelCanvas>(*m_gui);
    m_owner.viewport = {0, 0, 800, 600};
    m_owner.pool = m_targets.get();
    m_owner.seam = m_scene.get();
    m_owner.canvas = m_canvas.get();
    m_owner.clockMs = [this] { return m_now; };
}

void ModelGLTest::TearDown()
{
    if (m_window && m_context) {
        m_context->WaitIdle([&](render::RenderContext&) {
            // Runs first, while the pool, targets and scene still exist. After it m_targets goes
            // before m_pool, which it refers to.
            ReleaseOnContext();
            m_owner.iconTargets = {};
            m_scene.reset();
            m_targets.reset();
            m_pool.reset();
            if (m_gui)
                m_gui->ReleaseGuiResources();
            render::DestroyHalCaches();
            render::BufferPool::DestroyPools();
        });
    }
    m_gui.reset();
    render::GLTestDevice::TearDown();
}

}  // namespace kor::testing
