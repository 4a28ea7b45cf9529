#pragma once

// Pictures for drawing tests: read back what GL drew, compare it with an expected picture and, on
// a difference, write the actual, expected and difference pictures as PNG files under
// <build>/test-pictures/<suite>/ and print their paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::render::testing {

// 8-bit RGBA pixels, rows top to bottom.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgba;

    Picture() = default;
    // Filled with one colour (0xRRGGBBAA).
    Picture(std::int32_t w, std::int32_t h, std::uint32_t colour = 0);
    std::uint8_t* At(std::int32_t x, std::int32_t y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const std::uint8_t* At(std::int32_t x, std::int32_t y) const
    {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    // Sets the pixels of [x0, x1) x [y0, y1), clipped to the picture.
    void Fill(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour);
};

// GL thread: the bound read framebuffer's width x height pixels at the origin.
Picture ReadPicture(std::int32_t width, std::int32_t height);

// Every channel of every pixel within tolerance. On failure the three pictures are written for
// the running test (the difference picture shows each pixel's largest channel difference, scaled
// so that any difference is visible) and their paths are part of the message.
::testing::AssertionResult PicturesMatch(const Picture& actual, const Picture& expected, std::int32_t tolerance);

// Writes the picture as an 8-bit RGBA PNG; false when the file cannot be written.
bool WritePng(const std::string& path, const Picture& picture);

}  // namespace kor::render::testing
