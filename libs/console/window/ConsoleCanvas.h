#pragma once

#include "graphics/ui/gui/InterfaceOwner.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kor::graphics {
class GUIManager;
struct Font;
}  // namespace kor::graphics

namespace kor::ui {

// What the console band needs of the 2-D renderer, the text renderer and the console font: narrow
// enough that tests record the calls with a fixed-width font. Coordinates are interface units,
// colours 0xRRGGBBAA. "markup" says whether tags are interpreted; otherwise the text shows raw.
// Main thread.
class ConsoleCanvas {
public:
    enum class Align { Left, Right };

    virtual ~ConsoleCanvas() = default;

    // False while the console font has not arrived: the band neither draws nor measures.
    virtual bool HasFont() const = 0;
    virtual std::int32_t GetScreenWidth() const = 0;
    virtual std::int32_t GetScreenHeight() const = 0;
    virtual std::int32_t GetLineAdvance() const = 0;
    virtual std::int32_t GetAscent() const = 0;
    virtual std::int32_t GetDescent() const = 0;
    virtual std::int32_t GetTextWidth(std::string_view text, bool markup) const = 0;
    // The number of lines the text breaks into at wrapWidth (at least 1).
    virtual std::int32_t CountLines(std::string_view text, std::int32_t wrapWidth, bool markup) const = 0;
    // The byte index nearest to horizontal offset x in a raw line.
    virtual std::int32_t IndexAtPoint(std::string_view text, std::int32_t x) const = 0;
    // The lines the text breaks into at wrapWidth (no wrapping when <= 0).
    virtual std::vector<std::string> BreakLines(std::string_view text, std::int32_t wrapWidth, bool markup) const = 0;
    // The text, or its longest beginning that fits maxWidth with "..." after it; force cuts and adds
    // the dots even when the whole text fits.
    virtual std::string TruncateWithEllipsis(std::string_view text, std::int32_t maxWidth, bool markup,
                                             bool force) const = 0;

    // The start of an interface pass: cached selections reset, target size refreshed.
    virtual void BeginPass() = 0;
    virtual graphics::ClipRect GetClip() const = 0;
    virtual void RestoreClip(const graphics::ClipRect& clip) = 0;
    virtual void SetClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) = 0;
    // Narrows the clip to its intersection with the rectangle.
    virtual void NarrowClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) = 0;

    // A filled rectangle from (x0, y0) to (x1, y1).
    virtual void FillQuad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                          std::uint32_t colour) = 0;
    // One line by its top; with Align::Right, x is the right edge. A shadow of 0 draws none.
    virtual void DrawLine(std::string_view text, std::int32_t x, std::int32_t top, std::uint32_t colour,
                          std::uint32_t shadow, Align align, bool markup) = 0;
    // Wrapped into the box, left and top aligned.
    virtual void DrawTextInBox(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height, std::uint32_t colour, std::uint32_t shadow, bool markup) = 0;
};

// The program's canvas: the interface owner's 2-D renderer and clip, drawing with font (which may be
// null until it arrives). The three must outlive the canvas.
class GuiConsoleCanvas final : public ConsoleCanvas {
public:
    GuiConsoleCanvas(graphics::InterfaceOwner& owner, graphics::GUIManager& gui, graphics::Font* font)
        : m_owner(owner), m_gui(gui), m_font(font)
    {
    }
    void SetFont(graphics::Font* font) { m_font = font; }
    graphics::Font* GetFont() const { return m_font; }
    graphics::GUIManager& GetGui() const { return m_gui; }

    bool HasFont() const override;
    std::int32_t GetScreenWidth() const override;
    std::int32_t GetScreenHeight() const override;
    std::int32_t GetLineAdvance() const override;
    std::int32_t GetAscent() const override;
    std::int32_t GetDescent() const override;
    std::int32_t GetTextWidth(std::string_view text, bool markup) const override;
    std::int32_t CountLines(std::string_view text, std::int32_t wrapWidth, bool markup) const override;
    std::int32_t IndexAtPoint(std::string_view text, std::int32_t x) const override;
    std::vector<std::string> BreakLines(std::string_view text, std::int32_t wrapWidth, bool markup) const override;
    std::string TruncateWithEllipsis(std::string_view text, std::int32_t maxWidth, bool markup,
                                     bool force) const override;
    void BeginPass() override;
    graphics::ClipRect GetClip() const override { return m_owner.GetClipRect(); }
    void RestoreClip(const graphics::ClipRect& clip) override { m_owner.RestoreClipRect(clip); }
    void SetClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override;
    void NarrowClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override;
    void FillQuad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour) override;
    void DrawLine(std::string_view text, std::int32_t x, std::int32_t top, std::uint32_t colour, std::uint32_t shadow,
                  Align align, bool markup) override;
    void DrawTextInBox(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       std::uint32_t colour, std::uint32_t shadow, bool markup) override;

private:
    graphics::InterfaceOwner& m_owner;
    graphics::GUIManager& m_gui;
    graphics::Font* m_font;
};

}  // namespace kor::ui
