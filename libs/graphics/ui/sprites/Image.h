#pragma once

#include <cstdint>

namespace kor::graphics {

// Space between an image's stored pixel rectangle and the edges of the canvas it belongs to.
struct ImageMargins {
    std::int32_t m_left = 0;
    std::int32_t m_top = 0;
    std::int32_t m_right = 0;
    std::int32_t m_bottom = 0;

    bool operator==(const ImageMargins&) const = default;
};

// A decoded bitmap: width x height pixels of 8-bit R, G, B, A, rows top to bottom, in an owned
// 16-byte aligned buffer, plus the margins that place it on its canvas. Not copyable: assignment
// moves the pixels (see operator=). One thread uses an image at a time; pixel memory comes from the
// calling thread's pools.
class Image {
public:
    Image() = default;
    // Takes every field and the pixels; the source is left empty.
    Image(Image&& other) noexcept;
    // Copies width and height; from a different image also its margins and its pixel buffer, which
    // other loses (keeping its width, height and margins: fit only to be destroyed, cleared or resized).
    Image& operator=(Image&& other) noexcept;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    const ImageMargins& Margins() const { return m_margins; }
    void SetMargins(const ImageMargins& margins) { m_margins = margins; }
    std::uint64_t PixelBytes() const { return m_pixelBytes; }
    std::uint8_t* Pixels() { return m_pixels; }
    const std::uint8_t* Pixels() const { return m_pixels; }
    // The 4 bytes of pixel (x, y); both must lie inside the image.
    std::uint8_t* PixelAt(std::int32_t x, std::int32_t y);
    const std::uint8_t* PixelAt(std::int32_t x, std::int32_t y) const;
    bool IsEmpty() const { return m_width == 0 || m_height == 0; }

    // Releases the pixels; size 0 x 0, margins 0.
    void Clear();
    // width x height zeroed pixels, margins 0, then width x height x 4 bytes copied from source when
    // given. False, with the image cleared, for a negative size, one whose byte count does not fit
    // in a signed 32-bit integer, or when no memory is obtained.
    bool Resize(std::int32_t width, std::int32_t height, const std::uint8_t* source = nullptr);
    // As Resize without a source, but the pixels are left as the pools hand them out: for a caller
    // that writes every one of them (a decoder), or clears the image when it cannot.
    bool ResizeForOverwrite(std::int32_t width, std::int32_t height);
    // A copy enlarged by border pixels on every side, cleared to 0 or repeating the edge pixels;
    // margins are kept. Empty when it cannot be sized.
    Image CopyWithBorder(std::int32_t border, bool clearBorder) const;
    // A copy one pixel larger on every side in which each transparent pixel touching a visible one
    // (4-neighbourhood) takes colour (0xRRGGBBAA). Empty when it cannot be sized.
    Image AddOutline(std::uint32_t colour) const;
    // Nearest-neighbour enlargement in place by a whole factor of 1 or more; margins scale too.
    // False, with the image unchanged, when the factor is below 1 or the result cannot be sized.
    bool ScaleUp(std::int32_t factor);

private:
    void ReleasePixels();

    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    ImageMargins m_margins;
    std::uint64_t m_pixelBytes = 0;
    std::uint8_t* m_pixels = nullptr;
};

}  // namespace kor::graphics
