#pragma once

#include "core/Variant.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kor::config {
class ValueTypeHandler;
}

namespace kor::net {

class Buffer;

// A typed variable value read from a message.
struct VarValue {
    std::int32_t id = -1;
    Variant value;
};

// The value type of a variable id in the list a reader belongs to; null when the id has no
// definition (or the list is not ready).
using VarTypeLookup = std::function<const config::ValueTypeHandler*(std::int32_t id)>;

// u16 variable id, then the value in the variable's value type. An id without a type cannot be
// skipped (its width is unknown): the buffer's reader fails and out keeps the id and an empty value.
void ReadValue(VarValue& out, Buffer& buffer, const VarTypeLookup& lookup);

}  // namespace kor::net

namespace kor::text {

// Appends a UTF-8 text to out so that the markup renderer shows '<' and '>' ("<lt>", "<gt>")
// instead of reading tags; other characters are appended as they are. The lead byte of a sequence
// cut by the end of the text gives nothing and the scan goes on at the next byte. Any thread.
void EscapeMarkup(std::string& out, std::string_view text);

}  // namespace kor::text
