#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "ui/components/Component.h"
#include "ui/components/Visuals.h"

#include <cstdint>
#include <string>

namespace kor::ui {

class LinkedObjectSide;

struct ComponentEnvironment;

// A box filled or outlined (one pixel) in the component colour (type byte 3, type code 1).
class Rectangle : public Component {
public:
    static constexpr std::uint8_t kTypeCode = 1;

    std::uint8_t GetType() const override { return kTypeCode; }
    // A root-level, opaque black, filled rectangle at (0, 0) covering the screen is not drawn.
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Payload (big-endian): colour u32, filled byte (1 fills), transparency byte (alpha = 255 - byte).
    void Decode(io::ByteReader& reader, int version) override;
    // "rectangle.rgb", "rectangle.alpha", "rectangle.fill" (1 fills); absent keys change nothing.
    void ApplyStyle(const Stylesheet& sheet) override;

    bool m_filled = false;
};

// A straight line across the box, falling or rising (type byte 9, type code 0). The layout sees its
// width and height one larger than stored.
class Line : public Component {
public:
    static constexpr std::uint8_t kTypeCode = 0;

    std::uint8_t GetType() const override { return kTypeCode; }
    std::int32_t GetWidth() const override { return m_width + 1; }
    std::int32_t GetHeight() const override { return m_height + 1; }
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Payload (big-endian): thickness byte, colour u32, direction byte (1 rising).
    void Decode(io::ByteReader& reader, int version) override;

    std::int32_t m_thickness = 1;
    bool m_risingDiagonal = false;
};

// A text laid out in the box (type byte 4, type code 2). Its colour and alpha live in the component
// so that colour animations and commands act on the text; the style's own stay white and 255.
class Text : public Component {
public:
    static constexpr std::uint8_t kTypeCode = 2;

    std::uint8_t GetType() const override { return kTypeCode; }
    // The chosen text in the box through the context's text drawer; nothing without a loaded font,
    // at alpha 0 or for an empty text.
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    // Payload: one text style record at the definition's version.
    void Decode(io::ByteReader& reader, int version) override;
    // The "text" group; a colour or alpha the sheet sets moves to the component, absent ones keep it.
    void ApplyStyle(const Stylesheet& sheet) override;
    TextStyle* GetTextPart(std::int32_t part) override { return part == 0 ? &m_textStyle : nullptr; }
    // A text to show instead of the style's (a text showing an item answers its name); false here.
    virtual bool GetDisplayText(std::string& out) const;

    // The text to draw: GetDisplayText's, else loadingText while this is the pending-continue
    // component, else the style's.
    std::string_view ChooseText(std::string& scratch, bool pendingContinue, std::string_view loadingText) const;

    // The menu name of the item the text shows, for its amount; false without an item or a name.
    bool GetItemMenuName(LinkedObjectSide& side, std::string& out) const;

    TextStyle m_textStyle;
    std::int32_t m_itemId = -1;
    std::int64_t m_itemAmount = 0;

private:
    void TakeStyleColour();
};

// The creators, pooled; RegisterShapeClasses installs them for type bytes 3, 9 and 4.
kor::shared_ptr<Component> CreateRectangle(const ComponentEnvironment& environment);
kor::shared_ptr<Component> CreateLine(const ComponentEnvironment& environment);
kor::shared_ptr<Component> CreateText(const ComponentEnvironment& environment);
void RegisterShapeClasses();

}  // namespace kor::ui

// First pools as the class table gives them.
KOR_OBJECT_POOL_TRAITS(kor::ui::Rectangle, 1024, true);
KOR_OBJECT_POOL_TRAITS(kor::ui::Line, 64, true);
KOR_OBJECT_POOL_TRAITS(kor::ui::Text, 6144, true);
