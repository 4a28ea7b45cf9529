#pragma once

#include "core/SharedPtr.h"
#include "core/workers/Worker.h"
#include "sk2client/services/PartFactory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kor {

class Preferences;
class ShellHost;
struct PreferenceServices;
struct SettingsContext;

// One HTTP GET of the configuration page, run on the default thread pool; the state is read on
// the main thread. Destroying it aborts a running transfer.
class PageRequest {
public:
    enum State : std::int32_t { kIdle = 0, kDone = 1, kFailed = 2, kRunning = 3 };
    virtual ~PageRequest() = default;
    // Starts the transfer; redirects are not followed. A body longer than maxBodyBytes aborts it
    // (a failure).
    virtual void StartGet(const std::string& url, std::int32_t totalTimeoutSeconds, std::uint64_t maxBodyBytes) = 0;
    virtual State GetState() const = 0;
    // Once done: the HTTP status (0 when no answer came) and the body.
    virtual std::int32_t GetStatus() const = 0;
    virtual const std::vector<std::uint8_t>& GetBody() const = 0;
    // Once failed without an answer: what the transport reports (refused connection, time-out,
    // body limit); empty otherwise.
    virtual std::string GetErrorText() const = 0;
};

// The engine and application-shell facilities the client object reaches through one seam, so that
// tests see their order: the worker manager's factories, the default thread pool, the system's URL
// handler, the hardware thread count, page requests and the input set-up. Parts of the shell it
// makes: Preferences, RecordList, FrameView, WorldSpaceHud, ProcessList; InputReporter, Controller
// and AutoConfig come from CreateShellPart. Main thread unless said otherwise.
class EngineServices : public PartFactory {
public:
    using WorkerFactory = std::function<shared_ptr<core::Worker>()>;

    // Records a named worker factory (the worker manager's AddFactory).
    virtual void AddWorkerFactory(const char* name, WorkerFactory factory) = 0;
    // Creates the default thread pool "TPSingleton" when it does not exist yet.
    virtual void EnsureDefaultThreadPool() = 0;
    // Hands an address to the system's URL handler as one argument; false when there is none or
    // it failed.
    virtual bool OpenUrl(const std::string& url) = 0;
    // Any thread. The machine's hardware threads (at least 1).
    virtual std::uint32_t GetHardwareThreads() = 0;
    // A fresh configuration-page request.
    virtual std::unique_ptr<PageRequest> CreatePageRequest() = 0;
    // Touch, game pads and the input router's default handler; safe to repeat.
    virtual void LinkInput() = 0;
    // Adds (once) a device-arrival subscriber to the default input handler.
    virtual void SubscribeDeviceArrival(std::function<bool()> subscriber) = 0;
    // Shutdown: stops and joins every worker of the worker manager.
    virtual void StopAllWorkers() = 0;
    // Shutdown: empties the default handler's subscriber lists and touch state, and clears the
    // router's current handler.
    virtual void ClearInput() = 0;
    // The shell parts InputReporter, Controller and AutoConfig, made with the client as their host
    // (the program's are the real ones, MakeShellPart).
    virtual SubsystemHandle CreateShellPart(ClientPart part, ShellHost& host) = 0;
    // The preferences at the game start; null when the client runs without them.
    virtual std::unique_ptr<Preferences> CreatePreferences(const SettingsContext& context,
                                                           const PreferenceServices& services) = 0;
};

// The client's own shell parts: the input reporter, the controller and the auto-configuration for
// their kinds, an empty part for any other kind.
SubsystemHandle MakeShellPart(ClientPart part, ShellHost& host);

}  // namespace kor
