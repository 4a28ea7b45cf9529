// Reads arbitrary input as the configuration page, as a URL and as a player name, and checks what
// must hold for any input: no key or value holds a line end (except the message texts' own line
// feeds), the texts are valid UTF-8, URL query pairs have non-empty keys and values, an accepted
// web address has only http or https and no control characters, and a name key is never longer
// than its limit.
#include "FuzzCheck.h"
#include "sk2client/services/ClientConfig.h"
#include "core/text/NameKey.h"
#include "sk2client/services/UrlText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kor::fuzz::Check;

bool ValidUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

std::size_t CountChars(std::string_view s)
{
    std::size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kor::ClientConfig config;
    config.Parse(data, size);
    for (const auto* map : {&config.GetParams(), &config.GetValues(), &config.GetMessages()}) {
        for (const auto& [key, value] : *map) {
            Check(key.find_first_of("\r\n") == std::string::npos);
            Check(ValidUtf8(key) && ValidUtf8(value));
            Check(value.find('\r') == std::string::npos);
            Check(map == &config.GetMessages() || value.find('\n') == std::string::npos);
        }
    }
    config.GetServerVersion();
    config.GetValue("server_branch");

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::string, std::string>> pairs;
    kor::ParseUrlQuery(text, pairs);
    for (const auto& [key, value] : pairs)
        Check(!key.empty() && !value.empty() && value.find('&') == std::string::npos);

    if (const auto url = kor::ParseHttpUrl(text)) {
        Check(text.starts_with("http://") || text.starts_with("https://"));
        Check(!url->host.empty());
        for (char c : text)
            Check(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
    }
    Check(kor::LacksHttpScheme(text) == !kor::ParseHttpUrl(text).has_value());

    for (std::int32_t mode : {1, 2}) {
        const std::string key = kor::CanonicaliseName(text, mode);
        Check(ValidUtf8(key));
        Check(CountChars(key) <= (mode == 2 ? 20u : 12u));
    }
    return 0;
}
