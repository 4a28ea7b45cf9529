// The uid of the "player" settings group: read back as stored, else the unassigned uid stored.
#include "sk2client/login/StoredUid.h"

#include "sk2client/testing/ClientServiceFakes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace kor {
namespace {

// Every case runs against its own store, and checks both the uid returned and the text left
// behind, as a fallback has to be written while a readable uid must stay untouched.
TEST(StoredUidTest, StoredDigitsDecodeAndAnythingElseGivesTheUnassignedUidStored)
{
    // A uid is written as 48 hex digits, two per byte, and the unassigned one has every digit F.
    const std::string all48F(48, 'F');
    game::PlayerUid counted{};
    // The bytes all differ, so a swapped or skipped one would show. They start A0, AB, B6, and
    // wrap in the cast: index 9 gives 259, stored as 03.
    for (std::size_t i = 0; i < counted.size(); ++i)
        counted[i] = static_cast<std::uint8_t>(i * 11 + 0xA0);
    const std::string countedText = game::FormatUid(counted);
    std::string lower = countedText;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Without a letter among the digits, the lower-case case would just repeat the upper-case one.
    ASSERT_NE(lower, countedText);

    struct Case {
        const char* what;
        std::optional<std::string> stored;
        game::PlayerUid expected;
        std::string afterwards;
    };
    // Text that decodes is left exactly as found, even in lower case or with a tail. Text that
    // does not decode is replaced by the 48 F digits.
    const Case cases[] = {
        {"fresh store", std::nullopt, game::UnassignedUid(), all48F},
        {"empty text", std::string(), game::UnassignedUid(), all48F},
        {"upper-case digits", countedText, counted, countedText},
        {"lower-case digits", lower, counted, lower},
        {"longer text: its first 48 digits", countedText + "9Z", counted, countedText + "9Z"},
        {"47 digits", countedText.substr(0, 47), game::UnassignedUid(), all48F},
        {"not a digit", countedText.substr(0, 47) + "G", game::UnassignedUid(), all48F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ServiceEventLog log;
        testing::FakeSettingsStore store(log);
        const SettingsLocation location{0, "player", ""};
        // A missing key and an empty value are separate cases, so nothing is written for nullopt.
        if (c.stored)
            store.categories[testing::FakeSettingsStore::KeyOf(location)]["uid"] = *c.stored;
        std::optional<game::PlayerUid> loaded;
        const auto group = store.Open(location, [&](SettingsCategory& opened) { loaded = game::LoadStoredUid(opened); });
        // The load happens inside the callback given to Open, so an empty optional would mean that
        // the callback never ran.
        ASSERT_TRUE(loaded);
        EXPECT_EQ(*loaded, c.expected);
        EXPECT_EQ(store.categories[testing::FakeSettingsStore::KeyOf(location)]["uid"], c.afterwards);
    }
}

}  // namespace
}  // namespace kor
