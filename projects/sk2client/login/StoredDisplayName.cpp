/*
 * Reads and writes one remembered name in a settings category, under a key fixed at construction.
 */
#include "sk2client/login/StoredDisplayName.h"

#include "sk2client/services/SettingsServices.h"

#include <optional>

namespace kor::game {

StoredDisplayName::StoredDisplayName(SettingsCategory& settings, bool liveMode)
    : m_settings(settings), m_key(liveMode ? "dn" : "dn-")
{
}

std::string StoredDisplayName::Get()
{
    std::optional<std::string> stored = m_settings.GetString(m_key);
    return stored ? std::move(*stored) : std::string();
}

bool StoredDisplayName::Set(std::string_view name)
{
    if (name.size() > kMaxBytes)
        return false;
    // Skips the write when nothing would change; an empty name with nothing stored also counts as
    // unchanged.
    if (Get() == name)
        return true;
    m_settings.SetString(m_key, name);
    return true;
}

}  // namespace kor::game
