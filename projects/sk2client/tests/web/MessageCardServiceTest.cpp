#include "sk2client/services/MessageCardService.h"

#include "graphics/ui/text/FontMetrics.h"
#include "ui/components/testing/WidgetTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The program's card service: which addresses card calls and status reports may go to, and what the
// card views read of the signed-in player.
namespace kor {
namespace {

class FixedCardIdentity final : public CardIdentitySource {
public:
    std::int64_t GetCardUserId() const override { return 41; }
    std::int64_t GetCardUserHash() const override { return 9000; }
    std::string GetCardDeviceId() const override { return "device"; }
    std::vector<std::string> GetCardHosts() const override { return {"cards.skarnveil.test", "lobby.skarnveil.test"}; }
    bool OpenCardUrl(const std::string& url) override
    {
        opened.push_back(url);
        return true;
    }
    ui::InterfaceList* GetCardInterfaces() override { return nullptr; }
    std::vector<std::string> opened;
};

TEST(MessageCardServiceTest, CardAddressesAreHttpsToTheGamesHostsOrHttpToThisMachine)
{
    MessageCardService& service = MessageCardService::Get();
    FixedCardIdentity identity;
    service.SetSource(&identity);
    const std::pair<const char*, bool> cases[] = {
        {"https://cards.skarnveil.test/feed?x=1", true},
        {"https://lobby.skarnveil.test:8443/events/", true},
        {"https://127.0.0.1/feed", true},
        {"http://127.0.0.1:8080/cards/feed", true},
        {"http://localhost/cards/feed", true},
        {"http://cards.skarnveil.test/feed", false},
        {"https://cards.skarnveil.test.evil.test/feed", false},
        {"https://evil.test/feed", false},
        {"ftp://cards.skarnveil.test/feed", false},
        {"not an address", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(service.IsAllowedAddress(url), allowed) << url;
    EXPECT_EQ(service.GetIdentityHosts().hosts, identity.GetCardHosts());
    EXPECT_EQ(service.GetUserHash(), 9000);
    service.OpenUrl("https://www.skarnveil.test/news");
    EXPECT_EQ(identity.opened, std::vector<std::string>{"https://www.skarnveil.test/news"});

    service.SetSource(nullptr);
    EXPECT_FALSE(service.IsAllowedAddress("https://cards.skarnveil.test/feed"));
    EXPECT_TRUE(service.IsAllowedAddress("http://127.0.0.1:8080/cards/feed"));
    EXPECT_EQ(service.GetUserId(), -1);
}

// The top band's height: one line is the font's ascent and descent; each wrapped line adds a line
// height. Without the program's fonts, or a render device, the service measures and decodes nothing.
TEST(MessageCardServiceTest, CardTextHeightsAndNothingWithoutFontsOrDevice)
{
    const kor::shared_ptr<graphics::FontMetrics> font = ui::testing::MakeWidgetFont(8, 12);
    font->ascent = 9;
    font->descent = 3;
    EXPECT_EQ(MeasureCardText(*font, "Welcome", 200), 12);
    EXPECT_EQ(MeasureCardText(*font, "", 200), 12);
    // 8 px a character: "Welcome to Skarnveil" (160 px) wraps into two lines at 100 px.
    EXPECT_EQ(MeasureCardText(*font, "Welcome to Skarnveil", 100), 12 + 12);
    EXPECT_EQ(MeasureCardText(*font, "Welcome to Skarnveil", 0), 12);
    EXPECT_EQ(MessageCardService::Get().MeasureTextHeight(0, "Welcome", 200), -1);
    EXPECT_EQ(MessageCardService::Get().GetWebImages(), nullptr);
}

}  // namespace
}  // namespace kor
