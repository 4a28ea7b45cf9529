#pragma once

#include <optional>
#include <string>

namespace kor {

// Where direct login finds the password of a stored account name: the system keyring where one is
// reachable, else what this session was given. Passwords never go to the settings store or a log.
// Main thread.
class CredentialLookup {
public:
    virtual ~CredentialLookup() = default;
    virtual std::optional<std::string> GetPassword(const std::string& account) = 0;
};

}  // namespace kor
