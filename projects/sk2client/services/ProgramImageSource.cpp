/*
 * Loads the picture of the chosen image id into an interface sprite, one attempt per call.
 * LoadFirstImage asks for the sprite group, decodes it and hands the first picture's pixels to the
 * sprite cache; Pending means the group is still on its way and a later call starts again.
 * GetProgramImageSource ties this to the program's own client, archive and cache.
 */
#include "sk2client/services/ProgramImageSource.h"

#include "content/kx5/ByteBufferView.h"
#include "content/kx5/Kx5ContentClient.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "graphics/ui/sprites/DecodeSpriteSet.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ProgramTextSystem.h"

#include <vector>

namespace kor {
namespace {

constexpr std::uint32_t kImageSpriteArchive = 8;

}  // namespace

ContentImageSource::ContentImageSource(std::function<Kx5Client*()> content,
                                       std::function<const config::ArchiveDescriptor*()> archive,
                                       std::function<graphics::SpriteCache*()> sprites)
    : m_content(std::move(content)), m_archive(std::move(archive)), m_sprites(std::move(sprites))
{
}

// Fills out only on Ready. A missing client, archive or cache counts as Failed, not Pending,
// though a later attempt may find them.
ui::SpriteLoad ContentImageSource::LoadFirstImage(ui::LoadedImage& out)
{
    Kx5Client* content = m_content ? m_content() : nullptr;
    const config::ArchiveDescriptor* archive = m_archive ? m_archive() : nullptr;
    graphics::SpriteCache* sprites = m_sprites ? m_sprites() : nullptr;
    if (m_imageId < 0 || !content || !archive || !sprites)
        return ui::SpriteLoad::Failed;
    Kx5BufferRef bytes;
    const LoadResult& loaded =
        content->GetGroup(bytes, *archive, static_cast<std::uint32_t>(m_imageId), 0, 0, 1, false, false);
    // Tested before IsReady, since a pending group is not ready either and would be taken for a
    // failure.
    if (loaded.IsPending())
        return ui::SpriteLoad::Pending;
    if (!loaded.IsReady() || !bytes)
        return ui::SpriteLoad::Failed;
    std::vector<graphics::Image> images;
    ByteBufferView view = ByteBufferView::Of(bytes);
    if (!graphics::DecodeSpriteSet(images, view) || images.empty() || !images[0].Pixels())
        return ui::SpriteLoad::Failed;
    const graphics::Image& first = images[0];
    graphics::SpriteRef sprite = sprites->CreateFromImage(first.Pixels(), first.Width(), first.Height(), 0, {}, {});
    if (!sprite)
        return ui::SpriteLoad::Failed;
    out.sprite = std::move(sprite);
    out.width = first.Width();
    out.height = first.Height();
    return ui::SpriteLoad::Ready;
}

ContentImageSource& GetProgramImageSource()
{
    // One instance, made on the first call, so an image id set through the reference holds for all
    // its users. The lambdas keep no pointer to what they look up.
    static ContentImageSource source(
        [] { return static_cast<Kx5Client*>(GetContentClient()); },
        [] { return static_cast<const config::ArchiveDescriptor*>(config::GetArchiveGlobal(kImageSpriteArchive)); },
        []() -> graphics::SpriteCache* {
            ProgramFonts* fonts = GetProgramFonts();
            return fonts ? &fonts->sprites : nullptr;
        });
    return source;
}

}  // namespace kor
