#pragma once

#include "core/SharedPtr.h"
#include "ui/Cutscene2DPlayer.h"

#include <cstdint>
#include <memory>

namespace kor::graphics {
struct Sprite;
}

namespace kor::ui {

class SpriteRequester;

// A cutscene image held as a record of the components' sprite requester (the sprite cache in the
// program): placed once the requester has its picture. Main thread.
class CutsceneSpriteImage final : public Cutscene2DImage {
public:
    CutsceneSpriteImage(std::shared_ptr<const SpriteRequester> sprites, kor::shared_ptr<graphics::Sprite> sprite);

    bool IsPlaced() const override;
    bool GetTexture(SpriteTexture& texture, float (&uv)[4]) const override;

private:
    std::shared_ptr<const SpriteRequester> m_sprites;
    kor::shared_ptr<graphics::Sprite> m_sprite;
};

// The image of imageId: its sprite under the cutscene key (the id with the cutscene bit, load mode 1),
// marked to leave the cache as soon as nothing holds it. Null for an id outside 0 to 0xFFFF (the
// key has no room for it) and when the requester gives no record. The image keeps the requester.
std::shared_ptr<Cutscene2DImage> RequestCutsceneImage(const std::shared_ptr<SpriteRequester>& sprites,
                                                      std::int32_t imageId);

}  // namespace kor::ui
