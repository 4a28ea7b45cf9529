/*
 * Feeds well-formed and damaged byte arrays to the three decoding steps and compares the results
 * with expected bytes. Containers are unpacked, multi-file groups are laid out anew so that
 * ExtractFile can cut out single files, and groups of PNG images become RGBA pixels. Many bad
 * inputs are valid encodings with a few bytes changed at fixed offsets, so those offsets must
 * follow the layout the encoders write. A failed unpacking or relayout must leave its output
 * empty, while a failed image conversion may keep the images that came before the bad one.
 */
#include "content/kx5/Kx5Container.h"

#include "content/testing/SyntheticContent.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

namespace {

using kor::ByteBuffer;
using kor::Kx5Group;
using kor::content::testing::Bytes;
using kor::content::testing::EncodeContainer;
using kor::content::testing::EncodeMultiFileGroup;
using kor::content::testing::EncodePng;
using kor::content::testing::IndexedMultiFileGroup;
using kor::content::testing::MakeImageGroup;
using kor::content::testing::PatternBytes;
using kor::content::testing::PngForm;
namespace Kx5 = kor::Kx5;

Bytes ToBytes(const ByteBuffer& buffer)
{
    // The iterators do not convert to bytes, so the braces pick the range constructor and not a
    // list of two elements.
    return {buffer.begin(), buffer.end()};
}

// Overwrites four bytes in place, highest first: 4001 (0xFA1) becomes 00 00 0F A1. There is no
// bounds check, so at + 4 must not exceed the size.
void SetBigEndian32(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

TEST(ContainerTest, EveryCompressionTypeRoundTrips)
{
    for (std::size_t size : {0u, 1u, 5000u, 200000u}) {
        const Bytes payload = PatternBytes(size, static_cast<std::uint32_t>(size));
        for (std::uint8_t compression = 0; compression < 4; ++compression) {
            // An empty payload is tried only in stored form, type 0.
            if (size == 0 && compression != 0)
                continue;
            SCOPED_TRACE(std::to_string(size) + " bytes, compression " + std::to_string(compression));
            Bytes container = EncodeContainer(payload, compression);
            // Bytes after the data are not read.
            container.push_back(0xEE);
            ByteBuffer out;
            ASSERT_EQ(Kx5::DecompressContainer(out, container), Kx5::kStatusOk);
            EXPECT_EQ(ToBytes(out), payload);
        }
    }
}

TEST(ContainerTest, GzipMemberFromZlibItself)
{
    // A member made by zlib's own gzip writer (with its default header) decodes too.
    const Bytes payload = PatternBytes(9000, 3);
    z_stream stream{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own.
    ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes member(deflateBound(&stream, static_cast<uLong>(payload.size())) + 32);
    stream.next_in = const_cast<Bytef*>(payload.data());
    stream.avail_in = static_cast<uInt>(payload.size());
    stream.next_out = member.data();
    stream.avail_out = static_cast<uInt>(member.size());
    // One call with Z_FINISH reaches the end of the stream only if the output has room for all of
    // it, hence the buffer sized from deflateBound.
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    member.resize(stream.total_out);
    deflateEnd(&stream);
    Bytes container = {2};
    // A compressed container has nine bytes before its data: the type, the packed length at 1 and
    // the unpacked length at 5.
    container.resize(9);
    SetBigEndian32(container, 1, static_cast<std::uint32_t>(member.size()));
    SetBigEndian32(container, 5, static_cast<std::uint32_t>(payload.size()));
    container.insert(container.end(), member.begin(), member.end());
    ByteBuffer out;
    ASSERT_EQ(Kx5::DecompressContainer(out, container), Kx5::kStatusOk);
    EXPECT_EQ(ToBytes(out), payload);
}

TEST(ContainerTest, BadContainersFailWithAnEmptyPayload)
{
    const Bytes payload = PatternBytes(4000, 9);
    // Each call encodes the payload afresh, so one case's damage cannot reach another.
    const auto with = [&](std::uint8_t compression, auto change) {
        Bytes container = EncodeContainer(payload, compression);
        change(container);
        return container;
    };
    struct Case {
        const char* name;
        Bytes container;
    };
    // Offsets 5 to 8 hold the unpacked length, which must match the 4000 bytes exactly: 4001 and
    // 3999 both fail. Offset 10 is the second gzip magic byte, as the member starts at 9.
    const Case cases[] = {
        {"compression 4", with(0, [](Bytes& c) { c[0] = 4; })},
        {"shorter than a header", {0, 0, 0}},
        {"compressed without the unpacked length", {1, 0, 0, 0, 0}},
        {"stored length past the bytes", with(0, [](Bytes& c) { c.pop_back(); })},
        {"gzip magic missing", with(2, [](Bytes& c) { c[10] = 0x8C; })},
        {"bzip2 announces one byte more", with(1, [&](Bytes& c) { SetBigEndian32(c, 5, 4001); })},
        {"gzip announces one byte less", with(2, [&](Bytes& c) { SetBigEndian32(c, 5, 3999); })},
        {"LZMA announces one byte more", with(3, [&](Bytes& c) { SetBigEndian32(c, 5, 4001); })},
        {"corrupt bzip2 stream", with(1, [](Bytes& c) { c[c.size() / 2] ^= 0x55; })},
        {"corrupt deflate data", with(2, [](Bytes& c) { c[30] ^= 0xFF; })},
        {"unpacked length above the limit", with(1, [](Bytes& c) { SetBigEndian32(c, 5, 0x7FFFFFFF); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not default-made, so that the check for emptiness also catches a failing call that
        // leaves its output untouched.
        ByteBuffer out(16);
        EXPECT_EQ(Kx5::DecompressContainer(out, c.container), Kx5::kStatusFailed);
        EXPECT_TRUE(out.IsEmpty());
    }
    ByteBuffer out;
    // A stored container of length zero succeeds, so an empty output alone does not mean failure;
    // the status has to be checked.
    EXPECT_EQ(Kx5::DecompressContainer(out, Bytes{0, 0, 0, 0, 0}), Kx5::kStatusOk);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(ContainerTest, RelayoutBuildsTheIndexedForm)
{
    // With sizes 100, 0 and 333 the offsets are 17, 117, 117 and 450. The empty file in the middle
    // has equal start and end, which must count as valid.
    const std::vector<Bytes> files = {PatternBytes(100, 1), PatternBytes(0, 2), PatternBytes(333, 3)};
    // The number of chunks is a matter of the input only: each split must give the same indexed
    // bytes.
    for (std::uint32_t chunks : {1u, 2u, 5u}) {
        SCOPED_TRACE(chunks);
        ByteBuffer out;
        std::string error;
        ASSERT_TRUE(Kx5::RelayoutGroup(out, EncodeMultiFileGroup(files, chunks), 3, &error)) << error;
        const Bytes indexed = ToBytes(out);
        EXPECT_EQ(indexed, IndexedMultiFileGroup(files));
        // Three files: byte 1, four offsets, the first file at 17.
        ASSERT_GE(indexed.size(), 9u);
        EXPECT_EQ(indexed[0], 1);
        // The first offset fills bytes 1 to 4, so its lowest byte is at 4; 17 is 1 + 4 * 4.
        EXPECT_EQ(indexed[4], 17);
        for (std::uint32_t p = 0; p < 3; ++p) {
            ByteBuffer file;
            ASSERT_TRUE(Kx5Group::ExtractFile(file, indexed, p));
            EXPECT_EQ(ToBytes(file), files[p]);
        }
    }
}

TEST(ContainerTest, RelayoutRefusesTablesThatDoNotFit)
{
    const Bytes good = EncodeMultiFileGroup({PatternBytes(50, 1), PatternBytes(60, 2)}, 2);
    // The input ends with a byte holding the chunk count, and before it stands a table of four
    // bytes per file and chunk. Here that is 127 bytes in all, with the table at 110, right after
    // the data.
    const std::size_t table = good.size() - 1 - 2 * 2 * 4;
    const auto with = [&](auto change) {
        Bytes bytes = good;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes decoded;
        std::uint32_t files;
    };
    // Table entries are signed: 0xFFFFFFF0 reads as -16. The entry at table + 4 is the second
    // file's in the first chunk and is a difference from the size before it, so the running sum
    // must be checked as well as the entries.
    const Case cases[] = {
        {"empty", {}, 2},
        {"more chunks than bytes", with([](Bytes& b) { b.back() = 200; }), 2},
        {"file count far too large", good, 0xFFFFFFFFu},
        {"negative chunk size", with([&](Bytes& b) { SetBigEndian32(b, table, 0xFFFFFFF0u); }), 2},
        {"chunk past the data", with([&](Bytes& b) { SetBigEndian32(b, table, 1000); }), 2},
        {"delta wraps to negative", with([&](Bytes& b) { SetBigEndian32(b, table + 4, 0x80000000u); }), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer out;
        std::string error;
        EXPECT_FALSE(Kx5::RelayoutGroup(out, c.decoded, c.files, &error));
        EXPECT_TRUE(out.IsEmpty());
        EXPECT_FALSE(error.empty());
    }
    // No chunks: every file is empty.
    ByteBuffer out;
    // The error argument may be left out.
    ASSERT_TRUE(Kx5::RelayoutGroup(out, Bytes{0}, 2));
    EXPECT_EQ(ToBytes(out), IndexedMultiFileGroup({{}, {}}));
}

TEST(ContainerTest, ExtractFileChecksItsOffsets)
{
    // The three offsets, at bytes 1, 5 and 9, are 13, 23 and 43. An end of 2 for file 0 lies
    // before its start, and 5000 lies past the 43 bytes there are; only positions 0 and 1 exist.
    const Bytes indexed = IndexedMultiFileGroup({PatternBytes(10, 1), PatternBytes(20, 2)});
    ByteBuffer file;
    EXPECT_FALSE(Kx5Group::ExtractFile(file, indexed, 2));
    Bytes backwards = indexed;
    SetBigEndian32(backwards, 5, 2);  // end before start
    EXPECT_FALSE(Kx5Group::ExtractFile(file, backwards, 0));
    Bytes pastEnd = indexed;
    SetBigEndian32(pastEnd, 9, 5000);
    EXPECT_FALSE(Kx5Group::ExtractFile(file, pastEnd, 1));
    EXPECT_FALSE(Kx5Group::ExtractFile(file, Bytes{1, 0, 0}, 0));
}

TEST(ContainerTest, ImageGroupsBecomeRgba)
{
    struct Case {
        std::uint32_t faces, mips, width, height;
        PngForm form;
    };
    const Case cases[] = {{1, 1, 8, 4, PngForm::Rgba}, {1, 3, 16, 16, PngForm::Rgb}, {6, 3, 64, 64, PngForm::Rgba}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.faces) + " faces of " + std::to_string(c.mips) + " levels");
        const auto group = MakeImageGroup(c.faces, c.mips, c.width, c.height, 7, c.form);
        ByteBuffer payload(group.payload.data(), group.payload.size());
        // The conversion works in place: the same buffer holds the PNG images before and the
        // pixels after.
        EXPECT_TRUE(Kx5::ConvertImageGroup(payload));
        EXPECT_EQ(ToBytes(payload), group.converted);
    }
    const auto cube = MakeImageGroup(6, 3, 64, 64, 7);
    // Each level halves both sides, so 64, 32 and 16 pixels square at four bytes a pixel, six
    // times over, after a header of nine bytes: 129,033 bytes.
    EXPECT_EQ(cube.converted.size(), 9u + 6u * (16384u + 4096u + 1024u));
}

TEST(ContainerTest, ImageConversionStopsAtTheFirstBadImage)
{
    const auto group = MakeImageGroup(2, 2, 8, 8, 3);
    // Size of the output once the first face is done: the header plus levels of 64 and 16 pixels,
    // 329 bytes.
    const std::size_t face0 = 9 + (64 + 16) * 4;

    // The second face's second image has the first level's size: two faces' worth minus one image.
    Bytes wrongSize = MakeImageGroup(1, 2, 8, 8, 3).payload;
    wrongSize[0] = 2;
    wrongSize.push_back(2);
    for (int level = 0; level < 2; ++level) {
        // Seeds as MakeImageGroup picks them for face 1, level 0.
        const Bytes png = EncodePng(8, 8, PatternBytes(256, 3 + 31));
        // These four bytes are the image's length field. It is left at zero, and the first of the
        // two images is still expected to convert, so the PNG must be read without relying on it.
        wrongSize.insert(wrongSize.end(), {0, 0, 0, 0});
        wrongSize.insert(wrongSize.end(), png.begin(), png.end());
    }
    Bytes mipMismatch = group.payload;
    // The second face's mip count byte sits right after the first face.
    std::size_t at = 1 + 1;
    for (int level = 0; level < 2; ++level) {
        // Steps over the first face's images by their big-endian length fields, starting after the
        // face count and that face's mip count.
        const std::size_t pngSize = std::size_t{mipMismatch[at]} << 24 | std::size_t{mipMismatch[at + 1]} << 16 |
                                    std::size_t{mipMismatch[at + 2]} << 8 | mipMismatch[at + 3];
        at += 4 + pngSize;
    }
    mipMismatch[at] = 3;
    Bytes corrupt = group.payload;
    // The PNG starts at 6, and its byte 20 is the highest byte of the height.
    corrupt[1 + 1 + 4 + 20] ^= 0xFF;  // inside the first image's header

    struct Case {
        const char* name;
        Bytes payload;
        std::size_t keep;
    };
    // What is kept ends at the last good image: 329 + 256 = 585 bytes when the second face's first
    // level is fine and its second is not. With no good image even the header is dropped.
    const Case cases[] = {
        {"later mip of the wrong size", wrongSize, face0 + 64 * 4},
        {"later face with another mip count", mipMismatch, face0},
        {"first image corrupt", corrupt, 0},
        {"no faces", {0}, 0},
        {"truncated before a mip", Bytes(group.payload.begin(), group.payload.begin() + 40), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer payload(c.payload.data(), c.payload.size());
        EXPECT_FALSE(Kx5::ConvertImageGroup(payload));
        ASSERT_EQ(payload.Size(), c.keep);
        if (c.keep) {
            // The kept bytes, header included, must equal the start of a full conversion, so only
            // the return value and the size tell that images are lacking.
            EXPECT_TRUE(std::equal(payload.begin(), payload.end(), group.converted.begin()));
        }
    }
}

TEST(ContainerTest, ImagesLargerThanTheLimitAreRefused)
{
    // Headers claiming 20,000 x 1 or 4,097 x 1 pixels (beyond the texture budget; 4,096 is the
    // largest side taken), and 200 faces of which only the first is there: refused before any
    // pixel memory is taken for the faces.
    struct Case {
        const char* name;
        std::uint32_t faces, width;
        bool converted;
    };
    const Case cases[] = {
        {"beyond the decoder's limit", 1, 20000, false},
        {"beyond the texture budget", 1, 4097, false},
        {"at the texture budget", 1, 4096, true},
        {"faces missing from the input", 200, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One mip level per face and a zero length field; the face count has to fit in a byte.
        Bytes payload = {static_cast<std::uint8_t>(c.faces), 1, 0, 0, 0, 0};
        const Bytes png = EncodePng(c.width, 1, PatternBytes(c.width * 4, 1));
        payload.insert(payload.end(), png.begin(), png.end());
        ByteBuffer buffer(payload.data(), payload.size());
        EXPECT_EQ(Kx5::ConvertImageGroup(buffer), c.converted);
        // Refusal leaves nothing at all, even for the 200 faces whose first image is good. The
        // accepted case gives 9 + 4096 * 4 = 16,393 bytes.
        EXPECT_EQ(buffer.Size(), c.converted ? 9 + c.width * 4 : 0);
    }
}

}  // namespace
