/*
 * Lets launcher tests stand in for the client's side and line up with work done on other threads.
 * Tasks posted from any thread queue up under a mutex until the test's thread drains them, either
 * once or repeatedly while it waits for a condition. The mutex covers that queue alone, not the
 * recorded fields or the settings a test changes. The free functions supply a pipe identifier and
 * poll until both of its pipes exist.
 */
#pragma once

#include "core/pipe/NamedPipe.h"
#include "sk2client/launcher/ClientPipe.h"
#include "sk2client/launcher/protocol/LauncherSession.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/FakeLauncher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace kor::testing {

// A launcher host that logs every call to the shared event log ("host") and keeps the tasks it is
// asked to run on the main thread until the test runs them (the test's thread is the main thread).
class RecordingHost final : public launcher::LauncherHost {
public:
    // The log is held by reference and must outlive the host.
    explicit RecordingHost(ServiceEventLog& log) : m_log(log) {}

    void PostToMainThread(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(task));
        m_changed.notify_all();
    }
    void StopClient() override { m_log.Record("host", "StopClient"); }
    bool ApplyLauncherFolders(const launcher::LauncherFolders& folders) override
    {
        m_log.Record("host", "ApplyLauncherFolders", folders.cacheFolder + "|" + folders.userFolder);
        // Runs after the call is logged, so whatever the hook records comes later in the log.
        if (onFolders)
            onFolders(folders);
        return true;
    }
    void SetPreferencesStart(bool start) override { m_log.Record("host", "SetPreferencesStart", start ? "1" : "0"); }
    void ApplyWindowFields(const launcher::LauncherWindowFields& fields) override
    {
        std::string text;
        if (fields.title)
            text += "title=" + *fields.title + ";";
        if (fields.clientWidth)
            text += "size=" + std::to_string(*fields.clientWidth) + "x" + std::to_string(*fields.clientHeight) + ";";
        if (fields.placement)
            text += "placement=" + std::to_string(fields.placement->size()) + ";";
        m_log.Record("host", "ApplyWindowFields", text);
        // Replaced whole on each call: a field missing from the latest call is empty here even if
        // an earlier one set it.
        lastFields = fields;
    }
    void BringForward(bool show) override { m_log.Record("host", "BringForward", show ? "show" : "front"); }
    bool CanInstallMenu() override { return canInstallMenu; }
    void InstallMenu(launcher::LauncherMenu menu) override
    {
        // The title is logged first because the next line moves the menu away.
        m_log.Record("host", "InstallMenu", menu.title);
        installedMenu = std::move(menu);
    }
    std::uint64_t GetCacheFolderBytes() override { return cacheBytes; }
    std::uint64_t GetUserFolderBytes() override { return userBytes; }
    void OnLauncherProblem(const std::string& text) override { m_log.Record("host", "Problem", text); }

    // Runs the posted tasks, in order, until none is left.
    void RunPosted()
    {
        // A task posted by a running task is run in this same call, so a task that always posts
        // itself again would keep the loop from ending.
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (m_posted.empty())
                    return;
                task = std::move(m_posted.front());
                m_posted.pop_front();
            }
            // Runs with the mutex released, since the task may call PostToMainThread, which locks
            // it.
            task();
        }
    }

    // Runs posted tasks until predicate holds or the deadline passes.
    template <class Predicate>
    bool RunUntil(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            RunPosted();
            if (predicate())
                return true;
            std::unique_lock lock(m_mutex);
            // Waits at most 5 ms at a time, because the predicate may depend on state another
            // thread changes without posting anything. The deadline counts only when the wait ends
            // with an empty queue; a waiting task gets another round even after it.
            if (!m_changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                                      [&] { return !m_posted.empty(); }) &&
                std::chrono::steady_clock::now() >= deadline) {
                // RunPosted takes the same mutex, so it must be free here. The predicate is then
                // asked once more, after any last tasks.
                lock.unlock();
                RunPosted();
                return predicate();
            }
        }
    }

    bool canInstallMenu = true;
    std::uint64_t cacheBytes = 0;
    std::uint64_t userBytes = 0;
    std::optional<launcher::LauncherMenu> installedMenu;
    launcher::LauncherWindowFields lastFields;
    std::function<void(const launcher::LauncherFolders&)> onFolders;

private:
    ServiceEventLog& m_log;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_posted;
};

// A pipe identifier no other test uses at the same time.
inline std::uint64_t NextPipeId()
{
    // The process id fills the upper 32 bits, keeping test processes that run side by side apart.
    // The mask clears the clock's low 8 bits, so the first 256 identifiers count up from 0 there
    // without touching the clock bits.
    static std::atomic<std::uint64_t> next{
        (static_cast<std::uint64_t>(::getpid()) << 32) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFF00)};
    return next.fetch_add(1);
}

// Waits until the launcher's pipes exist (the fake creates them on its threads).
inline bool WaitForLauncherPipes(std::uint64_t identifier, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
    const std::string name = ClientPipe::MakeName(identifier);
    std::string in, out, error;
    // A name that yields no path fails at once instead of using up the timeout.
    if (!hal::MakePipePath(name, "_i", in, error) || !hal::MakePipePath(name, "_o", out, error))
        return false;
    // A pipe's name appears once its server listens.
    auto listening = [](const std::string& path) {
        // Looking the path up does not open the pipe, so the launcher sees no connection from this
        // check.
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (listening(in) && listening(out))
            return true;
        std::this_thread::yield();
    }
    return false;
}

}  // namespace kor::testing
