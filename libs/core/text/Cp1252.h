#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Windows-1252 is the text form of every message and content record; UTF-8 is the form inside the
// program. All functions here are pure and may be called from any thread.
//
// What survives the conversions is part of the wire format:
//  - towards UTF-8, the five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) and
//    zero bytes vanish;
//  - towards Windows-1252, every character without a Windows-1252 byte becomes "?";
//  - the UTF-8 decoder knows sequences of at most three bytes, so characters beyond U+FFFF never
//    survive: a four-byte sequence reads as one three-byte character plus one stray byte, and comes
//    out as "??".
namespace kor::text {

// Code point of every Windows-1252 byte; 0 for the five undefined bytes.
extern const std::array<std::uint16_t, 256> Cp1252Table;

// Appends the UTF-8 form of a code point: 1 to 3 bytes. Code point 0 and values above U+FFFF append
// nothing. Returns the number of bytes appended.
std::size_t AppendUtf8(std::uint32_t codePoint, std::string& out);

// As AppendUtf8, but code point 0 appends the byte 0: text that re-encodes what it decoded keeps one
// byte per malformed character, so its measure does not shrink. Values above U+FFFF append nothing.
std::size_t AppendUtf8Alt(std::uint32_t codePoint, std::string& out);

// Replaces out with the UTF-8 form of length Windows-1252 bytes. Returns length.
std::size_t Cp1252ToUtf8(const void* bytes, std::size_t length, std::string& out);

// The same conversion, under the name the interface and entity decoders use.
inline std::size_t Latin1ToUtf8(const void* bytes, std::size_t length, std::string& out)
{
    return Cp1252ToUtf8(bytes, length, out);
}

// Replaces out with the Windows-1252 form of a UTF-8 text, one byte per decoded character. Malformed
// input (a cut-off or overlong sequence, a stray continuation byte, a four-byte lead byte, a zero
// character) gives "?", never a zero byte. Returns the number of characters.
std::size_t Utf8ToCp1252(std::string_view utf8, std::string& out);

// Writes the Windows-1252 form of a UTF-8 text to out, which has room for Utf8Length(utf8) bytes.
// Returns the number of bytes written (always Utf8Length(utf8)).
std::size_t EncodeCp1252(std::string_view utf8, std::uint8_t* out);

// The code point at text[at] by the lenient reading of the web and markup code, advancing at: a byte
// with the three top bits set starts three bytes (4 + 6 + 6 bits), one with the two top bits set two
// (5 + 6), any other byte is its low 7 bits. A sequence cut by the end of the text gives code point 0
// and moves on by one byte. at must be below text.size().
std::uint32_t NextCodePointLenient(std::string_view text, std::size_t& at);

// Number of Windows-1252 bytes the text converts to.
std::size_t Utf8Length(std::string_view utf8);

// Wire size of a string: its Windows-1252 bytes, the terminator and, when versioned, the version byte.
inline std::size_t EncodedStringSize(std::string_view utf8, bool versioned)
{
    return Utf8Length(utf8) + 1 + (versioned ? 1 : 0);
}

inline std::size_t EncodedVersionedStringSize(std::string_view utf8) { return Utf8Length(utf8) + 2; }

}  // namespace kor::text

namespace kor::util {

// The Windows-1252 byte of a code point: U+0001 to U+007F and U+00A0 to U+00FF are their own bytes,
// the 27 characters of the 0x80 to 0x9F row their byte there; everything else, U+0000 included, is
// "?" (63).
std::uint8_t UnicodeToCp1252(std::uint32_t codePoint);

}  // namespace kor::util
