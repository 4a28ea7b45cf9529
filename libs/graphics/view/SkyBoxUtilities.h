#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Small helpers the sky, the environment code and the light probes share: timed two- and
// four-component values, the index list of a tessellated sphere and second-order spherical-harmonic
// lighting of a cube capture.
namespace kor::graphics {

// A value moving from start to end between two times (milliseconds of the frame clock).
struct ValueTransition2 {
    std::uint64_t startTime = 0;
    std::array<float, 2> startValue{};
    std::uint64_t endTime = 0;
    std::array<float, 2> endValue{};

    // The start value before the start, the end value at or after the end (also when the window is
    // empty or reversed), else linear in between (the fraction in double precision).
    std::array<float, 2> ValueAt(std::uint64_t time) const;
};

struct ValueTransition4 {
    std::uint64_t startTime = 0;
    alignas(16) std::array<float, 4> startValue{};
    std::uint64_t endTime = 0;
    alignas(16) std::array<float, 4> endValue{};

    std::array<float, 4> ValueAt(std::uint64_t time) const;
};

// The triangle list of a sphere of segments x (rings - 1) quads: vertex 0 is the top pole, ring r
// (0 to rings - 2) holds vertices 1 + r x segments + j, the bottom pole comes last. Replaces the
// list's contents with 6 x segments x (rings - 1) indices; fewer than 2 rings or no segments give
// none.
void BuildSphereIndices(std::vector<std::uint32_t>* list, std::uint32_t segments, std::uint32_t rings);
// The index count BuildSphereIndices gives.
std::size_t SphereIndexCount(std::uint32_t segments, std::uint32_t rings);

// The nine real spherical-harmonic basis functions of a unit direction, bands 0, 1 and 2.
using SH9 = std::array<float, 9>;
void EvalSH9(float x, float y, float z, SH9& out);

// One face image of a cube capture: 8-bit texels of the device format code, rows pitch bytes apart.
struct CubeFaceImage {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t rowPitch = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t format = 0;
};

// The order of the faces a capture hands to ProjectCubeToSH9, as GL cube-face targets: +X, -X,
// +Y, -Y, -Z, +Z (the last two swapped against GL's own order). Whoever lays a capture out in
// memory takes face i from kCubeCaptureFaceTargets[i].
inline constexpr std::array<std::uint32_t, 6> kCubeCaptureFaceTargets{0x8515, 0x8516, 0x8517, 0x8518, 0x851A, 0x8519};

// Integrates six faces into nine coefficients per channel, each texel weighted by the solid angle
// it covers; channel bytes count as byte / 256. 0 on success (present outputs overwritten); 1 when
// the capture is not six equal square faces of RGBA8 or SRGB8A8 with rows at least width x 4 bytes
// and pixels present, leaving the outputs untouched.
std::int32_t ProjectCubeToSH9(std::span<const CubeFaceImage> faces, SH9* red, SH9* green, SH9* blue);

}  // namespace kor::graphics
