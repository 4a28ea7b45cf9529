#pragma once

#include "core/SharedPtr.h"
#include "ui/components/ComponentEnums.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace kor::graphics {
struct Sprite;
}
namespace kor::ui {
struct DrawContext;
class LabelFontSource;
class SpriteRequester;
}  // namespace kor::ui

namespace kor::game {

// A framed box of wrapped text drawn over the whole interface: its owner sets the text, a script
// command its placement, frame sprites and text style. The frame is nine parts of three sprites: a
// corner, an edge (its width is the border) and a tiled background. Main thread.
class TextPanel {
public:
    // What the panel loads with: sprites by id (request flag 2), fonts by id, and the content store's
    // early request of a sprite's group (may be empty).
    struct Sources {
        ui::SpriteRequester* sprites = nullptr;
        ui::LabelFontSource* fonts = nullptr;
        std::function<void(std::int32_t spriteId)> requestSprite;
    };

    // Placement modes of each axis.
    static constexpr std::int32_t kAtPosition = 0;
    static constexpr std::int32_t kCentred = 1;
    static constexpr std::int32_t kFarEdge = 2;  // right or bottom
    // Lines are broken at this width when the panel is measured.
    static constexpr std::int32_t kMeasureWrapWidth = 250;

    void SetSources(Sources sources) { m_sources = std::move(sources); }

    // contentCode: the owner's code for what the text shows.
    void SetText(std::string text, std::int32_t contentCode = 0)
    {
        m_text = std::move(text);
        m_contentCode = contentCode;
    }
    const std::string& GetText() const { return m_text; }
    std::int32_t GetContentCode() const { return m_contentCode; }

    // The script command's eleven values in its operand order. Drops the sprites and, for another
    // font id, the loaded font (the same id keeps it), asks for the sprites' groups, enables the panel
    // and answers whether everything is loaded.
    bool Configure(std::int32_t horizontalMode, std::int32_t verticalMode, std::int32_t x, std::int32_t y,
                   std::int32_t minWidth, std::int32_t minHeight, std::int32_t cornerSpriteId,
                   std::int32_t edgeSpriteId, std::int32_t backgroundSpriteId, std::int32_t colour,
                   std::int32_t fontId);
    // Loads what is missing; true once the three sprites have pictures and the font is there.
    bool Prepare();
    // Draws the panel on the context's canvas within the screen less insets; nothing until it is
    // enabled, has text and everything is loaded (the loads are retried on every call).
    void Draw(const ui::DrawContext& context, const ui::ContentMargins& insets);

    bool IsEnabled() const { return m_enabled; }
    // The font the panel holds, -1 while none is loaded.
    std::int32_t GetLoadedFontId() const { return m_loadedFontId; }

private:
    bool PrepareSprite(std::int32_t id, kor::shared_ptr<graphics::Sprite>& sprite);

    Sources m_sources;
    std::string m_text;
    std::int32_t m_contentCode = 0;
    std::int32_t m_horizontalMode = 0;
    std::int32_t m_verticalMode = 0;
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    std::int32_t m_minWidth = 0;
    std::int32_t m_minHeight = 0;
    std::int32_t m_cornerSpriteId = -1;
    std::int32_t m_edgeSpriteId = -1;
    std::int32_t m_backgroundSpriteId = -1;
    std::int32_t m_fontId = -1;
    std::int32_t m_loadedFontId = -1;
    kor::shared_ptr<graphics::Sprite> m_corner;
    kor::shared_ptr<graphics::Sprite> m_edge;
    kor::shared_ptr<graphics::Sprite> m_background;
    std::int32_t m_colour = 0;
    bool m_enabled = false;
};

}  // namespace kor::game
