#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kor {

// One open settings category of the client store as the client uses it. Reads wait for the
// category's load (at most 3,000 ms). Main thread; closed when destroyed.
class SettingsCategory {
public:
    // Called once, with the category, when its load has delivered its last row (or has failed);
    // the category counts as loaded by then. Kept by the category, which never calls it after it
    // is destroyed.
    using LoadedCallback = std::function<void(SettingsCategory& category)>;

    virtual ~SettingsCategory() = default;
    virtual std::optional<std::int64_t> GetInt(std::string_view key) = 0;
    virtual void SetInt(std::string_view key, std::int64_t value) = 0;
    // Nothing when the key is missing or its value is empty.
    virtual std::optional<std::string> GetString(std::string_view key) = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;
    // Whether the category's load has finished (reads then no longer wait).
    virtual bool IsLoaded() const = 0;
};

// Where a category lives: store "client", scope 1 (user folder) or 0, and the per-product suffix.
struct SettingsLocation {
    std::int32_t scope = 1;
    std::string category;
    std::string productSuffix;  // empty: the default store descriptor
};

}  // namespace kor
