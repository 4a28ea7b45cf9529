/*
 * Checks how a vertex layout turns an attribute list into byte offsets, strides per stream and
 * hashes, and which stream numberings it accepts. Layouts are built directly from small arrays
 * with an explicit count, so the same array can also give a shorter layout. An invalid layout is
 * still an object that can be queried, but it has no offsets.
 */
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::render {
namespace {

using graphics::VertexAttribute;

// Format codes of the attributes; the offsets below show them taking 8, 12 and 4 bytes.
constexpr std::uint8_t kFloat2 = 1, kFloat3 = 2, kUByte4 = 12;

TEST(VertexLayoutTest, OffsetsAndStridesFollowTheStreams)
{
    const VertexAttribute one[] = {{"aPosition", 0, kFloat3}, {"aColour", 0, kUByte4, true}};
    const VertexLayout a(one, 2);
    // Stops the test here on failure, because an invalid layout has an empty offset list and the
    // indexing below would run past it.
    ASSERT_TRUE(a.IsValid());
    ASSERT_EQ(a.GetStreamCount(), 1u);
    EXPECT_EQ(a.GetOffsets()[0], 0u);
    // The colour follows the 12 bytes of the position, and its own 4 bytes bring the stride to 16.
    EXPECT_EQ(a.GetOffsets()[1], 12u);
    EXPECT_EQ(a.GetStrides()[0], 16u);

    const VertexAttribute two[] = {{"aPosition", 0, kFloat3}, {"aColour", 0, kUByte4, true}, {"aTexCoord0", 1, kFloat2}};
    const VertexLayout b(two, 3);
    ASSERT_EQ(b.GetStreamCount(), 2u);
    EXPECT_EQ(b.GetStrides()[1], 8u);
    // Offsets restart in each stream, so the first attribute of stream 1 is at 0 again.
    EXPECT_EQ(b.GetOffsets()[2], 0u);
}

TEST(VertexLayoutTest, HashesFollowTheAttributesAndTheirCount)
{
    const VertexAttribute attributes[] = {{"aPosition", 0, kFloat3}, {"aColour", 0, kUByte4, true}};
    const VertexLayout a(attributes, 2);
    const VertexLayout b(attributes, 2);
    const VertexLayout shorter(attributes, 1);
    EXPECT_EQ(a.GetHash(), b.GetHash());
    EXPECT_EQ(a.GetNameHash(), b.GetNameHash());
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.GetHash(), shorter.GetHash());
    EXPECT_FALSE(a == shorter);

    // Only the normalised flag differs from the first layout, so the flag has to take part in the
    // hash.
    const VertexAttribute normalisedOff[] = {{"aPosition", 0, kFloat3}, {"aColour", 0, kUByte4, false}};
    EXPECT_NE(VertexLayout(normalisedOff, 2).GetHash(), a.GetHash());
    // The empty layout's hash is the FNV-1a seed over the eight zero bytes of its count.
    EXPECT_EQ(VertexLayout(nullptr, 0).GetHash(), 0xA8C7F832281A39C5ULL);
}

TEST(VertexLayoutTest, NameHashIsFnv1)
{
    EXPECT_EQ(graphics::HashAttributeName(""), 0x811C9DC5u);
    // FNV-1 multiplies before it XORs: 0x811C9DC5 * 0x01000193 is 0x050C5D1F in 32 bits, and XOR
    // with 'a' (0x61) gives 0x050C5D7E. FNV-1a, with the steps swapped, would give another value.
    EXPECT_EQ(graphics::HashAttributeName("a"), 0x050C5D7Eu);
    EXPECT_EQ(graphics::HashAttributeName("foobar"), 0x31F0B262u);
}

TEST(VertexLayoutTest, StreamsOutOfFirstAppearanceOrderAreInvalid)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> streams;
        bool valid;
    };
    // Streams must start at 0, and each next attribute either stays in the current stream or opens
    // the next number, up to stream 7.
    const Case cases[] = {
        {"in order", {0, 0, 1, 2}, true},
        {"starts at one", {1}, false},
        {"skips a number", {0, 2}, false},
        {"comes back", {0, 1, 0}, false},
        {"negative", {0, -1}, false},
        {"past the eighth", {0, 1, 2, 3, 4, 5, 6, 7, 8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<VertexAttribute> attributes;
        for (std::int32_t stream : c.streams)
            attributes.emplace_back("a", stream, kFloat2);
        const VertexLayout layout(attributes.data(), attributes.size());
        EXPECT_EQ(layout.IsValid(), c.valid);
        // A rejected layout drops its offsets but still reports how many attributes it was given.
        EXPECT_EQ(layout.GetOffsets().size(), c.valid ? attributes.size() : 0u);
        EXPECT_EQ(layout.GetAttributeCount(), attributes.size());
    }
    // The stream number is fine here, so the format code 30 alone makes the layout invalid.
    const VertexAttribute badFormat[] = {{"a", 0, 30}};
    EXPECT_FALSE(VertexLayout(badFormat, 1).IsValid());
}

}  // namespace
}  // namespace kor::render
