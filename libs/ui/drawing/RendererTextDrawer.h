#pragma once

#include "ui/components/DrawContext.h"

#include <cstdint>
#include <functional>

namespace kor::graphics {
class GuiCanvas;
struct Font;
}  // namespace kor::graphics

namespace kor::ui {

// The components' texts through the text renderer on a 2-D canvas, with fonts by id from the
// caller's source (the font cache in the program). Main thread.
class RendererTextDrawer final : public InterfaceTextDrawer {
public:
    // The font of an id, null while it is not loaded.
    using FontSource = std::function<graphics::Font*(std::int32_t fontId)>;

    // canvas must outlive the drawer.
    RendererTextDrawer(graphics::GuiCanvas& canvas, FontSource fonts) : m_canvas(canvas), m_fonts(std::move(fonts)) {}

    bool IsFontReady(std::int32_t fontId) const override;
    void DrawTextInBox(const TextStyle& style, std::string_view text, std::uint32_t colour, std::int32_t x,
                       std::int32_t y, std::int32_t width, std::int32_t height,
                       std::optional<std::int32_t> maxLines) override;

private:
    graphics::GuiCanvas& m_canvas;
    FontSource m_fonts;
};

}  // namespace kor::ui
