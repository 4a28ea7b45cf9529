/*
 * Checks how fonts are looked up, made and cached per font id and sprite page, and how definitions
 * reach them. A counting factory and a recording builder stand in for the real makers, so the
 * tests can tell a cached answer from a newly made font and see which font files were used. A
 * definition must be in place before its font can be made; a failed request leaves the cache as it
 * was. The last test covers the texture coordinates that a font derives from its sprite's slot.
 */
#include "graphics/ui/text/FontCache.h"

#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/TextSystem.h"
#include "graphics/ui/text/testing/TextFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::graphics {
namespace {

// Counts requests even when it returns nothing, so a test can tell a font that was refused by the
// factory from one that never got that far.
class CountingFontFactory final : public FontFactory {
public:
    kor::shared_ptr<Font> MakeFont(const kor::shared_ptr<const FontMetrics>& metrics,
                                   const TextSpritePageRef&) override
    {
        ++calls;
        if (!ready)
            return {};
        auto font = kor::MakeShared<Font>();
        font->metrics = metrics;
        return font;
    }

    int calls = 0;
    bool ready = true;
};

class RecordingVectorBuilder final : public VectorMetricsBuilder {
public:
    // Notes the size of the file it was given and sets an atlas height, so a record that went
    // through here differs from one that did not.
    void Build(FontMetrics& record, std::span<const std::uint8_t> fontFile) override
    {
        files.push_back(fontFile.size());
        record.atlasHeight = 6;
    }
    std::vector<std::size_t> files;
};

class FixedPage final : public TextSpritePage {
public:
    explicit FixedPage(std::int32_t index) : m_index(index) {}
    std::int32_t Index() const override { return m_index; }

private:
    std::int32_t m_index;
};

class FontCacheTest : public ::testing::Test {
protected:
    void Define(std::int32_t fontId, std::int32_t kind = 0)
    {
        auto record = FontDefinition::NewRecord();
        record->fontId = fontId;
        record->kind = kind;
        // The lookup returns a reference to the entry, creating it if needed, and the assignment
        // fills it.
        m_system.FindDefinition(fontId) = record;
    }

    CountingFontFactory m_factory;
    RecordingVectorBuilder m_builder;
    // Declared last because it is built from the two members above: they exist before it and are
    // destroyed after it.
    TextSystem m_system{m_factory, &m_builder};
};

TEST_F(FontCacheTest, SixtyFifthFontEvictsTheLeastRecentlyUsed)
{
    for (int id = 0; id < 65; ++id)
        Define(id);
    for (int id = 0; id < 64; ++id)
        ASSERT_TRUE(m_system.GetFont(id, {}));
    EXPECT_EQ(m_factory.calls, 64);
    // Without this request font 0 would be the oldest. Now font 1 is, and font 64 pushes it out.
    const auto first = m_system.GetFont(0, {});  // cached: now the most recent
    EXPECT_EQ(m_factory.calls, 64);
    ASSERT_TRUE(m_system.GetFont(64, {}));
    EXPECT_EQ(m_system.Cache().Size(), 64u);
    // A request without a page is keyed with page index -1.
    EXPECT_TRUE(m_system.Cache().Contains(FontCache::Key(0, -1)));
    EXPECT_FALSE(m_system.Cache().Contains(FontCache::Key(1, -1)));
    EXPECT_TRUE(m_system.Cache().Contains(FontCache::Key(2, -1)));
    EXPECT_EQ(m_system.GetFont(0, {}).Get(), first.Get());
    m_system.GetFont(1, {});
    // 64 first fonts, then font 64, then font 1 made again after its eviction: 66 calls.
    EXPECT_EQ(m_factory.calls, 66);
}

TEST_F(FontCacheTest, PageHintsAndKeys)
{
    Define(7);
    const TextSpritePageRef pageA = kor::MakeShared<FixedPage>(0);
    const TextSpritePageRef pageB = kor::MakeShared<FixedPage>(3);
    const auto a = m_system.GetFont(7, pageA);
    const auto b = m_system.GetFont(7, pageB);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.Get(), b.Get());
    // Two pages give two fonts, but both share the one record of the definition.
    EXPECT_EQ(a->metrics.Get(), b->metrics.Get());
    EXPECT_EQ(m_system.Cache().Size(), 2u);

    // Ids that a 16-bit id field would fold onto other (page, id) pairs keep their own entries.
    Define(70000);
    Define(4464);
    Define(-1);
    Define(65535);
    const TextSpritePageRef page0 = kor::MakeShared<FixedPage>(0);
    // 70000 is 65536 + 4464, so its overflow would raise page -1 to page 0 and meet id 4464 there.
    // Likewise -1 cut to 16 bits is 65535. A clash would return a font whose fontId is the wrong
    // one.
    const auto wide = m_system.GetFont(70000, {});
    const auto folded = m_system.GetFont(4464, page0);
    const auto negative = m_system.GetFont(-1, {});
    const auto top = m_system.GetFont(65535, kor::MakeShared<FixedPage>(-1));
    ASSERT_TRUE(wide && folded && negative && top);
    EXPECT_EQ(wide->metrics->fontId, 70000);
    EXPECT_EQ(folded->metrics->fontId, 4464);
    EXPECT_EQ(negative->metrics->fontId, -1);
    EXPECT_EQ(top->metrics->fontId, 65535);
}

TEST_F(FontCacheTest, MissingDefinitionsAndPendingFontsCacheNothing)
{
    EXPECT_FALSE(m_system.GetFont(999, {}));
    EXPECT_FALSE(m_system.GetFont(999, {}));
    EXPECT_EQ(m_system.DefinitionCount(), 1u);  // one empty entry, in place for the definition
    EXPECT_EQ(m_system.Cache().Size(), 0u);
    EXPECT_EQ(m_factory.calls, 0);

    Define(5);
    // The factory gives nothing for now. Caching that empty answer would keep the later request
    // from succeeding.
    m_factory.ready = false;
    EXPECT_FALSE(m_system.GetFont(5, {}));
    EXPECT_EQ(m_system.Cache().Size(), 0u);
    m_factory.ready = true;
    EXPECT_TRUE(m_system.GetFont(5, {}));
    EXPECT_EQ(m_system.Cache().Size(), 1u);

    Define(6, 2);  // a vector definition whose font file was not readable
    EXPECT_FALSE(m_system.GetFont(6, {}));
    // Both calls were for font 5, one before and one after it became ready; font 6 did not reach
    // the factory.
    EXPECT_EQ(m_factory.calls, 2);
}

TEST_F(FontCacheTest, DecodedDefinitionsReplaceEarlierOnes)
{
    const std::vector<std::uint8_t> fontFile(40, 1);
    // Source 0 is an empty file and source 1 has 40 bytes. The definitions below hold the kind, a
    // four-byte source with the high byte first, and the pixel size.
    const std::span<const std::uint8_t> files[] = {{}, fontFile};
    const std::vector<std::uint8_t> vectorDef = {2, 0, 0, 0, 1, 16};
    m_system.DecodeFontDefinition(30, vectorDef, files);
    ASSERT_EQ(m_builder.files, std::vector<std::size_t>{40});
    const auto before = m_system.GetFont(30, {});
    ASSERT_TRUE(before);
    EXPECT_EQ(before->metrics->pixelSize, 16);

    const std::vector<std::uint8_t> emptyFile = {2, 0, 0, 0, 0, 12};   // source 0: empty
    const std::vector<std::uint8_t> outside = {2, 0, 0, 0, 9, 12};     // source 9: past the list
    const std::vector<std::uint8_t> negative = {2, 0xFF, 0xFF, 0xFF, 0xFF, 12};
    for (const auto* def : {&emptyFile, &outside, &negative})
        m_system.DecodeFontDefinition(31, *def, files);
    // None of the three names a usable file, so the builder still has its one call from font 30.
    EXPECT_EQ(m_builder.files.size(), 1u);
    EXPECT_FALSE(m_system.GetFont(31, {}));

    m_system.DecodeFontDefinition(30, emptyFile, files);
    EXPECT_EQ(m_system.FindDefinition(30)->pixelSize, 12);
    EXPECT_EQ(before->metrics->pixelSize, 16);  // a font keeps the record it was made from
}

TEST(FontTest, GlyphAtlasRectanglesFollowTheSpriteSlot)
{
    auto metrics = FontDefinition::NewRecord();
    metrics->atlasWidth = 100;
    metrics->atlasHeight = 50;
    metrics->glyphRects['A'] = {10, 5, 20, 10};
    Font font;
    font.metrics = metrics;
    font.sprite = fixtures::MakeTextSprite(false, 100, 50, {0.5f, 0.25f, 0.25f, 0.5f});
    font.EnsureGlyphAtlas();
    EXPECT_FALSE(font.hasGlyphAtlas);

    font.sprite = fixtures::MakeTextSprite(true, 100, 50, {0.5f, 0.25f, 0.25f, 0.5f});
    font.EnsureGlyphAtlas();
    ASSERT_TRUE(font.hasGlyphAtlas);
    // The glyph's share of the atlas is scaled into the slot: u is 0.5 + 10/100 * 0.25 = 0.525,
    // and v is 0.25 + 5/50 * 0.5 = 0.3. The sizes scale alike, without the offset.
    EXPECT_FLOAT_EQ(font.uvs['A'].u, 0.525f);
    EXPECT_FLOAT_EQ(font.uvs['A'].v, 0.3f);
    EXPECT_NEAR(font.uvs['A'].du, 0.05f, 1e-6f);
    EXPECT_NEAR(font.uvs['A'].dv, 0.1f, 1e-6f);
    // A code without a rectangle lands on the slot's origin.
    EXPECT_FLOAT_EQ(font.uvs[0].u, 0.5f);

    // No atlas size: the rectangles stay 0 instead of dividing by zero.
    auto empty = FontDefinition::NewRecord();
    empty->glyphRects['A'] = {10, 5, 20, 10};
    Font unsized;
    unsized.metrics = empty;
    unsized.sprite = font.sprite;
    unsized.EnsureGlyphAtlas();
    EXPECT_EQ(unsized.uvs['A'].u, 0.0f);
    EXPECT_EQ(unsized.uvs['A'].du, 0.0f);
}

}  // namespace
}  // namespace kor::graphics
