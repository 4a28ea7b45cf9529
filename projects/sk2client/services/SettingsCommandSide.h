#pragma once

#include "sk2client/commands/opcodes/SettingsSide.h"

#include <functional>

namespace kor {

class Preferences;
class ShellHost;

// The option commands' side over the client's preferences, found through hooks each call (the
// preferences are made at the game start). A missing hook reads as: no preferences, no game-world
// login, nothing to send.
class PreferencesSettingsSide final : public opcode::SettingsSide {
public:
    struct Hooks {
        std::function<Preferences*()> preferences;
        std::function<bool()> gameWorldLogin;
        std::function<void()> sendDisplaySize;
        std::function<void()> markOptionsChanged;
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

private:
    Preferences* Prefs() const { return m_hooks.preferences ? m_hooks.preferences() : nullptr; }

    Hooks m_hooks;
};

// The running client's hooks: the host's preferences, the login manager part's login, the input
// reporter part's display message and option resend.
PreferencesSettingsSide::Hooks ProgramSettingsHooks(ShellHost& host);

}  // namespace kor
