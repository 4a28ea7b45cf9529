#pragma once

#include "core/ObjectPool.h"
#include "graphics/ui/text/EditableText.h"
#include "ui/components/Component.h"
#include "ui/components/Scrollbar.h"
#include "ui/components/TextInputTarget.h"
#include "ui/components/Visuals.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kor::ui {

struct ComponentEnvironment;

// An editable text field of one or more lines (type byte 13, type code 11): caret, selection,
// clipboard, placeholder, character filters, masking, a length limit and, for several lines, a
// vertical scrollbar. It raises no hooks: it leaves a result code that the interface manager reports
// with the text once a tick.
class Input : public Component, public TextInputTarget {
public:
    static constexpr std::uint8_t kTypeCode = 11;

    // m_result values.
    static constexpr std::int32_t kResultNone = -1;
    static constexpr std::int32_t kResultEdited = 0;
    static constexpr std::int32_t kResultError = 1;
    static constexpr std::int32_t kResultEnter = 2;
    static constexpr std::int32_t kResultEscape = 3;
    static constexpr std::int32_t kResultFocusLost = 4;

    // Updates a masked field's last character stays readable after typing, and after the "0" that
    // normalising puts into an empty numeric field.
    static constexpr std::uint16_t kRevealTyped = 100;
    static constexpr std::uint16_t kRevealNormalised = 60100;

    explicit Input(WidgetHost* host = nullptr);
    ~Input() override;

    std::uint8_t GetType() const override { return kTypeCode; }
    // True when the whole text fits the text area's height (the wheel passes on).
    bool FitsContent() const override;
    void SetActive(bool active) override;
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    void Decode(io::ByteReader& reader, int version) override;
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override { return part == 0 ? &m_background : nullptr; }
    TextStyle* GetTextPart(std::int32_t part) override { return part == 0 ? &m_textStyle : nullptr; }
    void SetContentMargins(std::int32_t index, std::uint32_t packed) override;
    std::uint32_t GetContentMargins(std::int32_t index) const override;
    bool HasContentMargins(std::int32_t index) const override { return index == 0; }

    // The input walk's step: UpdateWidget with the tick's pointer.
    using Component::UpdateInput;
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held, bool hovered,
                     bool lastTick) override;
    // One tick of the pointer (the input walk's call) with the component at (x, y).
    void UpdateWidget(const WidgetPointer& pointer, std::int32_t x, std::int32_t y);

    // Text input target.
    void UpdatePopup(const WidgetPointer& pointer, bool mouseFree) override;
    void OnFocusLost() override;
    bool HandleKey(std::int32_t key, std::int32_t character, std::int32_t modifiers) override;
    bool CapturesKeyboard() const override { return true; }
    bool OnFocusGained() override;

    // Replaces the text (through the filter and the limits); the same text changes nothing; without
    // a font the text stays.
    void SetText(std::string_view utf8);
    // The UTF-8 text of the glyphs.
    const std::string& GetText();
    struct NumericValue {
        bool valid = false;
        std::int32_t value = 0;
    };
    // Filter modes 2 and 3 only; mode 3 takes a K (x 1000) or M (x 1000000) suffix.
    NumericValue GetNumericValue() const;
    // Visibility 0 to 2, filter 0 to 4 (others kept), maximum length (0: 255, above 2500: 2500).
    void Setup(std::int32_t visibility, std::int32_t filter, std::uint32_t maxLength);
    static std::uint32_t ClampMaxLength(std::uint32_t length);

    bool IsFocused() const { return m_focused; }
    bool IsMultiLine() const;
    std::size_t GetCaret() const { return m_caret; }
    std::size_t GetAnchor() const { return m_anchor; }

    SlicedSprite m_background;
    TextStyle m_textStyle;
    std::int32_t m_keyHandlingMode = 0;
    std::int32_t m_filterMode = 0;
    std::int32_t m_visibilityMode = 0;
    std::uint32_t m_maxLength = 0;
    std::size_t m_caret = 0;
    std::string m_emptyText;
    std::uint32_t m_emptyTextColour = 0x777777ff;
    std::uint32_t m_caretColour = 0xffffffff;
    std::uint32_t m_errorCaretColour = 0xff0000ff;
    std::uint32_t m_selectionColour = 0x77777777;
    Scrollbar m_scrollbar;
    std::uint8_t m_contentMargins[4] = {255, 255, 255, 255};
    graphics::EditableText m_editableText;
    std::string m_text;
    bool m_textDirty = false;
    bool m_swallowNextChar = false;
    bool m_focused = false;
    std::uint16_t m_revealCountdown = 0;
    std::size_t m_firstVisible = 0;
    std::size_t m_anchor = 0;
    std::int32_t m_result = kResultNone;
    bool m_errorShown = false;
    float m_blinkTime = 0;
    std::int32_t m_scrollOffset = 0;
    std::int32_t m_scrollVelocity = 0;
    WidgetHost* m_host = nullptr;

private:
    struct TextArea {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        std::int32_t visibleHeight = 0;
    };

    bool PrepareFont();
    TextArea GetTextArea(std::int32_t x, std::int32_t y) const;
    std::int32_t LineHeight() const;
    std::int32_t ContentHeight() const;
    bool PassesFilter(std::int32_t code) const;
    std::size_t MaxGlyphs() const { return m_maxLength; }
    void InsertCharacter(std::uint32_t codePoint, bool forced);
    void InsertText(std::string_view utf8);
    bool HandleNumericSuffix(std::uint32_t codePoint);
    void NormaliseNumber();
    void DeleteSelection();
    void AfterDeletion();
    void EndEditing();
    void ScrollCaretIntoView();
    std::int32_t ScrollBy(std::int32_t delta);
    std::int32_t DrawnAdvance(std::size_t index) const;
    bool FocusNextField();
    void Paste();

    TextArea m_area;  // of the last tick
};

// A pooled field whose target refers to its own control block; the creator finds the host beside
// the environment's layout host.
kor::shared_ptr<Input> MakeInput(WidgetHost* host);
kor::shared_ptr<Component> CreateInput(const ComponentEnvironment& environment);

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::Input, 128, true);
