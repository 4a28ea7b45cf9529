#include "ui/components/AnimationBinding.h"

#include "ui/components/Component.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kor::ui {

namespace {

using Value = AnimationValue;

std::int32_t WrapAdd32(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t WrapSub32(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t WrapMul32(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// from + trunc(float(to - from) * t), the difference in integers.
std::int32_t LerpInt(std::int32_t from, std::int32_t to, float t)
{
    return WrapAdd32(from, TruncToInt32(static_cast<float>(WrapSub32(to, from)) * t));
}

float LerpFloat(float from, float to, float t)
{
    return from + (to - from) * t;
}

// A colour channel: interpolated as a float, kept to -255..255, truncated.
std::int32_t LerpChannel(std::int32_t from, std::int32_t to, float t)
{
    const float v = LerpFloat(static_cast<float>(from), static_cast<float>(to), t);
    if (std::isnan(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(v, -255.0f, 255.0f));
}

std::uint8_t Low8(std::int32_t v)
{
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xff);
}

// The byte appliers' relative step: a rise whose low byte does not fit sets 255, a fall whose low
// byte exceeds the value sets 0, else the low byte of the sum. up and down: the change's magnitude.
std::uint8_t StepByte(std::uint8_t p, bool rises, bool falls, std::int32_t change, std::int32_t up, std::int32_t down)
{
    if (rises && (static_cast<std::uint32_t>(up) & 0xff) > 255u - p)
        return 255;
    if (falls && (static_cast<std::uint32_t>(down) & 0xff) > p)
        return 0;
    return Low8(WrapAdd32(p, change));
}

std::uint8_t ChannelOf(std::uint32_t colour, int k)
{
    return static_cast<std::uint8_t>(colour >> (16 - 8 * k));
}

}  // namespace

std::int32_t TruncToInt32(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

void AnimationBinding::BindIntProperty(std::int32_t* address, std::function<void()> callback)
{
    state = Value::Int(track.mode == kModeRelative ? 0 : *address);
    property = {address, false};
    propertyApplier = track.mode == kModeScale ? &AnimateIntFromFloat : &AnimateIntFromInt;
    changeCallback = std::move(callback);
}

void AnimationBinding::Apply(const AnimationSegment& segment)
{
    if (customApplier) {
        customApplier(*this, segment);
        return;
    }
    if (!propertyApplier)
        return;
    propertyApplier(property, segment.t, state, segment.from, segment.to, track.mode);
    if (changeCallback)
        changeCallback();
}

void AnimateIntFromFloat(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                         const AnimationValue& to, std::int32_t mode)
{
    if (from.kind != Value::kFloat || to.kind != Value::kFloat || !property.address || property.isByte)
        return;
    auto& p = *static_cast<std::int32_t*>(property.address);
    const float v = LerpFloat(from.f[0], to.f[0], t);
    if (mode == AnimationBinding::kModeRelative) {
        if (state.kind != Value::kFloat)
            return;
        p = WrapAdd32(p, TruncToInt32(v - state.f[0]));
        state.f[0] = v;
    } else if (mode == AnimationBinding::kModeScale) {
        if (state.kind != Value::kInt)
            return;
        p = TruncToInt32(static_cast<float>(state.i[0]) * v);
    } else {
        p = TruncToInt32(v);
    }
}

void AnimateIntFromInt(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                       const AnimationValue& to, std::int32_t mode)
{
    if (from.kind != Value::kInt || to.kind != Value::kInt || !property.address || property.isByte)
        return;
    auto& p = *static_cast<std::int32_t*>(property.address);
    const std::int32_t v = LerpInt(from.i[0], to.i[0], t);
    if (mode == AnimationBinding::kModeRelative) {
        if (state.kind != Value::kInt)
            return;
        p = WrapAdd32(p, WrapSub32(v, state.i[0]));
        state.i[0] = v;
    } else if (mode == AnimationBinding::kModeScale) {
        if (state.kind != Value::kInt)
            return;
        p = WrapMul32(v, state.i[0]);
    } else {
        p = v;
    }
}

void AnimateByteFromFloat(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                          const AnimationValue& to, std::int32_t mode)
{
    if (from.kind != Value::kFloat || to.kind != Value::kFloat || !property.address || !property.isByte)
        return;
    auto& p = *static_cast<std::uint8_t*>(property.address);
    const float v = LerpFloat(from.f[0], to.f[0], t);
    if (mode == AnimationBinding::kModeRelative) {
        if (state.kind != Value::kFloat)
            return;
        const float d = v - state.f[0];
        state.f[0] = v;
        p = StepByte(p, d > 0, d < 0, TruncToInt32(d), TruncToInt32(d), TruncToInt32(-d));
    } else if (mode == AnimationBinding::kModeScale) {
        if (state.kind != Value::kByte)
            return;
        p = Low8(TruncToInt32(static_cast<float>(state.i[0]) * v));
    } else {
        p = Low8(TruncToInt32(v));
    }
}

void AnimateByteFromInt(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                        const AnimationValue& to, std::int32_t mode)
{
    if (from.kind != Value::kInt || to.kind != Value::kInt || !property.address || !property.isByte)
        return;
    auto& p = *static_cast<std::uint8_t*>(property.address);
    const std::int32_t v = LerpInt(from.i[0], to.i[0], t);
    if (mode == AnimationBinding::kModeRelative) {
        if (state.kind != Value::kInt)
            return;
        const std::int32_t d = WrapSub32(v, state.i[0]);
        state.i[0] = v;
        p = StepByte(p, d > 0, d < 0, d, d, WrapSub32(0, d));
    } else if (mode == AnimationBinding::kModeScale) {
        if (state.kind != Value::kByte)
            return;
        p = Low8(WrapMul32(Low8(v), state.i[0]));
    } else {
        p = Low8(v);
    }
}

namespace {

// The pair appliers of size and position over two fields.
void PairAbsolute(std::int32_t& x, std::int32_t& y, const AnimationSegment& s)
{
    if (s.from.kind != Value::kIntPair || s.to.kind != Value::kIntPair)
        return;
    x = LerpInt(s.from.i[0], s.to.i[0], s.t);
    y = LerpInt(s.from.i[1], s.to.i[1], s.t);
}

bool PairScale(std::int32_t& x, std::int32_t& y, const AnimationValue& base, const AnimationSegment& s)
{
    if (s.from.kind != Value::kFloatPair || s.to.kind != Value::kFloatPair || base.kind != Value::kIntPair)
        return false;
    x = TruncToInt32(LerpFloat(s.from.f[0], s.to.f[0], s.t) * static_cast<float>(base.i[0]));
    y = TruncToInt32(LerpFloat(s.from.f[1], s.to.f[1], s.t) * static_cast<float>(base.i[1]));
    return true;
}

bool PairRelative(std::int32_t& x, std::int32_t& y, AnimationValue& last, const AnimationSegment& s)
{
    if (s.from.kind != Value::kIntPair || s.to.kind != Value::kIntPair || last.kind != Value::kIntPair)
        return false;
    const std::int32_t vx = LerpInt(s.from.i[0], s.to.i[0], s.t);
    const std::int32_t vy = LerpInt(s.from.i[1], s.to.i[1], s.t);
    x = WrapAdd32(x, WrapSub32(vx, last.i[0]));
    y = WrapAdd32(y, WrapSub32(vy, last.i[1]));
    last.i[0] = vx;
    last.i[1] = vy;
    return true;
}

bool ColourChannels(const AnimationSegment& s, std::int32_t out[3])
{
    if (s.from.kind != Value::kColour || s.to.kind != Value::kColour)
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = LerpChannel(s.from.i[k], s.to.i[k], s.t);
    return true;
}

}  // namespace

void AnimateSizeAbsolute(Component& component, const AnimationSegment& segment)
{
    if (segment.from.kind != Value::kIntPair || segment.to.kind != Value::kIntPair)
        return;
    PairAbsolute(component.m_width, component.m_height, segment);
    component.OnContentChanged();
}

void AnimateSizeScale(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    if (PairScale(component.m_width, component.m_height, binding.state, segment))
        component.OnContentChanged();
}

void AnimateSizeRelative(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    if (PairRelative(component.m_width, component.m_height, binding.state, segment))
        component.OnContentChanged();
}

void AnimatePositionAbsolute(Component& component, const AnimationSegment& segment)
{
    PairAbsolute(component.m_layoutX, component.m_layoutY, segment);
}

void AnimatePositionScale(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    PairScale(component.m_layoutX, component.m_layoutY, binding.state, segment);
}

void AnimatePositionRelative(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    PairRelative(component.m_layoutX, component.m_layoutY, binding.state, segment);
}

void AnimateColourAbsolute(Component& component, const AnimationSegment& segment)
{
    std::int32_t v[3];
    if (!ColourChannels(segment, v))
        return;
    component.m_colour = std::uint32_t{Low8(v[0])} << 16 | std::uint32_t{Low8(v[1])} << 8 | Low8(v[2]);
}

void AnimateColourScale(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    std::int32_t v[3];
    if (binding.state.kind != Value::kPacked || !ColourChannels(segment, v))
        return;
    const float factor[3] = {static_cast<float>(v[0]) / 1000.0f, static_cast<float>(v[1]) / 1000.0f,
                             static_cast<float>(v[2]) / 1000.0f};
    component.m_colour = BlendColourScale(static_cast<std::uint32_t>(binding.state.i[0]), factor);
}

void AnimateColourRelative(Component& component, AnimationBinding& binding, const AnimationSegment& segment)
{
    std::int32_t v[3];
    if (binding.state.kind != Value::kColour || !ColourChannels(segment, v))
        return;
    std::int32_t delta[3];
    for (int k = 0; k < 3; ++k) {
        delta[k] = v[k] - binding.state.i[k];
        binding.state.i[k] = v[k];
    }
    component.m_colour = BlendColourRelative(component.m_colour, delta);
}

std::uint32_t BlendColourRelative(std::uint32_t colour, const std::int32_t delta[3])
{
    std::uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        const std::int64_t channel = std::clamp<std::int64_t>(std::int64_t{ChannelOf(colour, k)} + delta[k], 0, 255);
        out |= static_cast<std::uint32_t>(channel) << (16 - 8 * k);
    }
    return out;
}

std::uint32_t BlendColourScale(std::uint32_t base, const float factor[3])
{
    std::uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        const float scaled = factor[k] * static_cast<float>(ChannelOf(base, k));
        const float kept = std::isnan(scaled) ? 0.0f : std::clamp(scaled, 0.0f, 255.0f);
        out |= static_cast<std::uint32_t>(kept) << (16 - 8 * k);
    }
    return out;
}

void NotifyContentChanged(Component& component)
{
    component.OnContentChanged();
}

}  // namespace kor::ui
