#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Small URL texts of the client: the checked form of a web address that the client may open or
// fetch, the query pairs of the configuration page's address, and form encoding of report fields.
// Pure functions; any thread.
namespace kor {

// A web address the client accepts: "http://" or "https://" (lower case, as the services write
// them), a host of letters, digits, "-" and "." or a bracketed IPv6 literal, an optional port of
// 1 to 65535, then the rest (path, query, fragment) unparsed.
struct HttpUrl {
    bool isHttps = false;
    std::string host;       // without the brackets of an IPv6 literal
    std::uint16_t port = 0;  // 0 when the address names none
    std::string rest;       // from the first "/", "?" or "#" on; may be empty
};

// Parses a text as an HttpUrl. Anything else gives none: other schemes ("file:", "javascript:",
// upper-case "HTTP://"), an empty or malformed host, user information before the host, a bad port,
// and any control character, space or byte above 0x7E anywhere in the text (such a text could
// carry a second header line or a second argument when it is handed on).
std::optional<HttpUrl> ParseHttpUrl(std::string_view text);

// True unless the text is an address ParseHttpUrl accepts. Callers test it before they hand a text
// to the system browser or to an HTTP request, and refuse the text when it returns true.
bool LacksHttpScheme(std::string_view text);

// True for "localhost", the 127.0.0.0/8 range written as four decimal parts, and "::1".
bool IsLoopbackHost(std::string_view host);

// A host a connection may be pointed at: 1 to 253 letters, digits, hyphens and dots (a host name or
// IPv4 text), nothing that could name a port, a user or a path.
bool IsPlainHostName(std::string_view host);

// Appends the key/value pairs of the text's query part (after the first "?", split at "&" and the
// first "=" of each pair) to pairs. Parsing stops at the first pair with an empty key or an empty
// value, or with no "=". Keys and values are taken as they stand, without percent decoding.
void ParseUrlQuery(std::string_view url, std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace kor

namespace kor::util {

// Form-encodes a UTF-8 text (characters of up to three bytes) as the services read it: a space
// becomes "+"; letters, digits and "*", "-", "." and "_" stay; every other character becomes a
// percent escape of its Windows-1252 byte in upper-case hex ("%3F" for one without a byte, "%00"
// for a sequence cut by the end of the text).
std::string UrlEncodeForm(std::string_view text);

}  // namespace kor::util
