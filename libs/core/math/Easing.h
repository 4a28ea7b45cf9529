#pragma once

// Easing curves and loop modes of timed animations (interface animations and the scripts' easing
// commands). Single precision throughout; any thread; nothing allocates.
namespace kor::math {

constexpr int kEaseTypeCount = 25;
constexpr int kLoopModeCount = 4;

// Maps a raw progress onto 0..1 by loop mode: 0 clamped (NaN counts as 0), 1 there and back once,
// 2 there and back repeating (triangle of period 1), 3 repeating (sawtooth of period 1); any other
// mode leaves the progress as it is. Modes 2 and 3 take a non-finite progress as 0.
float ApplyLoopMode(float progress, int mode);

// Curve value of easing type 0..24 at x: 0 linear; 1-3 quadratic, 4-6 cubic, 7-9 sine, 10-12
// exponential, 13-15 circular, 16-18 back, 19-21 elastic, 22-24 bounce (in, out, in-out each). Any
// other type gives x.
float Ease(int type, float x);

}  // namespace kor::math
