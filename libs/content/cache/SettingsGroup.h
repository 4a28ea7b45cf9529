#pragma once

#include "content/cache/SqlKeyValueStore.h"
#include "core/SharedPtr.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// One category of stored settings: setting names mapped to text values (integers as decimal
// text), loaded from the store "Settings" (user root) or "GlobalSettings" (cache root) when the
// group is made, and written back value by value when a value changes. Main thread only.
namespace kor {

class SettingsGroup {
public:
    using Listener = std::function<void(SettingsGroup& group)>;
    using MillisecondClock = std::function<std::uint64_t()>;

    static constexpr std::uint64_t kLoadTimeoutMs = 3000;

    // Opens the store ("Settings" for scope 1, else "GlobalSettings"; "-" and suffix appended when
    // useSuffix) in subFolder and starts loading the category.
    SettingsGroup(std::string_view suffix, std::string_view subFolder, std::int32_t scope, std::string_view category,
                  bool useSuffix);
    // User scope; listener is called once when the load has finished (or failed).
    SettingsGroup(std::string_view suffix, std::string_view subFolder, std::string_view category, Listener listener,
                  bool useSuffix);
    ~SettingsGroup();
    SettingsGroup(const SettingsGroup&) = delete;
    SettingsGroup& operator=(const SettingsGroup&) = delete;

    // The clock WaitLoaded measures its time-out with (monotonic milliseconds by default).
    void SetClock(MillisecondClock clock);

    // Pumps every store's completions until the category is loaded or 3,000 ms have passed. After
    // a time-out the group counts as loaded: later calls do not wait again, and values set from
    // then on win over those of a load that arrives late.
    void WaitLoaded();
    bool IsLoaded() const { return m_loaded; }

    // The setters store the value and queue its write unless the group holds exactly that value.
    // Both return true.
    bool SetInt(std::string_view name, std::int64_t value);
    bool SetString(std::string_view name, const char* bytes, std::size_t length);
    // False when the name has no value. The text is read as a decimal number (leading white space
    // and a sign allowed, stops at the first non-digit, no digit gives 0).
    bool GetInt(std::int64_t& out, std::string_view name);
    // Length of the value in bytes, 0 when absent.
    std::size_t GetStringLength(std::string_view name);
    // length in: the buffer's capacity; out: the value's length (0 when absent). Copies the value
    // and a terminating zero when they fit, else returns false and copies nothing.
    bool GetString(char* buffer, std::size_t& length, std::string_view name);

    // Releases the store and the listener and empties the values.
    void Close();

    const std::string& GetCategory() const { return m_category; }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct Alive;

    void Start(std::string_view suffix, std::string_view subFolder, bool useSuffix);
    void OnLoadRow(const std::string& key, std::span<const std::uint8_t> value);
    void OnLoadFinished();
    const std::string* Find(std::string_view name) const;

    std::int32_t m_scope;
    std::string m_category;
    shared_ptr<SqlKeyValueStore> m_store;
    std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> m_values;
    bool m_loaded = false;
    bool m_loadArrived = false;
    Listener m_listener;
    MillisecondClock m_clock;
    // Callbacks still queued on the store hold this; Close and the destructor cut it.
    shared_ptr<Alive> m_alive;
};

}  // namespace kor
