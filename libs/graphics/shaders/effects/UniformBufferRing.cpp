/*
 * Spreads each frame's uniform uploads over a slot of ring buffers and falls back to pooled
 * overflow buffers once the slot is full. Upload picks the buffer, Current returns the one picked
 * last, and Age moves the ring on and recycles old overflow.
 */
#include "graphics/shaders/effects/UniformBufferRing.h"

#include "hal/render/buffers/BufferPool.h"

namespace kor::graphics {
namespace {

constexpr std::uint32_t kUniformTarget = 0x8A11;  // GL_UNIFORM_BUFFER
constexpr std::uint32_t kStaticDraw = 0x88E4;
constexpr std::uint32_t kDynamicDraw = 0x88E8;
constexpr const char* kRingName = "ViewTransforms";

}  // namespace

UniformBufferRing::UniformBufferRing()
    : m_buffers(std::make_unique<render::BufferInterface_OGL[]>(kSlots * kPerSlot))
{
}

bool UniformBufferRing::CreateBuffers()
{
    bool all = true;
    for (std::uint32_t i = 0; i < kSlots * kPerSlot; ++i) {
        // Objects that already have a GL buffer are skipped, so a repeated call retries only the
        // failed ones. Create stands before all in the expression so that one failure does not
        // stop the rest.
        if (m_buffers[i].GetGLName() == 0)
            all = m_buffers[i].Create(kRingName, kUniformTarget, kStaticDraw, kDynamicDraw, kBlockSize, 0x01, nullptr) &&
                  all;
    }
    return all;
}

bool UniformBufferRing::Upload(const void* data)
{
    // The first upload in a new slot restarts the count. The initial m_seenSlot of 5 differs from
    // slot 0, so this also happens on the very first upload.
    if (m_seenSlot != m_currentSlot) {
        m_usedCount = 0;
        m_seenSlot = m_currentSlot;
    }
    if (m_usedCount >= kPerSlot) {
        m_overflowed = true;
        // Appending to a deque leaves its other elements in place, so overflow pointers already
        // returned by Current stay valid.
        m_overflow.emplace_back();
        return render::BufferPool::AllocateUniformBuffer(m_overflow.back(), kBlockSize, render::BufferFlag_Untracked,
                                                         data);
    }
    m_overflowed = false;
    m_lastIndex = m_usedCount++;
    // Slot 2 with index 5 selects buffer 2 * 64 + 5 = 133.
    render::BufferInterface_OGL& buffer = m_buffers[m_currentSlot * kPerSlot + m_lastIndex];
    if (buffer.GetGLName() != 0)
        buffer.Update(kRingName, kUniformTarget, kDynamicDraw, 0, kBlockSize, data);
    return true;
}

const render::BufferInterface_OGL* UniformBufferRing::Current() const
{
    if (m_overflowed && !m_overflow.empty())
        return &m_overflow.back();
    return &m_buffers[m_currentSlot * kPerSlot + m_lastIndex];
}

void UniformBufferRing::Age()
{
    // The used count belongs to the slot last uploaded to; a frame without uploads keeps its slot.
    if (m_usedCount != 0 && m_seenSlot == m_currentSlot)
        m_currentSlot = (m_currentSlot + 1) % kSlots;
    // Only overflow added since the last ageing is counted. Three buffers made in one frame enter
    // m_releaseAfter at the first ageing, move to m_releaseNext at the second and are recycled
    // from the front at the third.
    const std::size_t created = m_overflow.size() - m_lengthAtLastAge;
    if (m_overflow.size() >= 2) {
        for (std::uint32_t i = 0; i < m_releaseNext && !m_overflow.empty(); ++i) {
            render::BufferPool::RecycleUniformBuffer(m_overflow.front());
            m_overflow.pop_front();
        }
    }
    m_releaseNext = m_releaseAfter;
    m_releaseAfter = static_cast<std::uint32_t>(created);
    m_lengthAtLastAge = m_overflow.size();
}

void UniformBufferRing::Release()
{
    for (render::BufferInterface_OGL& buffer : m_overflow)
        render::BufferPool::RecycleUniformBuffer(buffer);
    m_overflow.clear();
    m_releaseNext = m_releaseAfter = 0;
    m_lengthAtLastAge = 0;
    std::unique_ptr<render::BufferInterface_OGL[]> old = std::exchange(
        m_buffers, std::make_unique<render::BufferInterface_OGL[]>(kSlots * kPerSlot));
    for (std::uint32_t i = 0; i < kSlots * kPerSlot; ++i)
        old[i].Release(kUniformTarget);
    m_lastIndex = 0;
    m_usedCount = 0;
    m_seenSlot = 5;
    m_currentSlot = 0;
    m_overflowed = false;
}

}  // namespace kor::graphics
