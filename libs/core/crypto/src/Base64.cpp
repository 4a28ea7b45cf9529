/*
 * Encoding turns three-byte groups into letters appended to the caller's string, using only the
 * alphabet it is handed. Both decode overloads go through DecodeTo, which sizes the output for the
 * longest possible result, lets DecodeInto fill it and then trims it to the bytes written.
 * Decoding takes its letter values from the shared table that Base64Tables::Get builds on first
 * use.
 */
#include "core/crypto/Base64.h"

namespace kor::util {
namespace {

// Writes the decoded bytes to out (sized by the caller to at least 3 * text.size() / 4) and returns
// how many, or -1 on failure.
long DecodeInto(std::string_view text, std::uint8_t* out)
{
    const auto& table = Base64Tables::Get().decodeTable;
    const auto valueAt = [&](std::size_t i) -> std::int32_t {
        if (i >= text.size())
            return -1;
        // Plain char may be signed: without the cast, a byte of 128 or more could turn negative,
        // pass the range test and index before the table.
        const auto code = static_cast<unsigned char>(text[i]);
        return code < 128 ? table[code] : -1;
    };

    long written = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const std::int32_t s0 = valueAt(i);
        const std::int32_t s1 = valueAt(i + 1);
        if (s0 < 0)
            return -1;
        // One character holds only six bits, less than a byte: not a valid group.
        if (s1 < 0)
            return -1;
        out[written++] = static_cast<std::uint8_t>((s0 << 2) | (s1 >> 4));
        const std::int32_t s2 = valueAt(i + 2);
        if (s2 < 0)
            return written;
        // The cast drops the bits that went into the previous byte. "TWFu" has the values 19, 22,
        // 5 and 46: the first byte is 19 << 2 | 22 >> 4 = 77, and here 22 << 4 | 5 >> 2 = 353
        // keeps its low eight bits, 97.
        out[written++] = static_cast<std::uint8_t>((s1 << 4) | (s2 >> 2));
        const std::int32_t s3 = valueAt(i + 3);
        if (s3 < 0)
            return written;
        out[written++] = static_cast<std::uint8_t>((s2 << 6) | s3);
    }
    return written;
}

template <typename Output>
bool DecodeTo(std::string_view text, Output& output)
{
    // The rounded-down size still fits an unpadded last group: two letters give 1 byte, three give
    // 2. The text must not view output's own storage, which this call changes before the text is
    // read.
    output.resize(3 * text.size() / 4);
    const long written = DecodeInto(text, reinterpret_cast<std::uint8_t*>(output.data()));
    if (written < 0) {
        output.clear();
        return false;
    }
    output.resize(static_cast<std::size_t>(written));
    return true;
}

}  // namespace

Base64Tables::Base64Tables()
{
    for (int i = 0; i < 26; ++i) {
        standardAlphabet[i] = static_cast<char>('A' + i);
        standardAlphabet[26 + i] = static_cast<char>('a' + i);
    }
    for (int i = 0; i < 10; ++i)
        standardAlphabet[52 + i] = static_cast<char>('0' + i);
    standardAlphabet[62] = '+';
    standardAlphabet[63] = '/';
    variantAlphabet = standardAlphabet;
    variantAlphabet[62] = '*';
    variantAlphabet[63] = '-';

    // Must come before the letters are entered: a zero left in the table would decode as the value
    // of 'A'.
    FillDecodeTable(-1);
    for (int i = 0; i < 64; ++i) {
        decodeTable[static_cast<unsigned char>(standardAlphabet[i])] = i;
        decodeTable[static_cast<unsigned char>(variantAlphabet[i])] = i;
    }
}

const Base64Tables& Base64Tables::Get()
{
    // A function-local static: built exactly once even on concurrent first use, freed at exit.
    static const Base64Tables tables;
    return tables;
}

void Base64Tables::FillDecodeTable(std::int32_t value)
{
    decodeTable.fill(value);
}

void Base64Encode(std::string& output, std::span<const std::uint8_t> bytes, std::span<const char, 64> alphabet)
{
    const std::size_t length = bytes.size();
    output.reserve(output.size() + (4 * length + 4) / 3);
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        output += alphabet[b0 >> 2];
        output += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        output += alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        output += alphabet[b2 & 63];
    }
    if (length - i == 2) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1];
        output += alphabet[b0 >> 2];
        output += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        output += alphabet[(b1 & 15) << 2];
        output += '=';
    } else if (length - i == 1) {
        // The two bits left over become the top of a six-bit value with zeros below: the byte 77
        // gives 19 and 16, written "TQ==".
        const unsigned b0 = bytes[i];
        output += alphabet[b0 >> 2];
        output += alphabet[(b0 & 3) << 4];
        output += "==";
    }
}

bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& output)
{
    return DecodeTo(text, output);
}

bool Base64Decode(std::string_view text, std::string& output)
{
    return DecodeTo(text, output);
}

}  // namespace kor::util
