// The display name kept in the "login" settings: one key per mode, written only when it changes.
#include "sk2client/login/StoredDisplayName.h"

#include "sk2client/testing/ClientServiceFakes.h"

#include <gtest/gtest.h>

#include <string>

namespace kor {
namespace {

// Each test gets a fresh store with the "login" category already open. Writes are counted through
// the log, and the stored text is read past the class under test.
class StoredDisplayNameTest : public ::testing::Test {
protected:
    // Members are built in this order: the store takes the log, and the category is opened from
    // the store at the location.
    testing::ServiceEventLog log;
    testing::FakeSettingsStore store{log};
    const SettingsLocation location{1, "login", ""};
    std::unique_ptr<SettingsCategory> category = store.Open(location);

    std::map<std::string, std::string, std::less<>>& Values()
    {
        return store.categories[testing::FakeSettingsStore::KeyOf(location)];
    }
};

TEST_F(StoredDisplayNameTest, EmptyBeforeAnySetAndTheSameNameWrittenOnce)
{
    game::StoredDisplayName name(*category, true);
    EXPECT_EQ(name.Get(), "");
    EXPECT_TRUE(name.Set("Ferrow Ash"));
    // True means that the name is held, not that a write took place: the second call succeeds
    // while the log still counts one SetString.
    EXPECT_TRUE(name.Set("Ferrow Ash"));
    EXPECT_EQ(log.Count("settings", "SetString"), 1u);
    EXPECT_EQ(name.Get(), "Ferrow Ash");
    EXPECT_TRUE(name.Set("Other"));
    EXPECT_EQ(log.Count("settings", "SetString"), 2u);
    EXPECT_EQ(Values()["dn"], "Other");
}

TEST_F(StoredDisplayNameTest, TheLiveModeAndTheOtherModesKeepTheirOwnName)
{
    game::StoredDisplayName live(*category, true);
    game::StoredDisplayName other(*category, false);
    EXPECT_EQ(live.GetKey(), "dn");
    // Both objects share one category, so the differing key is all that keeps the names apart.
    EXPECT_EQ(other.GetKey(), "dn-");
    ASSERT_TRUE(other.Set("Trial"));
    EXPECT_EQ(live.Get(), "");
    ASSERT_TRUE(live.Set("Real"));
    EXPECT_EQ(other.Get(), "Trial");
    EXPECT_EQ(Values()["dn-"], "Trial");
    EXPECT_EQ(Values()["dn"], "Real");
}

TEST_F(StoredDisplayNameTest, ANameBeyondItsLengthByteIsRefused)
{
    game::StoredDisplayName name(*category, true);
    ASSERT_TRUE(name.Set("Kept"));
    // The limit is inclusive: 255 characters still fit into one length byte, while 256 do not.
    EXPECT_TRUE(name.Set(std::string(255, 'a')));
    EXPECT_EQ(name.Get().size(), 255u);
    EXPECT_FALSE(name.Set(std::string(256, 'b')));
    // A refused name leaves the earlier one in place instead of cutting the new one short.
    EXPECT_EQ(name.Get(), std::string(255, 'a'));
}

}  // namespace
}  // namespace kor
