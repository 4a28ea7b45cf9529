/*
 * Runs ShaderManager on a real GL context with generated shader texts and checks how programs are
 * shared, built, polled, rebuilt and bound to uniform blocks. The hooks from the fixture replace
 * the manager's text source, clock and library clearing, and their counters show whether a request
 * really built something. GetProgram starts or finds a program, Poll carries an asynchronous one
 * through to its one-time setup, and RebuildStep or RebuildProgram builds an existing one again.
 * Block binding goes through a counting function that SetUp installs and TearDown removes.
 */
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/tests/effects/RecordingEffect.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/vertex/VertexLayout.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

// Program type whose texts never compile.
constexpr std::uint32_t kBrokenType = 28;
// With this mask bit the generated fragment declares WaterCommonConsts. No generated text declares
// a stipple block, so kStippleCutout serves as the case of an enabled effect whose block the
// program lacks.
constexpr std::uint32_t kWaterCommon = 77;
constexpr std::uint32_t kStippleCutout = 94;

// Counts glUniformBlockBinding calls while installed.
int g_blockBinds = 0;
// Forwards the call after counting it, so that a test can also read the resulting binding back
// from GL.
void CountingBind(std::uint32_t program, std::int32_t index, std::uint32_t binding)
{
    ++g_blockBinds;
    render::BindUniformBlock(program, index, binding);
}

// A block effect at a shared binding point, with a buffer object of its own.
class NamedBlockTestEffect : public Effect {
public:
    NamedBlockTestEffect(const char* block, std::uint32_t binding) : m_block(block), m_binding(binding) {}
    void BindUniformBlock(ShaderProgram& program) override { BindBlockToProgram(program, m_block, m_binding); }
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program) override
    {
        // The draw gets the address of this effect's own buffer, which lets a test tell which of
        // two effects on one binding point filled the slot.
        BindBufferIntoDraw(drawState, program, m_block, m_binding, &buffer);
    }
    render::BufferInterface_OGL buffer;

private:
    render::HashedName m_block;
    std::uint32_t m_binding;
};

// GLEW's glGetProgramiv entry, replaced while a test makes the driver report a parallel link as
// still running for the first few completion queries.
PFNGLGETPROGRAMIVPROC g_getProgramiv = nullptr;
// Atomic, so the replaced entry may be called from a build thread as well as from the polling test
// thread.
std::atomic<int> g_incompleteAnswers{0};
void GLAPIENTRY SlowCompletion(GLuint program, GLenum name, GLint* value)
{
    // fetch_sub returns the value before the subtraction. Starting from 3, the queries see 3, 2
    // and 1 and are answered "not complete"; the fourth sees 0 and goes to the driver. The name is
    // tested first, so other queries don't use up the count.
    if (name == GL_COMPLETION_STATUS_KHR && g_incompleteAnswers.fetch_sub(1) > 0) {
        *value = 0;
        return;
    }
    g_getProgramiv(program, name, value);
}

// Counts the setup runs, so a test can tell one setup per build from none or a repeated one.
class RecordingBinder : public ProgramBinder {
public:
    void BindProgram(render::ShaderProgram_OGL&) override { ++runs; }
    int runs = 0;
};

class ShaderManagerTest : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        // The counter is a global and keeps its value between tests, so it starts from zero here.
        g_blockBinds = 0;
        SetUniformBlockBindFunction(&CountingBind);
    }
    void TearDown() override
    {
        SetUniformBlockBindFunction(nullptr);
        ProgramTestFixture::TearDown();
    }

    // Colour texts; the mask's low word and the type go into a comment so that each program has
    // texts of its own; the water mask bit declares the water block, the broken type fails.
    ShaderManagerHooks Hooks()
    {
        // The lambdas capture the fixture, so a manager must not outlive it. The tests hold their
        // managers as locals of the test body, which end before the fixture does.
        ShaderManagerHooks hooks;
        hooks.buildTime = 1;
        hooks.clock = [this] { return now; };
        hooks.clearLibrary = [this] { ++libraryClears; };
        hooks.buildSources = [this](std::uint32_t type, const FeatureMask& mask, std::uint8_t, std::string& vertex,
                                    std::string& fragment) {
            // Counts builds, not programs: a rebuild or a retry of the same program raises it
            // again.
            ++sourceBuilds;
            vertex = ColourVertexText();
            // Tested before the water bit, so a broken program stays broken even with that bit in
            // its mask. The hook still returns true: the failure has to come from the GL compiler,
            // not from missing sources.
            if (type == kBrokenType) {
                fragment = FragmentText("void main() { not glsl; }\n");
            } else if (mask.Test(kWaterCommon)) {
                fragment = FragmentText("layout(std140) uniform WaterCommonConsts { vec4 uWater; };\n"
                                        "void main()\n{\n   gl_FragColor = uWater; // " +
                                        std::to_string(type) + "\n}\n");
            } else {
                // The remainder keeps the mask's part below the step between types: type 0 with
                // low word 1 gives 1, type 1 with the same word gives 100001.
                fragment = ColourFragmentText(static_cast<int>(type * 100000 + mask.words[0] % 100000));
            }
            return true;
        };
        return hooks;
    }

    // Name and format can be set apart because the attribute name counts towards a program's
    // identity and the format does not.
    static render::VertexLayout Layout(const char* name, std::uint8_t format = 1)
    {
        const VertexAttribute attributes[] = {{name, 0, format}};
        return render::VertexLayout(attributes, 1);
    }

    testing::EffectLog log;
    double now = 1000.0;
    int libraryClears = 0;
    int sourceBuilds = 0;
};

TEST_F(ShaderManagerTest, EqualTypeMaskAndNamesShareAProgram)
{
    ASSERT_TRUE(CreateContext(false));
    EffectRegistry registry(testing::RecordingFactory(log, {}), true);
    ShaderManager manager({}, Hooks());
    const FeatureMask mask(1, 0);
    ShaderManager::ProgramHandle first = manager.GetProgram(0, &registry, mask, Layout("aPosition", 1), 0, 0);
    ShaderManager::ProgramHandle otherFormat = manager.GetProgram(0, &registry, mask, Layout("aPosition", 6), 0, 0);
    EXPECT_EQ(first.Get(), otherFormat.Get());
    ShaderManager::ProgramHandle otherName = manager.GetProgram(0, &registry, mask, Layout("aPos"), 0, 0);
    EXPECT_NE(first.Get(), otherName.Get());
    EXPECT_NE(manager.GetProgram(1, &registry, mask, Layout("aPosition"), 0, 0).Get(), first.Get());
    // Four requests leave three programs: type 0 with aPosition, type 0 with aPos, and type 1 with
    // aPosition. The request that differs only in format adds neither a program nor a source
    // build.
    EXPECT_EQ(manager.GetPrograms().size(), 3u);
    EXPECT_EQ(sourceBuilds, 3);
    EXPECT_EQ(first->gl.GetState(), render::ProgramState_Ready);
    EXPECT_TRUE(first->effectsBound);
    // otherName is the third request but the second program, so a request answered by an existing
    // program uses up no serial.
    EXPECT_EQ(first->serial + 1, otherName->serial);
    // Two requests of one program made one GL program that draws.
    first->gl.SetUniform4fByName(render::kColourUniform, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(Draw(first->gl)[0], 255);
}

TEST_F(ShaderManagerTest, FlagsZeroWaitsForABuildingProgramAndFinishesIt)
{
    ASSERT_TRUE(CreateContext(true));
    EffectRegistry registry(testing::RecordingFactory(log, {}), true);
    ShaderManager manager({}, Hooks());
    ShaderManager::ProgramHandle building = manager.GetProgram(0, &registry, {}, Layout("aPosition"), kBuildAsync, 0);
    // Fatal on purpose: if the build were synchronous, the wait tested below would never happen.
    ASSERT_EQ(building->buildFlags & kBuildAsync, kBuildAsync) << "the pool builds here";
    EXPECT_FALSE(building->setupDone);
    // No Poll is called here; the request with flags 0 alone has to complete the build and the
    // setup on this thread.
    ShaderManager::ProgramHandle finished = manager.GetProgram(0, &registry, {}, Layout("aPosition"), 0, 0);
    EXPECT_EQ(finished.Get(), building.Get());
    EXPECT_EQ(finished->gl.GetState(), render::ProgramState_Ready);
    EXPECT_TRUE(finished->effectsBound);
    EXPECT_TRUE(finished->setupDone);
}

TEST_F(ShaderManagerTest, AsynchronousRequestsReturnAtOnceAndPollFinishesThem)
{
    ASSERT_TRUE(CreateContext(true));
    EffectRegistry registry(testing::RecordingFactory(log, {}), true);
    ShaderManager manager({}, Hooks());
    const bool parallel = m_device->deviceCaps.m_multithreadedShaderCompilation;
    const bool parallelLink = parallel && m_device->deviceCaps.m_GLParallelShaderCompile;
    // GLEW keeps the entry in an assignable pointer. It must be saved before the swap, as
    // SlowCompletion calls through the saved one. Until the restore at the end use only EXPECT
    // checks: a failing ASSERT would return early and leave the replacement installed for later
    // tests.
    g_getProgramiv = glGetProgramiv;
    glGetProgramiv = &SlowCompletion;
    for (std::uint8_t flags : {kBuildAsync, kBuildParallel}) {
        // Three withheld answers keep the parallel link pending long enough for the loop below to
        // see that state. The count must be set before the request, which may already start
        // querying.
        g_incompleteAnswers = flags == kBuildParallel ? 3 : 0;
        SCOPED_TRACE(static_cast<int>(flags));
        // The flags double as the mask, so the second round gets a program of its own and not the
        // finished one of the first.
        ShaderManager::ProgramHandle program =
            manager.GetProgram(0, &registry, FeatureMask(flags, 0), Layout("aPosition"), flags, 0);
        EXPECT_FALSE(program->effectsBound) << "no waiting for an asynchronous build";
        // Without the device capability the manager drops the flags to 0, yet even then the setup
        // is left to Poll.
        EXPECT_EQ(program->buildFlags & 3, parallel ? flags : 0);
        RecordingBinder binder;
        std::set<int> states;
        // A build that never finishes ends the loop after 20 seconds and shows up in the checks
        // below instead of hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!program->setupDone && std::chrono::steady_clock::now() < deadline) {
            // Recorded before Poll, which may move the program on to its next state. The last Poll
            // ends the loop, so the final state is recorded once more after it.
            states.insert(program->gl.GetState());
            program->Poll(&registry, &binder);
            std::this_thread::yield();
        }
        states.insert(program->gl.GetState());
        EXPECT_TRUE(program->effectsBound);
        EXPECT_EQ(binder.runs, 1);
        EXPECT_EQ(program->gl.GetState(), render::ProgramState_Ready);
        EXPECT_TRUE(states.count(render::ProgramState_Ready));
        if (flags == kBuildParallel && parallelLink) {
            EXPECT_TRUE(states.count(render::ProgramState_LinkPending)) << "the parallel link is polled";
        }
        program->Poll(&registry, &binder);
        EXPECT_EQ(binder.runs, 1) << "a finished program is not set up again";
    }
    glGetProgramiv = g_getProgramiv;
}

TEST_F(ShaderManagerTest, ARebuildBindsBlocksAndRunsTheBinderAgain)
{
    ASSERT_TRUE(CreateContext(false));
    // The recording effect logs its block binding under the feature number, so "Bind 77" stands
    // for kWaterCommon.
    EffectRegistry registry(testing::RecordingFactory(log, {kWaterCommon}), true);
    ShaderManager manager({}, Hooks());
    FeatureMask mask;
    mask.Set(kWaterCommon);
    ShaderManager::ProgramHandle program = manager.GetProgram(0, &registry, mask, Layout("aPosition"), 0, 0);
    EXPECT_EQ(log.Count("Bind 77"), 1u);
    // Finished through flags 0 with the do-nothing binder: a later binder waits for a rebuild.
    manager.GetProgram(0, &registry, mask, Layout("aPosition"), 0, 0);
    RecordingBinder binder;
    program->Poll(&registry, &binder);
    EXPECT_EQ(binder.runs, 0);
    EXPECT_EQ(log.Count("Bind 77"), 1u);

    // Queueing builds nothing yet; RebuildStep does the work. That call takes no registry, so the
    // one to bind with is set on the manager beforehand.
    manager.QueueRebuild(program);
    EXPECT_EQ(manager.GetRebuildQueueLength(), 1u);
    manager.SetEffectRegistry(&registry);
    manager.RebuildStep();
    EXPECT_EQ(manager.GetRebuildQueueLength(), 0u);
    EXPECT_EQ(program->gl.GetState(), render::ProgramState_Ready);
    // The rebuild itself has bound the block the second time, before any Poll. The binder runs
    // only with the Poll that follows.
    EXPECT_EQ(log.Count("Bind 77"), 2u);
    EXPECT_EQ(program->gl.GetAttributes().size(), 1u) << "the attributes survive the release";
    program->Poll(&registry, &binder);
    EXPECT_EQ(binder.runs, 1);
    // A rebuild that succeeds at the first attempt leaves the fragment library alone.
    EXPECT_EQ(libraryClears, 0);
}

TEST_F(ShaderManagerTest, AFailingTextStaysFailedAndUnbound)
{
    ASSERT_TRUE(CreateContext(false));
    EffectRegistry registry(testing::RecordingFactory(log, {kWaterCommon}), true);
    ShaderManager manager({}, Hooks());
    FeatureMask mask;
    // The water bit is set so that a wrongly bound block would leave a "Bind 77" in the log.
    mask.Set(kWaterCommon);
    ShaderManager::ProgramHandle program = manager.GetProgram(kBrokenType, &registry, mask, Layout("aPosition"), 0, 0);
    EXPECT_EQ(program->gl.GetState(), render::ProgramState_Failed);
    RecordingBinder binder;
    program->Poll(&registry, &binder);
    EXPECT_EQ(manager.GetProgram(kBrokenType, &registry, mask, Layout("aPosition"), 0, 0).Get(), program.Get());
    EXPECT_FALSE(program->effectsBound);
    EXPECT_EQ(binder.runs, 0);
    EXPECT_EQ(log.Count("Bind 77"), 0u);
    EXPECT_EQ(sourceBuilds, 1) << "a failed program is not built again by a request";

    // A rebuild tries once more after emptying the fragment library, then leaves it failed.
    EXPECT_FALSE(manager.RebuildProgram(*program, &registry));
    EXPECT_EQ(libraryClears, 1);
    // One build for the first request and two for the rebuild, before and after the library is
    // emptied.
    EXPECT_EQ(sourceBuilds, 3);
    EXPECT_EQ(program->gl.GetState(), render::ProgramState_Failed);
    EXPECT_TRUE(program->rebuildFailureLogged);
    EXPECT_FALSE(manager.RebuildProgram(*program, &registry));
    // The logged flag doesn't stop later attempts: a second rebuild empties the library again.
    EXPECT_EQ(libraryClears, 2);
    program->Poll(&registry, &binder);
    EXPECT_FALSE(program->effectsBound);
}

TEST_F(ShaderManagerTest, BlocksAreBoundOncePerProgramAndOnlyDeclaredBlocksReachTheDraw)
{
    ASSERT_TRUE(CreateContext(false));
    // The registry owns both effects; these pointers are valid only while it lives.
    NamedBlockTestEffect* water = nullptr;
    NamedBlockTestEffect* stipple = nullptr;
    EffectRegistry registry(
        [&](std::uint32_t feature) -> std::unique_ptr<Effect> {
            // Binding point 17 serves both blocks.
            if (feature == kWaterCommon)
                return std::unique_ptr<Effect>(water = new NamedBlockTestEffect("WaterCommonConsts", 17));
            if (feature == kStippleCutout)
                return std::unique_ptr<Effect>(stipple = new NamedBlockTestEffect("StippleCutoutConsts", 17));
            return nullptr;
        },
        true);
    registry.SetFeature(kWaterCommon, true);
    registry.SetFeature(kStippleCutout, true);
    ShaderManager manager({}, Hooks());
    FeatureMask mask;
    mask.Set(kWaterCommon);
    mask.Set(kStippleCutout);
    ShaderManager::ProgramHandle program = manager.GetProgram(0, &registry, mask, Layout("aPosition"), 0, 0);
    ASSERT_EQ(program->gl.GetState(), render::ProgramState_Ready);
    // Repeated requests and polls of a finished program must not bind its block again.
    for (int i = 0; i < 3; ++i) {
        manager.GetProgram(0, &registry, mask, Layout("aPosition"), 0, 0);
        program->Poll(&registry, nullptr);
    }
    EXPECT_EQ(g_blockBinds, 1) << "the program declares one of the two blocks, bound once";
    // Starts at -1 so that a query that writes nothing can't pass for a binding.
    GLint binding = -1;
    glGetActiveUniformBlockiv(program->gl.GetGLProgram(), 0, GL_UNIFORM_BLOCK_BINDING, &binding);
    EXPECT_EQ(binding, 17);

    render::DrawState drawState;
    FeatureMask drawMask = mask;
    registry.ApplyEffects(drawState, *render::MainContext(), *program, drawMask);
    const auto& buffers = drawState.m_pipelineState->m_bindingGroups[0].uniformBuffers;
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].slot, 17u);
    EXPECT_EQ(buffers[0].buffer, &water->buffer) << "the stipple effect, applied later, skips a program without its block";
    // Shows that the stipple effect was really created, so its buffer is missing because the
    // effect skipped the draw.
    EXPECT_NE(stipple, nullptr);

    // Without uniform buffers nothing is bound.
    g_blockBinds = 0;
    // The factory still offers the water effect, so a count of 0 comes from the registry's false
    // flag.
    EffectRegistry plain(
        [](std::uint32_t feature) -> std::unique_ptr<Effect> {
            return feature == kWaterCommon ? std::make_unique<NamedBlockTestEffect>("WaterCommonConsts", 17) : nullptr;
        },
        false);
    FeatureMask other = mask;
    // The extra bit gives a new key and so a fresh program; the earlier one is already bound and
    // would leave the count at 0 in any case.
    other.Set(1u);
    manager.GetProgram(0, &plain, other, Layout("aPosition"), 0, 0);
    EXPECT_EQ(g_blockBinds, 0);
}

}  // namespace
}  // namespace kor::graphics
