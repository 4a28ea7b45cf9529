#pragma once

#include "core/ObjectPool.h"
#include "ui/components/Component.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/SelectionSource.h"
#include "ui/components/ValueControl.h"
#include "ui/components/Visuals.h"
#include "ui/components/Widgets.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::ui {

// Where the notches go: count marks, spacing apart along the inner track (none: count 0).
struct SliderNotches {
    std::int32_t count = 0;
    float spacing = 0;
};

// Picks one value of an evenly stepped integer range by dragging a thumb along a horizontal track,
// clicking the track or turning the wheel; notches between the steps, a filled track up to the thumb
// and three labels (minimum, value, maximum) under it. Committed changes wait in m_valueChanged
// (range control). A slider whose tick is below 1 takes no input and draws no notches or labels.
class Slider final : public Component, public ValueControl {
public:
    Slider();

    std::uint8_t GetType() const override { return 12; }
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds) override;
    void Decode(io::ByteReader& reader, int version) override;
    ValueControl* GetValueControl() override { return this; }
    Kind GetKind() const override { return Kind::Range; }
    // A committed change of the value; no previous value is kept.
    bool HasChange() const override { return m_valueChanged; }
    void AcknowledgeChange() override { m_valueChanged = false; }
    std::int32_t GetValue() const override { return m_value; }
    std::int32_t GetNewValue() const override { return m_value; }
    void ApplyStyle(const Stylesheet& sheet) override;
    SlicedSprite* GetSpritePart(std::int32_t part) override
    {
        switch (part) {
        case 12: return &m_trackSprite;
        case 13: return &m_thumbSprite;
        case 14: return &m_notchSprite;
        default: return nullptr;
        }
    }
    TextStyle* GetTextPart(std::int32_t part) override { return part == 0 ? &m_text : nullptr; }

    using Component::UpdateInput;
    // The walk's step: HandleInput with the tick's pointer; held also while the left button
    // stays down anywhere.
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held, bool hovered,
                     bool lastTick) override;
    // One input step at (x, y): pointer (hover, drag, commit on release) and wheel.
    void HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y);

    // False (nothing changed) unless minimum < maximum, the value lies in the range, 1 <= scale and
    // tick <= maximum - minimum, and the range and value - minimum are whole ticks. Empties m_labels.
    bool Setup(std::int32_t minimum, std::int32_t maximum, std::int32_t value, std::int32_t scale, std::int32_t tick);
    // Steps 0 to n - 1 over the source's n entries, labelled with their texts, at the step whose text
    // is the source's default text (else 0). False for a source that is not valid or has fewer than
    // two entries.
    bool SetupFromEnum(const EnumEntrySource& source);
    // Accepted within the range, on a whole tick and different from the value; notify marks the change.
    bool SetValue(std::int32_t value, bool notify);

    std::int32_t GetShownValue() const { return m_dragging ? m_dragValue : m_value; }
    float GetFraction() const;
    // The inner track length I = T - E for the component's width.
    std::int32_t GetInnerTrackLength() const;
    SliderNotches ComputeNotches(std::int32_t innerLength) const;
    // The left, middle and right label texts for the shown value.
    std::array<std::string, 3> GetLabelTexts() const;
    // The label of the value's step; when that is empty (always so without labels) the value as a
    // number, divided by the scale with two decimals when the tick is not a whole number of scales.
    std::string GetValueLabel() const;

    SlicedSprite m_trackSprite;
    SlicedSprite m_notchSprite;
    SlicedSprite m_thumbSprite;
    TextStyle m_text;
    std::int32_t m_minimum = 0;
    std::int32_t m_maximum = 0;
    std::int32_t m_value = 0;
    std::int32_t m_scale = 0;
    std::int32_t m_tick = 0;
    std::uint16_t m_trackOffsetX = 10;
    std::uint16_t m_trackOffsetY = 15;
    std::uint16_t m_trackHeight = 20;
    std::uint16_t m_notchSize = 8;
    std::uint16_t m_thumbWidth = 30;
    std::uint16_t m_thumbHeight = 20;
    std::int32_t m_labelsOffset = 0;
    bool m_valueChanged = false;
    std::vector<std::string> m_labels;
    float m_wheelAccumulator = 0;
    float m_dragFade = 0;
    float m_hoverFade = 0;
    bool m_hovered = false;
    bool m_dragging = false;
    std::int32_t m_dragValue = 0;

private:
    std::int32_t TrackTop() const;
    std::int32_t EdgeSum() const;
    void DrawTrack(DrawContext* context, std::int32_t x, std::int32_t y);
    void DrawNotches(DrawContext* context, std::int32_t x, std::int32_t y);
    void DrawThumb(DrawContext* context, std::int32_t x, std::int32_t y);
    void DrawLabels(DrawContext* context, std::int32_t x, std::int32_t y);
};

kor::shared_ptr<Component> CreateSlider(const ComponentEnvironment& environment);
// Registers the creator for type byte 14.
void RegisterSliderClass();

}  // namespace kor::ui

KOR_OBJECT_POOL_TRAITS(kor::ui::Slider, 32, true);
