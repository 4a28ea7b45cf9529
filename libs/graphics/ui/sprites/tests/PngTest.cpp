/*
 * Checks PNG decoding through two entries: one fills an Image from a view, the other asks a
 * callback for the memory to write to. Valid files from the shared cases are compared with
 * stb_image, and invalid ones are made by damaging a good file or by assembling chunks by hand.
 * The view's read position matters throughout: it must stop just past a decoded file, and stay at
 * 0 when the first decode fails.
 */
#include "PngTestFiles.h"
#include "content/kx5/PngDecoder.h"
#include "graphics/ui/sprites/DecodePng.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stb/stb_image.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace kor::graphics {
namespace {

using pngfiles::PngCases;
using pngfiles::WritePng;

// Some callers pass a temporary, so the view must not point into bytes once this returns.
ByteBufferView ViewOf(const std::vector<std::uint8_t>& bytes)
{
    return ByteBufferView::Of(MakeKx5Buffer(std::span<const std::uint8_t>(bytes)));
}

// stb_image's RGBA pixels of the file (16-bit samples reduced to their high byte).
std::vector<std::uint8_t> Reference(const std::vector<std::uint8_t>& file, int& width, int& height)
{
    // Receives the file's own channel count; the 4 passed below makes stb_image return RGBA
    // whatever that count is.
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 4);
    EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
    // The expectation above does not end the function, so a null result has to leave before it is
    // read.
    if (!pixels)
        return {};
    // The pixels belong to stb_image and must go back through stbi_image_free, hence the copy
    // first.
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
        // The whole file is consumed, closing chunk included, so that another file may follow
        // directly.
        EXPECT_EQ(view.m_readPosition, file.size());
        ASSERT_EQ(image.Width(), width);
        ASSERT_EQ(image.Height(), height);
        // Equal sizes are required first, which keeps the memcmp within both buffers.
        ASSERT_EQ(image.PixelBytes(), expected.size());
        EXPECT_EQ(std::memcmp(image.Pixels(), expected.data(), expected.size()), 0);

        // The content store's entry is the same decoder.
        std::vector<std::uint8_t> direct;
        std::size_t consumed = 0;
        // The decoder writes into the memory this callback returns, so direct must not be resized
        // again until the call ends.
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
    // Two pixels of grey and alpha. The low byte is cut off, not rounded: 0x12FF gives 0x12, where
    // rounding to 8 bits would give 0x13. Grey is then repeated in red, green and blue.
    spec.samples = {0x12FF, 0xAB01, 0xFE00, 0x0080};
    Image image;
    ByteBufferView view = ViewOf(WritePng(spec));
    ASSERT_TRUE(DecodePng(image, view));
    const std::uint8_t expected[8] = {0x12, 0x12, 0x12, 0xAB, 0xFE, 0xFE, 0xFE, 0x00};
    EXPECT_EQ(std::memcmp(image.Pixels(), expected, 8), 0);

    for (int colourType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE}) {
        auto cases = PngCases();
        pngfiles::PngSpec plain;
        // The last 8-bit case of this colour type without any transparency is the one kept.
        for (auto& c : cases)
            if (c.colourType == colourType && c.bitDepth == 8 && c.paletteAlphas.empty() && !c.hasTransparentColour)
                plain = c;
        // Differs from plain only in its interlacing, so both files carry the same samples and
        // must decode to equal pixels.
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
    // Starts where the first call stopped and reuses the image, so the second picture must replace
    // the first one.
    ASSERT_TRUE(DecodePng(image, view));
    EXPECT_EQ(view.m_readPosition, both.size());
    int width = 0;
    int height = 0;
    EXPECT_EQ(std::memcmp(image.Pixels(), Reference(second, width, height).data(), image.PixelBytes()), 0);
    // The view is at its end, so there is nothing left to decode.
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
    // A cut at 8 leaves just the signature, 20 ends inside the IHDR data, 40 ends inside the
    // header of the chunk after IHDR, and the last one lacks a single byte of the closing CRC.
    for (std::size_t cut : {std::size_t{8}, std::size_t{20}, std::size_t{40}, good.size() / 2, good.size() - 1})
        cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
    auto badCrc = good;
    // The signature takes 8 bytes, the chunk's length and type 4 each and its data 13, which puts
    // the CRC at offset 29.
    badCrc[29] ^= 0x01;  // the IHDR chunk's CRC
    cases.push_back({"bad IHDR CRC", badCrc});
    auto badData = good;
    // The IEND chunk takes the last 12 bytes and the IDAT CRC the 4 before them, so this hits the
    // fourth-last data byte.
    badData[good.size() - 20] ^= 0x55;  // inside the last IDAT chunk
    cases.push_back({"bad IDAT CRC", badData});
    // A valid file past the decoder's side limit is refused before its pixels are allocated.
    pngfiles::PngSpec wide;
    // One pixel too wide; a single row of 1-bit samples keeps the file small all the same.
    wide.width = static_cast<int>(Kx5::kMaxImageSide) + 1;
    wide.height = 1;
    wide.colourType = PNG_COLOR_TYPE_GRAY;
    wide.bitDepth = 1;
    wide.samples.assign(static_cast<std::size_t>(wide.width), 1);
    cases.push_back({"wider than the limit", WritePng(wide)});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " (" << c.bytes.size() << " bytes)");
        Image image;
        // Gives the image a size and pixels first, so the checks below show that a failed decode
        // removes them.
        ASSERT_TRUE(image.Resize(3, 3));
        ByteBufferView view = ViewOf(c.bytes);
        EXPECT_FALSE(DecodePng(image, view));
        EXPECT_EQ(image.Width(), 0);
        EXPECT_EQ(image.Height(), 0);
        EXPECT_EQ(image.Pixels(), nullptr);
        // A failed decode must not consume any input.
        EXPECT_EQ(view.m_readPosition, 0u);
    }
}

// Writes a chunk as PNG lays it out: big-endian data length, four type letters, data, then a CRC.
// The type must have at least four characters.
void AppendChunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& data)
{
    const auto put32 = [&file](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    // The CRC covers type and data but not the length, so its start is remembered here and it runs
    // over data.size() + 4 bytes.
    const std::size_t typeAt = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    put32(static_cast<std::uint32_t>(crc32(0, file.data() + typeAt, static_cast<uInt>(data.size() + 4))));
}

// A well-formed file whose header declares width x height RGBA pixels (interlaced when asked) and
// whose one IDAT chunk holds the zlib stream of rawBytes zero bytes: 69 bytes in all for 4.
std::vector<std::uint8_t> DeclaringPng(std::uint32_t width, std::uint32_t height, bool interlaced,
                                       std::size_t rawBytes = 4)
{
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<std::uint8_t>(value >> shift));
    // After the size come bit depth 8, the colour type, compression method 0, filter method 0 and
    // the interlace method, where 1 means Adam7.
    header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    AppendChunk(file, "IHDR", header);
    const std::vector<std::uint8_t> zeros(rawBytes, 0);
    // compressBound gives the worst-case length, so compress2 cannot run out of room. streamSize
    // goes in as the capacity and comes back as the real length, to which the buffer is then cut.
    std::vector<std::uint8_t> stream(compressBound(static_cast<uLong>(rawBytes)));
    uLongf streamSize = static_cast<uLongf>(stream.size());
    EXPECT_EQ(compress2(stream.data(), &streamSize, zeros.data(), static_cast<uLong>(rawBytes), 9), Z_OK);
    stream.resize(streamSize);
    AppendChunk(file, "IDAT", stream);
    AppendChunk(file, "IEND", {});
    return file;
}

// A header may declare any size: a file that declares more pixels than its data could inflate to is
// refused before its pixels are asked for, however large the declared image.
TEST(DecodePngTest, DeclaredSizeBeyondItsDataIsRefusedBeforeAnyPixelIsAllocated)
{
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        const std::vector<std::uint8_t> file = DeclaringPng(Kx5::kMaxImageSide, Kx5::kMaxImageSide, interlaced);
        // 8 bytes of signature, 25 of IHDR, 24 of IDAT around a 12-byte stream and 12 of IEND make
        // 69.
        ASSERT_EQ(file.size(), 69u);
        std::uint32_t asked = 0;
        std::size_t consumed = 0;
        // Counts how often pixels are asked for; a count of 0 afterwards shows that the refusal
        // came before that step.
        EXPECT_FALSE(Kx5::DecodePng(file, consumed, [&asked](std::uint32_t, std::uint32_t) {
            ++asked;
            return static_cast<std::uint8_t*>(nullptr);
        }));
        EXPECT_EQ(asked, 0u);

        Image image;
        ByteBufferView view = ViewOf(file);
        EXPECT_FALSE(DecodePng(image, view));
        EXPECT_EQ(image.Pixels(), nullptr);
        EXPECT_EQ(view.m_readPosition, 0u);
    }
    // Such a stream carries a 1 x 1 image (one filter byte and four samples).
    std::size_t consumed = 0;
    // Starts as ones, so the zeros checked below can only have come from the decoder.
    std::uint8_t pixel[4] = {1, 1, 1, 1};
    EXPECT_TRUE(Kx5::DecodePng(DeclaringPng(1, 1, false, 5), consumed, [&pixel](std::uint32_t, std::uint32_t) {
        return pixel;
    }));
    EXPECT_EQ(std::memcmp(pixel, "\0\0\0\0", 4), 0);
}

// The bound does not refuse what deflate really makes of the most compressible rows, and a caller's
// side budget refuses a larger picture before its pixels are allocated.
TEST(DecodePngTest, CompressibleFilesDecodeAndTheCallersSideBudgetHolds)
{
    pngfiles::PngSpec blank;
    blank.width = 1024;
    blank.height = 1024;
    blank.colourType = PNG_COLOR_TYPE_GRAY;
    blank.bitDepth = 1;
    blank.samples.assign(static_cast<std::size_t>(blank.width) * blank.height, 0);
    // The check that follows compares 1024 * 129 = 132,096 raw bytes with 500 times the file size,
    // so the file may have at most 264 bytes.
    const auto file = WritePng(blank);
    // Rows of a filter byte and 128 sample bytes each.
    ASSERT_GT(1024u * 129u, file.size() * 500u) << "the file is not compressed near deflate's limit";
    // The budget is inclusive: a side of 1024 passes with 1024 and is refused with 1023, which
    // leaves the image's width at 0.
    for (const std::int32_t budget : {1024, 1023}) {
        SCOPED_TRACE(budget);
        Image image;
        ByteBufferView view = ViewOf(file);
        EXPECT_EQ(DecodePng(image, view, budget), budget == 1024);
        EXPECT_EQ(image.Width(), budget == 1024 ? 1024 : 0);
        if (budget == 1024) {
            ASSERT_NE(image.Pixels(), nullptr);
            // A grey sample of 0 becomes black, and a file without transparency gets full alpha.
            EXPECT_EQ(image.PixelAt(1023, 1023)[0], 0);
            EXPECT_EQ(image.PixelAt(1023, 1023)[3], 0xFF);
        }
    }
}

}  // namespace
}  // namespace kor::graphics
