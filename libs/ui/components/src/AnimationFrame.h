#pragma once
// One frame of an animation binding, inline: the binding's Apply and the manager's frame loop share
// it, so that the loop runs a player's whole frame without calls (the appliers' public forms wrap
// these).

#include "core/math/IntegerBits.h"
#include "ui/components/AnimationBinding.h"
#include "ui/components/Component.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kor::ui::frame {

using Value = AnimationValue;

// Float to 32-bit integer towards zero; NaN gives 0, values beyond the range the nearest end.
inline std::int32_t Trunc(float value)
{
    if (value > -2147483648.0f && value < 2147483648.0f) [[likely]]
        return static_cast<std::int32_t>(value);
    if (std::isnan(value))
        return 0;
    return value > 0.0f ? INT32_MAX : INT32_MIN;
}

using math::WrapAdd;
using math::WrapMul;
using math::WrapSub;

// from + trunc(float(to - from) * t), the difference in integers.
[[gnu::always_inline]] inline std::int32_t LerpInt(std::int32_t from, std::int32_t to, float t)
{
    return WrapAdd(from, Trunc(static_cast<float>(WrapSub(to, from)) * t));
}

[[gnu::always_inline]] inline float LerpFloat(float from, float to, float t)
{
    return from + (to - from) * t;
}

// A colour channel: interpolated as a float, kept to -255..255, truncated.
inline std::int32_t LerpChannel(std::int32_t from, std::int32_t to, float t)
{
    const float v = LerpFloat(static_cast<float>(from), static_cast<float>(to), t);
    if (std::isnan(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(v, -255.0f, 255.0f));
}

inline std::uint8_t Low8(std::int32_t v)
{
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xff);
}

// The byte appliers' relative step: a rise whose low byte does not fit sets 255, a fall whose low
// byte exceeds the value sets 0, else the low byte of the sum. up and down: the change's magnitude.
inline std::uint8_t StepByte(std::uint8_t p, bool rises, bool falls, std::int32_t change, std::int32_t up, std::int32_t down)
{
    if (rises && (static_cast<std::uint32_t>(up) & 0xff) > 255u - p)
        return 255;
    if (falls && (static_cast<std::uint32_t>(down) & 0xff) > p)
        return 0;
    return Low8(WrapAdd(p, change));
}

inline std::uint8_t ChannelOf(std::uint32_t colour, int k)
{
    return static_cast<std::uint8_t>(colour >> (16 - 8 * k));
}


inline std::uint32_t BlendRelative(std::uint32_t colour, const std::int32_t delta[3])
{
    std::uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        const std::int64_t channel = std::clamp<std::int64_t>(std::int64_t{ChannelOf(colour, k)} + delta[k], 0, 255);
        out |= static_cast<std::uint32_t>(channel) << (16 - 8 * k);
    }
    return out;
}

inline std::uint32_t BlendScale(std::uint32_t base, const float factor[3])
{
    std::uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        const float scaled = factor[k] * static_cast<float>(ChannelOf(base, k));
        const float kept = std::isnan(scaled) ? 0.0f : std::clamp(scaled, 0.0f, 255.0f);
        out |= static_cast<std::uint32_t>(kept) << (16 - 8 * k);
    }
    return out;
}


[[gnu::always_inline]] inline void IntFromFloat(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                         const AnimationValue& to, std::int32_t mode)
{
    if (from.kind != Value::kFloat || to.kind != Value::kFloat || !property.address || property.isByte)
        return;
    auto& p = *static_cast<std::int32_t*>(property.address);
    const float v = LerpFloat(from.f[0], to.f[0], t);
    if (mode == AnimationBinding::kModeRelative) {
        if (state.kind != Value::kFloat)
            return;
        p = WrapAdd(p, Trunc(v - state.f[0]));
        state.f[0] = v;
    } else if (mode == AnimationBinding::kModeScale) {
        if (state.kind != Value::kInt)
            return;
        p = Trunc(static_cast<float>(state.i[0]) * v);
    } else {
        p = Trunc(v);
    }
}

[[gnu::always_inline]] inline void IntFromInt(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                       const AnimationValue& to, std::int32_t mode)
{
    if (from.kind != Value::kInt || to.kind != Value::kInt || !property.address || property.isByte)
        return;
    auto& p = *static_cast<std::int32_t*>(property.address);
    const std::int32_t v = LerpInt(from.i[0], to.i[0], t);
    if (mode == AnimationBinding::kModeRelative) {
        if (state.kind != Value::kInt)
            return;
        p = WrapAdd(p, WrapSub(v, state.i[0]));
        state.i[0] = v;
    } else if (mode == AnimationBinding::kModeScale) {
        if (state.kind != Value::kInt)
            return;
        p = WrapMul(v, state.i[0]);
    } else {
        p = v;
    }
}

[[gnu::always_inline]] inline void ByteFromFloat(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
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
        p = StepByte(p, d > 0, d < 0, Trunc(d), Trunc(d), Trunc(-d));
    } else if (mode == AnimationBinding::kModeScale) {
        if (state.kind != Value::kByte)
            return;
        p = Low8(Trunc(static_cast<float>(state.i[0]) * v));
    } else {
        p = Low8(Trunc(v));
    }
}

[[gnu::always_inline]] inline void ByteFromInt(AnimatedProperty& property, float t, AnimationValue& state, const AnimationValue& from,
                        const AnimationValue& to, std::int32_t mode)
{
    if (from.kind != Value::kInt || to.kind != Value::kInt || !property.address || !property.isByte)
        return;
    auto& p = *static_cast<std::uint8_t*>(property.address);
    const std::int32_t v = LerpInt(from.i[0], to.i[0], t);
    if (mode == AnimationBinding::kModeRelative) {
        if (state.kind != Value::kInt)
            return;
        const std::int32_t d = WrapSub(v, state.i[0]);
        state.i[0] = v;
        p = StepByte(p, d > 0, d < 0, d, d, WrapSub(0, d));
    } else if (mode == AnimationBinding::kModeScale) {
        if (state.kind != Value::kByte)
            return;
        p = Low8(WrapMul(Low8(v), state.i[0]));
    } else {
        p = Low8(v);
    }
}


// The pair appliers of size and position over two fields.
[[gnu::always_inline]] inline void PairAbsolute(std::int32_t& x, std::int32_t& y, const Value& from, const Value& to, float t)
{
    if (from.kind != Value::kIntPair || to.kind != Value::kIntPair)
        return;
    x = LerpInt(from.i[0], to.i[0], t);
    y = LerpInt(from.i[1], to.i[1], t);
}

[[gnu::always_inline]] inline bool PairScale(std::int32_t& x, std::int32_t& y, const Value& base, const Value& from, const Value& to, float t)
{
    if (from.kind != Value::kFloatPair || to.kind != Value::kFloatPair || base.kind != Value::kIntPair)
        return false;
    x = Trunc(LerpFloat(from.f[0], to.f[0], t) * static_cast<float>(base.i[0]));
    y = Trunc(LerpFloat(from.f[1], to.f[1], t) * static_cast<float>(base.i[1]));
    return true;
}

[[gnu::always_inline]] inline bool PairRelative(std::int32_t& x, std::int32_t& y, Value& last, const Value& from, const Value& to, float t)
{
    if (from.kind != Value::kIntPair || to.kind != Value::kIntPair || last.kind != Value::kIntPair)
        return false;
    const std::int32_t vx = LerpInt(from.i[0], to.i[0], t);
    const std::int32_t vy = LerpInt(from.i[1], to.i[1], t);
    x = WrapAdd(x, WrapSub(vx, last.i[0]));
    y = WrapAdd(y, WrapSub(vy, last.i[1]));
    last.i[0] = vx;
    last.i[1] = vy;
    return true;
}

inline bool ColourChannels(const Value& from, const Value& to, float t, std::int32_t out[3])
{
    if (from.kind != Value::kColour || to.kind != Value::kColour)
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = LerpChannel(from.i[k], to.i[k], t);
    return true;
}

[[gnu::always_inline]] inline void SizeAbsolute(Component& c, const Value& from, const Value& to, float t)
{
    if (from.kind != Value::kIntPair || to.kind != Value::kIntPair)
        return;
    PairAbsolute(c.m_width, c.m_height, from, to, t);
    c.OnContentChanged();
}

[[gnu::always_inline]] inline void SizeScale(Component& c, Value& state, const Value& from, const Value& to, float t)
{
    if (PairScale(c.m_width, c.m_height, state, from, to, t))
        c.OnContentChanged();
}

[[gnu::always_inline]] inline void SizeRelative(Component& c, Value& state, const Value& from, const Value& to, float t)
{
    if (PairRelative(c.m_width, c.m_height, state, from, to, t))
        c.OnContentChanged();
}

inline void ColourAbsolute(Component& c, const Value& from, const Value& to, float t)
{
    std::int32_t v[3];
    if (!ColourChannels(from, to, t, v))
        return;
    c.m_colour = std::uint32_t{Low8(v[0])} << 16 | std::uint32_t{Low8(v[1])} << 8 | Low8(v[2]);
}

inline void ColourScale(Component& c, const Value& state, const Value& from, const Value& to, float t)
{
    std::int32_t v[3];
    if (state.kind != Value::kPacked || !ColourChannels(from, to, t, v))
        return;
    const float factor[3] = {static_cast<float>(v[0]) / 1000.0f, static_cast<float>(v[1]) / 1000.0f,
                             static_cast<float>(v[2]) / 1000.0f};
    c.m_colour = BlendScale(static_cast<std::uint32_t>(state.i[0]), factor);
}

inline void ColourRelative(Component& c, Value& state, const Value& from, const Value& to, float t)
{
    std::int32_t v[3];
    if (state.kind != Value::kColour || !ColourChannels(from, to, t, v))
        return;
    std::int32_t delta[3];
    for (int k = 0; k < 3; ++k) {
        delta[k] = v[k] - state.i[k];
        state.i[k] = v[k];
    }
    c.m_colour = BlendRelative(c.m_colour, delta);
}


// A frame of a binding without function objects (CallsFunctionObjects false): the field applier,
// else the property applier (the four of the component targets called directly), then the
// component's content-changed notice when it takes one.
[[gnu::always_inline]] inline void ApplyDirect(AnimationBinding& binding, const Value& from, const Value& to, float t)
{
    using Field = AnimationBinding::FieldApplier;
    Value& state = binding.state;
    if (binding.fieldApplier != Field::None) {
        Component& c = *binding.component;
        switch (binding.fieldApplier) {
        case Field::SizeAbsolute: SizeAbsolute(c, from, to, t); break;
        case Field::SizeScale: SizeScale(c, state, from, to, t); break;
        case Field::SizeRelative: SizeRelative(c, state, from, to, t); break;
        case Field::PositionAbsolute: PairAbsolute(c.m_layoutX, c.m_layoutY, from, to, t); break;
        case Field::PositionScale: PairScale(c.m_layoutX, c.m_layoutY, state, from, to, t); break;
        case Field::PositionRelative: PairRelative(c.m_layoutX, c.m_layoutY, state, from, to, t); break;
        case Field::ColourAbsolute: ColourAbsolute(c, from, to, t); break;
        case Field::ColourScale: ColourScale(c, state, from, to, t); break;
        case Field::ColourRelative: ColourRelative(c, state, from, to, t); break;
        case Field::None: break;
        }
        return;
    }
    const PropertyApplier applier = binding.propertyApplier;
    if (!applier)
        return;
    const std::int32_t mode = binding.track.mode;
    if (applier == &AnimateIntFromInt)
        IntFromInt(binding.property, t, state, from, to, mode);
    else if (applier == &AnimateIntFromFloat)
        IntFromFloat(binding.property, t, state, from, to, mode);
    else if (applier == &AnimateByteFromInt)
        ByteFromInt(binding.property, t, state, from, to, mode);
    else if (applier == &AnimateByteFromFloat)
        ByteFromFloat(binding.property, t, state, from, to, mode);
    else
        applier(binding.property, t, state, from, to, mode);
    if (binding.notifiesComponent)
        binding.component->OnContentChanged();
}

}  // namespace kor::ui::frame
