#pragma once

#include "core/ObjectPool.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Shapes.h"
#include "ui/components/Widgets.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kor::ui {

// What the mouse-over text asks of the mini menu. Main thread.
class MouseOverSource {
public:
    virtual ~MouseOverSource() = default;
    // Open in its normal display mode (the text then hides).
    virtual bool IsOpenNormally() const = 0;
    // What a left click would do: the target-mode text ending in " ->", or the first entry's.
    virtual void GetMouseOverText(std::string& out) const = 0;
};

// Shows what the mini menu would do for a left click (content kind 1406 on a text).
class MouseOverText final : public Text {
public:
    explicit MouseOverText(MouseOverSource* source) : m_source(source) {}

    // Draws as a text unless the mini menu is open normally.
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Every tick, drawn or not: the mini menu's text into the component's.
    void UpdateInput() override;
    bool IsHidden() const { return m_source && m_source->IsOpenNormally(); }

private:
    MouseOverSource* m_source;
};

// Where the developer overlay goes. Main thread.
class OverlayPlacement {
public:
    virtual ~OverlayPlacement() = default;
    virtual void PlaceOverlay(std::int32_t x, std::int32_t y) = 0;
};

// An invisible text whose screen position places the developer overlay (content kind 1405).
class OverlayAnchorText final : public Text {
public:
    explicit OverlayAnchorText(OverlayPlacement* overlay) : m_overlay(overlay) {}

    void Draw(DrawContext*, std::int32_t, std::int32_t, float) override {}
    // At the component's screen position (x, y): the overlay at its right edge, 12 above.
    void PlaceAt(std::int32_t x, std::int32_t y);

private:
    OverlayPlacement* m_overlay;
};

// Item texts and icons the graphic and text components show. Main thread.
class ItemViewSide : public LinkedObjectSide {
public:
    // The short amount text of (item, amount) in a display mode.
    virtual void GetShortAmountText(std::int32_t itemId, std::int64_t amount, std::uint8_t mode,
                                    std::string& out) = 0;
    // The font id held by one of the program's standard font slots (-1 when it has none).
    virtual std::int32_t GetStandardFontId(std::size_t slot) const = 0;
};

// The item part of a graphic: icon request, amount text and its font.
struct GraphicItem {
    std::int32_t itemId = -1;
    std::int64_t amount = 0;
    std::uint8_t amountMode = 0;
    bool amountDirty = true;
    std::string amountText;
    ItemIconHolder icon;  // its flags: 0x20 the player's appearance, 0x40 no preload bookkeeping

    // Shows another item or amount; the amount text is rebuilt only when one of them changed.
    void SetItem(std::int32_t id, std::int64_t newAmount);
    // Rebuilds the amount text when dirty.
    void UpdateAmountText(ItemViewSide& side);
    // Asks for the icon at width x height; a new rendering is recorded as used unless flag 0x20 or
    // 0x40 is set. Ready once the icon has a sprite; Failed, once answered, without asking again.
    SpriteLoad RenderIcon(ItemViewSide& side, std::int32_t width, std::int32_t height);
};

kor::shared_ptr<Component> CreateMouseOverText(const ComponentEnvironment& environment);
kor::shared_ptr<Component> CreateOverlayAnchorText(const ComponentEnvironment& environment);
// Installs both for content kinds 1406 and 1405 with their mini menu and overlay (either may be null).
void RegisterItemViewClasses(MouseOverSource* menu, OverlayPlacement* overlay);

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::MouseOverText, 4, true);
KOR_OBJECT_POOL_TRAITS(kor::ui::OverlayAnchorText, 4, true);
