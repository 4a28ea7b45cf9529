#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The one base64 codec of the program (HTTP authorisation, account page parameters, error report
// bodies, stored console variables and debug UI settings, stored shader texts). Two alphabets: the
// standard one and a variant that ends in "*" and "-"; decoding accepts the letters of both.
namespace kor::util {

class Base64Tables {
public:
    // The process-wide tables, built once on first use (safe when several threads get there
    // together) and read-only afterwards.
    static const Base64Tables& Get();

    // Sets every decodeTable entry to value (0 clears the table).
    void FillDecodeTable(std::int32_t value);

    std::array<char, 64> standardAlphabet{};  // A-Z a-z 0-9 + /
    std::array<char, 64> variantAlphabet{};   // A-Z a-z 0-9 * -
    std::array<std::int32_t, 128> decodeTable{};  // character code -> value, -1 for anything else

private:
    Base64Tables();
};

// Appends the encoding of bytes to output with the given alphabet (standardAlphabet or
// variantAlphabet), padded with "=", without line breaks. Any thread.
void Base64Encode(std::string& output, std::span<const std::uint8_t> bytes, std::span<const char, 64> alphabet);

// Decodes text written in either alphabet into output (replacing its contents). Groups of four
// characters are read from the start; padding or any other character that is not a letter of the
// alphabets ends the decoding at its group when it stands in the third or fourth place, and missing
// characters at the end count as padding. Returns false, with output empty, when a group starts
// with such a character (so also for "=", white space and codes of 128 or more at the start) or has
// only one valid character. The empty text decodes to no bytes. Any thread.
bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& output);
bool Base64Decode(std::string_view text, std::string& output);

}  // namespace kor::util
