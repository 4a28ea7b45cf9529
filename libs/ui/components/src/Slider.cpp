/*
 * Implements a slider that picks a value in steps of a tick between a minimum and a maximum.
 * HandleInput turns pointer and wheel into changes of the value: a drag works on m_dragValue and
 * reaches m_value only on release, while the wheel writes m_value at once, and both raise
 * m_valueChanged. Drawing goes from GetFraction to pixel positions for the fill and thumb, and
 * ComputeNotches thins the tick marks to fit. Setup checks its numbers but Decode does not, so the
 * other methods guard against a bad tick or range themselves.
 */
#include "ui/components/Slider.h"

#include "core/io/ByteReader.h"
#include "ui/components/AnimationBinding.h"
#include "ui/components/DrawContext.h"
#include "ui/components/LabelDrawing.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/Stylesheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kor::ui {
namespace {

constexpr std::int32_t kSliderRgb = style_key::kSlider;
constexpr std::int32_t kSliderAlpha = kSliderRgb + 1;
constexpr std::int32_t kSliderNotchSize = kSliderRgb + 2;
constexpr std::int32_t kSliderOffsetX = kSliderRgb + 3;
constexpr std::int32_t kSliderOffsetY = kSliderRgb + 4;
constexpr std::int32_t kSliderTrackHeight = kSliderRgb + 5;
constexpr std::int32_t kSliderThumbWidth = kSliderRgb + 6;
constexpr std::int32_t kSliderThumbHeight = kSliderRgb + 7;
constexpr std::int32_t kSliderLabelsOffset = kSliderRgb + 8;
constexpr std::int32_t kSliderNotchSprite = kSliderRgb + 9;
constexpr std::int32_t kSliderThumbSprite = kSliderNotchSprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kSliderTrackSprite = kSliderThumbSprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kSliderText = kSliderTrackSprite + style_key::kSpriteGroupSize;
// The slider's keys must end exactly where the radio group's begin; a key added or dropped above
// stops the build here.
static_assert(kSliderText + style_key::kTextGroupSize == style_key::kRadioGroup);

// Fills texture and rect, which callers may use only after true. True also means that context and
// its canvas are set, so callers use them unchecked.
bool SliderSpriteReady(DrawContext* context, SlicedSprite& sprite, SpriteTexture& texture, float (&rect)[4])
{
    if (!context || !context->sprites || !context->canvas)
        return false;
    if (sprite.Resolve(*context->sprites, false) != SpriteLoad::Ready)
        return false;
    return context->sprites->GetSpriteImage(sprite.sprite, texture, rect) && texture.handle != nullptr;
}

// Row r of a 4-row strip in the frame rectangle (u, v, du, dv).
void DrawSliderRow(const SlicedSprite& sprite, InterfaceCanvas& canvas, float x, float y, float width, float height,
                   std::uint32_t colour, const float (&rect)[4], const SpriteTexture& texture, int row)
{
    const float quarter = rect[3] * 0.25f;
    sprite.Draw(canvas, x, y, width, height, colour, rect[0], rect[1] + static_cast<float>(row) * quarter, rect[2],
                quarter, texture, 0.0f);
}

// One step of a fade, kept within 0 and 1: with 0.016 seconds over a fade of 0.05 the step is
// 0.32, so the fade is complete on the fourth call.
float MoveToward(float value, bool up, float step)
{
    return std::clamp(value + (up ? step : -step), 0.0f, 1.0f);
}

// Only the decimal form divides by scale: 150 at scale 100 prints 1.50. Otherwise the value is
// printed undivided.
std::string FormatSliderNumber(std::int32_t value, std::int32_t scale, bool decimals)
{
    char buffer[64];
    if (decimals)
        std::snprintf(buffer, sizeof buffer, "%.2f",
                      static_cast<double>(static_cast<float>(value) / static_cast<float>(scale)));
    else
        std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

// The label index of value: its whole ticks above the minimum (0 for a tick below 1), within the
// labels; in 64 bits, as the range may span every int.
std::size_t LabelIndex(std::int32_t value, std::int32_t minimum, std::int32_t tick, std::size_t count)
{
    // Value 7 above minimum 1 with a tick of 2 gives index 3.
    const std::int64_t index = tick >= 1 ? (std::int64_t{value} - minimum) / tick : 0;
    // Needs a count of at least 1, or the clamp would have its bounds reversed; both callers test
    // for empty labels first.
    return static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(count) - 1));
}

// Two decimals only when the tick is not whole scales; a scale below 1 prints whole numbers.
bool NeedsDecimals(std::int32_t scale, std::int32_t tick) { return scale >= 1 && tick % scale != 0; }

}  // namespace

Slider::Slider()
{
    m_flags |= kFlagActive;
    m_labels.reserve(5);
    m_text.colour = 0xffffff;
}

// Takes all the numbers or none: a refused set leaves the slider unchanged. The range must be a
// whole number of ticks and the value must lie on one: 0 to 100 with a tick of 25 accepts 50 but
// not 60, and a tick of 30 is refused.
bool Slider::Setup(std::int32_t minimum, std::int32_t maximum, std::int32_t value, std::int32_t scale,
                   std::int32_t tick)
{
    // Content and scripts give any 32-bit numbers: the range is taken in 64 bits.
    const std::int64_t range = std::int64_t{maximum} - minimum;
    // The tests for a tick below 1 must come before the remainders, which would divide by zero.
    if (!(minimum < maximum) || value < minimum || value > maximum || scale < 1 || scale > range || tick < 1 ||
        tick > range || range % tick != 0 || (std::int64_t{value} - minimum) % tick != 0)
        return false;
    m_minimum = minimum;
    m_maximum = maximum;
    m_value = value;
    m_scale = scale;
    m_tick = tick;
    // Labels are indexed by tick, so those of the former range no longer fit.
    m_labels.clear();
    return true;
}

// Returns false for the value already set as well, so true means a real change. Without notify,
// m_valueChanged is left as it was.
bool Slider::SetValue(std::int32_t value, bool notify)
{
    if (value < m_minimum || value > m_maximum || m_tick < 1 || value % m_tick != 0 || value == m_value)
        return false;
    m_value = value;
    if (notify)
        m_valueChanged = true;
    return true;
}

// The shown value's place in the range: 0 between -50 and 150 gives 0.25. An empty or reversed
// range gives 0. The result is not clamped, so a decoded value outside its range falls below 0 or
// above 1.
float Slider::GetFraction() const
{
    if (!(m_minimum < m_maximum))
        return 0.0f;
    return static_cast<float>(static_cast<double>(std::int64_t{GetShownValue()} - m_minimum) /
                              static_cast<double>(std::int64_t{m_maximum} - m_minimum));
}

// An edge of 255 counts as none. The sum wraps like a byte: 200 and 100 give 44.
std::int32_t Slider::EdgeSum() const
{
    const std::int32_t left = m_trackSprite.edges[0] == 255 ? 0 : m_trackSprite.edges[0];
    const std::int32_t right = m_trackSprite.edges[2] == 255 ? 0 : m_trackSprite.edges[2];
    return (left + right) % 256;
}

// The length along which the fill and the thumb travel: a width of 200 with offsets of 10 and
// edges of 4 and 4 leaves 172.
std::int32_t Slider::GetInnerTrackLength() const
{
    return m_width - 2 * std::int32_t{m_trackOffsetX} - EdgeSum();
}

std::int32_t Slider::TrackTop() const
{
    return (m_height - m_trackOffsetY - m_trackHeight) / 2;
}

// Starts with one step per tick and tries divisors 2 to 10 until a notch and 2 more pixels fit
// into the spacing. With 20 ticks over 100 pixels and notches of 6, a spacing of 5 is too tight;
// halving gives 10 steps of 10 pixels and so 9 notches.
SliderNotches Slider::ComputeNotches(std::int32_t innerLength) const
{
    if (m_tick < 1 || m_notchSize == 0)
        return {};
    const std::int64_t first = (std::int64_t{m_maximum} - m_minimum) / m_tick;
    if (first < 3)
        return {};
    std::int64_t steps = first;
    float spacing = static_cast<float>(innerLength) / static_cast<float>(steps);
    for (std::int64_t k = 2; !(static_cast<float>(m_notchSize) + 2 <= spacing); ++k) {
        if (k > 10)
            return {};
        // Only a divisor of the tick count keeps each notch on a tick.
        if (first % k == 0) {
            steps = first / k;
            spacing = static_cast<float>(innerLength) / static_cast<float>(steps);
        }
    }
    if (steps < 3)
        return {};
    // The ends of the track get no notch, hence one fewer than the steps. The spacing is at least
    // 3 here, so the step count fits 32 bits.
    return {static_cast<std::int32_t>(steps - 1), spacing};
}

// The texts for the left end, the middle and the right end; the middle one is the shown value's,
// not that of the centre of the range.
std::array<std::string, 3> Slider::GetLabelTexts() const
{
    const std::int32_t shown = GetShownValue();
    if (!m_labels.empty())
        return {m_labels.front(), m_labels[LabelIndex(shown, m_minimum, m_tick, m_labels.size())], m_labels.back()};
    const bool decimals = NeedsDecimals(m_scale, m_tick);
    return {FormatSliderNumber(m_minimum, m_scale, decimals), FormatSliderNumber(shown, m_scale, decimals),
            FormatSliderNumber(m_maximum, m_scale, decimals)};
}

// Follows m_value rather than the shown value that GetLabelTexts uses. An empty label is replaced
// by the number here, whereas DrawLabels skips it.
std::string Slider::GetValueLabel() const
{
    if (!m_labels.empty()) {
        const std::string& label = m_labels[LabelIndex(m_value, m_minimum, m_tick, m_labels.size())];
        if (!label.empty())
            return label;
    }
    return FormatSliderNumber(m_value, m_scale, NeedsDecimals(m_scale, m_tick));
}

// The reads must keep the record's order. The numbers are stored unchecked, so a tick of 0 or a
// value outside the range can get in. The label offset is not part of the record; ApplyStyle sets
// it.
void Slider::Decode(io::ByteReader& reader, int version)
{
    SetActive(reader.ReadUInt8() == 1);
    m_minimum = reader.ReadInt32();
    m_maximum = reader.ReadInt32();
    m_value = reader.ReadInt32();
    m_scale = reader.ReadInt32();
    m_tick = reader.ReadInt32();
    const std::uint16_t count = reader.ReadUInt16();
    m_labels.clear();
    // Stops at the first failed read, so a wrong count cannot keep the loop going, and a label cut
    // short is dropped.
    for (std::uint16_t i = 0; i < count && !reader.HasFailed(); ++i) {
        std::string label;
        reader.ReadString(label);
        if (!reader.HasFailed())
            m_labels.push_back(std::move(label));
    }
    for (std::uint16_t* field :
         {&m_trackOffsetX, &m_trackOffsetY, &m_trackHeight, &m_notchSize, &m_thumbWidth, &m_thumbHeight})
        *field = reader.ReadUInt16();
    // The record holds transparency: a byte of 55 becomes an alpha of 200.
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_text.Decode(reader, version);
    m_trackSprite.Decode(reader, version);
    m_notchSprite.Decode(reader, version);
    m_thumbSprite.Decode(reader, version);
}

void Slider::ApplyStyle(const Stylesheet& sheet)
{
    if (const StyleLookup alpha = FindStyleKey(sheet, kSliderAlpha))
        m_alpha = alpha.FirstByte();
    if (const StyleLookup rgb = FindStyleKey(sheet, kSliderRgb))
        m_colour = *rgb.value;
    const std::pair<std::int32_t, std::uint16_t*> sizes[] = {
        {kSliderOffsetX, &m_trackOffsetX}, {kSliderOffsetY, &m_trackOffsetY}, {kSliderTrackHeight, &m_trackHeight},
        {kSliderNotchSize, &m_notchSize},  {kSliderThumbWidth, &m_thumbWidth}, {kSliderThumbHeight, &m_thumbHeight}};
    // Only the low 16 bits of a style value are kept, and an absent key leaves its field alone.
    for (const auto& [key, field] : sizes)
        if (const StyleLookup found = FindStyleKey(sheet, key))
            *field = static_cast<std::uint16_t>(*found.value);
    if (const StyleLookup offset = FindStyleKey(sheet, kSliderLabelsOffset))
        m_labelsOffset = offset.AsInt();
    m_text.ApplyStyle(kSliderText, sheet);
    m_trackSprite.ApplyStyle(kSliderTrackSprite, sheet);
    m_notchSprite.ApplyStyle(kSliderNotchSprite, sheet);
    m_thumbSprite.ApplyStyle(kSliderThumbSprite, sheet);
}

void Slider::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held,
                         bool hovered, bool)
{
    HandleInput(MakeWidgetInput(frame, pressed, held || frame.leftHeld, hovered), x, y);
}

void Slider::HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y)
{
    // The tick test also protects the division by m_tick in the drag below.
    if (!IsEnabled() || m_tick < 1)
        return;
    const bool held = input.held;
    const float px = input.pointerX - static_cast<float>(x);
    const float py = input.pointerY - static_cast<float>(y);
    const std::int32_t track = m_width - 2 * std::int32_t{m_trackOffsetX};
    if (track > 0) {
        const float along = px - static_cast<float>(m_trackOffsetX);
        const float top = static_cast<float>(TrackTop());
        if (input.hovered) {
            const bool onTrack = along >= 0 && along <= static_cast<float>(track) && py >= top &&
                                 py < top + static_cast<float>(m_trackHeight);
            const float thumbX =
                std::trunc(GetFraction() * static_cast<float>(track) - static_cast<float>(m_thumbWidth) * 0.5f);
            const float thumbY = top + static_cast<float>((m_trackHeight - m_thumbHeight) / 2);
            const bool onThumb = along >= thumbX && along < thumbX + static_cast<float>(m_thumbWidth) &&
                                 py >= thumbY && py < thumbY + static_cast<float>(m_thumbHeight);
            m_hovered = onTrack || onThumb;
        } else {
            m_hovered = false;
        }
        if (m_hovered && input.pressedNow) {
            // A drag starts from the current value, which leaving the slider will restore.
            m_dragValue = m_value;
            m_dragging = true;
        }
        if (m_dragging) {
            // The drag tolerates 20 pixels to either side and 10 above and below the component.
            const bool near = px >= -20 && px < static_cast<float>(m_width) + 20 && py >= -10 &&
                              py < static_cast<float>(m_height) + 10;
            if (near && input.hovered) {
                // Held is stored before the value is worked out, so the call that sees the release
                // still takes the last position and then commits it.
                m_dragging = held;
                const float u = std::clamp(along / static_cast<float>(track), 0.0f, 1.0f);
                const std::int64_t steps = (std::int64_t{m_maximum} - m_minimum) / m_tick;
                // Rounds to the nearest tick: 90 pixels along a track of 200 is 0.45, which over 4
                // steps gives 1.8 and so tick 2, or 50 in a range of 0 to 100.
                m_dragValue = static_cast<std::int32_t>(
                    m_tick * std::llround(static_cast<double>(steps) * static_cast<double>(u)) + m_minimum);
                if (!m_dragging && m_dragValue != m_value) {
                    m_value = m_dragValue;
                    m_valueChanged = true;
                }
            } else {
                // Too far away the old value shows again: a release here commits nothing, and
                // coming back with the button held resumes the drag.
                m_dragging = held;
                m_dragValue = m_value;
            }
        }
    }
    // A value that is not finite would stay in the accumulator and spoil later wheel input.
    if (input.hovered && std::isfinite(input.wheel)) {
        m_wheelAccumulator += input.wheel * 0.2f;
        const float whole = std::trunc(m_wheelAccumulator);
        if (whole != 0) {
            // Five units of wheel make one tick, and the rest is kept for later calls: 6 units
            // move one tick and leave 0.2.
            m_wheelAccumulator -= whole;
            // A positive wheel lowers the value. In double, the clamp comes before the conversion,
            // so the result fits 32 bits.
            const double target = static_cast<double>(m_value) - static_cast<double>(whole) * m_tick;
            const auto next = static_cast<std::int32_t>(
                std::clamp(target, static_cast<double>(m_minimum), static_cast<double>(m_maximum)));
            if (next != m_value) {
                m_value = next;
                m_valueChanged = true;
            }
        }
    }
}

// Draws the whole track and then the filled part over it. The strip's rows are 0 and 1 for an
// enabled slider, 2 and 3 for a disabled one.
void Slider::DrawTrack(DrawContext* context, std::int32_t x, std::int32_t y)
{
    SpriteTexture texture;
    float rect[4];
    if (!SliderSpriteReady(context, m_trackSprite, texture, rect))
        return;
    const bool enabled = IsEnabled();
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    const std::int32_t track = m_width - 2 * std::int32_t{m_trackOffsetX};
    const float left = static_cast<float>(x + m_trackOffsetX);
    const float top = static_cast<float>(y + TrackTop());
    const float height = m_trackHeight;
    DrawSliderRow(m_trackSprite, *context->canvas, left, top, static_cast<float>(track), height, colour, rect, texture,
                  enabled ? 0 : 2);
    const std::int32_t edges = EdgeSum();
    const float filled = static_cast<float>(GetInnerTrackLength()) * GetFraction();
    if (!std::isfinite(filled))
        return;
    // A record's value may lie far outside its range: the fill length converts without overflow.
    const std::int64_t b = TruncToInt32(filled);
    // Half the right edge is taken off a partial fill. With a track of 180, an inner length of
    // 172, edges of 4 and 4 and a fraction of 0.5, the width is 86 + 8 - 2 = 92. A fill of 0 draws
    // nothing, and one that reaches the end takes the whole track.
    std::int64_t width = 0;
    if (b + edges >= track)
        width = track;
    else if (b != 0)
        width = b + edges - m_trackSprite.edges[2] / 2;
    if (width > 0)
        DrawSliderRow(m_trackSprite, *context->canvas, left, top, static_cast<float>(width), height, colour, rect,
                      texture, enabled ? 1 : 3);
}

void Slider::DrawNotches(DrawContext* context, std::int32_t x, std::int32_t y)
{
    const SliderNotches notches = ComputeNotches(GetInnerTrackLength());
    if (notches.count == 0)
        return;
    SpriteTexture texture;
    float rect[4];
    if (!SliderSpriteReady(context, m_notchSprite, texture, rect))
        return;
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    // A notch is taller than the track by its own size, half above and half below: with a height
    // of 40, an offset of 4, a track of 8 and notches of 6, the track starts at 14 and the notch
    // at 11.
    const float top = static_cast<float>(y + (m_height - m_trackOffsetY - m_trackHeight - m_notchSize) / 2);
    const std::int32_t start = x + m_trackSprite.edges[0] + m_trackOffsetX;
    for (std::int32_t j = 1; j <= notches.count; ++j) {
        // Centres the notch on its step: a spacing of 10 and a size of 6 put the first one at 7.
        const std::int32_t offset =
            TruncToInt32(static_cast<float>(j) * notches.spacing - static_cast<float>(m_notchSize) * 0.5f);
        m_notchSprite.Draw(*context->canvas, static_cast<float>(start + offset), top, m_notchSize,
                           static_cast<float>(m_trackHeight + m_notchSize), colour, rect[0], rect[1], rect[2], rect[3],
                           texture, 0.0f);
    }
}

void Slider::DrawThumb(DrawContext* context, std::int32_t x, std::int32_t y)
{
    SpriteTexture texture;
    float rect[4];
    if (!SliderSpriteReady(context, m_thumbSprite, texture, rect))
        return;
    // Centres the thumb on the end of the fill: half of 172 less half of a 16 pixel thumb is 78.
    const float along = static_cast<float>(GetInnerTrackLength()) * GetFraction() -
                        static_cast<float>(m_thumbWidth) * 0.5f;
    if (!std::isfinite(along))
        return;
    const float left = static_cast<float>(x + m_trackOffsetX + m_trackSprite.edges[0]) + std::trunc(along);
    const float top = static_cast<float>(y + TrackTop() + (m_trackHeight - m_thumbHeight) / 2);
    // The sprite multiplies the colour by its own tint and alpha.
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    const bool enabled = IsEnabled();
    InterfaceCanvas& canvas = *context->canvas;
    DrawSliderRow(m_thumbSprite, canvas, left, top, m_thumbWidth, m_thumbHeight, colour, rect, texture,
                  enabled ? 0 : 3);
    if (!enabled)
        return;
    // Keeps the RGB and scales only the alpha byte: 200 at 0.5 gives 100.
    const auto withAlpha = [&](float scale) {
        return (colour & 0xffffff00u) | static_cast<std::uint32_t>(static_cast<float>(m_alpha) * scale);
    };
    // The hovered row gives way as the drag fades in: at a drag fade of 0.7 it has at most 0.3 of
    // the alpha.
    if (m_hoverFade > 0 && m_dragFade < 1)
        DrawSliderRow(m_thumbSprite, canvas, left, top, m_thumbWidth, m_thumbHeight,
                      withAlpha(std::min(1 - m_dragFade, m_hoverFade)), rect, texture, 1);
    // The dragged row goes at once on release; its fade then runs down only to let the hovered row
    // back in.
    if (m_dragging)
        DrawSliderRow(m_thumbSprite, canvas, left, top, m_thumbWidth, m_thumbHeight, withAlpha(m_dragFade), rect,
                      texture, 2);
}

void Slider::DrawLabels(DrawContext* context, std::int32_t x, std::int32_t y)
{
    if (m_tick < 1 || !context || !context->fonts)
        return;
    LabelFont* font = context->fonts->GetFont(m_text.fontId);
    if (!font)
        return;
    // The label line starts below the track's bottom edge by the label offset.
    const std::int32_t lineTop = y + m_labelsOffset + m_trackHeight + TrackTop();
    std::int32_t step = font->GetLineHeight();
    const std::int32_t baseline = font->GetFirstBaseline(0, step, step, 1, lineTop);
    const TextStyle::LayoutLook look = m_text.GetLayoutLook(m_colour << 8 | m_alpha, m_alpha);
    const std::int32_t left = x + m_trackOffsetX;
    const std::int32_t track = m_width - 2 * std::int32_t{m_trackOffsetX};
    const std::array<std::string, 3> texts = GetLabelTexts();
    for (int i = 0; i < 3; ++i) {
        if (texts[i].empty())
            continue;
        const std::int32_t width = font->GetLineWidth(texts[i]);
        // Left, centred and right: on a track of 180 from 10, texts 40 wide start at 10, 80 and
        // 150.
        const std::int32_t at = i == 0 ? left : i == 1 ? left + track / 2 - width / 2 : left + track - width;
        font->DrawLine(texts[i], at, baseline, look, 0);
    }
}

void Slider::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    // The fades take 0.05 and 0.1 seconds and also advance without a canvas, but stand still while
    // the slider is disabled. A time that is not a number would pass through the clamp and stay in
    // them.
    if (IsEnabled() && std::isfinite(seconds)) {
        m_dragFade = MoveToward(m_dragFade, m_dragging, seconds / 0.05f);
        m_hoverFade = MoveToward(m_hoverFade, m_hovered, seconds / 0.1f);
    }
    if (!context || !context->canvas)
        return;
    // Notches come first, so the track and the thumb cover them where they overlap.
    if (m_notchSize != 0)
        DrawNotches(context, x, y);
    DrawTrack(context, x, y);
    DrawThumb(context, x, y);
    DrawLabels(context, x, y);
}

kor::shared_ptr<Component> CreateSlider(const ComponentEnvironment&)
{
    return ObjectPool<Slider>::MakeShared();
}

void RegisterSliderClass()
{
    RegisterComponentClass(14, &CreateSlider);
}

}  // namespace kor::ui
