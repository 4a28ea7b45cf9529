/*
 * Stands in for a real credential store by keeping passwords in a map. Save, Load and Erase first
 * append to the call list and then act, so attempts that fail are recorded as well; the recorded
 * call holds the account but not the password. The fail switches stay on until they are turned
 * off. One mutex guards the map, the list and the switches.
 */
#pragma once

#include "hal/platform/CredentialStore.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::hal {

// A credential store for tests: keeps passwords in memory, records every call in order and can be
// told to fail. Any thread.
class FakeCredentialStore final : public CredentialStore {
public:
    enum class Op { Save, Load, Erase };
    struct Call {
        Op op;
        std::string account;
        bool operator==(const Call&) const = default;
    };

    explicit FakeCredentialStore(bool persistent = true) : m_persistent(persistent) {}

    bool Save(std::string_view account, std::string_view password) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({Op::Save, std::string(account)});
        // A refused save leaves an earlier password for the account in place.
        if (m_failSaves)
            return false;
        m_passwords[std::string(account)] = std::string(password);
        return true;
    }
    std::optional<std::string> Load(std::string_view account) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({Op::Load, std::string(account)});
        const auto it = m_passwords.find(std::string(account));
        // A forced failure looks the same as a missing account; the stored password stays and can
        // be loaded once the switch is off.
        if (m_failLoads || it == m_passwords.end())
            return std::nullopt;
        return it->second;
    }
    bool Erase(std::string_view account) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({Op::Erase, std::string(account)});
        m_passwords.erase(std::string(account));
        // True even when the account had no entry.
        return true;
    }
    bool IsPersistent() const override { return m_persistent; }
    const char* GetName() const override { return "fake"; }

    void FailSaves(bool fail)
    {
        std::lock_guard lock(m_mutex);
        m_failSaves = fail;
    }
    void FailLoads(bool fail)
    {
        std::lock_guard lock(m_mutex);
        m_failLoads = fail;
    }
    std::vector<Call> GetCalls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Looks at the map without adding a call and ignores FailLoads.
    std::optional<std::string> Peek(const std::string& account) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_passwords.find(account);
        return it == m_passwords.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

private:
    mutable std::mutex m_mutex;
    const bool m_persistent;
    bool m_failSaves = false;
    bool m_failLoads = false;
    std::map<std::string, std::string> m_passwords;
    std::vector<Call> m_calls;
};

}  // namespace kor::hal
