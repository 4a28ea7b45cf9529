#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kor {
class SettingsCategory;
}

namespace kor::game {

// The display name of the last local player, kept in the "login" settings so that the login
// screens can show it before the server names the player again. The live mode keeps it under "dn",
// every other mode under "dn-", so that the modes do not see each other's name. Main thread.
class StoredDisplayName {
public:
    // The name arrives behind a one-byte length.
    static constexpr std::size_t kMaxBytes = 255;

    StoredDisplayName(SettingsCategory& settings, bool liveMode);

    // The stored name; empty when none.
    std::string Get();
    // Stores the name unless it is already stored; a name longer than 255 bytes is refused (false).
    bool Set(std::string_view name);

    const std::string& GetKey() const { return m_key; }

private:
    SettingsCategory& m_settings;
    std::string m_key;
};

}  // namespace kor::game
