/*
 * Picks two parameters out of a launch address: another address and a list of numeric ids. Both
 * readers split the query into ordered pairs, use the first pair whose name matches exactly and
 * leave the caller's output alone when there is none. They share no state.
 */
#include "sk2client/launcher/LaunchUrl.h"

#include "sk2client/services/UrlText.h"

#include <cstdint>
#include <cstdlib>

namespace kor {
namespace {

const std::string* FindPair(const UrlQueryPairs& pairs, std::string_view name)
{
    for (const auto& [key, value] : pairs) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

// strtol's reading clamped into 32 bits, as a 32-bit long reads it: a value beyond the range must
// not wrap into a different id.
std::int32_t ReadId(const std::string& piece)
{
    const long value = std::strtol(piece.c_str(), nullptr, 10);
    // Matters where long has 64 bits: 4294967297 becomes INT32_MAX here, while a bare cast would
    // turn it into id 1.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

UrlQueryPairs SplitUrlQuery(std::string_view address)
{
    UrlQueryPairs pairs;
    ParseUrlQuery(address, pairs);
    return pairs;
}

void LaunchUrl::GetLaunchUrl(std::string_view address, std::string& url)
{
    if (address.empty())
        return;
    const UrlQueryPairs pairs = SplitUrlQuery(address);
    if (const std::string* value = FindPair(pairs, "launchurl"))
        url = *value;
}

void LaunchUrl::GetProductIds(std::string_view address, std::vector<std::int32_t>& ids)
{
    if (address.empty())
        return;
    const UrlQueryPairs pairs = SplitUrlQuery(address);
    const std::string* value = FindPair(pairs, "sk_ids");
    if (!value)
        return;
    std::size_t start = 0;
    // "7,,12" gives 7 and 12, as the empty piece fails comma > start. After a trailing comma,
    // start equals the size and one last empty round ends the loop.
    while (start <= value->size()) {
        std::size_t comma = value->find(',', start);
        if (comma == std::string::npos)
            comma = value->size();
        if (comma > start)
            ids.push_back(ReadId(value->substr(start, comma - start)));
        start = comma + 1;
    }
}

}  // namespace kor
