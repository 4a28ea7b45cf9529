/*
 * Makes the client's parts on request: the switch maps a part's identifier to a newly made object,
 * and the caller owns the returned handle. The parts made by the named cases are given the host,
 * through which they can find one another, so the host must outlive them. Auto-configuration also
 * needs a graphics backend, which depends on whether an application exists at that moment.
 */
#include "sk2client/app/GraphicsApp.h"
#include "sk2client/client/AutoConfig.h"
#include "sk2client/client/AutoConfigBackend_OGL.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/client/ClientInputReporter.h"
#include "core/Time.h"
#include "sk2client/services/EngineServices.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "ui/InterfaceManager.h"
#include "sk2client/services/MiniMenuSide.h"
#include "sk2client/services/ServerConnectionSide.h"

namespace kor {
namespace {

// Without an application there is no device: no target can be made, so a run never starts.
class NoAutoConfigBackend final : public AutoConfigBackend {
public:
    bool CreateTarget() override { return false; }
    void ReleaseTarget() override {}
    std::unique_ptr<render::GpuBenchmark::Test> CreateTest(std::int32_t) override { return nullptr; }
    void ClearTarget() override {}
    std::int32_t GetSwapInterval() override { return 0; }
    void SetSwapInterval(std::int32_t) override {}
    void SetSceneDrawingEnabled(bool) override {}
    std::optional<std::int32_t> GetRefreshRate() override { return std::nullopt; }
    // The clock needs no device, so this answer is a real one even here.
    std::uint64_t NowMs() override { return GetMilliseconds(); }
    void SetFramePresentedHandler(std::function<void()>) override {}
};

}  // namespace

SubsystemHandle MakeShellPart(ClientPart part, ShellHost& host)
{
    switch (part) {
    case ClientPart::InputReporter: return std::make_unique<ClientInputReporter>(host);
    case ClientPart::Controller: return std::make_unique<ClientController>(host);
    case ClientPart::InterfaceManager: return MakeInterfaceManagerPart(host);
    case ClientPart::FrameView: return MakeFrameViewPart(host);
    case ClientPart::MiniMenu: return MakeMiniMenuPart(host);
    case ClientPart::ServerConnection: return MakeServerConnectionPart(host);
    case ClientPart::AutoConfig: {
        // The OpenGL device's side once the application (and so its device) exists; its scene switch
        // is the interface manager's world-drawing flag, which the game view reads.
        GraphicsApp* app = GetCurrentApp();
        // The interface manager is looked up at each call, not captured, so it may be made after
        // this part or be absent, in which case the switch does nothing. The host is captured by
        // reference.
        const auto sceneDrawing = [&host](bool enabled) {
            auto* interfaces = host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
            if (ui::InterfaceManager* manager = interfaces ? interfaces->GetManager() : nullptr)
                manager->m_sceneEnabled = enabled;
        };
        // The choice is made once: an application created later does not change the backend of
        // this part.
        std::unique_ptr<AutoConfigBackend> backend =
            app ? MakeAutoConfigBackend_OGL(*app, sceneDrawing) : std::make_unique<NoAutoConfigBackend>();
        return std::make_unique<graphics::AutoConfig>(host, std::move(backend));
    }
    // A part without a case gets a plain GameSubsystem, so the caller receives an object and not a
    // null handle.
    default: return std::make_unique<GameSubsystem>();
    }
}

}  // namespace kor
