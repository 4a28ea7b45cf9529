#pragma once

namespace kor::graphics {

// Process-wide values the particle operators read on the update threads; the main thread sets them.
// The density scale comes from the "ParticleQuality" option (0.4 at the lowest setting, else 1.0;
// 1.0 before any option is applied).
float ParticleDensityScale();
void SetParticleDensityScale(float scale);

// The frame clock's seconds since start-up as of the frame being updated: the creation time of new
// particles and the phase of pulses. Set once per frame before the update jobs start.
float ParticleFrameSeconds();
void SetParticleFrameSeconds(float seconds);

// The turbulence table: 64 x 64 x 64 noise values in 0..1, indexed (z × 64 + y) × 64 + x. Built
// on first use (about a quarter of a million noise samples), then read-only; any thread.
const double* ParticleTurbulenceTable();
inline constexpr int kParticleTurbulenceTableSize = 64 * 64 * 64;

}  // namespace kor::graphics
