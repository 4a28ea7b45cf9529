#pragma once

#include "core/io/ByteReader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Small text and record routines shared by the login, social, web and menu code. Pure functions
// unless said otherwise; any thread. (Form encoding of web values: kor::util::UrlEncodeForm.)
namespace kor::util {

// Removes the leading run of spaces and tabs in place.
void TrimLeft(std::string& text);

// The stored uid: 24 bytes, or missing.
struct StoredUid {
    std::array<std::uint8_t, 24> bytes{};
    bool present = false;
};

// 48 hexadecimal digits (either case) into 24 bytes, first digit the high nibble. An absent
// setting, or a text of another length or with another character, leaves the uid missing.
void DecodeHex24(StoredUid& uid, std::optional<std::string_view> text);

// A text record of the menu code: a main text and two optional ones.
struct TextTriple {
    std::string main;
    std::string second;
    std::string third;
};

// Appends main, then " second" and " third" for those that are not empty.
void JoinWithSpaces(const TextTriple& record, std::string& text);

// Appends source without any part in parentheses, square or curly brackets (each kind nests on its
// own counter; a closing bracket whose counter is 0 is copied as a plain character).
void StripBracketed(std::string_view source, std::string& text);

}  // namespace kor::util

namespace kor::text {

// Orders two texts ASCII-case-insensitively over the shorter length, then the shorter first:
// -1, 0 or 1.
int CompareNoCaseOrdered(std::string_view a, std::string_view b);

}  // namespace kor::text

namespace kor::game {

// One entry of the friend list as server message 3 fills it.
struct FriendEntry {
    std::string name;
    std::int32_t world = 0;  // 0 offline
    bool firstFlag = false;
    bool secondFlag = false;
};

// Stable insertion sort: entries on the current world first, then the others online, then offline;
// within a group the first flag, then the second flag first. Main thread.
void SortFriendEntries(std::vector<FriendEntry>& entries, std::int32_t currentWorld);

}  // namespace kor::game

namespace kor::config {

// A database record (table or row) as its content file holds it.
struct DbRecord {
    std::int32_t version = 1;
    std::vector<std::uint8_t> bytes;  // the file's bytes
};

// The section decoders the definition types provide; each reads its section at the reader's cursor
// and answers false when the section is malformed.
struct DbRecordSections {
    std::function<bool(io::ByteReader& reader, DbRecord& record)> main;
    std::function<bool(io::ByteReader& reader, DbRecord& record)> second;
};

// Decodes a record: 0xFF and a version byte first (main section at offset 2; a version above 1
// adds the second section after it), else version 1 from offset 0. Null when a section fails or a
// file is too short for its header.
std::shared_ptr<DbRecord> LoadDbRecord(std::span<const std::uint8_t> file, const DbRecordSections& sections);

}  // namespace kor::config
