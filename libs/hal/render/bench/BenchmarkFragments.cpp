// Built-in stand-ins of the benchmark's shader fragments and of the sphere's triangle list.
#include "hal/render/bench/GpuBenchmarkTests.h"

#include <atomic>

namespace kor::render {
namespace {

// Matrices arrive as four rows each, so GLSL sees their transposes and multiplies from the left.
constexpr const char* kAluPerfConstants = R"(
UNIFORM_BUFFER_BEGIN(ALUPerf)
   uniform highp mat4 uWorldMat;
   uniform highp mat4 uViewProjMat;
   uniform highp mat4 uMatA;
   uniform highp mat4 uMatAInv;
   uniform int uViewportWidth;
   uniform int uViewportHeight;
   uniform highp float uT;
   uniform highp float uALUPerf_spare1;
UNIFORM_BUFFER_END
)";

// GetBenchmarkFragment's built-in path puts the constants block in front of this text, so
// uWorldMat and uViewProjMat are declared by the time main uses them.
constexpr const char* kAluPerfVs = R"(
in vec3 aPos;
in vec4 aColour;
out vec4 vColour;
void main()
{
   vColour = aColour;
   gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));
}
)";

// The arithmetic is the work: with uMatA x uMatAInv the identity, O is all ones and v stays the
// identity, so the output is the plain gradient.
constexpr const char* kAluPerfFs = R"(
in vec4 vColour;
void main()
{
   mat4 v = mat4(1.0);
   for (int i = 0; i < 2; ++i) {
      mat4 m = uMatAInv * uMatA;
      v = m * v;
      vec4 s = sin(v[0]);
      vec4 c = cos(v[0]);
      mat4 o = matrixCompMult(mat4(s, s, s, s), mat4(s, s, s, s)) + matrixCompMult(mat4(c, c, c, c), mat4(c, c, c, c));
      v = matrixCompMult(v, o);
   }
   float f = (gl_FragCoord.x / float(uViewportWidth) + uT) * 2.0 * 3.141;
   float g = (gl_FragCoord.y / float(uViewportHeight) + uT) * 2.0 * 3.141;
   gl_FragColor = v * vec4((sin(f) + 1.0) * 0.5, (cos(g) + 1.0) * 0.5, 0.0, 1.0);
}
)";

// Null means that the built-in texts are used. The pointer is atomic because fragments may be
// requested on a different thread from the one that installs the source.
std::atomic<BenchmarkFragmentSource> g_benchmarkSource{nullptr};

std::string BuiltInBenchmarkFragment(std::string_view name)
{
    if (name == "ALUPerf.vs")
        return std::string(kAluPerfConstants) + kAluPerfVs;
    if (name == "ALUPerf.fs")
        return std::string(kAluPerfConstants) + kAluPerfFs;
    return {};
}

}  // namespace

std::string GetBenchmarkFragment(std::string_view name)
{
    // The pointer is loaded once into a local, so the null test and the call see the same value
    // even if SetBenchmarkFragmentSource runs in between. The acquire pairs with the release in
    // that setter: whatever the installing thread wrote before the store is visible to the source
    // when it is called here.
    const BenchmarkFragmentSource source = g_benchmarkSource.load(std::memory_order_acquire);
    return source ? source(name) : BuiltInBenchmarkFragment(name);
}

void SetBenchmarkFragmentSource(BenchmarkFragmentSource source)
{
    g_benchmarkSource.store(source, std::memory_order_release);
}

// Vertex 0 is one pole, then come stacks - 1 rings of slices vertices each, and the other pole is
// last. With slices 4 and stacks 3 there are 2 rings, vertices 1 to 8, and the last pole is 9. The
// vertex list must follow this order.
std::vector<std::uint32_t> BuildSphereIndices(std::int32_t slices, std::int32_t stacks)
{
    std::vector<std::uint32_t> indices;
    // Fewer than two stacks leave no ring between the poles. Returning here also keeps negative
    // counts out of the unsigned casts and zero out of the modulo in ring.
    if (slices < 1 || stacks < 2)
        return indices;
    const auto s = static_cast<std::uint32_t>(slices);
    const auto rings = static_cast<std::uint32_t>(stacks - 1);
    const std::uint32_t last = rings * s + 1;
    // The modulo closes the seam: with 4 slices, ring(0, 4) is vertex 1 again, so no duplicate
    // seam vertex is expected.
    const auto ring = [s](std::uint32_t i, std::uint32_t j) { return 1 + i * s + j % s; };
    // Each cap takes 3 x s indices and each of the rings - 1 bands 6 x s, which adds up to 6 x s x
    // rings: 48 for 4 slices and 3 stacks.
    indices.reserve(6u * s * rings);
    for (std::uint32_t j = 0; j < s; ++j)
        indices.insert(indices.end(), {0u, ring(0, j + 1), ring(0, j)});
    // With two stacks there is a single ring, so this loop adds nothing and both caps share that
    // ring.
    for (std::uint32_t i = 0; i + 1 < rings; ++i) {
        for (std::uint32_t j = 0; j < s; ++j) {
            const std::uint32_t a = ring(i, j), b = ring(i, j + 1), c = ring(i + 1, j), d = ring(i + 1, j + 1);
            // The two triangles of a quad share the edge b-c. Neighbouring triangles run along a
            // shared edge in opposite directions, here and in both caps, so the whole sphere has
            // one winding; changing the order in one place would break face culling.
            indices.insert(indices.end(), {a, b, c, c, b, d});
        }
    }
    for (std::uint32_t j = 0; j < s; ++j)
        indices.insert(indices.end(), {ring(rings - 1, j), ring(rings - 1, j + 1), last});
    return indices;
}

}  // namespace kor::render
