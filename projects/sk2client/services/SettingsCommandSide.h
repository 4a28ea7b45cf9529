#pragma once

#include "sk2client/commands/opcodes/SettingsSide.h"

#include <functional>

namespace kor {

class OptionDisplay;
class Preferences;
class ShellHost;

// The option commands' side over the client's preferences, found through hooks each call (the
// preferences are made at the game start). The window is the preferences' display. A missing hook
// reads as: no preferences, no game-world login, nothing to send, no auto-configuration (finished,
// nothing queued), vendor -1.
class PreferencesSettingsSide final : public opcode::SettingsSide {
public:
    struct Hooks {
        std::function<Preferences*()> preferences;
        std::function<bool()> gameWorldLogin;
        std::function<void()> sendDisplaySize;
        std::function<void()> markOptionsChanged;
        // The auto-configuration's state (1 until finished, 2 after), progress and start.
        std::function<std::int32_t()> autoSetupState;
        std::function<float()> autoSetupProgress;
        std::function<void()> startAutoSetup;
        std::function<std::int32_t()> gpuVendor;
        std::function<opcode::ClientFacts()> clientFacts;
        std::function<std::uint32_t()> instanceNumber;
        std::function<std::optional<opcode::PreloadView>()> preload;
        std::function<void(bool)> setPreloadTracking;
    };

    explicit PreferencesSettingsSide(Hooks hooks) : m_hooks(std::move(hooks)) {}

    PreferenceOption* GetOption(std::int32_t id) override;
    PreferenceOption* GetFlickeringEffects() override;
    void SetOption(std::int32_t id, std::int32_t value) override;
    bool IsGameWorldLoginActive() override { return m_hooks.gameWorldLogin && m_hooks.gameWorldLogin(); }
    void SendDisplaySize() override
    {
        if (m_hooks.sendDisplaySize)
            m_hooks.sendDisplaySize();
    }
    void MarkOptionsChanged() override
    {
        if (m_hooks.markOptionsChanged)
            m_hooks.markOptionsChanged();
    }

    PreferenceOption* GetPresetOption() override;
    void ApplyGraphicsPreset(std::int32_t preset) override;
    PreferenceOption* GetWindowModeOption() override;
    void ForceWindowMode(std::int32_t mode) override;
    void SetFullscreenSize(std::int32_t width, std::int32_t height) override;
    bool EnterFullscreen() override;
    bool IsFullscreen() override;
    void LeaveFullscreen() override;
    std::optional<std::pair<std::int32_t, std::int32_t>> GetMonitorSize() override;
    std::int32_t GetGpuVendor() override { return m_hooks.gpuVendor ? m_hooks.gpuVendor() : -1; }
    std::int32_t GetAutoSetupState() override { return m_hooks.autoSetupState ? m_hooks.autoSetupState() : 2; }
    float GetAutoSetupProgress() override { return m_hooks.autoSetupProgress ? m_hooks.autoSetupProgress() : 100.0f; }
    void StartAutoSetup() override
    {
        if (m_hooks.startAutoSetup)
            m_hooks.startAutoSetup();
    }

    opcode::ClientFacts GetClientFacts() override { return m_hooks.clientFacts ? m_hooks.clientFacts() : opcode::ClientFacts{}; }
    std::uint32_t GetInstanceNumber() override { return m_hooks.instanceNumber ? m_hooks.instanceNumber() : 0; }
    std::optional<opcode::PreloadView> GetPreload() override
    {
        return m_hooks.preload ? m_hooks.preload() : std::nullopt;
    }
    void SetPreloadTracking(bool tracking) override
    {
        if (m_hooks.setPreloadTracking)
            m_hooks.setPreloadTracking(tracking);
    }

private:
    OptionDisplay* Display() const;
    Preferences* Prefs() const { return m_hooks.preferences ? m_hooks.preferences() : nullptr; }

    Hooks m_hooks;
};

// The running client's hooks: the host's preferences, the login manager part's login, the input
// reporter part's display message and option resend.
PreferencesSettingsSide::Hooks ProgramSettingsHooks(ShellHost& host);

}  // namespace kor
