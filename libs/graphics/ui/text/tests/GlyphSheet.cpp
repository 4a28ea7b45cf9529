/*
 * Saves rasterised glyph sheets as pictures and compares them with reference files in tests. Both
 * paths first copy the sheet into the picture type of the render test helpers, which do the
 * writing and the pixel comparison. A reference that cannot be used is reported with the sheet
 * written out.
 */
#include "graphics/ui/text/tests/GlyphSheet.h"

#include "content/kx5/ByteBufferView.h"
#include "graphics/ui/sprites/DecodePng.h"
#include "hal/render/testing/OGL/TestPictures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

namespace kor::graphics::testing {
namespace {

// Copies four bytes per pixel, addressing both sides by x and y, so neither needs the other's row
// layout.
render::testing::Picture PictureOfSheet(const Image& sheet)
{
    render::testing::Picture picture(sheet.Width(), sheet.Height());
    for (std::int32_t y = 0; y < sheet.Height(); ++y) {
        for (std::int32_t x = 0; x < sheet.Width(); ++x)
            std::copy_n(sheet.PixelAt(x, y), 4, picture.At(x, y));
    }
    return picture;
}

}  // namespace

std::string WriteGlyphSheet(const Image& sheet, const std::string& name)
{
    // This is null when no test is running; folder and file name then fall back to "unknown".
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder = std::filesystem::path("test-pictures") / (test ? test->test_suite_name() : "unknown");
    // The error code overload reports failure without throwing. If the folder is missing, writing
    // the file fails and the path comes back empty.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = (folder / ((test ? std::string(test->name()) : "unknown") + "-" + name + ".png")).string();
    return render::testing::WritePng(path, PictureOfSheet(sheet)) ? path : std::string();
}

::testing::AssertionResult GlyphSheetMatches(const Image& sheet, const std::string& referencePath)
{
    std::ifstream in(referencePath, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Image reference;
    ByteBufferView view = ByteBufferView::Of(MakeKx5Buffer(std::span<const std::uint8_t>(bytes)));
    // The order matters: an absent file reads as no bytes and is caught before decoding, and the
    // sizes are compared once the decoding has filled the reference.
    if (bytes.empty() || !DecodePng(reference, view) || reference.Width() != sheet.Width() ||
        reference.Height() != sheet.Height()) {
        return ::testing::AssertionFailure() << "the glyph sheet (" << sheet.Width() << "x" << sheet.Height()
                                             << ") does not match " << referencePath << " (" << reference.Width()
                                             << "x" << reference.Height() << ")\n  wrote "
                                             << WriteGlyphSheet(sheet, "sheet");
    }
    return render::testing::PicturesMatch(PictureOfSheet(sheet), PictureOfSheet(reference), 0);
}

}  // namespace kor::graphics::testing
