#pragma once

#include <optional>
#include <string>

namespace kor {

// A folder the launcher names (cache or user folder) as the client may use it: an absolute,
// canonical path (no empty, "." or ".." part, no trailing '/', no link on the way, not "/") of a
// folder owned by this user that neither group nor others may write. Missing folders are created
// with mode 0700, each missing parent too. Nothing, with the reason in why, otherwise.
std::optional<std::string> AcceptLauncherFolder(const std::string& path, std::string* why = nullptr);

}  // namespace kor
