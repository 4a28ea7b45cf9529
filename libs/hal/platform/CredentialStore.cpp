/*
 * Keeps passwords in a map and zeroes each stored one before it is replaced, erased or destroyed
 * with the store.
 */
#include "hal/platform/CredentialStore.h"

namespace kor::hal {

void WipeText(std::string& text)
{
    volatile char* bytes = text.data();
    // Runs before clear, which sets size() to 0 and would leave nothing to overwrite.
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

SessionCredentialStore::~SessionCredentialStore()
{
    // No lock is taken here, so no other thread may still be using the store.
    for (auto& entry : m_passwords)
        WipeText(entry.second);
}

bool SessionCredentialStore::Save(std::string_view account, std::string_view password)
{
    std::lock_guard lock(m_mutex);
    auto it = m_passwords.find(account);
    if (it == m_passwords.end()) {
        m_passwords.emplace(std::string(account), std::string(password));
        return true;
    }
    // The old bytes go first because assign may reallocate and release the old buffer with the
    // password still in it.
    WipeText(it->second);
    it->second.assign(password);
    return true;
}

std::optional<std::string> SessionCredentialStore::Load(std::string_view account)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_passwords.find(account);
    if (it == m_passwords.end())
        return std::nullopt;
    return it->second;
}

bool SessionCredentialStore::Erase(std::string_view account)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_passwords.find(account);
    if (it != m_passwords.end()) {
        WipeText(it->second);
        m_passwords.erase(it);
    }
    return true;
}

}  // namespace kor::hal
