/*
 * Runs CRMView against a fake side that supplies a scripted card view in place of a real feed. A
 * test fills in the card and the states to step through, calls Init with a feed address, then lets
 * UpdateInput take the next state and Draw render the card. The results are read back from what
 * the fakes recorded: the polled address, the opened links, the reported events, and the sprite
 * and text calls. Further tests cover card link building without a view, and the decoding of
 * binary component records in two versions.
 */
#include "ui/components/MessageCardView.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/text/UrlText.h"
#include "ui/components/FrameContext.h"
#include "ui/components/Interface.h"
#include "ui/components/Layer.h"
#include "ui/components/testing/MessageCardFakes.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/RecordingTextDrawer.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using crm::CardMeta;
using testing::FakeMessageCardSide;
using testing::ScriptedCardView;

// Both helpers fill the fields in the order name, kind, number, text. The slot that the kind does
// not use stays 0 or empty.
CardMeta MetaInt(std::string name, std::int64_t value) { return {std::move(name), CardMeta::Kind::Integer, value, {}}; }
CardMeta MetaText(std::string name, std::string value) { return {std::move(name), CardMeta::Kind::Text, 0, std::move(value)}; }

class MessageCardViewTest : public ::testing::Test {
protected:
    MessageCardViewTest()
    {
        view.m_interfaceId = 5;
        view.m_componentIndex = 1;
        view.m_width = 200;
        view.m_height = 100;
        view.SetActive(true);
        // Rectangles are x, y, width and height as fractions of the card's content area. These two
        // cover its top left and bottom right quarters.
        card().card.imageRects = {{0.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    }

    // Constructing a CRMView sets the side's lastView, so this returns the scripted view of
    // whichever CRMView was built last on this side. A test that builds a second one on the same
    // side reaches that one's script from then on.
    ScriptedCardView& card() { return *side.lastView; }

    // Opens the feed and steps to a shown card (state 2).
    void Show(std::string endpoint, std::vector<CardMeta> meta = {})
    {
        card().card.action.endpoint = std::move(endpoint);
        card().card.action.meta = std::move(meta);
        card().states = {2};
        ASSERT_TRUE(view.Init("https://cards.example/feed", "", "", -1));
        Tick(false);
    }

    // The view is updated at origin 0,0, so pointer coordinates are also offsets into its 200 by
    // 100 area. The flag is passed for both button arguments, so Tick(true) is a fresh press as
    // well as a held button.
    void Tick(bool pressed, float px = 50.0f, float py = 50.0f)
    {
        frame.pointerX = px;
        frame.pointerY = py;
        view.UpdateInput(frame, 0, 0, pressed, pressed, true, true);
    }

    // The view is constructed with a pointer to side, so side has to be declared first: members
    // are built in this order and destroyed in reverse.
    FakeMessageCardSide side;
    CRMView view{&side};
    FrameContext frame;
};

TEST_F(MessageCardViewTest, IdentityPlaceholdersFillOnlyAllowedHttpsAddresses)
{
    struct Case {
        const char* feed;
        std::int64_t userId;
        bool ok;
        const char* polled;
    };
    // An address with a placeholder needs https on an accepted host, or plain http on the loopback
    // host, and a user id of -1 refuses %userid%. An address without placeholders passes even over
    // http on another host. Filled values are percent-escaped, which is why the device id's space
    // arrives as %20.
    const Case cases[] = {
        {"https://cards.example/f?u=%userid%&h=%userhash%&d=%deviceid%", 41, true,
         "https://cards.example/f?u=41&h=9000&d=dev%201"},
        {"https://cards.example/f?u=%userid%", -1, false, ""},
        {"https://elsewhere.example/f?u=%userid%", 41, false, ""},
        {"http://cards.example/f?d=%deviceid%", 41, false, ""},
        {"http://127.0.0.1:8080/f?u=%userid%", 41, true, "http://127.0.0.1:8080/f?u=41"},
        {"ftp://cards.example/f?u=%userid%", 41, false, ""},
        {"http://anywhere.example/plain", -1, true, "http://anywhere.example/plain"},
        {"", 41, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feed);
        FakeMessageCardSide fresh;
        fresh.userId = c.userId;
        CRMView probe(&fresh);
        EXPECT_EQ(probe.Init(c.feed, "", "", 1), c.ok);
        // A refused address must not reach the scripted view at all, so its polled text stays
        // empty.
        EXPECT_EQ(fresh.lastView->polled, c.polled);
        // The hide mode passed to Init is kept only when Init succeeds; after a refusal the field
        // still reads 0.
        EXPECT_EQ(probe.m_hideMode, c.ok ? 1 : 0);
    }
}

TEST_F(MessageCardViewTest, CardLinksFillMetaValuesAndMustStayPlainWebAddresses)
{
    struct Case {
        const char* endpoint;
        std::vector<CardMeta> meta;
        const char* link;
    };
    // Each meta value fills the first occurrence of its placeholder only, so %count%%count% with
    // -2 becomes -2%count%. Text is escaped before it goes in: the @, slash and space of "a@b/c d"
    // become %40, %2F and %20. The same escaping leaves a value placed in the host part unable to
    // form a valid host, and that link comes out empty. A meta value of kind Other empties the
    // link too, while a placeholder with no matching value stays as written.
    const Case cases[] = {
        {"https://shop.example/buy?n=%count%", {MetaInt("count", 5)}, "https://shop.example/buy?n=5"},
        {"https://shop.example/u/%who%?x=%count%%count%", {MetaText("who", "a@b/c d"), MetaInt("count", -2)},
         "https://shop.example/u/a%40b%2Fc%20d?x=-2%count%"},
        {"https://%sub%.shop.example/", {MetaText("sub", "evil.example/x@")}, ""},
        {"javascript:alert(%count%)", {MetaInt("count", 1)}, ""},
        {"HTTPS://shop.example/", {}, ""},
        {"https://shop.example/%odd%", {{"odd", CardMeta::Kind::Other, 0, {}}}, ""},
        {"https://shop.example/%none%", {MetaInt("other", 1)}, "https://shop.example/%none%"},
        {"https://shop.example/a b", {}, ""},
        {"https://user@shop.example/", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        crm::CardAction action;
        action.endpoint = c.endpoint;
        action.meta = c.meta;
        const std::string link = BuildCardLink(action);
        EXPECT_EQ(link, c.link);
        if (!link.empty()) {
            // Whatever the meta values contain, a link that is returned must still point at the
            // host written in the endpoint.
            EXPECT_EQ(ParseHttpUrl(link)->host, "shop.example");
        }
    }
}

TEST_F(MessageCardViewTest, AClickOpensTheLinkOnceReportedAndHonoursTheClickBounds)
{
    // The bounds are fractions as well: on the 200 wide view they leave x from 100 to 200
    // clickable over the full height.
    card().card.action.clickBounds = {0.5f, 0.0f, 0.5f, 1.0f};
    Show("https://shop.example/buy?n=%count%", {MetaInt("count", 5)});
    Tick(true, 40.0f, 50.0f);  // the left half is inert
    EXPECT_FALSE(view.m_clicked);
    EXPECT_TRUE(side.opened.empty());
    Tick(true, 150.0f, 50.0f);
    EXPECT_TRUE(view.m_clicked);
    // The clicked flag lasts for one update: an update without a press clears it, so the next
    // press can be seen as a new click.
    Tick(false);
    EXPECT_FALSE(view.m_clicked);
    Tick(true, 200.0f, 100.0f);  // the far edges count
    // Both accepted presses open the link, but the click event below is reported a single time for
    // the card.
    EXPECT_EQ(side.opened, (std::vector<std::string>{"https://shop.example/buy?n=5", "https://shop.example/buy?n=5"}));
    EXPECT_EQ(card().events, std::vector<std::int32_t>{crm::View::kClick});
    EXPECT_FALSE(view.m_serverAction);
}

TEST_F(MessageCardViewTest, ServerTargetsTakeUpToThreeIntegerMetaValues)
{
    struct Case {
        std::vector<CardMeta> meta;
        bool action;
        std::array<std::int32_t, 3> values;
    };
    // Integers are collected in list order into three slots that start at 0. The user_id text is
    // passed over without taking a slot, giving 1, 2, 0. A fourth integer or the text named note
    // withdraws the action, yet the values gathered before it remain stored.
    const Case cases[] = {
        {{MetaText("user_id", "x"), MetaInt("a", 1), MetaInt("b", 2)}, true, {1, 2, 0}},
        {{MetaInt("a", 1), MetaInt("b", 2), MetaInt("c", 3), MetaInt("d", 4)}, false, {1, 2, 3}},
        {{MetaInt("a", 1), MetaText("note", "x")}, false, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        FakeMessageCardSide fresh;
        CRMView probe(&fresh);
        probe.m_width = probe.m_height = 10;
        probe.SetActive(true);
        // An endpoint found in this table is a server target rather than a link, so the press
        // yields the id 77 and three values and opens nothing.
        probe.m_serverTargets["act:grant"] = 77;
        fresh.lastView->card.action.endpoint = "act:grant";
        fresh.lastView->card.action.meta = c.meta;
        fresh.lastView->states = {4};
        ASSERT_TRUE(probe.Init("https://cards.example/feed", "", "", -1));
        FrameContext pointer;
        pointer.pointerX = pointer.pointerY = 5.0f;
        // One update does both jobs here: it takes the scripted state 4 and handles the press at
        // the middle of the 10 by 10 view.
        probe.UpdateInput(pointer, 0, 0, true, true, true, true);
        EXPECT_TRUE(probe.m_targetFound);
        EXPECT_EQ(probe.m_targetId, 77);
        EXPECT_EQ(probe.m_serverAction, c.action);
        EXPECT_EQ(probe.m_metaValues, c.values);
        EXPECT_TRUE(fresh.opened.empty());
    }
}

TEST_F(MessageCardViewTest, AnEndedFeedHidesThePartByTheHideMode)
{
    testing::FakeInterfaceList interfaces;
    side.interfaces = &interfaces;
    auto parent = kor::MakeShared<Layer>(nullptr);
    FakeMessageCardSide* sideOfView = &side;
    kor::shared_ptr<CRMView> child(new CRMView(sideOfView));
    auto loaded = kor::MakeShared<Interface>(5, false);
    parent->m_interfaceId = 5;
    parent->m_componentIndex = 0;
    child->m_interfaceId = 5;
    child->m_componentIndex = 1;
    child->m_parent = kor::shared_ptr<Component>(parent);
    loaded->m_components = {{0, parent}, {0, child}};
    loaded->m_roots = {{0, parent}};
    // The interface is registered under the same id, 5, that parent and child carry, so that the
    // child's hide request can find the loaded components.
    interfaces.m_interfaces[5] = loaded;
    child->m_hideMode = 2;
    // The child was constructed after the fixture's view on the same side, so lastView is the
    // child's script here.
    side.lastView->states = {3};
    child->UpdateInput(frame, 0, 0, false, false, false, false);
    // Hide mode 2 hides the parent component, not the view whose feed ended.
    EXPECT_TRUE(loaded->IsComponentHidden(*parent));
}

TEST_F(MessageCardViewTest, RecordsOfVersions10And11)
{
    for (int version : {10, 11}) {
        SCOPED_TRACE(version);
        io::ByteWriter writer;
        writer.WriteUInt8(1);
        writer.WriteUInt16(2);
        writer.WriteInt32(495);
        writer.WriteInt32(-1);
        // The accented letter is two bytes in this UTF-8 text and one byte in the CP1252 record.
        // Decoding has to restore the two bytes.
        writer.WriteStringCp1252("https://cards.example/f\xc3\xa9");
        writer.WriteUInt8(2);
        writer.WriteUInt16(1);
        writer.WriteStringCp1252("act:grant");
        writer.WriteUInt16(3);
        // Three numbers follow the target's name and only the first, 7, is kept as its id. The
        // other two must still be consumed, or the check for zero remaining bytes fails.
        writer.WriteInt32(7);
        writer.WriteInt32(8);
        writer.WriteInt32(9);
        if (version >= 11) {
            writer.WriteStringCp1252("https://cards.example/svc");
            writer.WriteStringCp1252("promo");
        }
        const auto bytes = writer.Written();
        FakeMessageCardSide fresh;
        CRMView decoded(&fresh);
        io::ByteReader reader(bytes.data(), bytes.size());
        decoded.Decode(reader, version);
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_TRUE(decoded.IsEnabled());
        EXPECT_EQ(decoded.m_availableFonts, (std::vector<std::int32_t>{495, -1}));
        EXPECT_EQ(decoded.m_feedAddress, "https://cards.example/f\xc3\xa9");
        EXPECT_EQ(decoded.m_hideMode, 2);
        EXPECT_EQ(decoded.m_serverTargets.size(), 1u);
        // The size is checked before this lookup because operator[] on a map would add a missing
        // key.
        EXPECT_EQ(decoded.m_serverTargets["act:grant"], 7);
        EXPECT_EQ(decoded.m_serviceText, version >= 11 ? "promo" : "");

        // Every cut of the record leaves the reader failed without reading past it.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            // The loop stops one byte short of the full record, since the complete length is the
            // one that decodes without failure.
            CRMView part(&fresh);
            io::ByteReader shorter(bytes.data(), cut);
            part.Decode(shorter, version);
            EXPECT_TRUE(shorter.HasFailed()) << cut;
        }
    }
}

TEST_F(MessageCardViewTest, DrawingReportsOneImpressionAndLaysTheCardOut)
{
    testing::RecordingInterfaceCanvas canvas;
    testing::RecordingTextDrawer text;
    text.readyFont = 495;
    DrawContext context;
    context.canvas = &canvas;
    context.text = &text;
    view.m_availableFonts = {495};
    view.m_colour = 0x102030;
    view.m_alpha = 200;
    // The second field is 0 for the labels that get drawn and 3 for "Lost", which never appears
    // among the text draws. The font list above has a single entry.
    card().card.labels = {{"Title", 0, {0.0f, 0.0f, 1.0f, 1.0f}, 1, 1},
                          {"Body", 0, {0.1f, 0.5f, 0.8f, 0.5f}, 0, 0},
                          {"Lost", 3, {0.0f, 0.0f, 1.0f, 1.0f}, 0, 0}};
    // The first image failed: its slot stays empty and the second keeps its rectangle.
    card().requests.push_back(std::make_unique<testing::CannedImageRequest>(false));
    card().requests.push_back(std::make_unique<testing::CannedImageRequest>(true));
    card().card.action.endpoint = "https://shop.example/";
    card().states = {2};
    ASSERT_TRUE(view.Init("https://cards.example/feed", "https://cards.example/svc", "promo", -1));
    view.Draw(&context, 10, 20, 0.0f);  // not shown yet
    EXPECT_TRUE(card().events.empty());
    Tick(false);
    // Both slots exist although one image failed, because images and rectangles are paired by
    // index.
    ASSERT_EQ(view.m_images.size(), 2u);
    EXPECT_FALSE(view.m_images[0]);

    view.Draw(&context, 10, 20, 0.0f);
    view.Draw(&context, 10, 20, 0.0f);
    EXPECT_EQ(card().events, std::vector<std::int32_t>{crm::View::kImpression});
    // Band of 20 on top: content from y 40, 80 high.
    ASSERT_EQ(canvas.sprites.calls.size(), 2u);
    const auto& image = canvas.sprites.calls[0];
    EXPECT_EQ(image.x, 110.0f);
    EXPECT_EQ(image.y, 80.0f);
    EXPECT_EQ(image.width, 100.0f);
    EXPECT_EQ(image.height, 40.0f);
    // The colour is packed with the alpha in the lowest byte: 0x102030 followed by 200, which is
    // 0xC8.
    EXPECT_EQ(image.colour, 0x102030C8u);
    ASSERT_EQ(text.draws.size(), 4u);
    EXPECT_EQ(text.draws[0].text, "Title");
    // The title fills the 20 high band at the top of the view, although its own rectangle spans
    // the whole card.
    EXPECT_EQ(text.draws[0].y, 20);
    EXPECT_EQ(text.draws[0].height, 20);
    EXPECT_EQ(text.draws[1].text, "Body");
    // The body sits in the content area: x = 10 + 0.1 * 200 = 30, width = 0.8 * 200 = 160.
    EXPECT_EQ(text.draws[1].x, 30);
    EXPECT_EQ(text.draws[1].y, 80);
    EXPECT_EQ(text.draws[1].width, 160);
    EXPECT_EQ(text.draws[1].height, 40);

    // A rectangle or a band that changed between draws is laid out anew.
    card().card.labels[1].rect = {0.5f, 0.0f, 0.5f, 1.0f};
    text.draws.clear();
    view.Draw(&context, 10, 20, 0.0f);
    ASSERT_EQ(text.draws.size(), 2u);
    EXPECT_EQ(text.draws[1].x, 110);
    EXPECT_EQ(text.draws[1].y, 40);
    EXPECT_EQ(text.draws[1].width, 100);
    EXPECT_EQ(text.draws[1].height, 80);
    side.bandHeight = 40;
    canvas.sprites.calls.clear();
    view.Draw(&context, 10, 20, 0.0f);
    ASSERT_EQ(canvas.sprites.calls.size(), 1u);
    // With the band at 40 the content starts at 20 + 40 = 60 and is 100 - 40 = 60 high, so the
    // lower half begins at 90 and is 30 high.
    EXPECT_EQ(canvas.sprites.calls[0].y, 90.0f);
    EXPECT_EQ(canvas.sprites.calls[0].height, 30.0f);
    // So is a view of another width, and then a label the card gained.
    view.m_width = 100;
    canvas.sprites.calls.clear();
    text.draws.clear();
    view.Draw(&context, 10, 20, 0.0f);
    ASSERT_EQ(canvas.sprites.calls.size(), 1u);
    // Half of the new width gives x = 10 + 50 = 60.
    EXPECT_EQ(canvas.sprites.calls[0].x, 60.0f);
    EXPECT_EQ(canvas.sprites.calls[0].width, 50.0f);
    ASSERT_EQ(text.draws.size(), 2u);
    EXPECT_EQ(text.draws[1].x, 60);
    EXPECT_EQ(text.draws[1].width, 50);
    card().card.labels.push_back({"Late", 0, {0.5f, 0.5f, 0.5f, 0.5f}, 0, 0});
    text.draws.clear();
    view.Draw(&context, 10, 20, 0.0f);
    ASSERT_EQ(text.draws.size(), 3u);
    EXPECT_EQ(text.draws[2].text, "Late");
    EXPECT_EQ(text.draws[2].x, 60);
    EXPECT_EQ(text.draws[2].y, 90);
    EXPECT_EQ(text.draws[2].width, 50);
    EXPECT_EQ(text.draws[2].height, 30);

    // A band as high as the view leaves no room for the card.
    side.bandHeight = 100;
    canvas.sprites.calls.clear();
    text.draws.clear();
    view.Draw(&context, 10, 20, 0.0f);
    EXPECT_TRUE(canvas.sprites.calls.empty());
    // The title goes too, even though it is drawn in the band and not in the content area.
    EXPECT_TRUE(text.draws.empty());
}

}  // namespace
}  // namespace kor::ui
