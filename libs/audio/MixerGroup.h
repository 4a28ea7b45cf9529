#pragma once

#include "audio/SampleBuffer.h"
#include "core/SharedPtr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kor::audio {

// A node of the output's volume tree. The master (id 0) also owns the ring that every voice is
// mixed into and from which the device takes finished audio.
class MixerGroup {
public:
    // With ownBuffer, a float planar ring of frames x channels at the rate.
    MixerGroup(std::int32_t id, std::uint32_t rate, std::uint32_t channels, float weight, std::uint32_t frames,
               bool ownBuffer);
    MixerGroup(const MixerGroup&) = delete;
    MixerGroup& operator=(const MixerGroup&) = delete;
    virtual ~MixerGroup();

    // Own volume times the parent's effective volume, clamped to 0..1 at every level.
    float EffectiveVolume() const;
    // True when this group or an ancestor has the id.
    bool IsWithin(std::int32_t id) const;

    // Mix pass. Adds the voice buffer's ready frames (as many as the ring has room for) at volume;
    // returns the frames taken, also when muted (nothing is added then).
    std::uint32_t MixStreamed(const SampleBuffer& voiceBuffer, bool muted, float volume);
    // Device submit. Converts the ring's ready frames into one period of output from its start,
    // silence after them; the period counts as full. The frames taken are cleared in the ring.
    void CopyOutput(SampleBuffer* output);

    std::int32_t GetId() const { return m_id; }
    std::uint32_t GetRate() const { return m_rate; }
    float GetWeight() const { return m_weight; }
    float GetVolume() const { return m_volume.load(std::memory_order_relaxed); }
    // Any thread; the last write wins.
    void SetVolume(float volume) { m_volume.store(volume, std::memory_order_relaxed); }
    const shared_ptr<MixerGroup>& GetParent() const { return m_parent; }
    void SetParent(shared_ptr<MixerGroup> parent) { m_parent = std::move(parent); }
    const std::function<float()>& GetVolumeCallback() const { return m_volumeCallback; }
    void SetVolumeCallback(std::function<float()> callback) { m_volumeCallback = std::move(callback); }
    SampleBuffer* GetBuffer() const { return m_buffer.get(); }
    std::uint32_t GetFramesMixed() const { return m_framesMixed; }
    void SetFramesMixed(std::uint32_t frames) { m_framesMixed = frames; }
    void RaiseFramesMixed(std::uint32_t frames)
    {
        if (frames > m_framesMixed)
            m_framesMixed = frames;
    }

private:
    std::uint32_t m_rate;
    std::unique_ptr<SampleBuffer> m_buffer;
    std::uint32_t m_framesMixed = 0;
    std::atomic<float> m_volume{1.0f};
    shared_ptr<MixerGroup> m_parent;
    float m_weight;
    std::int32_t m_id;
    std::function<float()> m_volumeCallback;
};

}  // namespace kor::audio
