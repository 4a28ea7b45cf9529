/*
 * Holds one RGBA picture in a pool block, together with its margins, and builds the bordered,
 * outlined and enlarged versions of it. Pixel blocks come from ResizeForOverwrite, which drops the
 * old contents first, and go back through ReleasePixels. A picture with zero area can keep its
 * width and height without a block, so m_pixels may be null in a valid image. The derived pictures
 * are built in a second image, so a failure there leaves the source as it was.
 */
#include "graphics/ui/sprites/Image.h"

#include "heap/Memory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace kor::graphics {
namespace {

constexpr std::size_t kPixelAlignment = 16;

// width x height x 4 when it fits in a signed 32-bit integer, else -1.
std::int64_t ImageByteCount(std::int64_t width, std::int64_t height)
{
    // The limit is on bytes, not pixels: 23170 x 23170 gives 2147395600 and fits, while 23171 x
    // 23171 gives 2147580964 and is turned down. Zero is a valid count, so callers test for a
    // negative result.
    if (width < 0 || height < 0)
        return -1;
    const std::int64_t count = width * height * 4;
    return count > std::numeric_limits<std::int32_t>::max() ? -1 : count;
}

}  // namespace

// Takes over the block and empties the source, so that one destructor alone frees it.
Image::Image(Image&& other) noexcept
    : m_width(other.m_width), m_height(other.m_height), m_margins(other.m_margins),
      m_pixelBytes(other.m_pixelBytes), m_pixels(other.m_pixels)
{
    other.m_width = 0;
    other.m_height = 0;
    other.m_margins = {};
    other.m_pixelBytes = 0;
    other.m_pixels = nullptr;
}

Image& Image::operator=(Image&& other) noexcept
{
    // Without this check a self-move would free its own pixels and then take over the null pointer
    // left behind.
    if (&other == this)
        return *this;
    m_width = other.m_width;
    m_height = other.m_height;
    m_margins = other.m_margins;
    ReleasePixels();
    m_pixels = other.m_pixels;
    m_pixelBytes = other.m_pixelBytes;
    other.m_pixels = nullptr;
    other.m_pixelBytes = 0;
    return *this;
}

Image::~Image()
{
    ReleasePixels();
}

// Leaves the width, height and margins alone; a caller that keeps the image must set them itself,
// as Clear does.
void Image::ReleasePixels()
{
    memory::Free(m_pixels);
    m_pixels = nullptr;
    m_pixelBytes = 0;
}

// There is no range check: the point must lie inside the image and a block must exist. In an image
// 10 wide, (3, 2) is at byte (2 * 10 + 3) * 4 = 92.
std::uint8_t* Image::PixelAt(std::int32_t x, std::int32_t y)
{
    return m_pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + x) * 4;
}

const std::uint8_t* Image::PixelAt(std::int32_t x, std::int32_t y) const
{
    return m_pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + x) * 4;
}

void Image::Clear()
{
    ReleasePixels();
    m_width = 0;
    m_height = 0;
    m_margins = {};
}

// The source must hold width x height x 4 packed bytes and must not point into this image, whose
// block is freed before the copy. A null source gives transparent black.
bool Image::Resize(std::int32_t width, std::int32_t height, const std::uint8_t* source)
{
    if (!ResizeForOverwrite(width, height))
        return false;
    if (source)
        std::memcpy(m_pixels, source, static_cast<std::size_t>(m_pixelBytes));
    else if (m_pixelBytes != 0)
        std::memset(m_pixels, 0, static_cast<std::size_t>(m_pixelBytes));
    return true;
}

// The caller must write every pixel, as nothing is filled in here. The old picture goes first, so
// a failure leaves an empty 0 x 0 image, not the former contents.
bool Image::ResizeForOverwrite(std::int32_t width, std::int32_t height)
{
    Clear();
    const std::int64_t count = ImageByteCount(width, height);
    if (count < 0)
        return false;
    if (count != 0) {
        auto* pixels = static_cast<std::uint8_t*>(memory::PoolAllocate(static_cast<std::size_t>(count), kPixelAlignment));
        if (!pixels)
            return false;
        m_pixels = pixels;
        m_pixelBytes = static_cast<std::uint64_t>(count);
    }
    // The size is stored last, so a failed allocation cannot leave dimensions that promise pixels.
    m_width = width;
    m_height = height;
    return true;
}

Image Image::CopyWithBorder(std::int32_t border, bool clearBorder) const
{
    Image out;
    border = std::max(border, 0);
    const std::int64_t outWidth = std::int64_t{m_width} + 2 * std::int64_t{border};
    const std::int64_t outHeight = std::int64_t{m_height} + 2 * std::int64_t{border};
    if (ImageByteCount(outWidth, outHeight) < 0 ||
        !out.Resize(static_cast<std::int32_t>(outWidth), static_cast<std::int32_t>(outHeight)))
        return Image{};
    // The margins are copied as they are and do not count the added border.
    out.m_margins = m_margins;
    if (m_width == 0 || m_height == 0 || !m_pixels)
        return out;
    const std::size_t rowBytes = static_cast<std::size_t>(m_width) * 4;
    for (std::int32_t y = 0; y < m_height; ++y)
        std::memcpy(out.PixelAt(border, y + border), PixelAt(0, y), rowBytes);
    if (border == 0 || clearBorder)
        return out;
    // Each border pixel copies the nearest content pixel, corners included. With a width of 4 and
    // a border of 1, output column 0 clamps -1 to source column 0, and output column 5 clamps 4 to
    // source column 3.
    for (std::int32_t y = 0; y < out.m_height; ++y) {
        const std::int32_t sourceY = std::clamp(y - border, 0, m_height - 1);
        for (std::int32_t x = 0; x < out.m_width; ++x) {
            if (x >= border && x < border + m_width && y >= border && y < border + m_height)
                continue;
            const std::int32_t sourceX = std::clamp(x - border, 0, m_width - 1);
            std::memcpy(out.PixelAt(x, y), PixelAt(sourceX, sourceY), 4);
        }
    }
    return out;
}

// The result is two pixels wider and higher, so the outline also fits around content that reaches
// the edge. The colour has red in its top byte and alpha in its lowest: 0xFF0000FF is opaque red.
Image Image::AddOutline(std::uint32_t colour) const
{
    Image out = CopyWithBorder(1, true);
    if (out.m_pixelBytes == 0)
        return out;
    // Alpha is tested on a copy: a pixel painted in this pass would otherwise count as content for
    // its neighbours, and the outline would spread.
    const std::vector<std::uint8_t> snapshot(out.m_pixels, out.m_pixels + out.m_pixelBytes);
    const std::int32_t w = out.m_width;
    const std::int32_t h = out.m_height;
    auto alphaAt = [&](std::int32_t x, std::int32_t y) {
        return snapshot[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 4 + 3];
    };
    const std::uint8_t paint[4] = {static_cast<std::uint8_t>(colour >> 24), static_cast<std::uint8_t>(colour >> 16),
                                   static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour)};
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            if (alphaAt(x, y) != 0)
                continue;
            // Only the four direct neighbours count, so a pixel that meets the content at a corner
            // stays clear.
            const bool touches = (x > 0 && alphaAt(x - 1, y) != 0) || (y > 0 && alphaAt(x, y - 1) != 0) ||
                                 (x + 1 < w && alphaAt(x + 1, y) != 0) || (y + 1 < h && alphaAt(x, y + 1) != 0);
            if (touches)
                std::memcpy(out.PixelAt(x, y), paint, 4);
        }
    }
    return out;
}

bool Image::ScaleUp(std::int32_t factor)
{
    if (factor < 1)
        return false;
    if (factor == 1)
        return true;
    const std::int64_t outWidth = std::int64_t{m_width} * factor;
    const std::int64_t outHeight = std::int64_t{m_height} * factor;
    Image scaled;
    if (ImageByteCount(outWidth, outHeight) < 0 ||
        !scaled.Resize(static_cast<std::int32_t>(outWidth), static_cast<std::int32_t>(outHeight)))
        return false;
    for (std::int32_t y = 0; y < m_height; ++y)
        for (std::int32_t x = 0; x < m_width; ++x)
            for (std::int32_t dy = 0; dy < factor; ++dy)
                for (std::int32_t dx = 0; dx < factor; ++dx)
                    std::memcpy(scaled.PixelAt(x * factor + dx, y * factor + dy), PixelAt(x, y), 4);
    // Margins come from content: scale them without overflowing.
    auto scale = [factor](std::int32_t margin) { return static_cast<std::int32_t>(std::int64_t{margin} * factor); };
    // Worked out before the move below, which replaces m_margins with the empty margins of the
    // scaled image.
    const ImageMargins margins{scale(m_margins.m_left), scale(m_margins.m_top), scale(m_margins.m_right),
                               scale(m_margins.m_bottom)};
    *this = std::move(scaled);
    m_margins = margins;
    return true;
}

}  // namespace kor::graphics
