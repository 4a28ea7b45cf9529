#pragma once

#include "sk2client/app/GraphicsApp.h"

#include <memory>

namespace kor::hal {
class FdChannel;
class SubprocessWatchdog;
}  // namespace kor::hal

namespace kor::render {

// The program builder: what this program runs as when started with "--compileshader <parent id>
// <reply read> <reply write> <request read> <request write>". It opens a hidden window with an
// immediate GL context and, once per frame, answers one build request from its parent with the
// program binary, until the parent closes the request pipe or goes away. Main thread.
class ShaderCompileHost final : public GraphicsApp {
public:
    explicit ShaderCompileHost(AppServices services = {});
    // Stops the watchdog if it still runs; the pipe descriptors belong to the parent's protocol
    // and are left as they are.
    ~ShaderCompileHost() override;

    bool Init(const LaunchSettings& settings) override { return Initialise(settings); }
    // Lowers the thread, takes the pipes from the arguments and makes the window and the context
    // (immediate, no worker contexts, no default objects). False when the arguments do not name
    // two pipes or the context cannot be made.
    bool Initialise(const LaunchSettings& settings);
    void Shutdown() override;
    void Tick(bool) override {}
    void Draw(float) override { Step(); }
    // Serves one request (blocking until it arrives); the first call starts the parent watchdog.
    // The end of the request pipe stops the application.
    void Step();
    void OnContextSettings(render::AppContextSettings& settings) override;

private:
    std::unique_ptr<hal::FdChannel> m_replyChannel;
    std::unique_ptr<hal::FdChannel> m_requestChannel;
    std::unique_ptr<hal::SubprocessWatchdog> m_watchdogThread;
};

}  // namespace kor::render
