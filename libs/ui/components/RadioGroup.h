#pragma once

#include "core/ObjectPool.h"
#include "ui/components/Component.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/SelectionSource.h"
#include "ui/components/ValueControl.h"
#include "ui/components/Visuals.h"
#include "ui/components/Widgets.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::ui {

// One option of a radio group: its key, label and button; the button's checked state is the
// option's selected flag.
struct RadioOption {
    std::int32_t m_value = 0;
    std::string label;  // UTF-8
    bool m_enabled = true;
    ButtonState button;
};

// Where the option grid puts its cells within the content area.
struct RadioGrid {
    std::int32_t rows = 0;
    std::int32_t columnWidth = 0;
    std::int32_t columnStep = 0;
    std::int32_t rowHeight = 0;
    std::int32_t rowStep = 0;
    std::int32_t top = 0;
};

// Options in a grid of columns, each a button with a label, keeping between m_minSelected and
// m_maxSelected of them selected (a maximum of 1: single choice). Player changes are recorded for
// the interface manager as selection events (the option's value, 1 selected / 0 deselected).
class RadioGroup final : public Component, public SelectionSource {
public:
    static constexpr std::size_t kMaxOptions = 255;

    RadioGroup();

    std::uint8_t GetType() const override { return 17; }
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    void Decode(io::ByteReader& reader, int version) override;
    // Index 0: the content margins, 1: the button margins; other indices: set ignored, get 0.
    void SetContentMargins(std::int32_t index, std::uint32_t packed) override;
    std::uint32_t GetContentMargins(std::int32_t index) const override;
    bool HasContentMargins(std::int32_t index) const override { return index == 0 || index == 1; }
    ValueControl* GetValueControl() override { return this; }
    Kind GetKind() const override { return Kind::Selection; }
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override { return part == 0 ? &m_buttonSprite : nullptr; }
    TextStyle* GetTextPart(std::int32_t part) override { return part == 0 ? &m_text : nullptr; }

    using Component::UpdateInput;
    // The walk's step: HandleInput with the tick's pointer.
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held, bool hovered,
                     bool lastTick) override;
    // One input step at (x, y); true when an option fired.
    bool HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y);

    // Selects or deselects option i within the limits; single choice moves the selection. Record
    // appends the changes to the selection events. False when refused or nothing changed.
    bool SetOptionSelected(std::size_t i, bool selected, bool record, bool animate);
    // False with 255 options or a present value; else inserted in value order.
    bool AddOption(std::int32_t value, std::string label);
    bool RemoveOption(std::int32_t value);
    void ClearOptions();
    // False for a source that is not valid. Otherwise the options become the source's entries (at
    // most 255), and the one labelled with the source's default text is selected (else the first,
    // when at least one must be).
    bool SetOptionsFromSource(const EnumEntrySource& source);
    // Position of the option with value in m_options; -1 when none.
    std::int32_t FindOption(std::int32_t value) const;
    // The option grid for an area of width x height; false without options or columns.
    bool ComputeOptionGrid(std::int32_t width, std::int32_t height, RadioGrid& grid) const;

    std::vector<RadioOption> m_options;
    std::uint8_t m_minSelected = 1;
    std::uint8_t m_maxSelected = 1;
    std::uint8_t m_selectedCount = 0;
    std::uint8_t m_spacing = 5;
    std::uint8_t m_columns = 3;
    std::uint8_t m_buttonSize = 0;
    std::uint8_t m_labelSpacing = 10;
    std::uint8_t m_contentMargins[4] = {0, 0, 0, 0};
    std::uint8_t m_buttonMargins[4] = {0, 0, 0, 0};
    SlicedSprite m_buttonSprite;
    TextStyle m_text;

private:
    void ContentArea(std::int32_t x, std::int32_t y, std::int32_t& ax, std::int32_t& ay, std::int32_t& aw,
                     std::int32_t& ah) const;
};

kor::shared_ptr<Component> CreateRadioGroup(const ComponentEnvironment& environment);
// Registers the creator for type byte 22.
void RegisterRadioGroupClass();

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::RadioGroup, 32, true);
