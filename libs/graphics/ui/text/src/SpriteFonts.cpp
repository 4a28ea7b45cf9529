/*
 * Turns font metrics into drawable fonts and feeds font definitions from the content archives into
 * the text system. Sprite fonts wrap a cached sprite, whose page slot supplies sizes, margins and
 * texture; vector fonts open a font file through FreeType and hand the face to the vector font
 * builder. The client text system owns the factory and registers an archive handler that passes
 * each definition group on for decoding. That handler points back at the object, so it is replaced
 * on destruction.
 */
#include "graphics/ui/text/SpriteFonts.h"

#include "content/kx5/Kx5Client.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/text/VectorFont.h"

#include <span>
#include <vector>

namespace kor::graphics {

// Guards the slot and texture accessors below: they follow m_page only after this holds, and
// otherwise answer 0 or an empty value.
bool SpriteTextSprite::HasPage() const { return m_sprite && m_sprite->IsReady(); }

std::int32_t SpriteTextSprite::SlotContentWidth() const
{
    return HasPage() ? m_sprite->m_page->GetSlot(m_sprite->m_slot).m_contentWidth : 0;
}

std::int32_t SpriteTextSprite::SlotContentHeight() const
{
    return HasPage() ? m_sprite->m_page->GetSlot(m_sprite->m_slot).m_contentHeight : 0;
}

UvRect SpriteTextSprite::SlotUv() const
{
    if (!HasPage())
        return {};
    const SpriteSlot& slot = m_sprite->m_page->GetSlot(m_sprite->m_slot);
    return {slot.m_u, slot.m_v, slot.m_du, slot.m_dv};
}

std::int32_t SpriteTextSprite::SlotLeftMargin() const
{
    return HasPage() ? m_sprite->m_page->GetSlot(m_sprite->m_slot).m_margins.m_left : 0;
}

// The result is also empty when the page's texture is not the OpenGL kind, because the cast then
// yields null. Callers must handle an empty pointer even for a sprite that is ready.
kor::shared_ptr<render::Texture_OGL> SpriteTextSprite::PageTexture() const
{
    if (!HasPage())
        return {};
    const auto* texture = dynamic_cast<const SpritePageTexture_OGL*>(m_sprite->m_page->GetTexture().Get());
    return texture ? texture->GetTexture() : kor::shared_ptr<render::Texture_OGL>{};
}

// A hint of another page type, or none at all, becomes an empty reference, so the font is then
// built without a preferred page.
SpritePageRef SpritePageOfHint(const TextSpritePageRef& pageHint)
{
    const auto* page = dynamic_cast<const SpriteTextPage*>(pageHint.Get());
    return page ? page->Page() : SpritePageRef{};
}

SpriteFontFactory::SpriteFontFactory(Kx5Client& content, SpriteCache& sprites,
                                     const config::ArchiveDescriptor& spriteArchive,
                                     const config::ArchiveDescriptor& fontFileArchive)
    : m_content(content), m_sprites(sprites), m_spriteArchive(spriteArchive), m_fontFileArchive(fontFileArchive)
{
}

// The metrics decide the path: source is looked up in the sprite archive for a sprite font and in
// the font file archive for a vector font. An empty result means the metrics, the content or a
// usable face was not available, so callers must check it.
kor::shared_ptr<Font> SpriteFontFactory::MakeFont(const kor::shared_ptr<const FontMetrics>& metrics,
                                                  const TextSpritePageRef& pageHint)
{
    if (!metrics)
        return {};
    const SpritePageRef page = SpritePageOfHint(pageHint);
    const auto source = static_cast<std::uint32_t>(metrics->source);
    if (!metrics->IsVector()) {
        // The sprite is fetched from the cache only once its file is ready; until then no font is
        // made.
        if (!m_content.RequestFile(m_spriteArchive, source, 0, 0, 1).IsReady())
            return {};
        kor::shared_ptr<Font> font = MakeShared<Font>();
        font->metrics = metrics;
        font->sprite = MakeShared<SpriteTextSprite>(
            m_sprites.GetSprite(static_cast<std::uint64_t>(static_cast<std::int64_t>(metrics->source)), page, 2));
        font->EnsureGlyphAtlas();
        return font;
    }
    // Declared before the face on purpose of lifetime: locals are destroyed in reverse order, so
    // the face closes while the bytes it reads are still held.
    Kx5BufferRef file;
    m_content.GetCachedGroup(file, m_fontFileArchive, source, false);
    if (!file || file->Size() == 0)
        return {};
    // May be null if FreeType failed to start; FontFace::Open answers null for that, so the check
    // on face covers both cases.
    FontLibrary* library = FontLibrary::Instance();
    const auto face = FontFace::Open(library, std::span<const std::uint8_t>(file->Data(), file->Size()));
    if (!face)
        return {};
    // Carries a borrowed face handle, valid only until this function returns and the face closes.
    const VectorBuildContext context{library, face->Handle(), metrics->pixelSize, metrics->pixelSize};
    return VectorFont::CreateFont(metrics, context, m_sprites, page);
}

// The object lives on the heap because its archive handler captures its address; moving the
// returned pointer leaves that address unchanged.
std::unique_ptr<ClientTextSystem> ClientTextSystem::Initialise(SpriteCache& sprites, Kx5Client& content,
                                                               config::DefinitionManager& definitions,
                                                               const config::ArchiveDescriptor& definitionArchive,
                                                               const config::ArchiveDescriptor& spriteArchive,
                                                               const config::ArchiveDescriptor& fontFileArchive)
{
    return std::unique_ptr<ClientTextSystem>(new ClientTextSystem(sprites, content, definitions, definitionArchive,
                                                                  spriteArchive, fontFileArchive));
}

ClientTextSystem::ClientTextSystem(SpriteCache& sprites, Kx5Client& content, config::DefinitionManager& definitions,
                                   const config::ArchiveDescriptor& definitionArchive,
                                   const config::ArchiveDescriptor& spriteArchive,
                                   const config::ArchiveDescriptor& fontFileArchive)
    : m_factory(content, sprites, spriteArchive, fontFileArchive),
      m_system(m_factory, &m_builder),
      m_definitions(definitions),
      m_definitionArchive(definitionArchive)
{
    config::ArchiveHandler handler;
    // Every definition group, with the font-file groups (by group id) fetched before them.
    handler.onGroup = [this](std::int32_t, std::int32_t groupId, std::int32_t, std::int32_t, const Kx5BufferRef& data,
                             const void* context) {
        // The context arrives untyped, so whoever dispatches this archive must pass a vector of
        // buffer references or null. Any other type would be misread here.
        const auto* held = static_cast<const std::vector<Kx5BufferRef>*>(context);
        // These spans own nothing; they stay valid during the decode because the held references
        // keep the buffers.
        std::vector<std::span<const std::uint8_t>> fontFiles;
        if (held) {
            fontFiles.reserve(held->size());
            // An absent file still takes its place as an empty span, so positions match the held
            // list: a list of A, null, C gives three spans with the second empty.
            for (const Kx5BufferRef& file : *held)
                fontFiles.push_back(file ? std::span<const std::uint8_t>(file->Data(), file->Size())
                                         : std::span<const std::uint8_t>());
        }
        // An absent group is still passed on, as an empty span, which leaves the decoder to deal
        // with it.
        const std::span<const std::uint8_t> bytes =
            data ? std::span<const std::uint8_t>(data->Data(), data->Size()) : std::span<const std::uint8_t>();
        m_system.DecodeFontDefinition(groupId, bytes, fontFiles);
    };
    // Registered in the constructor body, when the members the handler uses are already built.
    m_definitions.RegisterArchiveHandler(m_definitionArchive, std::move(handler));
}

// The destructor body runs before the members are destroyed, so the handler is replaced while
// m_system still exists.
ClientTextSystem::~ClientTextSystem()
{
    // The manager keeps its handlers: leave it none that reaches this object.
    m_definitions.RegisterArchiveHandler(m_definitionArchive, config::ArchiveHandler{});
}

}  // namespace kor::graphics
