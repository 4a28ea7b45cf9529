#include "graphics/view/DynamicIndexBuffers.h"

#include "core/SharedPtr.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "heap/ThreadId.h"

#include <algorithm>
#include <utility>

namespace kor::render {
namespace {

// Upload flag of the per-frame index buffers: they stay out of the released-object bookkeeping.
constexpr std::uint32_t kDynamicIndexUploadFlags = BufferFlag_Untracked;

// The queue handed to a recorded frame: its buffers go when the frame's last holder lets go.
struct RetiredIndexQueue {
    explicit RetiredIndexQueue(std::unique_ptr<DynamicIndexBuffers::Queue> queue) : buffers(std::move(queue)) {}
    ~RetiredIndexQueue()
    {
        for (IndexBuffer& buffer : *buffers)
            DynamicIndexBuffers::ReleaseBuffer(buffer);
    }
    RetiredIndexQueue(const RetiredIndexQueue&) = delete;
    RetiredIndexQueue& operator=(const RetiredIndexQueue&) = delete;

    std::unique_ptr<DynamicIndexBuffers::Queue> buffers;
};

void ReleaseQueueNow(DynamicIndexBuffers::Queue& queue)
{
    for (IndexBuffer& buffer : queue)
        DynamicIndexBuffers::ReleaseBuffer(buffer);
    queue.clear();
}

}  // namespace

DynamicIndexBuffers::DynamicIndexBuffers() : m_queue(CreateQueue()) {}

DynamicIndexBuffers::~DynamicIndexBuffers()
{
    ReleaseAll();
    Replace(nullptr);
}

std::unique_ptr<DynamicIndexBuffers::Queue> DynamicIndexBuffers::CreateQueue() { return std::make_unique<Queue>(); }

void DynamicIndexBuffers::ReleaseBuffer(IndexBuffer& buffer)
{
    if (hal::IsMainThread())
        BufferPool::RecycleIndexBuffer(buffer);
    else
        buffer.Destroy();
}

void DynamicIndexBuffers::PushNew()
{
    if (!m_queue)
        m_queue = CreateQueue();
    m_queue->emplace_back();
}

bool DynamicIndexBuffers::Upload(std::uint32_t size, const void* data)
{
    PushNew();
    return BufferPool::AllocateIndexBuffer(m_queue->back(), size, kDynamicIndexUploadFlags, data);
}

void DynamicIndexBuffers::Trim()
{
    if (!m_queue || m_queue->size() < 2)
        return;
    const std::size_t count = std::min<std::size_t>(m_queue->size(), static_cast<std::size_t>(std::max(m_markOld, 0)));
    for (std::size_t i = 0; i < count; ++i) {
        ReleaseBuffer(m_queue->front());
        m_queue->pop_front();
    }
    const auto released = static_cast<std::int32_t>(count);
    m_markOld = m_markMid - released;
    m_markMid = m_markNew - released;
    m_markNew = static_cast<std::int32_t>(m_queue->size()) - 1;
}

void DynamicIndexBuffers::ReleaseAll()
{
    if (!m_queue || m_queue->empty())
        return;
    RenderDevice* device = RenderDevice::Get();
    RenderContext* context = device ? device->GetContext() : nullptr;
    if (!context || RenderDevice::IsRenderThread()) {
        ReleaseQueueNow(*m_queue);
    } else {
        auto retired = kor::MakeShared<RetiredIndexQueue>(std::exchange(m_queue, CreateQueue()));
        context->RetainResource(retired, 1);
    }
    m_markOld = m_markMid = m_markNew = 0;
}

void DynamicIndexBuffers::Replace(std::unique_ptr<Queue> queue)
{
    std::unique_ptr<Queue> previous = std::exchange(m_queue, std::move(queue));
    if (previous)
        ReleaseQueueNow(*previous);
}

}  // namespace kor::render
