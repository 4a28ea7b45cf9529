/*
 * Reads keyframe curves from a byte stream and evaluates them at a time. Decode fills the keys and
 * samples one value on each side of them; Evaluate finds the segment around a time and runs a
 * cubic over it, with Extrapolate mapping times outside the keys back inside. The caller's
 * CurveState holds the coefficients of the last segment, so steady playback skips the set-up. That
 * cache is keyed by segment index alone, so a state must stay with one curve and be renewed when
 * its keys change.
 */
#include "graphics/animation/KeyframeCurve.h"

#include "core/io/ByteReader.h"
#include "core/math/Polynomial.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor::game {
namespace {

// Not a slope but a marker: a key with this in both outDt and outDv starts a stepped segment.
constexpr float kStepTangent = std::numeric_limits<float>::max();
constexpr float kHandleEpsilon = 1.0f / 8388608.0f;  // 2^-23
constexpr std::size_t kCurveHeaderBytes = 4;

// Mode 0 has no entry because Evaluate then returns the end key's value without calling
// Extrapolate.
enum ExtrapolationMode : std::uint8_t { kLinear = 1, kCycle = 2, kCycleOffset = 3, kOscillate = 4 };

// Bezier set-up of a weighted segment: handles kept inside the range where time stays monotonic.
void SetUpWeighted(CurveState& state, float t0, float y0, float t1, float y1, float t2, float y2, float t3, float y3)
{
    const float span = t3 - t0;
    float e = (t1 - t0) / span;
    float f = (t2 - t0) / span;
    // Handles at exactly one third and two thirds make time equal to the curve parameter, so
    // Evaluate can skip the root search.
    state.linearTime = e == 1.0f / 3.0f && f == 2.0f / 3.0f ? 1 : 0;
    const float eOld = e;
    const float fOld = f;
    e = std::max(0.0f, e);
    f = std::min(1.0f, f);
    float g = std::max(0.0f, 1.0f - f);
    if (e > 1.0f || g > 1.0f) {
        const float h = e - 2.0f;
        // Positive means the handle pair lies outside the ellipse e² + g² + eg - 2e - 2g + 1 = 0,
        // where time would run backwards for part of the segment. The code keeps e and moves g
        // just inside the ellipse. For e = 1.2 and g = 0.9 the expression is 0.13, the upper root
        // r is about 0.746, and g drops to that.
        if ((h + g) * e + (g - 2.0f) * g + 1.0f + kHandleEpsilon > 0.0f) {
            if (e + kHandleEpsilon < 4.0f / 3.0f) {
                const float d = std::sqrt(std::max(0.0f, h * h - 4.0f * (e - 1.0f) * (e - 1.0f)));
                const float r = (d - h) / 2.0f;
                if (g + kHandleEpsilon > r)
                    g = r - kHandleEpsilon;
                else
                    g = std::max(g, (-h - d) / 2.0f + kHandleEpsilon);
            } else {
                // The ellipse reaches no further than e = 4/3, where g is 1/3, so longer handles
                // end at that point.
                e = 4.0f / 3.0f;
                g = 1.0f / 3.0f;
            }
        }
    }
    f = 1.0f - g;
    // A handle whose time was moved has its value offset scaled alike, which keeps its slope. A
    // zero original length has no slope to keep and would divide by zero.
    if (e != eOld && eOld != 0.0f)
        y1 = (y1 - y0) * e / eOld + y0;
    if (f != fOld && fOld != 1.0f)
        y2 = y3 - (y3 - y2) * (1.0f - f) / (1.0f - fOld);
    state.time[0] = 0.0f;
    // Bezier control points turned into power-basis coefficients, lowest power first, for time and
    // for value.
    state.time[1] = 3.0f * e;
    state.time[2] = 3.0f * (f - 2.0f * e);
    state.time[3] = 1.0f - 3.0f * f + 3.0f * e;
    state.value[0] = y0;
    state.value[1] = 3.0f * (y1 - y0);
    state.value[2] = 3.0f * (y2 - 2.0f * y1 + y0);
    state.value[3] = y3 - 3.0f * y2 + 3.0f * y1 - y0;
}

// Unweighted segments need no parameter search, so state.time holds the coefficients of the value
// itself, in powers of the time since t0. A handle of zero length counts as a flat slope. With
// span 10, values 0 to 5 and flat slopes, the cubic term is -0.01 and the square term 0.15, which
// gives 5 at the end.
void SetUpHermite(CurveState& state, float t0, float y0, float t1, float y1, float t2, float y2, float t3, float y3)
{
    const float span = t3 - t0;
    const float delta = y3 - y0;
    const float m0 = t1 != t0 ? (y1 - y0) / (t1 - t0) : 0.0f;
    const float m1 = t3 != t2 ? (y3 - y2) / (t3 - t2) : 0.0f;
    state.time[3] = (span * m1 + span * m0 - 2.0f * delta) / (span * span * span);
    state.time[2] = (3.0f * delta - 2.0f * span * m0 - span * m1) / (span * span);
    state.time[1] = m0;
    state.time[0] = y0;
}

}  // namespace

bool KeyframeCurve::Decode(io::ByteReader& reader)
{
    keys.clear();
    const std::uint16_t count = reader.ReadUInt16();
    kind = reader.ReadUInt8();
    preMode = reader.ReadUInt8();
    postMode = reader.ReadUInt8();
    weighted = reader.ReadUInt8() != 0 ? 1 : 0;
    // The count is checked against the bytes left before resize, so a damaged count cannot cause a
    // large allocation or reads past the end.
    if (reader.HasFailed() || reader.Remaining() / kKeyBytes < count) {
        reader.MarkFailed();
        return false;
    }
    keys.resize(count);
    for (KeyframeKey& key : keys) {
        key.time = reader.ReadInt16();
        key.value = reader.ReadFloat();
        key.inDt = reader.ReadFloat();
        key.inDv = reader.ReadFloat();
        key.outDt = reader.ReadFloat();
        key.outDv = reader.ReadFloat();
    }
    preValue = 0.0f;
    postValue = 0.0f;
    if (!keys.empty()) {
        CurveState before;
        // Sampled one time unit outside the keys, after the modes and keys are in place because
        // Evaluate uses them. EvaluateCurveSlot returns these two values for times outside the
        // keys.
        preValue = Evaluate(static_cast<float>(keys.front().time) - 1.0f, before);
        CurveState after;
        postValue = Evaluate(static_cast<float>(keys.back().time) + 1.0f, after);
    }
    return true;
}

float KeyframeCurve::Evaluate(float x, CurveState& state) const
{
    if (keys.empty())
        return 0.0f;
    const KeyframeKey& first = keys.front();
    const KeyframeKey& last = keys.back();
    // A NaN passes both range tests below and must not reach the integer conversion.
    if (std::isnan(x))
        return first.value;
    if (x < static_cast<float>(first.time))
        return preMode != 0 ? Extrapolate(x, true, state) : first.value;
    if (x > static_cast<float>(last.time))
        return postMode != 0 ? Extrapolate(x, false, state) : last.value;

    const auto count = static_cast<std::int32_t>(keys.size());
    std::int32_t i = state.segment;
    const bool cached = i >= 0 && i < count && x >= static_cast<float>(keys[static_cast<std::size_t>(i)].time) &&
                        (i == count - 1 || x < static_cast<float>(keys[static_cast<std::size_t>(i) + 1].time));
    if (!cached) {
        // x lies between two 16-bit times here, so the truncation stays in range.
        const auto whole = static_cast<std::int32_t>(std::trunc(x));
        std::int32_t lo = 0;
        std::int32_t hi = count - 1;
        i = 0;
        // Ends with i at the last key not later than whole: with keys at 0, 10 and 20 and x =
        // 12.7, i is 1. Among keys of equal time the last one wins.
        while (lo <= hi) {
            const std::int32_t mid = lo + (hi - lo) / 2;
            if (keys[static_cast<std::size_t>(mid)].time <= whole) {
                i = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
    }
    const KeyframeKey& s = keys[static_cast<std::size_t>(i)];
    if (s.outDt == 0.0f && s.outDv == 0.0f)
        return s.value;
    const bool hasNext = i + 1 < count;
    // A step takes the next key's value as soon as x passes this key's time; exactly on the key it
    // still gives the key's own value.
    if (s.outDt == kStepTangent && s.outDv == kStepTangent)
        return x == static_cast<float>(s.time) || !hasNext ? s.value : keys[static_cast<std::size_t>(i) + 1].value;
    if (!hasNext)
        return s.value;
    const KeyframeKey& n = keys[static_cast<std::size_t>(i) + 1];
    const auto t0 = static_cast<float>(s.time);
    const auto t3 = static_cast<float>(n.time);
    // A segment that does not move forward in time holds: there is no span to divide by.
    if (!(t3 > t0))
        return s.value;
    // Only this block writes the cache, so segments that returned above leave the previous
    // coefficients in place.
    if (state.segment != i) {
        state.segment = i;
        state.startTime = t0;
        state.endTime = t3;
        state.linearTime = 0;
        // Tangents are stored at three times the handle length: an outDt of 30 puts the handle 10
        // time units after the key.
        const float t1 = t0 + s.outDt / 3.0f;
        const float y1 = s.value + s.outDv / 3.0f;
        const float t2 = t3 - n.inDt / 3.0f;
        const float y2 = n.value - n.inDv / 3.0f;
        if (weighted)
            SetUpWeighted(state, t0, s.value, t1, y1, t2, y2, t3, n.value);
        else
            SetUpHermite(state, t0, s.value, t1, y1, t2, y2, t3, n.value);
    }
    if (!weighted) {
        const float dt = x - t0;
        return ((state.time[3] * dt + state.time[2]) * dt + state.time[1]) * dt + state.time[0];
    }
    float u = x == t0 ? 0.0f : x == t3 ? 1.0f : (x - t0) / (t3 - t0);
    if (!state.linearTime) {
        // Subtracting the normalised time turns "time equals u" into a root search over the
        // parameter from 0 to 1. If it does not find exactly one root, the segment's start value
        // is used.
        const float coefficients[4] = {-u, state.time[1], state.time[2], state.time[3]};
        float roots[math::kMaxPolynomialDegree] = {};
        u = math::FindPolynomialRoots(roots, coefficients, 3, 0.0f, true, 1.0f, true) == 1 ? roots[0] : 0.0f;
    }
    return ((state.value[3] * u + state.value[2]) * u + state.value[1]) * u + state.value[0];
}

float KeyframeCurve::Extrapolate(float x, bool before, CurveState& state) const
{
    if (keys.empty())
        return 0.0f;
    const KeyframeKey& first = keys.front();
    const KeyframeKey& last = keys.back();
    const auto c = static_cast<float>(first.time);
    const auto b = static_cast<float>(last.time);
    const float span = b - c;
    if (span == 0.0f || !std::isfinite(x))
        return first.value;
    // Splits the distance outside the keys into whole cycles and a rest. With keys from 0 to 10
    // and x = 23, q is 1.3, cycles is 2 and local is 3, so both cycling and oscillating read time
    // 3. At x = -3, local is again 3, but cycling reads time 7 and oscillating time 3.
    const float q = (before ? x - c : x - b) / span;
    const float k = std::trunc(q);
    const float r = q - k;
    const float cycles = std::fabs(k) + 1.0f;
    const float local = std::fabs(r) * span;
    const float forward = c + local;
    const float mirrored = b - local;
    const bool evenCycles = std::fmod(cycles, 2.0f) == 0.0f;
    float time = local;
    switch (before ? preMode : postMode) {
    case kLinear:
        if (before)
            return first.inDt == 0.0f ? first.value : first.value - (c - x) * first.inDv / first.inDt;
        return last.outDt == 0.0f ? last.value : last.value + (x - b) * last.outDv / last.outDt;
    case kCycle:
    case kCycleOffset:
        time = before ? mirrored : forward;
        break;
    case kOscillate:
        time = before ? (evenCycles ? mirrored : forward) : (evenCycles ? forward : mirrored);
        break;
    default:
        break;
    }
    // The chosen time lies inside the keys (or before them for the plain local time): no loop back.
    float value = time < c || time > b ? (time < c ? first.value : last.value) : Evaluate(time, state);
    if ((before ? preMode : postMode) == kCycleOffset) {
        // Each cycle away adds the curve's whole rise once more, so the repeated copies join end
        // to end.
        const float shift = (last.value - first.value) * cycles;
        value = before ? value - shift : value + shift;
    }
    return value;
}

float EvaluateCurveSlot(std::span<const KeyframeCurve> curves, std::span<CurveState> states, std::size_t slot,
                        float time, float def)
{
    if (slot >= curves.size() || curves[slot].keys.empty())
        return def;
    const KeyframeCurve& curve = curves[slot];
    if (time < static_cast<float>(curve.keys.front().time))
        return curve.preValue;
    if (time > static_cast<float>(curve.keys.back().time))
        return curve.postValue;
    // A slot without a stored state gets the same value but sets up its segment on every call.
    CurveState fresh;
    return curve.Evaluate(time, slot < states.size() ? states[slot] : fresh);
}

}  // namespace kor::game
