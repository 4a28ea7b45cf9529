// The GL layer with the stored texts installed, as the client runs it. Every test of this binary
// starts with them installed, so the GL layer's quad pixel tests, built into this binary as well,
// draw with the stored primitive texts.
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ShaderLibrary.h"
#include "hal/render/bench/GpuBenchmarkTests.h"
#include "hal/render/primitives/PrimitiveFragments.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace kor::graphics {
namespace {

class StoredTextsInstaller : public ::testing::EmptyTestEventListener {
    // A test may have restored a built-in text; the next one starts with the stored ones again.
    void OnTestStart(const ::testing::TestInfo&) override { InstallStoredShaderTexts(); }
};

[[maybe_unused]] const bool g_storedTextsInstaller = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StoredTextsInstaller);
    return true;
}();

TEST(InstalledShaderTextsTest, TheGLLayerReadsTheStoredTexts)
{
    ShaderLibrary& library = ShaderLibrary::Get();
    EXPECT_EQ(render::GetPrimitiveFragment("primitives/UV.fs"), library.GetFragment(173));
    EXPECT_EQ(render::GetPrimitiveFragment("primitives/RegionUV.vs"), library.GetFragment(170));
    EXPECT_EQ(render::GetPrimitiveFragment("primitives/Missing.fs"), "");
    EXPECT_EQ(render::GetBenchmarkFragment("ALUPerf.fs"), library.GetFragment(0));
    EXPECT_EQ(render::GetBenchmarkFragment("ALUPerf.vs"), library.GetFragment(1));
    EXPECT_EQ(render::GetBenchmarkFragment("ALUPerf.cs"), "");
    // The cube sRGB helpers begin with the conversion fragment, which also encodes.
    const std::string helpers = render::ShaderUtils::AppendTextureCubeSrgbHelpers(false);
    EXPECT_EQ(helpers.substr(0, library.GetFragment(9).size()), library.GetFragment(9));
    EXPECT_NE(helpers.find("LinearToSRGB"), std::string::npos);

    // Null restores the built-in stand-ins, which are other texts.
    render::SetPrimitiveFragmentSource(nullptr);
    render::SetBenchmarkFragmentSource(nullptr);
    render::ShaderUtils::SetConversionFragmentSource(nullptr);
    EXPECT_NE(render::GetPrimitiveFragment("primitives/UV.fs"), library.GetFragment(173));
    EXPECT_NE(render::GetBenchmarkFragment("ALUPerf.fs"), library.GetFragment(0));
    EXPECT_EQ(render::ShaderUtils::AppendTextureCubeSrgbHelpers(false).find("LinearToSRGB"), std::string::npos);
    InstallStoredShaderTexts();
}

}  // namespace
}  // namespace kor::graphics
