#pragma once

#include "audio/SampleFormat.h"
#include "audio/SoundBuffers.h"
#include "core/SharedPtr.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kor {
class Kx5Client;
namespace config {
struct ArchiveDescriptor;
}
namespace core {
class MessageBuffer;
}
}  // namespace kor

namespace kor::audio {

class AudioOutput;
class DecoderSlot;

// Where sound containers are stored: music and jingles are streamed from their own archive.
struct SoundArchives {
    const config::ArchiveDescriptor* streamed = nullptr;
    const config::ArchiveDescriptor* whole = nullptr;
};

// The container of a sound as stored ("KORA", big-endian): magic, a word not read, frame count,
// sample rate, channel count, chunk count n, then n 8-byte chunk entries whose second word names
// the content group of that chunk, then the data.
inline constexpr std::uint32_t kContainerHeaderBytes = 24;
inline constexpr std::uint32_t kChunkEntryBytes = 8;
// Whole sounds longer than this are refused rather than sized from an untrusted header.
inline constexpr std::uint32_t kMaxSoundSeconds = 600;
// A whole sound may start once this many frames are decoded.
inline constexpr std::uint32_t kPlayableFrames = 0x3800;
// A streamed sound may start once this many chunks are in.
inline constexpr std::int32_t kPlayableChunks = 3;

// The data of one sound, shared by every instance that plays it, and its load: fetches the sound's
// content groups, checks the container and either has a lent decoder turn a whole sound into one
// float PCM buffer or keeps a streamed sound's chunks encoded for the voices to decode. Main thread.
class SoundLoader {
public:
    enum State : std::int32_t {
        kAbandoned = -1,  // the device was lost while decoding; counts as failed
        kFetching = 0,
        kDecoding = 1,
        kMissing = 2,  // the content store does not have a group
        kBad = 3,      // the container or its stream is unusable
        kReady = 4,
    };

    SoundLoader(AudioOutput& output, Kx5Client& content, const SoundArchives& archives, std::int32_t soundId,
                bool streamed);
    SoundLoader(const SoundLoader&) = delete;
    SoundLoader& operator=(const SoundLoader&) = delete;
    // Returns a decoder still lent to it.
    ~SoundLoader();

    static std::uint64_t MakeKey(std::int32_t soundId, bool streamed)
    {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(soundId) * 2u | (streamed ? 1u : 0u))));
    }

    // One load step: at most one content group is asked for.
    void Tick();
    // Ends a decode in progress (the load counts as failed) and returns its decoder: called before
    // the output goes, as instances may hold the data longer.
    void Detach();
    // Main thread: a reply of the lent decoder.
    void HandleDecoded(core::MessageBuffer& message);

    bool IsReady() const;
    bool IsFailed() const { return m_state == kMissing || m_state == kBad || m_state == kAbandoned; }
    // Whole: still decoding in the ready state. Streamed: still fetching chunks.
    bool IsComplete() const;
    // The buffers voices read once ready, else empty.
    shared_ptr<SoundBuffers> GetSource() const;
    // Bytes charged to the cache; a streamed sound still fetching is charged for all its chunks.
    std::uint64_t ByteSize() const;
    const SampleFormat& GetFormat() const { return *m_format; }
    std::int32_t GetId() const { return m_soundId; }
    std::uint64_t GetKey() const { return MakeKey(m_soundId, m_streamed); }
    bool IsStreamed() const { return m_streamed; }
    State GetState() const { return m_state; }
    // Why the load failed, empty otherwise.
    const std::string& GetError() const { return m_error; }

private:
    void FetchGroup();
    void TakeStreamedGroup(const std::uint8_t* bytes, std::size_t size);
    void TakeWholeGroup(const std::uint8_t* bytes, std::size_t size);
    void TrackDecoding();
    void Fail(State state, std::string reason);
    void ReturnDecoder();

    bool m_streamed;
    AudioOutput* m_output;
    Kx5Client* m_content;
    SoundArchives m_archives;
    std::int32_t m_soundId;
    State m_state = kFetching;
    shared_ptr<SoundBuffers> m_chunks;
    const SampleFormat* m_format = &kFormatEmpty;
    std::int64_t m_totalBytes = -1;
    std::uint32_t m_dataOffset = 0;
    DecoderSlot* m_decoder = nullptr;
    std::uint32_t m_decoderGeneration = 0;
    std::atomic<std::int64_t> m_bytesAcknowledged{0};
    std::int32_t m_chunkCount = 0;
    std::int32_t m_chunksLoaded = 0;
    std::vector<std::uint32_t> m_chunkTable;
    bool m_allRequested = false;
    std::string m_error;
};

}  // namespace kor::audio
