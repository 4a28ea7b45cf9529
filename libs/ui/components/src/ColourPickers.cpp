/*
 * Draws a bar of 64 hues and a grid of 8 by 128 shades of one hue from filled rectangles, and
 * shows an image fetched from a source. The pickers pack a colour with hue in bits 10 to 15 and
 * two shade parts in bits 7 to 9 and 0 to 6, and look it up in the palette table. The image
 * component asks its source on each update until a sprite arrives, and Draw paints nothing before
 * that.
 */
#include "ui/components/ColourPickers.h"

#include "core/math/Colour.h"
#include "core/ObjectPool.h"
#include "ui/components/DrawContext.h"

namespace kor::ui {
namespace {

// The creating function receives only the environment, so the source reaches it through this
// pointer. It is not owned and must outlive the components that use it.
GraphicImageSource* g_imageSource = nullptr;

// The table colour of a packed HSL value as 0xRRGGBBAA, opaque.
std::uint32_t PickerColour(std::uint32_t packed)
{
    // Moves the colour up by one byte and fills in full alpha: 0x123456 becomes 0x123456ff.
    return (math::BuildColourPaletteHsv()[packed & 0xffff] & 0xffffffu) << 8 | 0xffu;
}

// part * size >> shift without overflow for any size.
std::int32_t Portion(std::int32_t part, std::int32_t size, int shift)
{
    // Part 63 of size 100 with shift 6 is 6300 >> 6 = 98.
    return static_cast<std::int32_t>(std::int64_t{part} * size >> shift);
}

}  // namespace

void HueBar::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    if (!context || !context->canvas)
        return;
    // One pixel more than the rounded-down band height, so that rounding leaves no gaps between
    // bands.
    const std::int32_t rows = (m_height >> 6) + 1;
    for (std::int32_t hue = 63; hue >= 0; --hue)
        context->canvas->FillRect(x, y + Portion(63 - hue, m_height, 6), m_width, rows,
                                  PickerColour(static_cast<std::uint32_t>(hue) << 10 | 0x3ffu), 1);
}

void ShadeGrid::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    if (!context || !context->canvas)
        return;
    // Here m_colour carries a hue in its low six bits, not an RGB colour.
    const std::uint32_t hue = m_colour & 0x3fu;
    const std::int32_t cellWidth = (m_width >> 7) + 1;
    const std::int32_t cellHeight = (m_height >> 3) + 1;
    for (std::int32_t s = 7; s >= 0; --s) {
        for (std::int32_t l = 127; l >= 0; --l) {
            const std::uint32_t packed = hue << 10 | static_cast<std::uint32_t>(s) << 7 | static_cast<std::uint32_t>(l);
            context->canvas->FillRect(x + Portion(l, m_width, 7), y + Portion(7 - s, m_height, 3), cellWidth, cellHeight,
                                      PickerColour(packed), 1);
        }
    }
}

ImageGraphic::ImageGraphic(GraphicImageSource* source) : m_source(source)
{
    m_flags |= kFlagPassThrough;
}

void ImageGraphic::Decode(io::ByteReader& reader, int version)
{
    SlicedSprite record;
    record.Decode(reader, version);
    m_graphicId = record.spriteId;
    m_colour = record.tint;
    m_alpha = record.alpha;
}

void ImageGraphic::SetGraphicId(std::int32_t id)
{
    if (id != m_graphicId) {
        m_graphicId = id;
        m_changed = true;
    }
}

void ImageGraphic::SetGraphicSource(std::int64_t source)
{
    if (source != m_graphicSource) {
        m_graphicSource = source;
        m_changed = true;
    }
}

void ImageGraphic::UpdateInput()
{
    if (m_image.sprite || !m_source)
        return;
    LoadedImage loaded;
    // Any other outcome leaves m_image empty, so the next update asks again.
    if (m_source->LoadFirstImage(loaded) == SpriteLoad::Ready && loaded.sprite)
        m_image = std::move(loaded);
}

void ImageGraphic::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float)
{
    if (!m_image.sprite || !context || !context->canvas || !context->sprites)
        return;
    SpriteTexture texture;
    float rect[4];
    if (!context->sprites->GetSpriteImage(m_image.sprite, texture, rect) || !texture.handle)
        return;
    // Centres the image on the component's box: an image 100 wide over a width of 60 starts 20 to
    // the left.
    const std::int32_t left = x - (m_image.width - m_widthValue) / 2;
    const std::int32_t top = y - (m_image.height - m_heightValue) / 2;
    // rect holds a corner and a size, while the canvas takes two corners, hence the sums.
    context->canvas->DrawStretched(static_cast<float>(left), static_cast<float>(top),
                                   static_cast<float>(m_image.width), static_cast<float>(m_image.height),
                                   m_colour << 8 | m_alpha, rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3],
                                   texture, 0.0f, 0.0f, 0.0f);
}

kor::shared_ptr<Component> CreateHueBar(const ComponentEnvironment& environment)
{
    return ObjectPool<HueBar>::MakeShared(environment.layoutHost);
}

kor::shared_ptr<Component> CreateShadeGrid(const ComponentEnvironment& environment)
{
    return ObjectPool<ShadeGrid>::MakeShared(environment.layoutHost);
}

kor::shared_ptr<Component> CreateImageGraphic(const ComponentEnvironment&)
{
    return ObjectPool<ImageGraphic>::MakeShared(g_imageSource);
}

void RegisterImageGraphicClass(GraphicImageSource* source)
{
    // Set before the class is registered, so no component is created through the factory with the
    // old source.
    g_imageSource = source;
    RegisterContentKindClass(1339, &CreateImageGraphic);
}

void RegisterColourPickerClasses()
{
    RegisterContentKindClass(1408, &CreateHueBar);
    RegisterContentKindClass(1409, &CreateShadeGrid);
}

}  // namespace kor::ui
