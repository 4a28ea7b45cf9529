/*
 * Two canvases for testing world-map drawing. The recording one turns each drawing call into a
 * line of text, in call order, for tests to compare. The software one paints into an RGBA image in
 * memory, with every pixel going through Blend, and draws text, icons and the overview as plain
 * boxes. Both wrap tile images in the same sprite type, so a sprite made by either can be read
 * back by the software canvas.
 */
#include "game/forgeline5/maps/testing/WorldMapFakes.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace kor::game::testing {
namespace {

// A recorded tile sprite: the image it was made from.
class RecordedTileSprite final : public WorldMapTileSprite {
public:
    // Takes the image by value and moves it in, so the sprite owns its pixels and outlives the
    // caller's image.
    explicit RecordedTileSprite(WorldMapImage image) : m_image(std::move(image)) {}
    const WorldMapImage& Image() const { return m_image; }

private:
    WorldMapImage m_image;
};

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format string.
std::string FormatCanvasCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatCanvasCall(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    // Output is cut at 255 characters plus the terminating zero, so an overlong call is shortened
    // and cannot overrun the buffer.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

}  // namespace

void RecordingWorldMapCanvas::FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                       std::uint32_t colour)
{
    // Colours are padded to eight hex digits, so 0xFF is recorded as 000000ff and expected lines
    // must be written that way.
    calls.push_back(FormatCanvasCall("fill %d %d %d %d %08x", x, y, width, height, colour));
}

void RecordingWorldMapCanvas::DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                              std::int32_t thickness, std::uint32_t colour)
{
    calls.push_back(FormatCanvasCall("outline %d %d %d %d %d %08x", x, y, width, height, thickness, colour));
}

void RecordingWorldMapCanvas::DrawLine(float x0, float y0, float x1, float y1, float thickness, std::uint32_t colour)
{
    // %g drops trailing zeros and keeps six significant digits: 2.0 is recorded as 2 and 1.5 as
    // 1.5.
    calls.push_back(FormatCanvasCall("line %g %g %g %g %g %08x", x0, y0, x1, y1, thickness, colour));
}

void RecordingWorldMapCanvas::DrawPolygon(std::span<const float> points, std::span<const std::uint32_t> indices,
                                          std::uint32_t colour)
{
    // Points are x, y pairs, hence the halved count. Coordinates are added one by one, so a long
    // polygon is not cut at the limit of a single formatted piece. Indices are counted but not
    // listed.
    std::string line = FormatCanvasCall("polygon %zu %zu %08x", points.size() / 2, indices.size(), colour);
    for (const float v : points)
        line += FormatCanvasCall(" %g", v);
    calls.push_back(line);
}

std::unique_ptr<WorldMapTileSprite> RecordingWorldMapCanvas::MakeTileSprite(const WorldMapImage& image)
{
    calls.push_back(FormatCanvasCall("make tile %d", image.width));
    return std::make_unique<RecordedTileSprite>(image);
}

void RecordingWorldMapCanvas::DrawTileSprite(const WorldMapTileSprite&, std::int32_t x, std::int32_t y,
                                             std::int32_t width, std::int32_t height)
{
    // Only the placement is recorded, so the line does not tell which sprite was drawn.
    calls.push_back(FormatCanvasCall("tile %d %d %d %d", x, y, width, height));
}

void RecordingWorldMapCanvas::DrawOverviewImage(const WorldMapImage& image, std::int32_t x, std::int32_t y,
                                                std::int32_t width, std::int32_t height, float u0, float v0, float u1,
                                                float v1)
{
    calls.push_back(FormatCanvasCall("overview %dx%d %d %d %d %d %g %g %g %g", image.width, image.height, x, y, width,
                                     height, u0, v0, u1, v1));
}

void RecordingWorldMapCanvas::DrawSprite(const WorldMapSprite& sprite, std::int32_t x, std::int32_t y,
                                         std::int32_t width, std::int32_t height, std::uint32_t colour)
{
    calls.push_back(FormatCanvasCall("sprite %d %d %d %d %d %08x", sprite.id, x, y, width, height, colour));
}

WorldMapTextSize RecordingWorldMapCanvas::MeasureText(const graphics::Font&, std::string_view text, std::int32_t)
{
    // Width counts bytes, not characters, so a UTF-8 letter of two bytes measures twice charWidth.
    // The font is ignored, which keeps layouts predictable.
    return {static_cast<std::int32_t>(text.size()) * charWidth, lineHeight};
}

void RecordingWorldMapCanvas::DrawText(const graphics::Font&, std::string_view text, std::int32_t x, std::int32_t y,
                                       std::int32_t width, std::int32_t height, std::uint32_t colour,
                                       std::uint32_t shadowColour, bool centreVertically)
{
    // The explicit length is needed because a string_view need not end in a zero. Very long text
    // also pushes the position and colours out of the recorded line.
    calls.push_back(FormatCanvasCall("text \"%.*s\" %d %d %d %d %08x %08x %d", static_cast<int>(text.size()),
                                     text.data(), x, y, width, height, colour, shadowColour, centreVertically ? 1 : 0));
}

void RecordingWorldMapCanvas::Flush(bool lastOfDraw)
{
    // Flushes go into the same list as the draws, so tests can check where they fall between them.
    calls.push_back(lastOfDraw ? "flush last" : "flush");
}

std::vector<std::string> RecordingWorldMapCanvas::Calls(std::string_view prefix) const
{
    std::vector<std::string> out;
    for (const std::string& call : calls) {
        // Matches keep their call order. "flush" also finds "flush last", "tile" does not find
        // "make tile", and an empty prefix returns everything.
        if (call.compare(0, prefix.size(), prefix) == 0)
            out.push_back(call);
    }
    return out;
}

// ---- Software canvas --------------------------------------------------------------------------------

SoftwareWorldMapCanvas::SoftwareWorldMapCanvas(std::int32_t width, std::int32_t height)
{
    // The canvas starts as transparent black, so an alpha of 0 afterwards marks a pixel nothing
    // was drawn on.
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

void SoftwareWorldMapCanvas::Blend(std::int32_t x, std::int32_t y, std::uint32_t colour)
{
    // Callers may pass positions outside the image, as lines, polygons and tiles do; this check is
    // what keeps them in bounds.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return;
    std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                         static_cast<std::size_t>(x)) * 4];
    const std::uint32_t a = colour & 0xFF;
    const std::uint32_t channels[3] = {colour >> 24, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF};
    // Dividing by 255 makes alpha 255 store the colour exactly and alpha 0 keep the old channels;
    // white at alpha 128 over black gives 128.
    for (int k = 0; k < 3; ++k)
        pixel[k] = static_cast<std::uint8_t>((channels[k] * a + pixel[k] * (255 - a)) / 255);
    // The pixel becomes opaque whatever the colour's alpha, even 0.
    pixel[3] = 255;
}

void SoftwareWorldMapCanvas::FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                      std::uint32_t colour)
{
    // Clipping the loop limits first avoids visiting pixels that Blend would reject; a width or
    // height of zero or less draws nothing.
    for (std::int32_t py = std::max(y, 0); py < std::min(y + height, image.height); ++py) {
        for (std::int32_t px = std::max(x, 0); px < std::min(x + width, image.width); ++px)
            Blend(px, py, colour);
    }
}

void SoftwareWorldMapCanvas::DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                             std::int32_t thickness, std::uint32_t colour)
{
    FillRect(x, y, width, thickness, colour);
    FillRect(x, y + height - thickness, width, thickness, colour);
    // The sides leave out the rows already covered by the top and bottom bars, so a translucent
    // colour is not blended twice in the corners. A 10 by 10 box of thickness 1 gets sides 8
    // pixels high. This needs a height of at least twice the thickness.
    FillRect(x, y + thickness, thickness, height - 2 * thickness, colour);
    FillRect(x + width - thickness, y + thickness, thickness, height - 2 * thickness, colour);
}

void SoftwareWorldMapCanvas::DrawLine(float x0, float y0, float x1, float y1, float, std::uint32_t colour)
{
    // One step per pixel along the longer axis leaves no gaps. From (0, 0) to (4, 2) there are 4
    // steps and five pixels, with y at 0, 0, 1, 1, 2. The thickness is ignored.
    const float length = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
    const auto steps = static_cast<std::int32_t>(std::ceil(length));
    for (std::int32_t i = 0; i <= steps; ++i) {
        // A line of no length has zero steps; it paints one pixel and must not divide by zero.
        const float t = steps == 0 ? 0.0f : static_cast<float>(i) / static_cast<float>(steps);
        Blend(static_cast<std::int32_t>(std::floor(x0 + (x1 - x0) * t)),
              static_cast<std::int32_t>(std::floor(y0 + (y1 - y0) * t)), colour);
    }
}

void SoftwareWorldMapCanvas::DrawPolygon(std::span<const float> points, std::span<const std::uint32_t> indices,
                                         std::uint32_t colour)
{
    // Pixel centres inside each triangle (edge function test).
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        // An index names a point, not a float: index 3 reads floats 6 and 7.
        const float ax = points[indices[t] * 2], ay = points[indices[t] * 2 + 1];
        const float bx = points[indices[t + 1] * 2], by = points[indices[t + 1] * 2 + 1];
        const float cx = points[indices[t + 2] * 2], cy = points[indices[t + 2] * 2 + 1];
        // The bounding box is rounded outwards and its upper limits are exclusive, so every pixel
        // centre inside the triangle is tested.
        const auto minX = static_cast<std::int32_t>(std::floor(std::min({ax, bx, cx})));
        const auto maxX = static_cast<std::int32_t>(std::ceil(std::max({ax, bx, cx})));
        const auto minY = static_cast<std::int32_t>(std::floor(std::min({ay, by, cy})));
        const auto maxY = static_cast<std::int32_t>(std::ceil(std::max({ay, by, cy})));
        // The sign tells on which side of the line through the first two points the third one
        // lies; zero means on the line.
        const auto edge = [](float x0, float y0, float x1, float y1, float px, float py) {
            return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
        };
        for (std::int32_t py = minY; py < maxY; ++py) {
            for (std::int32_t px = minX; px < maxX; ++px) {
                const float fx = static_cast<float>(px) + 0.5f;
                const float fy = static_cast<float>(py) + 0.5f;
                const float e0 = edge(ax, ay, bx, by, fx, fy);
                const float e1 = edge(bx, by, cx, cy, fx, fy);
                const float e2 = edge(cx, cy, ax, ay, fx, fy);
                // Accepting all signs positive or all negative makes the winding irrelevant. For
                // (0, 0), (4, 0), (0, 4) the centre (0.5, 0.5) gives 2, 12 and 2, so it is inside.
                // A centre exactly on an edge shared by two triangles is blended by both.
                if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0))
                    Blend(px, py, colour);
            }
        }
    }
}

std::unique_ptr<WorldMapTileSprite> SoftwareWorldMapCanvas::MakeTileSprite(const WorldMapImage& tile)
{
    return std::make_unique<RecordedTileSprite>(tile);
}

void SoftwareWorldMapCanvas::DrawTileSprite(const WorldMapTileSprite& sprite, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height)
{
    // The cast is unchecked, so the sprite must come from one of the MakeTileSprite methods here;
    // any other type is undefined behaviour.
    const WorldMapImage& tile = static_cast<const RecordedTileSprite&>(sprite).Image();
    if (tile.IsEmpty() || width <= 0 || height <= 0)
        return;
    for (std::int32_t py = 0; py < height; ++py) {
        for (std::int32_t px = 0; px < width; ++px) {
            // Nearest-pixel scaling: a 64 pixel tile drawn 128 wide reads column 63 for px 127. As
            // px stays below width, sx stays below the tile's width.
            const std::int32_t sx = px * tile.width / width;
            const std::int32_t sy = py * tile.height / height;
            const std::uint8_t* s = &tile.pixels[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(tile.width) +
                                                  static_cast<std::size_t>(sx)) * 4];
            // The bytes are packed back with red on top and alpha lowest, the order Blend takes
            // apart, so transparent tile pixels leave the colour beneath.
            Blend(x + px, y + py, (std::uint32_t{s[0]} << 24) | (std::uint32_t{s[1]} << 16) | (std::uint32_t{s[2]} << 8) | s[3]);
        }
    }
}

void SoftwareWorldMapCanvas::DrawOverviewImage(const WorldMapImage&, std::int32_t x, std::int32_t y, std::int32_t width,
                                               std::int32_t height, float, float, float, float)
{
    // A flat grey box shows where the overview lands; the image and its texture coordinates have
    // no effect.
    FillRect(x, y, width, height, 0x808080FFu);
}

void SoftwareWorldMapCanvas::DrawSprite(const WorldMapSprite&, std::int32_t x, std::int32_t y, std::int32_t width,
                                        std::int32_t height, std::uint32_t colour)
{
    // Opaque white is swapped for green so that an untinted sprite stands out; other colours fill
    // the box as given.
    FillRect(x, y, width, height, colour == 0xFFFFFFFFu ? 0x20E020FFu : colour);
}

WorldMapTextSize SoftwareWorldMapCanvas::MeasureText(const graphics::Font&, std::string_view text, std::int32_t)
{
    // Every byte is 6 wide and a line is 10 high, so five bytes measure 30 by 10 in whatever font.
    return {static_cast<std::int32_t>(text.size()) * 6, 10};
}

void SoftwareWorldMapCanvas::DrawText(const graphics::Font&, std::string_view, std::int32_t x, std::int32_t y,
                                      std::int32_t width, std::int32_t height, std::uint32_t colour, std::uint32_t,
                                      bool)
{
    // The outline marks the box given for the text, so a picture shows layout but not wording,
    // shadow or centring.
    DrawRectOutline(x, y, width, height, 1, colour);
}

}  // namespace kor::game::testing
