#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "ui/components/Component.h"
#include "ui/components/DrawContext.h"
#include "ui/components/ItemViews.h"
#include "ui/components/Visuals.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kor::ui {

// One image fetched over HTTP from the game's image service and turned into a texture. Fetched
// once: a request that failed, or answered with anything but a PNG the program accepts, stays and is
// never retried. Main thread.
struct ComponentEnvironment;

class WebImage {
public:
    // The texture once it exists (ready); otherwise the request is made on the first call and
    // polled on every call (pending).
    SpriteLoad Fetch(WebImageServices& services, std::string_view serviceUrl);
    // The texture of a finished request answered "image/png" exactly; none otherwise.
    static kor::shared_ptr<ComponentTexture> DecodeResponse(WebImageServices& services, const WebRequest* request);
    // "<base>/img/image_<id>.png".
    static std::string ImageAddress(std::string_view serviceUrl, std::int32_t imageId);

    std::string m_url;  // empty: built from the service address
    std::int32_t m_imageId = -1;
    std::optional<std::string> m_proxyUser;
    std::optional<std::string> m_proxyPassword;
    std::unique_ptr<WebRequest> m_request;
    kor::shared_ptr<ComponentTexture> m_texture;
    // The request finished without a texture: its answer is not decoded again.
    bool m_refused = false;
};

// One image in the box: an interface sprite or a web image, flipped, mirrored, rotated, tiled or
// stretched with its trimmed margins (type byte 5, type code 3).
class Graphic : public Component {
public:
    static constexpr std::uint8_t kTypeCode = 3;

    std::uint8_t GetType() const override { return kTypeCode; }
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Payload: one sliced sprite record at the definition's version; its colour and alpha become the
    // component's too.
    void Decode(io::ByteReader& reader, int version) override;
    std::int32_t GetGraphicId() const override { return m_sprite.spriteId; }
    // Another id drops the sprite held or asked for under the old one (the item shown-object
    // commands set the item's id here, which the menu's item lines read back).
    void SetGraphicId(std::int32_t id) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override { return part == 0 ? &m_sprite : nullptr; }

    // Chooses, places and draws the image; the resolve state of the chosen image.
    SpriteLoad DrawContent(DrawContext& context, std::int32_t x, std::int32_t y);

    // Shows an item (-1: none) and its amount; another item drops the icon held for the old one.
    void SetItem(std::int32_t itemId, std::int64_t amount);
    // The amount label's font: the first of the program's standard fonts.
    static std::int32_t GetAmountFontId(const ItemViewSide& side) { return side.GetStandardFontId(0); }
    // Rebuilds the amount text when the item or amount changed since it was last built.
    void UpdateAmountText(ItemViewSide& side) { m_item.UpdateAmountText(side); }
    // Asks for the item's icon at the component's size (recording a new rendering as used unless the
    // item flags say otherwise): Ready once the icon has its picture, Failed when the side says the
    // item cannot be shown (then not asked again), Pending until then.
    SpriteLoad RenderItemIcon(ItemViewSide& side);

    // Bit 6: the icon comes from the renderer's icon render target.
    static constexpr std::uint8_t kIconFromTarget = 1 << 6;

    // White at the component's alpha with a near-black shadow, in the corner; over the icon.
    void DrawAmountText(DrawContext& context, std::int32_t x, std::int32_t y);

    // The draw reads the sprite record and both ids first: they lie together.
    SlicedSprite m_sprite;
    std::int32_t m_webImageId = -1;
    GraphicItem m_item;  // its item id: -1 no item
    std::unique_ptr<WebImage> m_webImage;

private:
    // DrawContent for a web image or an item icon.
    SpriteLoad DrawFetchedContent(DrawContext& context, std::int32_t x, std::int32_t y);
    // Places and draws the chosen picture.
    void DrawPicture(DrawContext& context, const SpriteImage& image, bool itemIcon, std::int32_t x, std::int32_t y);
    // DrawPicture for a mirrored, flipped, rotated, tiled or trimmed picture.
    void DrawPlacedPicture(InterfaceCanvas& canvas, const SpriteImage& image, bool mirror, bool flip,
                           std::uint32_t colour, std::int32_t x, std::int32_t y);
};

kor::shared_ptr<Component> CreateGraphic(const ComponentEnvironment& environment);
// Installs the graphic's creator for type byte 5.
void RegisterGraphicClass();

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::Graphic, 2048, true);
