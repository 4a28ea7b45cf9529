#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace kor::game {

// A doubly linked list of values held in place in its nodes. Nodes are taken from the list's free
// list first, then from a block of kBlockNodes kept inside the list object, and only then from the
// allocator, so that a list that stays under its block size never allocates. Freed nodes (of any
// origin) go to the free list; allocated ones are deleted with the list. Main thread.
template <class T, std::size_t kBlockNodes>
class PooledNodeList {
public:
    struct Node {
        Node* next = nullptr;
        Node* prev = nullptr;
        bool allocated = false;
        alignas(T) std::byte storage[sizeof(T)];

        T& Value() { return *std::launder(reinterpret_cast<T*>(storage)); }
    };

    PooledNodeList() = default;
    PooledNodeList(const PooledNodeList&) = delete;
    PooledNodeList& operator=(const PooledNodeList&) = delete;
    ~PooledNodeList()
    {
        Clear();
        while (m_free) {
            Node* next = m_free->next;
            if (m_free->allocated)
                delete m_free;
            m_free = next;
        }
    }

    Node* Front() const { return m_head; }
    Node* Back() const { return m_tail; }
    std::size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }

    template <class... Args>
    T& EmplaceBack(Args&&... args)
    {
        Node* node = TakeNode();
        try {
            ::new (static_cast<void*>(node->storage)) T(std::forward<Args>(args)...);
        } catch (...) {
            GiveBack(node);
            throw;
        }
        node->next = nullptr;
        node->prev = m_tail;
        if (m_tail)
            m_tail->next = node;
        else
            m_head = node;
        m_tail = node;
        ++m_count;
        return node->Value();
    }

    // Unlinks the node, destroys its value and keeps the node for reuse. Returns the next node.
    Node* Erase(Node* node)
    {
        Node* next = node->next;
        (node->prev ? node->prev->next : m_head) = node->next;
        (node->next ? node->next->prev : m_tail) = node->prev;
        --m_count;
        node->Value().~T();
        GiveBack(node);
        return next;
    }

    void Clear()
    {
        while (m_head)
            Erase(m_head);
    }

private:
    Node* TakeNode()
    {
        if (Node* node = m_free) {
            m_free = node->next;
            return node;
        }
        if (m_blockUsed < kBlockNodes)
            return ::new (static_cast<void*>(&m_block[m_blockUsed++])) Node();
        Node* node = new Node();
        node->allocated = true;
        return node;
    }

    void GiveBack(Node* node)
    {
        node->prev = nullptr;
        node->next = m_free;
        m_free = node;
    }

    struct alignas(Node) NodeStorage {
        std::byte bytes[sizeof(Node)];
    };

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    std::size_t m_count = 0;
    Node* m_free = nullptr;
    std::size_t m_blockUsed = 0;
    NodeStorage m_block[kBlockNodes];
};

}  // namespace kor::game
