#pragma once

#include "core/SharedPtr.h"
#include "core/workers/MessageBuffer.h"
#include "core/workers/Worker.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

struct stb_vorbis;

namespace kor::audio {

// Where a decoder's replies go: called on the main thread with each reply of the current lending.
using DecodedOutput = std::function<void(core::MessageBuffer&)>;

// A "VorbisWorker": decodes Ogg Vorbis streams in push mode, one frame at a time, and answers each
// decoded frame with a PCM message to the main thread (see DecoderMessages.h). Waits for messages
// until its first stream, then ticks every 4 ms. Owned by a DecoderSlot.
class VorbisDecoder final : public core::Worker {
public:
    VorbisDecoder();
    ~VorbisDecoder() override;

    // Worker thread. Decodes what is queued: every whole frame of the queued bytes.
    void Tick(float elapsedSeconds, std::uint64_t nowNs) override;
    // Worker thread. A start or more-data request.
    void HandleMessage(core::MessageBuffer& message) override;
    // Main thread. Hands a reply of the current lending to the output, outside the output lock.
    void OnReply(core::MessageBuffer& reply) override;

    // Any thread. Replaces the output; an empty function stops delivery.
    void SetOutput(DecodedOutput output);
    // The generation of the current lending; requests and replies of other generations are dropped.
    std::uint32_t GetGeneration() const { return m_generation.load(std::memory_order_acquire); }
    std::uint32_t NextGeneration() { return m_generation.fetch_add(1, std::memory_order_acq_rel) + 1; }

    // Any thread. Counts a request about to be posted (see IsSettled).
    void NoteRequest() { m_requests.fetch_add(1, std::memory_order_acq_rel); }
    // Any thread. True when every request posted so far was handled and decoded as far as its bytes
    // allow, and every reply for it was posted.
    bool IsSettled() const;

private:
    struct QueuedBlock {
        core::MessageBuffer message;  // read position = next byte to decode
        std::uint32_t generation = 0;
    };

    void CloseStream();
    void PostShortReply(std::uint8_t op);
    void PostDecoded(int channels, float** output, int samples);

    std::int32_t m_consumed = 0;
    DecodedOutput m_onDecoded;
    stb_vorbis* m_vorbis = nullptr;
    std::uint32_t m_streamGeneration = 0;
    std::deque<QueuedBlock> m_queue;
    std::mutex m_onDecodedMutex;

    std::atomic<std::uint32_t> m_generation{0};
    std::atomic<std::uint64_t> m_requests{0};
    std::atomic<std::uint64_t> m_handled{0};
    std::atomic<bool> m_hasWork{false};
};

}  // namespace kor::audio
