/*
 * Checks how GetOrBuildProgram shares programs through the device's program cache. Programs asked
 * for with the same two texts and layout must be one object, and a change in one text must give
 * another. A program that failed to build is also asked for twice, where the answer depends on how
 * it was built.
 */
#include "graphics/shaders/DirectPrograms.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/ShaderProgramCache.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

using DirectProgramsTest = render::ProgramTestFixture;

// The attributes are static, so they outlive the returned layout and every use of it.
render::VertexLayout PositionLayout()
{
    static const VertexAttribute attributes[] = {{"aPosition", 0, 1}};
    return render::VertexLayout(attributes, 1);
}

TEST_F(DirectProgramsTest, TextsAreTheIdentityOfADirectProgram)
{
    ASSERT_TRUE(CreateContext(false));
    render::ShaderProgramCache& cache = render::GetShaderProgramCache();
    kor::shared_ptr<render::ShaderProgram_OGL> a;
    kor::shared_ptr<render::ShaderProgram_OGL> again;
    kor::shared_ptr<render::ShaderProgram_OGL> changed;
    // The result is a reference to the caller's own pointer, now filled, which the address
    // comparison below shows.
    kor::shared_ptr<render::ShaderProgram_OGL>& filled =
        GetOrBuildProgram(cache, a, ColourVertexText(), ColourFragmentText(1), PositionLayout());
    EXPECT_EQ(&filled, &a);
    ASSERT_TRUE(a);
    GetOrBuildProgram(cache, again, ColourVertexText(), ColourFragmentText(1), PositionLayout());
    GetOrBuildProgram(cache, changed, ColourVertexText(), ColourFragmentText(2), PositionLayout());
    EXPECT_EQ(a.Get(), again.Get());
    EXPECT_NE(a.Get(), changed.Get());
    // A build may still be running when the call returns, so the state is read only after it has
    // settled.
    ASSERT_TRUE(WaitForTerminalState(*a));
    EXPECT_EQ(a->GetState(), render::ProgramState_Ready);

    // An empty vertex text does not make every fragment text one program.
    kor::shared_ptr<render::ShaderProgram_OGL> first;
    kor::shared_ptr<render::ShaderProgram_OGL> second;
    GetOrBuildProgram(cache, first, {}, ColourFragmentText(3), PositionLayout());
    GetOrBuildProgram(cache, second, {}, ColourFragmentText(4), PositionLayout());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.Get(), second.Get());
}

TEST_F(DirectProgramsTest, FailuresAreCachedOnlyWhenTheBuildWasAsynchronous)
{
    ASSERT_TRUE(CreateContext(true));
    render::ShaderProgramCache& cache = render::GetShaderProgramCache();
    const std::string broken = FragmentText("void main() { not glsl; }\n");
    kor::shared_ptr<render::ShaderProgram_OGL> failed;
    GetOrBuildProgram(cache, failed, ColourVertexText(), broken, PositionLayout());
    ASSERT_TRUE(failed);
    ASSERT_TRUE(WaitForTerminalState(*failed));
    EXPECT_EQ(failed->GetState(), render::ProgramState_Failed);
    kor::shared_ptr<render::ShaderProgram_OGL> again;
    GetOrBuildProgram(cache, again, ColourVertexText(), broken, PositionLayout());
    // The flag is read from the program itself, since asking for an asynchronous context does not
    // prove that this build was one. Comparing sameness with it covers both outcomes: same object
    // if set, a new one if clear.
    const bool asynchronous = (failed->GetBuildFlags() & render::ProgramBuildFlag_Async) != 0;
    EXPECT_EQ(again.Get() == failed.Get(), asynchronous)
        << "an asynchronous failure stays cached; a synchronous one is built afresh";
}

}  // namespace
}  // namespace kor::graphics
