#pragma once

#include <cstddef>

namespace Json {
class Value;
}

namespace kor::net {

// Converts the bytes from Windows-1252 to UTF-8 and parses them as JSON into value with the JSON
// library's default reader settings. Failures are not reported: value holds whatever the parser
// produced (null for nothing usable).
void ParseJsonBody(Json::Value& value, std::size_t size, const void* bytes);

}  // namespace kor::net
