#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kor::hal {

// Where a direct login keeps an account's password between starts. Implementations never write a
// password into a log, a settings file or an error text. Any thread.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Keeps the password for the account, replacing any earlier one; false when it could not be
    // kept (the reason is logged without the password).
    virtual bool Save(std::string_view account, std::string_view password) = 0;
    // The account's password; none when nothing is kept for it or the store cannot be read.
    virtual std::optional<std::string> Load(std::string_view account) = 0;
    // Forgets the account's password; true when nothing is kept for it afterwards.
    virtual bool Erase(std::string_view account) = 0;
    // True when a saved password outlives the process.
    virtual bool IsPersistent() const = 0;
    // A short name for logs ("system keyring", "session").
    virtual const char* GetName() const = 0;
};

// Passwords kept in memory for the life of the process only; the fallback when no system keyring
// is reachable. Passwords are overwritten before their memory is released.
class SessionCredentialStore final : public CredentialStore {
public:
    SessionCredentialStore() = default;
    ~SessionCredentialStore() override;

    bool Save(std::string_view account, std::string_view password) override;
    std::optional<std::string> Load(std::string_view account) override;
    bool Erase(std::string_view account) override;
    bool IsPersistent() const override { return false; }
    const char* GetName() const override { return "session"; }

private:
    std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_passwords;
};

// Overwrites a text's bytes with zeros (the compiler may not drop the stores) and empties it.
void WipeText(std::string& text);

}  // namespace kor::hal
