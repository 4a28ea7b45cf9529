#pragma once

#include "ui/components/LabelDrawing.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kor::graphics {
class GuiCanvas;
struct Font;
}  // namespace kor::graphics

namespace kor::ui {

// The widgets' label fonts over the text layout and the text renderer on a 2-D canvas, with fonts
// by id from the caller's source (the font cache in the program). A label font lives until the
// next GetFont of its id. Main thread.
class RendererLabelFonts final : public LabelFontSource {
public:
    // The font of an id, null while it is not loaded.
    using FontSource = std::function<graphics::Font*(std::int32_t fontId)>;

    // canvas must outlive the source.
    RendererLabelFonts(graphics::GuiCanvas& canvas, FontSource fonts);
    ~RendererLabelFonts() override;

    LabelFont* GetFont(std::int32_t fontId) override;

private:
    class Face;

    graphics::GuiCanvas& m_canvas;
    FontSource m_fonts;
    std::map<std::int32_t, std::unique_ptr<Face>> m_faces;
};

}  // namespace kor::ui
