#pragma once

#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace kor::render {

// Index or vertex buffers for geometry rebuilt every frame, released a frame or two after their
// upload so that the GPU is done with them: Upload adds one at the back, Trim (once per frame)
// releases the front ones older than two trims. The newest buffer of a frame stays one trim longer
// than the others, since the marks hold its index. Main thread, except ReleaseAll (any thread).
// Buffer is IndexBuffer or VertexBuffer (DynamicIndexBuffers, DynamicVertexBuffers).
template <class Buffer>
class DynamicBuffers {
public:
    using Queue = std::deque<Buffer>;

    DynamicBuffers();
    ~DynamicBuffers();
    DynamicBuffers(const DynamicBuffers&) = delete;
    DynamicBuffers& operator=(const DynamicBuffers&) = delete;

    static std::unique_ptr<Queue> CreateQueue();

    // Appends an empty buffer (an index buffer's type: none) at the back.
    void PushNew();
    // A new buffer at the back with size bytes of data (pooled when a fitting pooled buffer
    // exists). False when GL gave no buffer; the empty buffer stays queued and is trimmed as usual.
    bool Upload(std::uint32_t size, const void* data);
    // Releases the buffers the marks of two trims ago counted, then moves the marks on. Does
    // nothing while fewer than two buffers are queued.
    void Trim();
    // Releases every buffer and sets the marks to 0. On the render thread at once; elsewhere the
    // old queue goes to the keep-alive list of the frame being recorded, so its buffers go only
    // after the render thread ran that frame, and this owner continues with an empty queue.
    void ReleaseAll();
    // Installs queue (null: none) and releases every buffer of the previous one at once.
    void Replace(std::unique_ptr<Queue> queue);

    // The newest buffer; the queue must not be empty.
    Buffer& Back() { return m_queue->back(); }
    std::size_t Size() const { return m_queue ? m_queue->size() : 0; }
    std::int32_t GetMarkOld() const { return m_markOld; }
    std::int32_t GetMarkMid() const { return m_markMid; }
    std::int32_t GetMarkNew() const { return m_markNew; }

    // Gives one buffer back: to its pool on the main thread, else deleted (recorded or at once, as
    // the GL layer decides). Leaves the buffer empty.
    static void ReleaseBuffer(Buffer& buffer);

private:
    std::unique_ptr<Queue> m_queue;
    std::int32_t m_markOld = 0;
    std::int32_t m_markMid = 0;
    std::int32_t m_markNew = 0;
};

extern template class DynamicBuffers<IndexBuffer>;
extern template class DynamicBuffers<VertexBuffer>;
using DynamicIndexBuffers = DynamicBuffers<IndexBuffer>;
using DynamicVertexBuffers = DynamicBuffers<VertexBuffer>;

}  // namespace kor::render
