/*
 * Holds independent helpers for trimming, joining, comparing and decoding text, for ordering
 * friends, and for loading database records through section decoders the caller supplies.
 */
#include "sk2client/login/TextRoutines.h"

#include "core/text/HexText.h"
#include "core/text/String.h"
#include "game/forgeline5/social/SocialList.h"

namespace kor::util {

void TrimLeft(std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    // Text made only of spaces and tabs has no first kept character, so all of it is erased.
    text.erase(0, first == std::string::npos ? text.size() : first);
}

void DecodeHex24(StoredUid& uid, std::optional<std::string_view> text)
{
    uid.present = false;
    if (!text || text->size() != 2 * uid.bytes.size())
        return;
    // Digits are decoded into a local array and copied at the end, so a bad digit halfway leaves
    // the caller's bytes untouched. "7F" gives 7 << 4 | 15, which is 127.
    std::array<std::uint8_t, 24> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = kor::text::HexDigitValue((*text)[2 * i]);
        const int low = kor::text::HexDigitValue((*text)[2 * i + 1]);
        if (high < 0 || low < 0)
            return;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    uid.bytes = bytes;
    uid.present = true;
}

void JoinWithSpaces(const TextTriple& record, std::string& text)
{
    text += record.main;
    for (const std::string* extra : {&record.second, &record.third}) {
        if (!extra->empty()) {
            text += ' ';
            text += *extra;
        }
    }
}

void StripBracketed(std::string_view source, std::string& text)
{
    static constexpr char kOpen[] = "([{";
    static constexpr char kClose[] = ")]}";
    int depth[3] = {0, 0, 0};
    for (char c : source) {
        bool bracket = false;
        for (int kind = 0; kind < 3; ++kind) {
            if (c == kOpen[kind]) {
                ++depth[kind];
                bracket = true;
            } else if (c == kClose[kind] && depth[kind] > 0) {
                --depth[kind];
                bracket = true;
            }
        }
        // All three counters must be zero, so crossed brackets work too: "a(b[c)d]e" gives "ae". A
        // bracket that is never closed drops the rest of the text.
        if (!bracket && depth[0] == 0 && depth[1] == 0 && depth[2] == 0)
            text += c;
    }
}

}  // namespace kor::util

namespace kor::text {

int CompareNoCaseOrdered(std::string_view a, std::string_view b)
{
    const std::size_t shorter = std::min(a.size(), b.size());
    const int order = CompareNoCase(a, b, shorter);
    if (order != 0)
        return order;
    // Length decides only when the shared part matches: "abc" against "ABCD" gives -1.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace kor::text

namespace kor::game {

void SortFriendEntries(std::vector<FriendEntry>& entries, std::int32_t currentWorld)
{
    SortFriendsStable(entries, currentWorld, [](const FriendEntry& entry) {
        return FriendSortKey{entry.world, entry.firstFlag, entry.secondFlag};
    });
}

}  // namespace kor::game

namespace kor::config {

std::shared_ptr<DbRecord> LoadDbRecord(std::span<const std::uint8_t> file, const DbRecordSections& sections)
{
    auto record = std::make_shared<DbRecord>();
    // The record owns a copy of the file and the reader points into that copy, so the bytes must
    // not be resized while sections decode.
    record->bytes.assign(file.begin(), file.end());
    io::ByteReader reader(record->bytes.data(), record->bytes.size());
    if (!record->bytes.empty() && record->bytes[0] == 0xFF) {
        if (record->bytes.size() < 2)
            return nullptr;
        record->version = record->bytes[1];
        reader.SetPosition(2);
    }
    if (sections.main && !sections.main(reader, *record))
        return nullptr;
    // The second section starts wherever the main decoder left the cursor, so the order of these
    // calls matters.
    if (record->version > 1 && sections.second && !sections.second(reader, *record))
        return nullptr;
    // Catches a read failure that the section decoders did not report.
    return reader.HasFailed() ? nullptr : record;
}

}  // namespace kor::config
