#include "sk2client/services/SettingsCommandSide.h"

#include "sk2client/login/LoginManager.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

namespace kor {

PreferenceOption* PreferencesSettingsSide::GetOption(std::int32_t id)
{
    Preferences* prefs = Prefs();
    return prefs ? prefs->GetOption(id) : nullptr;
}

PreferenceOption* PreferencesSettingsSide::GetFlickeringEffects()
{
    Preferences* prefs = Prefs();
    return prefs ? &prefs->graphics.flickeringEffects : nullptr;
}

void PreferencesSettingsSide::SetOption(std::int32_t id, std::int32_t value)
{
    if (Preferences* prefs = Prefs())
        prefs->SetOption(id, value);
}

PreferencesSettingsSide::Hooks ProgramSettingsHooks(ShellHost& host)
{
    PreferencesSettingsSide::Hooks hooks;
    hooks.preferences = [&host] { return host.GetPreferences(); };
    hooks.gameWorldLogin = [&host] {
        auto* part = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
        const game::LoginManager* manager = part ? part->GetManager() : nullptr;
        return manager && manager->GetState() != 0 && manager->GetLoginType() == 2;
    };
    hooks.sendDisplaySize = [&host] {
        if (auto* reporter = host.PartAs<InputReporterPart>(ClientPart::InputReporter))
            reporter->SendDisplaySize();
    };
    hooks.markOptionsChanged = [&host] {
        if (auto* reporter = host.PartAs<InputReporterPart>(ClientPart::InputReporter))
            reporter->ClearOptionsSent();
    };
    return hooks;
}

}  // namespace kor
