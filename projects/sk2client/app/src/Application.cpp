#include "sk2client/app/Application.h"

#include "sk2client/app/AppWindow.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kor {
namespace {

std::atomic<bool> g_mainThreadRecorded{false};

// The caller's side of RunAndWait: set once, under its mutex, by the queued task.
struct Waiter {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    bool ran = false;

    void Finish(bool hasRun)
    {
        // Notified under the lock: the waiter may destroy this object as soon as it sees done.
        std::lock_guard lock(mutex);
        ran = hasRun;
        done = true;
        condition.notify_all();
    }
};

// The queued stand-in for a waiting caller's task. Dropped unrun (the queue is destroyed), it
// still releases the caller.
class WaitingTask {
public:
    WaitingTask(void* task, Application::TaskCall call, Waiter* waiter) : m_task(task), m_call(call), m_waiter(waiter) {}
    WaitingTask(WaitingTask&& other) noexcept
        : m_task(other.m_task), m_call(other.m_call), m_waiter(std::exchange(other.m_waiter, nullptr))
    {
    }
    WaitingTask(const WaitingTask&) = delete;
    WaitingTask& operator=(const WaitingTask&) = delete;
    WaitingTask& operator=(WaitingTask&&) = delete;

    ~WaitingTask()
    {
        if (m_waiter)
            m_waiter->Finish(false);
    }

    void operator()(Application& app)
    {
        m_call(m_task, app);
        std::exchange(m_waiter, nullptr)->Finish(true);
    }

private:
    void* m_task;
    Application::TaskCall m_call;
    Waiter* m_waiter;
};

}  // namespace

Application::Application()
{
    if (!g_mainThreadRecorded.exchange(true)) {
        hal::RecordMainThreadId();
        hal::SetThreadName("Main");
    }
}

Application::~Application() = default;

bool Application::Init(const LaunchSettings& settings)
{
    SetLaunchSettings(settings);
    return OnInit(settings);
}

void Application::Frame(float)
{
    RunMainThreadTasks();
    OnFrame();
}

void Application::SetMainWindow(std::unique_ptr<AppWindow>) {}

bool Application::RunAndWait(void* task, TaskCall call)
{
    Waiter waiter;
    m_mainThreadTasks.Push(WaitingTask(task, call, &waiter));
    std::unique_lock lock(waiter.mutex);
    waiter.condition.wait(lock, [&waiter] { return waiter.done; });
    return waiter.ran;
}

}  // namespace kor
