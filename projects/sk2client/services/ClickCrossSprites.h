#pragma once

#include "graphics/ui/sprites/Sprite.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kor::ui {
class SpriteCanvas;
class SpriteRequester;
}  // namespace kor::ui

namespace kor {

// What the click cross shows at an age: over, or a frame of its set with an alpha.
struct ClickCrossStep {
    bool over = false;
    std::int32_t frame = 0;
    std::uint8_t alpha = 255;
};

// The first half of a set's frames serves kind 1 and the second half kind 2; frame age /
// ticksPerFrame (at least 1) of the half, until the half is shown through. With fade the alpha
// falls from 255 over the half. A set of fewer than two frames is over at once.
ClickCrossStep StepClickCross(std::int32_t kind, std::int32_t age, std::int32_t frameCount,
                              std::int32_t ticksPerFrame, bool fade);

// The click-cross sprite sets, every frame of a set placed in the program's sprite cache on first use.
// Main thread.
class ClickCrossSprites {
public:
    struct Frame {
        graphics::SpriteRef sprite;  // empty when the frame could not be placed
        std::int32_t width = 0;      // the frame's canvas
        std::int32_t height = 0;
        std::int32_t left = 0;       // where the picture sits on it
        std::int32_t top = 0;
        std::int32_t pictureWidth = 0;
        std::int32_t pictureHeight = 0;
    };

    // The frames of a set; null while the set is loading (or there is no sprite cache or content
    // yet), an empty list for a set that cannot be had.
    const std::vector<Frame>* GetFrames(std::int32_t setId);
    // Drops a set's frames (their sprites leave the cache with their last holder); the next
    // GetFrames loads it again.
    void Release(std::int32_t setId) { m_sets.erase(setId); }

    // Draws a frame centred on (x, y), white at alpha; nothing for a frame without a picture.
    static void DrawFrame(const Frame& frame, std::int32_t x, std::int32_t y, std::uint8_t alpha,
                          ui::SpriteRequester& sprites, ui::SpriteCanvas& canvas);

private:
    std::map<std::int32_t, std::vector<Frame>> m_sets;
};

}  // namespace kor
