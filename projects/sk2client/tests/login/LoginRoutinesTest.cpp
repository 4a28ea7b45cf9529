// The secure random source and the text and record routines of the login, social and web code.
#include "sk2client/login/SecureRandom.h"
#include "sk2client/login/TextRoutines.h"

#include "core/crypto/Isaac.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kor {
namespace {

TEST(SecureRandomTest, SeedsOnceFromTheSourceAndNeverFallsBack)
{
    int calls = 0;
    std::size_t asked = 0;
    util::SecureRandom random([&](void* out, std::size_t size) {
        ++calls;
        asked += size;
        std::memset(out, 0x11, size);
        return true;
    });
    crypto::Isaac reference;
    // The source's 16 bytes of 0x11 read as four words of 0x11111111 in either byte order, so the
    // reference can be seeded with literals.
    reference.Seed({0x11111111, 0x11111111, 0x11111111, 0x11111111});
    // Isaac produces its results 256 at a time, so 600 draws pass through refills; the single call
    // counted below shows that a refill does not go back to the source.
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(random.Next(), reference.Next());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(asked, 16u);

    bool fail = true;
    calls = 0;
    util::SecureRandom failing([&](void* out, std::size_t size) {
        ++calls;
        std::memset(out, 0, size);
        return !fail;
    });
    // A refused seed gives no value although the source filled the buffer, and the refusal is not
    // kept: each further draw asks again, hence three calls for two failures and one success.
    EXPECT_FALSE(failing.Next());
    EXPECT_FALSE(failing.Next());
    fail = false;
    EXPECT_TRUE(failing.Next());
    EXPECT_EQ(calls, 3);

    // The system source serves each thread's own generator.
    EXPECT_TRUE(util::SecureRandom::ForThread().Next());
    // Two draws of a 32-bit generator can coincide by chance, about once in four billion runs.
    EXPECT_NE(util::SecureRandom::ForThread().Next(), util::SecureRandom::ForThread().Next());
}

TEST(TextRoutinesTest, TrimCompareHexJoinAndStrip)
{
    std::string text = "\t  x ";
    util::TrimLeft(text);
    EXPECT_EQ(text, "x ");
    text = " \t";
    util::TrimLeft(text);
    EXPECT_EQ(text, "");

    // The first three letters match without regard to case, so the shorter text sorts first.
    EXPECT_EQ(text::CompareNoCaseOrdered("abc", "ABCD"), -1);
    EXPECT_EQ(text::CompareNoCaseOrdered("ABCD", "abc"), 1);
    EXPECT_EQ(text::CompareNoCaseOrdered("Abc", "aBC"), 0);
    // The third letter, d against C, decides before the lengths are looked at.
    EXPECT_EQ(text::CompareNoCaseOrdered("abd", "ABCD"), 1);

    util::StoredUid uid;
    std::string digits;
    // Twelve pairs in alternating case give twelve bytes of 10, and the 24 letters f give twelve
    // of 0xFF: 48 digits for 24 bytes.
    for (int i = 0; i < 12; ++i)
        digits += i % 2 ? "0A" : "0a";
    digits += std::string(24, 'f');
    util::DecodeHex24(uid, digits);
    ASSERT_TRUE(uid.present);
    EXPECT_EQ(uid.bytes[0], 10);
    EXPECT_EQ(uid.bytes[1], 10);
    EXPECT_EQ(uid.bytes[23], 0xFF);
    // Its length of 48 is right, so only the last character can make it fail. The loop starts with
    // uid still present from the good decode, which the absent input has to clear.
    const std::string badDigit = std::string(47, 'a') + "g";
    for (const std::optional<std::string_view> bad :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{"0a"},
          std::optional<std::string_view>{badDigit}}) {
        util::DecodeHex24(uid, bad);
        EXPECT_FALSE(uid.present);
    }

    text.clear();
    util::JoinWithSpaces({"Take", "", "sword"}, text);
    EXPECT_EQ(text, "Take sword");

    struct StripCase {
        std::string_view source;
        std::string_view stripped;
    };
    // A single depth for all bracket kinds explains the third case: ( makes 1, [ makes 2, the )
    // drops to 1 so that d is still skipped, and ] returns to 0 before e.
    const StripCase strips[] = {{"Sword (broken) [2]", "Sword  "}, {"a)b", "a)b"}, {"a(b[c)d]e", "ae"},
                                {"{x{y}z}w", "w"}};
    for (const StripCase& c : strips) {
        text.clear();
        util::StripBracketed(c.source, text);
        EXPECT_EQ(text, c.stripped) << c.source;
    }
}

TEST(TextRoutinesTest, FriendOrder)
{
    using game::FriendEntry;
    std::vector<FriendEntry> entries = {
        {"offline", 0, true, true},   {"elsewhereFlags", 9, true, true}, {"elsewhere", 9, false, false},
        {"here", 5, false, false},    {"hereSecond", 5, false, true},   {"elsewhereSecond", 9, false, true},
        {"offline2", 0, false, false}};
    // With 5 as the own world, its entries come first, then those of other worlds, then world 0.
    // Inside the first two groups a set flag moves an entry forward.
    game::SortFriendEntries(entries, 5);
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"hereSecond", "here", "elsewhereFlags", "elsewhereSecond", "elsewhere",
                                               "offline", "offline2"}));
}

TEST(TextRoutinesTest, DatabaseRecordsWithAndWithoutAVersionHeader)
{
    // Both lists grow over all the loads below, which is why a later check looks at the last main
    // start only.
    std::vector<std::size_t> mainStarts, secondStarts;
    config::DbRecordSections sections;
    sections.main = [&](io::ByteReader& reader, config::DbRecord&) {
        mainStarts.push_back(reader.Position());
        reader.ReadUInt8();
        return true;
    };
    sections.second = [&](io::ByteReader& reader, config::DbRecord&) {
        secondStarts.push_back(reader.Position());
        return reader.ReadUInt8() == 0x22;
    };
    const std::vector<std::uint8_t> versionOne = {0xFF, 1, 0x11};
    auto record = config::LoadDbRecord(versionOne, sections);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(mainStarts, (std::vector<std::size_t>{2}));
    EXPECT_TRUE(secondStarts.empty());

    // The main section consumes one byte after the two header bytes, so the second section begins
    // at 3.
    const std::vector<std::uint8_t> versionTwo = {0xFF, 2, 0x11, 0x22};
    ASSERT_TRUE(config::LoadDbRecord(versionTwo, sections));
    EXPECT_EQ(secondStarts, (std::vector<std::size_t>{3}));

    // Without a leading 0xFF nothing is skipped: the main section reads from 0 and the version
    // counts as 1.
    const std::vector<std::uint8_t> plain = {0x11};
    record = config::LoadDbRecord(plain, sections);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(mainStarts.back(), 0u);

    // Version 2 promises a second section, but no byte is left for it; below, a lone 0xFF lacks
    // its version byte.
    const std::vector<std::uint8_t> cutSecond = {0xFF, 2, 0x11};
    EXPECT_FALSE(config::LoadDbRecord(cutSecond, sections));
    EXPECT_FALSE(config::LoadDbRecord(std::vector<std::uint8_t>{0xFF}, sections));
}

}  // namespace
}  // namespace kor
