#pragma once

#include "ui/components/ColourPickers.h"

#include <cstdint>
#include <functional>

namespace kor {

class Kx5Client;

namespace config {
struct ArchiveDescriptor;
}
namespace graphics {
class SpriteCache;
}

// The image graphic's picture (content kind 1339): the group named by the client's image id in the
// sprite archive, asked of the content client without waiting, decoded as a sprite set whose first
// picture becomes a ready sprite of the interface sprite cache. An image id of -1 names no picture.
// The three getters are asked at each attempt (null: that attempt fails). Main thread.
class ContentImageSource final : public ui::GraphicImageSource {
public:
    ContentImageSource(std::function<Kx5Client*()> content, std::function<const config::ArchiveDescriptor*()> archive,
                       std::function<graphics::SpriteCache*()> sprites);

    void SetImageId(std::int32_t id) { m_imageId = id; }
    std::int32_t GetImageId() const { return m_imageId; }

    ui::SpriteLoad LoadFirstImage(ui::LoadedImage& out) override;

private:
    std::function<Kx5Client*()> m_content;
    std::function<const config::ArchiveDescriptor*()> m_archive;
    std::function<graphics::SpriteCache*()> m_sprites;
    std::int32_t m_imageId = -1;
};

// The program's source, for the life of the process (the component classes keep it): the content
// client of its part, sprite archive 8 and the sprite cache of the text system part. The client's
// image id stays -1 (no picture) until a part of the client names one; none does yet.
ContentImageSource& GetProgramImageSource();

}  // namespace kor
