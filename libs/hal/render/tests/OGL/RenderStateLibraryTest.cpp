/*
 * Compares the state tables a new RenderStateLibrary fills in, the equality rules of the states
 * and the filter lookup with values written out by hand. A row's position is the slot it is
 * compared with, and the loops trace that index into any failure. ScopedLibrary makes a library
 * for one test and, at its end, deletes the one that RenderStateLibrary::Get then returns. Both
 * steps take the library's mutex, so a test must not hold that mutex when a ScopedLibrary begins
 * or ends.
 */
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/RenderStates.h"
#include "hal/render/testing/FakeDevice.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace kor::render {
namespace {

// Creates and deletes the global library under its lock, as the device does.
struct ScopedLibrary {
    ScopedLibrary()
    {
        // The lock has to be held before the library is built, which is why the pointer is
        // assigned in the body and not in the initialiser list.
        std::lock_guard<std::mutex> lock(RenderStateLibrary::GetMutex());
        library = new RenderStateLibrary();
    }
    ~ScopedLibrary()
    {
        std::lock_guard<std::mutex> lock(RenderStateLibrary::GetMutex());
        // Deletes the current global library, not the stored pointer, because a test may have
        // replaced it meanwhile. If none is left, deleting null does nothing.
        delete RenderStateLibrary::Get();
    }
    RenderStateLibrary* library;
};

TEST(RenderStateLibraryTest, SamplerTable)
{
    ScopedLibrary scoped;
    const RenderStateLibrary& lib = *scoped.library;
    struct Row {
        std::uint32_t filter;
        GLenum wrap;
    };
    // Rows 8 to 11 repeat rows 3 to 6; until an anisotropy is set, the two groups hold the same
    // values.
    const Row rows[] = {{7, GL_CLAMP_TO_EDGE}, {0, GL_CLAMP_TO_EDGE}, {0, GL_REPEAT},        {7, GL_CLAMP_TO_EDGE},
                        {6, GL_CLAMP_TO_EDGE}, {7, GL_REPEAT},        {6, GL_REPEAT},        {7, GL_CLAMP_TO_EDGE},
                        {7, GL_CLAMP_TO_EDGE}, {6, GL_CLAMP_TO_EDGE}, {7, GL_REPEAT},        {6, GL_REPEAT}};
    for (int i = 0; i < RenderStateLibrary::kSamplerCount; ++i) {
        SCOPED_TRACE(i);
        const SamplerState& s = lib.m_samplers[i];
        EXPECT_EQ(s.filter, rows[i].filter);
        EXPECT_EQ(s.wrapS, rows[i].wrap);
        EXPECT_EQ(s.wrapT, rows[i].wrap);
        EXPECT_EQ(s.wrapR, rows[i].wrap);
        EXPECT_EQ(s.maxAnisotropy, 1.0f);
        EXPECT_EQ(s.lodBias, 0.0f);
        EXPECT_EQ(s.compareFunc, GL_NEVER);
        // The lowest float is the most negative one; numeric_limits min would be a tiny positive
        // number and would cut off the range below it.
        EXPECT_EQ(s.minLod, std::numeric_limits<float>::lowest());
        EXPECT_EQ(s.maxLod, std::numeric_limits<float>::max());
        EXPECT_EQ(s.borderColour[3], 0.0f);
    }
}

TEST(RenderStateLibraryTest, SetAnisotropyRebuildsOnlyTheAnisotropicSamplers)
{
    ScopedLibrary scoped;
    RenderStateLibrary& lib = *scoped.library;
    // Changed before the call so the rebuild can be seen: sampler 9 is copied from sampler 4 and
    // must pick up 0.5.
    lib.m_samplers[4].lodBias = 0.5f;  // copies follow their source
    lib.SetAnisotropy(16.0f);
    for (int i = 0; i < RenderStateLibrary::kSamplerCount; ++i) {
        SCOPED_TRACE(i);
        // Samplers 7 to 11 take the new value, while 0 to 6 keep 1.
        EXPECT_EQ(lib.m_samplers[i].maxAnisotropy, i >= 7 ? 16.0f : 1.0f);
    }
    EXPECT_EQ(lib.m_samplers[9].lodBias, 0.5f);
    EXPECT_EQ(lib.m_samplers[8].filter, lib.m_samplers[3].filter);
    EXPECT_EQ(lib.m_samplers[11].wrapS, lib.m_samplers[6].wrapS);

    // The device forwards the graphics option to the library.
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    fake.device->SetAnisotropy(4.0f);
    // Read through Get and not through lib, since creating a device sets up a state library of its
    // own.
    EXPECT_EQ(RenderStateLibrary::Get()->m_samplers[10].maxAnisotropy, 4.0f);
    EXPECT_EQ(RenderStateLibrary::Get()->m_samplers[6].maxAnisotropy, 1.0f);
}

TEST(RenderStateLibraryTest, DepthStencilAndRasterTables)
{
    ScopedLibrary scoped;
    const RenderStateLibrary& lib = *scoped.library;
    struct DepthRow {
        GLenum func;
        std::uint8_t test, write, clip;
    };
    // Columns are compare function, test, write and clip. Row 1, for example, differs from row 0
    // only in having clipping off.
    const DepthRow depth[] = {{GL_LESS, 1, 1, 1}, {GL_LESS, 1, 1, 0}, {GL_GREATER, 1, 1, 1}, {GL_ALWAYS, 1, 1, 1},
                              {GL_LESS, 1, 0, 1}, {GL_LESS, 0, 1, 1}, {GL_LESS, 0, 0, 1},    {GL_LEQUAL, 1, 0, 1}};
    for (int i = 0; i < RenderStateLibrary::kDepthStencilCount; ++i) {
        SCOPED_TRACE(i);
        const DepthStencilState& s = lib.m_depthStencilStates[i];
        EXPECT_EQ(s.depthFunc, depth[i].func);
        EXPECT_EQ(s.depthTest, depth[i].test);
        EXPECT_EQ(s.depthWrite, depth[i].write);
        EXPECT_EQ(s.depthClip, depth[i].clip);
        // Front and back must match in every state, and with stencilling off they hold values that
        // would keep the buffer unchanged.
        for (const StencilFace& face : {s.front, s.back}) {
            EXPECT_EQ(face.failOp, GL_KEEP);
            EXPECT_EQ(face.depthFailOp, GL_KEEP);
            EXPECT_EQ(face.passOp, GL_KEEP);
            EXPECT_EQ(face.func, GL_ALWAYS);
        }
        EXPECT_EQ(s.readMask, 0xFF);
        EXPECT_EQ(s.writeMask, 0xFF);
        EXPECT_EQ(s.reference, 0);
        EXPECT_EQ(s.stencilEnable, 0);
    }

    struct RasterRow {
        GLenum mode;
        GLenum cull;
        float bias;
        std::uint8_t multisample;
    };
    // A cull value of 0 means no face is culled. Row 4 is the only one with a depth bias; -3.25
    // has an exact binary form, so comparing floats for equality is sound here.
    const RasterRow raster[] = {{GL_FILL, GL_FRONT, 0, 1}, {GL_LINE, GL_FRONT, 0, 1}, {GL_FILL, GL_BACK, 0, 1},
                                {GL_FILL, 0, 0, 1},        {GL_FILL, GL_FRONT, -3.25f, 1}, {GL_FILL, 0, 0, 0},
                                {GL_FILL, GL_FRONT, 0, 0}, {GL_FILL, GL_BACK, 0, 0},  {GL_FILL, GL_FRONT_AND_BACK, 0, 0}};
    for (int i = 0; i < RenderStateLibrary::kRasterCount; ++i) {
        SCOPED_TRACE(i);
        const RasterState& s = lib.m_rasterStates[i];
        EXPECT_EQ(s.polygonMode, raster[i].mode);
        EXPECT_EQ(s.cullFace, raster[i].cull);
        EXPECT_EQ(s.depthBiasFactor, raster[i].bias);
        EXPECT_EQ(s.multisample, raster[i].multisample);
        EXPECT_EQ(s.depthBiasUnits, 0.0f);
        EXPECT_EQ(s.lineWidth, 1.0f);
        EXPECT_EQ(s.reserved0, 1);
        EXPECT_EQ(s.reserved1, 0);
        EXPECT_EQ(s.reserved2, 0);
    }
}

TEST(RenderStateLibraryTest, BlendTable)
{
    ScopedLibrary scoped;
    const RenderStateLibrary& lib = *scoped.library;
    struct Row {
        GLenum src, dst, op, srcA, dstA, opA;
        std::uint8_t enable, mask, alphaToCoverage;
    };
    // Columns are the colour factors and operation, the same for alpha, then enable, write mask
    // and alpha to coverage. Rows 11 to 14 carry factors with blending off and open one mask bit
    // each, from 0x1 to 0x8; row 15 takes the minimum for colour but adds for alpha.
    const Row rows[] = {
        {GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 0, 0xF, 0},
        {GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 0, 0xF, 1},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1, 0xF, 0},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1, 0xF, 1},
        {GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD, 1, 0xF, 0},
        {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1, 0xF, 0},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, 1, 0xF, 0},
        {GL_DST_COLOR, GL_ZERO, GL_FUNC_ADD, GL_DST_ALPHA, GL_ZERO, GL_FUNC_ADD, 1, 0x1, 0},
        {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 1, 0x1, 0},
        {GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 0, 0x0, 0},
        {GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 0, 0x7, 0},
        {GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD, 0, 0x1, 0},
        {GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD, 0, 0x2, 0},
        {GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD, 0, 0x4, 0},
        {GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD, 0, 0x8, 0},
        {GL_ONE, GL_ONE, GL_MIN, GL_ONE, GL_ZERO, GL_FUNC_ADD, 1, 0xF, 0},
    };
    // What targets 1 to 3 must hold in every state: source replaces destination, blending off, all
    // four mask bits set. Only target 0 varies.
    const RenderTargetBlend untouched{GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 0, 0xF};
    for (int i = 0; i < RenderStateLibrary::kBlendCount; ++i) {
        SCOPED_TRACE(i);
        const BlendState& s = lib.m_blendStates[i];
        const RenderTargetBlend& t = s.targets[0];
        const Row& r = rows[i];
        // The blend fields are 16 bits wide, and braces reject narrowing a run-time GLenum, so
        // each value is cast.
        EXPECT_EQ(t, (RenderTargetBlend{static_cast<std::uint16_t>(r.src), static_cast<std::uint16_t>(r.dst),
                                        static_cast<std::uint16_t>(r.op), static_cast<std::uint16_t>(r.srcA),
                                        static_cast<std::uint16_t>(r.dstA), static_cast<std::uint16_t>(r.opA),
                                        r.enable, r.mask}));
        EXPECT_EQ(s.alphaToCoverage, r.alphaToCoverage);
        EXPECT_EQ(s.independentBlend, 0);
        for (int target = 1; target < 4; ++target)
            EXPECT_EQ(s.targets[target], untouched);
    }
}

TEST(RenderStateLibraryTest, EqualityRules)
{
    DepthStencilState a;
    DepthStencilState b;
    b.reference = 7;
    EXPECT_TRUE(a == b);  // the reference alone is no change
    // Changes one stencil operation on the back face, which shows that the comparison looks inside
    // both faces.
    b.back.passOp = GL_INCR;
    EXPECT_FALSE(a == b);

    RasterState nan;
    nan.lineWidth = std::nanf("");
    // A NaN is not equal to itself, so a state holding one differs even from itself. Comparing raw
    // bytes would call them equal.
    EXPECT_FALSE(nan == nan);
    RasterState r1;
    RasterState r2;
    r2.reserved1 = 1;  // carried and compared, never applied
    EXPECT_FALSE(r1 == r2);
    // Copying r1 clears the reserved change, leaving the bias as the only difference below.
    r2 = r1;
    r2.depthBiasFactor = -0.0f;
    // Negative and positive zero have different bits but compare equal as floats, so the states
    // count as the same.
    EXPECT_TRUE(r1 == r2);

    BlendState blend1;
    BlendState blend2;
    EXPECT_TRUE(blend1 == blend2);
    // Altered in the last target, since a comparison that stopped at the first one would miss it.
    blend2.targets[3].writeMask = 0x7;
    EXPECT_FALSE(blend1 == blend2);
}

TEST(RenderStateLibraryTest, FilterTable)
{
    struct Row {
        GLenum min, mag;
    };
    const Row rows[] = {{GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST}, {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
                        {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR},  {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},
                        {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST},  {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST},
                        {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},   {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
                        {GL_LINEAR, GL_LINEAR}};
    for (std::uint32_t i = 0; i < kSamplerFilterCount; ++i) {
        SCOPED_TRACE(i);
        const SamplerFilter& f = GetSamplerFilter(i);
        // From 9 on, the table repeats its rows with depth comparison switched on: index 12, for
        // example, is checked against row 3.
        const Row& r = rows[i < 9 ? i : i - 9];
        EXPECT_EQ(f.minFilter, r.min);
        EXPECT_EQ(f.magFilter, r.mag);
        EXPECT_EQ(f.compareMode, i < 9 ? GL_NONE : GL_COMPARE_REF_TO_TEXTURE);
    }
    // Past the table: the default filter.
    EXPECT_EQ(&GetSamplerFilter(17), &GetSamplerFilter(7));
}

TEST(RenderStateLibraryTest, ANewLibraryReplacesTheOldOne)
{
    ScopedLibrary first;
    // Declared after first, so it is released before first is destroyed; that destructor locks the
    // same mutex, which cannot be taken twice by one thread.
    std::lock_guard<std::mutex> lock(RenderStateLibrary::GetMutex());
    // No delete is needed in this test: the destructor of first finds this library through Get and
    // deletes it.
    auto* second = new RenderStateLibrary();
    EXPECT_EQ(RenderStateLibrary::Get(), second);
    // Keeps the stored pointer on the library that is now current.
    first.library = second;
}

}  // namespace
}  // namespace kor::render
