/*
 * Connects the graphics auto-configuration to the OpenGL device: it owns the off-screen target,
 * makes the benchmark tests that draw into it and passes on the end of each frame. CreateTarget
 * must succeed before CreateTest can, and the tests must be gone before ReleaseTarget, since they
 * keep a bare pointer to the target. The same object is also the host the tests ask for time and
 * frame rate, and the listener the device calls when a frame is presented.
 */
#include "sk2client/client/AutoConfigBackend_OGL.h"

#include "core/Time.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/bench/GpuBenchmarkTests.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "sk2client/app/FrameClock.h"
#include "sk2client/app/GraphicsApp.h"

namespace kor {
namespace {

constexpr std::int32_t kTargetSide = 2048;
constexpr std::uint32_t kClearColourAndDepth = 16640;  // colour (0x4000) and depth (0x100)
constexpr std::uint32_t kTexture2D = 0x0DE1;           // the GL target of a two-dimensional texture

// A device test that gives its GL objects back when the run drops it.
template <class T>
class ReleasedTest final : public T {
public:
    using T::T;
    // Release is called here and not in a base destructor, so the test is still whole when it
    // gives its objects back.
    ~ReleasedTest() override { this->Release(); }
};

class AutoConfigBackendGl final : public AutoConfigBackend,
                                  private render::GpuBenchmarkHost,
                                  private render::DeviceListener {
public:
    AutoConfigBackendGl(GraphicsApp& app, std::function<void(bool)> sceneDrawing)
        : m_app(app), m_sceneDrawing(std::move(sceneDrawing))
    {
    }
    ~AutoConfigBackendGl() override
    {
        // An empty handler takes this object off the device's listener list, so the device does
        // not call it after its end.
        SetFramePresentedHandler({});
        ReleaseTarget();
    }

    bool CreateTarget() override
    {
        ReleaseTarget();
        if (!render::RenderDevice::Get())
            return false;
        auto target = kor::MakeShared<render::RenderTarget_OGL>();
        render::TextureDesc colour;
        colour.width = kTargetSide;
        colour.height = kTargetSide;
        colour.format = render::TextureFormat_RGBA8;
        colour.mipLevels = 1;
        // Starts as a copy of the colour description, so size and mip count match and only the
        // format differs.
        render::TextureDesc depth = colour;
        depth.format = render::TextureFormat_D16;
        if (!target->Initialise("AutoConfigTestRT", kTexture2D, &colour, 1, depth,
                                render::RenderTargetFlag_Synchronous))
            return false;
        // Stored only after a successful Initialise; after a failure m_target is empty, and
        // CreateTest and ClearTarget then do nothing.
        m_target = std::move(target);
        return true;
    }

    void ReleaseTarget() override { m_target = {}; }

    std::unique_ptr<render::GpuBenchmark::Test> CreateTest(std::int32_t id) override
    {
        if (!m_target)
            return nullptr;
        // The host base is private, so the conversion has to happen inside this class; make_unique
        // could not do it from a plain this.
        render::GpuBenchmarkHost* host = this;
        std::unique_ptr<render::GpuBenchmark::DeviceTest> test;
        switch (id) {
        case render::GpuTest_FillRate: test = std::make_unique<ReleasedTest<render::GpuBenchmark::FillRateTest>>(host); break;
        case render::GpuTest_AluPerf: test = std::make_unique<ReleasedTest<render::GpuBenchmark::AluPerfTest>>(host); break;
        case render::GpuTest_DriverPerf:
            test = std::make_unique<ReleasedTest<render::GpuBenchmark::DriverPerfTest>>(host);
            break;
        case render::GpuTest_TextureUpload:
            test = std::make_unique<ReleasedTest<render::GpuBenchmark::TextureUploadTest>>(host);
            break;
        case render::GpuTest_Texture: test = std::make_unique<ReleasedTest<render::GpuBenchmark::TextureTest>>(host); break;
        default: return nullptr;
        }
        // A test that fails to create is destroyed on return, and its wrapper releases whatever it
        // had made.
        if (!test->Create())
            return nullptr;
        test->m_width = kTargetSide;
        test->m_height = kTargetSide;
        // Does not share ownership. AutoConfig::Discard keeps to this by clearing its tests before
        // it releases the target.
        test->m_target = m_target.Get();
        return test;
    }

    void ClearTarget() override
    {
        render::RenderDevice* device = render::RenderDevice::Get();
        render::RenderContext* context = device ? device->GetContext() : nullptr;
        // Without a context or a target there is nothing to clear, and the call is skipped.
        if (!context || !m_target)
            return;
        const render::ClearColourValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
        context->Clear(m_target.Get(), &black, 1, 1.0f, 0, kClearColourAndDepth);
    }

    std::int32_t GetSwapInterval() override { return m_app.GetRenderer().GetSwapInterval(); }
    void SetSwapInterval(std::int32_t interval) override { m_app.GetRenderer().SetSwapInterval(interval); }
    void SetSceneDrawingEnabled(bool enabled) override
    {
        // The callback is optional; without one, scene drawing simply stays as it is.
        if (m_sceneDrawing)
            m_sceneDrawing(enabled);
    }
    // No rate is looked up here, so callers must cope with an empty answer.
    std::optional<std::int32_t> GetRefreshRate() override { return std::nullopt; }
    // This clock bounds the whole run, while the tests themselves read the frame clock through
    // GetNowMs.
    std::uint64_t NowMs() override { return GetMilliseconds(); }

    void SetFramePresentedHandler(std::function<void()> handler) override
    {
        m_onPresented = std::move(handler);
        render::RenderDevice* device = render::RenderDevice::Get();
        // Registers only once, so replacing one handler with another keeps the existing
        // registration. The device must already exist when a handler is set, because registration
        // happens only in this call.
        if (m_onPresented && device && !registered) {
            device->AddListener(this);
            // Remembered so that removal goes to the device this was added to, not to whichever is
            // current by then.
            m_device = device;
        } else if (!m_onPresented && m_device && registered) {
            m_device->RemoveListener(this);
            m_device = nullptr;
        }
    }

    render::RenderTarget_OGL* GetTarget() const { return m_target.Get(); }

private:
    // GpuBenchmarkHost.
    double GetSmoothedFps() const override { return m_app.GetFrameStats().GetFps(); }
    std::uint64_t GetNowMs() const override { return GetFrameClock().NowMs(); }
    // DeviceListener.
    void OnFramePresented() override
    {
        if (m_onPresented)
            m_onPresented();
    }

    GraphicsApp& m_app;
    std::function<void(bool)> m_sceneDrawing;
    kor::shared_ptr<render::RenderTarget_OGL> m_target;
    std::function<void()> m_onPresented;
    render::RenderDevice* m_device = nullptr;
};

}  // namespace

std::unique_ptr<AutoConfigBackend> MakeAutoConfigBackend_OGL(GraphicsApp& app, std::function<void(bool)> sceneDrawing)
{
    return std::make_unique<AutoConfigBackendGl>(app, std::move(sceneDrawing));
}

render::RenderTarget_OGL* GetAutoConfigTarget_OGL(AutoConfigBackend& backend)
{
    // Any other kind of backend fails the cast and gives null, as does this one while it has no
    // target.
    auto* gl = dynamic_cast<AutoConfigBackendGl*>(&backend);
    return gl ? gl->GetTarget() : nullptr;
}

}  // namespace kor
