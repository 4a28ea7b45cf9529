/*
 * Decodes Ogg Vorbis bytes on a worker with the push-data interface of stb_vorbis and posts float
 * samples back. HandleMessage opens a stream or adds bytes to m_queue, Tick decodes what is
 * queued, and OnReply passes each reply to the output that was set. m_consumed gathers the bytes
 * used since the last report, so the replies together account for the bytes sent, which the sender
 * relies on to know when to send more.
 */
#include "audio/VorbisDecoder.h"

#include "audio/DecoderMessages.h"
#include "audio/MessagePools.h"
#include "core/workers/ThreadPriority.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <cstring>
#include <utility>

namespace kor::audio {
namespace {

// An Ogg page that begins a logical stream: the stream's first bytes again, a discontinuity.
bool StartsStream(const std::uint8_t* data, std::size_t size)
{
    // In an Ogg page header byte 5 holds the flags, and bit 0x02 marks a stream's first page. The
    // size test comes first so that byte 5 is there to read.
    return size >= 6 && std::memcmp(data, "OggS", 4) == 0 && (data[5] & 0x02) != 0;
}

}  // namespace

VorbisDecoder::VorbisDecoder() : core::Worker(core::kPriorityBelowNormal, 0) {}

VorbisDecoder::~VorbisDecoder() { CloseStream(); }

// The pointer is cleared after closing, so a second call does nothing and the decoder is not
// closed twice.
void VorbisDecoder::CloseStream()
{
    if (m_vorbis) {
        stb_vorbis_close(m_vorbis);
        m_vorbis = nullptr;
    }
}

bool VorbisDecoder::IsSettled() const
{
    // HandleMessage sets m_hasWork before it raises m_handled. A reader that sees the counts agree
    // therefore also sees the work the last message brought.
    return m_handled.load(std::memory_order_acquire) == m_requests.load(std::memory_order_acquire) &&
           !m_hasWork.load(std::memory_order_acquire);
}

void VorbisDecoder::HandleMessage(core::MessageBuffer& message)
{
    const std::uint8_t* data = message.Data();
    const std::size_t size = message.Size();
    if (!data || size < decoder::kRequestHeaderSize) {
        // A message too short to use is still counted, or IsSettled would never become true again.
        m_handled.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    const std::uint8_t op = data[0];
    const std::uint32_t generation = decoder::ReadU32(data + 1);
    const std::uint8_t* body = data + decoder::kRequestHeaderSize;
    const std::size_t bodySize = size - decoder::kRequestHeaderSize;

    if (op == decoder::kOpStart) {
        SetTickIntervalMs(4);
        // A new stream replaces whatever an earlier one left queued.
        CloseStream();
        m_queue.clear();
        m_consumed = 0;
        m_streamGeneration = generation;
        int used = 0;
        int error = 0;
        // Opening succeeds only if this first body holds all the Vorbis headers, as the push-data
        // interface needs them in one piece. On failure m_vorbis stays null, so later bytes are
        // ignored until a new start.
        m_vorbis = stb_vorbis_open_pushdata(body, static_cast<int>(bodySize), &used, &error, nullptr);
        if (!m_vorbis) {
            PostShortReply(decoder::kOpFailed);
        } else {
            // Decoding begins after both the request header and the bytes that opening used. Those
            // bytes count as consumed, or the sender's total would fall short of the chunk size.
            message.SetPosition(decoder::kRequestHeaderSize + static_cast<std::uint64_t>(used));
            m_consumed += used;
            m_queue.push_back({std::move(message), generation});
            m_hasWork.store(true, std::memory_order_release);
        }
    } else if (op == decoder::kOpMore && m_vorbis && generation == m_streamGeneration) {
        if (StartsStream(body, bodySize)) {
            // The stream's start again (a loop): decoding resumes at its first page.
            for (const QueuedBlock& block : m_queue)
                m_consumed += static_cast<std::int32_t>(block.message.Size() - block.message.GetPosition());
            m_queue.clear();
            // Flushing makes stb_vorbis look for a new page instead of joining this data to the
            // old position. The headers read at opening stay in force.
            stb_vorbis_flush_pushdata(m_vorbis);
            message.SetPosition(decoder::kRequestHeaderSize);
            m_queue.push_back({std::move(message), generation});
        } else if (!m_queue.empty()) {
            // The previous bytes ended inside a page: the page continues in these.
            QueuedBlock& last = m_queue.back();
            // With 300 bytes left and 4000 new ones, the joined message holds 4300. It has no
            // request header, so it is read from its first byte. The 300 were not yet counted as
            // consumed and are counted once, when decoding uses them.
            const std::size_t left = last.message.Size() - last.message.GetPosition();
            ByteBuffer joined;
            // Filling is skipped because the two copies below cover the whole buffer.
            joined.SetSize(left + bodySize, kSetSizeNoFill);
            std::memcpy(joined.Data(), last.message.Data() + last.message.GetPosition(), left);
            std::memcpy(joined.Data() + left, body, bodySize);
            last.message = core::MessageBuffer(std::move(joined));
        } else {
            message.SetPosition(decoder::kRequestHeaderSize);
            m_queue.push_back({std::move(message), generation});
        }
        m_hasWork.store(true, std::memory_order_release);
    }
    m_handled.fetch_add(1, std::memory_order_acq_rel);
}

// Decodes frame by frame until the queue is empty or the data ends inside a page. Bytes used
// without giving sound stay in m_consumed and go out with the next decoded reply, or in a short
// reply when the message is used up.
void VorbisDecoder::Tick(float, std::uint64_t)
{
    while (!m_queue.empty() && m_vorbis) {
        QueuedBlock& block = m_queue.front();
        const std::uint64_t position = block.message.GetPosition();
        const std::uint8_t* data = block.message.Data() + position;
        const auto length = static_cast<int>(block.message.Size() - position);
        int channels = 0;
        int samples = 0;
        float** output = nullptr;
        const int used = stb_vorbis_decode_frame_pushdata(m_vorbis, data, length, &channels, &output, &samples);
        block.message.SetPosition(position + static_cast<std::uint64_t>(used));
        m_consumed += used;
        const bool done = block.message.GetPosition() >= block.message.Size();
        // This ends the life of block, so it must not be used below. The samples are unaffected,
        // as output points into the decoder's own memory.
        if (done)
            m_queue.pop_front();
        if (samples > 0) {
            PostDecoded(channels, output, samples);
            // Reset after each report, so that no byte is reported twice.
            m_consumed = 0;
        } else if (m_consumed > 0 && done) {
            PostShortReply(decoder::kOpConsumed);
            m_consumed = 0;
        }
        // Nothing used and nothing made: the next page is not all there yet. Wait for more bytes.
        if (used == 0 && samples == 0)
            break;
    }
    // Cleared even if part of a page is still queued: that part cannot be decoded without more
    // bytes, and IsSettled must not wait for it.
    m_hasWork.store(false, std::memory_order_release);
}

// Writes the operation at 0, the consumed bytes at 1 and the generation at 5. The generation is
// the one of the stream being decoded, which lets receivers drop replies that come too late.
void VorbisDecoder::PostShortReply(std::uint8_t op)
{
    ByteBuffer body(decoder::kShortReplySize);
    body[0] = op;
    decoder::WriteU32(body.Data() + 1, static_cast<std::uint32_t>(m_consumed));
    decoder::WriteU32(body.Data() + 5, m_streamGeneration);
    PostToMain(MakePcmMessage(std::move(body)));
}

void VorbisDecoder::PostDecoded(int channels, float** output, int samples)
{
    const std::size_t sampleCount = std::size_t(samples) * std::size_t(channels);
    ByteBuffer body;
    // For 1024 stereo frames this is the header plus 2048 samples of 4 bytes, 8192 in all.
    body.SetSize(decoder::kDecodedHeaderSize + sampleCount * 4, kSetSizeNoFill);
    std::uint8_t* p = body.Data();
    p[0] = decoder::kOpDecoded;
    decoder::WriteU32(p + 1, static_cast<std::uint32_t>(m_consumed));
    decoder::WriteU32(p + 5, static_cast<std::uint32_t>(samples));
    p[9] = static_cast<std::uint8_t>(channels);
    decoder::WriteU32(p + 10, stb_vorbis_get_info(m_vorbis).sample_rate);
    decoder::WriteU32(p + 14, m_streamGeneration);
    // The buffer was sized without filling, so these two bytes have to be set by hand.
    p[18] = 0;
    p[19] = 0;
    auto* out = reinterpret_cast<float*>(p + decoder::kDecodedHeaderSize);
    // stb_vorbis gives one array per channel, while the reply holds the channels interleaved: in
    // stereo, frame 3 of channel 1 goes to index 3 * 2 + 1 = 7.
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
            std::memcpy(&out[std::size_t(i) * channels + c], &output[c][i], 4);
    PostToMain(MakePcmMessage(std::move(body)));
}

void VorbisDecoder::SetOutput(DecodedOutput output)
{
    std::lock_guard lock(m_onDecodedMutex);
    m_onDecoded = std::move(output);
}

void VorbisDecoder::OnReply(core::MessageBuffer& reply)
{
    const decoder::Reply parsed = decoder::ParseReply(reply.Data(), reply.Size());
    // A reply from before the slot's latest generation is dropped here, before any output sees it.
    if (!parsed.valid || parsed.generation != GetGeneration())
        return;
    DecodedOutput output;
    {
        std::lock_guard lock(m_onDecodedMutex);
        output = m_onDecoded;
    }
    // Delivered outside the lock: the output takes the voice lock, which is held while outputs are set.
    if (output)
        output(reply);
}

}  // namespace kor::audio
