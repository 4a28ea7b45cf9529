/*
 * Owns one background Vorbis decoder and turns byte ranges into messages for its queue. A worker
 * that started is kept in m_worker; Start and Feed differ just in the op byte they give to Post,
 * which copies the bytes and stamps the worker's current generation on them. Without a worker,
 * requests are dropped without a sign.
 */
#include "audio/DecoderSlot.h"

#include "audio/DecoderMessages.h"
#include "audio/MessagePools.h"
#include "core/workers/WorkerManager.h"

#include <cstring>
#include <utility>

namespace kor::audio {

DecoderSlot::~DecoderSlot()
{
    if (m_worker) {
        m_worker->SetOutput(nullptr);
        m_worker->Stop();
        m_worker.Reset();
    }
}

bool DecoderSlot::StartWorker(core::WorkerManager& manager, core::WorkerClock* clock)
{
    shared_ptr<VorbisDecoder> worker = MakeShared<VorbisDecoder>();
    if (clock)
        worker->SetClock(*clock);
    if (!manager.StartWorker("VorbisWorker", worker))
        return false;
    m_worker = std::move(worker);
    return true;
}

void DecoderSlot::Start(const std::uint8_t* bytes, std::uint32_t offset, std::uint32_t length)
{
    Post(decoder::kOpStart, bytes, offset, length);
}

void DecoderSlot::Feed(const std::uint8_t* bytes, std::uint32_t offset, std::uint32_t length)
{
    Post(decoder::kOpMore, bytes, offset, length);
}

void DecoderSlot::Post(std::uint8_t op, const std::uint8_t* bytes, std::uint32_t offset, std::uint32_t length)
{
    if (!bytes || length == 0 || !m_worker)
        return;
    // Layout: op at byte 0, generation from byte 1, payload from kRequestHeaderSize. The size is
    // summed as size_t, so a length near the 32-bit limit does not wrap on a 64-bit build.
    ByteBuffer body(std::size_t(length) + decoder::kRequestHeaderSize);
    body[0] = op;
    decoder::WriteU32(body.Data() + 1, m_worker->GetGeneration());
    std::memcpy(body.Data() + decoder::kRequestHeaderSize, bytes + offset, length);
    shared_ptr<core::MessageBuffer> message = MakeChunkMessage(std::move(body));
    m_worker->NoteRequest();
    m_worker->Post(std::move(message));
}

void DecoderSlot::SetOutput(DecodedOutput output)
{
    if (m_worker)
        m_worker->SetOutput(std::move(output));
}

std::uint32_t DecoderSlot::BeginLending()
{
    return m_worker ? m_worker->NextGeneration() : 0;
}

}  // namespace kor::audio
