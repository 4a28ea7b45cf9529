/*
 * Computes how a point light's strength, centre and colour change over time. For the strength, a
 * tick becomes a phase, the phase a waveform value, and the value a level scaled by the block's
 * amplitude and base; these steps keep no state apart from a noise table filled once. The flicker
 * runs on the millisecond clock instead and remembers its current segment between calls, so each
 * light needs its own. The colour and brightness fades run on ticks, and a repeated call within
 * one tick changes nothing further.
 */
#include "graphics/lighting/LightAnimation.h"

#include "core/math/GlobalRandom.h"
#include "core/math/Noise.h"

#include <algorithm>
#include <cmath>

namespace kor::graphics {
namespace {

// The table is a local static, so it exists from the first call on, even when that call comes from
// another file's static initialisation.
std::array<double, 2048>& LightNoiseStorage()
{
    static std::array<double, 2048> table{};
    return table;
}

// Built before main, as the waveform reads it from the first tick on.
const bool kLightNoiseBuilt = (BuildLightNoiseTable(), true);

// Scales drawn by 2^-30 and centres it on zero: 0 gives -0.5, 2^29 gives 0 and 2^30 gives 0.5.
// Update normalises the vector made of three such values, so their common scale doesn't matter,
// only their ratio and sign.
float LightRandomUnit(std::uint32_t drawn)
{
    return (2.0f * static_cast<float>(drawn) * 9.313226e-10f - 1.0f) * 0.5f;
}

}  // namespace

const std::array<double, 2048>& GetLightNoiseTable()
{
    (void)kLightNoiseBuilt;
    return LightNoiseStorage();
}

void BuildLightNoiseTable()
{
    std::array<double, 2048>& table = LightNoiseStorage();
    double x = 0.0;
    for (double& value : table) {
        // Noise of -1..1 is moved to 0..1. The step of 1/256 makes the 2,048 entries cover eight
        // units of the noise's x axis.
        value = (math::PerlinNoise3(x, 0.6, 0.8, 255) + 1.0) * 0.5;
        x += 1.0 / 256.0;
    }
}

std::uint32_t LightPhase(std::uint32_t tick, std::int32_t rate, std::uint32_t phaseOffset)
{
    // At 50 ticks per second a rate of 2048 is one cycle per second: tick 25 gives 51200 / 50 =
    // 1024, half a cycle, and tick 50 is back at 0.
    return (tick * static_cast<std::uint32_t>(rate) / 50u + phaseOffset) & 2047u;
}

std::int32_t LightWaveformValue(std::uint8_t waveform, std::uint32_t phase)
{
    // Apart from the noise case, the cases rely on a phase already masked to 0..2047, as
    // LightPhase returns it. The sine gives 1024 at phase 0, 2048 at 512 and 0 at 1536; the square
    // gives 0 in the first half cycle and 2048 in the second; the triangle rises to 2048 at 1024
    // and falls again. Waveform 0 and unknown ones hold full strength.
    switch (waveform) {
    case 1: {
        const float angle = static_cast<float>(phase) * (1.0f / 2048.0f) * 6.2831855f;
        return static_cast<std::int32_t>(std::round(std::sin(angle) * 1024.0f + 1024.0f));
    }
    case 2: return static_cast<std::int32_t>(phase);
    case 3: return static_cast<std::int32_t>(std::round(GetLightNoiseTable()[phase & 2047u] * 2048.0));
    case 4: return static_cast<std::int32_t>((phase & ~1023u) * 2u);
    case 5: return static_cast<std::int32_t>((phase < 1024u ? phase : 2048u - phase) * 2u);
    default: return 2048;
    }
}

std::int32_t LightWaveformLevel(std::uint32_t tick, const LightAnimationBlock& block, std::uint32_t phaseOffset,
                                bool suppressFlicker)
{
    const std::int32_t m =
        suppressFlicker ? 2048 : LightWaveformValue(block.waveform, LightPhase(tick, block.rate, phaseOffset));
    // The shift divides by 2048, so base is the level at m = 0 and base + amplitude the level at m
    // = 2048. With base 1280 and amplitude 768, m = 1024 gives 384 + 1280 = 1664. The product must
    // fit 32 bits, which needs an amplitude below 2^20.
    return ((m * block.amplitude) >> 11) + block.base;
}

float LightFlicker::Update(const LightAnimationBlock& block, std::uint64_t nowMs)
{
    const float jitter = block.jitterRadius;
    // No jitter also means no division by it further down. Clearing both ends of the segment makes
    // a later restart begin afresh; the result here is 1, not 0.
    if (jitter == 0.0f) {
        displacement = segmentStartDisplacement = segmentTargetDisplacement = {};
        dimming = 1.0f;
        return 1.0f;
    }
    // A finished segment hands its target over as the next start, so the offset doesn't jump
    // between segments. A fresh state has start and length 0 and therefore draws on its first call
    // with a nonzero clock.
    if (nowMs > segmentStart + segmentLength) {
        segmentStartDisplacement = segmentTargetDisplacement;
        // The draws are separate statements to fix their order. A segment takes four values from
        // the shared generator, or five with randomLength, so adding or moving a draw changes what
        // its other users get.
        const std::uint32_t s1 = math::GlobalRandom::Next();
        const std::uint32_t s2 = math::GlobalRandom::Next();
        const std::uint32_t s3 = math::GlobalRandom::Next();
        math::Vector3 target{LightRandomUnit(s3), LightRandomUnit(s2), LightRandomUnit(s1)};
        const float length = std::sqrt(target.x * target.x + target.y * target.y + target.z * target.z);
        // A zero vector has no direction and is left as it is, which avoids dividing by zero.
        if (length > 0.0f)
            target = {target.x / length, target.y / length, target.z / length};
        target = {target.x * jitter, target.y * jitter, target.z * jitter};
        if (block.randomLength) {
            const float share = static_cast<float>(math::GlobalRandom::Next()) * 9.313226e-10f;
            target = {target.x * share, target.y * share, target.z * share};
        }
        segmentTargetDisplacement = target;
        // A start of exactly zero, as in a fresh state or after the jitter was off, is replaced by
        // the target, so the offset holds there for this whole segment.
        if (segmentStartDisplacement.x == 0.0f && segmentStartDisplacement.y == 0.0f &&
            segmentStartDisplacement.z == 0.0f)
            segmentStartDisplacement = target;
        segmentStart = nowMs;
        const std::uint32_t s5 = math::GlobalRandom::Next();
        const std::int32_t spread = block.segmentSpread;
        // Spreads the length around segmentTime: with spread 100 and s5 >> 15 = 16384, drawn is
        // 16384 * 200 >> 15 = 100, which cancels the spread and leaves segmentTime itself.
        const std::int32_t drawn = static_cast<std::int32_t>(
            (static_cast<std::uint32_t>(s5 >> 15) * static_cast<std::uint32_t>(spread) * 2u) >> 15);
        const std::int32_t length32 = drawn + block.segmentTime - spread;
        segmentLength = length32 > 0 ? static_cast<std::uint64_t>(length32) : 0;
    }
    float t = static_cast<float>(nowMs - segmentStart) / static_cast<float>(segmentLength);
    // A segment of length 0 divides 0 by 0 on the call that starts it. The negated test catches
    // that NaN too, where t < 0 would let it through.
    if (!(t >= 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    // An easing of 1 moves evenly; 2 starts slowly, with a quarter of the way done at half time.
    const float w = std::pow(t, block.easing);
    const math::Vector3& a = segmentStartDisplacement;
    const math::Vector3& b = segmentTargetDisplacement;
    displacement = {a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w};
    const float distance = std::sqrt(displacement.x * displacement.x + displacement.y * displacement.y +
                                     displacement.z * displacement.z);
    // Dims in proportion to the offset: halfway out with block.dimming 0.4 gives 1 - 0.5 * 0.4 =
    // 0.8.
    dimming = 1.0f - (distance / jitter) * block.dimming;
    return distance / jitter;
}

void PointLightState::UpdateColour(std::uint32_t tick)
{
    // A changed flag outlives the tick noted in changeTick only until the first call with a later
    // tick; a changeTick of 0 stands for no noted change.
    if (changeTick != 0 && changed && changeTick < tick) {
        changed = 0;
        changeTick = 0;
    }
    if (currentColour == targetColour || colourLastUpdate == tick)
        return;
    std::uint32_t result = targetColour;
    // From the end tick on the target is taken as it is, so the fade ends exactly and the early
    // return above applies afterwards. The start tick must not lie after tick, or the unsigned
    // difference wraps and the clamp gives 1.
    if (tick < colourEndTick) {
        float t = static_cast<float>(tick - colourStartTick) / static_cast<float>(colourEndTick - colourStartTick);
        t = std::clamp(t, 0.0f, 1.0f);
        result = 0;
        for (std::uint32_t shift = 0; shift < 32; shift += 8) {
            const float from = static_cast<float>((startColour >> shift) & 0xFFu);
            const float to = static_cast<float>((targetColour >> shift) & 0xFFu);
            // Each byte fades on its own, alpha included, and is cut to a whole number: from 255
            // to 0 at t = 0.5 gives 127.
            const auto channel = static_cast<std::uint32_t>(static_cast<std::int32_t>(from + (to - from) * t)) & 0xFFu;
            result |= channel << shift;
        }
    }
    currentColour = result;
    colourLastUpdate = tick;
    changeTick = tick;
    changed = 0;
}

void PointLightState::UpdateBrightness(std::uint32_t tick)
{
    // The float comparison can be exact because the finished fade assigns the target itself.
    // Unlike the colour fade, this one leaves changed and changeTick alone.
    if (currentBrightness == targetBrightness || brightnessLastUpdate == tick)
        return;
    if (tick < brightnessEndTick) {
        float t = static_cast<float>(tick - brightnessStartTick) /
                  static_cast<float>(brightnessEndTick - brightnessStartTick);
        t = std::clamp(t, 0.0f, 1.0f);
        currentBrightness = startBrightness + (targetBrightness - startBrightness) * t;
    } else {
        currentBrightness = targetBrightness;
    }
    brightnessLastUpdate = tick;
}

}  // namespace kor::graphics
