#include "game/forgeline5/entities/TextPanel.h"

#include "ui/components/DrawContext.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/WidgetFakes.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace kor::game {
namespace {

using ui::testing::RecordingSpriteCanvas;
using Kind = RecordingSpriteCanvas::Kind;

constexpr std::int32_t kCorner = 7;      // 8 x 8
constexpr std::int32_t kEdge = 8;        // 4 x 16: the border is 4 wide
constexpr std::int32_t kBackground = 9;  // 16 x 16
constexpr std::int32_t kFont = 3;        // the fixed-metric font: 6 units a character, lines 10 apart

// Sprites of known sizes by id, each on a texture of its own size; pending until made ready.
class SizedSprites final : public ui::SpriteRequester {
public:
    SizedSprites() : sizes{{kCorner, {8, 8}}, {kEdge, {4, 16}}, {kBackground, {16, 16}}} {}

    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t key, std::int32_t flags) override
    {
        requests.push_back({key, flags});
        ids.push_back(static_cast<std::int32_t>(key));
        return kor::shared_ptr<graphics::Sprite>(kor::MakeShared<int>(0),
                                                 reinterpret_cast<graphics::Sprite*>(&ids.back()));
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>& sprite) const override
    {
        return ready && sizes.count(IdOf(sprite)) != 0;
    }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>& sprite, ui::SpriteTexture& texture,
                        float (&rect)[4]) const override
    {
        const auto size = sizes.find(IdOf(sprite));
        if (!ready || size == sizes.end())
            return false;
        texture = {sprite.Get(), size->second.first, size->second.second};
        rect[0] = 0;
        rect[1] = 0;
        rect[2] = 1;
        rect[3] = 1;
        return true;
    }

    static std::int32_t IdOf(const kor::shared_ptr<graphics::Sprite>& sprite)
    {
        return *reinterpret_cast<const std::int32_t*>(sprite.Get());
    }

    std::map<std::int32_t, std::pair<int, int>> sizes;
    std::deque<std::int32_t> ids;  // stable addresses
    std::vector<std::pair<std::uint64_t, std::int32_t>> requests;
    bool ready = true;
};

struct PanelHarness {
    PanelHarness()
    {
        panel.SetSources({&sprites, &fonts, [this](std::int32_t id) { groups.push_back(id); }});
        context.canvas = &canvas;
        context.screenWidth = 400;
        context.screenHeight = 300;
    }
    bool Configure(std::int32_t h, std::int32_t v, std::int32_t x, std::int32_t y, std::int32_t minWidth,
                   std::int32_t minHeight, std::int32_t font = kFont)
    {
        return panel.Configure(h, v, x, y, minWidth, minHeight, kCorner, kEdge, kBackground, 0x123456, font);
    }
    void Draw(const ui::ContentMargins& insets = {})
    {
        canvas = {};
        fonts.font.lines.clear();
        panel.Draw(context, insets);
    }
    // The first drawn call of kind.
    const RecordingSpriteCanvas::Call* First(Kind kind) const
    {
        for (const RecordingSpriteCanvas::Call& call : canvas.sprites.calls) {
            if (call.kind == kind)
                return &call;
        }
        return nullptr;
    }

    SizedSprites sprites;
    ui::testing::FixedFontSource fonts;
    std::vector<std::int32_t> groups;
    ui::testing::RecordingInterfaceCanvas canvas;
    ui::DrawContext context;
    TextPanel panel;
};

TEST(TextPanelTest, AShortTextIsCentredInAFrameOfTheMinimumSize)
{
    PanelHarness h;
    EXPECT_TRUE(h.Configure(1, 1, 0, 0, 100, 60));
    EXPECT_EQ(h.groups, (std::vector<std::int32_t>{kCorner, kEdge, kBackground}));
    for (const auto& request : h.sprites.requests)
        EXPECT_EQ(request.second, 2);
    h.panel.SetText("Hi");
    h.Draw();

    // 100 x 60 centred on 400 x 300: (150, 120). Background one unit under the 4-unit border.
    using Call = RecordingSpriteCanvas::Call;
    std::vector<Call> calls = h.canvas.sprites.calls;
    ASSERT_EQ(calls.size(), 17u);
    EXPECT_EQ(calls[0].kind, Kind::PushClip);
    EXPECT_EQ((std::vector<float>{calls[0].x, calls[0].y, calls[0].width, calls[0].height}),
              (std::vector<float>{153, 123, 94, 54}));
    EXPECT_EQ(calls[1].kind, Kind::Tiled);
    EXPECT_EQ((std::vector<float>{calls[1].tileWidth, calls[1].tileHeight}), (std::vector<float>{16, 16}));
    // Corners of 8 x 8, turned over by their texture coordinates.
    struct CornerCase {
        float x, y, u0, v0, u1, v1;
    };
    const CornerCase corners[] = {
        {150, 120, 0, 0, 1, 1}, {242, 120, 1, 0, 0, 1}, {150, 172, 0, 1, 1, 0}, {242, 172, 1, 1, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        const Call& c = calls[static_cast<std::size_t>(3 + i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.kind, Kind::Stretched);
        EXPECT_EQ((std::vector<float>{c.x, c.y, c.width, c.height, c.u0, c.v0, c.u1, c.v1}),
                  (std::vector<float>{corners[i].x, corners[i].y, 8, 8, corners[i].u0, corners[i].v0, corners[i].u1,
                                      corners[i].v1}));
    }
    // The left edge as it is, the others turned.
    EXPECT_EQ(calls[7].kind, Kind::Tiled);
    EXPECT_EQ((std::vector<float>{calls[7].x, calls[7].y, calls[7].width, calls[7].height}),
              (std::vector<float>{150, 128, 4, 44}));
    std::vector<std::vector<float>> turned;
    for (const Call& c : calls) {
        if (c.kind == Kind::RotatedTiles)
            turned.push_back({c.x, c.y, c.width, c.height, c.rotation});
    }
    constexpr float pi = std::numbers::pi_v<float>;
    EXPECT_EQ(turned, (std::vector<std::vector<float>>{
                          {158, 120, 84, 4, 3 * pi / 2}, {246, 128, 4, 44, pi}, {158, 176, 84, 4, pi / 2}}));
    EXPECT_EQ(h.canvas.scissorsBegun, 3);
    EXPECT_EQ(h.canvas.scissorsEnded, 3);

    // The text centred in the inside (156, 126, 88 x 48), opaque in the configured colour.
    ASSERT_EQ(h.fonts.font.lines.size(), 1u);
    EXPECT_EQ(h.fonts.font.lines[0].text, "Hi");
    EXPECT_EQ(h.fonts.font.lines[0].x, 156 + (88 - 12) / 2);
    EXPECT_EQ(h.fonts.font.lines[0].y, 126 + (48 - 10) / 2 + 10);
    EXPECT_EQ(h.fonts.font.lines[0].colour, 0x123456ffu);
}

TEST(TextPanelTest, TheTextSizesThePanelAndLinesBeyondTheRoomEndInAnEllipsis)
{
    PanelHarness h;
    h.Configure(0, 0, 10, 20, 0, 0);
    // 24 words: three lines at the measuring width (eight words, 234 units, a line).
    std::string text;
    for (int i = 0; i < 24; ++i)
        text += i ? " word" : "word";
    h.panel.SetText(text);
    h.Draw();
    // 234 + 2 x 4 + 4 wide; 2 x 4 + 4 + 2 x 10 + 4 high: room inside for two of the three lines.
    const RecordingSpriteCanvas::Call* background = h.First(Kind::PushClip);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ((std::vector<float>{background->x, background->y, background->width, background->height}),
              (std::vector<float>{13, 23, 246 - 6, 36 - 6}));
    ASSERT_EQ(h.fonts.font.lines.size(), 2u);
    EXPECT_EQ(h.fonts.font.lines[0].text, "word word word word word word word word");
    const std::string& last = h.fonts.font.lines[1].text;
    ASSERT_GE(last.size(), 3u);
    EXPECT_EQ(last.substr(last.size() - 3), "...");
}

// A font whose line height is 0 steps its lines by one unit: the text is still drawn.
TEST(TextPanelTest, AFontWithoutLineHeightStillShowsItsText)
{
    PanelHarness h;
    h.fonts.font.lineHeight = 0;
    h.Configure(0, 0, 10, 20, 0, 0);
    h.panel.SetText("Hi");
    h.Draw();
    ASSERT_EQ(h.fonts.font.lines.size(), 1u);
    EXPECT_EQ(h.fonts.font.lines[0].text, "Hi");
}

TEST(TextPanelTest, PlacementModesAndInsets)
{
    struct Case {
        const char* name;
        std::int32_t h, v, x, y;
        ui::ContentMargins insets;
        float left, top;
    };
    // A 100 x 60 panel on 400 x 300.
    const Case cases[] = {
        {"at the position", 0, 0, 5, 7, {}, 5, 7},
        {"far edges", 2, 2, 0, 0, {}, 300, 240},
        {"insets move and narrow the room", 0, 2, 5, 0, {10, 20, 30, 40}, 15, 200},
        {"centred in the room", 1, 1, 0, 0, {10, 20, 30, 40}, 140, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHarness h;
        h.Configure(c.h, c.v, c.x, c.y, 100, 60);
        h.panel.SetText("Hi");
        h.Draw(c.insets);
        const RecordingSpriteCanvas::Call* corner = h.First(Kind::Stretched);
        ASSERT_NE(corner, nullptr);
        EXPECT_EQ(corner->x, c.left);
        EXPECT_EQ(corner->y, c.top);
    }
    // Wider than the room and centred: a negative offset, cut by the screen rather than moved.
    PanelHarness wide;
    wide.Configure(1, 0, 0, 0, 500, 60);
    wide.panel.SetText("Hi");
    wide.Draw();
    ASSERT_NE(wide.First(Kind::Stretched), nullptr);
    EXPECT_EQ(wide.First(Kind::Stretched)->x, -50);
}

TEST(TextPanelTest, NothingIsDrawnUntilConfiguredWithTextAndLoaded)
{
    PanelHarness h;
    h.panel.SetText("Hi");
    h.Draw();
    EXPECT_TRUE(h.canvas.sprites.calls.empty());  // never configured

    h.sprites.ready = false;
    EXPECT_FALSE(h.Configure(0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(h.panel.IsEnabled());
    h.Draw();
    EXPECT_TRUE(h.canvas.sprites.calls.empty());  // pictures still loading: retried each frame
    h.sprites.ready = true;
    h.Draw();
    EXPECT_FALSE(h.canvas.sprites.calls.empty());

    h.panel.SetText("");
    h.Draw();
    EXPECT_TRUE(h.canvas.sprites.calls.empty());

    // An id that does not exist is never requested and never ready.
    PanelHarness missing;
    EXPECT_FALSE(missing.panel.Configure(0, 0, 0, 0, 0, 0, kCorner, -1, kBackground, 0, kFont));
    EXPECT_EQ(missing.groups, (std::vector<std::int32_t>{kCorner, kBackground}));
    missing.panel.SetText("Hi");
    missing.Draw();
    EXPECT_TRUE(missing.canvas.sprites.calls.empty());
}

TEST(TextPanelTest, ExtremeScriptValuesArePlacedWithoutOverflow)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    PanelHarness h;
    h.panel.SetText("Hi");
    h.Configure(0, 0, kMax, kMin, kMax, kMax);
    h.Draw({kMax, kMax, kMax, kMax});
    const RecordingSpriteCanvas::Call* corner = h.First(Kind::Stretched);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->x, static_cast<float>(1 << 24));  // kept far off the screen, not wrapped
    EXPECT_EQ(corner->y, -1.0f);  // the lowest position plus the highest inset, summed in 64 bits
    h.Configure(2, 1, 0, 0, kMax, kMin);
    h.Draw({kMin, kMin, kMin, kMin});
    EXPECT_NE(h.First(Kind::Stretched), nullptr);
}

// A script that names another font gets it (not the one loaded before); naming the loaded one again
// keeps it.
TEST(TextPanelTest, AnotherFontIdDropsTheLoadedFontAndTheSameIdKeepsIt)
{
    PanelHarness h;
    h.panel.SetText("Hi");
    EXPECT_FALSE(h.Configure(0, 0, 0, 0, 0, 0, 5));  // font 5 is not there
    EXPECT_EQ(h.panel.GetLoadedFontId(), -1);
    EXPECT_TRUE(h.Configure(0, 0, 0, 0, 0, 0, kFont));
    EXPECT_EQ(h.panel.GetLoadedFontId(), kFont);
    EXPECT_TRUE(h.Configure(0, 0, 0, 0, 0, 0, kFont));
    EXPECT_EQ(h.panel.GetLoadedFontId(), kFont);
    h.Draw();
    EXPECT_EQ(h.fonts.font.lines.size(), 1u);
    EXPECT_FALSE(h.Configure(0, 0, 0, 0, 0, 0, 5));
    EXPECT_EQ(h.panel.GetLoadedFontId(), -1);
    h.Draw();
    EXPECT_TRUE(h.fonts.font.lines.empty()) << "nothing until the named font is there";
    // Each configuration drops the sprites and asks for them again.
    EXPECT_EQ(h.sprites.requests.size(), 12u);
}

}  // namespace
}  // namespace kor::game
