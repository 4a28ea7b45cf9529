#pragma once

#include "audio/SoundLoader.h"
#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>

namespace kor::audio {

class AudioOutput;
class Voice;

// One requested sound: waits for its data, claims a mixer voice, starts it when asked, carries its
// volume, fade, pan and position, and ends when the voice has finished or it is stopped. Main
// thread; the voice it drives is mixed on the mixer worker. The audio manager and positional sound
// write the public fields directly.
class SoundInstance {
public:
    enum State : std::int32_t {
        kCreating = 0,
        kWaiting = 2,   // for its data
        kReady = 3,     // data ready; a voice is claimed when one is free; waits for its start
        kPlaying = 4,
        kFadingOut = 5,
        kStopped = 6,   // to be freed by its owner
        kEnded = 7,     // voice finished, dropped or never claimed; to be freed by its owner
    };
    static constexpr std::uint16_t kChannelNone = 255;

    SoundInstance(shared_ptr<SoundLoader> data, std::int32_t group);
    SoundInstance(const SoundInstance&) = delete;
    SoundInstance& operator=(const SoundInstance&) = delete;
    // The owner releases the voice first (ReleaseVoice).
    ~SoundInstance() = default;

    // Once per frame.
    void Update(float dt, const AudioOutput& output);
    // Starts the instance now, or as soon as its data, voice, delay and pause allow.
    void Resume();
    // Seconds 0 or less: at once, clamped to 0..1; else a linear fade towards target (unclamped).
    void FadeTo(float target, float seconds);
    // The fade starts at start when the voice starts and runs linearly to target over seconds.
    void EnterWithFade(float start, float target, float seconds);
    // The stop rule: a fade to silence over seconds, or at once for 0 or less.
    void FadeOut(float seconds);
    // Returns a claimed voice to the mixer.
    void ReleaseVoice();

    State GetState() const { return m_state; }
    void SetState(State state) { m_state = state; }
    const shared_ptr<SoundLoader>& GetData() const { return m_data; }
    Voice* GetVoice() const { return m_voice; }
    float GetFadeValue() const { return m_fadeValue; }
    bool IsStartRequested() const { return m_startRequested; }
    std::int32_t GetGroup() const { return m_group; }

    const void* owner = nullptr;
    std::int32_t loopCount = 0;         // repeats after the first play; negative: endless
    float baseVolume = 1.0f;            // 0..1
    float effectiveVolume = 1.0f;       // base volume times the distance gain
    float pan = 0.0f;                   // -1 full left .. +1 full right
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::int32_t level = -1;            // -1: any level
    std::function<void(SoundInstance&)> updateCallback;
    std::int32_t startDelay = 0;        // client ticks before the start
    bool paused = false;                // held until resumed by key
    std::int32_t key = -1;
    std::int32_t type = 4;              // 4: not positional
    std::uint16_t channelWord = kChannelNone;  // channel (low byte) and flags (high byte)
    bool heldByJingle = false;
    std::int32_t rate = 256;            // 256: normal speed
    bool startReported = false;         // the manager has told of its start

private:
    void StartVoice();
    bool ClaimVoice(const AudioOutput& output);

    bool m_startRequested = false;
    State m_state = kWaiting;
    shared_ptr<SoundLoader> m_data;
    Voice* m_voice = nullptr;
    float m_fadeValue = 1.0f;
    float m_fadeStart = 1.0f;
    float m_fadeTarget = 1.0f;
    float m_fadeDuration = 0.0f;
    float m_fadeRemaining = 0.0f;
    std::int32_t m_group;
};

}  // namespace kor::audio
