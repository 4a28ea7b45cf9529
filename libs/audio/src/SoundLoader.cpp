/*
 * Loads one sound from its archive, step by step through Tick, either whole or as a list of
 * streamed chunks. A whole group goes to a borrowed decoder, whose replies reach HandleDecoded and
 * fill one float buffer; TrackDecoding makes the sound ready once enough frames are in and closes
 * the load when all bytes are acknowledged. A streamed sound keeps its chunks encoded and can play
 * after kPlayableChunks of them. Errors go through Fail, which also gives the decoder back.
 * Playback reads the same buffers, so AudioMutex guards appended chunks and decoded frames.
 */
#include "audio/SoundLoader.h"

#include "audio/AudioLocks.h"
#include "audio/AudioOutput.h"
#include "audio/DecoderMessages.h"
#include "audio/DecoderSlot.h"
#include "audio/SampleBuffer.h"
#include "content/kx5/Kx5Client.h"
#include "core/workers/MessageBuffer.h"

#include <mutex>
#include <utility>

namespace kor::audio {
namespace {

constexpr std::uint8_t kMagic[4] = {'K', 'O', 'R', 'A'};
// Sound groups are wanted at once and handed over whole.
constexpr std::uint8_t kRequestPriority = 0;
constexpr std::uint8_t kRequestClass = 1;

struct ContainerHeader {
    std::uint32_t frames = 0;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::int32_t chunkCount = 0;
    std::uint32_t dataOffset = 0;
};

// Checks what both kinds read; the reason when the container cannot be used.
std::string ReadHeader(const std::uint8_t* bytes, std::size_t size, ContainerHeader& out)
{
    if (size < kContainerHeaderBytes)
        return "container shorter than its header";
    for (int i = 0; i < 4; ++i)
        if (bytes[i] != kMagic[i])
            return "not a sound container";
    out.frames = decoder::ReadU32(bytes + 8);
    out.rate = decoder::ReadU32(bytes + 12);
    out.channels = decoder::ReadU32(bytes + 16);
    // Counts above INT32_MAX turn negative here and are refused by the test below.
    out.chunkCount = static_cast<std::int32_t>(decoder::ReadU32(bytes + 20));
    if (out.chunkCount < 1)
        return "chunk count " + std::to_string(out.chunkCount);
    // Calculated in 64 bits, so a huge chunk count cannot wrap around and pass the size check.
    const std::uint64_t dataOffset = kContainerHeaderBytes + std::uint64_t(kChunkEntryBytes) * std::uint32_t(out.chunkCount);
    if (dataOffset > size)
        return "chunk table of " + std::to_string(out.chunkCount) + " entries overruns the container";
    out.dataOffset = static_cast<std::uint32_t>(dataOffset);
    return {};
}

// Interleaved data lies entirely in storage 0; planar data has one storage per channel, at most
// two.
std::uint64_t BufferBytes(const SampleBuffer& buffer)
{
    const std::uint32_t storages = buffer.Format().interleaved ? 1u : std::min(buffer.ChannelCount(), 2u);
    std::uint64_t bytes = 0;
    for (std::uint32_t i = 0; i < storages; ++i)
        bytes += buffer.Storage(i).byteCount;
    return bytes;
}

}  // namespace

SoundLoader::SoundLoader(AudioOutput& output, Kx5Client& content, const SoundArchives& archives,
                         std::int32_t soundId, bool streamed)
    : m_streamed(streamed),
      m_output(&output),
      m_content(&content),
      m_archives(archives),
      m_soundId(soundId),
      m_chunks(MakeShared<SoundBuffers>())
{
}

SoundLoader::~SoundLoader()
{
    ReturnDecoder();
}

// The callback holds a pointer to this loader, so it is removed before the decoder goes back.
// Without a device there is nobody to return it to and the pointer is just dropped. Repeated calls
// do nothing.
void SoundLoader::ReturnDecoder()
{
    if (!m_decoder)
        return;
    m_decoder->SetOutput(nullptr);
    if (AudioDevice* device = m_output->GetDevice()) {
        std::lock_guard lock(AudioMutex);
        device->ReleaseDecoder(m_decoder);
    }
    m_decoder = nullptr;
}

// Only a load that holds a decoder is abandoned; other loaders keep their state and data.
void SoundLoader::Detach()
{
    if (m_decoder)
        Fail(kAbandoned, "sound output closed while decoding");
}

// Setting m_totalBytes to -1 makes later decoder replies and TrackDecoding do nothing.
// ReturnDecoder takes AudioMutex, so this is called without holding it.
void SoundLoader::Fail(State state, std::string reason)
{
    ReturnDecoder();
    m_state = state;
    m_totalBytes = -1;
    m_allRequested = true;
    m_error = std::move(reason);
}

// A streamed sound counts as ready while later chunks are still being fetched. Once the last one
// is in, m_chunksLoaded returns to 0 and kReady alone answers.
bool SoundLoader::IsReady() const
{
    return m_state == kReady || (m_state == kFetching && m_streamed && m_chunksLoaded >= kPlayableChunks);
}

// Stricter than IsReady: a whole sound can be playing while m_totalBytes still shows a decode in
// progress.
bool SoundLoader::IsComplete() const
{
    return m_state == kReady && m_totalBytes == -1 && (!m_streamed || m_allRequested);
}

shared_ptr<SoundBuffers> SoundLoader::GetSource() const
{
    return IsReady() ? m_chunks : shared_ptr<SoundBuffers>();
}

void SoundLoader::Tick()
{
    const AudioDevice* device = m_output->GetDevice();
    if (device && device->GetState() == DeviceState::Lost) {
        // A decode cut short cannot be resumed on the next device: the load counts as failed, so
        // the sound is fetched anew rather than never played again.
        if (m_decoder)
            Fail(kAbandoned, "output device lost while decoding");
        return;
    }
    if (m_state == kFetching && !(m_streamed && m_allRequested))
        FetchGroup();
    // A ready sound is tracked too, because the rest of it may still be decoding; -1 marks that
    // nothing is left.
    if ((m_state == kDecoding || m_state == kReady) && m_totalBytes != -1)
        TrackDecoding();
}

void SoundLoader::FetchGroup()
{
    const config::ArchiveDescriptor* archive = m_streamed ? m_archives.streamed : m_archives.whole;
    if (!archive) {
        Fail(kMissing, "no sound archive");
        return;
    }
    // The first group is named by the sound id and carries the table; the later ones come from
    // that table. With three chunks the fetches are the sound id, entry 1 and entry 2, so entry 0
    // is not used.
    const std::uint32_t group = m_streamed && m_chunksLoaded > 0 ? m_chunkTable[std::size_t(m_chunksLoaded)]
                                                                 : static_cast<std::uint32_t>(m_soundId);
    Kx5BufferRef bytes;
    const LoadResult& result =
        m_content->GetGroup(bytes, *archive, group, 0, kRequestPriority, kRequestClass, true, false);
    // The state stays kFetching, so the next tick asks for the group again.
    if (result.IsPending())
        return;
    if (result.IsFailed() || !bytes) {
        Fail(kMissing, "sound group " + std::to_string(group) + " is not in the archive");
        return;
    }
    if (m_streamed)
        TakeStreamedGroup(bytes->Data(), bytes->Size());
    else
        TakeWholeGroup(bytes->Data(), bytes->Size());
}

void SoundLoader::TakeStreamedGroup(const std::uint8_t* bytes, std::size_t size)
{
    m_format = &kFormatEncoded;
    if (m_chunksLoaded == 0) {
        ContainerHeader header;
        if (std::string error = ReadHeader(bytes, size, header); !error.empty()) {
            m_chunksLoaded = 0;
            Fail(kBad, std::move(error));
            return;
        }
        m_chunkCount = header.chunkCount;
        m_chunkTable.resize(std::size_t(m_chunkCount));
        for (std::int32_t i = 0; i < m_chunkCount; ++i)
            m_chunkTable[std::size_t(i)] =
                decoder::ReadU32(bytes + kContainerHeaderBytes + std::size_t(i) * kChunkEntryBytes + 4);
        // Only the first group has a header and table to skip; the offset is set to 0 below for
        // the groups that follow. ReadHeader has made sure it does not exceed the size, so the
        // subtraction cannot wrap.
        m_dataOffset = header.dataOffset;
    }
    if (size - m_dataOffset > UINT32_MAX) {
        Fail(kBad, "sound chunk too large");
        return;
    }
    ++m_chunksLoaded;
    shared_ptr<SampleBuffer> chunk(SampleBuffer::MakeEncodedChunk(bytes + m_dataOffset,
                                                                  static_cast<std::uint32_t>(size - m_dataOffset)));
    {
        // Voices walk the chunk list on the mixer worker.
        std::lock_guard lock(AudioMutex);
        m_chunks->push_back(std::move(chunk));
    }
    m_dataOffset = 0;
    // The counter goes back to 0 on completion, which tells ByteSize that the sum is exact.
    if (m_chunksLoaded == m_chunkCount) {
        m_state = kReady;
        m_chunksLoaded = 0;
        m_allRequested = true;
    }
}

void SoundLoader::TakeWholeGroup(const std::uint8_t* bytes, std::size_t size)
{
    m_format = &kFormatFloat;
    m_bytesAcknowledged.store(0);
    ContainerHeader header;
    if (std::string error = ReadHeader(bytes, size, header); !error.empty()) {
        Fail(kBad, std::move(error));
        return;
    }
    if (header.channels < 1 || header.channels > 2) {
        Fail(kBad, std::to_string(header.channels) + " channels");
        return;
    }
    if (header.rate < 8000 || header.rate > 192000) {
        Fail(kBad, "sample rate " + std::to_string(header.rate));
        return;
    }
    // The product is 64-bit, so the limit holds at the highest rate too.
    if (header.frames < 1 || header.frames > std::uint64_t(header.rate) * kMaxSoundSeconds) {
        Fail(kBad, std::to_string(header.frames) + " frames");
        return;
    }
    if (size > INT32_MAX || header.dataOffset == size) {
        Fail(kBad, "no sound data");
        return;
    }
    AudioDevice* device = m_output->GetDevice();
    if (!device)
        return;
    {
        std::lock_guard lock(AudioMutex);
        m_decoder = device->AcquireDecoder();
    }
    // Every decoder busy: the group is asked for again on the next tick.
    if (!m_decoder)
        return;
    m_decoderGeneration = m_decoder->GetGeneration();
    m_dataOffset = header.dataOffset;
    // Header and table count as acknowledged from the start, since the decoder never sees them: of
    // 1000 bytes with an offset of 40, it has to report 960.
    m_bytesAcknowledged.fetch_add(m_dataOffset);
    m_totalBytes = static_cast<std::int64_t>(size);
    auto pcm = MakeShared<SampleBuffer>(header.frames, header.channels, header.rate, kFormatFloat);
    // Added without the lock, as GetSource returns nothing for a whole sound until it is ready.
    m_chunks->push_back(std::move(pcm));
    // Generation, total and buffer are set before this point, because HandleDecoded checks or uses
    // them; the callback is in place before Start so that no reply is missed.
    m_decoder->SetOutput([this](core::MessageBuffer& message) { HandleDecoded(message); });
    m_decoder->Start(bytes, m_dataOffset, static_cast<std::uint32_t>(size - m_dataOffset));
    m_state = kDecoding;
}

// Playback may begin once more than kPlayableFrames are filled, while decoding goes on. The load
// closes only when the acknowledged bytes reach the total.
void SoundLoader::TrackDecoding()
{
    SampleBuffer& pcm = *m_chunks->front();
    if (m_state == kDecoding) {
        std::lock_guard lock(AudioMutex);
        if (pcm.Available(0) > kPlayableFrames)
            m_state = kReady;
    }
    if (m_bytesAcknowledged.load() < m_totalBytes)
        return;
    if (m_decoder)
        m_decoder->SetOutput(nullptr);
    {
        std::lock_guard lock(AudioMutex);
        // A stream shorter than announced ends in silence.
        const std::uint32_t filled = pcm.Available(0);
        // Marking the remaining frames as filled is enough, since the buffer was zeroed when
        // allocated.
        if (filled < pcm.Capacity() && !pcm.IsFixed())
            pcm.AdvanceWrite(pcm.Capacity() - filled);
    }
    ReturnDecoder();
    m_state = kReady;
    m_totalBytes = -1;
}

// Replies from an earlier use of the decoder carry another generation and are ignored, as is
// anything that arrives after the load has closed or failed.
void SoundLoader::HandleDecoded(core::MessageBuffer& message)
{
    const decoder::Reply reply = decoder::ParseReply(message.Data(), message.Size());
    if (!reply.valid || !m_decoder || reply.generation != m_decoderGeneration || m_totalBytes == -1)
        return;
    switch (reply.op) {
    case decoder::kOpConsumed:
        m_bytesAcknowledged.fetch_add(reply.consumed);
        break;
    case decoder::kOpDecoded: {
        SampleBuffer& pcm = *m_chunks->front();
        // Samples are written for the container's channel count: a stream with another count
        // would be read past its block.
        if (reply.channels != pcm.ChannelCount() ||
            reply.sampleBytes != std::uint64_t(reply.frames) * reply.channels * 4) {
            Fail(kBad, "stream has " + std::to_string(reply.channels) + " channels, the container " +
                           std::to_string(pcm.ChannelCount()));
            return;
        }
        m_bytesAcknowledged.fetch_add(reply.consumed);
        std::lock_guard lock(AudioMutex);
        // Frames beyond the announced length are dropped.
        const std::uint32_t frames = std::min(reply.frames, pcm.FreeFrames(0));
        if (frames > 0) {
            pcm.WriteInterleaved(reply.samples, 0, frames, reply.channels);
            pcm.AdvanceWrite(frames);
        }
        break;
    }
    case decoder::kOpFailed:
        // The decoder dropped the stream: waiting for the rest of its bytes would never end.
        Fail(kBad, "sound stream unreadable");
        break;
    default:
        break;
    }
}

// While a streamed sound is partly loaded, the total is estimated from the average chunk: 3 of 10
// chunks with 3000 bytes together give 3000 / 3 * 10 = 10000. This lets the cache be charged for
// the sound's expected full size.
std::uint64_t SoundLoader::ByteSize() const
{
    if (!m_content || m_chunks->empty())
        return 0;
    std::uint64_t sum = 0;
    for (const shared_ptr<SampleBuffer>& buffer : *m_chunks)
        sum += BufferBytes(*buffer);
    if (m_streamed && m_chunksLoaded != 0 && m_chunksLoaded != m_chunkCount)
        sum = sum / m_chunks->size() * std::uint64_t(m_chunkCount);
    return sum;
}

}  // namespace kor::audio
