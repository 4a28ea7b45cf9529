#pragma once

#include "core/ObjectPool.h"
#include "ui/components/PagedLayer.h"

#include <cstdint>
#include <vector>

namespace kor::ui {

// Where one page box of the carousel goes (relative to the component when laid out, absolute when
// drawn).
struct CarouselPageBox {
    std::int32_t page = 0;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// A paged layer showing its pages in a wrapping horizontal strip: the active page in the middle,
// neighbours on both sides at m_sideScale of its size (m_sideVisibility of them per side; 0 shows
// the active page alone and disables the children of the others). Previous and next buttons and the
// wheel step through the pages; each step slides the strip over 0.2 s.
//
// Pages are placed and drawn only from sound numbers: without pages, with a side scale of 0 or
// less, a side visibility below 0 or above 255, or any non-finite float, no page is placed or drawn.
class PagedCarousel final : public PagedLayer {
public:
    static constexpr std::uint8_t kTypeCode = 16;
    static constexpr float kSlideTime = 0.2f;

    explicit PagedCarousel(InterfaceHost* host);

    std::uint8_t GetType() const override { return kTypeCode; }
    // seconds: the frame time the slide and the buttons animate by.
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Payload (big-endian): enabled, static page count, active page, button parameter (bytes), fade
    // size (u16), page spacing (i8), button width, height and offset (u16 each), side visibility and
    // scale (floats), side input byte, body and page margins (4 bytes each), transparency, colour
    // (u32), button, background and entry background sprites.
    void Decode(io::ByteReader& reader, int version) override;
    void MarkLayoutDirty() override { m_layoutDirty = true; }
    // While sliding or with the pointer over a button.
    bool IsLoading() const override;
    // Index 0: the body margins; 2: the page margins.
    void SetContentMargins(std::int32_t index, std::uint32_t packed) override;
    std::uint32_t GetContentMargins(std::int32_t index) const override;
    bool HasContentMargins(std::int32_t index) const override { return index == 0 || index == 2; }
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override
    {
        switch (part) {
        case 4: return &m_background;
        case 5: return &m_buttonSprite;
        case 6: return &m_entryBackground;
        default: return nullptr;
        }
    }
    bool IsRelayoutDue() const override { return m_layoutDirty; }
    // Places every page's children; false when not forced and nothing is dirty.
    bool Relayout(bool force) override;
    void BeforePageChange(std::uint8_t page) override;
    // A page change only marks the layout dirty.
    void RequestRelayout() override {}
    void PageCountChanged() override;

    using Component::UpdateInput;
    // The walk's step: HandleInput with the tick's pointer.
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held, bool hovered,
                     bool lastTick) override;
    // One input step at (x, y): the two buttons (repeating while held) and the wheel.
    void HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y);

    // The page boxes a side-page draw at body box (bx, by, bw, bh) uses, in drawing order; false
    // (nothing) when no page can be placed. Also sets m_selectedWidth.
    bool ComputeSidePageBoxes(std::int32_t bx, std::int32_t by, std::int32_t bw, std::int32_t bh,
                              std::vector<CarouselPageBox>& out);
    // The body box of the carousel drawn at (x, y): margins of 255 take the background's edge.
    Box BodyBox(std::int32_t x, std::int32_t y) const;
    // The button row's top, relative to the component.
    std::int32_t ButtonTop() const;

    bool m_layoutDirty = false;
    float m_slideOffset = 0;
    float m_sideVisibility = 1.25f;
    float m_sideScale = 0.8f;
    std::uint16_t m_fadeSize = 60;
    std::int32_t m_pageSpacing = 10;
    std::int32_t m_buttonParameter = 0;
    std::uint16_t m_buttonWidth = 40;
    std::uint16_t m_buttonHeight = 40;
    std::uint16_t m_buttonOffset = 30;
    bool m_sideInput = false;
    SlicedSprite m_buttonSprite;
    SlicedSprite m_entryBackground;
    struct Position {
        std::int32_t x = 0, y = 0;
    };
    std::vector<Position> m_pagePositions;
    std::uint8_t m_pageMargins[4] = {255, 255, 255, 255};
    float m_wheelAccumulator = 0;
    std::int32_t m_selectedWidth = 0;
    ButtonState m_previousButton;
    ButtonState m_nextButton;

private:
    // Steps the active page by delta (-1 or 1) from a button and starts the slide.
    void StepFromButton(std::int32_t delta);
    void PlacePageChildren(const std::vector<ChildEntry>& list, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height);
    void PlacePage(std::size_t page, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void SetPageDisabled(std::size_t page, bool disabled);
    void DrawPageLists(DrawContext& context, std::size_t page, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, float seconds);
    void DrawSinglePage(DrawContext& context, const Box& body, float seconds);
    void DrawSidePages(DrawContext& context, const Box& body, float seconds);
    void DrawButtons(DrawContext& context, std::int32_t x, std::int32_t y);
    // Body margins with 255 replaced by the background's edge (still 255: 0).
    void BodyMargins(std::int32_t (&out)[4]) const;

    std::vector<CarouselPageBox> m_drawBoxes;  // reused by every draw
};

kor::shared_ptr<Component> CreatePagedCarousel(const ComponentEnvironment& environment);
// Registers the creator for type byte 21.
void RegisterPagedCarouselClass();

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::PagedCarousel, 8, true);
