/*
 * Checks a set of shader features kept as two 64-bit words, and the shader text made from it. The
 * words have room for bits 0 to 127, but only 0 to 95 are features, and several tests probe what
 * happens above that edge. The later tests follow a request from mask through define lines to a
 * program source, using a small table of fragment texts that also records which fragments were
 * asked for. Texts are compared by the character, so layout and order count.
 */
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/ShaderSource.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

std::string Stars(std::size_t n) { return std::string(n, '*'); }

// The banners from their described shapes, so that a miscounted star in the code shows.
const std::string kOpening = "\n/" + Stars(51) + "/\n/" + Stars(17) + " Effect Defines " + Stars(18) + "/\n/" +
                             Stars(51) + "/\n";
const std::string kClosing = "\n/" + Stars(49) + "/\n\n";

std::string Defines(const FeatureMask& mask)
{
    ImmediateShaderSource source;
    ShaderSource::AppendEffectDefines(mask, source);
    return source.TakeText();
}

TEST(FeatureMaskTest, SetClearAndTestIgnoreNumbersAbove95)
{
    FeatureMask mask;
    mask.Set(0u);
    mask.Set(63u);
    mask.Set(64u);
    mask.Set(Feature::DEBUG_MODE);
    // Bits 0 and 63 are the ends of the first word. 64 is bit 0 of the second, and DEBUG_MODE,
    // number 95, is its bit 95 - 64 = 31, the last one that Set accepts.
    EXPECT_EQ(mask.words[0], 0x8000000000000001ull);
    EXPECT_EQ(mask.words[1], 0x80000001ull);
    EXPECT_TRUE(mask.Test(95u));

    // 96 to 127 have a place in the second word and 128 upwards have none in either; both groups
    // must be ignored. The mask named high has its whole second word set, so that a bit wrongly
    // cleared or seen would show.
    for (std::uint32_t n : {96u, 100u, 127u, 128u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(n);
        FeatureMask before = mask;
        mask.Set(n);
        EXPECT_EQ(mask, before);
        FeatureMask high(0, ~0ull);
        high.Clear(n);
        EXPECT_EQ(high.words[1], ~0ull);
        EXPECT_FALSE(high.Test(n));
    }

    mask.Clear(63u);
    EXPECT_FALSE(mask.Test(63u));
    EXPECT_EQ(mask.words[0], 1u);
}

TEST(FeatureMaskTest, AndAndTheWalkOverSetBits)
{
    FeatureMask a(0b1011, 0x1ull | 1ull << 31 | 1ull << 40);
    FeatureMask b(0b0110, ~0ull);
    FeatureMask both = a & b;
    EXPECT_EQ(both.words[0], 0b0010u);
    EXPECT_EQ(both.words[1], 0x1ull | 1ull << 31 | 1ull << 40);

    std::vector<std::uint32_t> seen;
    // In the second word, a has bits 0, 31 and 40, that is 64, 95 and 104. The walk ends after 95,
    // while NextSetBit goes on to find 104 and returns 128, the number of bits, when nothing is
    // left.
    a.ForEachSetBit([&](std::uint32_t n) { seen.push_back(n); });
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 1, 3, 64, 95}));
    EXPECT_EQ(a.NextSetBit(4), 64u);
    EXPECT_EQ(a.NextSetBit(96), 104u);
    EXPECT_EQ(FeatureMask().NextSetBit(0), 128u);
}

TEST(FeatureMaskTest, DefinesOfAnEmptyMaskAreTheTwoBanners)
{
    EXPECT_EQ(Defines(FeatureMask()), kOpening + kClosing);
    // Only bits above 95: nothing to define either, and a request that misses every bit a source
    // may use (mask AND allowed) writes the banners only.
    EXPECT_EQ(Defines(FeatureMask(0, 0xFFFFFFFF00000000ull)), kOpening + kClosing);
    FeatureMask allowed;
    allowed.Set(Feature::TINT);
    FeatureMask request;
    request.Set(Feature::FOG_DISTANCE);
    EXPECT_EQ(Defines(request & allowed), kOpening + kClosing);
}

TEST(FeatureMaskTest, EveryFeatureDefinedInBitOrder)
{
    const std::string all = Defines(FeatureMask(~0ull, ~0ull));
    ASSERT_EQ(all.substr(0, kOpening.size()), kOpening);
    ASSERT_EQ(all.substr(all.size() - kClosing.size()), kClosing);
    const std::string body = all.substr(kOpening.size(), all.size() - kOpening.size() - kClosing.size());

    std::vector<std::string> lines;
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t end = body.find('\n', at);
        // Each define must end in a newline; a rest without one stops the test here, where npos +
        // 1 would wrap to 0 and start the loop over.
        ASSERT_NE(end, std::string::npos);
        lines.push_back(body.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 96u);
    EXPECT_EQ(lines.front(), "#define GAMMA_CORRECT_INPUTS");
    EXPECT_EQ(lines[41], "#define FL7_MATERIAL");
    EXPECT_EQ(lines[88], "#define SSAO");
    EXPECT_EQ(lines[89], "#define HBAO");
    EXPECT_EQ(lines[90], "#define HBAO_PLUS");
    EXPECT_EQ(lines.back(), "#define DEBUG_MODE");
    for (std::uint32_t n = 0; n < 96; ++n)
        EXPECT_EQ(lines[n], std::string("#define ") + GetFeatureName(n)) << n;
    EXPECT_EQ(GetFeatureName(96), nullptr);

    // A mask set out of order, and one differing only above bit 95, give the same text.
    FeatureMask a;
    a.Set(Feature::HBAO);
    a.Set(Feature::LOW_PRECISION);
    EXPECT_EQ(Defines(a), kOpening + "#define LOW_PRECISION\n#define HBAO\n" + kClosing);
    FeatureMask b = a;
    b.words[1] |= 1ull << 50;
    EXPECT_EQ(Defines(a), Defines(b));
}

class TableTexts : public FragmentTexts {
public:
    std::string_view GetFragment(std::uint32_t index) override
    {
        // Noted before the lookup, so that requests lists indexes without a text too. The view
        // returned points into the map's string, so an entry must not change while a source still
        // reads it.
        requests.push_back(index);
        auto it = texts.find(index);
        return it == texts.end() ? std::string_view() : std::string_view(it->second);
    }
    std::map<std::uint32_t, std::string> texts;
    std::vector<std::uint32_t> requests;
};

TEST(FeatureMaskTest, ProgramSourceStartsWithHeaderDefinesAndMandatoryBlock)
{
    TableTexts texts;
    texts.texts = {{40, "M40\n"}, {9, "C9\n"}, {55, "P55\n"}, {141, "U141\n"}, {100, "S100\n"}};
    FeatureMask mask;
    mask.Set(Feature::TIME);
    ShaderSource source("#version 130\n", mask, texts);

    const std::string expected =
        "#version 130\n" + kOpening + "#define TIME\n" + kClosing + "\n/" + Stars(51) + "/\n/" + Stars(10) +
        " Mandatory Shader Fragments " + Stars(13) + "/\n/" + Stars(51) + "/\n" +
        "\n#define GRAPHICS_QUALITY_LOW 0\n#define GRAPHICS_QUALITY_MEDIUM 1\n#define GRAPHICS_QUALITY_HIGH 2\n"
        "#define GRAPHICS_QUALITY_ULTRA 3\n"
        "\n#define MATERIAL_SETTINGS_SLOT_PIXEL_RESOLUTION_X 3.0\n#define MATERIAL_SETTINGS_SLOT_PIXEL_RESOLUTION_Y 4.0\n"
        "#define MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_X 42.0\n#define MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_Y 32.0\n"
        "#define MATERIAL_SETTINGS_TEXTURE_RESOLUTION 128.0\n"
        "M40\nC9\nP55\nU141\nS100\n"
        "\n/" +
        Stars(51) + "/\n\n";
    EXPECT_EQ(source.GetText(), expected);
    // The fragments come in this fixed order, not by index, which would put 9 before 40.
    EXPECT_EQ(texts.requests, (std::vector<std::uint32_t>{40, 9, 55, 141, 100}));

    // The same inputs give the same text, character for character.
    ShaderSource again("#version 130\n", mask, texts);
    EXPECT_EQ(again.TakeText(), expected);
}

// A provider that starts its stage from the bare header with its own defines block.
class PlainStartProvider : public ShaderSourceProvider {
public:
    using ShaderSourceProvider::ShaderSourceProvider;
    // AppendDefines narrows the request to the provider's two sets, so the caller passes its mask
    // as it is. The result is the caller's own string, returned by reference.
    std::string& BuildSource(std::string& text, const FeatureMask& requested, std::int32_t) override
    {
        ImmediateShaderSource source("#version 130\n");
        AppendDefines(source, requested);
        source.Append("void main() {}\n");
        text = source.TakeText();
        return text;
    }
};

TEST(FeatureMaskTest, AProviderDefinesTheRequestedFeaturesOfItsTwoSetsOnly)
{
    FeatureMask base;
    base.Set(Feature::VIEW_TRANSFORMS);
    FeatureMask optional;
    optional.Set(Feature::FOG_DISTANCE);
    optional.Set(Feature::TINT);
    PlainStartProvider provider(base, optional);
    // TINT is in the optional set, SSAO in neither, VIEW_TRANSFORMS is not requested, bit 104 is
    // no feature.
    FeatureMask request(0, 1ull << 40);
    request.Set(Feature::SSAO);
    request.Set(Feature::TINT);

    TableTexts texts;
    texts.texts = {{40, "M40\n"}};
    const std::string mandatory = "\n/" + Stars(51) + "/\n/" + Stars(10) + " Mandatory Shader Fragments ";
    ShaderSource full(provider, "#version 130\n", request, texts);
    // The prefix length is summed from its parts: the version line and the TINT define line are 13
    // characters each. It runs on into the mandatory banner, which shows that no second define
    // follows.
    EXPECT_EQ(full.GetText().substr(0, 13 + kOpening.size() + 13 + kClosing.size() + mandatory.size()),
              "#version 130\n" + kOpening + "#define TINT\n" + kClosing + mandatory);
    // Four of the five have no text in the table, and the requests still run to the end. This
    // check stands before the next source is built, because texts is shared and its list only
    // grows.
    EXPECT_EQ(texts.requests, (std::vector<std::uint32_t>{40, 9, 55, 141, 100}));
    // A request that misses both sets writes the banners only.
    FeatureMask missing;
    missing.Set(Feature::SSAO);
    ShaderSource none(provider, "#version 130\n", missing, texts);
    EXPECT_EQ(none.GetText().substr(0, 13 + kOpening.size() + kClosing.size() + 2),
              "#version 130\n" + kOpening + kClosing + "\n/");
    // The plain start: header and defines, no mandatory block; the same request, the same text.
    std::string text;
    EXPECT_EQ(provider.BuildSource(text, request, 0),
              "#version 130\n" + kOpening + "#define TINT\n" + kClosing + "void main() {}\n");
    std::string again;
    EXPECT_EQ(provider.BuildSource(again, request, 0), text);
    // With all 128 bits requested, the answer is the union of the two sets.
    EXPECT_EQ(provider.DefinedFeatures(FeatureMask(~0ull, ~0ull)), base | optional);
}

}  // namespace
}  // namespace kor::graphics
