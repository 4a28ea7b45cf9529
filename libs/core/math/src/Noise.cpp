/*
 * Computes smooth gradient noise that repeats after a whole number of units on each axis. A sample
 * point is split into a lattice cell and an offset within it, the eight cell corners are hashed
 * through a fixed table to pick gradients, and the eight results are blended with eased weights.
 * The table is a compile-time constant and nothing is modified, so equal inputs give equal
 * results.
 */
#include "core/math/Noise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kor::math {
namespace {

// The published permutation of 0 to 255 of the improved noise, repeated once so that hashes
// of a lattice index plus an offset never need wrapping.
constexpr uint8_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// Constant-initialised, so other start-up initialisers may sample the noise.
struct Table {
    uint8_t p[512] = {};
    constexpr Table() {
        for (int i = 0; i < 512; ++i) {
            // The mask makes entries 256 to 511 repeat entries 0 to 255.
            p[i] = kPermutation[i & 255];
        }
    }
};

constexpr Table kTable;

double Gradient(int hash, double u, double v, double w) {
    // The low four bits select a sum of two signed offsets: hash 5 gives -u + w. There are twelve
    // distinct sums, and 12 to 15 repeat four of them so that no modulo by twelve is needed.
    const int h = hash & 15;
    const double a = h < 8 ? u : v;
    const double b = h < 4 ? v : (h == 12 || h == 14 ? u : w);
    return ((h & 1) ? -a : a) + ((h & 2) ? -b : b);
}

// Maps 0, 0.5 and 1 to themselves with zero first and second derivatives at 0 and 1, so
// neighbouring cells join without a visible crease.
double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

double Lerp(double t, double a, double b) { return a + t * (b - a); }

// Lattice index modulo the period, non-negative, computed in doubles so that any finite
// coordinate (and a non-finite one) stays in range.
int Wrap(double lattice, int period) {
    double m = std::fmod(lattice, static_cast<double>(period));
    // fmod keeps the sign of its first argument: lattice -1 with period 4 gives -1, which becomes
    // 3.
    if (m < 0.0) {
        m += period;
    }
    // NaN fails both comparisons and yields index 0, avoiding an undefined conversion to int.
    return m >= 0.0 && m < period ? static_cast<int>(m) : 0;
}

}  // namespace

double PerlinNoise3(double x, double y, double z, int period) {
    // Indices therefore stay at or below 254. Added to a hash byte of at most 255 they reach 509,
    // inside the 512 table entries.
    period = std::clamp(period, 1, 255);
    const double fx0 = std::floor(x), fy0 = std::floor(y), fz0 = std::floor(z);
    const double fx = x - fx0, fy = y - fy0, fz = z - fz0;
    // The upper corner is wrapped separately so that the last cell meets the first: with period 4
    // and x = 3.5 the corners are 3 and 0.
    const int xi = Wrap(fx0, period), xi1 = Wrap(fx0 + 1.0, period);
    const int yi = Wrap(fy0, period), yi1 = Wrap(fy0 + 1.0, period);
    const int zi = Wrap(fz0, period), zi1 = Wrap(fz0 + 1.0, period);
    const uint8_t* p = kTable.p;
    auto hash = [p](int i, int j, int k) { return p[p[p[i] + j] + k]; };

    const double u = Fade(fx), v = Fade(fy), w = Fade(fz);
    // In these names the first digit is the y corner and the second the z corner. Each corner's
    // gradient takes the offset measured from that corner, hence the -1 terms. At whole
    // coordinates the only weighted corner has zero offset, so the noise is 0 there.
    const double x00 = Lerp(u, Gradient(hash(xi, yi, zi), fx, fy, fz), Gradient(hash(xi1, yi, zi), fx - 1, fy, fz));
    const double x10 =
        Lerp(u, Gradient(hash(xi, yi1, zi), fx, fy - 1, fz), Gradient(hash(xi1, yi1, zi), fx - 1, fy - 1, fz));
    const double x01 =
        Lerp(u, Gradient(hash(xi, yi, zi1), fx, fy, fz - 1), Gradient(hash(xi1, yi, zi1), fx - 1, fy, fz - 1));
    const double x11 = Lerp(u, Gradient(hash(xi, yi1, zi1), fx, fy - 1, fz - 1),
                            Gradient(hash(xi1, yi1, zi1), fx - 1, fy - 1, fz - 1));
    return Lerp(w, Lerp(v, x00, x10), Lerp(v, x01, x11));
}

}  // namespace kor::math
