#pragma once

#include "core/math/Vector.h"

#include <array>
#include <cstdint>

namespace kor::graphics {

// How a point light's intensity moves: a waveform (0 steady, 1 sine, 2 sawtooth, 3 noise, 4 square,
// 5 triangle) with base and amplitude in 1/2048 and a rate in 1/2048 cycle per second, and a random
// flicker of the light's centre (jitter radius in fine units, 0 off) over eased segments.
struct LightAnimationBlock {
    std::int32_t base = 0;
    std::int32_t amplitude = 2048;
    std::int32_t rate = 2048;
    std::uint8_t waveform = 0;
    std::uint8_t randomLength = 0;
    float jitterRadius = 0.0f;
    std::int32_t segmentTime = 0;
    std::int32_t segmentSpread = 0;
    float easing = 1.0f;
    float dimming = 0.0f;
    bool operator==(const LightAnimationBlock&) const = default;
};

// The noise waveform's 2,048 values in 0..1, built before main.
const std::array<double, 2048>& GetLightNoiseTable();
void BuildLightNoiseTable();

// The waveform phase of tick: ((tick x rate, wrapping) / 50 + phaseOffset) & 2047.
std::uint32_t LightPhase(std::uint32_t tick, std::int32_t rate, std::uint32_t phaseOffset);
// The waveform's value m (0..2048) at phase.
std::int32_t LightWaveformValue(std::uint8_t waveform, std::uint32_t phase);
// The level at tick: ((m x amplitude) >> 11) + base; suppressFlicker holds m at 2048.
std::int32_t LightWaveformLevel(std::uint32_t tick, const LightAnimationBlock& block, std::uint32_t phaseOffset,
                                bool suppressFlicker);

// The random flicker of one light: its centre offset, eased from one random target to the next,
// and how much that offset dims it. Draws from the shared generator. Main thread.
struct LightFlicker {
    std::uint64_t segmentStart = 0;
    std::uint64_t segmentLength = 0;
    math::Vector3 displacement;
    math::Vector3 segmentStartDisplacement;
    math::Vector3 segmentTargetDisplacement;
    float dimming = 1.0f;

    // Advances to nowMs (the millisecond clock); the distance moved as a fraction of the jitter radius.
    float Update(const LightAnimationBlock& block, std::uint64_t nowMs);
};

// The colour and brightness fades of a light, stepped once per tick. Colours 0xAARRGGBB.
struct PointLightState {
    std::uint32_t radius = 0;
    std::uint32_t baseColour = 0;
    std::uint32_t currentColour = 0;
    std::uint32_t targetColour = 0;
    std::uint32_t startColour = 0;
    std::uint32_t colourEndTick = 0;
    std::uint32_t colourLastUpdate = 0;
    std::uint32_t colourStartTick = 0;
    float currentBrightness = 1.0f;
    float targetBrightness = 1.0f;
    float startBrightness = 1.0f;
    std::uint32_t brightnessEndTick = 0;
    std::uint32_t brightnessLastUpdate = 0;
    std::uint32_t brightnessStartTick = 0;
    std::int32_t recordValue = -1;
    std::uint8_t changed = 0;
    std::uint32_t changeTick = 0;

    void UpdateColour(std::uint32_t tick);
    void UpdateBrightness(std::uint32_t tick);
};

}  // namespace kor::graphics
