#pragma once

#include "content/kx5/ArchiveDescriptor.h"
#include "core/SharedPtr.h"
#include "graphics/ui/sprites/Sprite.h"
#include "graphics/ui/sprites/SpritePage.h"
#include "graphics/ui/text/TextSystem.h"
#include "graphics/ui/text/VectorFont.h"

#include <memory>

namespace kor {
class Kx5Client;
}
namespace kor::config {
class DefinitionManager;
}

namespace kor::graphics {

class SpriteCache;

// A sprite-cache record as text sees it: placed once ready, with its slot's content size and uv.
class SpriteTextSprite final : public TextSprite {
public:
    explicit SpriteTextSprite(SpriteRef sprite) : m_sprite(std::move(sprite)) {}
    bool HasPage() const override;
    std::int32_t SlotContentWidth() const override;
    std::int32_t SlotContentHeight() const override;
    UvRect SlotUv() const override;
    std::int32_t SlotLeftMargin() const override;
    kor::shared_ptr<render::Texture_OGL> PageTexture() const override;
    const SpriteRef& Sprite() const { return m_sprite; }

private:
    SpriteRef m_sprite;
};

// A sprite-cache atlas page handed to font lookups as their page hint.
class SpriteTextPage final : public TextSpritePage {
public:
    explicit SpriteTextPage(SpritePageRef page) : m_page(std::move(page)) {}
    std::int32_t Index() const override { return m_page ? m_page->GetIndex() : -1; }
    const SpritePageRef& Page() const { return m_page; }

private:
    SpritePageRef m_page;
};

// Makes drawable fonts from the content store and the sprite cache: bitmap fonts from their sprite
// group in the sprite archive, vector fonts rasterised from their font-file group into a new
// sprite. The client, cache and archives must outlive it. Main thread.
class SpriteFontFactory final : public FontFactory {
public:
    SpriteFontFactory(Kx5Client& content, SpriteCache& sprites, const config::ArchiveDescriptor& spriteArchive,
                      const config::ArchiveDescriptor& fontFileArchive);

    kor::shared_ptr<Font> MakeFont(const kor::shared_ptr<const FontMetrics>& metrics,
                                   const TextSpritePageRef& pageHint) override;

private:
    Kx5Client& m_content;
    SpriteCache& m_sprites;
    const config::ArchiveDescriptor& m_spriteArchive;
    const config::ArchiveDescriptor& m_fontFileArchive;
};

// The client's text system with what it makes fonts from: the factory above and the FreeType
// metrics builder. While it lives, it decodes the definition archive's groups that the definition
// manager hands over; destroying it removes that registration. The cache, client, manager and
// archives must outlive it. Main thread.
class ClientTextSystem {
public:
    static std::unique_ptr<ClientTextSystem> Initialise(SpriteCache& sprites, Kx5Client& content,
                                                        config::DefinitionManager& definitions,
                                                        const config::ArchiveDescriptor& definitionArchive,
                                                        const config::ArchiveDescriptor& spriteArchive,
                                                        const config::ArchiveDescriptor& fontFileArchive);
    ~ClientTextSystem();
    ClientTextSystem(const ClientTextSystem&) = delete;
    ClientTextSystem& operator=(const ClientTextSystem&) = delete;

    TextSystem& System() { return m_system; }

private:
    ClientTextSystem(SpriteCache& sprites, Kx5Client& content, config::DefinitionManager& definitions,
                     const config::ArchiveDescriptor& definitionArchive, const config::ArchiveDescriptor& spriteArchive,
                     const config::ArchiveDescriptor& fontFileArchive);

    SpriteFontFactory m_factory;
    FreeTypeMetricsBuilder m_builder;
    TextSystem m_system;
    config::DefinitionManager& m_definitions;
    const config::ArchiveDescriptor& m_definitionArchive;
};

// The sprite-cache page behind a font lookup's hint; empty for no hint or another kind of page.
SpritePageRef SpritePageOfHint(const TextSpritePageRef& pageHint);

}  // namespace kor::graphics
