#include "sk2client/client/AutoConfig.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/client/ClientInputReporter.h"
#include "core/Time.h"
#include "sk2client/services/EngineServices.h"

namespace kor {
namespace {

// Until the render layer's side is connected: no target can be made, so a run never starts.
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
    std::uint64_t NowMs() override { return GetMilliseconds(); }
};

}  // namespace

SubsystemHandle MakeShellPart(ClientPart part, ShellHost& host)
{
    switch (part) {
    case ClientPart::InputReporter: return std::make_unique<ClientInputReporter>(host);
    case ClientPart::Controller: return std::make_unique<ClientController>(host);
    case ClientPart::AutoConfig:
        return std::make_unique<graphics::AutoConfig>(host, std::make_unique<NoAutoConfigBackend>());
    default: return std::make_unique<GameSubsystem>();
    }
}

}  // namespace kor
