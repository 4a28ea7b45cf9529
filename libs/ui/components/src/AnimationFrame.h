/*
 * Computes an animation's value at t between two key values and writes it to component fields or
 * to an integer or byte property. Run picks one applier by the binding's frame kind, and the
 * applier checks the kind tags of its values before it writes, so a mismatch leaves the target as
 * it was. Setting writes the interpolated value, scaling multiplies a base held in the binding's
 * state, and relative mode adds the difference from the last value in state and then stores the
 * new one. Size changes and some integer changes end in a call to the component, which Run reports
 * to its caller.
 */
#pragma once
// One frame of an animation binding, inline: the binding's Apply and the manager's frame loop share
// it, so that the loop runs a player's whole frame without calls (the appliers' public forms wrap
// these). The scalar appliers take the field itself (the binding checked it when it was made) and
// say whether they changed it.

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
    // The bound is exactly 2^31 and the largest float below it is 2147483520, so the cast stays in
    // range. -2^31 itself fails the test and still comes out right as INT32_MIN below.
    if (std::fabs(value) < 2147483648.0f) [[likely]]  // one test for the common case; NaN fails it
        return static_cast<std::int32_t>(value);
    // Must come before the sign test: NaN > 0 is false, so a NaN would otherwise end up as
    // INT32_MIN.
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
    // Truncation is towards zero, so the result leans towards from in both directions: 10 to 20 at
    // 0.25 gives 10 + 2 = 12, and 20 to 10 gives 20 - 2 = 18.
    return WrapAdd(from, Trunc(static_cast<float>(WrapSub(to, from)) * t));
}

[[gnu::always_inline]] inline float LerpFloat(float from, float to, float t)
{
    // t is not clamped here: a t outside 0..1 runs past the end values.
    return from + (to - from) * t;
}

// v kept to lo..hi, NaN as 0.
[[gnu::always_inline]] inline float ClampOrZero(float v, float lo, float hi)
{
    // The argument order matters: std::max(lo, v) would turn a NaN into lo, and the test below
    // could no longer see it.
    const float kept = std::min(std::max(v, lo), hi);  // a NaN passes both
    // NaN is the one value that differs from itself.
    return kept == kept ? kept : 0.0f;
}

// A colour channel: interpolated as a float, kept to -255..255, truncated.
[[gnu::always_inline]] inline std::int32_t LerpChannel(std::int32_t from, std::int32_t to, float t)
{
    // The clamp comes before the cast, so the cast is always in range. From 0 to 255 at 0.5 gives
    // 127.5, stored as 127.
    return static_cast<std::int32_t>(
        ClampOrZero(LerpFloat(static_cast<float>(from), static_cast<float>(to), t), -255.0f, 255.0f));
}

inline std::uint8_t Low8(std::int32_t v)
{
    // Going through unsigned makes negative values wrap by their bits: -1 gives 255 and 300 gives
    // 44.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xff);
}

// The byte appliers' relative step: a rise whose low byte does not fit sets 255, a fall whose low
// byte exceeds the value sets 0, else the low byte of the sum. up and down: the change's magnitude.
inline std::uint8_t StepByte(std::uint8_t p, bool rises, bool falls, std::int32_t change, std::int32_t up, std::int32_t down)
{
    // Only the low byte of the rise counts. With p = 250 a rise of 10 exceeds the 5 left and gives
    // 255, while a rise of 259 has low byte 3, fits, and gives 253.
    if (rises && (static_cast<std::uint32_t>(up) & 0xff) > 255u - p)
        return 255;
    // With p = 5 a fall of 10 gives 0; a fall of 3 passes on to the sum and gives 2.
    if (falls && (static_cast<std::uint32_t>(down) & 0xff) > p)
        return 0;
    return Low8(WrapAdd(p, change));
}

inline std::uint8_t ChannelOf(std::uint32_t colour, int k)
{
    // k runs from 0, the high byte of 0xRRGGBB, to 2, the low one; a larger k would make the shift
    // negative. For 0x102030 and k = 1 the shift is 8 and the cast keeps 0x20.
    return static_cast<std::uint8_t>(colour >> (16 - 8 * k));
}

// The channels are written out one by one: a loop over the three is not unrolled and keeps them in
// memory.
[[gnu::always_inline]] inline std::uint32_t MovedChannel(std::uint32_t colour, int k, std::int32_t delta)
{
    // Summed in 64 bits so that a large delta cannot overflow before the clamp: 200 + 100 gives
    // 255, 20 - 50 gives 0.
    const std::int64_t channel = std::clamp<std::int64_t>(std::int64_t{ChannelOf(colour, k)} + delta, 0, 255);
    return static_cast<std::uint32_t>(channel) << (16 - 8 * k);
}

[[gnu::always_inline]] inline std::uint32_t BlendRelative(std::uint32_t colour, const std::int32_t delta[3])
{
    // Each channel is clamped on its own, so none carries into its neighbour. Bits 24 to 31 of the
    // input are dropped.
    return MovedChannel(colour, 0, delta[0]) | MovedChannel(colour, 1, delta[1]) | MovedChannel(colour, 2, delta[2]);
}

[[gnu::always_inline]] inline std::uint32_t ScaledChannel(std::uint32_t base, int k, float factor)
{
    // A factor of 1.5 on 200 is held at 255 and 0.5 on 201 gives 100. A negative or NaN product
    // gives 0, so the unsigned cast below is in range.
    const float kept = ClampOrZero(factor * static_cast<float>(ChannelOf(base, k)), 0.0f, 255.0f);
    return static_cast<std::uint32_t>(kept) << (16 - 8 * k);
}

[[gnu::always_inline]] inline std::uint32_t BlendScale(std::uint32_t base, const float factor[3])
{
    // Works from the base given, not from the colour on display, so the scaling does not pile up
    // from frame to frame.
    return ScaledChannel(base, 0, factor[0]) | ScaledChannel(base, 1, factor[1]) | ScaledChannel(base, 2, factor[2]);
}


[[gnu::always_inline]] inline bool IntFromFloat(std::int32_t& p, float t, AnimationValue& state, const AnimationValue& from,
                                                const AnimationValue& to, std::int32_t mode)
{
    // A false result covers both a kind mismatch and a value that came out the same; callers only
    // learn that there is nothing to announce.
    if (from.kind != Value::kFloat || to.kind != Value::kFloat)
        return false;
    const std::int32_t before = p;
    const float v = LerpFloat(from.f[0], to.f[0], t);
    if (mode == AnimationBinding::kModeRelative) {
        if (state.kind != Value::kFloat)
            return false;
        // The step alone is truncated, while state keeps the full v: from a state of 1.5 to v =
        // 4.0 the field gains 2. Changes made to the field by others between frames survive,
        // because only a difference is added.
        p = WrapAdd(p, Trunc(v - state.f[0]));
        state.f[0] = v;
    } else if (mode == AnimationBinding::kModeScale) {
        // For scaling, state holds the base as an integer and is only read: base 40 with v = 1.5
        // gives 60 however many frames have run.
        if (state.kind != Value::kInt)
            return false;
        p = Trunc(static_cast<float>(state.i[0]) * v);
    } else {
        p = Trunc(v);
    }
    return p != before;
}

[[gnu::always_inline]] inline bool IntFromInt(std::int32_t& p, float t, AnimationValue& state, const AnimationValue& from,
                                              const AnimationValue& to, std::int32_t mode)
{
    if (from.kind != Value::kInt || to.kind != Value::kInt)
        return false;
    const std::int32_t before = p;
    const std::int32_t v = LerpInt(from.i[0], to.i[0], t);
    if (mode == AnimationBinding::kModeRelative) {
        if (state.kind != Value::kInt)
            return false;
        // Adds only the movement since the last frame. With the field at 100, state 10 and v = 14,
        // the field becomes 104 and state 14. State has to be stored after this line, or the
        // difference would be 0.
        p = WrapAdd(p, WrapSub(v, state.i[0]));
        state.i[0] = v;
    } else if (mode == AnimationBinding::kModeScale) {
        if (state.kind != Value::kInt)
            return false;
        p = WrapMul(v, state.i[0]);
    } else {
        p = v;
    }
    return p != before;
}

[[gnu::always_inline]] inline void ByteFromFloat(std::uint8_t& p, float t, AnimationValue& state, const AnimationValue& from,
                                                 const AnimationValue& to, std::int32_t mode)
{
    if (from.kind != Value::kFloat || to.kind != Value::kFloat)
        return;
    const float v = LerpFloat(from.f[0], to.f[0], t);
    if (mode == AnimationBinding::kModeRelative) {
        if (state.kind != Value::kFloat)
            return;
        // Taken before state is overwritten on the next line; the other way round every step would
        // be 0.
        const float d = v - state.f[0];
        state.f[0] = v;
        // The magnitude is passed for both directions, and StepByte reads the one that matches the
        // sign. A NaN difference neither rises nor falls and truncates to 0, which leaves p
        // unchanged.
        p = StepByte(p, d > 0, d < 0, Trunc(d), Trunc(d), Trunc(-d));
    } else if (mode == AnimationBinding::kModeScale) {
        // The scale base of a byte target is tagged kByte, unlike the kInt of integer targets,
        // though both keep the number in i[0].
        if (state.kind != Value::kByte)
            return;
        p = Low8(Trunc(static_cast<float>(state.i[0]) * v));
    } else {
        p = Low8(Trunc(v));
    }
}

[[gnu::always_inline]] inline void ByteFromInt(std::uint8_t& p, float t, AnimationValue& state, const AnimationValue& from,
                                               const AnimationValue& to, std::int32_t mode)
{
    if (from.kind != Value::kInt || to.kind != Value::kInt)
        return;
    const std::int32_t v = LerpInt(from.i[0], to.i[0], t);
    if (mode == AnimationBinding::kModeRelative) {
        if (state.kind != Value::kInt)
            return;
        const std::int32_t d = WrapSub(v, state.i[0]);
        state.i[0] = v;
        // With p = 5 and d = -10 the fall of 10 exceeds the value, so p becomes 0 and does not
        // wrap to 251.
        p = StepByte(p, d > 0, d < 0, d, d, WrapSub(0, d));
    } else if (mode == AnimationBinding::kModeScale) {
        if (state.kind != Value::kByte)
            return;
        // Cutting v to its low byte first does not alter the low byte of the product: v = 3 on
        // base 100 gives 300, stored as 44.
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
    // The factors are floats and the base integers: base 200 by 50 with factors 1.5 and 0.5 gives
    // 300 by 25. The check precedes both writes, so a mismatch never leaves one field updated
    // without the other.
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
    // Both new values are computed before anything is written, and last is replaced only after
    // both differences are taken.
    x = WrapAdd(x, WrapSub(vx, last.i[0]));
    y = WrapAdd(y, WrapSub(vy, last.i[1]));
    last.i[0] = vx;
    last.i[1] = vy;
    return true;
}

[[gnu::always_inline]] inline bool ColourChannels(const Value& from, const Value& to, float t, std::int32_t out[3])
{
    // On false, out is left unset, so callers must return without reading it.
    if (from.kind != Value::kColour || to.kind != Value::kColour)
        return false;
    out[0] = LerpChannel(from.i[0], to.i[0], t);
    out[1] = LerpChannel(from.i[1], to.i[1], t);
    out[2] = LerpChannel(from.i[2], to.i[2], t);
    return true;
}

// The size appliers tell the component its content changed when they changed its size. True when
// they did (the notice is the component's code).
[[gnu::always_inline]] inline bool NoticeIfResized(Component& c, std::int32_t width, std::int32_t height)
{
    // width and height are the values from before the applier ran; the component already holds the
    // new ones.
    if (c.m_width == width && c.m_height == height)
        return false;
    c.OnContentChanged();
    return true;
}

[[gnu::always_inline]] inline bool SizeAbsolute(Component& c, const Value& from, const Value& to, float t)
{
    // Copied first, because the pair applier writes straight into these fields through references.
    const std::int32_t width = c.m_width, height = c.m_height;
    PairAbsolute(c.m_width, c.m_height, from, to, t);
    return NoticeIfResized(c, width, height);
}

[[gnu::always_inline]] inline bool SizeScale(Component& c, Value& state, const Value& from, const Value& to, float t)
{
    const std::int32_t width = c.m_width, height = c.m_height;
    PairScale(c.m_width, c.m_height, state, from, to, t);
    return NoticeIfResized(c, width, height);
}

[[gnu::always_inline]] inline bool SizeRelative(Component& c, Value& state, const Value& from, const Value& to, float t)
{
    const std::int32_t width = c.m_width, height = c.m_height;
    PairRelative(c.m_width, c.m_height, state, from, to, t);
    return NoticeIfResized(c, width, height);
}

[[gnu::always_inline]] inline void ColourAbsolute(Component& c, const Value& from, const Value& to, float t)
{
    std::int32_t v[3];
    if (!ColourChannels(from, to, t, v))
        return;
    // Channels may be negative, and Low8 stops their sign bits from spreading over the other
    // channels. 18, 52 and 86 pack to 0x123456.
    c.m_colour = std::uint32_t{Low8(v[0])} << 16 | std::uint32_t{Low8(v[1])} << 8 | Low8(v[2]);
}

[[gnu::always_inline]] inline void ColourScale(Component& c, const Value& state, const Value& from, const Value& to, float t)
{
    std::int32_t v[3];
    // The scale base is one packed colour in i[0], whereas ColourRelative keeps three separate
    // channels in state.
    if (state.kind != Value::kPacked || !ColourChannels(from, to, t, v))
        return;
    // Key values are thousandths: an interpolated 200 is a factor of 0.2, so a base channel of 100
    // becomes 20.
    const float factor[3] = {static_cast<float>(v[0]) / 1000.0f, static_cast<float>(v[1]) / 1000.0f,
                             static_cast<float>(v[2]) / 1000.0f};
    c.m_colour = BlendScale(static_cast<std::uint32_t>(state.i[0]), factor);
}

[[gnu::always_inline]] inline void ColourRelative(Component& c, Value& state, const Value& from, const Value& to, float t)
{
    std::int32_t v[3];
    if (state.kind != Value::kColour || !ColourChannels(from, to, t, v))
        return;
    // The last interpolated channels are kept in state apart from the displayed colour, which is
    // clamped. From state 100 to v = 130 a channel at 240 gets +30 and stops at 255.
    const std::int32_t delta[3] = {v[0] - state.i[0], v[1] - state.i[1], v[2] - state.i[2]};
    state.i[0] = v[0];
    state.i[1] = v[1];
    state.i[2] = v[2];
    c.m_colour = BlendRelative(c.m_colour, delta);
}


[[gnu::always_inline]] inline std::int32_t& IntField(const AnimationBinding& binding)
{
    // The address is untyped and the cast unchecked, so this may be called only for bindings whose
    // frame kind is one of the IntFrom cases; ByteField has the same rule for bytes.
    return *static_cast<std::int32_t*>(binding.GetProperty().address);
}

[[gnu::always_inline]] inline std::uint8_t& ByteField(const AnimationBinding& binding)
{
    return *static_cast<std::uint8_t*>(binding.GetProperty().address);
}

// The notice of the integer targets that take one, after a step that changed the field; true when
// it ran.
[[gnu::always_inline]] inline bool NoticeIfChanged(const AnimationBinding& binding, bool changed)
{
    if (!changed || !binding.NotifiesComponent())
        return false;
    binding.GetComponent()->OnContentChanged();
    return true;
}

// One frame of a binding: a switch on its resolved kind. True when it called code outside the
// animations (a function object, an applier of another kind, the component's notice), which may
// have stopped players or dropped components.
[[gnu::always_inline]] inline bool Run(AnimationBinding& binding, const Value& from, const Value& to, float t)
{
    using Frame = AnimationBinding::Frame;
    // kSet must differ from both mode constants, because the appliers treat every other mode as a
    // plain set.
    constexpr std::int32_t kSet = 0, kAdd = AnimationBinding::kModeRelative, kScale = AnimationBinding::kModeScale;
    // A reference, so that the relative appliers' new last value stays in the binding for the next
    // frame.
    Value& state = binding.state;
    switch (binding.GetFrame()) {
    case Frame::None: return false;
    case Frame::FunctionObjects:
    // Apply gives no account of what it ran, so these two kinds report an outside call on every
    // frame.
    case Frame::OtherApplier: binding.Apply(from, to, t); return true;
    case Frame::SizeAbsolute: return SizeAbsolute(*binding.GetComponent(), from, to, t);
    case Frame::SizeScale: return SizeScale(*binding.GetComponent(), state, from, to, t);
    case Frame::SizeRelative: return SizeRelative(*binding.GetComponent(), state, from, to, t);
    // Position fields are written without telling the component, so the three position cases call
    // nothing outside and return false.
    case Frame::PositionAbsolute: {
        Component& c = *binding.GetComponent();
        PairAbsolute(c.m_layoutX, c.m_layoutY, from, to, t);
        return false;
    }
    case Frame::PositionScale: {
        Component& c = *binding.GetComponent();
        PairScale(c.m_layoutX, c.m_layoutY, state, from, to, t);
        return false;
    }
    case Frame::PositionRelative: {
        Component& c = *binding.GetComponent();
        PairRelative(c.m_layoutX, c.m_layoutY, state, from, to, t);
        return false;
    }
    case Frame::ColourAbsolute: ColourAbsolute(*binding.GetComponent(), from, to, t); return false;
    case Frame::ColourScale: ColourScale(*binding.GetComponent(), state, from, to, t); return false;
    case Frame::ColourRelative: ColourRelative(*binding.GetComponent(), state, from, to, t); return false;
    // The applier runs as an argument, so the field already holds its new value when the component
    // is told.
    case Frame::IntFromIntSet: return NoticeIfChanged(binding, IntFromInt(IntField(binding), t, state, from, to, kSet));
    case Frame::IntFromIntAdd: return NoticeIfChanged(binding, IntFromInt(IntField(binding), t, state, from, to, kAdd));
    case Frame::IntFromIntScale:
        return NoticeIfChanged(binding, IntFromInt(IntField(binding), t, state, from, to, kScale));
    case Frame::IntFromFloatSet:
        return NoticeIfChanged(binding, IntFromFloat(IntField(binding), t, state, from, to, kSet));
    case Frame::IntFromFloatAdd:
        return NoticeIfChanged(binding, IntFromFloat(IntField(binding), t, state, from, to, kAdd));
    case Frame::IntFromFloatScale:
        return NoticeIfChanged(binding, IntFromFloat(IntField(binding), t, state, from, to, kScale));
    // The byte appliers do not say whether they changed anything, and no notice follows them.
    case Frame::ByteFromIntSet: ByteFromInt(ByteField(binding), t, state, from, to, kSet); return false;
    case Frame::ByteFromIntAdd: ByteFromInt(ByteField(binding), t, state, from, to, kAdd); return false;
    case Frame::ByteFromIntScale: ByteFromInt(ByteField(binding), t, state, from, to, kScale); return false;
    case Frame::ByteFromFloatSet: ByteFromFloat(ByteField(binding), t, state, from, to, kSet); return false;
    case Frame::ByteFromFloatAdd: ByteFromFloat(ByteField(binding), t, state, from, to, kAdd); return false;
    case Frame::ByteFromFloatScale: ByteFromFloat(ByteField(binding), t, state, from, to, kScale); return false;
    }
    return false;
}

}  // namespace kor::ui::frame
