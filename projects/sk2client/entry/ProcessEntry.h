#pragma once

#include "core/math/Lcg30.h"
#include "sk2client/app/Clock.h"
#include "sk2client/app/GraphicsApp.h"
#include "sk2client/app/LaunchSettings.h"

#include <cstdint>
#include <functional>
#include <memory>

// Where the process begins and ends: choosing and creating the application, the message pump,
// the main loop and the teardown, with the clock pair and the program-wide values set before the
// entry. Main thread.
namespace kor {

// Present time in nanoseconds from a counter c of frequency f (ticks per second): c x 100 for a
// 10 MHz counter, else (c / f) x 10^9 + ((c mod f) x 10^9) / f, which cannot overflow for any c.
// f must not be 0.
std::uint64_t CounterToNanoseconds(std::uint64_t counter, std::uint64_t frequency);

// Current and previous frame times (nanoseconds).
struct NanoClock {
    std::uint64_t current = 0;
    std::uint64_t previous = 0;

    void Init(const MonotonicClock& clock) { previous = current = clock.NowNs(); }
    void Advance(const MonotonicClock& clock)
    {
        previous = current;
        current = clock.NowNs();
    }
    // (current - previous) / 10^9.
    float ElapsedSeconds() const { return static_cast<float>(current - previous) / 1'000'000'000.0f; }
};

// The calling thread's random generator (particle code): every thread starts at 123456789.
math::Lcg30& ThreadRandom();
// One step of the generator in 32-bit arithmetic, the product formed from 15-bit halves.
std::uint32_t Lcg30Step(std::uint32_t state);

// FNV-1a keys of the luminance adaptation targets and the item-icon light direction.
extern const std::uint32_t kLuminanceAdaptedKey;
extern const std::uint32_t kLuminanceAdaptedPreviousKey;
extern const std::uint32_t kViewLuminanceAverageKey;
extern const float kItemIconLightDirection[3];

enum class ApplicationKind { Client, ProgramBuilder };
// Exactly 7 words whose second is exactly "--compileshader" select the program builder; anything
// else the client.
ApplicationKind ChooseApplication(const LaunchSettings& settings);

// One message of the main thread's platform queue: the quit message, or something to dispatch.
struct PumpMessage {
    bool quit = false;
    std::function<void()> dispatch;
};

class MessageSource {
public:
    virtual ~MessageSource() = default;
    // Main thread. Takes the next message; false when the queue is empty.
    virtual bool Peek(PumpMessage& out) = 0;
};

// The process's platform queue: the quit message (posted by PostQuit, also from SIGINT and
// SIGTERM) and the application's main-thread tasks (the window thread's close requests and menu
// commands arrive there).
class PlatformMessageQueue final : public MessageSource {
public:
    explicit PlatformMessageQueue(Application& app) : m_app(app) {}
    bool Peek(PumpMessage& out) override;

    // Any thread, async-signal-safe. Posts the quit message.
    static void PostQuit();
    // Main thread, once. SIGINT and SIGTERM post the quit message.
    static void InstallQuitSignals();

private:
    Application& m_app;
    bool m_tasksDispatched = false;
};

// Drains the queue: the quit message stops the application (SetRunning(false)) and is not
// dispatched; others are. Returns the application's running flag.
bool PumpMessages(GraphicsApp& app, MessageSource& source);

// Runs frames while the application runs: each pass advances the clock pair, pumps (a stop there
// runs no frame), ticks the touch observers and polls the pads, then runs Frame with the elapsed
// seconds.
void RunMainLoop(GraphicsApp& app, MessageSource& source, const MonotonicClock& clock);

// The program builder's services: the platform's main window, made hidden.
AppServices MakeProgramBuilderServices();

// How applications are made: create (null when it cannot be made) and the module handle (null
// when there is none).
struct EntryHooks {
    std::function<std::unique_ptr<GraphicsApp>(ApplicationKind)> create;
    std::function<void*()> moduleHandle;
};

// Creates, initialises and starts the application. False with exitCode 255 when it cannot be
// made or there is no module handle; false with the application's own exit code when Init fails
// or asks to quit at once. The application, when made, is left in app either way.
bool CreateApplication(LaunchSettings& settings, std::int32_t& exitCode, const EntryHooks& hooks,
                       std::unique_ptr<GraphicsApp>& app);

// BeforeShutdown, Shutdown, DestroyMainWindow and delete, for an application that exists; then
// no application is current.
void DestroyApplication(std::unique_ptr<GraphicsApp>& app);

// The program's module base (dladdr of the program's own code); null when unknown.
void* GetProgramModuleHandle();

// The whole process: the program path (from /proc/self/exe) and the words, the crash handlers,
// the quit signals, then create, run and destroy. Returns the exit code.
int ProcessMain(int argc, char** argv);

}  // namespace kor
