#pragma once

#include "core/SharedPtr.h"
#include "graphics/ui/sprites/Sprite.h"
#include "graphics/ui/text/InlineImages.h"
#include "ui/minimenu/MiniMenuHost.h"

#include <cstdint>
#include <map>

namespace kor::graphics {
class SpriteCache;
}
namespace kor::ui {
class SpriteCanvas;
class SpriteRequester;
}  // namespace kor::ui

namespace kor {

// The mini menu's sprites (entry icons, the shortcut sprite, the styled view's pieces) from the
// program's sprite cache, requested with flags 2. A handle stays unloaded (id -1) until the cache has
// placed the picture; then it carries the picture's size, and its left and right margins in the set
// as the frame's offset and trailing advance. Main thread.
class MiniMenuSprites {
public:
    // The handle of a sprite id, the same one while the menu keeps it; asked of the cache at once when
    // there is one (sprites may be null), else on the next Refresh. An id outside the sprite archive's
    // groups (negative or above 0xFFFF) gives a handle that never loads.
    kor::shared_ptr<ui::MenuSprite> Request(std::int32_t spriteId, ui::SpriteRequester* sprites);
    // Asks the cache for sprites not asked yet, brings every handle up to its picture (loaded once
    // placed, unloaded again when the cache lets the picture go) and forgets the handles the menu no
    // longer keeps.
    void Refresh(ui::SpriteRequester* sprites);
    // Draws a piece of a loaded sprite stretched over (x0, y0)-(x1, y1), white: the whole picture,
    // mirrored (right to left), its middle column or its middle row (also mirrored) over the whole
    // height or width. Nothing for a sprite not loaded or a box without area.
    void Draw(std::int32_t spriteId, ui::SpriteSample sample, std::int32_t x0, std::int32_t y0, std::int32_t x1,
              std::int32_t y1, const ui::SpriteRequester& sprites, ui::SpriteCanvas& canvas) const;

private:
    struct Entry {
        kor::shared_ptr<ui::MenuSprite> handle;
        graphics::SpriteRef sprite;
    };
    static void Update(std::int32_t spriteId, Entry& entry, ui::SpriteRequester* sprites);

    std::map<std::int32_t, Entry> m_entries;
};

// The sprites of the text's "<sprite=n>" tags from the sprite cache: frame 0 of a set is the picture
// the cache places (requested with flags 2), given once placed with its size. Other frames, ids
// outside the archive's groups (negative or above 0xFFFF) and sets not placed yet answer false.
bool ProvideCacheSprite(graphics::SpriteCache& cache, std::int32_t groupId, std::int32_t frame,
                        graphics::ProvidedSprite& out);

}  // namespace kor
