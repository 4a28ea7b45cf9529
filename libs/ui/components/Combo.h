#pragma once

#include "core/ObjectPool.h"
#include "graphics/ui/text/EditableText.h"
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

namespace kor::ui {

struct ComponentEnvironment;

// A one-line editable text on a header with a drop-down of (key, text) entries kept in text order
// (type byte 17, type code 13). Typing narrows the drop-down to the entries starting with the typed
// text; a click, Enter or the exactly typed text selects an entry.
class Combo : public Component, public SelectionSource, public TextInputTarget, public DropDownParts {
public:
    static constexpr std::uint8_t kTypeCode = 13;
    static constexpr std::uint16_t kNone = 0xffff;
    static constexpr std::size_t kMaxCharacters = 100;

    struct Entry {
        std::string text;
        std::int32_t key = -1;
    };

    explicit Combo(WidgetHost* host = nullptr);
    ~Combo() override;

    std::uint8_t GetType() const override { return kTypeCode; }
    void SetActive(bool active) override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    void Decode(io::ByteReader& reader, int version) override;
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override
    {
        switch (part) {
        case 15: return &m_buttonSprite;
        case 16: return &m_headerSprite;
        case 17: return &m_bodySprite;
        default: return nullptr;
        }
    }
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
    void OnFocusLost() override { Close(); }
    bool ContainsPoint(std::int32_t x, std::int32_t y) const override;
    bool HandleKey(std::int32_t key, std::int32_t character, std::int32_t modifiers) override;
    bool CapturesKeyboard() const override { return true; }
    bool PassesWheel() const override;
    bool ToPopupCoords(std::int32_t& x, std::int32_t& y) const override { return ToDropDownCoords(x, y); }
    bool OnFocusGained() override { return true; }

    // Entry operations of the script commands.
    std::uint16_t FindEntryIndex(std::int32_t key) const;
    // The selected entry, or a shared empty one.
    const Entry& GetSelectedEntry() const;
    void Select(std::uint16_t index, bool notify);
    bool AddEntry(std::string_view text, std::int32_t key);
    bool RemoveEntry(std::int32_t key);
    bool SetEntries(const EnumEntrySource& source);
    void ClearEntries();
    // Room for count entries (at most the 65,535 a selection index can name); below 1 nothing.
    void ReserveEntries(std::int32_t count);

    // Refilter modes.
    static constexpr int kRebuild = 1;
    static constexpr int kNarrow = 2;
    // Rebuild: the entries starting with the typed text, case-sensitive; narrow: the filtered
    // entries starting with it, A to Z without case. Code points are compared, lengths in characters.
    void Refilter(int mode);
    // The drop-down's rows: every entry while the text is empty, else the filtered ones.
    std::size_t RowCount() const;
    std::uint16_t EntryOfRow(std::size_t row) const;
    // Places the drop-down below the box, or above it when it would pass screenHeight.
    void PlacePopup(std::int32_t x, std::int32_t y, std::int32_t screenHeight);
    std::int32_t ScrollBy(std::int32_t delta);

    std::string GetText() const;
    bool IsOpen() const { return m_open; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }

    std::uint32_t m_disabledTextColour = 0x777777ff;
    std::uint32_t m_caretColour = 0xffffffff;
    std::uint32_t m_errorCaretColour = 0xff0000ff;
    std::uint32_t m_selectionColour = 0x77777777;
    std::uint8_t m_shownRows = 4;
    std::string m_emptyText;
    std::uint32_t m_emptyTextColour = 0x777777ff;
    std::vector<Entry> m_entries;
    std::uint16_t m_selectedIndex = kNone;
    std::uint16_t m_highlighted = kNone;
    graphics::EditableText m_editableText;
    std::size_t m_caret = 0;
    std::size_t m_anchor = 0;
    bool m_swallowNextChar = false;
    bool m_error = false;
    bool m_typed = false;
    std::vector<std::uint16_t> m_filtered;

private:
    std::size_t ShownRows() const;
    void Close();
    void Open();
    void RebuildKeyIndex();
    void SortEntries();
    void SetTextUnfiltered(std::string_view utf8);
    void InsertCharacter(std::uint32_t codePoint);
    void Paste();
    bool DeleteSelection();
    void MoveHighlight(int step);
    void ScrollRowIntoView(std::size_t row);
    bool PrepareFont();
    std::int32_t LineHeight() const;
    void DrawHeaderText(DrawContext& context, std::int32_t a, std::int32_t b, std::int32_t w, std::int32_t h);

    std::int32_t m_lastX = 0;
    std::int32_t m_lastY = 0;
};

kor::shared_ptr<Combo> MakeCombo(WidgetHost* host);
kor::shared_ptr<Component> CreateCombo(const ComponentEnvironment& environment);

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::Combo, 16, true);
