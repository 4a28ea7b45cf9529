#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kor {

// The configuration page that the client fetches at start-up, read into three maps. Page format
// (Windows-1252 bytes, turned into UTF-8 first):
//   - lines end at every CR and every LF; empty lines are skipped;
//   - "#..." and "//..." are comments;
//   - "msg=<key>=<text>": a message text; each backslash-n pair in the text stands for a line feed;
//   - "param=<key>=<value>": a launch parameter;
//   - "<key>=<value>": a plain value (the key may be empty).
// The key runs to the first "=" after the prefix, the value to the end of the line; nothing is
// trimmed; a key given twice keeps its last value. Malformed lines are skipped. Main thread.
class ClientConfig {
public:
    struct KeyHash {
        std::size_t operator()(std::string_view key) const;  // 32-bit FNV-1a of the key's bytes
        using is_transparent = void;
    };
    using Map = std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>>;

    // Clears the maps, then reads the page. Never fails.
    void Parse(const void* bytes, std::size_t length);

    // The plain value "server_version" read with the C library's atol rules; 0 when missing or
    // without digits.
    std::int32_t GetServerVersion() const;

    // The plain value "login_music": a sound id of 0 or more written in decimal digits alone; -1
    // when missing or anything else.
    std::int32_t GetLoginMusicTrack() const;

    // The plain value of key, or "Live" when the key is missing.
    std::string GetValue(std::string_view key) const;

    const Map& GetParams() const { return m_params; }
    const Map& GetMessages() const { return m_messages; }
    const Map& GetValues() const { return m_values; }

private:
    void ReadLine(std::string_view line);

    Map m_params;
    Map m_messages;
    Map m_values;
};

}  // namespace kor
