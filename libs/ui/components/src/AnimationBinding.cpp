#include "ui/components/AnimationBinding.h"

#include "ui/components/Component.h"
#include "ui/components/src/AnimationFrame.h"

#include <utility>

namespace kor::ui {

std::int32_t TruncToInt32(float value)
{
    return frame::Trunc(value);
}

void AnimationBinding::BindIntProperty(std::int32_t* address, std::function<void()> callback)
{
    state = AnimationValue::Int(track.mode == kModeRelative ? 0 : *address);
    property = {address, false};
    propertyApplier = track.mode == kModeScale ? &AnimateIntFromFloat : &AnimateIntFromInt;
    SetChangeCallback(std::move(callback));
}

void AnimationBinding::BindIntPropertyNotifying(std::int32_t* address, Component& owner)
{
    BindIntProperty(address, {});
    notifiesComponent = true;
    component = &owner;
}

void AnimationBinding::BindFieldApplier(Component& owner, FieldApplier applier)
{
    fieldApplier = applier;
    component = &owner;
}

void AnimationBinding::SetCustomApplier(CustomApplier applier)
{
    m_customApplier = std::move(applier);
    m_functionObjects = static_cast<std::uint8_t>((m_functionObjects & ~kCustomApplier) |
                                                  (m_customApplier ? kCustomApplier : 0));
}

void AnimationBinding::SetChangeCallback(std::function<void()> callback)
{
    m_changeCallback = std::move(callback);
    m_functionObjects = static_cast<std::uint8_t>((m_functionObjects & ~kChangeCallback) |
                                                  (m_changeCallback ? kChangeCallback : 0));
    if (m_changeCallback)
        notifiesComponent = false;
}

void AnimationBinding::Apply(const AnimationSegment& segment)
{
    Apply(segment.from, segment.to, segment.t);
}

void AnimationBinding::Apply(const AnimationValue& from, const AnimationValue& to, float t)
{
    if (m_functionObjects & kCustomApplier) {
        m_customApplier(*this, AnimationSegment{from, to, t});
        return;
    }
    frame::ApplyDirect(*this, from, to, t);
    if ((m_functionObjects & kChangeCallback) && fieldApplier == FieldApplier::None && propertyApplier)
        m_changeCallback();
}

void AnimateIntFromFloat(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                         const AnimationValue& to, std::int32_t mode)
{
    frame::IntFromFloat(property, t, state, from, to, mode);
}

void AnimateIntFromInt(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                       const AnimationValue& to, std::int32_t mode)
{
    frame::IntFromInt(property, t, state, from, to, mode);
}

void AnimateByteFromFloat(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                          const AnimationValue& to, std::int32_t mode)
{
    frame::ByteFromFloat(property, t, state, from, to, mode);
}

void AnimateByteFromInt(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                        const AnimationValue& to, std::int32_t mode)
{
    frame::ByteFromInt(property, t, state, from, to, mode);
}

void AnimateSizeAbsolute(Component& component, const AnimationSegment& segment)
{
    frame::SizeAbsolute(component, segment.from, segment.to, segment.t);
}

void AnimateSizeScale(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    frame::SizeScale(component, binding.state, segment.from, segment.to, segment.t);
}

void AnimateSizeRelative(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    frame::SizeRelative(component, binding.state, segment.from, segment.to, segment.t);
}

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
