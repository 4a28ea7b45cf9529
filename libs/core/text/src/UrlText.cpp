/*
 * Takes http and https addresses apart, classifies host names, splits query strings into pairs and
 * encodes form text. ParseHttpUrl goes from the byte check to the scheme, the authority, the host
 * and the port, and returns nothing as soon as one of them fails. The host checks expect a bare
 * host like the one it returns, with IPv6 brackets already removed. Query parsing stands apart and
 * does not validate the address.
 */
#include "core/text/UrlText.h"

#include "core/text/Cp1252.h"

#include <algorithm>

namespace kor {

namespace {

bool IsAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHostChar(char c) { return IsAsciiAlnum(c) || c == '-' || c == '.'; }

// The dot is allowed for addresses that end in an IPv4 part, as in ::ffff:127.0.0.1.
bool IsIpv6Char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// The 127.0.0.0/8 range as four decimal parts of 0 to 255.
bool IsLoopbackIpv4(std::string_view host)
{
    int parts = 0;
    std::size_t i = 0;
    int first = -1;
    // The <= gives a trailing dot one more pass, which finds no digits and fails, so "127.0.0.1."
    // is refused. An empty host fails the same way.
    while (i <= host.size()) {
        std::size_t digits = 0;
        int value = 0;
        // Stopping after four digits keeps value from overflowing, while the fourth still marks
        // the part as too long.
        while (i < host.size() && host[i] >= '0' && host[i] <= '9' && digits < 4) {
            value = value * 10 + (host[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        if (first < 0)
            first = value;
        ++parts;
        if (i == host.size())
            break;
        if (host[i] != '.')
            return false;
        ++i;
    }
    return parts == 4 && first == 127;
}

}  // namespace

std::optional<HttpUrl> ParseHttpUrl(std::string_view text)
{
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Controls, space and non-ASCII bytes are refused. The unsigned copy matters where char is
        // signed, as bytes from 0x80 up would otherwise compare as negative.
        if (b <= 0x20 || b >= 0x7F)
            return std::nullopt;
    }
    HttpUrl url;
    std::string_view rest;
    if (text.starts_with("https://")) {
        url.isHttps = true;
        rest = text.substr(8);
    } else if (text.starts_with("http://")) {
        rest = text.substr(7);
    } else {
        return std::nullopt;
    }

    // Cutting here first keeps an '@' or ':' in the path or query from being read as part of the
    // authority. url.rest keeps the delimiter itself and is empty when there is none.
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    url.rest = authorityEnd == std::string_view::npos ? std::string() : std::string(rest.substr(authorityEnd));
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;

    std::string_view host;
    std::string_view port;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        // A close at 1 means empty brackets. Otherwise "[::1]:80" gives the host ::1 and the port
        // text 80.
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        for (char c : host)
            if (!IsIpv6Char(c))
                return std::nullopt;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
            hasPort = true;
        }
    } else {
        // The split is at the first colon, so a second one lands in the port text and fails the
        // digit check below.
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            hasPort = true;
        }
        if (host.empty() || host.front() == '.' || host.front() == '-')
            return std::nullopt;
        for (char c : host)
            if (!IsHostChar(c))
                return std::nullopt;
    }
    if (hasPort) {
        // With at most five digits value cannot pass 99999, so the range check below sees the true
        // number.
        if (port.empty() || port.size() > 5)
            return std::nullopt;
        std::uint32_t value = 0;
        for (char c : port) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (value == 0 || value > 65535)
            return std::nullopt;
        url.port = static_cast<std::uint16_t>(value);
    }
    url.host = std::string(host);
    return url;
}

// True for whatever ParseHttpUrl refuses, including an http address with a bad host or port, not
// only for a missing scheme.
bool LacksHttpScheme(std::string_view text) { return !ParseHttpUrl(text).has_value(); }

bool IsLoopbackHost(std::string_view host)
{
    // The names are compared exactly, so the host must be in lower case and without brackets.
    return host == "localhost" || host == "::1" || IsLoopbackIpv4(host);
}

bool IsPlainHostName(std::string_view host)
{
    // DNS limits a name in text form to 253 characters.
    constexpr std::size_t kHostMaxBytes = 253;
    if (host.empty() || host.size() > kHostMaxBytes)
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

// Appends to pairs without clearing it, and stores keys and values as written, with escapes left
// undecoded.
void ParseUrlQuery(std::string_view url, std::vector<std::pair<std::string, std::string>>& pairs)
{
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos)
        return;
    std::size_t keyStart = question + 1;
    // Each pass consumes at least one character, so the loop ends with the text.
    while (keyStart < url.size()) {
        const std::size_t equals = url.find('=', keyStart);
        if (equals == std::string_view::npos || equals == keyStart)
            return;
        const std::size_t amp = url.find('&', equals + 1);
        const std::size_t valueEnd = amp == std::string_view::npos ? url.size() : amp;
        // An empty key or value ends the parse but keeps the earlier pairs: "?a=1&b=&c=3" gives
        // only a.
        if (valueEnd == equals + 1)
            return;
        pairs.emplace_back(std::string(url.substr(keyStart, equals - keyStart)),
                           std::string(url.substr(equals + 1, valueEnd - equals - 1)));
        if (amp == std::string_view::npos)
            return;
        keyStart = amp + 1;
    }
}

}  // namespace kor

namespace kor::util {

namespace {

bool IsFormSafe(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

std::string UrlEncodeForm(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::uint32_t codePoint = text::NextCodePointLenient(text, at);
        // The cast can cut a large code point down to a plain letter, as U+0141 becomes 'A', so c
        // counts only together with the range test below.
        const char c = static_cast<char>(codePoint);
        if (codePoint == ' ') {
            out.push_back('+');
        } else if (codePoint < 0x80 && IsFormSafe(c)) {
            out.push_back(c);
        } else {
            // Zero skips the conversion and comes out as %00.
            const std::uint8_t b = codePoint == 0 ? 0 : UnicodeToCp1252(codePoint);
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

}  // namespace kor::util
