#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kor {

// A console variable value the console cannot print: a named type and up to 31 bytes.
struct ConsoleVarOpaque {
    std::string typeName;
    std::array<std::uint8_t, 31> data{};
    std::uint8_t count = 0;  // bytes of data in use

    friend bool operator==(const ConsoleVarOpaque&, const ConsoleVarOpaque&) = default;
};

// The value of a developer-console variable; the alternative's index is its stored number:
// 0 signed, 1 unsigned, 2 bool, 3 float, 4 string, 5 opaque.
using ConsoleVarValue = std::variant<std::int32_t, std::uint32_t, bool, float, std::string, ConsoleVarOpaque>;
// The console's name for the same value: variables and the last command result.
using ConsoleValue = ConsoleVarValue;

// The most string bytes a stored value may hold.
constexpr std::size_t kMaxStoredStringBytes = 10000;

// Appends the base64 text (standard alphabet, "=" padded) of the value's stored bytes to out:
//   0, 1, 3   four bytes, little-endian (3 as IEEE single precision)
//   2         one byte, 0 or 1
//   4         the string's bytes, no terminator (nothing for the empty string)
//   5         type name, 0, count, then the first min(count, 31, 254 - name length) data bytes;
//             the count byte holds count itself even when fewer bytes fit
// An opaque value whose type name is longer than 254 bytes does not fit its 256-byte record and
// appends nothing. Text already in out stays in front. Any thread.
void EncodeConsoleVarValue(const ConsoleVarValue& value, std::string& out);

// Reads the base64 text of a stored value of the given kind (either alphabet); nothing when the text
// does not decode or its bytes do not fit the kind: exactly 4 for 0, 1 and 3, exactly 1 for 2, at
// most kMaxStoredStringBytes for 4; for 5 a type name of at least one byte, its zero, a count of 1
// to 31 and at least that many data bytes (the type name is also limited to its 254-byte record).
// Any other kind is refused. Any thread.
std::optional<ConsoleValue> DecodeConsoleVarValue(std::int32_t kind, std::string_view text);

}  // namespace kor
