#pragma once

#include "core/Variant.h"

#include <string>

namespace kor::io {
class ByteReader;
class ByteWriter;
}  // namespace kor::io

namespace kor::config {

class ValueTypeHandler;

// The text the developer tools show for a value: decimal integers, a string in double quotes, a
// coordinate as "level,squareX,squareZ,tileX,tileZ (+fineX,+fineZ,Y=y)", "Undefined" otherwise.
std::string FormatTypedValue(const Variant& value);

// A base value kind id as a smart number (one byte below 128, else two bytes id + 0x8000).
void WriteValueKind(io::ByteWriter& writer, std::uint32_t id);
// Reads a kind id and answers its handler; null for an id other than 0 to 3.
const ValueTypeHandler* ReadValueKind(io::ByteReader& reader);

}  // namespace kor::config
