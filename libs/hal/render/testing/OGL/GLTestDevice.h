#pragma once

// A render device on a hidden window of the real renderer (Mesa under Xvfb), with an immediate
// main context owned by the test's thread (GLDeferredTestDevice: a deferred one where the driver
// allows). Tests skip when there is no display.
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/testing/GLSurface_SDL.h"

#include "core/threadpool/ThreadPool.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

namespace kor::render {

// Makes device's main context on window; deferred asks for a deferred context with worker contexts
// (the driver may still keep it immediate). False when the context could not be made.
inline bool CreateTestContext(RenderDevice& device, const kor::shared_ptr<GLSurface_SDL>& window, bool deferred)
{
    RenderContextSettings settings;
    settings.deferred = deferred;
    settings.workerContexts = deferred;
    settings.window = window;
    return device.CreateContext(settings);
}

class GLTestDevice : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override { Open(false); }

    // deferred: the device may make its main context deferred (worker contexts on), so the test's
    // thread records and the render thread owns the GL context.
    void Open(bool deferred)
    {
        std::string reason;
        m_window = GLSurface_SDL::Create(kWidth, kHeight, &reason);
        if (!m_window)
            GTEST_SKIP() << "no display for drawing tests: " << reason;
        m_device = RenderDevice::Create();
        ASSERT_TRUE(CreateTestContext(*m_device, m_window, deferred));
        m_context = m_device->GetContext();
    }
    void TearDown() override
    {
        if (!m_window)
            return;
        RenderDevice::Destroy();
        ThreadPool::DestroyDefault();
        m_window = {};
    }

    // Drains GL's error flags; the first one, GL_NO_ERROR when none.
    static GLenum TakeGLError()
    {
        const GLenum first = glGetError();
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
        }
        return first;
    }

    kor::shared_ptr<GLSurface_SDL> m_window;
    RenderDevice* m_device = nullptr;
    RenderContext* m_context = nullptr;
};

class GLDeferredTestDevice : public GLTestDevice {
protected:
    void SetUp() override { Open(true); }
};

// For tests that fill the program and buffer caches: the caches outlive a device, so they are
// emptied on the render thread while its context still exists.
class GLCachesTestDevice : public GLTestDevice {
protected:
    void TearDown() override
    {
        if (m_window && m_context) {
            m_context->WaitIdle([](RenderContext&) {
                DestroyHalCaches();
                BufferPool::DestroyPools();
            });
        }
        GLTestDevice::TearDown();
    }
};

}  // namespace kor::render
