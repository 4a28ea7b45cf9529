/*
 * Plays one sound on a mixer voice. Update carries the instance from waiting for its data, through
 * ready, where a voice is claimed and configured, to playing, and then applies volume, pan and
 * fades to the voice until it finishes or fades out. The order of the state values matters, since
 * comparisons with kPlaying decide whether a start is still possible. Reaching an end state does
 * not give the voice back; ReleaseVoice does.
 */
#include "audio/SoundInstance.h"

#include "audio/AudioOutput.h"
#include "audio/Mixer.h"
#include "audio/Voice.h"

#include <algorithm>
#include <utility>

namespace kor::audio {

SoundInstance::SoundInstance(shared_ptr<SoundLoader> data, std::int32_t group) : m_data(std::move(data)), m_group(group) {}

// The output must have a device, which Update checks beforehand. The callback runs before the
// parameters are gathered, so what it changes on the instance already counts for the first sound
// heard.
bool SoundInstance::ClaimVoice(const AudioOutput& output)
{
    Mixer* mixer = output.GetDevice()->GetMixer();
    if (!mixer)
        return false;
    m_voice = mixer->ClaimVoice(m_group);
    if (!m_voice)
        return false;
    m_voice->SetSource(m_data->GetSource(), m_data->GetFormat());
    if (updateCallback)
        updateCallback(*this);
    VoiceParams params;
    params.attenuation = effectiveVolume;
    params.pan = pan;
    params.volume = m_fadeValue;
    params.loopCount = loopCount;
    params.groupId = m_group;
    // One word carries two settings: 0x0203 gives channel 3 and flags 2.
    params.channel = static_cast<std::uint8_t>(channelWord & 0xff);
    params.flags = static_cast<std::uint8_t>(channelWord >> 8);
    params.pitch = rate > 0 ? static_cast<std::uint32_t>(rate) : 1u;
    m_voice->SetParams(params);
    return true;
}

void SoundInstance::Update(float dt, const AudioOutput& output)
{
    if (m_state == kWaiting && m_data && m_data->IsReady())
        m_state = kReady;
    if (m_state == kReady) {
        if (!output.GetDevice())
            return;
        if (!m_voice && m_data->GetSource() && !ClaimVoice(output)) {
            // No voice free (or no mixer): the sound is not heard and nothing is retried.
            m_voice = nullptr;
            m_state = kEnded;
        }
        if (m_startRequested && startDelay <= 0 && !paused && m_state < kPlaying)
            StartVoice();
    }
    if ((m_state != kPlaying && m_state != kFadingOut) || !m_voice)
        return;
    const VoiceState voiceState = m_voice->GetState();
    if (voiceState == VoiceState::Dropped || voiceState == VoiceState::Finished) {
        m_state = kEnded;
        return;
    }
    if (updateCallback)
        updateCallback(*this);
    m_voice->SetAttenuation(effectiveVolume);
    // A NaN target counts as different, so the fade ends on the target itself.
    if (!(m_fadeTarget == m_fadeValue)) {
        if (m_fadeRemaining <= 0.0f) {
            m_fadeValue = m_fadeTarget;
            m_fadeRemaining = 0.0f;
        } else {
            m_fadeRemaining -= dt;
            // Linear from start to target by elapsed time: from 1 to 0 over 2 seconds with 0.5
            // left, -0.5 * 1.5 + 1 = 0.25.
            m_fadeValue = (m_fadeTarget - m_fadeStart) / m_fadeDuration * (m_fadeDuration - m_fadeRemaining) + m_fadeStart;
        }
    }
    m_voice->SetVolume(m_fadeValue);
    m_voice->SetPan(pan);
    if (m_fadeValue <= 0.0f && m_state == kFadingOut)
        m_state = kStopped;
}

void SoundInstance::StartVoice()
{
    if (m_state != kReady || !m_voice)
        return;
    m_voice->Start();
    m_state = kPlaying;
}

// If the data is not ready yet, StartVoice does nothing and the remembered request lets Update
// start the voice later. A call made while delayed or paused is not remembered.
void SoundInstance::Resume()
{
    if (startDelay > 0 || paused || m_state >= kPlaying)
        return;
    StartVoice();
    m_startRequested = true;
}

// A fade starts from the current value, so it can replace one under way without a jump. Without a
// duration the value is set at once, clamped to 0 to 1.
void SoundInstance::FadeTo(float target, float seconds)
{
    if (seconds <= 0.0f) {
        m_fadeValue = m_fadeTarget = std::clamp(target, 0.0f, 1.0f);
        m_fadeRemaining = m_fadeDuration = 0.0f;
        return;
    }
    m_fadeStart = m_fadeValue;
    m_fadeTarget = target;
    m_fadeRemaining = m_fadeDuration = seconds;
}

void SoundInstance::EnterWithFade(float start, float target, float seconds)
{
    m_fadeValue = m_fadeStart = start;
    m_fadeTarget = target;
    m_fadeDuration = m_fadeRemaining = seconds;
}

// A second timed fade-out does not restart the first, but one with zero seconds still stops the
// sound at once. Without a voice there is nothing to fade.
void SoundInstance::FadeOut(float seconds)
{
    if (!m_voice) {
        m_state = kStopped;
        return;
    }
    if (m_state == kEnded || (m_state == kFadingOut && seconds > 0.0f))
        return;
    if (seconds > 0.0f) {
        FadeTo(0.0f, seconds);
        m_state = kFadingOut;
        return;
    }
    m_state = kStopped;
}

void SoundInstance::ReleaseVoice()
{
    if (m_voice)
        m_voice->Release();
    m_voice = nullptr;
}

}  // namespace kor::audio
