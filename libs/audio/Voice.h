#pragma once

#include "audio/MixerGroup.h"
#include "audio/ResidentCursor.h"
#include "audio/SampleBuffer.h"
#include "audio/SoundBuffers.h"
#include "core/SharedPtr.h"
#include "core/workers/MessageBuffer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace kor::audio {

class AudioDevice;
class DecoderSlot;
class Voice;

enum class VoiceState : std::int32_t { Free = 0, Reserved = 1, Ready = 2, Playing = 3, Dropped = 4, Finished = 5 };

// Flag bits of a voice.
inline constexpr std::uint8_t kNeverMute = 0x01;

// Where a voice's audio goes: the group whose volume applies and the master it is mixed into.
struct VoiceOutput {
    shared_ptr<MixerGroup> group;
    shared_ptr<MixerGroup> master;
    Voice* owner = nullptr;
    bool paused = false;

    // Mix pass, holding VoiceMutex. Source frames consumed (resident) or frames mixed (streamed).
    std::uint32_t Mix(SampleBuffer& voiceBuffer, bool muted);
};

// What the claiming instance sets on a voice (SetParams).
struct VoiceParams {
    float volume = 1.0f;
    float attenuation = 1.0f;
    float pan = 0.0f;
    std::int32_t loopCount = 0;  // repeats after the first play; negative: endless
    std::int32_t groupId = 0;
    std::uint8_t channel = 255;
    std::uint8_t flags = 0;
    std::uint32_t pitch = 256;   // 256 = normal speed
};

// One of the mixer's 64 voices. Claimed, configured, started and released on the main thread;
// updated and mixed by the mix pass on the mixer worker. Fields both threads touch are guarded by
// VoiceMutex, except volume, attenuation and pan, which the main thread writes every frame.
class Voice {
public:
    Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    ~Voice();

    // Main thread. Attaches a sound; with data the voice is Ready. A format without the encoded flag
    // plays item 0 of the list through a fresh cursor.
    void SetSource(shared_ptr<SoundBuffers> data, const SampleFormat& format);
    // Main thread, after the claim. Volume, attenuation, pan, loops, group id, channel, flags and
    // pitch (on the cursor of a resident sound; on the decoded blocks of a streamed one).
    void SetParams(const VoiceParams& params);
    // Main thread. Ready -> Playing (loops counted from here), Dropped -> Playing.
    void Start();
    // Main thread, while Playing. A paused voice keeps its state and position.
    void SetPaused(bool paused);
    // Main thread. Back to Free; returns a held decoder.
    void Release();

    // Any thread, no lock: the per-frame writes of the owning instance.
    void SetVolume(float v) { m_volume.store(v, std::memory_order_relaxed); }
    void SetAttenuation(float v) { m_attenuation.store(v, std::memory_order_relaxed); }
    void SetPan(float v) { m_pan.store(v, std::memory_order_relaxed); }

    // Mix pass, holding VoiceMutex.
    void Update();
    void PullStream();
    // Main thread (decoder replies). Takes VoiceMutex.
    void HandleDecoded(core::MessageBuffer& message);

    // Reads for the owner and tests; the caller holds VoiceMutex or knows the worker is idle.
    VoiceState GetState() const { return static_cast<VoiceState>(m_state); }
    bool IsMuted() const { return m_muted; }
    float GetPriority() const { return m_priority; }
    std::uint8_t GetFlags() const { return m_flags; }
    std::int32_t GetGroupId() const { return m_groupId; }
    std::uint8_t GetChannel() const { return m_channel; }
    bool IsPaused() const { return m_output.paused; }
    const ResidentCursor* GetCursor() const { return m_cursor.Get(); }
    const SampleBuffer* GetBuffer() const { return m_buffer.get(); }
    DecoderSlot* GetDecoder() const { return m_decoder; }
    std::size_t GetQueuedBlocks() const;

private:
    friend class Mixer;
    friend struct VoiceOutput;

    bool IsStreamed() const { return m_format->encoded != 0; }
    std::size_t ChunkCount() const { return m_soundData ? m_soundData->size() : 0; }
    void AcquireStreamDecoder();
    void HandOver(bool start);
    // Holding VoiceMutex: gives the decoder back (output emptied first).
    void ReturnDecoder();
    void EndOfPlay();

    AudioDevice* m_device = nullptr;
    bool m_muted = false;
    float m_priority = -1.0f;
    std::atomic<float> m_volume{1.0f};
    std::atomic<float> m_attenuation{1.0f};
    std::atomic<float> m_pan{0.0f};
    std::int32_t m_loopCount = 0;
    std::int32_t m_loopsLeft = 0;
    const SampleFormat* m_format = &kFormatEmpty;
    std::int32_t m_state = 0;
    shared_ptr<ResidentCursor> m_cursor;
    shared_ptr<SoundBuffers> m_soundData;
    std::deque<std::unique_ptr<SampleBuffer>> m_blocks;
    mutable std::mutex m_blockMutex;
    std::unique_ptr<SampleBuffer> m_buffer;
    std::uint64_t m_chunkBytesDone = 0;
    std::uint64_t m_chunkBytes = 0;
    DecoderSlot* m_decoder = nullptr;
    std::uint32_t m_decoderGeneration = 0;
    bool m_streamFailed = false;
    std::int32_t m_nextChunk = 0;
    std::uint32_t m_pitch = 256;
    VoiceOutput m_output;
    std::int32_t m_groupId = 0;
    std::uint8_t m_channel = 255;
    std::uint8_t m_flags = 0;
};

}  // namespace kor::audio
