#pragma once

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/SpriteFonts.h"
#include "graphics/ui/text/TextSystem.h"
#include "graphics/ui/text/VectorFont.h"
#include "graphics/ui/textures/TextureDataProvider.h"
#include "graphics/ui/textures/TextureManager.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace kor::ui::testing {

// What the drawing tests draw from, as the program holds it: sprite sets (archive 8) and font files
// (archive 59) in memory behind the texture manager, its sprite cache and the text system.
class DrawingWorld {
public:
    static constexpr std::uint32_t kSpriteArchive = 8;
    static constexpr std::uint32_t kFontFileArchive = 59;

    DrawingWorld() { m_textures.SetReferences(nullptr, &m_content, &m_provider); }

    // Archive 8: one sprite-set file a group.
    void AddSprites(const std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>>& sets)
    {
        content::testing::ArchiveBuilder sprites(kSpriteArchive);
        for (const auto& [group, set] : sets) {
            content::testing::GroupSpec spec;
            spec.id = static_cast<std::uint32_t>(group);
            spec.files.push_back(content::testing::Bytes(set.begin(), set.end()));
            sprites.AddGroup(spec);
        }
        m_content.AddArchive(sprites.Build());
    }

    // Archive 59 holding the system's DejaVu Sans as group fileGroup, and font fontId a vector font
    // of it at pixelSize.
    void AddSans(std::int32_t fontId, std::uint32_t fileGroup, std::uint8_t pixelSize)
    {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        const std::vector<std::uint8_t> sans{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        content::testing::GroupSpec font;
        font.id = fileGroup;
        font.files.push_back(content::testing::Bytes(sans.begin(), sans.end()));
        m_content.AddArchive(content::testing::ArchiveBuilder(kFontFileArchive).AddGroup(font).Build());
        kor::shared_ptr<graphics::FontMetrics> record = graphics::FontDefinition::NewRecord();
        record->kind = 2;
        record->source = static_cast<std::int32_t>(fileGroup);
        record->pixelSize = pixelSize;
        graphics::FreeTypeMetricsBuilder().Build(*record, sans);
        m_fonts.FindDefinition(fontId) = record;
    }

    // The loaded font of an id, null while it is not there.
    graphics::Font* GetFont(std::int32_t fontId) { return m_fonts.GetFont(fontId, {}).Get(); }
    // Lets go of what the fonts and sprites hold on the device (on the render thread).
    void Release()
    {
        m_fonts.Cache().Clear();
        m_textures.GetSpriteCache().Clear();
    }

    config::testing::FakeKx5Client m_content;
    config::ArchiveDescriptor m_dds{52};
    config::ArchiveDescriptor m_ktx{55};
    config::ArchiveDescriptor m_raw{54};
    config::ArchiveDescriptor m_spriteArchive{kSpriteArchive};
    config::ArchiveDescriptor m_fontFiles{kFontFileArchive};
    graphics::Kx5TextureDataProvider m_provider{m_content, m_dds, m_ktx, m_raw, m_spriteArchive};
    graphics::SpriteTextures_OGL m_spriteTextures;
    graphics::TextureManager m_textures{m_spriteTextures};
    graphics::SpriteFontFactory m_factory{m_content, m_textures.GetSpriteCache(), m_spriteArchive, m_fontFiles};
    graphics::FreeTypeMetricsBuilder m_builder;
    graphics::TextSystem m_fonts{m_factory, &m_builder};
};

}  // namespace kor::ui::testing
