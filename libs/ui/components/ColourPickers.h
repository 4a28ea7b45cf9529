#pragma once

#include "ui/components/ComponentFactory.h"
#include "ui/components/Layer.h"
#include "ui/components/Visuals.h"

#include <cstdint>

namespace kor::ui {

// A vertical bar of the 64 hues at full saturation and lightness, hue 63 at the top (content kind
// 1408 on a layer).
class HueBar final : public Layer {
public:
    using Layer::Layer;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
};

// The saturation (rows, 7 at the top) by lightness (columns, growing to the right) grid of the hue
// in the low six bits of m_colour (content kind 1409 on a layer).
class ShadeGrid final : public Layer {
public:
    using Layer::Layer;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
};

// A picture loaded on demand for the image graphic: the sprite and its size.
struct LoadedImage {
    kor::shared_ptr<graphics::Sprite> sprite;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Where the image graphic's picture comes from (the content client, the sprite-set decoder and the
// sprite cache in the program). Main thread.
class GraphicImageSource {
public:
    virtual ~GraphicImageSource() = default;
    // One attempt without waiting: Pending while the data is on its way, Failed when it cannot come
    // or the set holds no picture, Ready with the set's first picture as a sprite.
    virtual SpriteLoad LoadFirstImage(LoadedImage& out) = 0;
};

// One picture of the content store, centred on the component's width and height values (content
// kind 1339 on a graphic). Input passes through it.
class ImageGraphic final : public Component {
public:
    explicit ImageGraphic(GraphicImageSource* source);

    std::uint8_t GetType() const override { return 3; }
    std::int32_t GetContentType() const override { return 1339; }
    // Loads the picture while it has none.
    void UpdateInput() override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // The graphic's payload: a sliced sprite record whose sprite id becomes the graphic id and whose
    // colour and alpha become the component's.
    void Decode(io::ByteReader& reader, int version) override;
    std::int32_t GetGraphicId() const override { return m_graphicId; }
    void SetGraphicId(std::int32_t id) override;
    std::int64_t GetGraphicSource() const override { return m_graphicSource; }
    void SetGraphicSource(std::int64_t source) override;

    bool HasImage() const { return static_cast<bool>(m_image.sprite); }

    std::int32_t m_graphicId = -1;
    std::int64_t m_graphicSource = 0;
    bool m_changed = false;

private:
    GraphicImageSource* m_source;
    LoadedImage m_image;
};

kor::shared_ptr<Component> CreateHueBar(const ComponentEnvironment& environment);
kor::shared_ptr<Component> CreateShadeGrid(const ComponentEnvironment& environment);
void RegisterColourPickerClasses();
kor::shared_ptr<Component> CreateImageGraphic(const ComponentEnvironment& environment);
// Installs the image graphic for content kind 1339 with its picture source (null: it stays empty).
void RegisterImageGraphicClass(GraphicImageSource* source);

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::HueBar, 4, true);
KOR_OBJECT_POOL_TRAITS(kor::ui::ShadeGrid, 4, true);
KOR_OBJECT_POOL_TRAITS(kor::ui::ImageGraphic, 4, true);
