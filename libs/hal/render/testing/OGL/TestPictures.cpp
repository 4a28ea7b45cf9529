/*
 * Compares drawn pictures with expected ones and leaves PNG files behind when they differ.
 * Pictures hold RGBA bytes with the top row first; ReadPicture turns GL's rows round to fit that.
 * PicturesMatch gathers the differences in a third picture while comparing, and only on a mismatch
 * writes all three, in a folder for the suite under names taken from the running test.
 */
#include "hal/render/testing/OGL/TestPictures.h"

#include <GL/glew.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#ifndef KOR_TEST_PICTURE_DIR
// Relative to the working directory of the test run, unless the build defines another folder.
#define KOR_TEST_PICTURE_DIR "test-pictures"
#endif

namespace kor::render::testing {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Parameterised tests have slashes in their names, which would act as folders in a path: "Draws/3"
// becomes "Draws_3".
std::string SafeName(std::string name)
{
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ' ')
            c = '_';
    }
    return name;
}

}  // namespace

Picture::Picture(std::int32_t w, std::int32_t h, std::uint32_t colour) : width(w), height(h)
{
    // Four bytes a pixel, so 2 x 3 takes 24. The cast comes first so that the product is worked
    // out in size_t.
    rgba.resize(static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0) * 4);
    Fill(0, 0, w, h, colour);
}

// x1 and y1 are exclusive, and the rectangle is clipped to the picture: x from -2 to 3 paints
// columns 0 to 2. A reversed rectangle paints nothing. colour has red in its top byte and alpha in
// its lowest, so 0xFF000080 is stored as 255, 0, 0, 128.
void Picture::Fill(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour)
{
    x0 = std::clamp(x0, 0, width);
    x1 = std::clamp(x1, 0, width);
    y0 = std::clamp(y0, 0, height);
    y1 = std::clamp(y1, 0, height);
    for (std::int32_t y = y0; y < y1; ++y) {
        for (std::int32_t x = x0; x < x1; ++x) {
            std::uint8_t* p = At(x, y);
            p[0] = static_cast<std::uint8_t>(colour >> 24);
            p[1] = static_cast<std::uint8_t>(colour >> 16);
            p[2] = static_cast<std::uint8_t>(colour >> 8);
            p[3] = static_cast<std::uint8_t>(colour);
        }
    }
}

Picture ReadPicture(std::int32_t width, std::int32_t height)
{
    Picture picture(width, height);
    std::vector<std::uint8_t> rows(picture.rgba.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL's rows run bottom to top.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // With a height of 4, row 0 of the picture comes from GL's row 3, and row 3 from GL's row 0.
    for (std::int32_t y = 0; y < height; ++y)
        std::copy_n(&rows[(height - 1 - y) * stride], stride, &picture.rgba[y * stride]);
    return picture;
}

// False when the file cannot be opened or libpng reports an error. The folder must exist already.
// The file is closed on every return by its owner.
bool WritePng(const std::string& path, const Picture& picture)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this setjmp, which then returns non-zero and leads
    // to the clean-up, so it must stand before the writing calls.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::int32_t y = 0; y < picture.height; ++y)
        png_write_row(png, picture.At(0, y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

::testing::AssertionResult PicturesMatch(const Picture& actual, const Picture& expected, std::int32_t tolerance)
{
    // Checked first because the loops use the same coordinates in both pictures. No files are
    // written for this failure.
    if (actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure() << "picture sizes differ: " << actual.width << "x" << actual.height
                                             << " against " << expected.width << "x" << expected.height;
    Picture diff(actual.width, actual.height, 0x000000FF);
    std::int32_t worst = 0;
    std::int32_t wrongPixels = 0;
    std::int32_t firstX = -1, firstY = -1;
    for (std::int32_t y = 0; y < actual.height; ++y) {
        for (std::int32_t x = 0; x < actual.width; ++x) {
            std::int32_t largest = 0;
            // A pixel's difference is that of its worst channel, alpha included; channels are not
            // added up.
            for (int c = 0; c < 4; ++c)
                largest = std::max(largest, std::abs(actual.At(x, y)[c] - expected.At(x, y)[c]));
            worst = std::max(worst, largest);
            if (largest > tolerance) {
                if (wrongPixels++ == 0) {
                    firstX = x;
                    firstY = y;
                }
                // Marks the pixel in red, brighter the further it is off. The base of 64 keeps
                // small differences visible: 3 gives 76, and from 48 on the value stays at 255.
                const std::uint8_t shown = static_cast<std::uint8_t>(std::min(255, 64 + largest * 4));
                diff.At(x, y)[0] = shown;
            }
        }
    }
    if (wrongPixels == 0)
        return ::testing::AssertionSuccess();

    // Null when no test is running, hence the fallback names.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string suite = SafeName(test ? test->test_suite_name() : "unknown");
    const std::string name = SafeName(test ? test->name() : "unknown");
    const std::filesystem::path folder = std::filesystem::path(KOR_TEST_PICTURE_DIR) / suite;
    std::error_code error;
    // The error_code form does not throw. If the folder cannot be made, the writes fail and their
    // paths are missing from the message, but the mismatch is still reported.
    std::filesystem::create_directories(folder, error);
    // The same test always gets the same base name, so a later failure overwrites its earlier
    // pictures.
    const std::string base = (folder / name).string();
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    const std::uint8_t* a = actual.At(firstX, firstY);
    const std::uint8_t* e = expected.At(firstX, firstY);
    result << wrongPixels << " pixels differ by more than " << tolerance << " (largest " << worst << "); first at ("
           << firstX << ", " << firstY << "): " << int(a[0]) << "," << int(a[1]) << "," << int(a[2]) << ","
           << int(a[3]) << " against " << int(e[0]) << "," << int(e[1]) << "," << int(e[2]) << "," << int(e[3]);
    // The first entry spells out the pair type, from which the type of the whole list is deduced.
    for (const auto& [suffix, picture] :
         {std::pair<const char*, const Picture*>{"-actual.png", &actual}, {"-expected.png", &expected},
          {"-diff.png", &diff}}) {
        const std::string path = base + suffix;
        if (WritePng(path, *picture))
            result << "\n  wrote " << path;
    }
    return result;
}

}  // namespace kor::render::testing
