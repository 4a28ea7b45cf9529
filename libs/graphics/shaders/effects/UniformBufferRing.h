#pragma once

#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace kor::graphics {

// The view-transforms block's buffers: 384 uniform buffers of 400 bytes, 64 for each of six frame
// slots, rewritten in turn so that a buffer is written again six frames after its last use at the
// earliest. Uploads beyond 64 in a frame go to overflow buffers from the uniform pool, given back
// at the third ageing after their frame. Main thread.
class UniformBufferRing {
public:
    static constexpr std::uint32_t kBlockSize = 400;
    static constexpr std::uint32_t kSlots = 6;
    static constexpr std::uint32_t kPerSlot = 64;

    // The 384 buffer objects, without GL buffers until CreateBuffers.
    UniformBufferRing();
    ~UniformBufferRing() { Release(); }
    UniformBufferRing(const UniformBufferRing&) = delete;
    UniformBufferRing& operator=(const UniformBufferRing&) = delete;

    // The owner's set-up: a 400-byte dynamic uniform buffer for each object. True when all were made.
    bool CreateBuffers();
    // Writes the 400 bytes of data into the slot's next buffer, or a new overflow buffer. False
    // only when an overflow buffer could not be made.
    bool Upload(const void* data);
    // The buffer of the last upload.
    const render::BufferInterface_OGL* Current() const;
    // Once per frame: a frame that uploaded moves on to the next slot; overflow buffers of the
    // frame three ageings back are given back.
    void Age();
    // Gives every buffer back; CreateBuffers must run again before uploads reach the GPU.
    void Release();

    std::uint32_t GetCurrentSlot() const { return m_currentSlot; }
    std::uint32_t GetUsedCount() const { return m_usedCount; }
    std::size_t GetOverflowCount() const { return m_overflow.size(); }
    // Buffer i of the 384 (slot s uses s x 64 to s x 64 + 63).
    const render::BufferInterface_OGL& GetBuffer(std::uint32_t i) const { return m_buffers[i]; }

private:
    std::deque<render::BufferInterface_OGL> m_overflow;
    std::uint32_t m_releaseNext = 0;
    std::uint32_t m_releaseAfter = 0;
    std::size_t m_lengthAtLastAge = 0;
    std::unique_ptr<render::BufferInterface_OGL[]> m_buffers;
    std::uint32_t m_lastIndex = 0;
    std::uint32_t m_usedCount = 0;
    std::uint32_t m_seenSlot = 5;
    std::uint32_t m_currentSlot = 0;
    bool m_overflowed = false;
};

}  // namespace kor::graphics
