/*
 * Carries an animation's interpolated values into a component's fields or a bound integer or byte.
 * Each bind or set call stores its target and ends in Resolve, which boils the appliers, the flags
 * and the track's mode down to one Frame value. Apply then only looks at that value: most kinds
 * run directly through the frame helpers, while function objects and unrecognised appliers go
 * through ApplyThroughCalls. The free Animate functions offer the same helpers as plain calls, and
 * the integer and byte ones also serve Resolve as identities to compare against.
 */
#include "ui/components/AnimationBinding.h"

#include "ui/components/Component.h"
#include "ui/components/src/AnimationFrame.h"

#include <utility>

namespace kor::ui {

std::int32_t TruncToInt32(float value)
{
    return frame::Trunc(value);
}

// The track's mode must be set before this call, since it picks both the starting state and the
// applier. Outside relative mode the address is read at once and so must not be null.
void AnimationBinding::BindIntProperty(std::int32_t* address, std::function<void()> callback)
{
    // A relative track starts from 0, the others from the property's present value: a property
    // holding 40 gives 0 or 40.
    state = AnimationValue::Int(track.mode == kModeRelative ? 0 : *address);
    m_property = {address, false};
    m_propertyApplier = track.mode == kModeScale ? &AnimateIntFromFloat : &AnimateIntFromInt;
    // Comes last because it calls Resolve, which needs the property and applier set above.
    SetChangeCallback(std::move(callback));
}

void AnimationBinding::BindIntPropertyNotifying(std::int32_t* address, Component& owner)
{
    BindIntProperty(address, {});
    // Set after BindIntProperty and its empty callback. Binding a real callback later clears this
    // flag again, so the owner is then no longer notified.
    m_notifiesComponent = true;
    m_component = &owner;
    Resolve();
}

// Unlike BindIntProperty this does not seed the state, which stays as the caller left it. A null
// applier is accepted and resolves to no work, unless a custom or field applier is set.
void AnimationBinding::BindProperty(AnimatedProperty property, PropertyApplier applier)
{
    m_property = property;
    m_propertyApplier = applier;
    Resolve();
}

void AnimationBinding::BindFieldApplier(Component& owner, FieldApplier applier)
{
    m_fieldApplier = applier;
    // Only the address is kept, so the owner must outlive the binding's use of it.
    m_component = &owner;
    Resolve();
}

void AnimationBinding::SetCustomApplier(CustomApplier applier)
{
    m_customApplier = std::move(applier);
    // The bit mirrors whether the function is set. Passing an empty one clears it, and Resolve
    // falls back to the field or property applier.
    m_functionObjects = static_cast<std::uint8_t>((m_functionObjects & ~kCustomApplier) |
                                                  (m_customApplier ? kCustomApplier : 0));
    Resolve();
}

void AnimationBinding::SetChangeCallback(std::function<void()> callback)
{
    m_changeCallback = std::move(callback);
    m_functionObjects = static_cast<std::uint8_t>((m_functionObjects & ~kChangeCallback) |
                                                  (m_changeCallback ? kChangeCallback : 0));
    if (m_changeCallback)
        m_notifiesComponent = false;
    Resolve();
}

// Precedence is custom applier, field applier, then property applier. Must run again after a
// change to anything it reads, the track's mode included, or Apply keeps using the old choice.
void AnimationBinding::Resolve()
{
    if (m_functionObjects & kCustomApplier) {
        m_frame = Frame::FunctionObjects;
        return;
    }
    if (m_fieldApplier != FieldApplier::None) {
        // Relies on both enums listing the field appliers in the same order from SizeAbsolute on:
        // the applier two places after it maps to the frame two places after it.
        m_frame = static_cast<Frame>(static_cast<int>(Frame::SizeAbsolute) + static_cast<int>(m_fieldApplier) -
                                     static_cast<int>(FieldApplier::SizeAbsolute));
        return;
    }
    if (!m_propertyApplier) {
        m_frame = Frame::None;
        return;
    }
    // Tested only once a property applier is known to exist, because ApplyThroughCalls calls that
    // pointer without checking it.
    if (m_functionObjects & kChangeCallback) {
        m_frame = Frame::FunctionObjects;
        return;
    }
    // The four appliers by the field they write; one that cannot write its property does nothing.
    Frame first = Frame::OtherApplier;
    bool byte = false;
    if (m_propertyApplier == &AnimateIntFromInt)
        first = Frame::IntFromIntSet;
    else if (m_propertyApplier == &AnimateIntFromFloat)
        first = Frame::IntFromFloatSet;
    else if (m_propertyApplier == &AnimateByteFromInt)
        first = Frame::ByteFromIntSet, byte = true;
    else if (m_propertyApplier == &AnimateByteFromFloat)
        first = Frame::ByteFromFloatSet, byte = true;
    // An applier not known here is called by pointer and receives the property unchecked, so it
    // must do its own address and type checks.
    if (first == Frame::OtherApplier) {
        m_frame = first;
        return;
    }
    // Matches the guards in the Animate functions, which write nothing for a null address or the
    // wrong width.
    if (!m_property.address || m_property.isByte != byte) {
        m_frame = Frame::None;
        return;
    }
    // Each family of frames must stay in the order set, relative, scale. AnimateIntFromFloat in
    // scale mode, for example, gives IntFromFloatSet plus 2.
    const int offset = track.mode == kModeRelative ? 1 : track.mode == kModeScale ? 2 : 0;
    m_frame = static_cast<Frame>(static_cast<int>(first) + offset);
}

void AnimationBinding::Apply(const AnimationSegment& segment)
{
    Apply(segment.from, segment.to, segment.t);
}

void AnimationBinding::Apply(const AnimationValue& from, const AnimationValue& to, float t)
{
    if (m_frame == Frame::FunctionObjects || m_frame == Frame::OtherApplier)
        ApplyThroughCalls(from, to, t);
    else
        frame::Run(*this, from, to, t);
}

void AnimationBinding::ApplyThroughCalls(const AnimationValue& from, const AnimationValue& to, float t)
{
    // A custom applier takes over completely: no property write, component notice or change
    // callback follows from here.
    if (m_functionObjects & kCustomApplier) {
        m_customApplier(*this, AnimationSegment{from, to, t});
        return;
    }
    // The write comes before both notifications, so listeners find the new value in place.
    m_propertyApplier(m_property, t, state, from, to, track.mode);
    if (m_notifiesComponent)
        m_component->OnContentChanged();
    if (m_functionObjects & kChangeCallback)
        m_changeCallback();
}

void AnimateIntFromFloat(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                         const AnimationValue& to, std::int32_t mode)
{
    // The width flag guards the cast: writing four bytes through the address of a single byte
    // would overrun it.
    if (property.address && !property.isByte)
        frame::IntFromFloat(*static_cast<std::int32_t*>(property.address), t, state, from, to, mode);
}

void AnimateIntFromInt(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                       const AnimationValue& to, std::int32_t mode)
{
    if (property.address && !property.isByte)
        frame::IntFromInt(*static_cast<std::int32_t*>(property.address), t, state, from, to, mode);
}

void AnimateByteFromFloat(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                          const AnimationValue& to, std::int32_t mode)
{
    // Here the flag must be set, the reverse of the integer pair, and one byte is written.
    if (property.address && property.isByte)
        frame::ByteFromFloat(*static_cast<std::uint8_t*>(property.address), t, state, from, to, mode);
}

void AnimateByteFromInt(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                        const AnimationValue& to, std::int32_t mode)
{
    if (property.address && property.isByte)
        frame::ByteFromInt(*static_cast<std::uint8_t*>(property.address), t, state, from, to, mode);
}

void AnimateSizeAbsolute(Component& component, const AnimationSegment& segment)
{
    frame::SizeAbsolute(component, segment.from, segment.to, segment.t);
}

// The scale and relative forms work with the binding's state as well as the segment, so they take
// the binding; the absolute forms need only the segment.
void AnimateSizeScale(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    frame::SizeScale(component, binding.state, segment.from, segment.to, segment.t);
}

void AnimateSizeRelative(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    frame::SizeRelative(component, binding.state, segment.from, segment.to, segment.t);
}

// Position goes through pair helpers that receive just the two layout fields, whereas size and
// colour hand over the whole component.
void AnimatePositionAbsolute(Component& component, const AnimationSegment& segment)
{
    frame::PairAbsolute(component.m_layoutX, component.m_layoutY, segment.from, segment.to, segment.t);
}

void AnimatePositionScale(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    frame::PairScale(component.m_layoutX, component.m_layoutY, binding.state, segment.from, segment.to, segment.t);
}

void AnimatePositionRelative(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    frame::PairRelative(component.m_layoutX, component.m_layoutY, binding.state, segment.from, segment.to,
                        segment.t);
}

void AnimateColourAbsolute(Component& component, const AnimationSegment& segment)
{
    frame::ColourAbsolute(component, segment.from, segment.to, segment.t);
}

void AnimateColourScale(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    frame::ColourScale(component, binding.state, segment.from, segment.to, segment.t);
}

void AnimateColourRelative(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    frame::ColourRelative(component, binding.state, segment.from, segment.to, segment.t);
}

// The array bound in the signature is not enforced by the language, so callers must supply three
// entries themselves.
std::uint32_t BlendColourRelative(std::uint32_t colour, const std::int32_t delta[3])
{
    return frame::BlendRelative(colour, delta);
}

std::uint32_t BlendColourScale(std::uint32_t base, const float factor[3])
{
    return frame::BlendScale(base, factor);
}

void NotifyContentChanged(Component& component)
{
    component.OnContentChanged();
}

}  // namespace kor::ui
