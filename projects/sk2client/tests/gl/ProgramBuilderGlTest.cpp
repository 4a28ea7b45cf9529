// The client program started as a program builder ("--compileshader"): it answers build requests
// with binaries that draw like programs built in this process, and ends when its requests end.
#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/ProgramBuilders.h"
#include "hal/render/testing/ProgramTestFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kor::render {
namespace {

class ClientProgramBuilderTest : public ProgramBuilderTestFixture {
protected:
    ClientProgramBuilderTest() : ProgramBuilderTestFixture(KOR_CLIENT_PROGRAM) {}
};

TEST_F(ClientProgramBuilderTest, BinariesFromTheClientBuilderDrawLikeInProcessPrograms)
{
    const HashedName colour("uColour");
    ShaderProgram_OGL reference;
    ASSERT_TRUE(reference.Build(ColourVertexText(), ColourFragmentText(), ColourAttributes(), 0));
    reference.SetUniform4fByName(colour, 0.75f, 0.25f, 0.5f, 1.0f);
    // The pixels of the program built in this process are the yardstick for both variants below.
    const std::vector<std::uint8_t> expected = Draw(reference);

    // The variant number goes into the fragment text alone; the attributes, the vertex text and
    // the uniform stay the same, so both rounds must give the reference picture.
    for (int variant = 1; variant <= 2; ++variant) {
        SCOPED_TRACE(variant);
        ShaderProgram_OGL program;
        program.SetSource(ShaderProgram_OGL::kVertex, ColourVertexText());
        program.SetSource(ShaderProgram_OGL::kFragment, ColourFragmentText(variant));
        program.SetAttributes(ColourAttributes());
        // Taken before the call, so the limit below covers the whole round trip to the builder
        // process.
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(program.CompileInSubprocess());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        ASSERT_TRUE(program.IsReady());
        program.SetUniform4fByName(colour, 0.75f, 0.25f, 0.5f, 1.0f);
        EXPECT_EQ(Draw(program), expected);
    }
    // The remainder keeps the index below kSlots however many threads the pool has: 6 threads over
    // 4 slots would give slot 2. A positive process id there shows that a builder was started.
    const std::int32_t slot = ThreadPool::Instance()->GetThreadCount() % ProgramBuilderOptions::kSlots;
    EXPECT_GT(GetProgramBuilderProcessId(slot), 0);
}

}  // namespace
}  // namespace kor::render
