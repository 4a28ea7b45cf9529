/*
 * Converts the player uid between bytes and hexadecimal text, and loads it from settings,
 * replacing unusable text with the unassigned uid.
 */
#include "sk2client/login/StoredUid.h"

#include "sk2client/login/TextRoutines.h"
#include "sk2client/services/SettingsServices.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace kor::game {

namespace {

constexpr const char* kUidKey = "uid";
constexpr std::size_t kUidDigits = 2 * sizeof(PlayerUid);

}  // namespace

PlayerUid UnassignedUid()
{
    PlayerUid uid;
    uid.fill(0xFF);
    return uid;
}

std::string FormatUid(const PlayerUid& uid)
{
    std::string text(kUidDigits, '\0');
    char digits[3];
    for (std::size_t i = 0; i < uid.size(); ++i) {
        // snprintf also writes a terminating zero, so each byte goes through a three-character
        // buffer and only its two digits are copied; 10 becomes "0A".
        std::snprintf(digits, sizeof(digits), "%02X", uid[i]);
        text[2 * i] = digits[0];
        text[2 * i + 1] = digits[1];
    }
    return text;
}

PlayerUid LoadStoredUid(SettingsCategory& group)
{
    if (const std::optional<std::string> text = group.GetString(kUidKey); text && text->size() >= kUidDigits) {
        util::StoredUid decoded;
        // DecodeHex24 accepts exactly 48 characters, hence the cut of longer text.
        util::DecodeHex24(decoded, std::string_view(*text).substr(0, kUidDigits));
        if (decoded.present)
            return decoded.bytes;
    }
    const PlayerUid uid = UnassignedUid();
    group.SetString(kUidKey, FormatUid(uid));
    return uid;
}

}  // namespace kor::game
