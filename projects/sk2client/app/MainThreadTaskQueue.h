#pragma once

#include "sk2client/app/InlineFunction.h"

#include <cstddef>
#include <mutex>

namespace kor {

class Application;

// A task for the main thread: a callable taking the application, with up to 160 bytes of
// captured state kept inline.
using MainThreadTask = InlineFunction<void(Application&), 160>;

// First-in first-out queue of main-thread tasks, guarded by its own mutex. Any thread may push;
// the owner (the main thread) pops and runs. The first kInlineNodes nodes live inside the queue
// and are reused through a free list, so posting small tasks normally allocates nothing; nodes
// beyond them come from the allocator and go back to it when their task is taken.
class MainThreadTaskQueue {
public:
    static constexpr std::size_t kInlineNodes = 4;

    MainThreadTaskQueue();
    // Remaining tasks are destroyed without running.
    ~MainThreadTaskQueue();
    MainThreadTaskQueue(const MainThreadTaskQueue&) = delete;
    MainThreadTaskQueue& operator=(const MainThreadTaskQueue&) = delete;

    // Any thread. Appends task; an empty task is dropped.
    void Push(MainThreadTask task);

    // Any thread. Moves the oldest task into out and unlinks its node; false when the queue is empty.
    bool Pop(MainThreadTask& out);

    // Owner thread. Pops and runs tasks with app until the queue is empty; the mutex is not held
    // while a task runs, so tasks queued meanwhile (also by the running task) run in this call.
    void RunAll(Application& app);

    bool IsEmpty() const;

private:
    struct Node {
        Node* next = nullptr;
        MainThreadTask task;
    };

    Node* TakeNode();           // mutex held
    void ReleaseNode(Node* n);  // mutex held

    mutable std::mutex m_mutex;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    Node* m_free = nullptr;
    Node m_inline[kInlineNodes];
};

}  // namespace kor
