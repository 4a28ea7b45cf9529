/*
 * Checks how bitmap and vector fonts are built on top of the sprite cache, from stored sprite
 * groups and from font files. A fixture joins in-memory textures and an in-memory content client
 * to a cache, a font factory and a text system. A test records a definition under a font id, asks
 * the text system for that font, then compares the glyph coordinates or pixels with the slot the
 * sprite got on its page. Failed or pending loads must give an empty font and leave the font cache
 * empty. The last test reaches the same path through a definition manager's group callback.
 */
#include "graphics/ui/text/SpriteFonts.h"

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/VectorFont.h"
#include "graphics/ui/text/tests/GlyphSheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace kor::graphics {
namespace {

using config::testing::FakeKx5Client;
using testing::MemoryPageTexture;
namespace synthetic = content::testing;

constexpr std::uint32_t kSpriteGroup = 12;
// Must stay a constant that fits in a byte, because it is also brace-initialised into a byte
// vector as part of a definition record.
constexpr std::uint32_t kFontFileGroup = 3;

// Yields an empty vector when the font is not installed, so a test that needs real glyphs should
// check for that first.
std::vector<std::uint8_t> ReadSansFile()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

config::ArchiveDescriptor ArchiveOf(std::uint32_t id)
{
    config::ArchiveDescriptor archive;
    archive.id = id;
    return archive;
}

synthetic::SyntheticArchive OneGroupArchive(std::uint8_t archive, std::uint32_t group, std::vector<std::uint8_t> bytes)
{
    synthetic::GroupSpec spec;
    spec.id = group;
    spec.files.push_back(synthetic::Bytes(bytes.begin(), bytes.end()));
    return synthetic::ArchiveBuilder(archive).AddGroup(spec).Build();
}

// The sprite cache on in-memory textures over the in-memory content client: a 40 x 20 glyph sheet
// as sprite group 12 of archive 8, DejaVu Sans as font-file group 3 of archive 59.
struct SpriteFontFixture : ::testing::Test {
    // Declaration order matters from here to system: the cache is built from textures, the factory
    // from content, sprites and both descriptors, and the text system from the factory. Members
    // are constructed in this order and destroyed in reverse.
    testing::FakeSpriteTextures textures;
    FakeKx5Client content;
    config::ArchiveDescriptor spriteArchive = ArchiveOf(8);
    config::ArchiveDescriptor fontFileArchive = ArchiveOf(59);
    std::int64_t now = 0;
    // The clock reads now through this, so a test could move time by assigning to it. None here
    // does, and the time stays 0.
    SpriteCache sprites{textures, [this] { return now; }};
    // Only its address is used, cast to a TextureManager pointer. No such object lives there, so
    // nothing may be read through that pointer.
    int owner = 0;
    SpriteFontFactory factory{content, sprites, spriteArchive, fontFileArchive};
    TextSystem system{factory};
    std::vector<std::uint8_t> sansFile = ReadSansFile();

    SpriteFontFixture()
    {
        std::vector<testing::PaletteSprite> sheet{
            {0, 0, 40, 20, 0, std::vector<std::uint8_t>(40u * 20u, 1), {}}};
        content.AddArchive(OneGroupArchive(8, kSpriteGroup, testing::WritePaletteSet(40, 20, {0xFFFFFF}, sheet)));
        content.AddArchive(OneGroupArchive(59, kFontFileGroup, sansFile));
        sprites.Init(reinterpret_cast<TextureManager*>(&owner), &content, &spriteArchive);
    }

    void DefineBitmap(std::int32_t fontId)
    {
        kor::shared_ptr<FontMetrics> record = FontDefinition::NewRecord();
        record->kind = 1;
        record->source = kSpriteGroup;
        record->atlasWidth = 40;
        record->atlasHeight = 20;
        // Left 10, top 5, width 8, height 10, so the glyph ends at x 18 and y 15. The coordinate
        // checks in the bitmap test rest on these edges.
        record->glyphRects['A'] = {10, 5, 8, 10};
        system.FindDefinition(fontId) = record;
    }

    // Metrics are measured straight from sansFile whatever fileGroup says. A test can therefore
    // point source at a missing or broken group and still have a complete definition, leaving the
    // file load as the only thing to fail.
    void DefineVector(std::int32_t fontId, std::uint32_t fileGroup)
    {
        kor::shared_ptr<FontMetrics> record = FontDefinition::NewRecord();
        record->kind = 2;
        record->source = static_cast<std::int32_t>(fileGroup);
        record->pixelSize = 16;
        FreeTypeMetricsBuilder().Build(*record, sansFile);
        system.FindDefinition(fontId) = record;
    }
};

TEST_F(SpriteFontFixture, BitmapFontsWaitForTheirSpriteGroupAndMapGlyphsIntoTheSlot)
{
    DefineBitmap(5);
    // The pending answer is scripted for one request: the first GetFont comes back empty, and the
    // second finds the group and succeeds.
    content.ScriptContent(8, kSpriteGroup, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 1);
    EXPECT_FALSE(system.GetFont(5, {}));
    // An empty result must not be cached, or the retry below would keep returning it.
    EXPECT_EQ(system.Cache().Size(), 0u);
    ASSERT_EQ(content.CountRequests("RequestFile"), 1u);
    EXPECT_EQ(content.GetRequests().back().archive, 8u);
    EXPECT_EQ(content.GetRequests().back().group, kSpriteGroup);
    EXPECT_EQ(sprites.GetPending().size(), 0u);  // no sprite asked for before the group is held

    const kor::shared_ptr<Font> font = system.GetFont(5, {});
    ASSERT_TRUE(font);
    ASSERT_TRUE(font->hasGlyphAtlas);
    const SpriteRef sprite = sprites.FindSprite(kSpriteGroup, {});
    ASSERT_TRUE(sprite && sprite->IsReady());
    const auto* held = dynamic_cast<const SpriteTextSprite*>(font->sprite.Get());
    ASSERT_TRUE(held);
    // The font must hold the very sprite the cache has under this group, not a second copy of it.
    EXPECT_EQ(held->Sprite().Get(), sprite.Get());
    const SpriteSlot& slot = sprite->m_page->GetSlot(sprite->m_slot);
    EXPECT_EQ(held->SlotContentWidth(), 40);
    // The glyph's place on the 40 x 20 sheet is scaled into the slot's part of the page. 'A'
    // starts at 10/40 = 0.25 of the slot's width and ends at 18/40 = 0.45, so its du is 0.2 of
    // slot.m_du. Vertically it runs from 5/20 = 0.25 to 15/20 = 0.75, half of slot.m_dv.
    const UvRect& a = font->uvs['A'];
    EXPECT_FLOAT_EQ(a.u, 10.0f / 40.0f * slot.m_du + slot.m_u);
    EXPECT_FLOAT_EQ(a.v, 5.0f / 20.0f * slot.m_dv + slot.m_v);
    EXPECT_FLOAT_EQ(a.du, 18.0f / 40.0f * slot.m_du + slot.m_u - a.u);
    EXPECT_FLOAT_EQ(a.dv, 15.0f / 20.0f * slot.m_dv + slot.m_v - a.v);
    EXPECT_EQ(system.GetFont(5, {}).Get(), font.Get());

    // Asked for on the sprite's page: its own cache entry, the same definition.
    const TextSpritePageRef hint = MakeShared<SpriteTextPage>(sprite->m_page);
    const kor::shared_ptr<Font> onPage = system.GetFont(5, hint);
    ASSERT_TRUE(onPage);
    EXPECT_NE(onPage.Get(), font.Get());
    EXPECT_EQ(onPage->metrics.Get(), font->metrics.Get());
    // The key joins the font id and the page index, which is why the two requests for font 5 gave
    // different Font objects over one shared metrics record.
    EXPECT_TRUE(system.Cache().Contains(FontCache::Key(5, sprite->m_page->GetIndex())));
}

TEST_F(SpriteFontFixture, BitmapFontOfAGroupTheArchiveLacksIsEmpty)
{
    DefineBitmap(5);
    // Archive 8 was built with group 12 alone, so this request can never be met, unlike the
    // pending one in the test before.
    system.FindDefinition(5)->source = 99;
    EXPECT_FALSE(system.GetFont(5, {}));
    EXPECT_EQ(system.Cache().Size(), 0u);
}

TEST_F(SpriteFontFixture, VectorFontsRasteriseTheirFontFileIntoANewSprite)
{
    ASSERT_FALSE(sansFile.empty());
    DefineVector(7, kFontFileGroup);
    ASSERT_GT(system.FindDefinition(7)->atlasHeight, 0);
    content.ScriptContent(59, kFontFileGroup, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 1);
    EXPECT_FALSE(system.GetFont(7, {}));
    EXPECT_EQ(system.Cache().Size(), 0u);

    const kor::shared_ptr<Font> font = system.GetFont(7, {});
    ASSERT_TRUE(font && font->hasGlyphAtlas);
    const auto* held = dynamic_cast<const SpriteTextSprite*>(font->sprite.Get());
    ASSERT_TRUE(held);
    const SpriteRef& sprite = held->Sprite();
    ASSERT_TRUE(sprite->IsReady());
    EXPECT_TRUE(sprite->m_fromImage);
    const FontMetrics& metrics = *font->metrics;
    EXPECT_EQ(held->SlotContentWidth(), metrics.atlasWidth);
    EXPECT_EQ(held->SlotContentHeight(), metrics.atlasHeight);

    // The page holds exactly the glyph image a direct rasterise gives.
    const auto face = FontFace::Open(FontLibrary::Instance(), sansFile);
    ASSERT_TRUE(face);
    Image expected;
    // The size 16 has to match the pixelSize set in DefineVector, and the rectangles come from the
    // font's own metrics. With either changed, the two images would differ for reasons unrelated
    // to the cache.
    ASSERT_TRUE(VectorFont::Rasterise({FontLibrary::Instance(), face->Handle(), 16, 16}, expected, metrics.atlasWidth,
                                      metrics.atlasHeight, metrics.glyphRects));
    const auto* texture = static_cast<const MemoryPageTexture*>(sprite->m_page->GetTexture().Get());
    const SpriteSlot& slot = sprite->m_page->GetSlot(sprite->m_slot);
    int differing = 0;
    int visible = 0;
    for (std::int32_t y = 0; y < expected.Height(); ++y)
        for (std::int32_t x = 0; x < expected.Width(); ++x) {
            const std::uint8_t* want = expected.PixelAt(x, y);
            // Counts pixels with some alpha. Without this check two blank images would compare
            // equal and the test would pass with no glyph drawn.
            visible += want[3] != 0;
            // The glyph image starts at the slot's corner, not the page's, hence the offset. All
            // four channels are compared.
            differing += std::memcmp(texture->PixelAt(slot.m_rect.x + x, slot.m_rect.y + y), want, 4) != 0;
        }
    EXPECT_GT(visible, 0);
    // The sheet is written out only when pixels differ, so a passing run leaves no picture behind.
    EXPECT_EQ(differing, 0) << "the direct rasterise: " << (differing ? testing::WriteGlyphSheet(expected, "sheet") : "");
    const GlyphRect& r = metrics.glyphRects['A'];
    EXPECT_FLOAT_EQ(font->uvs['A'].u, static_cast<float>(r.x) / metrics.atlasWidth * slot.m_du + slot.m_u);
}

TEST_F(SpriteFontFixture, VectorFontWithoutAReadableFontFileIsEmpty)
{
    DefineVector(7, kFontFileGroup);
    system.FindDefinition(7)->source = 40;  // not in the archive
    EXPECT_FALSE(system.GetFont(7, {}));
    // Group 40 now exists but its four bytes cannot be opened as a face. This exercises the step
    // after the lookup, and font 7 is tried afresh because the first failure was not cached.
    content.AddArchive(OneGroupArchive(59, 40, {1, 2, 3, 4}));  // not a font
    EXPECT_FALSE(system.GetFont(7, {}));
    EXPECT_EQ(system.Cache().Size(), 0u);
    // Both failures come before any sprite is placed, so no page was created for them.
    EXPECT_TRUE(sprites.GetPages().empty());
}

TEST_F(SpriteFontFixture, CreateFontPlacesATransparentSheetWhenRasterisingFails)
{
    DefineVector(7, kFontFileGroup);
    // A value-initialised context has no library and no face, so there is nothing to rasterise
    // with. Calling CreateFont directly bypasses the factory, which in the test above gives no
    // font at all for an unreadable file.
    const VectorBuildContext noLibrary{};
    const kor::shared_ptr<Font> font = VectorFont::CreateFont(system.FindDefinition(7), noLibrary, sprites, {});
    ASSERT_TRUE(font && font->hasGlyphAtlas);
    const SpriteRef& sprite = static_cast<const SpriteTextSprite*>(font->sprite.Get())->Sprite();
    const auto* texture = static_cast<const MemoryPageTexture*>(sprite->m_page->GetTexture().Get());
    const SpriteSlot& slot = sprite->m_page->GetSlot(sprite->m_slot);
    EXPECT_EQ(texture->PixelAt(slot.m_rect.x + 3, slot.m_rect.y + 3)[3], 0);
}

TEST_F(SpriteFontFixture, TheClientTextSystemDecodesTheGroupsTheDefinitionManagerHandsOver)
{
    config::DefinitionManager definitions(content, nullptr, nullptr, 1, nullptr, {}, true);
    const config::ArchiveDescriptor definitionArchive = ArchiveOf(58);
    {
        // The inner scope ends the text system's life before definitions goes, so that the check
        // after it can see what its destruction did to the handler.
        auto text = ClientTextSystem::Initialise(sprites, content, definitions, definitionArchive, spriteArchive,
                                                 fontFileArchive);
        config::ArchiveHandler* handler = definitions.GetArchiveHandler(definitionArchive);
        ASSERT_TRUE(handler && handler->onGroup);
        EXPECT_FALSE(handler->onFinished);
        // Font-file groups by group id as the loader fetched them: only group 3 is held.
        const std::vector<Kx5BufferRef> fontFiles{nullptr, nullptr, nullptr, MakeKx5Buffer(sansFile)};
        const std::vector<std::uint8_t> vectorGroup{2, 0, 0, 0, kFontFileGroup, 16};
        handler->onGroup(2, 7, 0, 7, MakeKx5Buffer(vectorGroup), &fontFiles);
        // Differs from the record above only in the font-file group: 1 is a null entry in
        // fontFiles, so there is no file to measure glyphs from.
        const std::vector<std::uint8_t> missingFile{2, 0, 0, 0, 1, 16};
        handler->onGroup(2, 8, 0, 8, MakeKx5Buffer(missingFile), &fontFiles);

        // Hides the fixture's member of the same name, which holds none of these definitions. The
        // lookups below must go to the system the handler fills.
        TextSystem& system = text->System();
        ASSERT_TRUE(system.FindDefinition(7));
        EXPECT_GT(system.FindDefinition(7)->atlasHeight, 0);
        EXPECT_GT(system.FindDefinition(7)->lineHeight, 0);
        // The definition is still recorded when its file is missing, but its atlas has no height,
        // and asking for the font then gives nothing.
        EXPECT_EQ(system.FindDefinition(8)->atlasHeight, 0);
        const kor::shared_ptr<Font> font = system.GetFont(7, {});
        ASSERT_TRUE(font && font->hasGlyphAtlas);
        EXPECT_FALSE(system.GetFont(8, {}));
    }
    // Gone with the text system: nothing left to call into it.
    const config::ArchiveHandler* after = definitions.GetArchiveHandler(definitionArchive);
    // Either outcome will do: the handler may be gone altogether, or remain with its callback
    // cleared.
    EXPECT_TRUE(!after || !after->onGroup);
}

}  // namespace
}  // namespace kor::graphics
