/*
 * Reads the start-up configuration page into three maps and answers typed questions from the plain
 * values. Parse converts the whole page to UTF-8 and cuts it into lines, and ReadLine sorts each
 * line by its prefix. The getters leave the maps as they are and fall back to a fixed value when a
 * key is missing.
 */
#include "sk2client/services/ClientConfig.h"

#include "core/hash/Fnv.h"
#include "core/text/Cp1252.h"
#include "core/text/Integer.h"

#include <charconv>

namespace kor {

namespace {

// Replaces every backslash-n pair with a line feed, left to right (a replaced pair never forms a
// new one, so one pass does what repeated first-occurrence replacement does).
std::string ExpandLineFeeds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound test keeps a lone backslash at the very end of the text as it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

// Hashing a string_view lets find() take one directly, without building a std::string for each
// lookup.
std::size_t ClientConfig::KeyHash::operator()(std::string_view key) const { return hash::Fnv1aHash32(key); }

void ClientConfig::Parse(const void* bytes, std::size_t length)
{
    // Clearing comes before the empty check, so an empty page leaves empty maps and not the
    // previous page's entries.
    m_params.clear();
    m_messages.clear();
    m_values.clear();
    if (bytes == nullptr || length == 0)
        return;
    std::string page;
    text::Cp1252ToUtf8(bytes, length, page);

    std::size_t start = 0;
    while (start <= page.size()) {
        std::size_t end = page.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = page.size();
        // The LF of a CR LF pair ends an empty piece, which is skipped here.
        if (end > start)
            ReadLine(std::string_view(page).substr(start, end - start));
        start = end + 1;
    }
}

void ClientConfig::ReadLine(std::string_view line)
{
    if (line.starts_with("#") || line.starts_with("//"))
        return;
    auto split = [&](std::size_t prefix, std::string_view& key, std::string_view& value) {
        // The search starts after the prefix, so "msg=a=b=c" gives key "a" and value "b=c".
        const std::size_t equals = line.find('=', prefix);
        if (equals == std::string_view::npos)
            return false;
        key = line.substr(prefix, equals - prefix);
        value = line.substr(equals + 1);
        return true;
    };
    std::string_view key;
    std::string_view value;
    // A line that is only the prefix is skipped, not read as the plain value "msg" or "param".
    if (line.starts_with("msg=")) {
        if (split(4, key, value))
            m_messages.insert_or_assign(std::string(key), ExpandLineFeeds(value));
    } else if (line.starts_with("param=")) {
        if (split(6, key, value))
            m_params.insert_or_assign(std::string(key), std::string(value));
    } else if (split(0, key, value)) {
        m_values.insert_or_assign(std::string(key), std::string(value));
    }
}

std::int32_t ClientConfig::GetServerVersion() const
{
    const auto it = m_values.find(std::string_view("server_version"));
    if (it == m_values.end())
        return 0;
    std::int32_t version = 0;
    return util::ParseInteger(it->second, version, 10) ? version : 0;
}

std::int32_t ClientConfig::GetLoginMusicTrack() const
{
    const auto it = m_values.find(std::string_view("login_music"));
    if (it == m_values.end())
        return -1;
    const std::string& text = it->second;
    std::int32_t id = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars would accept "-0" as 0, so the sign is refused separately. For "12a" it stops
    // before the "a", and the end test refuses the text.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || text[0] == '-')
        return -1;
    return id;
}

std::string ClientConfig::GetValue(std::string_view key) const
{
    const auto it = m_values.find(key);
    // A key present with an empty value gives the empty text, not "Live".
    return it == m_values.end() ? std::string("Live") : it->second;
}

}  // namespace kor
