#pragma once

#include "core/crash/GameAssertHandler.h"
#include "core/log/Logger.h"
#include "core/Thread.h"
#include "sk2client/app/LaunchSettings.h"
#include "sk2client/app/MainThreadTaskQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace kor::hal {
class InputDevices;
}

namespace kor {

class AppWindow;

namespace detail {

// Calls a main-thread task with the application as the most derived type it accepts, or with
// nothing.
template <class App, class F>
void CallTask(F& task, Application& app)
{
    if constexpr (std::is_invocable_v<F&, App&>)
        task(static_cast<App&>(app));
    else if constexpr (std::is_invocable_v<F&, Application&>)
        task(app);
    else {
        static_assert(std::is_invocable_v<F&>, "a main-thread task takes the application or nothing");
        task();
    }
}

template <class F>
bool IsCallable(const F& task)
{
    if constexpr (std::is_constructible_v<bool, const F&>)
        return static_cast<bool>(task);
    else
        return true;
}

}  // namespace detail

// The minimal application: launch settings, the application's assertion handler (current while
// the object lives), exit code, running flag and the queue of tasks other threads hand to the main
// thread. Every operation runs on the main thread unless it says otherwise.
class Application {
public:
    // The first application constructed in the process records the calling thread as the main
    // thread and names it "Main".
    Application();
    // Queued main-thread tasks are destroyed without running; threads waiting on them are released.
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual void CreateMainWindow(const LaunchSettings&) {}
    virtual void DestroyMainWindow() {}
    // Stores the launch settings, then returns OnInit.
    virtual bool Init(const LaunchSettings& settings);
    virtual void BeforeShutdown() {}
    virtual void Shutdown() {}
    // Runs the main-thread tasks, then OnFrame.
    virtual void Frame(float seconds);
    virtual void OnIdleHook() {}
    virtual void ResetFrameStats() {}
    virtual void SetRunning(bool running) { m_running = running; }
    // The input hub of the application; null in the base.
    virtual hal::InputDevices* GetInputDevices() { return nullptr; }
    virtual AppWindow* GetMainWindow() { return nullptr; }
    // Takes ownership of window (the base has none to keep and deletes it).
    virtual void SetMainWindow(std::unique_ptr<AppWindow> window);
    virtual void SetLaunchSettings(const LaunchSettings& settings) { m_launchSettings = settings; }
    virtual void OnClientHook1() {}
    virtual void OnClientHook2() {}
    virtual void OnClientHook3() {}
    virtual void SetPumpCallback(std::function<bool()>) {}
    virtual void SetBenchmarkActive(std::int32_t) {}
    virtual std::int32_t GetBenchmarkActive() const { return 0; }
    virtual void SetPresentEnabled(bool) {}
    virtual bool IsPresentEnabled() const { return true; }
    virtual bool OnInit(const LaunchSettings&) { return true; }
    virtual void OnFrame() = 0;

    // Any thread. Runs task (a callable taking the application, or nothing) on the main thread and
    // returns when it has run: at once when called on the main thread (also inside another task),
    // else queued and waited for without time-out. Captured state needs no allocation: the caller's
    // callable is run in place. False only when the application was destroyed before running it
    // (or the task is an empty function, which is never run).
    template <class F>
    bool RunOnMainThread(F&& task)
    {
        return RunOnMainThreadAs<Application>(std::forward<F>(task));
    }

    // Any thread. Queues task for the main thread's next run of the queue and returns at once,
    // also on the main thread. Up to 160 bytes of captured state are kept without allocation. An
    // empty function is dropped.
    template <class F>
    void PostToMainThread(F&& task)
    {
        PostAs<Application>(m_mainThreadTasks, std::forward<F>(task));
    }

    // Main thread. Runs the queued main-thread tasks, oldest first, including those queued while
    // they run. Code on the main thread that waits for another thread calls it while waiting, so
    // that a thread blocked in RunOnMainThread cannot deadlock it.
    void RunMainThreadTasks() { m_mainThreadTasks.RunAll(*this); }

    bool IsRunning() const { return m_running; }
    bool IsExitRequested() const { return m_exitRequested; }
    std::int32_t GetExitCode() const { return m_exitCode; }
    const LaunchSettings& GetLaunchSettings() const { return m_launchSettings; }

    // A type-erased call of a task the caller keeps: RunAndWait's queued entry.
    using TaskCall = void (*)(void* task, Application& app);

protected:
    template <class App, class F>
    bool RunOnMainThreadAs(F&& task)
    {
        if (!detail::IsCallable(task))
            return false;
        if (hal::IsMainThread()) {
            detail::CallTask<App>(task, *this);
            return true;
        }
        using Task = std::remove_reference_t<F>;
        return RunAndWait(const_cast<void*>(static_cast<const void*>(&task)), [](void* pointer, Application& app) {
            detail::CallTask<App>(*static_cast<Task*>(pointer), app);
        });
    }

    template <class App, class F>
    void PostAs(MainThreadTaskQueue& queue, F&& task)
    {
        if (!detail::IsCallable(task))
            return;
        queue.Push([callable = std::forward<F>(task)](Application& app) mutable {
            detail::CallTask<App>(callable, app);
        });
    }

    // Queues a call of task on the main thread and blocks until it ran (true) or was destroyed
    // unrun (false). Queues three pointers, never the task itself.
    bool RunAndWait(void* task, TaskCall call);

    bool m_exitRequested = false;
    bool m_running = false;
    LaunchSettings m_launchSettings;
    core::GameAssertHandler m_assertHandler{&core::Logger::Get()};
    std::int32_t m_exitCode = 0;
    MainThreadTaskQueue m_mainThreadTasks;
};

}  // namespace kor
