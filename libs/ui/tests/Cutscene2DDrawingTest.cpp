/*
 * Checks what drawing a 2D cutscene puts on the canvas, and in which order. A recording canvas
 * collects the calls in one list, while fake services supply images, voices and texts. Most tests
 * fill a definition, let the playback load what it needs, then draw at a chosen time and read the
 * list. Others run a whole player frame by frame to see how it waits for images that leave the
 * atlas. The subtitle test adds a text layout of fixed character width, so that boxes and lines
 * can be computed by hand.
 */
#include "ui/Cutscene2DDrawing.h"

#include "ui/Cutscene2DPlayer.h"
#include "ui/components/DrawContext.h"
#include "ui/testing/Cutscene2DFakes.h"
#include "ui/testing/Cutscene2DWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kor::ui {
namespace {

using testing::FakeCutsceneServices;

// Every call in one list, so that the order of fills and sprites shows.
class CutsceneCallLog final : public InterfaceCanvas {
public:
    enum class Kind { Fill, Sprite, Clip, Unclip, Text, Other };
    // One record serves the different kinds of call; fields that a kind does not use stay at their
    // defaults.
    struct Call {
        Kind kind;
        float x = 0, y = 0, w = 0, h = 0;
        std::uint32_t colour = 0;
        // Holds the texture's handle, which the tests compare with image addresses to tell which
        // image was drawn.
        const void* texture = nullptr;
        float rotation = 0, centreX = 0, centreY = 0;
        float u1 = 0, v1 = 0;
        std::string text{};
    };

    void FillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t colour,
                  std::int32_t) override
    {
        calls.push_back({Kind::Fill, float(x), float(y), float(w), float(h), colour});
    }
    void DrawStretched(float x, float y, float w, float h, std::uint32_t colour, float, float, float u1, float v1,
                       const SpriteTexture& texture, float rotation, float cx, float cy) override
    {
        calls.push_back({Kind::Sprite, x, y, w, h, colour, texture.handle, rotation, cx, cy, u1, v1});
    }
    void PushClip(float x, float y, float w, float h) override { calls.push_back({Kind::Clip, x, y, w, h}); }
    void PopClip() override { calls.push_back({Kind::Unclip}); }
    void DrawRectOutline(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t,
                         std::int32_t) override
    {
        // Calls whose details do not matter are still logged, so an unexpected one shifts the
        // indexes and counts the tests check.
        calls.push_back({Kind::Other});
    }
    void DrawLine(float, float, float, float, float, std::uint32_t, std::int32_t, bool) override
    {
        calls.push_back({Kind::Other});
    }
    void DrawTiled(float, float, float, float, std::uint32_t, float, float, float, float, const SpriteTexture&, float,
                   float) override
    {
        calls.push_back({Kind::Other});
    }
    void DrawOutline(float, float, float, float, std::uint32_t) override { calls.push_back({Kind::Other}); }

    // Returns copies in call order, so the result stays usable after the log is cleared for the
    // next draw.
    std::vector<Call> Of(Kind kind) const
    {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }
    std::vector<Call> calls;
};

// A single key makes the curve constant, so the time of a draw affects which scenes show but not
// where their layers lie.
ScalarCurve DrawnKey(float value) { return testing::MakeCurve<ScalarCurve>({{0, value}}); }
Vec2Curve DrawnPair(float x, float y) { return testing::MakeCurve<Vec2Curve>({{0, x, y}}); }

// A 200 x 100 layer at the middle of a 1920 x 1080 design. The position is its centre: unscaled,
// its left edge is at 960 - 100 = 860.
Cutscene2DLayer DrawnLayer(std::int32_t image, float alpha, float degrees = 0)
{
    Cutscene2DLayer layer;
    layer.imageId = image;
    layer.width = 200;
    layer.height = 100;
    layer.alpha = DrawnKey(alpha);
    layer.rotation = DrawnKey(degrees);
    layer.position = DrawnPair(960, 540);
    layer.scale = DrawnPair(1, 1);
    return layer;
}

// Load must run after a test has filled the definition and added its images, because the schedule
// is built from the scenes present at that moment.
class Cutscene2DDrawingTest : public ::testing::Test {
protected:
    // Schedules the definition's images and loads every one of them.
    void Load()
    {
        // Schedules scene by scene, then steps the resources with an end time that moves from 0 to
        // 9 in whole seconds.
        for (const Cutscene2DScene& scene : definition.scenes)
            playback.BuildSchedule(scene);
        // Nothing lies behind 0, so each step only adds what the next seconds need.
        for (float to = 0; to < 10; to += 1)
            playback.StepResources(services, 0, to);
    }

    FakeCutsceneServices services;
    Cutscene2DDefinition definition;
    Cutscene2DPlayback playback;
    CutsceneCallLog log;
};

TEST_F(Cutscene2DDrawingTest, FitsWithBarsAndEdgeLines)
{
    services.AddImage(1);
    Cutscene2DScene& scene = definition.scenes.emplace_back();
    scene.end = 5;
    scene.layers.push_back(DrawnLayer(1, 1.0f));
    Load();

    DrawCutscene2D(log, definition, {0, 0, 1000, 1000}, 1.0f, playback, nullptr);
    // Guards the fixed indexes used below.
    ASSERT_GE(log.calls.size(), 5u);
    const auto& black = log.calls[0];
    EXPECT_EQ(black.kind, CutsceneCallLog::Kind::Fill);
    EXPECT_EQ(black.colour, kCutsceneBarColour);
    EXPECT_EQ(black.w, 1000);
    // The clip comes after the black fill and before the sprites, so the fill covers the whole
    // rectangle while layers stay inside the picture, 563 high from y 218.
    EXPECT_EQ(log.calls[1].kind, CutsceneCallLog::Kind::Clip);
    EXPECT_EQ(log.calls[1].y, 218);
    EXPECT_EQ(log.calls[1].h, 563);
    const auto sprites = log.Of(CutsceneCallLog::Kind::Sprite);
    ASSERT_EQ(sprites.size(), 1u);
    // The two scales differ slightly because the picture's height is rounded to 563: about 0.5208
    // across and 0.5213 down. The expected numbers must use both.
    const float sx = 1000.0f / 1920.0f;
    const float sy = 563.0f / 1080.0f;
    EXPECT_NEAR(sprites[0].w, 200 * sx, 1e-3);
    EXPECT_NEAR(sprites[0].x, 960 * sx - 100 * sx, 1e-3);
    // Scaled centre minus half the scaled height, moved down by the 218 pixel bar.
    EXPECT_NEAR(sprites[0].y, 540 * sy - 50 * sy + 218, 1e-3);
    EXPECT_EQ(sprites[0].colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(sprites[0].u1, 0.375f);
    EXPECT_FLOAT_EQ(sprites[0].v1, 0.75f);
    const auto fills = log.Of(CutsceneCallLog::Kind::Fill);
    // One black fill and two edge lines. The lines come last, on rows 218 and 218 + 563 - 1 = 780.
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[1].colour, kCutsceneEdgeColour);
    EXPECT_EQ(fills[1].y, 218);
    EXPECT_EQ(fills[2].y, 780);
    EXPECT_EQ(fills[2].h, 1);

    struct Case {
        PixelRect rect;
        std::vector<float> lineColumns;
    };
    // With 2000 x 563 the left bar is (2000 - 1001) / 2 = 499 after dropping the half, and the
    // last column is 499 + 1001 - 1 = 1499. The third case adds the rectangle's own x: 40 + 960 =
    // 1000 and 1000 + 1920 - 1 = 2919. An exact fit has no lines.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {}},
        {{0, 0, 2000, 563}, {499, 1499}},  // 563 x 16:9 rounds to 1001 wide
        {{40, 0, 3840, 1080}, {1000, 2919}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect.w);
        log.calls.clear();
        DrawCutscene2D(log, definition, c.rect, 1.0f, playback, nullptr);
        std::vector<float> columns;
        for (const auto& fill : log.Of(CutsceneCallLog::Kind::Fill))
            if (fill.colour == kCutsceneEdgeColour && fill.w == 1)
                columns.push_back(fill.x);
        EXPECT_EQ(columns, c.lineColumns);
        // The black fill is the one extra, so no other fill may appear.
        EXPECT_EQ(log.Of(CutsceneCallLog::Kind::Fill).size(), 1 + c.lineColumns.size());
    }
}

TEST_F(Cutscene2DDrawingTest, LayersDrawLastToFirstWithTheirCurves)
{
    services.AddImage(1);
    services.AddImage(2);
    services.AddImage(3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Cutscene2DScene& first = definition.scenes.emplace_back();
    first.end = 5;
    // Ninety degrees must reach the canvas as radians, about 1.5708, turning about the layer's
    // centre at 960, 540.
    first.layers.push_back(DrawnLayer(1, 1.0f, 90));
    first.layers.push_back(DrawnLayer(2, 0.002f));   // alpha byte 0: skipped
    // Alpha is the lowest colour byte and is cut, not rounded: 0.5 * 255 = 127.5 gives 0x7F. In
    // the same way 0.002 * 255 = 0.51 gives 0.
    first.layers.push_back(DrawnLayer(3, 0.5f));
    first.layers.push_back(DrawnLayer(3, 1.0f));
    first.layers.back().position = DrawnPair(nan, 0);  // not finite: skipped
    first.layers.push_back(DrawnLayer(4, 1.0f));     // not loaded, no placeholder: skipped
    Cutscene2DScene& second = definition.scenes.emplace_back();
    second.start = 2;
    second.end = 3;
    second.layers.push_back(DrawnLayer(2, 1.0f));
    Load();

    // At 2.5 both scenes are running. Of the first scene's five layers three are skipped, which
    // leaves images 3 and 1 in that order, followed by the second scene's image 2.
    DrawCutscene2D(log, definition, {0, 0, 1920, 1080}, 2.5f, playback, nullptr);
    auto sprites = log.Of(CutsceneCallLog::Kind::Sprite);
    ASSERT_EQ(sprites.size(), 3u);
    EXPECT_EQ(sprites[0].texture, services.images[3].get());
    EXPECT_EQ(sprites[0].colour, 0xFFFFFF7Fu);
    EXPECT_EQ(sprites[1].texture, services.images[1].get());
    EXPECT_FLOAT_EQ(sprites[1].rotation, 1.5707963f);
    EXPECT_FLOAT_EQ(sprites[1].centreX, 960);
    EXPECT_FLOAT_EQ(sprites[1].centreY, 540);
    EXPECT_EQ(sprites[2].texture, services.images[2].get());  // the later scene on top

    // A placeholder stands in for the image not loaded; the later scene has ended at 3.
    testing::FakeImage placeholder;
    placeholder.placed = true;
    log.calls.clear();
    // A scene's end is exclusive, so at exactly 3 the second one is gone. The placeholder comes
    // first because its layer is the last in the list.
    DrawCutscene2D(log, definition, {0, 0, 1920, 1080}, 3.0f, playback, &placeholder);
    sprites = log.Of(CutsceneCallLog::Kind::Sprite);
    ASSERT_EQ(sprites.size(), 3u);
    EXPECT_EQ(sprites[0].texture, &placeholder);

    // A design size of 0 draws the black fill alone.
    definition.designHeight = 0;
    log.calls.clear();
    DrawCutscene2D(log, definition, {0, 0, 1920, 1080}, 1.0f, playback, &placeholder);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].colour, kCutsceneBarColour);
}

// The scenes have no layers, so a sound's start depends on its scene being reached by a draw and
// not on a sprite.
TEST_F(Cutscene2DDrawingTest, SoundsStartWhenTheirSceneIsFirstDrawn)
{
    const auto early = services.AddVoice(10);
    const auto late = services.AddVoice(20);
    Cutscene2DScene& a = definition.scenes.emplace_back();
    a.end = 4;
    a.sounds.push_back({"", 10});
    Cutscene2DScene& b = definition.scenes.emplace_back();
    b.start = 2;
    b.end = 4;
    b.sounds.push_back({"", 20});
    Load();
    ASSERT_EQ(late->state, testing::FakeVoice::kReady);  // made ahead, not started

    // At 0 only the first scene is running, so the second voice must stay ready and silent.
    DrawCutscene2D(log, definition, {0, 0, 1920, 1080}, 0.0f, playback, nullptr);
    EXPECT_EQ(early->state, testing::FakeVoice::kPlaying);
    EXPECT_EQ(late->state, testing::FakeVoice::kReady);
    // A scene's start is inclusive: a draw at exactly 2 starts its sound, with a single request.
    DrawCutscene2D(log, definition, {0, 0, 1920, 1080}, 2.0f, playback, nullptr);
    EXPECT_EQ(late->state, testing::FakeVoice::kPlaying);
    EXPECT_EQ(late->startRequests, 1);
}

TEST_F(Cutscene2DDrawingTest, LayersFollowTheDefinitionDrawnNotTheOneScheduled)
{
    services.AddImage(1);
    services.AddImage(2);
    Cutscene2DScene& scene = definition.scenes.emplace_back();
    scene.end = 5;
    scene.layers.push_back(DrawnLayer(1, 1.0f));
    scene.layers.push_back(DrawnLayer(2, 0.5f));
    Load();
    // Gives the textures drawn since the last call and empties the log, so each check sees one
    // draw.
    const auto textures = [this] {
        std::vector<const void*> drawn;
        for (const auto& sprite : log.Of(CutsceneCallLog::Kind::Sprite))
            drawn.push_back(sprite.texture);
        log.calls.clear();
        return drawn;
    };
    const void* one = services.images[1].get();
    const void* two = services.images[2].get();

    DrawCutscene2D(log, definition, {0, 0, 1920, 1080}, 1.0f, playback, nullptr);
    // The list runs from the last layer to the first, hence image 2 before image 1.
    EXPECT_EQ(textures(), (std::vector<const void*>{two, one}));
    // Decoded again with the images swapped, then with a layer more: each layer its own image.
    std::swap(definition.scenes[0].layers[0].imageId, definition.scenes[0].layers[1].imageId);
    // Load is not called again, so the playback's schedule still has the old layer order. Images
    // looked up by layer position alone would come out swapped here.
    DrawCutscene2D(log, definition, {0, 0, 1920, 1080}, 1.0f, playback, nullptr);
    EXPECT_EQ(textures(), (std::vector<const void*>{one, two}));
    definition.scenes[0].layers.push_back(DrawnLayer(1, 1.0f));
    DrawCutscene2D(log, definition, {0, 0, 1920, 1080}, 1.0f, playback, nullptr);
    // The layers are now images 2, 1, 1, and reading them backwards gives 1, 1, 2. The added layer
    // had no place in the schedule and must still find its image.
    EXPECT_EQ(textures(), (std::vector<const void*>{one, one, two}));
}

// The player drawn as the cutscene layer draws it, each frame before the update.
class Cutscene2DDrawnPlayerTest : public ::testing::Test {
protected:
    // Writes and decodes a one-layer cutscene into the player's own definitions, starts it and
    // updates once with no time passing, after which it must be visible. A failed ASSERT here ends
    // this helper, not the test that called it.
    void PlayOneLayer()
    {
        // Kept so that a test can take the image off its atlas page and put it back through the
        // placed flag.
        image = services.AddImage(1);
        Cutscene2DDefinition definition;
        Cutscene2DScene& scene = definition.scenes.emplace_back();
        // Ends far beyond the fractions of a second the tests advance, so the cutscene cannot
        // finish while they run.
        scene.end = 100;
        scene.layers.push_back(DrawnLayer(1, 1.0f));
        ASSERT_TRUE(testing::DecodeWrittenCutscene2D(player.GetDefinitions(), 1, definition));
        ASSERT_TRUE(player.Play(1, false));
        player.Update(0.0f);
        ASSERT_TRUE(player.IsVisible());
    }
    // Returns how many layers were drawn.
    std::size_t Draw()
    {
        log.calls.clear();
        // Without a definition to draw, nothing is logged and the count is 0.
        if (const Cutscene2DDefinition* definition = player.GetDrawnDefinition()) {
            DrawCutscene2D(log, *definition, {0, 0, 1920, 1080}, player.GetShownTime(), player.GetPlayback(), nullptr);
            // Tells the player that the frame was drawn, and must follow the draw it reports. The
            // tests depend on the player not reusing that frame's findings once an image has gone.
            player.MarkDrawn();
        }
        return log.Of(CutsceneCallLog::Kind::Sprite).size();
    }

    FakeCutsceneServices services;
    // Declared after the services it is built with: members are destroyed in reverse order, so the
    // services outlive the player.
    Cutscene2DPlayer player{services};
    std::shared_ptr<testing::FakeImage> image;
    CutsceneCallLog log;
};

TEST_F(Cutscene2DDrawnPlayerTest, AnImageThatLeavesTheAtlasIsWaitedForAgain)
{
    PlayOneLayer();
    ASSERT_EQ(Draw(), 1u);
    player.Update(0.25f);
    EXPECT_FALSE(player.IsBuffering());
    // Taken off its page with no frame drawn since: what the last frame found is no answer now.
    image->placed = false;
    player.Update(0.25f);
    EXPECT_TRUE(player.IsBuffering());
    // This draw happens while the image is missing. It finds no sprite, and the update after it
    // must go on buffering.
    EXPECT_EQ(Draw(), 0u);
    player.Update(0.25f);
    EXPECT_TRUE(player.IsBuffering());
    image->placed = true;
    // One update with the image back is enough to end the wait.
    player.Update(0.25f);
    EXPECT_FALSE(player.IsBuffering());
}

TEST_F(Cutscene2DDrawnPlayerTest, ARestartWaitsForAnImageThatLeftTheAtlasAfterTheLastFrame)
{
    PlayOneLayer();
    ASSERT_EQ(Draw(), 1u);
    image->placed = false;
    // The last frame drawn had its image, but the image left afterwards. The restart must look
    // again and stay hidden until the image is back.
    ASSERT_TRUE(player.Play(1, false));  // restarts
    player.Update(0.0f);
    EXPECT_FALSE(player.IsVisible());
    image->placed = true;
    player.Update(0.0f);
    EXPECT_TRUE(player.IsVisible());
}

// Every character 10 pixels wide; lines break between words at the width (or at nothing for 0).
class MonospaceLayout final : public Cutscene2DTextLayout {
public:
    explicit MonospaceLayout(CutsceneCallLog& log) : m_log(log) {}
    // Records each request and fills in the metrics even when it reports that the font is not
    // ready, so callers have to heed the return value.
    bool GetFont(std::int32_t fontId, Cutscene2DFontMetrics& out) override
    {
        fonts.push_back(fontId);
        out = metrics;
        return fontReady;
    }
    void BreakLines(std::int32_t, std::string_view text, std::int32_t width, std::vector<std::string>& lines) override
    {
        std::string line;
        std::size_t at = 0;
        // The <= lets an empty text pass through once and yield one empty line. After the last
        // word, at becomes size + 1 and the loop ends.
        while (at <= text.size()) {
            const std::size_t space = std::min(text.find(' ', at), text.size());
            const std::string_view word = text.substr(at, space - at);
            // Length in characters if the word joins the line, with the joining space counted when
            // the line is not empty.
            const std::size_t wanted = line.size() + (line.empty() ? 0 : 1) + word.size();
            // A line with nothing on it yet is never broken, so a word wider than the width stands
            // whole on its own line. With width 1000, two words of 60 need 121 characters, 1210
            // pixels, and split.
            if (width > 0 && !line.empty() && static_cast<std::int32_t>(wanted * 10) > width) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + std::string(word);
            at = space + 1;
        }
        // The last line is still pending when the loop ends.
        lines.push_back(line);
    }
    std::int32_t GetTextWidth(std::int32_t, std::string_view line) override
    {
        return static_cast<std::int32_t>(line.size()) * 10;
    }
    std::string Truncate(std::int32_t, std::string_view line, std::int32_t width, bool ellipsis) override
    {
        // Keeps the whole characters that fit, so width 35 keeps 3, and treats a negative width as
        // 0. The dots are added on top of the width.
        std::string out(line.substr(0, static_cast<std::size_t>(std::max(width, 0) / 10)));
        return ellipsis ? out + "..." : out;
    }
    void DrawLine(std::int32_t, std::string_view line, std::int32_t x, std::int32_t y, std::uint32_t colour,
                  std::uint32_t shadow) override
    {
        // Checks the shadow colour for each line drawn, since the log has no field for it.
        EXPECT_EQ(shadow, kSubtitleShadowColour);
        CutsceneCallLog::Call call{CutsceneCallLog::Kind::Text, float(x), float(y)};
        call.colour = colour;
        call.text = std::string(line);
        // Text goes into the same list as fills and sprites, which is how the subtitle test sees
        // each box come before its text.
        m_log.calls.push_back(call);
    }

    // Line height, ascent and descent, in that order.
    Cutscene2DFontMetrics metrics{20, 15, 5};
    bool fontReady = true;
    std::vector<std::int32_t> fonts;

private:
    // A reference to the test's log, which must outlive the layout.
    CutsceneCallLog& m_log;
};

class KeyedTexts final : public Cutscene2DTextSource {
public:
    // The view points into the map's string, so it holds as long as that entry is not changed or
    // removed. An unknown key gives an empty view.
    std::string_view GetText(std::uint32_t key) const override
    {
        auto it = texts.find(key);
        return it == texts.end() ? std::string_view() : std::string_view(it->second);
    }
    std::map<std::uint32_t, std::string> texts;
};

TEST_F(Cutscene2DDrawingTest, SubtitlesDrawOverEveryLayerInABoxAboveThePicturesBottom)
{
    services.AddImage(1);
    auto texts = std::make_shared<KeyedTexts>();
    texts->texts[5] = "alpha beta gamma";                      // 160 pixels
    texts->texts[6] = std::string(60, 'x') + " " + std::string(60, 'y');  // two lines in 1000 pixels
    services.texts = texts;
    // Set before Load, because that is where the texts are asked for; the id must arrive unchanged
    // and once.
    playback.enumerationId = 12;
    Cutscene2DScene& first = definition.scenes.emplace_back();
    first.end = 10;
    first.layers.push_back(DrawnLayer(1, 1.0f));
    first.subtitles.push_back({"", 5, 1.0f, 3.0f});
    first.subtitles.push_back({"", 6, 2.0f, 4.0f});
    first.subtitles.push_back({"", 99, 2.0f, 4.0f});  // no text: the box alone
    Cutscene2DScene& second = definition.scenes.emplace_back();
    second.end = 10;
    second.layers.push_back(DrawnLayer(1, 0.5f));
    Load();
    EXPECT_EQ(services.textAsks, (std::vector<std::int32_t>{12}));  // asked once

    MonospaceLayout layout(log);
    // Style 0 is paired with 7, and 7 is the font expected for each of the three subtitles.
    const std::vector<std::pair<std::uint8_t, std::int32_t>> style = {{0, 7}, {3, 1}};
    Cutscene2DSubtitleDrawing drawing{&layout, 1, &style};
    // At 2.5 the three subtitles overlap: the first runs from 1 to 3, the others from 2 to 4.
    DrawCutscene2D(log, definition, {0, 0, 1000, 1000}, 2.5f, playback, nullptr, &drawing);
    EXPECT_EQ(layout.fonts, (std::vector<std::int32_t>{7, 7, 7}));
    // The picture is 1000 x 563 at y 218, its bottom edge at 781. Kinds in order: the clip, both
    // scenes' sprites, then box, text, box, text, text, box, then the edge lines.
    std::vector<CutsceneCallLog::Kind> kinds;
    for (const auto& call : log.calls)
        kinds.push_back(call.kind);
    using K = CutsceneCallLog::Kind;
    // Both scenes' sprites come before the first box, so subtitles lie over the layers of later
    // scenes too. They are still inside the clip, while the edge lines follow after it is lifted.
    EXPECT_EQ(kinds, (std::vector<K>{K::Fill, K::Clip, K::Sprite, K::Sprite, K::Fill, K::Text, K::Fill, K::Text,
                                     K::Text, K::Fill, K::Unclip, K::Fill, K::Fill}));
    // One line: a block of ascent + descent, 50 above the bottom edge, centred.
    const CutsceneCallLog::Call& box = log.calls[4];
    EXPECT_EQ(box.colour, kSubtitleBoxColour);
    // The text starts at (1000 - 160) / 2 = 420 and the box has 30 pixels more on each side: x
    // 390, width 220.
    EXPECT_EQ(box.x, (1000 - 160) / 2 - 30);
    EXPECT_EQ(box.w, 160 + 60);
    EXPECT_EQ(box.h, 20 + 40);
    // The box's 60 pixels are the 20 of text plus 20 above and 20 below, so it spans 691 to 751.
    EXPECT_EQ(box.y + box.h, 781 - 30);
    EXPECT_EQ(log.calls[5].text, "alpha beta gamma");
    EXPECT_EQ(log.calls[5].colour, kSubtitleTextColour);
    EXPECT_EQ(log.calls[5].x, 420);
    // The y passed for a line is its baseline: top of the text block plus ascent, 711 + 15 = 726.
    EXPECT_EQ(log.calls[5].y, 781 - 50 - 20 + 15);
    // Two lines: line height + ascent + descent + 40 tall, its bottom still 30 above the picture's.
    const CutsceneCallLog::Call& twoLines = log.calls[6];
    EXPECT_EQ(twoLines.h, 20 + 15 + 5 + 40);
    // The box grows upwards: 80 tall, it spans 671 to 751, with the same bottom as the single
    // line's box.
    EXPECT_EQ(twoLines.y + twoLines.h, 781 - 30);
    EXPECT_EQ(log.calls[7].text, std::string(60, 'x'));
    // Baselines are one line height apart: 706 and 726. The last line thus sits where a single
    // line would.
    EXPECT_EQ(log.calls[8].y - log.calls[7].y, 20);
    EXPECT_EQ(log.calls[7].y, twoLines.y + 20 + 15);

    // Disabled (only the low byte counts), or without the font: layers only.
    for (const auto& [enabled, ready] : std::vector<std::pair<std::int32_t, bool>>{{0x100, true}, {1, false}}) {
        log.calls.clear();
        layout.fontReady = ready;
        drawing.enabled = enabled;
        DrawCutscene2D(log, definition, {0, 0, 1000, 1000}, 2.5f, playback, nullptr, &drawing);
        EXPECT_TRUE(log.Of(K::Text).empty());
        // The black fill and two edge lines remain, so no empty box is left behind when the text
        // is not drawn.
        EXPECT_EQ(log.Of(K::Fill).size(), 3u);
        EXPECT_EQ(log.Of(K::Sprite).size(), 2u);
    }
    // A line height of 0 still draws the text on one line.
    layout.fontReady = true;
    drawing.enabled = 1;
    layout.metrics = {0, 15, 5};
    log.calls.clear();
    // At 1.5 only the first subtitle is showing, so exactly one text call is expected. A line
    // height of 0 must not lose the line.
    DrawCutscene2D(log, definition, {0, 0, 1000, 1000}, 1.5f, playback, nullptr, &drawing);
    ASSERT_EQ(log.Of(K::Text).size(), 1u);
}

}  // namespace
}  // namespace kor::ui
