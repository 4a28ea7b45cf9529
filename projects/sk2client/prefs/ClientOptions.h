#pragma once

#include "core/SharedPtr.h"
#include "sk2client/prefs/BasicOption.h"
#include "sk2client/prefs/PreferenceClient.h"

#include <cstdint>

// The client options with a reaction of their own. Main thread only.
namespace kor {

// "Language": written to the store as soon as it changes.
class LanguageOption final : public BasicOption<std::int32_t> {
public:
    using BasicOption::BasicOption;
    void OnChanged(std::int32_t oldValue) override;
};

// "HapticFeedback": switches the process-wide haptic-feedback state.
class HapticFeedbackOption final : public BasicOption<std::int32_t> {
public:
    HapticFeedbackOption(SettingsGroup* store, PreferenceClient* client);
    void OnChanged(std::int32_t oldValue) override;

private:
    PreferenceClient* m_client;  // not owned; may be null
};

// One of the six volumes (0..255) of the audio manager's channels. Silencing the master or the
// main music stops the playing track and remembers it; restoring both restarts it.
class VolumeOption final : public BasicOption<std::int32_t> {
public:
    // channel: 0 master, 1 main effects, 2 background effects, 3 login music, 4 main music,
    // 5 speech. The default is 255 for the master and 127 for the others.
    VolumeOption(SettingsGroup* store, const char* name, std::int32_t channel, PreferenceClient* client);
    void OnChanged(std::int32_t oldValue) override;
    std::int32_t GetChannel() const { return m_channel; }

private:
    std::int32_t m_channel;
    PreferenceClient* m_client;  // not owned; may be null
};

// "Diagnostics": shows the developer overlays when 1.
class DiagnosticsOption final : public BasicOption<std::int32_t> {
public:
    // The overlay kind that turning diagnostics on shows.
    static constexpr std::int32_t kNetworkPanelKind = 20;

    DiagnosticsOption(SettingsGroup* store, PreferenceClient* client);
    // The client gives the option its panel set when it creates the console, then calls
    // NotifyChanged with the current value.
    void SetPanels(shared_ptr<DiagnosticsPanels> panels) { m_panels = std::move(panels); }
    void OnChanged(std::int32_t oldValue) override;

private:
    shared_ptr<DiagnosticsPanels> m_panels;
    PreferenceClient* m_client;  // not owned; may be null
};

}  // namespace kor
