#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <string>

namespace kor::io {
class ByteReader;
}
namespace kor::graphics {
struct Sprite;
}

namespace kor::ui {

class Stylesheet;

// A texture as sprite drawing needs it: the renderer's handle (opaque here) and its size in texels.
struct SpriteTexture {
    const void* handle = nullptr;
    int width = 0;
    int height = 0;
};

// The drawing calls sliced sprites make on the 2-D renderer; coordinates in interface units, colours
// 0xRRGGBBAA, texture rectangles as corners. Main thread.
class SpriteCanvas {
public:
    virtual ~SpriteCanvas() = default;
    // Stretched over the box, rotated by rotation (radians, 0 none) about (centreX, centreY).
    virtual void DrawStretched(float x, float y, float width, float height, std::uint32_t colour, float u0, float v0,
                               float u1, float v1, const SpriteTexture& texture, float rotation, float centreX,
                               float centreY) = 0;
    // DrawStretched unrotated, the common draw: its arguments, the texture's too, all go in registers.
    virtual void DrawUpright(float x, float y, float width, float height, std::uint32_t colour, float u0, float v0,
                             float u1, float v1, SpriteTexture texture);
    // Repeated at tileWidth x tileHeight from the box's top left corner over the box.
    virtual void DrawTiled(float x, float y, float width, float height, std::uint32_t colour, float u0, float v0,
                           float u1, float v1, const SpriteTexture& texture, float tileWidth, float tileHeight) = 0;
    // Narrows the clip to the box (intersected with the current one) until the matching PopClip.
    virtual void PushClip(float x, float y, float width, float height) = 0;
    virtual void PopClip() = 0;
    // A one-pixel outline of the box.
    virtual void DrawOutline(float x, float y, float width, float height, std::uint32_t colour) = 0;
};

enum class SpriteLoad { Failed, Pending, Ready };

// A ready sprite's picture as a draw takes it: the texture (no handle: the sprite has no picture), the
// rectangle there (u, v, du, dv) and the transparent margins trimmed off the picture (left, top, right,
// bottom, in pixels).
struct SpriteImage {
    SpriteTexture texture;
    float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::int32_t trim[4] = {0, 0, 0, 0};
};

// Where sliced sprites get their pictures: the sprite cache, or a stand-in in tests. Main thread.
class SpriteRequester {
public:
    virtual ~SpriteRequester() = default;
    // The sprite record for key (request flags as the sprite cache takes them); empty when none.
    virtual kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t key, std::int32_t flags) = 0;
    // Whether the record's picture is loaded and placed.
    virtual bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>& sprite) const = 0;
    // The texture holding a ready sprite and its rectangle there (u, v, du, dv); false when it has none.
    virtual bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>& sprite, SpriteTexture& texture,
                                float (&rect)[4]) const = 0;
    // What a draw asks of a held record, in one call since a graphic asks it every frame: Pending while
    // the sprite is not ready (image left alone); Ready once it is, with image filled in as far as it
    // has a picture. By default from IsSpriteReady and GetSpriteImage, untrimmed.
    virtual SpriteLoad GetSpriteForDraw(const kor::shared_ptr<graphics::Sprite>& sprite, SpriteImage& image) const;
    // The picture's size in pixels once the record is ready (width and height set, Ready); Pending
    // while it may still load; Failed for no record, or one that will never load. By default from
    // GetSpriteImage: the rectangle's extent in texels.
    virtual SpriteLoad GetSpriteSize(const kor::shared_ptr<graphics::Sprite>& sprite, std::int32_t& width,
                                     std::int32_t& height) const;
};

// The debug switch that outlines every slice a sliced sprite draws (off by default; a setting).
void SetSliceOutlines(bool on);
bool GetSliceOutlines();

// A sprite reference drawn as one, three or nine slices, with its own tint, alpha and slice sizes.
struct SlicedSprite {
    // flags bits.
    static constexpr std::uint8_t kTile = 1 << 0;         // tile the middle (the whole image unsliced)
    static constexpr std::uint8_t kFlipVertical = 1 << 1;
    static constexpr std::uint8_t kMirror = 1 << 2;
    static constexpr std::uint8_t kVariant = 1 << 3;      // sprite variant bit of the cache key
    static constexpr std::uint8_t kDefinitionFlag = 1 << 4;

    std::int32_t spriteId = -1;
    std::uint32_t shadowColour = 0;  // 0xRRGGBB, 0 none
    std::uint16_t angle = 0;         // 65536 = one turn
    std::uint8_t outline = 0;
    std::uint32_t tint = 0xffffff;   // 0xRRGGBB
    std::uint8_t alpha = 255;
    std::uint8_t edges[4] = {0, 0, 0, 0};  // left, top, right, bottom, in texels
    std::uint8_t flags = 0;
    std::int64_t cacheKey = -1;      // -1: computed again on the next resolve
    kor::shared_ptr<graphics::Sprite> sprite;  // none until requested

    // Reads the definition form (big-endian); versions 3 and later add a flag byte, 6 and later the
    // edges. Resets cacheKey.
    void Decode(io::ByteReader& reader, int version);
    // Applies the sprite group of ten style keys starting at key number keyNumber.
    void ApplyStyle(std::int32_t keyNumber, const Stylesheet& sheet);
    // Computes cacheKey when it is -1: (outline | shadow << 2) << 19 | variant << 18 |
    // placeholder << 17 | sprite id. False (nothing to request) for sprite id -1.
    bool UpdateCacheKey(bool placeholder);
    // Failed for sprite id -1; else computes the key when it is -1 (dropping the held sprite),
    // requests the sprite with flags 2 when none is held, and answers Ready once it is loaded.
    SpriteLoad Resolve(SpriteRequester& requester, bool placeholder)
    {
        // Every frame of a drawn sprite after its first: the record is held under its key.
        if (sprite && cacheKey != -1 && spriteId != -1) [[likely]]
            return requester.IsSpriteReady(sprite) ? SpriteLoad::Ready : SpriteLoad::Pending;
        return ResolveRecord(requester, placeholder);
    }
    // Resolve for a draw, with the picture of a ready sprite in image: a held record's readiness and
    // picture come from one call of the requester.
    SpriteLoad ResolveForDraw(SpriteRequester& requester, bool placeholder, SpriteImage& image)
    {
        if (sprite && cacheKey != -1 && spriteId != -1) [[likely]]
            return requester.GetSpriteForDraw(sprite, image);
        const SpriteLoad state = ResolveRecord(requester, placeholder);
        return state == SpriteLoad::Ready ? requester.GetSpriteForDraw(sprite, image) : state;
    }
    // Resolve's first steps: the key, the request.
    SpriteLoad ResolveRecord(SpriteRequester& requester, bool placeholder);
    // The colour a draw uses: colour (0xRRGGBBAA) multiplied by tint and alpha.
    std::uint32_t DrawColour(std::uint32_t colour) const;
    // Draws the texture rectangle (u, v, du, dv) of texture into the box as one, three or nine slices
    // (see LayoutSlices): nothing for a box without area or a colour of alpha 0; tiled pieces are
    // drawn inside a clip of their box, stretched ones rotate by rotation about the box centre. The
    // mirror and vertical flip bits turn the picture over inside the box.
    void Draw(SpriteCanvas& canvas, float x, float y, float width, float height, std::uint32_t colour, float u, float v,
              float du, float dv, const SpriteTexture& texture, float rotation) const;
    // Outlines each piece the sprite would draw into the box in 0xff0000ff.
    void DrawSliceOutlines(SpriteCanvas& canvas, float x, float y, float width, float height,
                           const SpriteTexture& texture) const;
};

// One piece of a sliced sprite: the box it covers, its texture rectangle (corners) and whether it is
// tiled (drawn at texel size, repeated and cut at the box) rather than stretched.
struct SlicePiece {
    float x = 0, y = 0, width = 0, height = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    bool tiled = false;
};

struct SliceLayout {
    SlicePiece pieces[9];
    int count = 0;
    int columns = 1;  // 1 or 3
    int rows = 1;     // 1 or 3
};

// Splits the box (x, y, width, height) with texture rectangle (u, v, du, dv) of a texture of
// textureWidth x textureHeight texels by the sprite's edges. An axis is sliced when its two edges sum
// (modulo 256, an edge of 255 counting as 0) to a non-zero size that fits the box; on a sliced axis an
// edge of 255 counts as 0 for the offsets and box lines too. Pieces run row by row; the middle piece
// (middle column, row or centre; the whole box unsliced) is tiled when the sprite tiles. An empty
// layout when the box has no area.
SliceLayout LayoutSlices(const SlicedSprite& sprite, float x, float y, float width, float height, float u, float v,
                         float du, float dv, int textureWidth, int textureHeight);

// A sprite edge byte of 255 counts as none (0).
inline std::int32_t EdgeOrNone(std::uint8_t edge) { return edge == 255 ? 0 : edge; }
// A margin byte, or the sprite's edge where the margin is 255.
inline std::int32_t MarginOrEdge(std::uint8_t margin, std::uint8_t edge)
{
    return EdgeOrNone(margin == 255 ? edge : margin);
}

// Four margin bytes (left, top, right, bottom) as the one value of the margin calls, left in the
// lowest byte, and back.
inline std::uint32_t PackMarginBytes(const std::uint8_t (&m)[4])
{
    return std::uint32_t{m[0]} | std::uint32_t{m[1]} << 8 | std::uint32_t{m[2]} << 16 | std::uint32_t{m[3]} << 24;
}
inline void UnpackMarginBytes(std::uint8_t (&m)[4], std::uint32_t packed)
{
    for (int side = 0; side < 4; ++side)
        m[side] = static_cast<std::uint8_t>(packed >> (side * 8));
}

// Font, colour, alignment and shadow of a component's text.
struct TextStyle {
    static constexpr std::uint8_t kDefinitionFlag = 1 << 0;
    static constexpr std::uint8_t kShadow = 1 << 1;

    std::uint8_t flags = 0;
    std::string text;  // UTF-8
    std::int32_t fontId = -1;
    std::uint8_t lineHeight = 0;  // 0: the font's own
    std::uint8_t maxLines = 0;
    std::uint8_t alignHorizontal = 0;
    std::uint8_t alignVertical = 0;
    std::uint32_t colour = 0;  // 0xRRGGBB
    std::uint8_t alpha = 255;
    std::uint32_t shadowColour = 0;  // 0xRRGGBBAA
    bool hasShadowColour = false;

    // Reads the definition form; versions above 1 add a flag byte, versions 0 and later the line limit.
    void Decode(io::ByteReader& reader, int version);
    // Applies the text group of eight style keys starting at key number keyNumber.
    void ApplyStyle(std::int32_t keyNumber, const Stylesheet& sheet);

    // What a text layout takes from the style for one draw.
    struct LayoutLook {
        std::uint32_t colour = 0;        // 0xRRGGBBAA
        bool shadow = false;
        std::uint32_t shadowColour = 0;  // 0xRRGGBBAA
        std::uint8_t lineHeight = 0;     // 0: no override
    };
    // The layout's colour is colour (0xRRGGBBAA) times the style's colour and alpha; the shadow is on
    // when the style enables it and shadowAlpha is not 0: black at shadowAlpha, or the style's shadow
    // colour with its alpha scaled by shadowAlpha / 255.
    LayoutLook GetLayoutLook(std::uint32_t colour, std::uint8_t shadowAlpha) const;
};

// The pointer state machine, press animation and state rows of buttons and their kin.
struct ButtonState {
    // Update results.
    static constexpr int kActivated = 0;
    static constexpr int kPressed = 1;
    static constexpr int kIdle = 2;
    static constexpr int kCancelled = 3;
    static constexpr float kPressTime = 0.2f;

    std::int32_t visualStyle = 0;
    std::int32_t behaviourKind = 0;
    bool animStarted = false;
    bool hovered = false;
    bool pressed = false;
    bool releasePending = false;
    float hoverFade = 0;
    float pressTimer = kPressTime;
    std::int32_t repeatCountdown = 0;
    bool shownChecked = false;
    bool checked = false;

    // Rows of the state sprite sheet: 8 for styles 1, 3 and 4, 5 for style 2, else 4.
    int RowCount() const;
    int Update(float px, float py, float x, float y, float width, float height, bool allowed, bool pressedNow,
               bool held);
    // Steps the press animation and the hover fade by dt seconds; returns the hover fade.
    float Animate(float dt);

    struct RowDraw {
        int row = 0;
        std::uint32_t colour = 0;  // 0xRRGGBBAA
    };
    // The rows a draw paints, in order, for colour c (already multiplied by the sprite's tint and
    // alpha): the state row, then the hover row and the press row while they show. Updates
    // shownChecked once the press animation is past its middle. Returns the number of rows (1 to 3).
    int PlanRows(std::uint32_t c, bool enabled, bool selected, RowDraw (&out)[3]);
    // Texture rectangle (u, v, du, dv) of row within (u, v, du, dv).
    void RowRectangle(int row, float (&rect)[4]) const;
    // Draws the rows PlanRows gives with sprite, colour multiplied by the sprite's tint and alpha
    // (the sprite multiplies once more), texture rectangle (u, v, du, dv) holding every row.
    void Draw(SpriteCanvas& canvas, std::int32_t x, std::int32_t y, std::uint16_t width, std::uint16_t height,
              std::uint32_t colour, bool enabled, const SpriteTexture& texture, float u, float v, float du, float dv,
              const SlicedSprite& sprite, bool selected);
};

}  // namespace kor::ui
