#pragma once

#include "audio/SampleFormat.h"
#include "audio/VorbisDecoder.h"
#include "core/SharedPtr.h"

#include <cstdint>

namespace kor::core {
class WorkerClock;
class WorkerManager;
}  // namespace kor::core

namespace kor::audio {

// One of a device's six lendable stream decoders: turns its user's requests into messages to its
// own "VorbisWorker". Lent to one user at a time (AudioDevice::AcquireDecoder).
class DecoderSlot {
public:
    DecoderSlot() = default;
    DecoderSlot(const DecoderSlot&) = delete;
    DecoderSlot& operator=(const DecoderSlot&) = delete;
    // Stops and joins the worker.
    ~DecoderSlot();

    // Owner's thread, once. Creates the worker and starts it under "VorbisWorker" with the manager
    // (clock: the worker's, null for the system's); false, with no worker kept, when it cannot start.
    bool StartWorker(core::WorkerManager& manager, core::WorkerClock* clock);

    // The user's thread. Posts a new stream (Start) or its next bytes (Feed), copied from
    // bytes + offset; nothing for no bytes, a length of 0 or a slot without a worker.
    void Start(const std::uint8_t* bytes, std::uint32_t offset, std::uint32_t length);
    void Feed(const std::uint8_t* bytes, std::uint32_t offset, std::uint32_t length);
    const SampleFormat& GetFormat() const { return *m_format; }
    // Any thread. Replaces where replies go; users set it empty before they return the slot.
    void SetOutput(DecodedOutput output);

    bool HasWorker() const { return static_cast<bool>(m_worker); }
    VorbisDecoder* GetWorker() const { return m_worker.Get(); }
    // The lender. Starts a new lending; replies of earlier ones are dropped from now on.
    std::uint32_t BeginLending();
    std::uint32_t GetGeneration() const { return m_worker ? m_worker->GetGeneration() : 0; }

private:
    void Post(std::uint8_t op, const std::uint8_t* bytes, std::uint32_t offset, std::uint32_t length);

    shared_ptr<VorbisDecoder> m_worker;
    const SampleFormat* m_format = &kFormatEncoded;
};

}  // namespace kor::audio
