/*
 * Plays one sound at a time, either a resident buffer read through a cursor or encoded chunks sent
 * through a borrowed decoder. SetSource makes the voice ready, Start sets it playing, and Update
 * then drives loops, chunk hand-over and the end of play. For a stream, HandleDecoded queues
 * decoded blocks, PullStream resamples them into m_buffer, and VoiceOutput::Mix moves that buffer
 * into the master. VoiceMutex covers the voice's state and m_blockMutex the block queue; where
 * both are held, VoiceMutex is taken first.
 */
#include "audio/Voice.h"

#include "audio/AudioDevice.h"
#include "audio/AudioLocks.h"
#include "audio/DecoderMessages.h"
#include "audio/DecoderSlot.h"
#include "audio/MixResampled.h"

#include <utility>

namespace kor::audio {
namespace {

// SetSource takes a voice from free to ready and Start from ready to playing. It finishes when its
// loops run out or its stream fails, and Release makes it free again.
constexpr std::int32_t kStateFree = 0;
constexpr std::int32_t kStateReady = 2;
constexpr std::int32_t kStatePlaying = 3;
constexpr std::int32_t kStateDropped = 4;
constexpr std::int32_t kStateFinished = 5;
// A streamed voice hands its decoder no more bytes while this many decoded blocks wait.
constexpr std::size_t kMaxWaitingBlocks = 50;

}  // namespace

// The output reads the volume, pan and cursor through this pointer, so it must name the voice that
// holds it.
Voice::Voice() { m_output.owner = this; }

Voice::~Voice()
{
    // A held decoder goes back with an empty output, so no reply reaches a voice that is gone.
    ReturnDecoder();
    m_output.group.Reset();
    m_output.master.Reset();
    m_buffer.reset();
    m_blocks.clear();
    m_soundData.Reset();
    m_cursor.Reset();
}

// A partly read block still counts, because PullStream pops a block only when less than one frame
// is left in it.
std::size_t Voice::GetQueuedBlocks() const
{
    std::lock_guard lock(m_blockMutex);
    return m_blocks.size();
}

void Voice::SetSource(shared_ptr<SoundBuffers> data, const SampleFormat& format)
{
    std::lock_guard lock(VoiceMutex);
    m_soundData = std::move(data);
    // Only the address is kept, so the format must outlive the voice's use of it, which ends when
    // Release points m_format elsewhere.
    m_format = &format;
    // With null data the state stays as it was, so a free voice remains free and Start has no
    // effect on it.
    if (!m_soundData)
        return;
    m_state = kStateReady;
    // The cursor covers the first buffer only. An encoded sound gets none, since its samples come
    // from a decoder that Update borrows later.
    if (!format.encoded && !m_soundData->empty() && (*m_soundData)[0])
        m_cursor = MakeShared<ResidentCursor>((*m_soundData)[0]);
}

void Voice::SetParams(const VoiceParams& params)
{
    std::lock_guard lock(VoiceMutex);
    SetAttenuation(params.attenuation);
    SetPan(params.pan);
    SetVolume(params.volume);
    m_loopCount = params.loopCount;
    m_groupId = params.groupId;
    m_channel = params.channel;
    m_flags = params.flags;
    m_pitch = params.pitch ? params.pitch : 1;
    // A resident sound takes its pitch through the cursor, so SetSource has to run before
    // SetParams for the pitch to arrive.
    if (!IsStreamed() && m_cursor)
        m_cursor->SetPitch(params.pitch);
}

// A ready voice begins with its full loop count, while a dropped one goes on with the loops it had
// left. In other states the call changes nothing, so starting a playing voice again does not
// refill its loops.
void Voice::Start()
{
    std::lock_guard lock(VoiceMutex);
    if (m_state == kStateReady) {
        m_loopsLeft = m_loopCount;
        m_state = kStatePlaying;
    } else if (m_state == kStateDropped) {
        m_state = kStatePlaying;
    }
}

// Mix returns 0 while the flag is set and so leaves the read position where it was. A voice that
// is not playing ignores the call.
void Voice::SetPaused(bool paused)
{
    std::lock_guard lock(VoiceMutex);
    if (m_state == kStatePlaying)
        m_output.paused = paused;
}

// The slot's output captures this voice, so it is taken off before the device gets the slot back
// and can lend it out again. The local copy is needed because m_decoder is cleared before the
// release. Without a decoder the call does nothing.
void Voice::ReturnDecoder()
{
    DecoderSlot* slot = m_decoder;
    if (!slot)
        return;
    slot->SetOutput(nullptr);
    m_decoder = nullptr;
    if (m_device)
        m_device->ReleaseDecoder(slot);
}

void Voice::Release()
{
    std::lock_guard lock(VoiceMutex);
    // Cleared before the slot goes back: a reply still on its way finds no decoder and is dropped.
    ReturnDecoder();
    m_output.paused = false;
    m_output.group.Reset();
    if (IsStreamed()) {
        std::lock_guard blockLock(m_blockMutex);
        m_blocks.clear();
    }
    if (!IsStreamed() && m_cursor)
        m_cursor->SetPitch(256);
    m_format = &kFormatEmpty;
    m_priority = -1.0f;
    m_cursor.Reset();
    m_soundData.Reset();
    m_loopCount = 0;
    m_loopsLeft = 0;
    SetVolume(1.0f);
    SetAttenuation(1.0f);
    SetPan(0.0f);
    m_muted = false;
    m_buffer->Reset(kResetAll);
    m_channel = 255;
    m_flags = 0;
    m_state = kStateFree;
    m_groupId = 0;
    m_nextChunk = 0;
    m_chunkBytes = 0;
    m_chunkBytesDone = 0;
    m_streamFailed = false;
    m_pitch = 256;
}

// When no slot is free, m_decoder stays null and the next Update tries again.
void Voice::AcquireStreamDecoder()
{
    if (!m_device)
        return;
    DecoderSlot* slot = m_device->AcquireDecoder();
    if (!slot)
        return;
    m_decoder = slot;
    // HandleDecoded compares each reply with this number, so replies meant for the slot's earlier
    // user are dropped.
    m_decoderGeneration = slot->GetGeneration();
    slot->SetOutput([this](core::MessageBuffer& message) { HandleDecoded(message); });
    if (m_nextChunk >= 0 && static_cast<std::size_t>(m_nextChunk) < ChunkCount())
        HandOver(true);
}

// Sends one chunk and restarts the byte count for it. For a chunk of 4000 bytes m_chunkBytes
// becomes 4000 and m_chunkBytesDone 0; replies then raise the second number, and Update sends the
// next chunk once it reaches 4000.
void Voice::HandOver(bool start)
{
    const SampleBuffer* chunk = (*m_soundData)[static_cast<std::size_t>(m_nextChunk)].Get();
    ++m_nextChunk;
    m_chunkBytesDone = 0;
    m_chunkBytes = chunk ? chunk->ByteCount() : 0;
    if (!chunk)
        return;
    if (start)
        m_decoder->Start(chunk->Bytes(), 0, chunk->ByteCount());
    else
        m_decoder->Feed(chunk->Bytes(), 0, chunk->ByteCount());
}

// The count is of repeats, not plays: with 2 loops left the first end makes it 1, the second 0,
// and the third finishes the voice, three plays in all. A negative count is never lowered, so the
// sound repeats until something else stops it.
void Voice::EndOfPlay()
{
    if (m_loopsLeft == 0)
        m_state = kStateFinished;
    else if (m_loopsLeft > 0)
        --m_loopsLeft;
}

void Voice::Update()
{
    if (m_state == kStateFree)
        return;
    const float weight = m_output.group ? m_output.group->GetWeight() : 1.0f;
    m_priority = m_volume.load(std::memory_order_relaxed) * m_attenuation.load(std::memory_order_relaxed) * weight;
    if (m_state != kStatePlaying)
        return;
    const bool streamed = IsStreamed();
    if (streamed && !m_decoder && !m_streamFailed)
        AcquireStreamDecoder();
    if (m_priority < 0.01f)
        m_muted = true;

    if (!streamed) {
        // A resident play is over only when the offset equals the capacity exactly. The cursor is
        // rewound before EndOfPlay, so a further loop begins at the first frame.
        if (!m_cursor || m_cursor->GetOffset() != m_cursor->Capacity())
            return;
        m_cursor->SetOffset(0);
        EndOfPlay();
        return;
    }

    if (m_streamFailed) {
        // Unreadable headers or a malformed block: the voice ends and its decoder goes back.
        ReturnDecoder();
        m_state = kStateFinished;
        return;
    }
    // Runs before the end-of-stream test below, so waiting blocks move into the buffer before both
    // are checked for being empty.
    if (!m_buffer->IsFixed() && m_buffer->FreeFrames(0) >= 1)
        PullStream();
    if (!m_decoder)
        return;
    const std::size_t chunks = ChunkCount();
    const std::size_t waiting = GetQueuedBlocks();
    // The stream has ended only when every chunk is handed over, the last one is fully used, no
    // block waits and Mix has drained the buffer. Leaving out one of these would cut off the tail.
    // Chunk 0 then goes out again through Feed on a later Update, on the same decoder.
    if (static_cast<std::size_t>(m_nextChunk) >= chunks && m_buffer->Available(0) == 0 && waiting == 0 &&
        m_chunkBytesDone >= m_chunkBytes) {
        m_nextChunk = 0;
        EndOfPlay();
        return;
    }
    // One chunk is under way at a time: with 3000 of 4000 bytes reported, the next one waits.
    if (m_chunkBytesDone < m_chunkBytes || static_cast<std::size_t>(m_nextChunk) >= chunks ||
        waiting >= kMaxWaitingBlocks)
        return;
    HandOver(false);
}

void Voice::PullStream()
{
    std::lock_guard lock(m_blockMutex);
    const float pan = m_pan.load(std::memory_order_relaxed);
    while (!m_blocks.empty()) {
        if (m_buffer->IsFixed() || m_buffer->FreeFrames(0) < 1)
            break;
        SampleBuffer& block = *m_blocks.front();
        // The voice's pitch scales the block's rate, as a resident cursor's does.
        block.SetPitch(m_pitch);
        MixCounts counts;
        // Each output channel reads the same frames, because both positions move only after the
        // loop; the last channel's counts stand for all. The gain is 1 here since Mix applies the
        // volume later.
        for (std::uint32_t c = 0; c < m_buffer->ChannelCount(); ++c) {
            // A mono block feeds its channel 0 to every output channel.
            const std::uint32_t source = block.HasChannel(c) ? c : 0;
            counts = MixResampled(*m_buffer, block, source, c, m_muted, 1.0f, pan);
        }
        m_buffer->AdvanceWrite(counts.written);
        block.AdvanceRead(counts.consumed);
        if (block.Available(0) < 1)
            m_blocks.pop_front();
        else if (counts.written == 0 && counts.consumed == 0)
            break;
    }
}

// The message is checked and its samples are copied before VoiceMutex is taken, which keeps the
// lock short. The voice is touched only after the generation check.
void Voice::HandleDecoded(core::MessageBuffer& message)
{
    const decoder::Reply reply = decoder::ParseReply(message.Data(), message.Size());
    if (!reply.valid)
        return;
    std::unique_ptr<SampleBuffer> block;
    bool malformed = false;
    if (reply.op == decoder::kOpDecoded) {
        // The sample bytes must match the header exactly: 1024 stereo frames need 1024 * 2 * 4 =
        // 8192 bytes. The product is formed in 64 bits, so a huge frame count cannot wrap round to
        // a matching size.
        malformed = reply.channels < 1 || reply.channels > 2 || reply.rate == 0 ||
                    reply.sampleBytes != std::uint64_t(reply.frames) * reply.channels * 4;
        if (!malformed && reply.frames > 0) {
            block = std::make_unique<SampleBuffer>(reply.frames, reply.channels, reply.rate, kFormatFloat);
            block->WriteInterleaved(reply.samples, 0, reply.frames, reply.channels);
            block->AdvanceWrite(reply.frames);
        }
    }
    std::lock_guard lock(VoiceMutex);
    if (!m_decoder || reply.generation != m_decoderGeneration)
        return;
    switch (reply.op) {
    case decoder::kOpConsumed:
        m_chunkBytesDone += reply.consumed;
        break;
    case decoder::kOpDecoded:
        if (malformed) {
            // Only the flag is set here; the next Update of the playing voice returns the decoder
            // and finishes the voice.
            m_streamFailed = true;
            break;
        }
        // Counted even when the reply holds no frames, or the chunk's total would never be
        // reached.
        m_chunkBytesDone += reply.consumed;
        if (block) {
            std::lock_guard blockLock(m_blockMutex);
            m_blocks.push_back(std::move(block));
        }
        break;
    case decoder::kOpFailed:
        m_streamFailed = true;
        break;
    default:
        break;
    }
}

// Returns the number of source frames used up, which is 0 when paused or not connected to a group
// and a master.
std::uint32_t VoiceOutput::Mix(SampleBuffer& voiceBuffer, bool muted)
{
    if (paused || !group || !master)
        return 0;
    Voice& voice = *owner;
    const float v = voice.m_volume.load(std::memory_order_relaxed) *
                    voice.m_attenuation.load(std::memory_order_relaxed) * group->EffectiveVolume();
    SampleBuffer& ring = *master->GetBuffer();
    if (voice.IsStreamed()) {
        const std::uint32_t n = master->MixStreamed(voiceBuffer, muted, v);
        // The used range is cleared before the read position moves, while ReadIndex still names
        // its first frame.
        for (std::uint32_t c = 0; c < voiceBuffer.ChannelCount(); ++c)
            voiceBuffer.ClearRange(voiceBuffer.ReadIndex(c), n, c);
        voiceBuffer.AdvanceRead(n);
        return n;
    }
    ResidentCursor* cursor = voice.m_cursor.Get();
    if (!cursor)
        return 0;
    const float pan = voice.m_pan.load(std::memory_order_relaxed);
    MixCounts counts;
    if (cursor->ChannelCount() == 1 && ring.ChannelCount() == 2) {
        counts = MixMonoToStereo(ring, *cursor, muted, v, pan);
    } else {
        for (std::uint32_t c = 0; c < ring.ChannelCount(); ++c) {
            const std::uint32_t source = cursor->HasChannel(c) ? c : 0;
            counts = MixResampled(ring, *cursor, source, c, muted, v, pan);
        }
    }
    // The two counts differ when the rates do: a 22050 Hz sound in a 44100 Hz ring uses about 50
    // source frames for 100 written. The master needs the written count, the cursor the consumed
    // one.
    master->RaiseFramesMixed(counts.written);
    cursor->SetOffset(cursor->GetOffset() + counts.consumed);
    return counts.consumed;
}

}  // namespace kor::audio
