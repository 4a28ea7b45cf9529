/*
 * Tests how a graphic turns a sprite, a web image or an item icon into canvas calls, with fakes
 * standing behind the services it reads from the draw context. A test sets fields on the fixture's
 * graphic, calls DrawContent, then checks the returned load state and the recorded calls. The
 * canvas only adds to its record, so tests clear it before a draw they want to see alone. What the
 * graphic has loaded, or failed to load, is kept between draws, so the sequence of frames is part
 * of what is tested.
 */
#include "ui/components/Graphic.h"

#include "graphics/ui/sprites/Sprite.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::ui {
namespace {

using Kind = testing::RecordingSpriteCanvas::Kind;

// Every sprite is ready on one 100 x 100 texture at (u, v, du, dv) with the trim set by the test.
class GraphicSprites final : public SpriteRequester {
public:
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t, std::int32_t) override
    {
        // A new object for each request lets a test tell by pointer whether the graphic asked
        // again.
        return kor::MakeShared<graphics::Sprite>();
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>& sprite) const override { return sprite != nullptr; }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>&, SpriteTexture& texture, float (&rect)[4]) const override
    {
        // Only the address of texel matters, as the identity of the texture. With a size of 100
        // the rectangle covers texels 10 to 20 across and 20 to 30 down, so a plain draw runs from
        // 0.1, 0.2 to 0.2, 0.3.
        texture = {&texel, 100, 100};
        rect[0] = 0.1f;
        rect[1] = 0.2f;
        rect[2] = 0.1f;  // 10 x 10 texels
        rect[3] = 0.1f;
        return true;
    }
    SpriteLoad GetSpriteForDraw(const kor::shared_ptr<graphics::Sprite>& sprite, SpriteImage& image) const override
    {
        // The base call settles the load state and fills the image. The trim is copied after it,
        // so that the test's values are the ones that remain.
        const SpriteLoad state = SpriteRequester::GetSpriteForDraw(sprite, image);
        std::copy(std::begin(trim), std::end(trim), std::begin(image.trim));
        return state;
    }
    int texel = 0;
    std::int32_t trim[4] = {0, 0, 0, 0};
};

// Uses its own address as the texture handle, so each instance counts as a different texture.
class FakeTexture final : public ComponentTexture {
public:
    SpriteTexture GetTexture() const override { return {this, 64, 32}; }
};

// Never finishes by itself: a test sets state and contentType to play the end of a transfer. The
// log belongs to the services object and is held by reference, so it must exist whenever a request
// writes to it.
class FakeRequest final : public WebRequest {
public:
    explicit FakeRequest(std::vector<std::string>& log) : m_log(log) {}
    void SetProxy(const std::string& user, const std::string& password) override
    {
        m_log.push_back("proxy " + user + ":" + password);
    }
    void StartGet(const std::string& url) override { m_log.push_back("get " + url); }
    std::int32_t GetState() const override { return state; }
    std::string_view GetContentType() const override { return contentType; }
    std::span<const std::uint8_t> GetBody() const override { return body; }

    // The tests use 3 for a running transfer, 1 for a finished one and 2 for a failed one.
    std::int32_t state = 3;
    std::string contentType;
    // The bytes have no meaning, since the fake decoder ignores its input and answers from
    // decodes_ok.
    std::vector<std::uint8_t> body{1, 2, 3};

private:
    std::vector<std::string>& m_log;
};

class FakeWebServices final : public WebImageServices {
public:
    std::unique_ptr<WebRequest> CreateRequest() override
    {
        auto request = std::make_unique<FakeRequest>(log);
        // The caller takes ownership, so this pointer is good only while the image still holds the
        // request. Tests write through it before the draw that sees the transfer end.
        last = request.get();
        ++requests;
        return request;
    }
    kor::shared_ptr<ComponentTexture> CreatePngTexture(std::span<const std::uint8_t>) override
    {
        // Counted before the answer is chosen, so a refused decode is still seen as an attempt.
        ++decodes;
        return decodes_ok ? kor::shared_ptr<ComponentTexture>(kor::MakeShared<FakeTexture>()) : nullptr;
    }
    FakeRequest* last = nullptr;
    int requests = 0;
    int decodes = 0;
    bool decodes_ok = true;
    std::vector<std::string> log;
};

// Sets up a graphic of 100 by 20 with a sprite, plus a context with canvas, sprites and web
// services. Item and text services are left out, and the tests that need them add their own.
class GraphicTest : public ::testing::Test {
protected:
    GraphicTest()
    {
        m_context.canvas = &m_canvas;
        m_context.sprites = &m_sprites;
        m_context.web = &m_web;
        m_context.serviceUrl = "https://images.example";
        m_graphic.m_sprite.spriteId = 4;
        m_graphic.m_width = 100;
        m_graphic.m_height = 20;
        m_graphic.m_colour = 0x102030;
        // 200 is 0xC8, the low byte of the expected draw colours; halved for dragging it is 100,
        // or 0x64.
        m_graphic.m_alpha = 200;
    }
    // Finds the first picture in the record and skips clip calls. With no picture it returns a
    // static call of kind PopClip, so a check on the kind fails instead of reading nothing. The
    // reference points into the record and must not be used after the record is cleared or grows.
    const testing::RecordingSpriteCanvas::Call& OnlyDraw() const
    {
        static const testing::RecordingSpriteCanvas::Call none{Kind::PopClip};
        for (const auto& call : m_canvas.sprites.calls) {
            if (call.kind == Kind::Stretched || call.kind == Kind::Tiled)
                return call;
        }
        return none;
    }

    testing::RecordingInterfaceCanvas m_canvas;
    GraphicSprites m_sprites;
    FakeWebServices m_web;
    DrawContext m_context;
    Graphic m_graphic;
};

TEST_F(GraphicTest, ColourOrientationAndDragAlpha)
{
    struct Case {
        const char* name;
        std::uint32_t colour;
        std::uint8_t flags;
        bool dragged;
        std::uint8_t dragMode;
        std::uint32_t expectedColour;
        float u0, v0, u1, v1;
    };
    // Orientation shows only in the texture coordinates: mirroring swaps 0.1 and 0.2 in u,
    // flipping swaps 0.2 and 0.3 in v, and the box stays put. The colour sits above the alpha
    // byte, so 0x102030 with 200 gives 0x102030C8.
    const Case cases[] = {
        {"plain", 0x102030, 0, false, 0, 0x102030C8, 0.1f, 0.2f, 0.2f, 0.3f},
        {"colour 0 is white", 0, 0, false, 0, 0xFFFFFFC8, 0.1f, 0.2f, 0.2f, 0.3f},
        {"mirrored", 0x102030, SlicedSprite::kMirror, false, 0, 0x102030C8, 0.2f, 0.2f, 0.1f, 0.3f},
        {"flipped", 0x102030, SlicedSprite::kFlipVertical, false, 0, 0x102030C8, 0.1f, 0.3f, 0.2f, 0.2f},
        {"dragged, mode 0: half alpha", 0x102030, 0, true, 0, 0x10203064, 0.1f, 0.2f, 0.2f, 0.3f},
        {"dragged, mode 1", 0x102030, 0, true, 1, 0x102030C8, 0.1f, 0.2f, 0.2f, 0.3f},
    };
    for (const Case& c : cases) {
        // OnlyDraw returns the first picture, so without this each later case would be checked
        // against the "plain" one.
        m_canvas.sprites.calls.clear();
        m_graphic.m_colour = c.colour;
        m_graphic.m_sprite.flags = c.flags;
        m_graphic.m_dragRenderMode = c.dragMode;
        // Being dragged is a matter of identity: the context must point to this very graphic.
        m_context.dragged = c.dragged ? &m_graphic : nullptr;
        EXPECT_EQ(m_graphic.DrawContent(m_context, 5, 6), SpriteLoad::Ready) << c.name;
        const auto& draw = OnlyDraw();
        ASSERT_EQ(draw.kind, Kind::Stretched) << c.name;
        EXPECT_EQ(draw.colour, c.expectedColour) << c.name;
        EXPECT_FLOAT_EQ(draw.u0, c.u0) << c.name;
        EXPECT_FLOAT_EQ(draw.v0, c.v0) << c.name;
        EXPECT_FLOAT_EQ(draw.u1, c.u1) << c.name;
        EXPECT_FLOAT_EQ(draw.v1, c.v1) << c.name;
        EXPECT_EQ(draw.x, 5.0f);
        EXPECT_EQ(draw.width, 100.0f);
    }
    m_canvas.sprites.calls.clear();
    m_graphic.m_alpha = 1;
    m_context.dragged = &m_graphic;
    // The last case left mode 1, which keeps the full alpha, so mode 0 is needed again for the
    // halving.
    m_graphic.m_dragRenderMode = 0;
    m_graphic.DrawContent(m_context, 5, 6);
    EXPECT_TRUE(m_canvas.sprites.calls.empty()) << "alpha 1 halved is 0: nothing drawn";
}

TEST_F(GraphicTest, RotationTilingAndTrim)
{
    // A quarter turn of 100 x 20 at (0, 0) checks the 20 x 100 box around (50, 10): (40, -40)-(60, 60).
    m_graphic.m_sprite.angle = 0x4000;
    // This clip spans -10 to 40 vertically while the turned box reaches from -40 to 60, so a
    // scissor is needed. Testing the unturned box would wrongly find that everything fits.
    m_canvas.PushClip(-10, -10, 200, 50);  // holds the 100 x 20 box, not the turned one
    m_graphic.DrawContent(m_context, 0, 0);
    EXPECT_EQ(m_canvas.scissorsBegun, 1);
    EXPECT_EQ(m_canvas.scissorsEnded, 1);
    EXPECT_NEAR(OnlyDraw().rotation, -std::numbers::pi_v<float> / 2.0f, 1e-6f);
    EXPECT_EQ(OnlyDraw().centreX, 50.0f);
    m_canvas.PopClip();
    // This one spans 30 to 70 across and -50 to 70 down, which holds the turned box completely.
    // The count of scissors therefore stays at 1.
    m_canvas.PushClip(30, -50, 40, 120);  // holds the turned box
    m_graphic.DrawContent(m_context, 0, 0);
    EXPECT_EQ(m_canvas.scissorsBegun, 1);
    m_canvas.PopClip();

    // Tiles start at the box's corner and are cut at the box.
    m_graphic.m_sprite.angle = 0;
    m_graphic.m_sprite.flags = SlicedSprite::kTile;
    m_canvas.sprites.calls.clear();
    m_graphic.DrawContent(m_context, 5, 6);
    const auto& calls = m_canvas.sprites.calls;
    // Tiling needs a clip pushed before and popped after, because the last row or column of tiles
    // may reach past the box. The tile is 10 wide: 0.1 of a texture of 100.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::PushClip);
    EXPECT_EQ(calls[0].width, 100.0f);
    EXPECT_EQ(calls[1].kind, Kind::Tiled);
    EXPECT_EQ(calls[1].tileWidth, 10.0f);
    EXPECT_EQ(calls[2].kind, Kind::PopClip);

    // A 10 x 10 frame trimmed by 2 all round (14 x 14 whole) in a 28 x 28 box: the trim scales by 2.
    m_graphic.m_sprite.flags = 0;
    m_graphic.m_width = 28;
    m_graphic.m_height = 28;
    std::fill(std::begin(m_sprites.trim), std::end(m_sprites.trim), 2);
    m_canvas.sprites.calls.clear();
    // The scale is 28 / 14 = 2, so the trim of 2 moves the picture by 4, from 100, 200 to 104,
    // 204, and the frame of 10 becomes 20 wide.
    m_graphic.DrawContent(m_context, 100, 200);
    EXPECT_EQ(OnlyDraw().x, 104.0f);
    EXPECT_EQ(OnlyDraw().y, 204.0f);
    EXPECT_EQ(OnlyDraw().width, 20.0f);
    // At its whole size the trimmed box is drawn as it is.
    m_graphic.m_width = 14;
    m_graphic.m_height = 14;
    m_canvas.sprites.calls.clear();
    // Scale 1 this time: the offset is the plain trim, 100 + 2 = 102, and the frame keeps its
    // width of 10.
    m_graphic.DrawContent(m_context, 100, 200);
    EXPECT_EQ(OnlyDraw().x, 102.0f);
    EXPECT_EQ(OnlyDraw().width, 10.0f);
}

TEST_F(GraphicTest, WebImagesAreFetchedOnce)
{
    // The sprite id from the fixture is still set, so this also shows that a web image id takes
    // precedence over it.
    m_graphic.m_webImageId = 12;
    EXPECT_EQ(m_graphic.DrawContent(m_context, 0, 0), SpriteLoad::Pending);
    ASSERT_EQ(m_web.log.size(), 1u);
    // The address is built from the context's service address and the image id, 12.
    EXPECT_EQ(m_web.log[0], "get https://images.example/img/image_12.png");
    // Running: nothing decoded; done as a PNG: the texture, drawn whole from the next frame.
    EXPECT_EQ(m_graphic.DrawContent(m_context, 0, 0), SpriteLoad::Pending);
    EXPECT_EQ(m_web.decodes, 0);
    m_web.last->state = 1;
    m_web.last->contentType = "image/png";
    EXPECT_EQ(m_graphic.DrawContent(m_context, 0, 0), SpriteLoad::Pending);
    EXPECT_TRUE(m_canvas.sprites.calls.empty());
    EXPECT_EQ(m_graphic.DrawContent(m_context, 0, 0), SpriteLoad::Ready);
    // A web image uses its full texture up to 1, unlike the sprites here, which end at 0.2.
    EXPECT_EQ(OnlyDraw().u1, 1.0f);
    EXPECT_EQ(m_web.requests, 1);
    // The request is released once its result is in, so m_web.last must not be used from here on.
    EXPECT_FALSE(m_graphic.m_webImage->m_request);

    struct Case {
        const char* name;
        std::int32_t state;
        const char* contentType;
        bool decodes;
        int decodeCalls;
    };
    // The first three cases never reach the decoder, though it would accept the data. Only the
    // last one gets there, and its single attempt is refused.
    const Case refused[] = {
        {"another type", 1, "text/html", true, 0},
        {"a type that only starts alike", 1, "image/pngx", true, 0},
        {"a failed transfer", 2, "", true, 0},
        {"a PNG the program refuses", 1, "image/png", false, 1},
    };
    for (const Case& c : refused) {
        Graphic graphic;
        graphic.m_webImageId = 3;
        graphic.m_width = 10;
        graphic.m_height = 10;
        FakeWebServices web;
        web.decodes_ok = c.decodes;
        m_context.web = &web;
        // This draw creates the request, which gives web.last something to point to in the next
        // lines.
        graphic.DrawContent(m_context, 0, 0);
        web.last->state = c.state;
        web.last->contentType = c.contentType;
        // The first of these frames sees the transfer end. The other four show that the failure is
        // remembered, and that it is reported as Pending and not as Failed.
        for (int frame = 0; frame < 5; ++frame)
            EXPECT_EQ(graphic.DrawContent(m_context, 0, 0), SpriteLoad::Pending) << c.name;
        EXPECT_EQ(web.requests, 1) << c.name << ": never retried";
        EXPECT_EQ(web.decodes, c.decodeCalls) << c.name << ": decoded at most once";
    }
    // Until now the context pointed to the services of the last loop pass, which are gone.
    m_context.web = &m_web;
}

// Item icons of one sprite once asked for; amounts as "<n>K".
class GraphicItemSide final : public ItemViewSide {
public:
    bool GetMenuName(std::int32_t, std::int64_t, std::string&) override { return false; }
    // Returns true only when it puts a new sprite into the holder. A holder that already has one
    // gets false, which lets the graphic record a use once per rendering and not once per frame.
    // The unknown item is marked Failed and gets no sprite.
    bool RequestItemIcon(ItemIconHolder& holder, std::int32_t itemId, std::int64_t, std::int32_t width,
                         std::int32_t height, bool) override
    {
        // Logged before any refusal, so the tests can count how often the graphic asks.
        requests.push_back({itemId, width, height});
        if (itemId == unknownItem)
            holder.state = SpriteLoad::Failed;
        if (holder.sprite || !iconsReady || itemId == unknownItem)
            return false;
        // The item id doubles as the icon key, so the recorded uses can be compared with item ids
        // directly.
        holder.iconKey = itemId;
        holder.sprite = kor::MakeShared<graphics::Sprite>();
        return true;
    }
    void CancelItemIcon(ItemIconHolder&) override {}
    void RecordIconUse(std::int64_t key) override { uses.push_back(key); }
    void GetShortAmountText(std::int32_t, std::int64_t amount, std::uint8_t, std::string& out) override
    {
        // Whole thousands only: 12000 becomes "12K", and an amount of 0 gives an empty text.
        out = amount == 0 ? "" : std::to_string(amount / 1000) + "K";
    }
    // Slot 0 leads to font 3, the one font AmountTextDrawer reports as ready.
    std::int32_t GetStandardFontId(std::size_t slot) const override { return slot == 0 ? 3 : 9; }

    struct Request {
        std::int32_t itemId, width, height;
    };
    std::vector<Request> requests;
    std::vector<std::int64_t> uses;
    bool iconsReady = true;
    std::int32_t unknownItem = -2;  // answered Failed
};

// Records each amount text with the style it was given and how many pictures were drawn before it.
class AmountTextDrawer final : public InterfaceTextDrawer {
public:
    explicit AmountTextDrawer(const testing::RecordingInterfaceCanvas& canvas) : m_canvas(canvas) {}
    bool IsFontReady(std::int32_t fontId) const override { return fontId == 3; }
    void DrawTextInBox(const TextStyle& style, std::string_view text, std::uint32_t colour, std::int32_t x,
                       std::int32_t y, std::int32_t, std::int32_t, std::optional<std::int32_t>) override
    {
        draws.push_back({std::string(text), style.fontId, colour, style.shadowColour,
                         (style.flags & TextStyle::kShadow) != 0, x, y, m_canvas.sprites.calls.size()});
    }
    struct Draw {
        std::string text;
        std::int32_t fontId;
        std::uint32_t colour, shadowColour;
        bool shadow;
        std::int32_t x, y;
        std::size_t picturesBefore;
    };
    std::vector<Draw> draws;

private:
    // Read at each text draw for its number of calls, so this must be the canvas the graphic draws
    // on, and it has to outlive the drawer.
    const testing::RecordingInterfaceCanvas& m_canvas;
};

TEST_F(GraphicTest, ItemIconsWithTheirAmounts)
{
    GraphicItemSide items;
    AmountTextDrawer text(m_canvas);
    // Drawn once as a sprite, so the graphic already holds a picture when SetItem turns it into an
    // item graphic. The draw after that must not fall back to it.
    EXPECT_EQ(m_graphic.DrawContent(m_context, 5, 6), SpriteLoad::Ready) << "a sprite graphic";
    m_canvas.sprites.calls.clear();
    m_graphic.SetItem(995, 12000);
    EXPECT_EQ(m_graphic.DrawContent(m_context, 5, 6), SpriteLoad::Pending) << "no item services: nothing drawn";
    EXPECT_TRUE(m_canvas.sprites.calls.empty());

    m_context.items = &items;
    m_context.text = &text;
    struct Case {
        const char* name;
        std::uint8_t flags;
        float v0, v1;
    };
    // Icons are stored upside down: drawn flipped unless the flip bit is set.
    for (const Case& c : {Case{"plain", 0, 0.3f, 0.2f}, Case{"flip bit", SlicedSprite::kFlipVertical, 0.2f, 0.3f}}) {
        m_canvas.sprites.calls.clear();
        text.draws.clear();
        // Both cases draw the same item, and only the flag changes. Plain runs v from 0.3 to 0.2,
        // and the bit turns that back to 0.2 to 0.3.
        m_graphic.m_sprite.flags = c.flags;
        EXPECT_EQ(m_graphic.DrawContent(m_context, 5, 6), SpriteLoad::Ready) << c.name;
        const auto& draw = OnlyDraw();
        ASSERT_EQ(draw.kind, Kind::Stretched) << c.name;
        EXPECT_FLOAT_EQ(draw.v0, c.v0) << c.name;
        EXPECT_FLOAT_EQ(draw.v1, c.v1) << c.name;
        ASSERT_EQ(text.draws.size(), 1u) << c.name;
        EXPECT_EQ(text.draws[0].text, "12K");
        EXPECT_EQ(text.draws[0].fontId, 3) << "the first standard font";
        EXPECT_EQ(text.draws[0].colour, 0xFFFFFFC8u) << "white at the component's alpha";
        EXPECT_TRUE(text.draws[0].shadow);
        EXPECT_EQ(text.draws[0].shadowColour, 0x000001FFu);
        EXPECT_EQ(text.draws[0].x, 5);
        EXPECT_EQ(text.draws[0].y, 6);
        EXPECT_EQ(text.draws[0].picturesBefore, m_canvas.sprites.calls.size()) << "the amount goes over the icon";
    }
    ASSERT_FALSE(items.requests.empty());
    EXPECT_EQ(items.requests[0].itemId, 995);
    EXPECT_EQ(items.requests[0].width, 100) << "at the component's size";
    EXPECT_EQ(items.requests[0].height, 20);
    // The second pass found the icon of 995 already in the holder, so two draws count as one use.
    EXPECT_EQ(items.uses, (std::vector<std::int64_t>{995})) << "one new rendering recorded";

    // Another item drops the old icon: nothing is drawn until the new one is there.
    items.iconsReady = false;
    m_graphic.SetItem(996, 0);
    m_canvas.sprites.calls.clear();
    text.draws.clear();
    EXPECT_EQ(m_graphic.DrawContent(m_context, 5, 6), SpriteLoad::Pending);
    EXPECT_TRUE(m_canvas.sprites.calls.empty());
    EXPECT_TRUE(text.draws.empty());
    items.iconsReady = true;
    EXPECT_EQ(m_graphic.DrawContent(m_context, 5, 6), SpriteLoad::Ready);
    EXPECT_EQ(OnlyDraw().kind, Kind::Stretched);
    EXPECT_TRUE(text.draws.empty()) << "an empty amount text draws nothing";
    EXPECT_EQ(items.uses, (std::vector<std::int64_t>{995, 996}));

    // Icons from the renderer's icon target are not drawn here.
    m_canvas.sprites.calls.clear();
    // Item 996 was drawn just before, so the empty record comes from the flag and not from a
    // missing icon.
    m_graphic.m_sprite.flags = Graphic::kIconFromTarget;
    m_graphic.DrawContent(m_context, 5, 6);
    EXPECT_TRUE(m_canvas.sprites.calls.empty());
}

// An item that cannot be shown fails its draws without asking the side again each frame; another
// item is asked for afresh.
TEST_F(GraphicTest, AFailedItemIconIsNotAskedForAgain)
{
    GraphicItemSide items;
    AmountTextDrawer text(m_canvas);
    m_context.items = &items;
    m_context.text = &text;
    items.unknownItem = 404;
    m_graphic.SetItem(404, 5000);
    m_canvas.sprites.calls.clear();
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(m_graphic.DrawContent(m_context, 5, 6), SpriteLoad::Failed) << frame;
    // Three frames but one request: the failure is kept with the graphic.
    EXPECT_EQ(items.requests.size(), 1u);
    EXPECT_TRUE(m_canvas.sprites.calls.empty());
    EXPECT_TRUE(text.draws.empty());
    EXPECT_TRUE(items.uses.empty());

    // A new amount alone does not clear the failure, because it belongs to the item id.
    m_graphic.SetItem(404, 6000);  // the same item: still failed
    EXPECT_EQ(m_graphic.DrawContent(m_context, 5, 6), SpriteLoad::Failed);
    EXPECT_EQ(items.requests.size(), 1u);
    m_graphic.SetItem(995, 6000);
    EXPECT_EQ(m_graphic.DrawContent(m_context, 5, 6), SpriteLoad::Ready);
    EXPECT_EQ(items.requests.size(), 2u);
}

// The id the component commands write is the one read back; a new id lets go of the old sprite
// and asks for the new one on the next draw, the same id keeps what is held.
TEST_F(GraphicTest, ANewGraphicIdDropsTheHeldSprite)
{
    // Loads the sprite for id 4, which the fixture set, so there is something to keep or drop.
    m_graphic.DrawContent(m_context, 0, 0);
    const kor::shared_ptr<graphics::Sprite> held = m_graphic.m_sprite.sprite;
    ASSERT_TRUE(held);

    // 4 is the current id, so the held sprite stays and is not asked for again.
    m_graphic.SetGraphicId(4);
    EXPECT_EQ(m_graphic.m_sprite.sprite, held);

    m_graphic.SetGraphicId(7);
    EXPECT_EQ(m_graphic.GetGraphicId(), 7);
    EXPECT_FALSE(m_graphic.m_sprite.sprite);
    // -1 marks that no sprite has been looked up for the new id yet.
    EXPECT_EQ(m_graphic.m_sprite.cacheKey, -1);
    EXPECT_EQ(m_graphic.DrawContent(m_context, 0, 0), SpriteLoad::Ready);
    // The low 16 bits of the cache key carry the graphic id; the mask leaves the rest of the key
    // out of the check.
    EXPECT_EQ(m_graphic.m_sprite.cacheKey & 0xffff, 7);
    // The local reference keeps the old sprite alive, so its address cannot be reused and
    // differing pointers really mean a new sprite.
    EXPECT_NE(m_graphic.m_sprite.sprite, held);
}

TEST(WebImageTest, ProxyCredentialsGoWithTheRequest)
{
    FakeWebServices web;
    WebImage image;
    // An image with its own address ignores the base address passed to Fetch.
    image.m_url = "https://cards.example/a.png";
    image.m_proxyUser = "user";
    image.m_proxyPassword = "secret";
    EXPECT_EQ(image.Fetch(web, "https://ignored"), SpriteLoad::Pending);
    // The order matters here: the credentials are given to the request before it starts.
    EXPECT_EQ(web.log, (std::vector<std::string>{"proxy user:secret", "get https://cards.example/a.png"}));
    web.last->state = 1;
    web.last->contentType = "image/png";
    image.Fetch(web, "https://ignored");
    EXPECT_TRUE(image.m_texture);
    // The credentials are dropped as soon as the image has its texture and are not needed for the
    // later Fetch, which answers from what is held.
    EXPECT_FALSE(image.m_proxyUser);
    EXPECT_FALSE(image.m_proxyPassword);
    EXPECT_EQ(image.Fetch(web, "https://ignored"), SpriteLoad::Ready);
}

}  // namespace
}  // namespace kor::ui
