#pragma once

namespace kor::math {

// Improved gradient noise at (x, y, z), about -1 to 1, zero on every lattice point and periodic
// with the period (clamped to 1 to 255) on each axis. Meant for non-negative coordinates;
// negative ones wrap the same way. Any thread.
double PerlinNoise3(double x, double y, double z, int period);

}  // namespace kor::math
