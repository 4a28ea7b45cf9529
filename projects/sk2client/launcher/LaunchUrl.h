#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor {

// A launch address's query as ordered (name, value) pairs.
using UrlQueryPairs = std::vector<std::pair<std::string, std::string>>;

// The query of an address: the text after the first "?" read as name "=" value pairs separated by
// "&"; the scan ends at the first pair without "=", with an empty name or with an empty value. An
// address without "?" gives no pairs. Names and values stand as written (no percent decoding).
// Pure; any thread.
UrlQueryPairs SplitUrlQuery(std::string_view address);

// Readers of the parameters a launch address may carry. Pure; any thread.
class LaunchUrl {
public:
    // The value of the first "launchurl" pair (exact, case-sensitive name) goes into url; url is
    // left as it was when the address is empty or carries no such pair.
    static void GetLaunchUrl(std::string_view address, std::string& url);

    // The first "sk_ids" pair's value, cut at every ",", each non-empty piece read as a decimal
    // number (leading blanks and a sign allowed, reading stops at the first other character, 0
    // when nothing converts), appended to ids in order. Nothing happens for an empty address or
    // when there is no such pair.
    static void GetProductIds(std::string_view address, std::vector<std::int32_t>& ids);
};

}  // namespace kor
