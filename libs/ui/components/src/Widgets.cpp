/*
 * Implements three interactive widgets, a button, a check box and a carousel, and registers a
 * creator for each with the component system. A widget gets its fields from Decode or ApplyStyle.
 * Each frame UpdateInput packs the pointer data into a WidgetInput and passes it to HandleInput,
 * which runs one or two ButtonState machines. The button and the check box turn the result into
 * m_valueState, while the carousel turns it into a move of m_selected. Draw advances the press
 * animation, so animation time passes only while a widget is drawn. The buttons' link to item
 * icons and names is a file-wide pointer, so RegisterWidgetClasses has to run before buttons that
 * need it are created.
 */
#include "ui/components/Widgets.h"

#include "core/ObjectPool.h"
#include "core/io/ByteReader.h"
#include "ui/components/DrawContext.h"
#include "ui/components/LabelDrawing.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/Stylesheet.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kor::ui {

namespace {

// Runs one input step at the widget's origin, as the manager's replay of an option does; a widget
// without a size is given 1 x 1 for the step so the press lands inside it.
template <class Widget>
void PressAtOrigin(Widget& widget, const WidgetInput& press)
{
    const std::int32_t width = widget.m_width;
    const std::int32_t height = widget.m_height;
    widget.m_width = std::max(width, 1);
    widget.m_height = std::max(height, 1);
    widget.HandleInput(press, 0, 0);
    widget.m_width = width;
    widget.m_height = height;
}

// Set by RegisterWidgetClasses and handed to each Button by CreateButton. It is not owned here,
// and Button's destructor still calls through its side pointer, so the object has to outlive the
// buttons.
LinkedObjectSide* g_linkedObjectSide = nullptr;

// Label defaults of the widgets: white, opaque, centred both ways.
void SetWidgetLabelDefaults(TextStyle& label)
{
    label.colour = 0xffffff;
    label.alpha = 255;
    label.alignHorizontal = 1;
    label.alignVertical = 1;
}

// layoutKind 4 is the kind that keeps a tick: ButtonBase::Decode clears checked for other kinds,
// and CheckBox::Decode takes a tick only with it.
void SetPressDefaults(ButtonState& state, std::int32_t layoutKind, std::int32_t clickMode)
{
    state.visualStyle = layoutKind;
    state.behaviourKind = clickMode;
    state.pressTimer = ButtonState::kPressTime;
}


std::uint32_t PackEdges(const std::uint8_t (&edges)[4])
{
    // Edge 0 lands in the lowest byte, so {1, 2, 3, 4} packs to 0x04030201. Each byte is widened
    // to 32 bits unsigned first, since shifting a promoted int by 24 would run into the sign bit
    // from 128 upwards.
    return std::uint32_t{edges[0]} | std::uint32_t{edges[1]} << 8 | std::uint32_t{edges[2]} << 16 |
           std::uint32_t{edges[3]} << 24;
}

void UnpackEdges(std::uint8_t (&edges)[4], std::uint32_t packed)
{
    // Exact inverse of PackEdges: the cast keeps only the low eight bits, so for 0x04030201 and k
    // = 2 the shift leaves 0x0403 and edge 2 becomes 3.
    for (int k = 0; k < 4; ++k)
        edges[k] = static_cast<std::uint8_t>(packed >> (8 * k));
}

// Edge k of margins, 255 taking the sprite's edge of that side.
std::int32_t EdgeOr(const std::uint8_t (&margins)[4], const SlicedSprite& sprite, int k)
{
    // As 255 is the marker, the largest margin that can be given outright is 254.
    return margins[k] == 255 ? sprite.edges[k] : margins[k];
}

// Resolves sprite and gives its texture and rectangle when it is ready.
bool ReadySprite(DrawContext* context, SlicedSprite& sprite, SpriteTexture& texture, float (&rect)[4])
{
    // Callers may read texture and rect only after a true result. A sprite that is not ready
    // simply gives false, and since the Draw methods ask again each time, it appears once it has
    // resolved.
    if (!context || !context->sprites || !context->canvas)
        return false;
    if (sprite.Resolve(*context->sprites, false) != SpriteLoad::Ready)
        return false;
    return context->sprites->GetSpriteImage(sprite.sprite, texture, rect) && texture.handle != nullptr;
}

void ApplyTint(Component& component, const Stylesheet& sheet, std::int32_t rgbKey, std::int32_t alphaKey)
{
    // A key absent from the sheet leaves the present value alone. Alpha is taken as it stands
    // here, unlike in the Decode methods, which read it as 255 minus the byte.
    if (const StyleLookup alpha = FindStyleKey(sheet, alphaKey))
        component.m_alpha = alpha.FirstByte();
    if (const StyleLookup rgb = FindStyleKey(sheet, rgbKey))
        component.m_colour = *rgb.value;
}

}  // namespace

WidgetInput MakeWidgetInput(const FrameContext& frame, bool pressed, bool held, bool hovered)
{
    // holdRelease is not filled in and keeps its default; callers that want it build their own
    // WidgetInput.
    WidgetInput input;
    input.pointerX = frame.pointerX;
    input.pointerY = frame.pointerY;
    input.pressedNow = pressed;
    input.held = held;
    input.hovered = hovered;
    input.wheel = static_cast<float>(frame.wheelSteps);
    input.side = frame.widgetSide;
    return input;
}

// ---- Button ----

ButtonBase::ButtonBase()
{
    SetPressDefaults(m_press, 1, 1);
    SetWidgetLabelDefaults(m_label);
}

void ResetPressState(ButtonState& state)
{
    // checked is the one input of the reset and is copied, not cleared, so the drawn state jumps
    // straight to the real one. Callers that change checked must do so before calling this.
    // visualStyle and behaviourKind are left alone.
    state.shownChecked = state.checked;
    state.hoverFade = 0.0f;
    state.hovered = false;
    state.pressed = false;
    state.releasePending = false;
    state.animStarted = true;
    state.pressTimer = ButtonState::kPressTime;
    state.repeatCountdown = 0;
}

void ButtonBase::SetActive(bool active)
{
    Component::SetActive(active);
    // Deactivation drops a press under way and any unread click, so neither turns up again when
    // the button is activated later. Activation resets nothing.
    if (!active) {
        ResetPressState(m_press);
        m_valueState = kWidgetIdle;
    }
}

void ButtonBase::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held,
                             bool hovered, bool)
{
    HandleInput(MakeWidgetInput(frame, pressed, held, hovered), x, y);
}

bool ButtonBase::HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y)
{
    bool held = input.held;
    // With behaviourKind 2, once the press has begun, holdRelease can stand in for the held flag
    // and keep the press going after the pointer button is up. It cannot start a press, because
    // m_press.pressed must already be set.
    if (m_press.behaviourKind == 2 && m_press.pressed && !held)
        held = input.holdRelease;
    // A disabled button stops before the state machine, so both m_press and m_valueState stay
    // frozen as they are.
    if (!IsEnabled())
        return false;
    // An acknowledged click lasts until the next input step. Going back to idle here, before the
    // update, lets the same step already record a new press or click.
    if (m_valueState == kWidgetAcknowledged)
        m_valueState = kWidgetIdle;
    const int result = m_press.Update(input.pointerX, input.pointerY, static_cast<float>(x), static_cast<float>(y),
                                      static_cast<float>(m_width), static_cast<float>(m_height), input.hovered,
                                      input.pressedNow, held);
    if (result == ButtonState::kActivated)
        m_valueState = kWidgetClicked;
    else if (result == ButtonState::kPressed)
        m_valueState = kWidgetPressed;
    else if (result == ButtonState::kCancelled)
        return input.side && input.side->DropPending(*this);
    return false;
}

bool ButtonBase::AreResourcesReady() const
{
    // Only an idle button goes on to the simulated press. Otherwise the state answers: false while
    // pressed, true for a click, whether acknowledged or not.
    if (m_valueState != kWidgetIdle)
        return m_valueState != kWidgetPressed;
    // Kept as the interface manager relies on it: asking performs a whole press (deferred options
    // are replayed through here). The component is never made const.
    WidgetInput press;
    press.pressedNow = true;
    press.held = true;
    press.hovered = true;
    PressAtOrigin(const_cast<ButtonBase&>(*this), press);
    // True only if the press completed within that single step. If it merely began, the state is
    // now pressed and later calls answer false from the check above; a disabled button stays idle
    // and also gives false.
    return m_valueState == kWidgetClicked;
}

bool ButtonBase::IsLoading() const
{
    // The comparison is exact: any remainder in pressTimer, however small, still counts as
    // loading.
    return m_valueState == kWidgetPressed && m_press.pressTimer != 0.0f;
}

void ButtonBase::SetContentMargins(std::int32_t index, std::uint32_t packed)
{
    if (index == 0)
        UnpackEdges(m_textOffsets, packed);
}

std::uint32_t ButtonBase::GetContentMargins(std::int32_t index) const
{
    // Zero for another index looks the same as four margins of 0, so HasContentMargins is the way
    // to tell them apart.
    return index == 0 ? PackEdges(m_textOffsets) : 0;
}

bool ButtonBase::HasContentMargins(std::int32_t index) const
{
    return index == 0;
}

void ButtonBase::RequestResources()
{
    // Asks for the icon ahead of the first draw. No draw context exists at this point, so
    // overrides of RequestLinkedObjectIcon must cope with null.
    if (m_showLinkedObject && m_linkedId != -1)
        RequestLinkedObjectIcon(nullptr);
}

void ButtonBase::Decode(io::ByteReader& reader, int version)
{
    // The reads below follow the record's byte order, and each one moves the reader on, so none
    // may be reordered or skipped, even for a value that ends up unused.
    SetActive(reader.ReadUInt8() == 1);
    const std::int32_t layoutKind = reader.ReadUInt8() == 1 ? 4 : 1;
    const std::int32_t clickMode = reader.ReadUInt8();
    m_showLinkedObject = reader.ReadUInt8() == 1;
    m_labelFromLinkedObject = reader.ReadUInt8() == 1;
    for (std::uint8_t& offset : m_textOffsets)
        offset = reader.ReadUInt8();
    // The record holds transparency, not opacity: a byte of 0 gives alpha 255 and a byte of 55
    // gives 200.
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_sprite.Decode(reader, version);
    m_label.Decode(reader, version);
    // The press state is reset only when the kind or the mode changes, so decoding the same button
    // again does not break off a press in progress.
    if (layoutKind != m_press.visualStyle || clickMode != m_press.behaviourKind) {
        // checked has to be cleared before the reset, which copies it into shownChecked; the other
        // way round the old tick would still be shown.
        if (layoutKind != 4)
            m_press.checked = false;
        ResetPressState(m_press);
        m_press.visualStyle = layoutKind;
        m_press.behaviourKind = clickMode;
    }
}

void ButtonBase::ApplyStyle(const Stylesheet& sheet)
{
    namespace key = style_key;
    ApplyTint(*this, sheet, key::kButton, key::kButton + 1);
    GetStylePropertyByIndex(m_textOffsets, key::kButton + 2, sheet);
    m_label.ApplyStyle(key::kButton + 8, sheet);
    m_sprite.ApplyStyle(key::kButton + 16, sheet);
}

void ButtonBase::GetLabelArea(std::int32_t x, std::int32_t y, std::int32_t (&area)[4]) const
{
    area[0] = x;
    area[1] = y;
    area[2] = m_width;
    area[3] = m_height;
    // Without a background sprite the label gets the whole button and m_textOffsets are ignored,
    // including explicit ones.
    if (m_sprite.spriteId == -1)
        return;
    const std::int32_t left = EdgeOr(m_textOffsets, m_sprite, 0);
    const std::int32_t top = EdgeOr(m_textOffsets, m_sprite, 1);
    const std::int32_t right = EdgeOr(m_textOffsets, m_sprite, 2);
    const std::int32_t bottom = EdgeOr(m_textOffsets, m_sprite, 3);
    area[0] += left;
    area[1] += top;
    // Width 100 with left 10 and right 255 over a sprite edge of 8 gives 100 - 10 - 8 = 82.
    // Margins wider than the button give 0 instead of a negative size.
    area[2] = std::max(0, m_width - left - right);
    area[3] = std::max(0, m_height - top - bottom);
}

void ButtonBase::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    std::uint8_t a = m_alpha;
    // A fully transparent button leaves before Animate, so its press animation stands still as
    // well.
    if (a == 0)
        return;
    // Halved while dragged, so 255 becomes 127. The local copy is changed and m_alpha stays as it
    // was, so the button is back at full strength once the drag ends.
    if (context && context->dragged == this && m_dragRenderMode == 0)
        a = static_cast<std::uint8_t>(a / 2);
    // Runs whether or not the sprite is ready, so the animation keeps time while the image loads.
    m_press.Animate(seconds);
    SpriteTexture texture;
    float rect[4];
    if (ReadySprite(context, m_sprite, texture, rect))
        m_press.Draw(*context->canvas, x, y, static_cast<std::uint16_t>(m_width), static_cast<std::uint16_t>(m_height),
                     m_colour << 8 | a, IsEnabled(), texture, rect[0], rect[1], rect[2], rect[3], m_sprite, false);
    DrawLinkedObject(context, x, y, a);
    // The text view below may point into this string, so it has to live until DrawLabel has
    // returned. If no linked text is found, the label's own text is used.
    std::string linked;
    const std::string_view text =
        m_labelFromLinkedObject && GetLinkedObjectText(linked) ? std::string_view(linked) : m_label.text;
    std::int32_t area[4];
    GetLabelArea(x, y, area);
    // The label's own alpha is scaled by the button's: 128 with a = 127 gives 128 * 127 / 255 =
    // 63. The product is computed as int, so it does not wrap at 255.
    DrawLabel(context, m_label, text, area[0], area[1], area[2], area[3], m_colour << 8 | m_alpha,
              static_cast<std::uint8_t>(m_label.alpha * a / 255));
}

// Empty hooks for a button without linked objects. Button overrides them, and the Draw of the base
// class calls them at the right layer: above the sprite and below the label.
void ButtonBase::DrawLinkedObject(DrawContext*, std::int32_t, std::int32_t, std::uint8_t) {}
void ButtonBase::RequestLinkedObjectIcon(DrawContext*) {}

bool ButtonBase::GetLinkedObjectText(std::string& out) const
{
    out.clear();
    return false;
}

Button::~Button()
{
    // The side was given the holder by reference, so the request is withdrawn before m_icon is
    // freed; otherwise an icon arriving late could be written to a dead holder.
    if (m_icon && m_side)
        m_side->CancelItemIcon(*m_icon);
}

void Button::SetGraphicId(std::int32_t id)
{
    // Setting the same id again keeps the icon already loaded. For a new id the old request is
    // cancelled first, while the holder still exists, and then the holder is freed for -1 or
    // emptied for reuse.
    if (m_icon && id != m_linkedId) {
        if (m_side)
            m_side->CancelItemIcon(*m_icon);
        if (id == -1)
            m_icon.reset();
        else
            m_icon->Reset();
    }
    ButtonBase::SetGraphicId(id);
}

void Button::RequestLinkedObjectIcon(DrawContext*)
{
    if (!m_icon) {
        m_icon = std::make_unique<ItemIconHolder>();
        // The flags are copied from the sprite once, when the holder is made; later changes to
        // m_sprite.flags do not reach an existing holder.
        m_icon->flags = m_sprite.flags & (ItemIconHolder::kPlayerAppearance | ItemIconHolder::kNoPreload);
    }
    // This runs on every draw, so it returns early once an icon is there. A failed request is not
    // repeated either, as long as the holder keeps the Failed state.
    if (m_icon->sprite || m_icon->state == SpriteLoad::Failed || !m_side)
        return;
    const bool appearance = (m_icon->flags & ItemIconHolder::kPlayerAppearance) != 0;
    const bool rendered = m_side->RequestItemIcon(*m_icon, m_linkedId, static_cast<std::int64_t>(m_linkedAmount),
                                                  m_width, m_height, appearance);
    // Use is recorded only for ordinary icons that the side reported as rendered; either of the
    // two flags excludes an icon.
    if (rendered && (m_icon->flags & (ItemIconHolder::kPlayerAppearance | ItemIconHolder::kNoPreload)) == 0)
        m_side->RecordIconUse(m_icon->iconKey);
}

void Button::DrawLinkedObject(DrawContext* context, std::int32_t x, std::int32_t y, std::uint8_t alpha)
{
    if (!m_showLinkedObject || m_linkedId == -1)
        return;
    // Requested before the check below, so an icon the side can deliver immediately is drawn in
    // this same pass.
    RequestLinkedObjectIcon(context);
    if (!m_icon || !m_icon->sprite || !context || !context->sprites || !context->canvas)
        return;
    SpriteTexture texture;
    float rect[4];
    if (!context->sprites->GetSpriteImage(m_icon->sprite, texture, rect) || !texture.handle)
        return;
    // rect holds position and size, while DrawStretched takes two corners: {10, 20, 32, 32}
    // becomes 10, 20 to 42, 52.
    context->canvas->DrawStretched(static_cast<float>(x), static_cast<float>(y), static_cast<float>(m_width),
                                   static_cast<float>(m_height), m_colour << 8 | alpha, rect[0], rect[1],
                                   rect[0] + rect[2], rect[1] + rect[3], texture, 0.0f, 0.0f, 0.0f);
}

bool Button::GetLinkedObjectText(std::string& out) const
{
    // Cleared first, so out is empty when there is no side or no linked id. The false result then
    // makes Draw fall back to the label text.
    out.clear();
    return m_side && m_linkedId != -1 &&
           m_side->GetMenuName(m_linkedId, static_cast<std::int64_t>(m_linkedAmount), out);
}

// ---- Check box ----

CheckBox::CheckBox()
{
    SetPressDefaults(m_press, 4, 1);
    SetWidgetLabelDefaults(m_label);
}

void CheckBox::ResetPress()
{
    ResetPressState(m_press);
}

void CheckBox::SetActive(bool active)
{
    Component::SetActive(active);
    // checked survives the reset, so a box that is deactivated and activated again keeps its tick.
    if (!active) {
        ResetPress();
        m_valueState = kWidgetIdle;
    }
}

void CheckBox::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held,
                           bool hovered, bool)
{
    HandleInput(MakeWidgetInput(frame, pressed, held, hovered), x, y);
}

bool CheckBox::HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y)
{
    if (!IsEnabled())
        return false;
    if (m_valueState == kWidgetAcknowledged)
        m_valueState = kWidgetIdle;
    const int result = m_press.Update(input.pointerX, input.pointerY, static_cast<float>(x), static_cast<float>(y),
                                      static_cast<float>(m_width), static_cast<float>(m_height), input.hovered,
                                      input.pressedNow, input.held);
    if (result == ButtonState::kActivated)
        m_valueState = kWidgetClicked;
    else if (result == ButtonState::kPressed)
        m_valueState = kWidgetPressed;
    else if (result == ButtonState::kCancelled)
        return input.side && input.side->DropPending(*this);
    return false;
}

bool CheckBox::AreResourcesReady() const
{
    // A press already under way answers false without starting a second one on top of it.
    if (m_valueState == kWidgetPressed)
        return false;
    if (m_valueState != kWidgetIdle)
        return true;
    // As the button: asking performs a press (pressed in this frame, not held).
    WidgetInput press;
    press.pressedNow = true;
    press.hovered = true;
    PressAtOrigin(const_cast<CheckBox&>(*this), press);
    return m_valueState == kWidgetClicked;
}

bool CheckBox::IsLoading() const
{
    return m_valueState == kWidgetPressed && m_press.pressTimer != 0.0f;
}

void CheckBox::Decode(io::ByteReader& reader, int version)
{
    SetActive(reader.ReadUInt8() == 1);
    const bool ticked = reader.ReadUInt8() == 1;
    // The reset copies the new tick into shownChecked, so the box shows it at once. An unchanged
    // tick leaves a press in progress alone.
    if (m_press.visualStyle == 4 && ticked != m_press.checked) {
        m_press.checked = ticked;
        ResetPress();
    }
    // Loading a record is not a click, so a result left from before is dropped even when the tick
    // did not change.
    m_valueState = kWidgetIdle;
    m_alignment = reader.ReadInt8();
    m_boxSize = reader.ReadUInt8();
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_sprite.Decode(reader, version);
    m_label.Decode(reader, version);
}

void CheckBox::ApplyStyle(const Stylesheet& sheet)
{
    namespace key = style_key;
    ApplyTint(*this, sheet, key::kCheck, key::kCheck + 1);
    if (const StyleLookup size = FindStyleKey(sheet, key::kCheck + 3))
        m_boxSize = size.FirstByte();
    // The signed cast matters: a style byte of 255 becomes -1, one of the two values that put the
    // box on the left.
    if (const StyleLookup alignment = FindStyleKey(sheet, key::kCheck + 2))
        m_alignment = static_cast<std::int8_t>(alignment.FirstByte());
    m_label.ApplyStyle(key::kCheck + 4, sheet);
    m_sprite.ApplyStyle(key::kCheck + 12, sheet);
}

// Splits the width between the box, a gap of 5 and the text. Alignments -1 and 2 put the box on
// the left, others on the right; 1 and 2 give text alignment 2, others 0. With x = 10, width 120
// and box 20 the text is 95 wide and starts at 35 with the box on the left, or at 10 with it on
// the right.
void CheckBox::GetTextArea(std::int32_t x, std::int32_t& areaX, std::int32_t& areaWidth, std::uint8_t& align) const
{
    const std::int32_t box = GetBoxSize();
    const bool boxLeft = m_alignment == -1 || m_alignment == 2;
    areaX = boxLeft ? x + box + 5 : x;
    areaWidth = std::max(0, m_width - (box + 5));
    align = m_alignment == 1 || m_alignment == 2 ? 2 : 0;
}

void CheckBox::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    if (m_alpha == 0)
        return;
    m_press.Animate(seconds);
    const std::int32_t box = GetBoxSize();
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    SpriteTexture texture;
    float rect[4];
    if (ReadySprite(context, m_sprite, texture, rect)) {
        // This test must stay the same as the one in GetTextArea, or the box would be drawn over
        // the text.
        const bool boxLeft = m_alignment == -1 || m_alignment == 2;
        const std::int32_t boxX = boxLeft ? x : x + m_width - box;
        // The box is centred vertically: height 30 and box 20 put it 5 below y. A box taller than
        // the widget sticks out on both sides.
        m_press.Draw(*context->canvas, boxX, y + (m_height - box) / 2, static_cast<std::uint16_t>(box),
                     static_cast<std::uint16_t>(box), colour, IsEnabled(), texture, rect[0], rect[1], rect[2], rect[3],
                     m_sprite, false);
    }
    std::int32_t areaX = 0, areaWidth = 0;
    std::uint8_t align = 0;
    GetTextArea(x, areaX, areaWidth, align);
    // Both alignments are overwritten on every draw, so values from Decode or a stylesheet have no
    // effect on a check box; m_alignment decides.
    m_label.alignHorizontal = align;
    m_label.alignVertical = 1;
    DrawLabel(context, m_label, m_label.text, areaX, y, areaWidth, m_height, colour, m_alpha);
}

// ---- Carousel ----

Carousel::Carousel()
{
    SetPressDefaults(m_left, 0, 3);
    SetPressDefaults(m_right, 0, 3);
    SetWidgetLabelDefaults(m_label);
    // Starting capacity only; the real limit is the check in AddEntry.
    m_entries.reserve(5);
}

std::int32_t Carousel::EntryIdAt(std::uint16_t index) const
{
    // An index past the end, as with no selection in an empty carousel, gives 0. An entry may
    // itself have id 0, so the result alone does not prove that nothing is selected.
    return index < m_entries.size() ? m_entries[index].id : 0;
}

void Carousel::ClearEntries()
{
    m_entries.clear();
    // Back to kNone together with the entries, which also makes the next AddEntry select its entry
    // again.
    m_selected = kNone;
    m_acknowledged = kNone;
    m_displayed = kNone;
}

bool Carousel::AddEntry(CarouselEntry entry)
{
    // Keeps every index below kNone, so that value can only mean that nothing is selected.
    if (m_entries.size() >= kNone)
        return false;
    for (const CarouselEntry& e : m_entries)
        if (e.id == entry.id)
            return false;
    m_entries.push_back(std::move(entry));
    // The first entry is selected at once, even a disabled one. Setting all three indices together
    // keeps this from looking like a difference between selected and acknowledged.
    if (m_selected == kNone) {
        m_selected = 0;
        m_acknowledged = 0;
        m_displayed = 0;
    }
    return true;
}

bool Carousel::AddTextEntry(std::int32_t id, std::string text)
{
    CarouselEntry entry;
    entry.id = id;
    entry.text = std::move(text);
    return AddEntry(std::move(entry));
}

bool Carousel::AddIconEntry(std::int32_t id, std::int32_t iconId)
{
    CarouselEntry entry;
    entry.id = id;
    entry.iconId = iconId;
    return AddEntry(std::move(entry));
}

// Moves the selection by step, wrapping at both ends. Disabled entries count in the step itself;
// only when the landing place is disabled does the search go on, one entry at a time in the same
// direction.
void Carousel::Walk(std::int32_t step)
{
    const std::int32_t count = static_cast<std::int32_t>(m_entries.size());
    if (step == 0 || count == 0)
        return;
    // At most one pass: from no selection (or one past the entries) the walk would never come back
    // to the selected index when no entry is enabled.
    const std::int32_t direction = step > 0 ? 1 : -1;
    // step % count lies between -count and count, so adding count keeps the sum from going
    // negative. With 4 entries, step 1 from 3 gives 8 % 4 = 0, and step -1 from 0 gives 3 % 4 = 3.
    const std::int32_t first = (m_selected + step % count + count) % count;
    for (std::int32_t tried = 0; tried < count; ++tried) {
        const std::int32_t target = ((first + direction * tried) % count + count) % count;
        // Back at the selected entry: either the step was a whole number of rounds or no other
        // entry in between was enabled. The selection stays.
        if (target == m_selected)
            return;
        if (m_entries[static_cast<std::size_t>(target)].enabled != 0) {
            m_selected = static_cast<std::uint16_t>(target);
            return;
        }
    }
}

void Carousel::Turn(float amount)
{
    // A non-finite amount is refused before it reaches m_turns, where it would spoil every later
    // sum.
    if (m_entries.empty() || !std::isfinite(amount))
        return;
    m_turns += amount;
    // Two finite values can still add up to infinity, so the sum is checked as well and the
    // collected turns start again from zero.
    if (!std::isfinite(m_turns)) {
        m_turns = 0.0f;
        return;
    }
    // Whole turns at once, not a loop per unit: a positive turn steps back, a negative one forward,
    // and only the remainder modulo the entry count moves the start of the walk.
    const float whole = std::trunc(m_turns);
    m_turns -= whole;
    const auto count = static_cast<float>(m_entries.size());
    // With m_turns at 7.5 and 5 entries, whole is 7, 0.5 stays for the next call, and fmod gives
    // 2, so this calls Walk(-2). Because fmod keeps the value below the entry count, the cast to
    // int cannot overflow.
    Walk(-static_cast<std::int32_t>(std::fmod(whole, count)));
}

bool Carousel::HandleDrag(std::int32_t dx, std::int32_t)
{
    // Dragging across half the width makes one turn: dx 100 on a width of 200 gives 1.0. The width
    // check guards the division, and the drag is reported as handled even when nothing turns.
    if (IsEnabled() && m_width > 0)
        Turn(static_cast<float>(dx) * 2.0f / static_cast<float>(m_width));
    return true;
}

Carousel::Geometry Carousel::GetGeometry(std::int32_t x, std::int32_t y) const
{
    const std::int32_t left = EdgeOr(m_margins, m_background, 0);
    const std::int32_t top = EdgeOr(m_margins, m_background, 1);
    const std::int32_t right = EdgeOr(m_margins, m_background, 2);
    const std::int32_t bottom = EdgeOr(m_margins, m_background, 3);
    // contentX and contentY are in the coordinates of x and y, but the arrow and area positions
    // are relative to the content, so callers must add the content origin.
    Geometry g{};
    g.contentX = x + left;
    g.contentY = y + top;
    g.contentWidth = std::max(0, m_width - left - right);
    g.contentHeight = std::max(0, m_height - top - bottom);
    const std::int32_t o = m_arrowOffset;
    const std::int32_t aw = m_arrowWidth;
    g.arrowY = (g.contentHeight - m_arrowHeight) / 2;
    g.leftArrowX = o;
    g.rightArrowX = g.contentWidth - o - aw;
    g.areaX = 2 * o + aw;
    // The area keeps one m_arrowOffset clear of each arrow. Content width 180, offset 4 and arrow
    // width 16 put the arrows at 4 and 160 and the area at 24 with width 132, ending at 156.
    g.areaWidth = std::max(0, g.contentWidth - 2 * (2 * o + aw));
    return g;
}

void Carousel::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held,
                           bool hovered, bool)
{
    HandleInput(MakeWidgetInput(frame, pressed, held, hovered), x, y);
}

bool Carousel::HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y)
{
    const Geometry g = GetGeometry(x, y);
    // The pointer is moved into content coordinates because the arrow rectangles from GetGeometry
    // are relative to the content.
    const float px = input.pointerX - static_cast<float>(g.contentX);
    const float py = input.pointerY - static_cast<float>(g.contentY);
    const float aw = m_arrowWidth, ah = m_arrowHeight, ay = static_cast<float>(g.arrowY);
    const int left = m_left.Update(px, py, static_cast<float>(g.leftArrowX), ay, aw, ah, input.hovered,
                                   input.pressedNow, input.held);
    // Both arrows are updated before either result is looked at, so neither state machine misses a
    // step. If both activate, the right one wins.
    const int right = m_right.Update(px, py, static_cast<float>(g.rightArrowX), ay, aw, ah, input.hovered,
                                     input.pressedNow, input.held);
    if (right == ButtonState::kActivated)
        Walk(1);
    else if (left == ButtonState::kActivated)
        Walk(-1);
    // Five wheel steps add up to one turn, and a positive wheel value moves back through the
    // entries. The wheel counts only while the pointer is over the widget.
    if (input.hovered)
        Turn(input.wheel * 0.2f);
    return false;
}

void Carousel::SetContentMargins(std::int32_t index, std::uint32_t packed)
{
    if (index == 0)
        UnpackEdges(m_margins, packed);
}

std::uint32_t Carousel::GetContentMargins(std::int32_t index) const
{
    return index == 0 ? PackEdges(m_margins) : 0;
}

bool Carousel::HasContentMargins(std::int32_t index) const
{
    return index == 0;
}

void Carousel::Decode(io::ByteReader& reader, int version)
{
    SetActive(reader.ReadUInt8() == 1);
    const std::uint16_t texts = reader.ReadUInt16();
    // Every text takes at least its terminating byte: a count beyond the bytes is a bad record.
    if (texts > reader.Remaining()) {
        reader.MarkFailed();
        return;
    }
    m_entries.resize(texts);
    for (CarouselEntry& entry : m_entries) {
        // Draw tells text entries from icon entries by this -1.
        entry.iconId = -1;
        reader.ReadString(entry.text);
    }
    const std::uint16_t icons = reader.ReadUInt16();
    // The icon count is read in any case to keep the reader in step, but icon ids follow only in a
    // record without texts. Each takes four bytes, so 100 remaining bytes allow at most 25.
    if (texts == 0) {
        if (icons > reader.Remaining() / 4) {
            reader.MarkFailed();
            return;
        }
        m_entries.resize(icons);
        for (CarouselEntry& entry : m_entries)
            entry.iconId = reader.ReadInt32();
    }
    const std::uint16_t ids = reader.ReadUInt16();
    // If reading has failed or the number of ids differs from the entries, decoding ends here and
    // the fields below keep their earlier values.
    if (reader.HasFailed() || ids != m_entries.size())
        return;
    for (CarouselEntry& entry : m_entries)
        entry.id = reader.ReadInt32();
    // The index is stored as read and may lie past the entries, so code that uses m_selected has
    // to compare it with the size first, as EntryIdAt and Draw do.
    m_selected = reader.ReadUInt16();
    m_acknowledged = m_selected;
    m_displayed = m_selected;
    m_arrowWidth = reader.ReadUInt16();
    m_arrowHeight = reader.ReadUInt16();
    m_arrowOffset = reader.ReadUInt16();
    for (std::uint8_t& margin : m_margins)
        margin = reader.ReadUInt8();
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_label.Decode(reader, version);
    m_arrow.Decode(reader, version);
    m_background.Decode(reader, version);
}

void Carousel::ApplyStyle(const Stylesheet& sheet)
{
    namespace key = style_key;
    ApplyTint(*this, sheet, key::kCarousel, key::kCarousel + 1);
    // The whole style value is narrowed to 16 bits here, not just its first byte; a missing key
    // keeps the current size.
    if (const StyleLookup v = FindStyleKey(sheet, key::kCarousel + 2))
        m_arrowWidth = static_cast<std::uint16_t>(*v.value);
    if (const StyleLookup v = FindStyleKey(sheet, key::kCarousel + 3))
        m_arrowHeight = static_cast<std::uint16_t>(*v.value);
    if (const StyleLookup v = FindStyleKey(sheet, key::kCarousel + 4))
        m_arrowOffset = static_cast<std::uint16_t>(*v.value);
    GetStylePropertyByIndex(m_margins, key::kCarousel + 33, sheet);
    m_label.ApplyStyle(key::kCarousel + 25, sheet);
    m_background.ApplyStyle(key::kCarousel + 15, sheet);
    m_arrow.ApplyStyle(key::kCarousel + 5, sheet);
}

void Carousel::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    // Without entries nothing is drawn, not even the background or the arrows.
    if (m_entries.empty() || !context)
        return;
    // The selected entry is drawn at once: the display has arrived.
    m_displayed = m_selected;
    // Sprites are requested for all icon entries, not just the selected one, so a neighbour may
    // already be loaded when the carousel turns to it.
    for (CarouselEntry& entry : m_entries) {
        if (entry.iconId == -1) {
            entry.sprite.Reset();
            continue;
        }
        if (entry.spriteKey == -1) {
            // The key is built once and kept; -1 means not built yet. Icon 5 gives 0x40005. Going
            // through an unsigned 32-bit value keeps a negative id from filling the upper half of
            // the key with ones.
            entry.spriteKey = static_cast<std::int64_t>(static_cast<std::uint32_t>(entry.iconId) | 0x40000u);
            entry.sprite.Reset();
        }
        // An empty handle is requested again on every draw until one is returned.
        if (!entry.sprite && context->sprites)
            entry.sprite = context->sprites->RequestSprite(static_cast<std::uint64_t>(entry.spriteKey), 2);
    }
    const bool enabled = IsEnabled();
    // While disabled the arrows are still drawn, but their animation stands still.
    if (enabled) {
        m_left.Animate(seconds);
        m_right.Animate(seconds);
    }
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    SpriteTexture texture;
    float rect[4];
    if (ReadySprite(context, m_background, texture, rect))
        m_background.Draw(*context->canvas, static_cast<float>(x), static_cast<float>(y), static_cast<float>(m_width),
                          static_cast<float>(m_height), colour, rect[0], rect[1], rect[2], rect[3], texture, 0.0f);
    const Geometry g = GetGeometry(x, y);
    if (m_selected < m_entries.size()) {
        const CarouselEntry& entry = m_entries[m_selected];
        const std::int32_t areaX = g.contentX + g.areaX;
        if (entry.iconId != -1) {
            if (entry.sprite && context->sprites && context->canvas &&
                context->sprites->GetSpriteImage(entry.sprite, texture, rect) && texture.handle) {
                // The icon is fitted as a square into the smaller dimension and centred: an area
                // of 132 by 60 gives side 60, placed 36 from the left edge of the area.
                const std::int32_t side = std::min(g.areaWidth, g.contentHeight);
                const float left = static_cast<float>(areaX + (g.areaWidth - side) / 2);
                const float top = static_cast<float>(g.contentY + (g.contentHeight - side) / 2);
                context->canvas->DrawStretched(left, top, static_cast<float>(side), static_cast<float>(side), colour,
                                               rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3], texture, 0.0f,
                                               0.0f, 0.0f);
            }
        } else {
            DrawLabel(context, m_label, entry.text, areaX, g.contentY, g.areaWidth, g.contentHeight, colour, m_alpha);
        }
    }
    // texture and rect are shared scratch variables, so each drawing step must follow its own
    // successful lookup, as here for both arrows.
    if (ReadySprite(context, m_arrow, texture, rect)) {
        const auto aw = static_cast<std::uint16_t>(m_arrowWidth);
        const auto ah = static_cast<std::uint16_t>(m_arrowHeight);
        m_left.Draw(*context->canvas, g.contentX + g.leftArrowX, g.contentY + g.arrowY, aw, ah, colour, enabled,
                    texture, rect[0], rect[1], rect[2], rect[3], m_arrow, false);
        // The right arrow is the same image mirrored: it starts at the sprite's right edge and
        // runs back with negative width, so {0, 0, 16, 16} is passed as 16, 0, -16, 16.
        m_right.Draw(*context->canvas, g.contentX + g.rightArrowX, g.contentY + g.arrowY, aw, ah, colour, enabled,
                     texture, rect[0] + rect[2], rect[1], -rect[2], rect[3], m_arrow, false);
    }
}

// ---- Creators ----

kor::shared_ptr<Component> CreateButton(const ComponentEnvironment&)
{
    auto button = ObjectPool<Button>::MakeShared(g_linkedObjectSide);
    // The result is checked before use, and a null one is returned to the caller as it is. Of the
    // three creators only this one sets the active flag itself.
    if (button)
        button->m_flags |= Component::kFlagActive;
    return button;
}

kor::shared_ptr<Component> CreateCheckBox(const ComponentEnvironment&)
{
    return ObjectPool<CheckBox>::MakeShared();
}

kor::shared_ptr<Component> CreateCarousel(const ComponentEnvironment&)
{
    return ObjectPool<Carousel>::MakeShared();
}

void RegisterWidgetClasses(LinkedObjectSide* side)
{
    // Stored before the classes are registered, so no button can be created through them without
    // it. A later call with another side reaches only buttons created afterwards.
    g_linkedObjectSide = side;
    RegisterComponentClass(10, &CreateButton);
    RegisterComponentClass(12, &CreateCheckBox);
    RegisterComponentClass(20, &CreateCarousel);
}

}  // namespace kor::ui
