/*
 * Stands in for the renderer, display, audio, diagnostics panels and client that the preferences
 * drive. A test sets the public fields beforehand to script answers and reads them afterwards to
 * check results. FakeOptionRenderer owns a call list and lends it to its effect and post-process
 * fakes, so the order of calls across those three can be compared; the display keeps a list of its
 * own, and the remaining fakes keep plain state. CapturedLog stands apart and collects logger
 * output for as long as the object exists.
 */
#pragma once

#include "core/log/Logger.h"
#include "sk2client/prefs/OptionDisplay.h"
#include "sk2client/prefs/OptionRenderer.h"
#include "sk2client/prefs/PreferenceClient.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Recording fakes of what the preferences act on. Each call is appended to one shared log as a
// short line ("on 10", "level 16 2", "create targets 4", "fxaa on" ...), so tests compare whole
// call sequences; the fakes also keep the state the calls leave.
namespace kor::testing {

using PreferenceCallLog = std::vector<std::string>;

// Models the registry's rules: enabling initialises an effect once (when it can be enabled), a
// level reaches only an initialised effect, a refused level disables the feature.
class FakeEffectRegistry final : public OptionEffectRegistry {
public:
    // The bitsets and the level array are indexed by the feature's number, so a feature must lie
    // in 0 to 95.
    static constexpr std::size_t kFeatureCount = 96;

    // The log is held by reference, so it must outlive the registry.
    explicit FakeEffectRegistry(PreferenceCallLog& log) : m_log(log) {}

    void SetFeature(EffectFeature feature, bool on) override;
    bool SetFeatureLevel(EffectFeature feature, std::int32_t level) override;
    bool CanEnable(EffectFeature feature) override;
    void SetViewportMapMode(std::int32_t mode) override;

    // These queries are for the test itself and add nothing to the log, unlike CanEnable.
    bool IsEnabled(EffectFeature feature) const { return enabled[Index(feature)]; }
    std::int32_t GetLevel(EffectFeature feature) const { return levels[Index(feature)]; }
    // There is no range check here, and a negative number would turn into a huge index. A feature
    // numbered 96 or more needs a larger kFeatureCount first.
    static std::size_t Index(EffectFeature feature) { return static_cast<std::size_t>(feature); }

    // SetFeature sets a bit here only when the same bit in initialised is set; a test that writes
    // the bits directly has to keep that rule itself.
    std::bitset<kFeatureCount> enabled;
    // Set by the first successful enabling and not cleared by switching off, so an effect that is
    // off still takes levels.
    std::bitset<kFeatureCount> initialised;
    std::bitset<kFeatureCount> cannotEnable;  // the effect's can-enable answer is false
    std::bitset<kFeatureCount> refusesLevel;  // the effect refuses every new level
    std::array<std::int32_t, kFeatureCount> levels{};
    std::int32_t viewportMapMode = -1;

private:
    PreferenceCallLog& m_log;
};

// Has no rules of its own: each setter logs and stores even when the value is unchanged, so
// repeated calls stay visible in the log.
class FakePostProcess final : public OptionPostProcess {
public:
    explicit FakePostProcess(PreferenceCallLog& log) : m_log(log) {}

    void SetFxaaEnabled(bool enabled) override;
    void SetFxaaQuality(std::int32_t quality) override;
    void SetBloomEnabled(bool enabled) override;
    void SetBloomParameters(const std::array<std::int32_t, 5>& parameters) override;
    void SetDepthOfFieldEnabled(bool enabled) override;

    bool fxaaEnabled = false;
    // Starts at -1, so a quality of 0 set by a call can be told from no call.
    std::int32_t fxaaQuality = -1;
    bool bloomEnabled = false;
    std::array<std::int32_t, 5> bloomParameters{};
    bool depthOfFieldEnabled = false;

private:
    PreferenceCallLog& m_log;
};

class FakeOptionRenderer final : public OptionRenderer {
public:
    // The list is declared before the two fakes that refer to it, so it is built before them and
    // destroyed after them. Keep that order when adding members.
    FakeOptionRenderer() : effects(calls), postProcess(calls) {}

    OptionEffectRegistry& GetEffects() override { return effects; }
    OptionPostProcess& GetPostProcess() override { return postProcess; }
    // The renderer's own queries answer from the fields below without a line in the list, so
    // asking does not disturb an expected sequence.
    bool IsVolumetricScatteringSupported() override { return volumetricSupported; }
    bool HasNormalDepthTarget() override { return normalDepthTarget; }
    void ReleaseRenderTargets() override;
    bool CreateRenderTargets(std::int32_t samples) override;
    float GetRenderScale() override { return renderScale; }
    void SetRenderScale(float scale) override;
    void SetInterfaceScale(std::int32_t percent) override;
    void SetEntityHighlights(bool enabled) override;
    void SetTexturingValue(std::int32_t value) override;
    void SetAnisotropy(float level) override;
    void ReleaseTextureAtlases() override;
    void RebuildTextureAtlases() override;
    void ExpireProgramUseTimes() override;
    void SetTextureQualityMode(std::int32_t mode) override;
    void SetParticleEmissionScale(float scale) override;
    void SetAnimationCacheBudget(std::uint64_t bytes) override;
    void SetAmbientOcclusionMode(std::int32_t mode) override;

    PreferenceCallLog calls;
    FakeEffectRegistry effects;
    FakePostProcess postProcess;

    bool volumetricSupported = true;
    bool normalDepthTarget = true;
    // Frame targets with more samples than this cannot be made.
    std::int32_t maxTargetSamples = 8;
    std::int32_t targetSamples = 0;  // 0: released
    float renderScale = 1.0f;
    // Separates a call that sets the scale to its starting 1.0 from no call, which renderScale
    // alone cannot show.
    bool renderScaleChanged = false;
    std::int32_t interfaceScale = 100;
    bool entityHighlights = false;
    std::int32_t texturingValue = -1;
    float anisotropy = 0.0f;
    std::int32_t textureQualityMode = -1;
    float particleEmissionScale = 0.0f;
    // Starts at 1, so a call that sets a budget of 0 is visible in the state.
    std::uint64_t animationCacheBudget = 1;
    std::int32_t ambientOcclusionMode = -1;
    std::uint32_t programExpiries = 0;
};

// The queries answer from the fields, where an empty optional plays a display that has no value to
// give. The lines go to this fake's own list, so their order relative to the renderer's calls is
// not recorded.
class FakeOptionDisplay final : public OptionDisplay {
public:
    bool IsContextUsable() override { return contextUsable; }
    std::optional<std::int32_t> GetDisplayFrequency() override { return displayFrequency; }
    std::optional<float> GetMainWindowDpi() override { return windowDpi; }
    std::optional<MonitorSize> GetMonitorSize() override { return monitor; }
    bool HasContextWindow() override { return hasWindow; }
    bool IsFullscreen() override { return fullscreen; }
    bool SetFullscreen(bool value) override;
    void LeaveFullscreen() override;
    void ResizeBackBuffer() override;
    void SetRenderViewScale(float scale) override;

    PreferenceCallLog calls;
    bool contextUsable = true;
    std::optional<std::int32_t> displayFrequency = 60;
    std::optional<float> windowDpi = 96.0f;
    std::optional<MonitorSize> monitor = MonitorSize{1920, 1080};
    bool hasWindow = true;
    bool fullscreen = false;
    // The answer of SetFullscreen in both directions: false makes it refuse to leave fullscreen as
    // well as to enter it.
    bool setFullscreenResult = true;
    float renderViewScale = 1.0f;
};

// The audio manager's volumes and music. StartMusic plays the track (it becomes current).
class FakeOptionAudio final : public OptionAudio {
public:
    FakeOptionAudio()
    {
        // Leaves channel 0 at 255 and channels 1 to 5 at 128, so a mix-up between channel 0 and
        // another one shows in the values.
        volumes.fill(128);
        volumes[0] = 255;
    }

    std::uint8_t GetChannelVolume(std::int32_t channel) override;
    void SetChannelVolume(std::int32_t channel, std::uint8_t volume) override;
    std::int32_t GetDeferredMusicTrack() override { return deferredTrack; }
    // Only keeps the number. No method here starts the deferred track; a caller has to do that
    // through StartMusic.
    void SetDeferredMusicTrack(std::int32_t track) override { deferredTrack = track; }
    // StartMusic does not look at this answer and records a track even when it is false, so a test
    // can notice a caller that skipped the question.
    bool HasMusicStarter() override { return hasStarter; }
    void StartMusic(std::int32_t track) override;
    // -1 means that no music is current, so it cannot serve as a track number in a test.
    bool HasCurrentMusic() override { return currentTrack != -1; }
    std::int32_t GetCurrentMusicTrack() override { return currentTrack; }
    void StopCurrentMusic() override;

    std::array<std::uint8_t, 6> volumes{};
    std::int32_t deferredTrack = -1;
    std::int32_t currentTrack = -1;
    bool hasStarter = true;
    std::vector<std::int32_t> started;
    std::vector<std::int32_t> stopped;
};

// Writes no call list. Kinds are kept in call order with repeats, while the two switches keep only
// their last value.
class FakeDiagnosticsPanels final : public DiagnosticsPanels {
public:
    void SetEnabled(bool value) override { enabled = value; }
    void SetExpandOnHover(bool expand) override { expandOnHover = expand; }
    void ShowPanelsOfKind(std::int32_t kind) override { shownKinds.push_back(kind); }

    bool enabled = false;
    bool expandOnHover = true;
    std::vector<std::int32_t> shownKinds;
};

class FakePreferenceClient final : public PreferenceClient {
public:
    // Null plays a client without audio. The client does not own the fake it points to, so the
    // test must keep that one alive.
    OptionAudio* GetAudio() override { return audio; }
    bool IsKeyHeld(std::int32_t virtualKey) override { return heldKeys.count(virtualKey) != 0; }
    void SetHapticFeedbackEnabled(bool enabled) override { hapticFeedback = enabled; }
    void SetDebugPanelsEnabled(bool enabled) override { debugPanels = enabled; }

    OptionAudio* audio = nullptr;
    std::set<std::int32_t> heldKeys;
    // Empty until the first call, so "never told" differs from "told off". debugPanels has no such
    // third state.
    std::optional<bool> hapticFeedback;
    bool debugPanels = false;
};

// Collects the process logger's lines while it lives (one capture at a time).
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    // The capture's state lives in the shared sink, not in this object. A copy's destructor would
    // stop and clear the capture while the first object still needs it.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> Lines() const;
    // Lines that contain every one of the given texts.
    std::size_t Count(std::initializer_list<const char*> texts) const;
};

}  // namespace kor::testing
