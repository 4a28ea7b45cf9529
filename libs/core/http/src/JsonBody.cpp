#include "core/http/JsonBody.h"

#include "core/text/Cp1252.h"

#include <json/json.h>

#include <exception>
#include <memory>
#include <string>

namespace kor::net {

void ParseJsonBody(Json::Value& value, std::size_t size, const void* bytes)
{
    std::string text;
    if (size > 0 && bytes)
        text::Cp1252ToUtf8(bytes, size, text);
    // The reader throws past its nesting limit: such a body gives whatever was parsed so far.
    try {
        const Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const std::exception&) {
    }
}

}  // namespace kor::net
