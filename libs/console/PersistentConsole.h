#pragma once

#include "console/DevConsole.h"
#include "content/cache/SettingsGroup.h"

#include <memory>
#include <string_view>

namespace kor {

// A console that keeps its history and variables in a settings category from one run to the next:
// the newest history lines under "0" (newest) to "99", the variables as one text under
// "CLIENT_CONSOLE_VARS" (the count, then per variable its base64 name, kind and base64 value, each
// token followed by a space). Main thread.
class PersistentConsole : public DevConsole {
public:
    static constexpr std::size_t kStoredHistoryLines = 100;
    static constexpr const char* kVariablesKey = "CLIENT_CONSOLE_VARS";

    // Opens the category (user scope, store "Settings" in subFolder, no suffix); LoadState runs when
    // its load has finished.
    PersistentConsole(ConsoleSetup setup, std::string_view subFolder, std::string_view category);
    // Saves, then closes the category.
    ~PersistentConsole() override;

    // Replaces the history (when any line is stored) and the variables with the stored ones. True.
    bool LoadState() override;
    // Writes the history and the variables; does nothing before LoadState has run (it would replace
    // the stored variables with an empty set). Called on another thread it is posted to the main
    // thread. True.
    bool SaveState() override;

    bool HasLoaded() const { return m_loaded; }
    SettingsGroup& GetSettings() { return m_settings; }

private:
    std::string ReadString(const std::string& key);
    void LoadVariables();

    SettingsGroup m_settings;
    bool m_loaded = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // posted saves check it
};

}  // namespace kor
