#include "PngTestFiles.h"
#include "content/kx5/PngDecoder.h"
#include "graphics/ui/sprites/DecodePng.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stb/stb_image.h>

#include <cstring>
#include <vector>

namespace kor::graphics {
namespace {

using pngfiles::PngCases;
using pngfiles::WritePng;

ByteBufferView ViewOf(const std::vector<std::uint8_t>& bytes)
{
    return ByteBufferView::Of(MakeKx5Buffer(std::span<const std::uint8_t>(bytes)));
}

// stb_image's RGBA pixels of the file (16-bit samples reduced to their high byte).
std::vector<std::uint8_t> Reference(const std::vector<std::uint8_t>& file, int& width, int& height)
{
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 4);
    EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
    if (!pixels)
        return {};
    std::vector<std::uint8_t> copy(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return copy;
}

TEST(DecodePngTest, EveryColourTypeAndDepthMatchesTheReference)
{
    for (const auto& spec : PngCases()) {
        SCOPED_TRACE(spec.name);
        const auto file = WritePng(spec);
        int width = 0;
        int height = 0;
        const auto expected = Reference(file, width, height);

        Image image;
        ByteBufferView view = ViewOf(file);
        ASSERT_TRUE(DecodePng(image, view));
        EXPECT_EQ(view.m_readPosition, file.size());
        ASSERT_EQ(image.Width(), width);
        ASSERT_EQ(image.Height(), height);
        ASSERT_EQ(image.PixelBytes(), expected.size());
        EXPECT_EQ(std::memcmp(image.Pixels(), expected.data(), expected.size()), 0);

        // The content store's entry is the same decoder.
        std::vector<std::uint8_t> direct;
        std::size_t consumed = 0;
        ASSERT_TRUE(Kx5::DecodePng(file, consumed, [&](std::uint32_t w, std::uint32_t h) {
            direct.resize(static_cast<std::size_t>(w) * h * 4);
            return direct.data();
        }));
        EXPECT_EQ(consumed, file.size());
        EXPECT_EQ(direct, expected);
    }
}

TEST(DecodePngTest, SixteenBitGreyAlphaTakesHighBytesAndInterlacedEqualsItsTwin)
{
    pngfiles::PngSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    spec.bitDepth = 16;
    spec.samples = {0x12FF, 0xAB01, 0xFE00, 0x0080};
    Image image;
    ByteBufferView view = ViewOf(WritePng(spec));
    ASSERT_TRUE(DecodePng(image, view));
    const std::uint8_t expected[8] = {0x12, 0x12, 0x12, 0xAB, 0xFE, 0xFE, 0xFE, 0x00};
    EXPECT_EQ(std::memcmp(image.Pixels(), expected, 8), 0);

    for (int colourType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE}) {
        auto cases = PngCases();
        pngfiles::PngSpec plain;
        for (auto& c : cases)
            if (c.colourType == colourType && c.bitDepth == 8 && c.paletteAlphas.empty() && !c.hasTransparentColour)
                plain = c;
        pngfiles::PngSpec twin = plain;
        twin.interlaced = true;
        Image a;
        Image b;
        ByteBufferView viewA = ViewOf(WritePng(plain));
        ByteBufferView viewB = ViewOf(WritePng(twin));
        ASSERT_TRUE(DecodePng(a, viewA));
        ASSERT_TRUE(DecodePng(b, viewB));
        ASSERT_EQ(a.PixelBytes(), b.PixelBytes());
        EXPECT_EQ(std::memcmp(a.Pixels(), b.Pixels(), a.PixelBytes()), 0) << "colour type " << colourType;
    }
}

TEST(DecodePngTest, FilesBackToBackDecodeOneAfterTheOther)
{
    const auto cases = PngCases();
    const auto first = WritePng(cases.front());
    const auto second = WritePng(cases.back());
    std::vector<std::uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    ByteBufferView view = ViewOf(both);
    Image image;
    ASSERT_TRUE(DecodePng(image, view));
    EXPECT_EQ(view.m_readPosition, first.size());
    ASSERT_TRUE(DecodePng(image, view));
    EXPECT_EQ(view.m_readPosition, both.size());
    int width = 0;
    int height = 0;
    EXPECT_EQ(std::memcmp(image.Pixels(), Reference(second, width, height).data(), image.PixelBytes()), 0);
    EXPECT_FALSE(DecodePng(image, view));
}

TEST(DecodePngTest, BrokenInputReturnsFalseWithTheImageCleared)
{
    const auto good = WritePng(PngCases().back());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}});
    cases.push_back({"empty", {}});
    for (std::size_t cut : {std::size_t{8}, std::size_t{20}, std::size_t{40}, good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
    auto badCrc = good;
    badCrc[29] ^= 0x01;  // the IHDR chunk's CRC
    cases.push_back({"bad IHDR CRC", badCrc});
    auto badData = good;
    badData[good.size() - 20] ^= 0x55;  // inside the last IDAT chunk
    cases.push_back({"bad IDAT CRC", badData});
    // A valid file past the decoder's side limit is refused before its pixels are allocated.
    pngfiles::PngSpec wide;
    wide.width = static_cast<int>(Kx5::kMaxImageSide) + 1;
    wide.height = 1;
    wide.colourType = PNG_COLOR_TYPE_GRAY;
    wide.bitDepth = 1;
    wide.samples.assign(static_cast<std::size_t>(wide.width), 1);
    cases.push_back({"wider than the limit", WritePng(wide)});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " (" << c.bytes.size() << " bytes)");
        Image image;
        ASSERT_TRUE(image.Resize(3, 3));
        ByteBufferView view = ViewOf(c.bytes);
        EXPECT_FALSE(DecodePng(image, view));
        EXPECT_EQ(image.Width(), 0);
        EXPECT_EQ(image.Height(), 0);
        EXPECT_EQ(image.Pixels(), nullptr);
        EXPECT_EQ(view.m_readPosition, 0u);
    }
}

}  // namespace
}  // namespace kor::graphics
