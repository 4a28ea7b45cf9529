#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kor::hal {
class NamedPipe;
}

namespace kor::hal::detail {

// The state of one pipe end. Fields marked (mutex) are guarded by PipeShared::mutex; the
// descriptors stay open until the shared state goes, so a number read under the mutex never
// names another file later.
struct EndData {
    bool serverRole = false;
    bool writeDirection = false;
    bool started = false;              // owner's thread only
    std::thread thread;                // owner's thread only
    std::atomic<bool> running{false};

    bool stop = false;                 // (mutex)
    bool hasHandle = false;            // (mutex)
    int fd = -1;                       // (mutex) the connected socket, once opened
    int listenFd = -1;                 // the end's thread only, while a server waits
    std::string boundPath;             // the end's thread only: a server's socket path until unlinked
    int wakeFd = -1;                   // readable once the end has been told to drop its pipe
};

// Everything the end threads share with the channel object. The channel and each running end
// thread hold a reference; the owner pointer is used only through Notify, which refuses once the
// channel is being destroyed.
struct PipeShared : std::enable_shared_from_this<PipeShared> {
    PipeShared(NamedPipe* owner, bool serverRole);
    ~PipeShared();

    // Calls report(*owner) unless the channel is being destroyed; the destructor waits for calls
    // in progress on other threads. Returns whether it was called.
    template <class Report>
    bool Notify(Report&& report);

    // (mutex held) Drops the end's pipe: marks it closed and wakes its thread; the descriptor stays
    // open until the shared state goes.
    void DropHandleLocked(EndData& end);
    // The owner-side handling of a failed end: stops the other end when exactly one is stopped, then
    // reports OnClosed once, unless the connection failed or the channel is being destroyed.
    void OnEndClosed();
    // Reports OnConnected once, when both ends hold a pipe.
    void MaybeConnected(EndData& end);
    // Stops reports and waits for the ones in progress on other threads.
    void StopNotifications();

    // The end's thread.
    static void Run(std::shared_ptr<PipeShared> shared, int index, std::string path, std::string pathError);
    void RunClient(EndData& end, const std::string& path);
    void RunServer(EndData& end, const std::string& path);
    void ReaderLoop(EndData& end);
    bool ReadFull(EndData& end, int fd, void* destination, std::size_t size);

    NamedPipe* owner;
    std::mutex mutex;
    std::condition_variable changed;     // a report finished, or an end dropped its pipe
    bool connectFailed = false;          // (mutex)
    bool destroying = false;             // (mutex)
    bool connectedReported = false;      // (mutex)
    bool closedReported = false;         // (mutex)
    std::vector<std::thread::id> reporting;  // (mutex) threads inside a report
    std::mutex sendMutex;                // held for one whole frame
    EndData ends[2];                     // 0 read end, 1 write end
};

template <class Report>
bool PipeShared::Notify(Report&& report)
{
    {
        std::lock_guard lock(mutex);
        if (destroying)
            return false;
        reporting.push_back(std::this_thread::get_id());
    }
    struct Leave {
        PipeShared& shared;
        ~Leave()
        {
            std::lock_guard lock(shared.mutex);
            for (auto it = shared.reporting.begin(); it != shared.reporting.end(); ++it) {
                if (*it == std::this_thread::get_id()) {
                    shared.reporting.erase(it);
                    break;
                }
            }
            shared.changed.notify_all();
        }
    } leave{*this};
    report(*owner);
    return true;
}

}  // namespace kor::hal::detail
