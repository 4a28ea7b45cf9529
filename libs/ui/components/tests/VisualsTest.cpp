/*
 * Pins down how sliced sprites, text styles and buttons are read, styled and drawn. The decode
 * tests write a record, read it back at several versions and check both the fields and how far the
 * reader got; the style tests apply small sheets built by VisualsSheet. Drawing goes to a
 * recording canvas whose calls are checked by position, and sprite requests go to
 * CountingRequester. Input and time advance a button separately, through Update and Animate, so
 * the order of steps in the button tests matters.
 */
#include "ui/components/Visuals.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/Stylesheet.h"
#include "ui/components/testing/RecordingSpriteCanvas.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kor::ui {
namespace {

// Builds a sheet from (index, value) pairs. The index picks its hash from StyleKeyHashes
// unchecked, so it must lie within that table.
kor::shared_ptr<Stylesheet> VisualsSheet(std::vector<std::pair<std::int32_t, std::uint32_t>> keyValues)
{
    std::vector<StyleProperty> properties;
    for (const auto& [key, value] : keyValues)
        properties.push_back({StyleKeyHashes[static_cast<std::size_t>(key)], value});
    return kor::MakeShared<Stylesheet>(1, -1, std::move(properties));
}

std::vector<std::uint8_t> BytesOf(const io::ByteWriter& writer)
{
    const auto written = writer.Written();
    return {written.begin(), written.end()};
}

// Writes one sprite record as the given version lays it out. The common part takes 4 + 2 + 1 + 1 +
// 1 + 4 + 1 + 1 + 4 = 19 bytes; version 3 adds one and version 6 four more, which gives the 20 and
// 24 that DecodeByVersion expects.
std::vector<std::uint8_t> SpriteRecord(int version)
{
    io::ByteWriter writer;
    writer.WriteInt32(1234);      // sprite id
    writer.WriteUInt16(0x4000);   // angle
    writer.WriteUInt8(3);         // tile + variant
    writer.WriteUInt8(55);        // transparency
    writer.WriteUInt8(2);         // outline
    writer.WriteUInt32(0x102030); // shadow
    writer.WriteUInt8(1);         // flipped
    writer.WriteUInt8(2);         // not mirrored (only 1 sets)
    writer.WriteUInt32(0xa0b0c0); // tint
    if (version >= 3)
        writer.WriteUInt8(1);
    if (version >= 6) {
        for (std::uint8_t edge : {1, 2, 3, 4})
            writer.WriteUInt8(edge);
    }
    writer.WriteUInt8(0xee);  // the next field of the record
    return BytesOf(writer);
}

TEST(SlicedSpriteTest, DecodeByVersion)
{
    struct Case {
        int version;
        std::size_t bytes;
        bool definitionFlag;
        std::uint8_t firstEdge;
    };
    for (const Case& c : {Case{2, 19, false, 9}, Case{3, 20, true, 9}, Case{6, 24, true, 1}}) {
        SCOPED_TRACE(c.version);
        const auto bytes = SpriteRecord(c.version);
        io::ByteReader reader(bytes.data(), bytes.size());
        SlicedSprite sprite;
        // Presets that show what Decode touches: below version 6 the record has no edges, so the 9
        // stays, while the cache key must fall back to -1 at all three versions.
        sprite.edges[0] = 9;
        sprite.cacheKey = 77;
        sprite.Decode(reader, c.version);
        EXPECT_FALSE(reader.HasFailed());
        // The reader has to stop right before the 0xee byte; this catches a field read too wide or
        // too narrow.
        EXPECT_EQ(reader.Position(), c.bytes);
        EXPECT_EQ(sprite.spriteId, 1234);
        EXPECT_EQ(sprite.angle, 0x4000);
        // The record holds transparency, so 55 decodes to 255 - 55 = 200.
        EXPECT_EQ(sprite.alpha, 200);
        EXPECT_EQ(sprite.outline, 2);
        EXPECT_EQ(sprite.shadowColour, 0x102030u);
        EXPECT_EQ(sprite.tint, 0xa0b0c0u);
        EXPECT_EQ(sprite.cacheKey, -1);
        std::uint8_t expected = SlicedSprite::kTile | SlicedSprite::kVariant | SlicedSprite::kFlipVertical;
        if (c.definitionFlag)
            expected |= SlicedSprite::kDefinitionFlag;
        EXPECT_EQ(sprite.flags, expected);
        EXPECT_EQ(sprite.edges[0], c.firstEdge);
    }
}

TEST(SlicedSpriteTest, StyleAndCacheKey)
{
    constexpr std::int32_t n = 27;  // "button.sprite"
    SlicedSprite sprite;
    sprite.edges[1] = 9;
    sprite.cacheKey = 5;
    // The offsets from n are 0 for the sprite, 1 for the horizontal edges, 7 for tiling, 8 for the
    // tint and 9 for the alpha.
    const auto sheet = VisualsSheet({{n, 77}, {n + 1, 4}, {n + 7, 0x100}, {n + 8, 0x123456}, {n + 9, 0x1280}});
    sprite.flags = SlicedSprite::kTile;
    sprite.ApplyStyle(n, *sheet);
    EXPECT_EQ(sprite.spriteId, 77);
    EXPECT_EQ(sprite.cacheKey, -1);
    EXPECT_EQ(sprite.edges[0], 4);
    EXPECT_EQ(sprite.edges[2], 4);
    EXPECT_EQ(sprite.edges[1], 9);          // no vertical key: kept
    EXPECT_EQ(sprite.flags & SlicedSprite::kTile, 0);  // low byte of 0x100 is 0
    EXPECT_EQ(sprite.tint, 0x123456u);
    // A sheet gives alpha directly, not as transparency as in a record, and just the low byte
    // counts: 0x1280 gives 0x80.
    EXPECT_EQ(sprite.alpha, 0x80);

    // Without the sprite key the rest of the group (but tint and alpha) is not applied.
    SlicedSprite untouched;
    untouched.ApplyStyle(n, *VisualsSheet({{n + 1, 4}, {n + 9, 3}}));
    EXPECT_EQ(untouched.edges[0], 0);
    EXPECT_EQ(untouched.alpha, 3);

    sprite.outline = 1;
    sprite.shadowColour = 0xffffff;
    sprite.flags |= SlicedSprite::kVariant;
    ASSERT_TRUE(sprite.UpdateCacheKey(true));
    // Layout of the key: sprite id in the low bits, bit 17 for the argument of UpdateCacheKey, bit
    // 18 for kVariant, the outline from bit 19 and the shadow colour from bit 21. A full shadow
    // colour reaches bit 44, hence the 64-bit type.
    EXPECT_EQ(sprite.cacheKey, static_cast<std::int64_t>((1ull | 0xffffffull << 2) << 19 | 1ull << 18 | 1ull << 17 | 77));
    // A changed outline shows only once the key is reset.
    sprite.outline = 2;
    const std::int64_t before = sprite.cacheKey;
    ASSERT_TRUE(sprite.UpdateCacheKey(true));
    EXPECT_EQ(sprite.cacheKey, before);
    sprite.cacheKey = -1;
    ASSERT_TRUE(sprite.UpdateCacheKey(false));
    EXPECT_EQ(sprite.cacheKey, static_cast<std::int64_t>((2ull | 0xffffffull << 2) << 19 | 1ull << 18 | 77));

    // A default sprite has nothing to make a key from: the call returns false and the key stays at
    // -1.
    SlicedSprite none;
    EXPECT_FALSE(none.UpdateCacheKey(false));
    EXPECT_EQ(none.cacheKey, -1);
}

TEST(SlicedSpriteTest, Slicing)
{
    SlicedSprite sprite;
    // Lays out a w by h box at (10, 20) over a whole 16 by 32 texture. Edges 0 and 2 cut columns,
    // 1 and 3 cut rows. The sprite is shared between calls, so flags set later in the test stay in
    // force for the layouts after them.
    const auto layout = [&](std::initializer_list<std::uint8_t> edges, float w, float h) {
        std::copy(edges.begin(), edges.end(), sprite.edges);
        return LayoutSlices(sprite, 10, 20, w, h, 0, 0, 1, 1, 16, 32);
    };
    EXPECT_EQ(layout({255, 255, 255, 255}, 50, 50).count, 1);
    EXPECT_EQ(layout({4, 0, 4, 0}, 6, 50).count, 1);  // 8 does not fit 6
    // Edges that fill the width exactly still slice: 4 + 4 = 8 leaves a middle column of width 0,
    // which is counted.
    EXPECT_EQ(layout({4, 0, 4, 0}, 8, 50).count, 3);
    EXPECT_EQ(layout({0, 4, 0, 4}, 50, 50).rows, 3);
    EXPECT_EQ(layout({4, 4, 4, 4}, 0, 50).count, 0);
    // 128 + 128 wraps to 0: not sliced.
    EXPECT_EQ(layout({128, 0, 128, 0}, 300, 50).count, 1);

    sprite.flags = SlicedSprite::kTile;
    const SliceLayout nine = layout({4, 4, 4, 4}, 20, 20);
    ASSERT_EQ(nine.count, 9);
    // Pieces run row by row, so index 4 is the middle. It starts at 10 + 4 = 14 and 20 + 4 = 24
    // and measures 20 - 4 - 4 = 12 each way. Its texture lines are the same edges divided by the
    // texture size, 16 across and 32 down.
    const SlicePiece& middle = nine.pieces[4];
    EXPECT_EQ(middle.x, 14);
    EXPECT_EQ(middle.y, 24);
    EXPECT_EQ(middle.width, 12);
    EXPECT_EQ(middle.height, 12);
    EXPECT_FLOAT_EQ(middle.u0, 4.0f / 16);
    EXPECT_FLOAT_EQ(middle.u1, 1 - 4.0f / 16);
    EXPECT_FLOAT_EQ(middle.v0, 4.0f / 32);
    EXPECT_FLOAT_EQ(middle.v1, 1 - 4.0f / 32);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(nine.pieces[i].tiled, i == 4) << i;
    EXPECT_EQ(nine.pieces[8].x, 26);
    EXPECT_EQ(nine.pieces[8].width, 4);
    EXPECT_FLOAT_EQ(nine.pieces[8].u1, 1);

    // Rows alone: the middle row is tiled; a 255 on the sliced axis counts as 0 in the lines too.
    const SliceLayout rows = layout({0, 255, 0, 6}, 20, 20);
    ASSERT_EQ(rows.count, 3);
    EXPECT_EQ(rows.pieces[0].height, 0);
    EXPECT_EQ(rows.pieces[1].y, 20);
    // The top row has no height, so the middle starts at the box's own y and takes 20 - 0 - 6 =
    // 14.
    EXPECT_EQ(rows.pieces[1].height, 14);
    EXPECT_FLOAT_EQ(rows.pieces[1].v0, 0);
    EXPECT_TRUE(rows.pieces[1].tiled);
    EXPECT_FALSE(rows.pieces[2].tiled);

    // With no edges at all there is one piece, and the tile flag then applies to it.
    const SliceLayout whole = layout({0, 0, 0, 0}, 20, 20);
    EXPECT_TRUE(whole.pieces[0].tiled);
}

using Canvas = testing::RecordingSpriteCanvas;

// Hands out distinct records (a sprite record is only held, never read, here) and counts requests.
class CountingRequester final : public SpriteRequester {
public:
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t key, std::int32_t flags) override
    {
        keys.push_back(key);
        EXPECT_EQ(flags, 2);
        // The record points at the ready member, cast to a Sprite, so it is non-null but must not
        // be read as one. The fresh int gives it something of its own to own.
        return kor::shared_ptr<graphics::Sprite>(kor::MakeShared<int>(0), reinterpret_cast<graphics::Sprite*>(&ready));
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>&) const override { return ready; }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>&, SpriteTexture&, float (&)[4]) const override
    {
        return false;
    }

    std::vector<std::uint64_t> keys;
    bool ready = false;
};

TEST(SlicedSpriteTest, Resolve)
{
    CountingRequester requester;
    SlicedSprite sprite;
    // Without a sprite id, Resolve fails before the requester is asked for anything.
    EXPECT_EQ(sprite.Resolve(requester, false), SpriteLoad::Failed);
    EXPECT_TRUE(requester.keys.empty());

    sprite.spriteId = 9;
    // This first call makes the request and holds the record. The next one finds it ready and
    // makes no second request.
    EXPECT_EQ(sprite.Resolve(requester, true), SpriteLoad::Pending);
    requester.ready = true;
    EXPECT_EQ(sprite.Resolve(requester, true), SpriteLoad::Ready);
    ASSERT_EQ(requester.keys.size(), 1u);  // the held record is asked again, not the cache
    EXPECT_EQ(requester.keys[0], (1ull << 17) | 9);
    // A reset key drops the record and requests anew.
    sprite.outline = 1;
    sprite.cacheKey = -1;
    EXPECT_EQ(sprite.Resolve(requester, false), SpriteLoad::Ready);
    ASSERT_EQ(requester.keys.size(), 2u);
    // Outline 1 lands in bit 19, and bit 17 is gone because Resolve was given false this time.
    EXPECT_EQ(requester.keys[1], (1ull << 19) | 9);
}

TEST(SlicedSpriteTest, Draw)
{
    int texel = 0;
    const SpriteTexture texture{&texel, 16, 16};
    SlicedSprite sprite;
    sprite.tint = 0xff8000;
    sprite.alpha = 0x80;

    // Unsliced: one stretched quad, colour times tint and alpha, rotated about the centre.
    std::fill(std::begin(sprite.edges), std::end(sprite.edges), 255);
    Canvas one;
    sprite.Draw(one, 10, 20, 40, 30, 0xffffffffu, 0, 0, 1, 1, texture, 0.5f);
    ASSERT_EQ(one.calls.size(), 1u);
    EXPECT_EQ(one.calls[0].kind, Canvas::Kind::Stretched);
    // Alpha is the low byte of a colour. White times the tint gives ff8000, and full alpha times
    // 0x80 gives 80.
    EXPECT_EQ(one.calls[0].colour, 0xff800080u);
    EXPECT_EQ(one.calls[0].rotation, 0.5f);
    EXPECT_EQ(one.calls[0].centreX, 30);
    EXPECT_EQ(one.calls[0].centreY, 35);
    EXPECT_EQ(one.calls[0].texture, &texel);

    // Nothing for alpha 0 or no area.
    Canvas none;
    sprite.Draw(none, 0, 0, 10, 10, 0xffffff00u, 0, 0, 1, 1, texture, 0);
    sprite.Draw(none, 0, 0, 0, 10, 0xffffffffu, 0, 0, 1, 1, texture, 0);
    EXPECT_TRUE(none.calls.empty());

    // Nine pieces, the middle tiled at texel size inside its own clip, restored afterwards.
    std::fill(std::begin(sprite.edges), std::end(sprite.edges), 4);
    sprite.flags = SlicedSprite::kTile;
    Canvas nine;
    sprite.Draw(nine, 0, 0, 20, 20, 0xffffffffu, 0, 0, 1, 1, texture, 0);
    // Eight stretched pieces plus a clip push, a tiled draw and a clip pop for the middle make 11
    // calls. The middle is the fifth piece, so its three calls sit at indices 4 to 6.
    ASSERT_EQ(nine.calls.size(), 11u);
    EXPECT_EQ(nine.Count(Canvas::Kind::Stretched), 8);
    EXPECT_EQ(nine.calls[4].kind, Canvas::Kind::PushClip);
    EXPECT_EQ(nine.calls[4].width, 12);
    EXPECT_EQ(nine.calls[5].kind, Canvas::Kind::Tiled);
    EXPECT_EQ(nine.calls[5].x, 4);
    EXPECT_FLOAT_EQ(nine.calls[5].tileWidth, 8);  // the 8-texel middle of a 16-texel texture
    EXPECT_EQ(nine.calls[6].kind, Canvas::Kind::PopClip);

    // Mirrored: the pieces change sides and show their texture reversed; flipped likewise upside down.
    // A tiled middle keeps its tiles' way round.
    Canvas plain;
    sprite.Draw(plain, 10, 30, 20, 20, 0xffffffffu, 0, 0, 1, 1, texture, 0);
    sprite.flags = SlicedSprite::kTile | SlicedSprite::kMirror | SlicedSprite::kFlipVertical;
    Canvas turned;
    sprite.Draw(turned, 10, 30, 20, 20, 0xffffffffu, 0, 0, 1, 1, texture, 0);
    ASSERT_EQ(turned.calls.size(), plain.calls.size());
    // Indices 4 and 6 are left out: they are the clip push and pop around the tiled middle, not
    // pieces.
    for (std::size_t i : {0, 1, 2, 3, 5, 7, 8, 9, 10}) {
        SCOPED_TRACE(i);
        const Canvas::Call& before = plain.calls[i];
        const Canvas::Call& after = turned.calls[i];
        // Reflects the piece within the box. The left column at x 10, width 4, moves to 20 + 20 -
        // 10 - 4 = 26, where the right column was. Calls are paired by index, so a turned sprite
        // must keep the drawing order of the plain one.
        EXPECT_EQ(after.x, 2 * 10 + 20 - before.x - before.width);
        EXPECT_EQ(after.y, 2 * 30 + 20 - before.y - before.height);
        EXPECT_EQ(after.width, before.width);
        const bool tiled = before.kind == Canvas::Kind::Tiled;
        EXPECT_FLOAT_EQ(after.u0, tiled ? before.u0 : before.u1);
        EXPECT_FLOAT_EQ(after.u1, tiled ? before.u1 : before.u0);
        EXPECT_FLOAT_EQ(after.v0, tiled ? before.v0 : before.v1);
        EXPECT_FLOAT_EQ(after.v1, tiled ? before.v1 : before.v0);
    }
    sprite.flags = SlicedSprite::kTile;

    // The slice-outline switch adds one outline a piece.
    SetSliceOutlines(true);
    Canvas outlined;
    sprite.Draw(outlined, 0, 0, 20, 20, 0xffffffffu, 0, 0, 1, 1, texture, 0);
    // The switch belongs to no sprite or canvas, so it is turned off again before anything else
    // draws.
    SetSliceOutlines(false);
    EXPECT_EQ(outlined.Count(Canvas::Kind::Outline), 9);
    EXPECT_EQ(outlined.calls.back().colour, 0xff0000ffu);
}

TEST(ButtonStateTest, DrawRows)
{
    int texel = 0;
    const SpriteTexture texture{&texel, 8, 32};
    SlicedSprite sprite;
    ButtonState b;
    b.hoverFade = 0.5f;
    Canvas canvas;
    b.Draw(canvas, 5, 6, 40, 20, 0xffffffffu, true, texture, 0, 0, 1, 1, sprite, false);
    ASSERT_EQ(canvas.calls.size(), 2u);
    EXPECT_FLOAT_EQ(canvas.calls[0].v0, 0);
    // The texture holds four button rows one above the other, so each covers a quarter of v: the
    // resting row ends at 0.25 and the disabled row, number 3, starts at 0.75.
    EXPECT_FLOAT_EQ(canvas.calls[0].v1, 0.25f);
    EXPECT_EQ(canvas.calls[0].x, 5);
    EXPECT_EQ(canvas.calls[0].width, 40);
    EXPECT_FLOAT_EQ(canvas.calls[1].v0, 0.25f);  // hover row
    // The hover row is laid over the state row with its alpha scaled by the fade: 255 * 0.5 =
    // 127.5, cut to 0x7f.
    EXPECT_EQ(canvas.calls[1].colour, 0xffffff7fu);

    Canvas disabled;
    b.Draw(disabled, 5, 6, 40, 20, 0xffffffffu, false, texture, 0, 0, 1, 1, sprite, false);
    ASSERT_EQ(disabled.calls.size(), 1u);
    EXPECT_FLOAT_EQ(disabled.calls[0].v0, 0.75f);
}

// Writes a text record with the two version-dependent bytes: a flag after the font id above
// version 1, and the line limit at the end from version 0 on. Version -1 therefore has neither.
std::vector<std::uint8_t> TextRecord(int version, std::uint16_t fontId)
{
    io::ByteWriter writer;
    writer.WriteUInt16(fontId);
    if (version > 1)
        writer.WriteUInt8(1);
    writer.WriteStringCp1252("caf\xc3\xa9");
    writer.WriteUInt8(14);
    writer.WriteUInt8(1);
    writer.WriteUInt8(2);
    writer.WriteUInt8(1);  // shadow
    writer.WriteUInt32(0xff8000);
    writer.WriteUInt8(5);
    if (version >= 0)
        writer.WriteUInt8(3);
    return BytesOf(writer);
}

TEST(TextStyleTest, Decode)
{
    for (int version : {-1, 0, 2}) {
        SCOPED_TRACE(version);
        // Version 2 also carries the font id 0x7fff, which has to decode to -1, meaning the value
        // is not taken as it stands.
        const auto bytes = TextRecord(version, version == 2 ? 0x7fff : 12);
        io::ByteReader reader(bytes.data(), bytes.size());
        TextStyle style;
        // A preset that version -1 must leave alone, since its record ends before the line limit.
        style.maxLines = 9;
        style.Decode(reader, version);
        EXPECT_FALSE(reader.HasFailed());
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_EQ(style.fontId, version == 2 ? -1 : 12);
        EXPECT_EQ(style.text, "caf\xc3\xa9");
        EXPECT_EQ(style.lineHeight, 14);
        EXPECT_EQ(style.alignHorizontal, 1);
        EXPECT_EQ(style.alignVertical, 2);
        EXPECT_EQ(style.colour, 0xff8000u);
        EXPECT_EQ(style.alpha, 250);
        EXPECT_EQ(style.maxLines, version >= 0 ? 3 : 9);
        EXPECT_EQ(style.flags, version == 2 ? TextStyle::kShadow | TextStyle::kDefinitionFlag : TextStyle::kShadow);
    }
}

TEST(TextStyleTest, StyleShadows)
{
    constexpr std::int32_t n = style_key::kText;
    TextStyle style;
    style.ApplyStyle(n, *VisualsSheet({{n, 4}, {n + 1, 0x00ff00}, {n + 2, 0x180}, {n + 3, 1}, {n + 6, 0x112233},
                                       {n + 4, 2}, {n + 5, 1}}));
    EXPECT_EQ(style.fontId, 4);
    EXPECT_EQ(style.colour, 0x00ff00u);
    EXPECT_EQ(style.alpha, 0x80);
    EXPECT_EQ(style.alignHorizontal, 2);
    EXPECT_EQ(style.alignVertical, 1);
    EXPECT_TRUE(style.flags & TextStyle::kShadow);
    EXPECT_TRUE(style.hasShadowColour);
    EXPECT_EQ(style.shadowColour, 0x112233ffu);  // alpha 255 when absent

    // The second argument scales the shadow's alpha alone: the text keeps its own 0x80, and a
    // value of 0 switches the shadow off.
    TextStyle::LayoutLook look = style.GetLayoutLook(0xffffffff, 102);
    EXPECT_EQ(look.colour, 0x00ff0080u);
    EXPECT_TRUE(look.shadow);
    EXPECT_EQ(look.shadowColour, 0x11223366u);  // 255 * 102 / 255
    EXPECT_FALSE(style.GetLayoutLook(0xffffffff, 0).shadow);

    TextStyle plain;
    plain.flags = TextStyle::kShadow;
    look = plain.GetLayoutLook(0xffffffff, 200);
    EXPECT_TRUE(look.shadow);
    // No shadow colour was styled here, so the colour part is 0 and the argument 200 becomes the
    // alpha.
    EXPECT_EQ(look.shadowColour, 200u);  // black

    // enableshadow other than 1 clears the shadow.
    style.ApplyStyle(n, *VisualsSheet({{n + 3, 2}}));
    EXPECT_FALSE(style.flags & TextStyle::kShadow);
}

// Box (0, 0, 10, 10); inside at (5, 5), outside at (50, 50).
int Step(ButtonState& b, bool inside, bool pressedNow, bool held)
{
    const float p = inside ? 5.0f : 50.0f;
    return b.Update(p, p, 0, 0, 10, 10, true, pressedNow, held);
}

TEST(ButtonStateTest, ActivateAfterReleaseWaitsForThePressAnimation)
{
    ButtonState b;
    b.visualStyle = 4;
    EXPECT_EQ(Step(b, true, true, true), ButtonState::kPressed);
    b.Animate(0.1f);
    b.Animate(0.1f);  // held: stops at 0.1
    EXPECT_FLOAT_EQ(b.pressTimer, 0.1f);
    // The release frame still reports the press. After it the button is idle until the animation
    // has run out, and the Update after that reports the activation.
    EXPECT_EQ(Step(b, true, false, false), ButtonState::kPressed);
    EXPECT_EQ(Step(b, true, false, false), ButtonState::kIdle);
    b.Animate(0.1f);
    EXPECT_EQ(b.pressTimer, ButtonState::kPressTime);
    EXPECT_FALSE(b.checked);
    EXPECT_EQ(Step(b, true, false, false), ButtonState::kActivated);
    EXPECT_TRUE(b.checked);  // style 4 toggles
    EXPECT_EQ(Step(b, true, false, false), ButtonState::kIdle);
}

TEST(ButtonStateTest, ReleaseInsideOrOutside)
{
    ButtonState b;
    b.behaviourKind = 2;
    EXPECT_EQ(Step(b, true, true, true), ButtonState::kPressed);
    EXPECT_EQ(Step(b, false, false, false), ButtonState::kCancelled);
    // Ends the press animation by hand; while it is still running, the next press would not be
    // taken.
    b.pressTimer = ButtonState::kPressTime;
    EXPECT_EQ(Step(b, true, true, true), ButtonState::kPressed);
    // Kind 2 waits for the release: holding inside reports idle, and letting go inside activates.
    EXPECT_EQ(Step(b, true, false, true), ButtonState::kIdle);
    EXPECT_EQ(Step(b, true, false, false), ButtonState::kActivated);

    // A second press while the animation runs is not taken (kinds 1 and 4 always are).
    ButtonState busy;
    busy.pressTimer = 0.05f;
    EXPECT_EQ(Step(busy, true, true, true), ButtonState::kIdle);
    busy.behaviourKind = 4;
    EXPECT_EQ(Step(busy, true, true, true), ButtonState::kActivated);
}

TEST(ButtonStateTest, RepeatWhileHeld)
{
    ButtonState b;
    b.behaviourKind = 3;
    std::vector<int> activations;
    // Animate is not called, so the repeat is counted in Update calls: the press activates at
    // once, the first repeat comes 20 calls later and further ones every 10.
    for (int frame = 0; frame <= 40; ++frame) {
        if (Step(b, true, frame == 0, true) == ButtonState::kActivated)
            activations.push_back(frame);
    }
    EXPECT_EQ(activations, (std::vector<int>{0, 20, 30, 40}));
    EXPECT_EQ(Step(b, true, false, false), ButtonState::kIdle);
    EXPECT_FALSE(b.pressed);
}

TEST(ButtonStateTest, AnimateAndRows)
{
    ButtonState b;
    b.hovered = true;
    // The fade moves by ten per second and stops at 1: 0.05 s gives 0.5, a further 0.2 s gives 1,
    // and 0.02 s without hover takes it back to 0.8.
    EXPECT_FLOAT_EQ(b.Animate(0.05f), 0.5f);
    EXPECT_FLOAT_EQ(b.Animate(0.2f), 1.0f);
    b.hovered = false;
    EXPECT_FLOAT_EQ(b.Animate(0.02f), 0.8f);

    ButtonState::RowDraw rows[3];
    // Resting, hover fading: state row, then the hover row at 80 % of the alpha.
    ASSERT_EQ(b.PlanRows(0xffffff80u, true, false, rows), 2);
    EXPECT_EQ(rows[0].row, 0);
    EXPECT_EQ(rows[0].colour, 0xffffff80u);
    EXPECT_EQ(rows[1].row, 1);
    // The alpha 0x80 is 128, and 128 * 0.8 = 102.4 is cut to 102, or 0x66.
    EXPECT_EQ(rows[1].colour, 0xffffff66u);
    // A disabled button shows row 3 alone, although the hover fade is still at 0.8.
    EXPECT_EQ(b.PlanRows(0xffffffffu, false, false, rows), 1);
    EXPECT_EQ(rows[0].row, 3);

    // Mid-press (0.1 s): the press row at full alpha, no hover row; past the middle the checked state shows.
    b.visualStyle = 4;
    b.checked = true;
    b.pressTimer = 0.1f;
    ASSERT_EQ(b.PlanRows(0xffffffffu, true, false, rows), 1 + 1);
    EXPECT_EQ(rows[1].row, 6);
    EXPECT_EQ(rows[1].colour, 0xffffffffu);
    EXPECT_FALSE(b.shownChecked);
    b.pressTimer = 0.15f;
    ASSERT_EQ(b.PlanRows(0xffffffffu, true, false, rows), 3);
    // PlanRows itself updates shownChecked, after it has chosen the state and hover rows. That is
    // why the same call made again below gives different rows: the checked state moves them from 0
    // and 1 to 4 and 5.
    EXPECT_TRUE(b.shownChecked);
    EXPECT_EQ(rows[0].row, 0);  // the rows before the press row still show the old state
    EXPECT_EQ(rows[1].row, 1);
    EXPECT_EQ(rows[2].row, 6);
    ASSERT_EQ(b.PlanRows(0xffffffffu, true, false, rows), 3);
    EXPECT_EQ(rows[0].row, 4);
    EXPECT_EQ(rows[1].row, 5);
    // Page tab: row 4 when selected.
    ButtonState tab;
    tab.visualStyle = 2;
    EXPECT_EQ(tab.PlanRows(0xffffffffu, true, true, rows), 1);
    EXPECT_EQ(rows[0].row, 4);
    // The rectangle holds a position and a size, not two corners. A page tab has five rows, so row
    // 4 starts at 4 / 5 = 0.8 and is 1 / 5 = 0.2 high.
    float rect[4] = {0, 0, 1, 1};
    tab.RowRectangle(4, rect);
    EXPECT_FLOAT_EQ(rect[1], 0.8f);
    EXPECT_FLOAT_EQ(rect[3], 0.2f);
}

}  // namespace
}  // namespace kor::ui
