/*
 * Hands work to the main thread through a first-in, first-out linked list of tasks guarded by one
 * mutex. Push appends a task, and RunAll pops tasks one at a time and runs them with the lock
 * released. Nodes come from a fixed array inside the queue while its free list has any, and from
 * the aligned heap after that.
 */
#include "sk2client/app/MainThreadTaskQueue.h"

#include "heap/Memory.h"

#include <new>

namespace kor {

MainThreadTaskQueue::MainThreadTaskQueue()
{
    // Counting down leaves m_inline[0] at the head of the free list, so nodes are first handed out
    // in array order.
    for (std::size_t i = kInlineNodes; i-- > 0;) {
        m_inline[i].next = m_free;
        m_free = &m_inline[i];
    }
}

MainThreadTaskQueue::~MainThreadTaskQueue()
{
    std::lock_guard lock(m_mutex);
    while (m_head) {
        Node* node = m_head;
        m_head = node->next;
        node->task.Reset();
        ReleaseNode(node);
    }
    m_tail = nullptr;
}

MainThreadTaskQueue::Node* MainThreadTaskQueue::TakeNode()
{
    if (Node* node = m_free) {
        m_free = node->next;
        // The free link must go, or the new tail would chain the queue into the free list.
        node->next = nullptr;
        return node;
    }
    return ::new (memory::AllocateAligned(sizeof(Node), alignof(Node))) Node;
}

void MainThreadTaskQueue::ReleaseNode(Node* node)
{
    // The address alone tells an inline node, which returns to the free list undestroyed, from a
    // heap node.
    if (node >= m_inline && node < m_inline + kInlineNodes) {
        node->next = m_free;
        m_free = node;
        return;
    }
    node->~Node();
    memory::Deallocate(node);
}

void MainThreadTaskQueue::Push(MainThreadTask task)
{
    if (!task)
        return;
    std::lock_guard lock(m_mutex);
    Node* node = TakeNode();
    node->task = std::move(task);
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
}

bool MainThreadTaskQueue::Pop(MainThreadTask& out)
{
    std::lock_guard lock(m_mutex);
    Node* node = m_head;
    if (!node)
        return false;
    m_head = node->next;
    // An emptied queue must drop its tail too, or the next Push would link behind a released node.
    if (!m_head)
        m_tail = nullptr;
    out = std::move(node->task);
    ReleaseNode(node);
    return true;
}

void MainThreadTaskQueue::RunAll(Application& app)
{
    MainThreadTask task;
    while (Pop(task)) {
        task(app);
        // Whatever the task still holds ends here, outside the lock, and before the next Pop
        // assigns over it.
        task.Reset();
    }
}

bool MainThreadTaskQueue::IsEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_head == nullptr;
}

}  // namespace kor
