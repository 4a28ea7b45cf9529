/*
 * Keeps a queue of uploaded uniform buffers whose newest entry is the one to bind. Trim lets old
 * buffers go with a delay, and Retire empties the history, handing the queue to the device when
 * called off the render thread.
 */
#include "graphics/models/UniformBufferHistory.h"

#include "graphics/models/ModelDevice.h"

namespace kor::graphics {

UniformBufferHistory::UniformBufferHistory(std::uint32_t buffersPerBlock, render::UniformBufferSource& source)
    : m_queue(new render::UniformBufferQueue(buffersPerBlock, source))
{
}

bool UniformBufferHistory::PushUpload(std::uint32_t size, const void* data)
{
    if (!m_queue)
        return false;
    render::BufferInterface_OGL& record = m_queue->EmplaceEmpty();
    return m_queue->GetSource().Allocate(record, size, render::BufferFlag_Untracked, data);
}

void UniformBufferHistory::Trim()
{
    if (!m_queue || m_queue->Size() <= 1)
        return;
    // The marks hold queue positions from recent trims, shifted as buffers leave the front. With
    // marks 1, 2, 3 and five buffers, one is popped, four stay, and the marks are 1, 2, 3 again.
    const std::int32_t removed = m_marks[0];
    for (std::int32_t i = 0; i < removed; ++i)
        m_queue->PopFront();
    m_marks[0] = m_marks[1] - removed;
    m_marks[1] = m_marks[2] - removed;
    m_marks[2] = static_cast<std::int32_t>(m_queue->Size()) - 1;
}

void UniformBufferHistory::Retire()
{
    if (!m_queue || m_queue->IsEmpty())
        return;
    ModelDevice& device = ModelDevice::Get();
    if (device.IsRenderThread()) {
        m_queue->Clear();
        m_marks[0] = m_marks[1] = m_marks[2] = 0;
        return;
    }
    kor::shared_ptr<render::UniformBufferQueue> retired(m_queue);
    m_queue = new render::UniformBufferQueue(retired->GetBuffersPerBlock(), retired->GetSource());
    m_marks[0] = m_marks[1] = m_marks[2] = 0;
    device.RetainQueue(retired);
}

void UniformBufferHistory::Reset(render::UniformBufferQueue* queue)
{
    // Without this test, passing the current queue would delete it while still in use.
    if (queue == m_queue)
        return;
    render::UniformBufferQueue* old = m_queue;
    m_queue = queue;
    delete old;
}

}  // namespace kor::graphics
