#pragma once

#include "core/log/Logger.h"
#include "core/testing/CapturedLog.h"
#include "sk2client/app/RenderFacade.h"
#include "sk2client/client/Client.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/tests/app/AppFakes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kor::clienttest {

// Launcher words after the program path: main server 27/35/45/46, content endpoint 2/3/47/48,
// web endpoints 38/37/41/42/49/43/44, token, environment 1, product 0, language 0.
inline std::vector<std::string> LauncherWords(std::string token = "tok")
{
    return {"27", "1",  "35", "world.example.net", "45", "43594", "46", "443", "2",  "2",
            "3",  "content.example.net", "47", "43595", "48", "43596", "38", "5",
            "37", "web1.example.net", "41", "7001", "42", "7002", "49", "web2.example.net", "43", "7003",
            "44", "7004", "29", token,   "25", "1",  "5",  "0",   "6",  "0"};
}

inline LaunchSettings Settings(std::vector<std::string> words, std::uint64_t pipeId = 0)
{
    words.insert(words.begin(), "/bin/client");
    if (pipeId) {
        char id[32];
        std::snprintf(id, sizeof id, "%" PRIX64, pipeId);
        words.push_back("launcher");
        words.push_back(id);
    }
    LaunchSettings settings;
    settings.arguments = ArgList(std::move(words));
    return settings;
}

using core::testing::CapturedLog;

// A client on the recording fakes, a manual clock and the null render device.
struct ClientFixture {
    testing::FakeClientServices fakes;
    apptest::FakeClock clock;
    apptest::FakeSleeper sleeper{clock};
    std::unique_ptr<Client> client;
    // Main windows the client asked for (only with a fixture made withWindows).
    std::uint32_t windowsOpened = 0;

    // A real clock where a test waits for another process or thread (the launcher's answers).
    explicit ClientFixture(bool realClock = false) { Make(realClock); }

    // withWindows: the base makes its main window from a fake factory that counts it.
    Client& Make(bool realClock = false, bool withWindows = false)
    {
        client.reset();
        AppServices app;
        if (!realClock) {
            app.clock = &clock;
            app.sleeper = &sleeper;
        }
        if (withWindows) {
            app.windowFactory = [this](GraphicsApp&, const hal::WindowSettings&) -> std::unique_ptr<AppWindow> {
                ++windowsOpened;
                return std::make_unique<apptest::FakeWindow>();
            };
        }
        app.renderer = std::make_unique<render::NullRenderFacade>();
        client = std::make_unique<Client>(fakes.Services(), std::move(app));
        client->SetConfigHost("launch.example.net");
        return *client;
    }

    render::NullRenderFacade& Render() { return static_cast<render::NullRenderFacade&>(client->GetRenderer()); }

    // Runs ticks (each 20 ms later) until the game has started; false after limit ticks.
    bool TickUntilStarted(int limit = 50)
    {
        for (int i = 0; i < limit && !client->IsGameStarted() && client->IsRunning(); ++i) {
            clock.Advance(20 * apptest::kMs);
            client->Tick(true);
        }
        return client->IsGameStarted();
    }

    // The names of the parts created, in order, from the log.
    std::vector<std::string> Created() const
    {
        std::vector<std::string> names;
        for (const testing::ServiceEventLog::Event& event : fakes.log.Events()) {
            if (event.operation == "Create")
                names.push_back(event.arguments.substr(0, event.arguments.find(' ')));
        }
        return names;
    }

    std::vector<std::string> Released() const
    {
        std::vector<std::string> names;
        for (const testing::ServiceEventLog::Event& event : fakes.log.Events()) {
            if (event.operation == "Release")
                names.push_back(event.arguments);
        }
        return names;
    }
};

}  // namespace kor::clienttest
