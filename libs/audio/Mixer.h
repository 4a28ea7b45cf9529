#pragma once

#include "audio/AudioConfig.h"
#include "audio/MixerGroup.h"
#include "audio/MixerWorker.h"
#include "audio/Voice.h"
#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kor::audio {

class AudioDevice;
class AudioOutput;

// The software mixer of one output device: 64 voices mixed into the master group's ring by the
// "MixerWorker", the group tree, and once a second the audible-limit ranking.
class Mixer {
public:
    static constexpr std::uint32_t kVoiceCount = 64;
    // Ranks above this are dropped whatever the configured limit.
    static constexpr std::uint32_t kDropRank = 57;

    // Main thread, from the device's Init. Builds the master group, the voices and their buffers,
    // and starts the worker unless the threads say otherwise (a worker that cannot start is dropped:
    // nothing is mixed then).
    Mixer(AudioOutput& owner, const AudioConfig& config, const AudioThreads& threads = {});
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;
    // The worker was stopped before (StopWorker).
    virtual ~Mixer();

    // Mixer worker, holding AudioMutex. One mix pass of dt seconds.
    void Mix(float dt);
    // Mixer worker, holding AudioMutex. Sets the volume of every group with a callback.
    void RefreshGroupVolumes();
    // Main thread, while the output opens. Adds a group unless the id exists; an unknown parent id
    // gives a group without parent.
    void AddGroup(std::int32_t id, std::uint32_t rate, float weight, std::int32_t parentId,
                  std::function<float()> volumeCallback);
    // The first group with the id, or an empty handle.
    shared_ptr<MixerGroup> FindGroup(std::int32_t id) const;
    // Main thread. The first free voice, Reserved, its group looked up by id (empty when unknown);
    // null when every voice is taken.
    Voice* ClaimVoice(std::int32_t groupId);
    // Main thread. Stops and joins the worker; no tick runs afterwards.
    void StopWorker();

    Voice& GetVoice(std::uint32_t index) { return m_voices[index]; }
    const shared_ptr<MixerGroup>& GetMaster() const { return m_master; }
    MixerWorker* GetWorker() const { return m_worker.Get(); }
    float GetRankTimer() const { return m_rankTimer; }
    std::size_t GetGroupCount() const;
    shared_ptr<MixerGroup> GetGroupAt(std::size_t index) const;

private:
    void Rank();

    AudioDevice* m_device;
    shared_ptr<MixerGroup> m_master;
    std::vector<shared_ptr<MixerGroup>> m_groups;
    mutable std::mutex m_groupMutex;
    Voice m_voices[kVoiceCount];
    shared_ptr<MixerWorker> m_worker;
    float m_rankTimer = 1.0f;
    std::uint32_t m_voiceLimit;
};

}  // namespace kor::audio
