#pragma once

#include "core/ObjectPool.h"
#include "ui/components/Component.h"
#include "ui/components/DropDownParts.h"
#include "ui/components/Scrollbar.h"
#include "ui/components/SelectionSource.h"
#include "ui/components/TextInputTarget.h"
#include "ui/components/Visuals.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::graphics {
struct Sprite;
}

namespace kor::ui {

struct ComponentEnvironment;

// A list of text entries with keys, icons and hidden / disabled / selected flags, with single or
// multiple selection (type byte 16, type code 10). A plain list shows its rows in its rectangle; a
// drop-down list shows the selected entry on a header and opens a drop-down of up to 30 rows above
// or below it. Selection changes are reported as (key, kind) events.
class List : public Component, public TextInputTarget, public SelectionSource, public DropDownParts {
public:
    static constexpr std::uint8_t kTypeCode = 10;
    static constexpr std::uint16_t kNone = 0xffff;
    static constexpr std::uint8_t kMaxDropDownRows = 30;

    // Entry flags.
    static constexpr std::uint8_t kHidden = 1 << 0;
    static constexpr std::uint8_t kDisabled = 1 << 1;
    static constexpr std::uint8_t kSelected = 1 << 2;

    struct Entry {
        std::string text;
        std::int32_t key = -1;
        std::uint8_t flags = 0;
    };
    struct Icon {
        std::int32_t spriteId = -1;
        std::int64_t spriteKey = -1;
        kor::shared_ptr<graphics::Sprite> sprite;
    };

    explicit List(WidgetHost* host = nullptr);
    ~List() override;

    std::uint8_t GetType() const override { return kTypeCode; }
    // A drop-down list passes the wheel on to its parents.
    bool FitsContent() const override { return m_dropDownRows != 0; }
    void SetActive(bool active) override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    void Decode(io::ByteReader& reader, int version) override;
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override
    {
        switch (part) {
        case 1: return &m_buttonSprite;
        case 2: return &m_headerSprite;
        case 3: return &m_bodySprite;
        default: return nullptr;
        }
    }
    TextStyle* GetTextPart(std::int32_t part) override { return part == 0 ? &m_textStyle : nullptr; }
    // Margin set 0: body margins, 1: header margins.
    void SetContentMargins(std::int32_t index, std::uint32_t packed) override { SetMargins(index, packed); }
    std::uint32_t GetContentMargins(std::int32_t index) const override { return GetMargins(index); }
    bool HasContentMargins(std::int32_t index) const override { return index == 0 || index == 1; }
    ValueControl* GetValueControl() override { return this; }

    // The input walk's step: UpdateWidget with the tick's pointer.
    using Component::UpdateInput;
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held, bool hovered,
                     bool lastTick) override;
    // One tick of the pointer (the input walk's call) with the component at (x, y).
    void UpdateWidget(const WidgetPointer& pointer, std::int32_t x, std::int32_t y);

    // Text input target.
    void DrawPopup(DrawContext* context) override;
    void UpdatePopup(const WidgetPointer& pointer, bool mouseFree) override;
    void OnFocusLost() override;
    bool ContainsPoint(std::int32_t x, std::int32_t y) const override;
    bool PassesWheel() const override { return !NeedsScrollbar(); }
    bool ToPopupCoords(std::int32_t& x, std::int32_t& y) const override { return ToDropDownCoords(x, y); }
    bool OnFocusGained() override;

    // Entry operations of the script commands.
    std::uint16_t FindEntryIndex(std::int32_t key) const;
    bool AddEntry(std::string_view text, std::int32_t key);
    bool SetEntryIcon(std::int32_t key, std::int32_t spriteId);
    // Selects or deselects entry index (with events when notify); false for an index beyond the
    // entries or a disabled entry clicked.
    bool SetSelected(std::uint16_t index, bool select, bool notify);
    void ClearEntries();
    // ClearEntries, then the source's (key, text) pairs; false (nothing changed) for an invalid source.
    bool SetEntries(const EnumEntrySource& source);
    void SetEntryHidden(std::uint16_t index, bool hidden);
    void SetEntryDisabled(std::uint16_t index, bool disabled);
    // Ignored for drop-down lists and 0; a lower limit deselects the oldest selections beyond it.
    void SetSelectionLimit(std::uint8_t limit);

    const std::vector<Entry>& GetEntries() const { return m_entries; }
    const std::vector<std::uint16_t>& GetSelection() const { return m_selected; }
    bool IsOpen() const { return m_open; }
    bool IsDropDown() const { return m_dropDownRows != 0; }
    std::uint16_t GetHovered() const { return m_hovered; }
    // The entry shown in visible row `row` (hidden entries skipped), or kNone.
    std::uint16_t EntryOfVisibleRow(std::int32_t row) const;
    std::int32_t VisibleCount() const { return static_cast<std::int32_t>(m_entries.size()) - m_hiddenCount; }
    // Places the open drop-down below (x, y + height) or, when more rows fit above, above it, within
    // the screen rows areaTop to areaBottom.
    void PlacePopup(std::int32_t x, std::int32_t y, std::int32_t areaTop, std::int32_t areaBottom);
    std::int32_t ScrollBy(std::int32_t delta);
    bool NeedsScrollbar() const;

    std::uint32_t m_disabledTextColour = 0x333333ff;
    std::uint32_t m_disabledBackColour = 0;
    std::uint8_t m_dropDownRows = 0;
    std::uint8_t m_shownRows = 0;
    std::uint8_t m_selectionLimit = 1;
    std::uint8_t m_iconScale = 100;
    std::vector<Entry> m_entries;
    std::vector<Icon> m_icons;
    std::vector<std::uint16_t> m_selected;
    std::uint16_t m_hiddenCount = 0;
    std::uint16_t m_hovered = kNone;
    bool m_pressed = false;

private:
    struct Box {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
    };
    std::int32_t PlainBodyHeight() const;
    std::int32_t DropDownRows() const;
    std::int32_t VisibleBodyHeight() const;
    Box BodyBox(std::int32_t x, std::int32_t y) const;
    bool ScrollbarTakesPointer(const WidgetPointer& pointer, const Box& body, const Box& capture);
    void ApplyInertia();
    std::uint16_t RowAt(std::int32_t my) const;
    void BuildKeyIndex();
    void Close();
    void DrawHeader(DrawContext& context, std::int32_t x, std::int32_t y);
    void DrawBody(DrawContext& context, std::int32_t x, std::int32_t y);
    bool IconReady(DrawContext& context, std::size_t index);
};

kor::shared_ptr<List> MakeList(WidgetHost* host);
kor::shared_ptr<Component> CreateList(const ComponentEnvironment& environment);

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::List, 64, true);
