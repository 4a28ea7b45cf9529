// Light-probe captures on the real renderer: six faces copied from a capture target into their
// slots of the read-back, read back and projected; and the copy of a mapping into the packed image.
#include "graphics/view/LightProbeCaptures.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/readback/GpuReadback.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kProbeFace = 16;

// One colour per face, in GL's face order (+X, -X, +Y, -Y, +Z, -Z); +Z alone is bright red.
constexpr std::array<std::array<std::uint8_t, 4>, 6> kFaceColours{{
    {40, 200, 0, 255},
    {40, 0, 200, 255},
    {40, 120, 120, 255},
    {40, 60, 30, 255},
    {240, 10, 10, 255},
    {40, 10, 90, 255},
}};

float ReconstructSH9(const SH9& coefficients, float x, float y, float z)
{
    SH9 basis{};
    EvalSH9(x, y, z, basis);
    float sum = 0.0f;
    for (std::size_t i = 0; i < 9; ++i)
        sum += coefficients[i] * basis[i];
    return sum;
}

// The CPU's six solid faces in the order ProjectCubeToSH9 reads, projected.
void ProjectSolidFaces(SH9& red, SH9& green, SH9& blue)
{
    std::array<std::vector<std::uint8_t>, 6> images;
    std::array<CubeFaceImage, 6> faces{};
    for (std::size_t slot = 0; slot < 6; ++slot) {
        const std::size_t face = kCubeCaptureFaceTargets[slot] - 0x8515;
        images[slot].resize(kProbeFace * kProbeFace * 4);
        for (std::size_t i = 0; i < images[slot].size(); ++i)
            images[slot][i] = kFaceColours[face][i % 4];
        faces[slot] = {images[slot].data(), kProbeFace * 4, kProbeFace, kProbeFace, render::TextureFormat_RGBA8};
    }
    ASSERT_EQ(ProjectCubeToSH9(faces, &red, &green, &blue), 0);
}

class LightProbeCapturesTest : public testing::ViewGLFixture {
protected:
    // Each face drawn as a clear of the capture target in its colour, then copied; the read-back
    // is requested after the sixth.
    void CaptureSolidFaces(LightProbeCaptures& captures, std::int32_t id, bool black)
    {
        kor::shared_ptr<render::RenderTarget_OGL> capture = MakeTarget();
        for (std::uint32_t face = 0; face < 6; ++face) {
            render::ClearColourValue colour;
            for (std::size_t c = 0; c < 4; ++c)
                colour.rgba[c] = black ? 0.0f : static_cast<float>(kFaceColours[face][c]) / 255.0f;
            m_context->Clear(capture.Get(), &colour, 1, 1.0f, 0, 0x4000);
            ASSERT_TRUE(captures.CopyFace(*m_context, id, capture.Get(), 0x8515 + face));
        }
        captures.Request(id);
    }

    static ProbeReadBack WaitForReadBack(LightProbeCaptures& captures, std::int32_t id, SH9& r, SH9& g, SH9& b)
    {
        ProbeReadBack result = ProbeReadBack::InFlight;
        for (int frame = 0; frame < 8 && result == ProbeReadBack::InFlight; ++frame) {
            result = captures.ReadBack(id, r, g, b);
            captures.OnFramePresented();
        }
        return result;
    }
};

TEST(CaptureFaceSlotTest, FacesTakeTheProjectionsOrder)
{
    // +X, -X, +Y, -Y, then -Z before +Z.
    const std::uint32_t codes[] = {0x8515, 0x8516, 0x8517, 0x8518, 0x8519, 0x851A};
    const std::int32_t slots[] = {0, 1, 2, 3, 5, 4};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(CaptureFaceSlot(codes[i]), slots[i]) << codes[i];
    EXPECT_EQ(CaptureFaceSlot(0x8514), -1);
    EXPECT_EQ(CaptureFaceSlot(0x851B), -1);
    EXPECT_EQ(CaptureFaceSlot(0), -1);
}

TEST(CopyProbeMappingTest, PaddedRowsAreCopiedRowByRowAndShortMappingsFail)
{
    constexpr std::uint32_t kN = 4;
    constexpr std::uint32_t kPacked = 6 * kN * 4;
    constexpr std::uint32_t kPitch = kPacked + 16;
    std::vector<std::uint8_t> mapped(kPitch * kN, 0xEE);
    std::vector<std::uint8_t> expected;
    for (std::uint32_t row = 0; row < kN; ++row)
        for (std::uint32_t i = 0; i < kPacked; ++i) {
            const auto value = static_cast<std::uint8_t>(row * 31 + i + 1);
            mapped[row * kPitch + i] = value;
            expected.push_back(value);
        }
    render::ReadbackMapping mapping;
    mapping.data = mapped.data();
    mapping.rowPitch = kPitch;
    mapping.byteSize = static_cast<std::uint32_t>(mapped.size());
    std::vector<std::uint8_t> packed;
    ASSERT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Success);
    EXPECT_EQ(packed, expected);

    // The last row needs only its packed bytes; one byte less fails, as does a pitch below a row.
    mapping.byteSize = kPitch * (kN - 1) + kPacked;
    EXPECT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Success);
    mapping.byteSize -= 1;
    EXPECT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Failed);
    mapping.byteSize = static_cast<std::uint32_t>(mapped.size());
    mapping.rowPitch = kPacked - 4;
    EXPECT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Failed);
    mapping.rowPitch = kPitch;
    mapping.data = nullptr;
    EXPECT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Failed);

    // An all-zero capture is a failed one.
    std::vector<std::uint8_t> zeros(kPitch * kN, 0);
    mapping.data = zeros.data();
    EXPECT_EQ(CopyProbeMapping(mapping, kN, packed), ProbeReadBack::Failed);
}

TEST_F(LightProbeCapturesTest, SixFacesReadBackAsTheProjectionOfTheirColours)
{
    LightProbeCaptures captures(kProbeFace, 2);
    const std::int32_t id = captures.Allocate();
    ASSERT_GE(id, 0);
    EXPECT_EQ(captures.GetFreeCount(), 1u);
    CaptureSolidFaces(captures, id, false);
    SH9 red{}, green{}, blue{};
    ASSERT_EQ(WaitForReadBack(captures, id, red, green, blue), ProbeReadBack::Success);

    SH9 expectRed{}, expectGreen{}, expectBlue{};
    ProjectSolidFaces(expectRed, expectGreen, expectBlue);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(red[i], expectRed[i], 1e-3f) << i;
        EXPECT_NEAR(green[i], expectGreen[i], 1e-3f) << i;
        EXPECT_NEAR(blue[i], expectBlue[i], 1e-3f) << i;
    }
    // The bright red of +Z comes back from +Z, not from -Z.
    EXPECT_GT(ReconstructSH9(red, 0.0f, 0.0f, 1.0f), ReconstructSH9(red, 0.0f, 0.0f, -1.0f) + 0.3f);
    // Green lies towards +X, blue towards -X.
    EXPECT_GT(ReconstructSH9(green, 1.0f, 0.0f, 0.0f), ReconstructSH9(green, -1.0f, 0.0f, 0.0f));
    EXPECT_GT(ReconstructSH9(blue, -1.0f, 0.0f, 0.0f), ReconstructSH9(blue, 1.0f, 0.0f, 0.0f));

    captures.Release(id);
    EXPECT_EQ(captures.GetFreeCount(), 2u);
    EXPECT_EQ(captures.ReadBack(id, red, green, blue), ProbeReadBack::Failed);
}

TEST_F(LightProbeCapturesTest, ABlackCaptureFailsAndThePoolRunsOut)
{
    LightProbeCaptures captures(kProbeFace, 1);
    const std::int32_t id = captures.Allocate();
    ASSERT_GE(id, 0);
    EXPECT_EQ(captures.Allocate(), -1);
    CaptureSolidFaces(captures, id, true);
    SH9 red{}, green{}, blue{};
    EXPECT_EQ(WaitForReadBack(captures, id, red, green, blue), ProbeReadBack::Failed);
    // A face code outside the six places nothing.
    kor::shared_ptr<render::RenderTarget_OGL> capture = MakeTarget();
    EXPECT_FALSE(captures.CopyFace(*m_context, id, capture.Get(), 0x851B));
}

}  // namespace
}  // namespace kor::graphics
