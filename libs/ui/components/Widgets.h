#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "ui/components/Component.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/FrameContext.h"
#include "ui/components/ValueControl.h"
#include "ui/components/Visuals.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics {
struct Sprite;
}

namespace kor::ui {

// What the interface manager hands a widget for one input step.
struct WidgetInput {
    float pointerX = 0.0f;  // the pointer, in interface units
    float pointerY = 0.0f;
    bool pressedNow = false;
    bool held = false;
    bool hovered = false;
    // Set by the manager while a release must not count (click mode 2 keeps the press held).
    bool holdRelease = false;
    float wheel = 0.0f;
    // Asked to drop what the manager holds pending for a widget whose press was released outside;
    // null: nothing held.
    WidgetInputSide* side = nullptr;
};

// The walk's step of a widget as its input: the tick's pointer and wheel steps of frame with the
// walk's pressed, held and hovered.
WidgetInput MakeWidgetInput(const FrameContext& frame, bool pressed, bool held, bool hovered);

// The icon request of a button's linked item.
// What a side keeps of one holder's requests (its renderer state); released with the holder or when
// the holder shows another item.
class ItemIconRequest {
public:
    virtual ~ItemIconRequest() = default;
};

struct ItemIconHolder {
    static constexpr std::uint8_t kPlayerAppearance = 0x20;  // drawn on the local player
    static constexpr std::uint8_t kNoPreload = 0x40;
    static constexpr std::uint8_t kHighResolution = 0x80;  // asked for at high resolution

    std::int64_t iconKey = -1;
    std::uint32_t colour = 0xffffff;
    std::uint8_t alpha = 255;
    std::uint8_t flags = 0;
    kor::shared_ptr<graphics::Sprite> sprite;
    // The side's answer to the last request. Failed (the item cannot be shown) is final for the item:
    // it is not asked for again until the holder is reset for another one.
    SpriteLoad state = SpriteLoad::Pending;
    std::unique_ptr<ItemIconRequest> request;

    // For another item: no key, no sprite, nothing asked yet.
    void Reset()
    {
        iconKey = -1;
        sprite.Reset();
        state = SpriteLoad::Pending;
        request.reset();
    }
};

// The client services a button's linked item needs: item names, the icon renderer and the
// preload list of item icons. Main thread.
class LinkedObjectSide {
public:
    virtual ~LinkedObjectSide() = default;
    // The item's menu name for amount; false when there is none.
    virtual bool GetMenuName(std::int32_t itemId, std::int64_t amount, std::string& out) = 0;
    // Asks for the icon of (itemId, amount) at width x height, on the local player's appearance when
    // asked; fills the holder's key, its state and, once rendered, its sprite. True when this call
    // started a new rendering.
    virtual bool RequestItemIcon(ItemIconHolder& holder, std::int32_t itemId, std::int64_t amount, std::int32_t width,
                                 std::int32_t height, bool playerAppearance) = 0;
    // Drops the holder's pending requests.
    virtual void CancelItemIcon(ItemIconHolder& holder) = 0;
    // Marks an icon key as used (the preload list of item icons).
    virtual void RecordIconUse(std::int64_t iconKey) = 0;
};

// Hover and press forgotten, the shown state back to the toggle state (a deactivated widget, a
// changed behaviour or feedback mode, a toggle set from outside).
void ResetPressState(ButtonState& state);

// Value states of buttons and check boxes.
enum : std::int32_t { kWidgetIdle, kWidgetPressed, kWidgetClicked, kWidgetAcknowledged };

// A click target with a sprite strip, an optional item icon and a label (type byte 10).
class ButtonBase : public Component, public ValueControl {
public:
    ButtonBase();

    // Component.
    std::uint8_t GetType() const override { return 8; }
    void SetActive(bool active) override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    void RequestResources() override;
    void Decode(io::ByteReader& reader, int version) override;
    bool AreResourcesReady() const override;
    bool IsLoading() const override;
    void SetContentMargins(std::int32_t index, std::uint32_t packed) override;
    std::uint32_t GetContentMargins(std::int32_t index) const override;
    bool HasContentMargins(std::int32_t index) const override;
    std::int32_t GetGraphicId() const override { return m_linkedId; }
    void SetGraphicId(std::int32_t id) override { m_linkedId = id; }
    std::int64_t GetGraphicSource() const override { return static_cast<std::int64_t>(m_linkedAmount); }
    void SetGraphicSource(std::int64_t amount) override { m_linkedAmount = static_cast<std::uint64_t>(amount); }
    ValueControl* GetValueControl() override { return this; }
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override { return part == 0 ? &m_sprite : nullptr; }
    TextStyle* GetTextPart(std::int32_t part) override { return part == 0 ? &m_label : nullptr; }
    virtual void DrawLinkedObject(DrawContext* context, std::int32_t x, std::int32_t y, std::uint8_t alpha);
    virtual void RequestLinkedObjectIcon(DrawContext* context);
    virtual bool GetLinkedObjectText(std::string& out) const;

    using Component::UpdateInput;
    // The walk's step: HandleInput with the tick's pointer.
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held, bool hovered,
                     bool lastTick) override;
    // Input step at (x, y): true when the manager's drop of pending work answered true.
    bool HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y);

    // Value control (kind 1).
    Kind GetKind() const override { return Kind::Toggle; }
    bool HasChange() const override { return m_valueState == kWidgetClicked; }
    void AcknowledgeChange() override { m_valueState = kWidgetAcknowledged; }
    std::int32_t GetPreviousValue() const { return m_press.checked ? 0 : 1; }
    std::int32_t GetValue() const override { return m_press.checked ? 1 : 0; }

    // The label's box at (x, y): the component's box, inset by the text-area offsets (255: the
    // sprite's edge) when there is a sprite.
    void GetLabelArea(std::int32_t x, std::int32_t y, std::int32_t (&area)[4]) const;

    ButtonState m_press;
    TextStyle m_label;
    SlicedSprite m_sprite;
    bool m_showLinkedObject = false;
    bool m_labelFromLinkedObject = true;
    std::uint8_t m_textOffsets[4] = {255, 255, 255, 255};
    std::int32_t m_valueState = kWidgetIdle;
    std::int32_t m_linkedId = -1;
    std::uint64_t m_linkedAmount = 0;
};

class Button final : public ButtonBase {
public:
    explicit Button(LinkedObjectSide* side) : m_side(side) {}
    ~Button() override;

    void SetGraphicId(std::int32_t id) override;
    void DrawLinkedObject(DrawContext* context, std::int32_t x, std::int32_t y, std::uint8_t alpha) override;
    void RequestLinkedObjectIcon(DrawContext* context) override;
    bool GetLinkedObjectText(std::string& out) const override;

    const ItemIconHolder* GetIconHolder() const { return m_icon.get(); }

private:
    LinkedObjectSide* m_side;
    std::unique_ptr<ItemIconHolder> m_icon;
};

// A ticked state with a square box and a label beside it (type byte 12).
class CheckBox final : public Component, public ValueControl {
public:
    CheckBox();

    std::uint8_t GetType() const override { return 9; }
    void SetActive(bool active) override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    void Decode(io::ByteReader& reader, int version) override;
    bool AreResourcesReady() const override;
    bool IsLoading() const override;
    ValueControl* GetValueControl() override { return this; }
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override { return part == 0 ? &m_sprite : nullptr; }
    TextStyle* GetTextPart(std::int32_t part) override { return part == 0 ? &m_label : nullptr; }
    using Component::UpdateInput;
    // The walk's step: HandleInput with the tick's pointer.
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held, bool hovered,
                     bool lastTick) override;

    bool HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y);

    Kind GetKind() const override { return Kind::Toggle; }
    bool HasChange() const override { return m_valueState == kWidgetClicked; }
    void AcknowledgeChange() override { m_valueState = kWidgetAcknowledged; }
    std::int32_t GetPreviousValue() const { return m_press.checked ? 0 : 1; }
    std::int32_t GetValue() const override { return m_press.checked ? 1 : 0; }

    // The box side (box size, or the height when 0) and the text area (x, width) at x.
    std::int32_t GetBoxSize() const { return m_boxSize != 0 ? m_boxSize : m_height; }
    void GetTextArea(std::int32_t x, std::int32_t& areaX, std::int32_t& areaWidth, std::uint8_t& align) const;

    TextStyle m_label;
    SlicedSprite m_sprite;
    std::int32_t m_alignment = -1;
    std::uint8_t m_boxSize = 0;
    std::int32_t m_valueState = kWidgetIdle;
    ButtonState m_press;

private:
    void ResetPress();
};

// One choice of a carousel.
struct CarouselEntry {
    std::int32_t enabled = 1;
    std::int32_t id = 0;
    std::string text;
    std::int32_t iconId = -1;  // -1: a text entry
    std::int64_t spriteKey = -1;
    kor::shared_ptr<graphics::Sprite> sprite;
};

// One-of-many selector between two arrows (type byte 20).
class Carousel final : public Component, public ValueControl {
public:
    static constexpr std::uint16_t kNone = 0xffff;

    Carousel();

    std::uint8_t GetType() const override { return 15; }
    bool FitsContent() const override { return false; }
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    void Decode(io::ByteReader& reader, int version) override;
    void SetContentMargins(std::int32_t index, std::uint32_t packed) override;
    std::uint32_t GetContentMargins(std::int32_t index) const override;
    bool HasContentMargins(std::int32_t index) const override;
    bool HasHookGroupA() const override { return false; }
    bool HandleDrag(std::int32_t dx, std::int32_t dy) override;
    ValueControl* GetValueControl() override { return this; }
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override
    {
        switch (part) {
        case 4: return &m_background;
        case 5: return &m_arrow;
        default: return nullptr;
        }
    }
    TextStyle* GetTextPart(std::int32_t part) override { return part == 0 ? &m_label : nullptr; }
    virtual void ClearEntries();
    using Component::UpdateInput;
    // The walk's step: HandleInput with the tick's pointer.
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held, bool hovered,
                     bool lastTick) override;

    bool HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y);
    bool AddTextEntry(std::int32_t id, std::string text);
    bool AddIconEntry(std::int32_t id, std::int32_t iconId);
    void Turn(float amount);

    // Value control (kind 2).
    Kind GetKind() const override { return Kind::Range; }
    bool HasChange() const override { return m_selected != m_acknowledged; }
    void AcknowledgeChange() override { m_acknowledged = m_selected; }
    bool KeepsPreviousValue() const override { return true; }
    std::int32_t GetValue() const override { return EntryIdAt(m_acknowledged); }
    std::int32_t GetNewValue() const override { return EntryIdAt(m_selected); }

    struct Geometry {
        std::int32_t contentX, contentY, contentWidth, contentHeight;  // absolute
        std::int32_t arrowY, leftArrowX, rightArrowX;                  // relative to the content box
        std::int32_t areaX, areaWidth;                                 // relative to the content box
    };
    Geometry GetGeometry(std::int32_t x, std::int32_t y) const;

    SlicedSprite m_background;
    SlicedSprite m_arrow;
    TextStyle m_label;
    std::uint16_t m_arrowWidth = 20;
    std::uint16_t m_arrowHeight = 20;
    std::uint16_t m_arrowOffset = 10;
    std::vector<CarouselEntry> m_entries;
    std::uint16_t m_selected = kNone;
    std::uint16_t m_acknowledged = kNone;
    // The entry the display shows: it follows a selection made at once; after a script's animated
    // selection it stays until the next draw shows the selected entry.
    std::uint16_t m_displayed = kNone;
    std::uint8_t m_margins[4] = {255, 255, 255, 255};
    float m_turns = 0.0f;
    ButtonState m_left;
    ButtonState m_right;

private:
    std::int32_t EntryIdAt(std::uint16_t index) const;
    bool AddEntry(CarouselEntry entry);
    void Walk(std::int32_t step);
};

// The creators (pooled) and their registration for type bytes 10, 12 and 20; buttons get side for
// their linked items (null: no names, no icons).
kor::shared_ptr<Component> CreateButton(const ComponentEnvironment& environment);
kor::shared_ptr<Component> CreateCheckBox(const ComponentEnvironment& environment);
kor::shared_ptr<Component> CreateCarousel(const ComponentEnvironment& environment);
void RegisterWidgetClasses(LinkedObjectSide* side);

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::Button, 256, true);
KOR_OBJECT_POOL_TRAITS(kor::ui::CheckBox, 128, true);
KOR_OBJECT_POOL_TRAITS(kor::ui::Carousel, 32, true);
