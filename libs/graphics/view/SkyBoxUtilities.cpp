/*
 * Supplies the arithmetic behind skies: values that move over a time window, triangle indices for
 * a sphere, and nine spherical harmonic coefficients per colour channel from six cube faces. The
 * projection first checks the faces, then fetches a table of weighted basis values for their size,
 * and reduces each face to dot products against it. That table is the one piece of shared state;
 * it is kept between calls behind a mutex, and callers hold a share in it while they use it.
 */
#include "graphics/view/SkyBoxUtilities.h"

#include "hal/render/TextureFormat.h"

#include <cmath>
#include <memory>
#include <mutex>

namespace kor::graphics {
namespace {

// The fraction of a window at time: callers have checked start < time < end.
double TransitionFraction(std::uint64_t start, std::uint64_t end, std::uint64_t time)
{
    // A time equal to start is also allowed and gives 0. With start 100, end 300 and time 150 the
    // result is 0.25.
    return static_cast<double>(time - start) / static_cast<double>(end - start);
}

template <std::size_t N>
std::array<float, N> TransitionValueAt(std::uint64_t startTime, const std::array<float, N>& startValue,
                                       std::uint64_t endTime, const std::array<float, N>& endValue,
                                       std::uint64_t time)
{
    // Testing the end first makes an empty window give its end value and keeps the division from
    // meeting a zero length. At a fraction of 0.25, a value going from 2 to 6 is 3.
    if (time >= endTime)
        return endValue;
    if (time < startTime)
        return startValue;
    const double f = TransitionFraction(startTime, endTime, time);
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = startValue[i] + static_cast<float>((endValue[i] - startValue[i]) * f);
    return out;
}

// Per face and basis function, per texel: the solid-angle weight times that basis value of the
// texel's direction (face-major, then basis, then texel, so that one basis runs over a face's
// texels contiguously), and 4 pi over the sum of the weights. Built once per size.
struct ShProjectionTable {
    std::uint32_t size = 0;
    std::vector<float> weightedBasis;  // 6 x 9 x size x size
    float normalisation = 0.0f;
};

void ShTexelDirection(std::uint32_t face, float s, float t, float out[3])
{
    // s and t run from -1 to 1 across the face. Face 4 looks along -z and face 5 along +z, and
    // callers have to pass their images in that order. One component is 1 or -1 before scaling, so
    // the length is at least 1.
    switch (face) {
    case 0: out[0] = 1.0f, out[1] = -t, out[2] = -s; break;
    case 1: out[0] = -1.0f, out[1] = -t, out[2] = s; break;
    case 2: out[0] = s, out[1] = 1.0f, out[2] = t; break;
    case 3: out[0] = s, out[1] = -1.0f, out[2] = -t; break;
    case 4: out[0] = -s, out[1] = -t, out[2] = -1.0f; break;
    default: out[0] = s, out[1] = -t, out[2] = 1.0f; break;
    }
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    const float scale = length > 0.0f ? 1.0f / length : 0.0f;
    for (int i = 0; i < 3; ++i)
        out[i] *= scale;
}

std::shared_ptr<const ShProjectionTable> BuildShProjectionTable(std::uint32_t size)
{
    auto table = std::make_shared<ShProjectionTable>();
    table->size = size;
    table->weightedBasis.resize(std::size_t{6} * size * size * 9);
    // c is half a texel's step pair in the -1 to 1 range, and d is the step from one centre to the
    // next. At size 4 they are 0.25 and 0.5, which puts the centres at -0.75, -0.25, 0.25 and
    // 0.75. A single texel has no step, and the test avoids dividing by zero. The size itself must
    // not be zero, which IsShCaptureUsable sees to.
    const float c = 1.0f / static_cast<float>(size);
    const float d = size < 2 ? 0.0f : 2.0f * (1.0f - c) / static_cast<float>(size - 1);
    float weightSum = 0.0f;
    const std::size_t texels = std::size_t{size} * size;
    for (std::uint32_t face = 0; face < 6; ++face) {
        float* out = table->weightedBasis.data() + std::size_t{face} * 9 * texels;
        for (std::uint32_t j = 0; j < size; ++j) {
            for (std::uint32_t k = 0; k < size; ++k) {
                const std::size_t texel = std::size_t{j} * size + k;
                const float s = static_cast<float>(2 * k + 1) * c - 1.0f;
                const float t = static_cast<float>(2 * j + 1) * c - 1.0f;
                float direction[3];
                ShTexelDirection(face, s, t, direction);
                const float u = static_cast<float>(k) * d + c - 1.0f;
                const float v = static_cast<float>(j) * d + c - 1.0f;
                const float g = u * u + v * v + 1.0f;
                // Texels near a corner cover less of the sphere: at size 4 the corner has g 2.125
                // and weight about 1.29, against 4 at the centre of a face.
                const float w = 4.0f / (g * std::sqrt(g));
                weightSum += w;
                SH9 basis;
                EvalSH9(direction[0], direction[1], direction[2], basis);
                for (std::size_t i = 0; i < 9; ++i)
                    out[i * texels + texel] = w * basis[i];
            }
        }
    }
    // Scaling by the actual sum makes the weights add up to the full sphere at any size, so a
    // coarse face doesn't change the overall brightness.
    table->normalisation = 12.566371f / weightSum;
    return table;
}

// The table of the last face size asked for (captures keep one size).
std::shared_ptr<const ShProjectionTable> GetShProjectionTable(std::uint32_t size)
{
    static std::mutex mutex;
    static std::shared_ptr<const ShProjectionTable> last;
    // The table is built under the lock, so threads asking at the same time wait instead of
    // building it twice. A thread still using a replaced table keeps it alive through its own
    // pointer. Alternating between two sizes rebuilds on each call.
    std::lock_guard lock(mutex);
    if (!last || last->size != size)
        last = BuildShProjectionTable(size);
    return last;
}

// The dot product of two float runs, summed in eight partial sums the compiler keeps in vector
// registers (the order differs from a plain loop's only by rounding).
double ShLaneDot(const float* a, const float* b, std::size_t count)
{
    constexpr std::size_t kLanes = 8;
    float lanes[kLanes] = {};
    std::size_t t = 0;
    // A count of 19 takes two rounds of eight here, and the last three products go straight into
    // the double sum.
    for (; t + kLanes <= count; t += kLanes)
        for (std::size_t l = 0; l < kLanes; ++l)
            lanes[l] += a[t + l] * b[t + l];
    double sum = 0.0;
    for (; t < count; ++t)
        sum += static_cast<double>(a[t]) * b[t];
    for (float lane : lanes)
        sum += lane;
    return sum;
}

bool IsShCaptureUsable(std::span<const CubeFaceImage> faces)
{
    // The projection indexes six faces with one common size, so this has to hold before any pixel
    // is read. The pitch is compared in 64 bits so that width times 4 can't wrap. The length of
    // the pixel buffer isn't known here; the caller has to provide height rows of rowPitch bytes.
    if (faces.size() != 6)
        return false;
    const CubeFaceImage& first = faces[0];
    if (first.width == 0 || first.width != first.height)
        return false;
    for (const CubeFaceImage& face : faces) {
        if (face.format != render::TextureFormat_RGBA8 && face.format != render::TextureFormat_SRGB8A8)
            return false;
        if (face.width != first.width || face.height != first.height || !face.pixels ||
            face.rowPitch < std::uint64_t{face.width} * 4)
            return false;
    }
    return true;
}

}  // namespace

std::array<float, 2> ValueTransition2::ValueAt(std::uint64_t time) const
{
    return TransitionValueAt(startTime, startValue, endTime, endValue, time);
}

std::array<float, 4> ValueTransition4::ValueAt(std::uint64_t time) const
{
    return TransitionValueAt(startTime, startValue, endTime, endValue, time);
}

std::size_t SphereIndexCount(std::uint32_t segments, std::uint32_t rings)
{
    // The two caps take 3 indices per segment each and every band between them 6, which adds up to
    // 6 x segments x (rings - 1): 144 for 8 segments and 4 rings. Fewer than two rings return
    // early, as rings - 1 would wrap at zero.
    return rings < 2 ? 0 : std::size_t{6} * segments * (rings - 1);
}

// Vertex 0 is one pole, the rings follow with segments vertices each, and the last vertex is the
// other pole. The vertex buffer has to use the same layout. Too few rings or no segments leave the
// list empty.
void BuildSphereIndices(std::vector<std::uint32_t>* list, std::uint32_t segments, std::uint32_t rings)
{
    if (!list)
        return;
    list->clear();
    const std::uint32_t n = segments;
    const std::uint32_t m = rings;
    if (m < 2 || n == 0)
        return;
    list->reserve(SphereIndexCount(n, m));
    const auto triangle = [list](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        list->push_back(a);
        list->push_back(b);
        list->push_back(c);
    };
    // The modulo closes the ring: with 4 segments the last triangle is 0, 1, 4.
    for (std::uint32_t i = 1; i <= n; ++i)
        triangle(0, i % n + 1, i);
    // Written as band + 2 < m so that nothing is subtracted from an unsigned count; with two rings
    // there are just the caps.
    for (std::uint32_t band = 0; band + 2 < m; ++band) {
        const std::uint32_t b = band * n;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t v = b + 1 + i;
            // k is the neighbour's place in its ring, wrapping at the end. With 4 segments, vertex
            // 8 in the second ring has neighbour 5 and gives the triangles 8, 5, 9 and 8, 9, 12.
            const std::uint32_t k = (v - b) % n + 1;
            triangle(v, b + k, b + n + k);
            triangle(v, b + n + k, n + v);
        }
    }
    // p is the far pole, and p - n is the first vertex of the last ring. With 4 segments and 3
    // rings p is 9, and the first triangle is 9, 6, 7.
    const std::uint32_t p = (m - 1) * n + 1;
    for (std::uint32_t i = 2; i <= n + 1; ++i)
        triangle(p, p + (i - 1) % n - n, p + i % n - n);
}

// The direction has to be of unit length, since the constant in out[6] relies on it. For (0, 0, 1)
// the non-zero values are about 0.282, 0.489 and 0.631 at 0, 2 and 6. Code that evaluates the
// coefficients has to use the same order and signs.
void EvalSH9(float x, float y, float z, SH9& out)
{
    out[0] = 0.2820948f;
    out[1] = -0.48860252f * y;
    out[2] = 0.48860252f * z;
    out[3] = -0.48860252f * x;
    out[4] = 2.0f * 0.54627424f * x * y;
    out[5] = -1.0925485f * y * z;
    out[6] = 0.9461747f * z * z - 0.31539157f;
    out[7] = -1.0925485f * x * z;
    out[8] = 0.54627424f * (x * x - y * y);
}

std::int32_t ProjectCubeToSH9(std::span<const CubeFaceImage> faces, SH9* red, SH9* green, SH9* blue)
{
    // A rejected capture returns 1 and leaves the outputs untouched.
    if (!IsShCaptureUsable(faces))
        return 1;
    const std::uint32_t size = faces[0].width;
    const std::shared_ptr<const ShProjectionTable> table = GetShProjectionTable(size);
    const std::size_t texels = std::size_t{size} * size;
    // One face's channels as floats, then per basis function three dot products with the face's
    // weighted basis.
    std::vector<float> channels(3 * texels);
    double sums[3][9] = {};
    for (std::size_t f = 0; f < 6; ++f) {
        const CubeFaceImage& face = faces[f];
        float* r = channels.data();
        float* g = r + texels;
        float* b = g + texels;
        for (std::uint32_t j = 0; j < size; ++j) {
            // Rows are found through the pitch, so padding after a row is skipped. A byte of 128
            // becomes 0.5 and 255 about 0.996; the fourth byte is ignored.
            const std::uint8_t* texel = face.pixels + std::size_t{j} * face.rowPitch;
            const std::size_t row = std::size_t{j} * size;
            for (std::uint32_t k = 0; k < size; ++k, texel += 4) {
                r[row + k] = static_cast<float>(texel[0]) * (1.0f / 256.0f);
                g[row + k] = static_cast<float>(texel[1]) * (1.0f / 256.0f);
                b[row + k] = static_cast<float>(texel[2]) * (1.0f / 256.0f);
            }
        }
        const float* weighted = table->weightedBasis.data() + f * 9 * texels;
        for (std::size_t i = 0; i < 9; ++i, weighted += texels) {
            sums[0][i] += ShLaneDot(r, weighted, texels);
            sums[1][i] += ShLaneDot(g, weighted, texels);
            sums[2][i] += ShLaneDot(b, weighted, texels);
        }
    }
    SH9* outputs[3] = {red, green, blue};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        // A null output skips that channel. With 128 in the whole channel, its first coefficient
        // is 0.5 x 0.2820948 x 12.566371, about 1.77.
        if (!outputs[channel])
            continue;
        for (std::size_t i = 0; i < 9; ++i)
            (*outputs[channel])[i] = static_cast<float>(sums[channel][i] * table->normalisation);
    }
    return 0;
}

}  // namespace kor::graphics
