#pragma once

#include "hal/render/buffers/UniformBufferQueue.h"

#include <cstdint>

namespace kor::graphics {

// Per-draw constants: each upload goes into a fresh uniform buffer appended to the queue, which a
// draw binds; Trim releases a buffer three trims after the last trim at which it was the newest,
// so no buffer a recorded frame may still read is rewritten or released. One thread at a time.
class UniformBufferHistory {
public:
    // Per-block counts of the owners: part histories and effect rings, billboard program, model
    // draw constants, model program.
    static constexpr std::uint32_t kPartBlock = 8;
    static constexpr std::uint32_t kBillboardProgramBlock = 32;
    static constexpr std::uint32_t kModelBlock = 256;
    static constexpr std::uint32_t kModelProgramBlock = 4096;

    explicit UniformBufferHistory(std::uint32_t buffersPerBlock,
                                  render::UniformBufferSource& source = render::UniformBufferSource::Pooled());
    // Destroys the queue as it stands; owners whose buffers a recorded frame may read Retire first.
    ~UniformBufferHistory() { Reset(nullptr); }
    UniformBufferHistory(const UniformBufferHistory&) = delete;
    UniformBufferHistory& operator=(const UniformBufferHistory&) = delete;

    // Appends a record and fills it with size bytes of data; true when it holds a GL buffer (the
    // record is appended either way).
    bool PushUpload(std::uint32_t size, const void* data);
    // Releases old records from the front (see the class comment). Nothing on 0 or 1 records.
    void Trim();
    // Hands the records to the render context's keep-alive list (or recycles them at once on the
    // render thread) and leaves a fresh empty queue. Nothing when the queue is empty.
    void Retire();
    // Takes queue (may be null) in place of the owned one, which is destroyed when it differs.
    void Reset(render::UniformBufferQueue* queue);

    render::UniformBufferQueue* GetQueue() const { return m_queue; }
    // The record a draw binds, or null.
    render::BufferInterface_OGL* Newest() const { return m_queue ? m_queue->Newest() : nullptr; }
    std::int32_t GetMark(int i) const { return m_marks[i]; }

private:
    render::UniformBufferQueue* m_queue;
    std::int32_t m_marks[3] = {0, 0, 0};
};

}  // namespace kor::graphics
