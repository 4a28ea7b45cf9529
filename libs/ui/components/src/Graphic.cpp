/*
 * Draws a single picture that comes from a sprite, an item icon or a fetched web image.
 * DrawContent picks the source and asks for it on every draw until it is ready. DrawPicture then
 * sends a plain picture straight to the canvas, and anything mirrored, flipped, trimmed, turned or
 * tiled to DrawPlacedPicture. WebImage runs the download as a small state machine that each draw
 * moves on by one step.
 */
#include "ui/components/Graphic.h"

#include "core/ObjectPool.h"
#include "ui/components/ComponentFactory.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace kor::ui {
namespace {

constexpr std::int32_t kDoneState = 1;
constexpr std::int32_t kFailedState = 2;
constexpr std::uint16_t kHalfTurn = 0x8000;
constexpr std::uint16_t kQuarterTurn = 0x4000;
constexpr std::uint16_t kThreeQuarterTurn = 0xC000;

// 64-bit corners, so that adding sizes to 32-bit positions cannot overflow.
struct Box {
    std::int64_t x0, y0, x1, y1;
};

bool Inside(const Box& box, const InterfaceCanvas::Clip& clip)
{
    return box.x0 >= clip.x0 && box.y0 >= clip.y0 && box.x1 <= clip.x1 && box.y1 <= clip.y1;
}

}  // namespace

std::string WebImage::ImageAddress(std::string_view serviceUrl, std::int32_t imageId)
{
    // For id 12 the path after the service address is "/img/image_12.png".
    return std::string(serviceUrl) + "/img/image_" + std::to_string(imageId) + ".png";
}

SpriteLoad WebImage::Fetch(WebImageServices& services, std::string_view serviceUrl)
{
    // The call that decodes the texture still returns Pending; this test reports Ready from the
    // next call on.
    if (m_texture)
        return SpriteLoad::Ready;
    if (!m_request && !m_refused) {
        m_request = services.CreateRequest();
        // No request could be made, so nothing is recorded and the next draw tries again.
        if (!m_request)
            return SpriteLoad::Pending;
        // The proxy has to be set before the get is started.
        if (m_proxyUser)
            m_request->SetProxy(*m_proxyUser, m_proxyPassword.value_or(std::string()));
        // An explicit address wins over the one built from the image id.
        m_request->StartGet(m_url.empty() ? ImageAddress(serviceUrl, m_imageId) : m_url);
    }
    if (m_refused || !m_request)
        return SpriteLoad::Pending;
    // Until the request is done this yields an empty texture, so polling on every draw is
    // harmless.
    m_texture = DecodeResponse(services, m_request.get());
    const std::int32_t state = m_request->GetState();
    if (m_texture || state == kDoneState || state == kFailedState) {
        // Finished either way: nothing more comes of this request; the credentials go with it.
        m_refused = !m_texture;
        if (m_texture) {
            m_request.reset();
            m_proxyUser.reset();
            m_proxyPassword.reset();
        }
    }
    return SpriteLoad::Pending;
}

kor::shared_ptr<ComponentTexture> WebImage::DecodeResponse(WebImageServices& services, const WebRequest* request)
{
    // The content type must match exactly; other image types are refused without trying to decode
    // them.
    if (!request || request->GetState() != kDoneState || request->GetContentType() != "image/png")
        return {};
    return services.CreatePngTexture(request->GetBody());
}

void Graphic::Decode(io::ByteReader& reader, int version)
{
    m_sprite.Decode(reader, version);
    // Drawing reads these copies instead of the sprite's own tint and alpha, so they can change
    // without touching the decoded sprite.
    m_colour = m_sprite.tint;
    m_alpha = m_sprite.alpha;
}

void Graphic::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    if (context && context->canvas)
        DrawContent(*context, x, y);
}

// Inline: the sprite's draw goes from the look-up to the canvas without a call of its own.
[[gnu::always_inline]] inline void Graphic::DrawPicture(DrawContext& context, const SpriteImage& image,
                                                        bool itemIcon, std::int32_t x, std::int32_t y)
{
    const float (&rect)[4] = image.rect;
    const std::int32_t (&trim)[4] = image.trim;
    std::uint32_t alpha = m_alpha;
    // A dragged graphic is drawn at half strength: 255 becomes 127, and 1 becomes 0, which draws
    // nothing.
    if (context.dragged == this && m_dragRenderMode == 0)
        alpha /= 2;
    if (alpha == 0)
        return;
    // A colour of 0 means no tint and is replaced by white. Colour sits above alpha: 0x112233 with
    // alpha 0x80 packs to 0x11223380.
    const std::uint32_t colour = (m_colour == 0 ? 0xFFFFFFu : m_colour) << 8 | alpha;

    const bool mirror = (m_sprite.flags & SlicedSprite::kMirror) != 0;
    // Item icons are stored upside down: the flip bit turns them the right way up.
    const bool flip = ((m_sprite.flags & SlicedSprite::kFlipVertical) != 0) != itemIcon;
    // The OR is zero only when all four trims are zero.
    const bool untrimmed = (trim[0] | trim[1] | trim[2] | trim[3]) == 0;
    // The short path below stretches the whole frame over the box, which is right only when none
    // of these apply.
    if (mirror || flip || !untrimmed || m_sprite.angle != 0 || (m_sprite.flags & SlicedSprite::kTile)) [[unlikely]] {
        DrawPlacedPicture(*context.canvas, image, mirror, flip, colour, x, y);
        return;
    }
    context.canvas->DrawUpright(static_cast<float>(x), static_cast<float>(y), static_cast<float>(m_width),
                                static_cast<float>(m_height), colour, rect[0], rect[1], rect[0] + rect[2],
                                rect[1] + rect[3], image.texture);
}

// Out of line: the plain picture's draw stays short.
[[gnu::noinline]] void Graphic::DrawPlacedPicture(InterfaceCanvas& canvas, const SpriteImage& image, bool mirror,
                                                  bool flip, std::uint32_t colour, std::int32_t x, std::int32_t y)
{
    // The box is first reduced by the trim, then drawn in one of four ways: turned, tiled,
    // stretched as it stands, or with the trim scaled to the box.
    const SpriteTexture& texture = image.texture;
    const float (&rect)[4] = image.rect;
    float u0 = rect[0];
    float v0 = rect[1];
    float u1 = rect[0] + rect[2];
    float v1 = rect[1] + rect[3];
    std::int32_t left = image.trim[0];
    std::int32_t top = image.trim[1];
    std::int32_t right = image.trim[2];
    std::int32_t bottom = image.trim[3];
    // Mirroring swaps the trims along with the texture coordinates, because the empty border
    // belongs to the picture. Trims of 3 left and 1 right leave 1 on the left once mirrored.
    if (mirror) {
        std::swap(u0, u1);
        std::swap(left, right);
    }
    if (flip) {
        std::swap(v0, v1);
        std::swap(top, bottom);
    }
    const std::int32_t width = m_width;
    const std::int32_t height = m_height;
    const Box trimmed{std::int64_t{x} + left, std::int64_t{y} + top, std::int64_t{x} + width - right,
                      std::int64_t{y} + height - bottom};
    const float boxWidth = static_cast<float>(trimmed.x1 - trimmed.x0);
    const float boxHeight = static_cast<float>(trimmed.y1 - trimmed.y0);

    if (m_sprite.angle != 0) {
        const std::int64_t tw = trimmed.x1 - trimmed.x0;
        const std::int64_t th = trimmed.y1 - trimmed.y0;
        const double centreX = static_cast<double>(trimmed.x0) + static_cast<double>(tw) / 2.0;
        const double centreY = static_cast<double>(trimmed.y0) + static_cast<double>(th) / 2.0;
        // This box only decides whether the turned picture can cross the clip; the drawing itself
        // uses the unturned box and a rotation.
        Box check = trimmed;
        // A quarter turn swaps width and height about the centre. A 40 by 20 box at the origin has
        // its centre at (20, 10) and covers x 10 to 30 and y -10 to 30.
        if (m_sprite.angle == kQuarterTurn || m_sprite.angle == kThreeQuarterTurn) {
            check = {std::llround(centreX - th / 2.0), std::llround(centreY - tw / 2.0),
                     std::llround(centreX + th / 2.0), std::llround(centreY + tw / 2.0)};
        } else if (m_sprite.angle != kHalfTurn) {
            // For other angles, half the diagonal bounds the picture at any turn: a 30 by 40 box
            // reaches 25 from its centre.
            const auto half = static_cast<std::int64_t>(std::sqrt((tw / 2.0) * (tw / 2.0) + (th / 2.0) * (th / 2.0)));
            const auto cx = static_cast<std::int64_t>(centreX);
            const auto cy = static_cast<std::int64_t>(centreY);
            check = {cx - half, cy - half, cx + half, cy + half};
        }
        const InterfaceCanvas::Clip clip = canvas.GetClip();
        bool scissor = false;
        // A scissor is started only for a picture that may cross the clip, so most turned pictures
        // inside it avoid the extra state change.
        if (clip.IsSet() && !Inside(check, clip)) {
            const std::int32_t targetWidth = canvas.GetTargetWidth();
            const std::int32_t targetHeight = canvas.GetTargetHeight();
            // A clip wholly off the target can show nothing. Returning here, before BeginScissor,
            // keeps the begin and end calls paired.
            if (targetWidth > 0 && targetHeight > 0 &&
                (clip.x1 <= 0 || clip.y1 <= 0 || clip.x0 >= targetWidth || clip.y0 >= targetHeight))
                return;
            canvas.BeginScissor();
            scissor = true;
        }
        // The angle counts 65536 units to a full turn and is negated for the canvas: 0x4000
        // becomes minus a quarter turn.
        const float rotation = -static_cast<float>(m_sprite.angle) * 2.0f * std::numbers::pi_v<float> / 65536.0f;
        canvas.DrawStretched(static_cast<float>(trimmed.x0), static_cast<float>(trimmed.y0), boxWidth, boxHeight,
                             colour, u0, v0, u1, v1, texture, rotation, static_cast<float>(centreX),
                             static_cast<float>(centreY));
        if (scissor)
            canvas.EndScissor();
        return;
    }

    const bool untrimmed = left == 0 && top == 0 && right == 0 && bottom == 0;
    // The frame's size in texels comes from its share of the texture: 0.25 of a 128 wide texture
    // is 32. The absolute value allows for a rectangle with negative extents.
    const std::int32_t frameWidth = static_cast<std::int32_t>(std::lround(std::abs(rect[2]) * texture.width));
    const std::int32_t frameHeight = static_cast<std::int32_t>(std::lround(std::abs(rect[3]) * texture.height));
    if (m_sprite.flags & SlicedSprite::kTile) {
        // Whole tiles from the box's corner, cut at the box.
        canvas.PushClip(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                        static_cast<float>(height));
        // The tile step includes the trim, so the empty border repeats with the picture: a frame
        // of 30 with trims of 1 and 1 steps by 32. The lower limit of 1 keeps the step from being
        // zero.
        canvas.DrawTiled(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                         static_cast<float>(height), colour, u0, v0, u1, v1, texture,
                         static_cast<float>(std::max(frameWidth + left + right, 1)),
                         static_cast<float>(std::max(frameHeight + top + bottom, 1)));
        canvas.PopClip();
        return;
    }

    // Frame plus trim gives back the size of the untrimmed picture.
    const std::int64_t fullWidth = std::int64_t{left} + frameWidth + right;
    const std::int64_t fullHeight = std::int64_t{top} + frameHeight + bottom;
    // When the box has exactly that size, the trims apply unscaled. An empty frame also ends here,
    // which keeps zero out of the divisions below.
    if (untrimmed || (fullWidth == width && fullHeight == height) || frameWidth <= 0 || frameHeight <= 0) {
        canvas.DrawStretched(static_cast<float>(trimmed.x0), static_cast<float>(trimmed.y0), boxWidth, boxHeight,
                             colour, u0, v0, u1, v1, texture, 0.0f, 0.0f, 0.0f);
        return;
    }
    // The trim scaled to the box, in integers.
    const std::int64_t scaledWidth = std::int64_t{width} * frameWidth / fullWidth;
    const std::int64_t scaledHeight = std::int64_t{height} * frameHeight / fullHeight;
    // With a box of 64, a frame of 28 and trims of 2 and 2, the full width is 32, the scaled width
    // 64 * 28 / 32 = 56 and the left offset 2 * 56 / 28 = 4.
    const std::int64_t x0 = x + std::int64_t{left} * scaledWidth / frameWidth;
    const std::int64_t y0 = y + std::int64_t{top} * scaledHeight / frameHeight;
    canvas.DrawStretched(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(scaledWidth),
                         static_cast<float>(scaledHeight), colour, u0, v0, u1, v1, texture, 0.0f, 0.0f, 0.0f);
}

SpriteLoad Graphic::DrawContent(DrawContext& context, std::int32_t x, std::int32_t y)
{
    // An id of -1 means the source is not used.
    if (m_item.itemId != -1 || m_webImageId != -1)
        return DrawFetchedContent(context, x, y);
    SpriteRequester* const sprites = context.sprites;
    if (!sprites)
        return SpriteLoad::Pending;
    SpriteImage image;
    const SpriteLoad state = m_sprite.ResolveForDraw(*sprites, false, image);
    // Ready does not promise a picture, so the handle is tested too.
    if (state == SpriteLoad::Ready && image.texture.handle && context.canvas)
        DrawPicture(context, image, false, x, y);
    return state;
}

// Out of line: the sprite's draw, every frame for most graphics, stays short.
[[gnu::noinline]] SpriteLoad Graphic::DrawFetchedContent(DrawContext& context, std::int32_t x, std::int32_t y)
{
    SpriteImage image;
    SpriteLoad state = SpriteLoad::Pending;
    bool itemIcon = false;
    // An item takes precedence: the web image is used only when no item is set.
    if (m_item.itemId == -1) {
        if (!m_webImage) {
            m_webImage = std::make_unique<WebImage>();
            m_webImage->m_imageId = m_webImageId;
        }
        if (!context.web)
            return SpriteLoad::Pending;
        state = m_webImage->Fetch(*context.web, context.serviceUrl);
        if (state != SpriteLoad::Ready)
            return state;
        image.texture = m_webImage->m_texture->GetTexture();
    } else {
        // Rendering the icon needs only the item side; the sprite requester is needed afterwards
        // to look up the finished picture.
        if (!context.items)
            return SpriteLoad::Pending;
        state = RenderItemIcon(*context.items);
        // The icon render target is not reachable from here: such icons wait.
        if (state != SpriteLoad::Ready || (m_sprite.flags & kIconFromTarget) || !context.sprites)
            return state;
        // The icon's record is held: its picture, when it has one, is drawn.
        context.sprites->GetSpriteForDraw(m_item.icon.sprite, image);
        itemIcon = true;
    }
    if (image.texture.handle && context.canvas)
        DrawPicture(context, image, itemIcon, x, y);
    // The amount goes over the icon, and is drawn even when the icon has no picture.
    if (itemIcon)
        DrawAmountText(context, x, y);
    return state;
}

void Graphic::SetGraphicId(std::int32_t id)
{
    // Setting the same id again keeps the loaded sprite, so repeated calls cost no new look-up.
    if (id == m_sprite.spriteId)
        return;
    // The held sprite and its cache key belong to the old id and are dropped together with it.
    m_sprite.sprite.Reset();
    m_sprite.cacheKey = -1;
    m_sprite.spriteId = id;
}

void Graphic::SetItem(std::int32_t itemId, std::int64_t amount)
{
    // Only another item invalidates the icon; a new amount of the same item keeps the one already
    // held.
    if (itemId != m_item.itemId)
        m_item.icon.Reset();
    m_item.SetItem(itemId, amount);
}

SpriteLoad Graphic::RenderItemIcon(ItemViewSide& side)
{
    return m_item.RenderIcon(side, m_width, m_height);
}

void Graphic::DrawAmountText(DrawContext& context, std::int32_t x, std::int32_t y)
{
    // The item side is used without a test here, so callers must have checked context.items, as
    // DrawFetchedContent does.
    UpdateAmountText(*context.items);
    if (m_item.amountText.empty() || !context.text)
        return;
    TextStyle style;
    style.fontId = GetAmountFontId(*context.items);
    if (!context.text->IsFontReady(style.fontId))
        return;
    style.colour = 0xFFFFFF;
    style.flags = TextStyle::kShadow;
    style.shadowColour = 0x000001FF;
    style.hasShadowColour = true;
    // The text takes the graphic's alpha in its low byte and so fades with it.
    context.text->DrawTextInBox(style, m_item.amountText, 0xFFFFFF00u | m_alpha, x, y, m_width, m_height, 1);
}

kor::shared_ptr<Component> CreateGraphic(const ComponentEnvironment&)
{
    return ObjectPool<Graphic>::MakeShared();
}

void RegisterGraphicClass()
{
    RegisterComponentClass(5, &CreateGraphic);
}

}  // namespace kor::ui
