/*
 * Holds the voices and groups and mixes blocks of sound into the master group's ring. Mix clears
 * the frame count, updates the voices, lets the playing ones add in at one shared write position,
 * and moves that position once at the end. Rank, run from Mix at intervals, decides which voices
 * are heard, muted or dropped. VoiceMutex guards the voices in Mix and ClaimVoice, m_groupMutex
 * the group list.
 */
#include "audio/Mixer.h"

#include "audio/AudioDevice.h"
#include "audio/AudioLocks.h"
#include "audio/AudioOutput.h"
#include "core/workers/WorkerManager.h"

#include <algorithm>
#include <utility>

namespace kor::audio {

Mixer::Mixer(AudioOutput& owner, const AudioConfig& config, const AudioThreads& threads)
    : m_device(owner.GetDevice()), m_voiceLimit(config.voiceLimit)
{
    m_master = MakeShared<MixerGroup>(0, config.sampleRate, 2u, 1.0f, config.masterFrames, true);
    shared_ptr<MixerWorker> worker = MakeShared<MixerWorker>();
    if (threads.clock)
        worker->SetClock(*threads.clock);
    // Without a mixer thread the worker is made but not started. If the manager fails to start it,
    // m_worker stays empty, which StopWorker and the owner step below allow for.
    if (!threads.startMixerThread) {
        m_worker = std::move(worker);
    } else {
        core::WorkerManager& manager = threads.manager ? *threads.manager : core::WorkerManager::Get();
        if (manager.StartWorker("MixerWorker", worker))
            m_worker = std::move(worker);
    }
    m_groups.push_back(m_master);
    for (Voice& voice : m_voices) {
        voice.m_device = m_device;
        voice.m_buffer = std::make_unique<SampleBuffer>(2048u, 2u, config.sampleRate, kFormatFloat);
    }
    if (m_worker)
        m_worker->SetOwner(&owner);
}

Mixer::~Mixer() { StopWorker(); }

void Mixer::StopWorker()
{
    if (m_worker) {
        m_worker->Stop();
        m_worker.Reset();
    }
}

void Mixer::Mix(float dt)
{
    m_rankTimer -= dt;
    m_master->SetFramesMixed(0);
    {
        std::lock_guard lock(VoiceMutex);
        if (m_rankTimer <= 0.0f) {
            // Set to 1 rather than raised by 1, so a long dt gives one ranking and no backlog.
            m_rankTimer = 1.0f;
            Rank();
        }
        for (Voice& voice : m_voices) {
            voice.Update();
            if (voice.m_state == static_cast<std::int32_t>(VoiceState::Playing))
                voice.m_output.Mix(*voice.m_buffer, voice.m_muted);
        }
    }
    // Moved once after the loop: moving it per voice would lay the voices one after another
    // instead of on top of each other.
    m_master->GetBuffer()->AdvanceWrite(m_master->GetFramesMixed());
}

// The caller must hold VoiceMutex, as voice states are changed here.
void Mixer::Rank()
{
    // Loudest first: the voices past the limit are the quietest ones.
    Voice* order[kVoiceCount];
    for (std::uint32_t i = 0; i < kVoiceCount; ++i)
        order[i] = &m_voices[i];
    std::sort(order, order + kVoiceCount, [](const Voice* a, const Voice* b) {
        if (a->m_priority != b->m_priority)
            return a->m_priority > b->m_priority;
        // Equal priorities fall back to array order by address, which gives a fixed result
        // although std::sort is not stable.
        return a < b;
    });
    std::uint32_t rank = 0;
    for (Voice* voice : order) {
        if (voice->m_state != static_cast<std::int32_t>(VoiceState::Playing))
            continue;
        // Ranks start at 1, and never-mute voices take one too: with a limit of 4, ranks 1 to 3
        // are heard and those from 4 on are muted.
        ++rank;
        if (voice->m_flags & kNeverMute)
            voice->m_muted = false;
        else if (rank > kDropRank)
            voice->m_state = static_cast<std::int32_t>(VoiceState::Dropped);
        else
            voice->m_muted = rank >= m_voiceLimit;
    }
}

void Mixer::RefreshGroupVolumes()
{
    std::lock_guard lock(m_groupMutex);
    for (const shared_ptr<MixerGroup>& group : m_groups)
        if (group->GetVolumeCallback())
            group->SetVolume(group->GetVolumeCallback()());
}

shared_ptr<MixerGroup> Mixer::FindGroup(std::int32_t id) const
{
    std::lock_guard lock(m_groupMutex);
    for (const shared_ptr<MixerGroup>& group : m_groups)
        if (group->GetId() == id)
            return group;
    return {};
}

std::size_t Mixer::GetGroupCount() const
{
    std::lock_guard lock(m_groupMutex);
    return m_groups.size();
}

shared_ptr<MixerGroup> Mixer::GetGroupAt(std::size_t index) const
{
    std::lock_guard lock(m_groupMutex);
    return index < m_groups.size() ? m_groups[index] : shared_ptr<MixerGroup>();
}

void Mixer::AddGroup(std::int32_t id, std::uint32_t rate, float weight, std::int32_t parentId,
                     std::function<float()> volumeCallback)
{
    if (FindGroup(id))
        return;
    shared_ptr<MixerGroup> group = MakeShared<MixerGroup>(id, rate, 2u, weight, 0u, false);
    // An unknown parent id leaves the group without a parent, and EffectiveVolume then counts the
    // parent as 1.
    group->SetParent(FindGroup(parentId));
    if (volumeCallback)
        group->SetVolumeCallback(std::move(volumeCallback));
    std::lock_guard lock(m_groupMutex);
    m_groups.push_back(std::move(group));
}

Voice* Mixer::ClaimVoice(std::int32_t groupId)
{
    // Looked up before VoiceMutex is taken, so the two locks are not nested.
    shared_ptr<MixerGroup> group = FindGroup(groupId);
    std::lock_guard lock(VoiceMutex);
    for (Voice& voice : m_voices) {
        if (voice.m_state >= static_cast<std::int32_t>(VoiceState::Reserved))
            continue;
        voice.m_priority = 0.0f;
        voice.m_state = static_cast<std::int32_t>(VoiceState::Reserved);
        voice.m_output.master = m_master;
        voice.m_output.group = group;
        voice.m_groupId = groupId;
        return &voice;
    }
    return nullptr;
}

}  // namespace kor::audio
