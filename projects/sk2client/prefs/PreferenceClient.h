#pragma once

#include <cstdint>

// The client-side state that the client options read and write: the audio manager's volumes and
// music, the debug panels, the held keys and two process-wide switches. Main thread only.
namespace kor {

// The process-wide audio manager, as the volume options see it.
class OptionAudio {
public:
    virtual ~OptionAudio() = default;

    // Channels: 0 master, 1 main effects, 2 background effects, 3 login music, 4 main music,
    // 5 speech.
    virtual std::uint8_t GetChannelVolume(std::int32_t channel) = 0;
    virtual void SetChannelVolume(std::int32_t channel, std::uint8_t volume) = 0;

    // The track to start when music may play again; -1 for none.
    virtual std::int32_t GetDeferredMusicTrack() = 0;
    virtual void SetDeferredMusicTrack(std::int32_t track) = 0;
    // The music-start function object is set; StartMusic calls it.
    virtual bool HasMusicStarter() = 0;
    virtual void StartMusic(std::int32_t track) = 0;

    // A music instance is playing (or held) on the music channel.
    virtual bool HasCurrentMusic() = 0;
    virtual std::int32_t GetCurrentMusicTrack() = 0;
    // Releases the current instance from the music channel at once: its state becomes finished
    // without fading (unless it has a mixer voice and is starting or stopping), the current
    // instance is cleared and the current track id becomes -1.
    virtual void StopCurrentMusic() = 0;
};

// The client's debug panel set (the developer overlays), as "Diagnostics" sees it.
class DiagnosticsPanels {
public:
    virtual ~DiagnosticsPanels() = default;

    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetExpandOnHover(bool expand) = 0;
    // Sets the shown flag of every panel of that kind.
    virtual void ShowPanelsOfKind(std::int32_t kind) = 0;
};

class PreferenceClient {
public:
    virtual ~PreferenceClient() = default;

    // The audio manager; null before it exists.
    virtual OptionAudio* GetAudio() = 0;
    // Whether the Windows virtual key is held in the input devices' held-key table.
    virtual bool IsKeyHeld(std::int32_t virtualKey) = 0;
    // The enabled flag of the process-wide haptic-feedback state.
    virtual void SetHapticFeedbackEnabled(bool enabled) = 0;
    // The process-wide flag that the console's debug commands read.
    virtual void SetDebugPanelsEnabled(bool enabled) = 0;
};

}  // namespace kor
