// Programs on the real driver (Mesa under Xvfb): headers, shared shader objects, every build path,
// uniforms and the program cache.
#include "core/testing/WaitFor.h"
#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/ShaderCache.h"
#include "hal/render/shaders/ShaderProgramCache.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/shaders/StoredShaderTexts.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/vertex/VertexLayout.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kor::render {
namespace {

// The tests of this suite first open a context through the fixture's CreateContext, with true
// where pool threads are to build programs on contexts of their own. They then drive
// ShaderProgram_OGL from texts to a ready or failed state and compare what the program reports
// with what GL itself holds: shader names, uniform values and drawn pixels.
class ShaderProgramTest : public ProgramTestFixture {};

TEST_F(ShaderProgramTest, HeadersCompileOnEveryLevelTheDriverOffers)
{
    ASSERT_TRUE(CreateContext(false));
    const DeviceCaps& caps = m_device->deviceCaps;
    struct Level {
        std::int32_t major, minor;
    };
    // Major and minor are folded into one number for comparing, so 1.30 becomes 130 and 4.0
    // becomes 400.
    const Level levels[] = {{1, 30}, {1, 40}, {1, 50}, {3, 30}, {4, 0}, {4, 10}, {4, 20}, {4, 30}, {4, 40}, {4, 50}};
    for (const Level& level : levels) {
        // A driver offering 3.30 gives 330 here: the levels 130 to 330 are compiled, and 400 and
        // above are skipped.
        if (level.major * 100 + level.minor > caps.m_glslMajor * 100 + caps.m_glslMinor)
            continue;
        SCOPED_TRACE(level.major * 100 + level.minor);
        const auto header = [&](std::uint16_t stage, std::int32_t flags) {
            return ShaderUtils::BuildShaderHeader(caps, level.major, level.minor, stage, flags);
        };
        // GLSL has fma built in only from 4.00, so below that level this text compiles only if the
        // header provides or enables it.
        const std::string vertex = header(kGLVertexShader, 0) +
                                   "in vec2 aPosition;\nvoid main() { gl_Position = vec4(fma(aPosition, vec2(2.0), "
                                   "vec2(-1.0)), 0.0, 1.0); }\n";
        const std::string fragment = header(kGLFragmentShader, 0) + "void main() { gl_FragColor = vec4(1.0); }\n";
        // Writes depth and no colour, to match the header flag that leaves the pixel output out.
        const std::string depthOnly =
            header(kGLFragmentShader, ShaderHeaderFlag_NoPixelOutput) + "void main() { gl_FragDepth = 0.5; }\n";
        for (const auto& [text, type] : {std::pair{vertex, GL_VERTEX_SHADER}, std::pair{fragment, GL_FRAGMENT_SHADER},
                                         std::pair{depthOnly, GL_FRAGMENT_SHADER}}) {
            const std::uint32_t shader = CompileShader(text, type);
            EXPECT_NE(shader, 0u) << text;
            // GL ignores a delete of name 0, so a failed compile needs no branch here.
            glDeleteShader(shader);
        }
        // Compute shaders entered core GLSL at 4.30, so the lower levels are not tried even where
        // the driver has them.
        if (caps.m_GLComputeShader && level.major * 100 + level.minor >= 430) {
            const std::uint32_t shader =
                CompileShader(header(kGLComputeShader, 0) + "layout(local_size_x = 1) in;\nvoid main() {}\n",
                              GL_COMPUTE_SHADER);
            EXPECT_NE(shader, 0u);
            glDeleteShader(shader);
        }
    }
}

// Walks the whole stored table and compiles each text with the header GetStoredShaderText puts
// together for this driver's caps. The name is the only source for stage and flags, so a new
// stored shader must follow the naming that the checks below rely on.
TEST_F(ShaderProgramTest, StoredTextsCompileWithTheirHeaders)
{
    ASSERT_TRUE(CreateContext(false));
    const DeviceCaps& caps = m_device->deviceCaps;
    std::string text;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kStoredShaderCount); ++i) {
        std::string name;
        Base64DecodeToString(name, GetStoredShaderName(i));
        SCOPED_TRACE(name);
        // Texts with these name parts are asked for without a pixel output; the others get the
        // plain header.
        const bool depthOnly = name.find("/Depth") != std::string::npos || name.find("SSBOCopy") != std::string::npos;
        GetStoredShaderText(caps, text, i, depthOnly ? ShaderHeaderFlag_NoPixelOutput : 0);
        // An empty text is nothing to compile, so it is passed over and not counted as a failure.
        if (text.empty())
            continue;
        // Only the ending .vs marks a vertex text; whatever has another ending is compiled as a
        // fragment shader.
        const bool vertex = name.ends_with(".vs");
        const std::uint32_t shader = CompileShader(text, vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        EXPECT_NE(shader, 0u) << text;
        glDeleteShader(shader);
    }
}

// Two programs with the same vertex text and different fragment texts must hold one vertex object
// between them, which lives until the second of them is released.
TEST_F(ShaderProgramTest, ProgramsWithOneVertexTextShareItsShaderObject)
{
    ASSERT_TRUE(CreateContext(false));
    ShaderProgram_OGL first("first");
    ShaderProgram_OGL second("second");
    ASSERT_TRUE(first.Build(ColourVertexText(), ColourFragmentText(1), ColourAttributes(), 0));
    ASSERT_TRUE(second.Build(ColourVertexText(), ColourFragmentText(2), ColourAttributes(), 0));
    EXPECT_EQ(first.GetState(), ProgramState_Ready);
    // A raw pointer is kept rather than a shared one, so the test adds no owner that could hold
    // the object past the releases below.
    const ShaderObject* shared = first.GetShaderObject(ShaderProgram_OGL::kVertex).Get();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(second.GetShaderObject(ShaderProgram_OGL::kVertex).Get(), shared);
    EXPECT_NE(second.GetShaderObject(ShaderProgram_OGL::kFragment).Get(),
              first.GetShaderObject(ShaderProgram_OGL::kFragment).Get());
    // The GL name is read now because the object may no longer be touched once both programs have
    // let go of it.
    const std::uint32_t glShader = shared->GetGLName();
    ShaderCache& vertexCache = GetShaderCache(GL_VERTEX_SHADER);
    EXPECT_EQ(vertexCache.Size(), 1u);
    // Linked programs keep their hashes, not their texts.
    EXPECT_TRUE(first.GetSource(ShaderProgram_OGL::kVertex).empty());
    // The text is dropped after the link, but the hash must stay.
    EXPECT_NE(first.GetSourceHash(ShaderProgram_OGL::kVertex), 0u);

    // The second program still uses the vertex shader, so the cache entry and the GL shader must
    // outlast this release.
    first.Release();
    EXPECT_EQ(first.GetState(), ProgramState_None);
    EXPECT_EQ(vertexCache.Size(), 1u);
    EXPECT_TRUE(glIsShader(glShader));
    second.Release();
    EXPECT_EQ(vertexCache.Size(), 0u);
    // GL keeps answering true for a deleted shader while some program still has it attached, so
    // false also shows that it was detached from both programs.
    EXPECT_FALSE(glIsShader(glShader));
}

TEST_F(ShaderProgramTest, AFailingVertexTextFailsAndLeavesNothingCached)
{
    ASSERT_TRUE(CreateContext(false));
    ShaderProgram_OGL program;
    // A compile error must leave no GL program and no cache entry behind, or a later build with
    // the same text would find the broken shader.
    EXPECT_FALSE(program.Build(VertexText("void main() { this is not glsl; }\n"), ColourFragmentText(),
                               ColourAttributes(), 0));
    EXPECT_EQ(program.GetState(), ProgramState_Failed);
    EXPECT_EQ(program.GetGLName(), 0u);
    EXPECT_EQ(GetShaderCache(GL_VERTEX_SHADER).Size(), 0u);
    // A uniform command of a failed program does nothing.
    program.SetUniform4fByName(kColourUniform, 1, 0, 0, 1);

    // A link failure (an input the vertex stage never writes) fails as well.
    ShaderProgram_OGL unlinked;
    // Both stages compile by themselves; only the link sees that vMissing has no writer. This
    // covers the failure step that comes after the shader cache.
    EXPECT_FALSE(unlinked.Build(ColourVertexText(),
                                FragmentText("in vec4 vMissing;\nvoid main() { gl_FragColor = vMissing; }\n"),
                                ColourAttributes(), 0));
    EXPECT_EQ(unlinked.GetState(), ProgramState_Failed);
}

// The synchronous build sets the reference image. Every other path sets the same colour and must
// draw exactly the same bytes, which checks the attribute and uniform setup of that path as well
// as its final state.
TEST_F(ShaderProgramTest, EveryBuildPathEndsReadyAndDrawsTheSamePixels)
{
    ASSERT_TRUE(CreateContext(true));
    ASSERT_TRUE(m_device->HasWorkerContexts());
    const DeviceCaps& caps = m_device->deviceCaps;

    ShaderProgram_OGL sync("sync");
    ASSERT_TRUE(sync.Build(ColourVertexText(), ColourFragmentText(), ColourAttributes(), 0));
    sync.SetUniform4fByName(kColourUniform, 0.25f, 0.5f, 1.0f, 1.0f);
    const std::vector<std::uint8_t> expected = Draw(sync);
    // Row 10, column 10, four bytes a pixel, and 1 for the green channel: 0.5 * 255 is 127.5,
    // stored as 128. This shows the reference itself is the wanted colour, so that equal but wrong
    // images cannot pass.
    EXPECT_EQ(expected[(10 * kWidth + 10) * 4 + 1], 128);

    struct Path {
        const char* name;
        std::uint8_t flags;
    };
    const Path paths[] = {{"pool job", ProgramBuildFlag_Async},
                          {"parallel link", ProgramBuildFlag_Async | ProgramBuildFlag_ParallelLink}};
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        ShaderProgram_OGL program(path.name);
        // Another fragment text, so that the program compiles stages of its own on the worker.
        ASSERT_TRUE(program.Build(ColourVertexText(), ColourFragmentText(path.flags), ColourAttributes(), path.flags));
        // The mask keeps the two lowest flag bits, so another flag the program may carry does not
        // disturb the comparison. Without multithreaded compilation the requested path must have
        // been dropped to 0.
        EXPECT_EQ(program.GetBuildFlags() & 3, caps.m_multithreadedShaderCompilation ? path.flags : 0);
        // An asynchronous Build may return before the program is finished. A terminal state can be
        // a failure too, hence the separate check for Ready.
        ASSERT_TRUE(WaitForTerminalState(program));
        EXPECT_EQ(program.GetState(), ProgramState_Ready);
        program.SetUniform4fByName(kColourUniform, 0.25f, 0.5f, 1.0f, 1.0f);
        EXPECT_EQ(Draw(program), expected);
    }

    if (caps.m_GLProgramBinary) {
        // The binary is taken from the synchronous program, so the copy made from it can be held
        // against the same reference image.
        ASSERT_TRUE(sync.ReadBinary());
        ShaderProgram_OGL binary("binary");
        binary.SetSource(ShaderProgram_OGL::kVertex, ColourVertexText());
        binary.SetSource(ShaderProgram_OGL::kFragment, ColourFragmentText());
        binary.SetAttributes(ColourAttributes());
        binary.SetBinary(sync.GetBinaryFormat(), sync.GetBinary());
        EXPECT_TRUE(binary.CreateFromBinary());
        EXPECT_EQ(binary.GetState(), ProgramState_Ready);
        // Uniform values do not travel with a program binary: GL starts them at their initial
        // values, so the colour has to be set again.
        binary.SetUniform4fByName(kColourUniform, 0.25f, 0.5f, 1.0f, 1.0f);
        EXPECT_EQ(Draw(binary), expected);

        // A binary the driver rejects fails the program.
        ShaderProgram_OGL rejected;
        // The format is a valid one, so it is the four bytes of content that the driver turns
        // down.
        rejected.SetBinary(sync.GetBinaryFormat(), {1, 2, 3, 4});
        EXPECT_FALSE(rejected.CreateFromBinary());
        EXPECT_EQ(rejected.GetState(), ProgramState_Failed);
    }
}

TEST_F(ShaderProgramTest, AnAsyncLinkFailureEndsFailedForEveryWaiter)
{
    ASSERT_TRUE(CreateContext(true));
    if (!m_device->HasWorkerContexts() || !m_device->deviceCaps.m_multithreadedShaderCompilation)
        GTEST_SKIP() << "no pool thread builds programs here";
    // The failed link releases the program inside the pool job, which reaches the wait of the
    // release: the job must not wait on its own build. Several threads wait on the one build.
    ShaderProgram_OGL unlinked("unlinked");
    unlinked.Build(ColourVertexText(),
                   FragmentText("in vec4 vMissing;\nvoid main() { gl_FragColor = vMissing; }\n"),
                   ColourAttributes(), ProgramBuildFlag_Async);
    // If the flag had been dropped, the build would have failed on this thread and the wait inside
    // a pool job would not be tested.
    ASSERT_EQ(unlinked.GetBuildFlags() & ProgramBuildFlag_Async, ProgramBuildFlag_Async);
    std::vector<std::thread> waiters;
    // Three threads and the test's own thread wait on the same build, so its end has to wake every
    // one of them and not just the first.
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] { unlinked.WaitUntilReady(); });
    unlinked.WaitUntilReady();
    // Joined before the next ASSERT, which leaves the test on failure: destroying a thread that is
    // still joinable ends the process.
    for (std::thread& waiter : waiters)
        waiter.join();
    ASSERT_TRUE(WaitForTerminalState(unlinked));
    EXPECT_EQ(unlinked.GetState(), ProgramState_Failed);
    EXPECT_EQ(unlinked.GetGLName(), 0u);
}

// Pool threads link programs sharing one vertex shader at once. Each round compiles that shader
// anew, which the driver may then take from its disk cache and finish compiling only at a link.
TEST_F(ShaderProgramTest, ProgramsSharingAShaderLinkOnSeveralWorkersAtOnce)
{
    ASSERT_TRUE(CreateContext(true));
    if (!m_device->HasWorkerContexts() || !m_device->deviceCaps.m_multithreadedShaderCompilation)
        GTEST_SKIP() << "no pool thread builds programs here";
    // Four rounds of sixteen programs give 64 links against freshly compiled vertex shaders.
    constexpr int kRounds = 4;
    constexpr int kPrograms = 16;
    // A long shader keeps the driver's deferred compile at a link long enough for others to meet it.
    std::string body = "in vec2 aPosition;\nuniform vec4 uScale[8];\n"
                       "void main()\n{\n   vec4 p = vec4(aPosition, 0.0, 1.0);\n";
    // Each line differs in its constant, and the index runs over the eight elements of uScale: i =
    // 9 yields uScale[1] and vec4(9.0).
    for (int i = 0; i < 400; ++i)
        body += "   p = p * uScale[" + std::to_string(i % 8) + "] + vec4(" + std::to_string(i) + ".0) * 0.001;\n";
    const std::string vertexText = VertexText(body + "   gl_Position = p;\n}\n");
    // This program is never built; it only turns the text into the hash under which the shader
    // cache files it.
    ShaderProgram_OGL hashed;
    hashed.SetSource(ShaderProgram_OGL::kVertex, vertexText);
    const std::uint64_t vertexHash = hashed.GetSourceHash(ShaderProgram_OGL::kVertex);
    for (int round = 0; round < kRounds; ++round) {
        // The shader is compiled before the builds start, so that their links meet.
        kor::shared_ptr<ShaderObject> vertex =
            GetShaderCache(GL_VERTEX_SHADER).FindOrCompile(vertexHash, vertexText, ProgramBuildFlag_Async);
        ASSERT_EQ(vertex->GetState(), ShaderObjectState_Compiled);
        // Waits until GL has carried out the compile on this context, before worker contexts start
        // to use the shader.
        glFinish();
        std::vector<std::unique_ptr<ShaderProgram_OGL>> programs;
        for (int i = 0; i < kPrograms; ++i) {
            programs.push_back(std::make_unique<ShaderProgram_OGL>("shared vertex"));
            // The number runs from 1000 to 1063 over all rounds, so no two programs share a
            // fragment text and the vertex shader is the only one they have in common.
            programs.back()->Build(vertexText, ColourFragmentText(1000 + round * kPrograms + i),
                                   ColourAttributes(), ProgramBuildFlag_Async);
        }
        for (std::unique_ptr<ShaderProgram_OGL>& program : programs) {
            ASSERT_TRUE(WaitForTerminalState(*program));
            EXPECT_EQ(program->GetState(), ProgramState_Ready);
        }
        // The programs go first and the test's own hold on the shader last. Only when both are
        // gone is the cache empty, and only then does the next round compile the shader anew.
        programs.clear();
        GetShaderCache(GL_VERTEX_SHADER).Release(vertexHash, vertex);
        EXPECT_EQ(GetShaderCache(GL_VERTEX_SHADER).Size(), 0u);
    }
}

// Without worker contexts, a request for all three low flags (7) must keep only the locked caches.
// The build then runs inside Build, so the state is checked straight after it without a wait.
TEST_F(ShaderProgramTest, AsynchronyIsDroppedWhereWorkersCannotBuild)
{
    ASSERT_TRUE(CreateContext(false));
    ShaderProgram_OGL program;
    ASSERT_TRUE(program.Build(ColourVertexText(), ColourFragmentText(), ColourAttributes(), 7));
    EXPECT_EQ(program.GetBuildFlags(), ProgramBuildFlag_LockedCaches);
    EXPECT_EQ(program.GetState(), ProgramState_Ready);
}

// GLEW's glCreateShader entry, replaced while a test counts the calls made on threads without a GL
// context of the device.
PFNGLCREATESHADERPROC g_createShader = nullptr;
// Atomic because pool threads may reach the counter at the same time as the test's thread.
std::atomic<int> g_createShaderWithoutContext{0};

// Stands in for GLEW's entry and passes every call on, so that a build that does have a context
// behaves as usual while the count shows the calls made without one.
GLuint GLAPIENTRY CountingCreateShader(GLenum type)
{
    RenderDevice* device = RenderDevice::Get();
    if (!device || !device->GetCurrentContext())
        g_createShaderWithoutContext.fetch_add(1);
    return g_createShader(type);
}

// Build would drop the asynchronous flag here, so the test goes through the setters and StartBuild
// to get the job onto a pool thread. The job has to notice the absent context itself and end the
// program as failed, so that waiters are released.
TEST_F(ShaderProgramTest, APoolThreadWithoutAGLContextFailsItsBuildWithoutCallingGL)
{
    ASSERT_TRUE(CreateContext(false));
    ASSERT_FALSE(m_device->HasWorkerContexts());
    // Flags set directly, as if the pool could build: its threads have no GL context here.
    ShaderProgram_OGL program;
    program.SetSource(ShaderProgram_OGL::kVertex, ColourVertexText());
    program.SetSource(ShaderProgram_OGL::kFragment, ColourFragmentText());
    program.SetAttributes(ColourAttributes());
    program.SetBuildFlags(ProgramBuildFlag_Async);
    // The real entry must be saved before the replacement: glCreateShader is GLEW's name for this
    // same pointer, and saving it afterwards would make the counter call itself.
    g_createShader = glCreateShader;
    g_createShaderWithoutContext.store(0);
    __glewCreateShader = &CountingCreateShader;
    // True says only that the build was started; its failure shows in the state after the wait.
    ASSERT_TRUE(program.StartBuild());
    program.WaitUntilReady();
    // Put back only after the wait, so that whatever the build calls still goes through the
    // counter.
    __glewCreateShader = g_createShader;
    EXPECT_EQ(program.GetState(), ProgramState_Failed);
    EXPECT_EQ(g_createShaderWithoutContext.load(), 0);
}

TEST_F(ShaderProgramTest, ReleaseOfANeverBuiltProgramOnlyRetiresItsHandle)
{
    ASSERT_TRUE(CreateContext(false));
    ShaderProgram_OGL program;
    // Copied before Release, which puts a new id in its place even though there was no GL program
    // to delete.
    const std::uint64_t id = program.GetHandle()->id;
    EXPECT_FALSE(program.IsReady());
    program.Release();
    EXPECT_NE(program.GetHandle()->id, id);
    EXPECT_EQ(program.GetState(), ProgramState_None);
    // Built after all, it is an ordinary program.
    EXPECT_TRUE(program.Build(ColourVertexText(), ColourFragmentText(), ColourAttributes(), 0));
    // One vertex and one fragment shader, and the single attribute of the colour texts.
    EXPECT_EQ(program.GetAttachedShaderCount(), 2);
    EXPECT_EQ(program.GetActiveAttributeCount(), 1);
}

TEST_F(ShaderProgramTest, LockedCachesServeLookupsFromSeveralThreads)
{
    ASSERT_TRUE(CreateContext(true));
    ASSERT_TRUE(m_device->HasWorkerContexts());
    ShaderProgram_OGL program;
    ASSERT_TRUE(program.Build(ColourVertexText(), ColourFragmentText(), ColourAttributes(), ProgramBuildFlag_LockedCaches));
    const std::int32_t expected = program.GetUniformLocation(kColourUniform);
    ASSERT_GE(expected, 0);
    ThreadPool* pool = ThreadPool::Instance();
    // Two slots for each worker: worker 3 writes 6 and 7, so no two threads write the same element
    // and the vector needs no lock. The start value -2 is neither a location nor the -1 of a
    // missing name, so a worker that never ran is noticed.
    std::vector<std::int32_t> found(static_cast<std::size_t>(pool->GetThreadCount()) * 2, -2);
    pool->RunOnEachWorker([&] {
        const auto index = static_cast<std::size_t>(pool->GetCurrentThreadIndex());
        found[2 * index] = program.GetUniformLocation(kColourUniform);
        // Each thread also asks for a name nobody looked up before it.
        found[2 * index + 1] = program.GetUniformLocation(HashedName("uAbsent"));
    });
    // The even slots hold the known uniform, the odd ones the absent name.
    for (std::size_t i = 0; i < found.size(); i += 2) {
        EXPECT_EQ(found[i], expected);
        EXPECT_EQ(found[i + 1], -1);
    }
}

// Release runs on the test's thread while another thread keeps reading the same caches. With the
// location and the value cached beforehand, that thread has no need of GL, for which it has no
// context.
TEST_F(ShaderProgramTest, ReleaseEmptiesLockedCachesUnderTheirLocksWhileAnotherThreadUsesThem)
{
    ASSERT_TRUE(CreateContext(false));
    ShaderProgram_OGL program;
    ASSERT_TRUE(program.Build(ColourVertexText(), ColourFragmentText(), ColourAttributes(), ProgramBuildFlag_LockedCaches));
    const std::int32_t location = program.GetUniformLocation(kColourUniform);
    ASSERT_GE(location, 0);
    static constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // Sent once from the thread that has the context; the same value set later on the other thread
    // then counts as unchanged.
    program.SetUniformVec4(location, kRed);
    // The other thread's lookups and unchanged values are answered by the caches alone; after the
    // release they find nothing to send to.
    std::atomic<bool> released{false};
    std::atomic<int> rounds{0};
    std::thread user([&] {
        for (bool last = false; !last;) {
            // The flag is read before the two calls, so the round that sees it set still runs in
            // full. At least one lookup and one set therefore happen after the release.
            last = released.load();
            program.GetUniformLocation(kColourUniform);
            program.SetUniformVec4(location, kRed);
            rounds.fetch_add(1);
        }
    });
    // Lets the other thread get well into its loop, so that the release meets it at work. An
    // EXPECT rather than an ASSERT, because the thread must be joined even if this fails.
    EXPECT_TRUE(core::testing::WaitFor([&] { return rounds.load() >= 100; }));
    program.Release();
    released.store(true);
    user.join();
    // The uniform did exist, so -1 shows that the release emptied the cached locations.
    EXPECT_EQ(program.GetUniformLocation(kColourUniform), -1);
}

// Shows whether a setter really sends. A test writes a different value straight into GL, calls the
// setter and reads GL back: the foreign value survives if the program took its own value for
// unchanged, and is gone if the command was sent.
class UniformTest : public ProgramTestFixture {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        // A skip in the base SetUp does not stop this function, so it has to return by itself
        // before it touches a device.
        if (IsSkipped())
            return;
        ASSERT_TRUE(CreateContext(false));
        ASSERT_TRUE(m_program.Build(ColourVertexText(),
                                    FragmentText("uniform float uScale;\nuniform int uIndex;\nuniform vec4 uArray[5];\n"
                                                 "void main() { gl_FragColor = uArray[uIndex] * uScale; }\n"),
                                    ColourAttributes(), 0));
        m_scale = m_program.GetUniformLocation(HashedName("uScale"));
        m_index = m_program.GetUniformLocation(HashedName("uIndex"));
        m_array = m_program.GetUniformLocation(HashedName("uArray"));
        ASSERT_GE(m_scale, 0);
        ASSERT_GE(m_index, 0);
        ASSERT_GE(m_array, 0);
        // glUniform calls act on the current program, so the tests' direct writes reach m_program
        // only while it is in use.
        glUseProgram(m_program.GetGLName());
    }
    void TearDown() override
    {
        // Released by hand before the base tears down: as a member, the program would otherwise
        // live until the fixture object is destroyed, which comes after TearDown.
        m_program.Release();
        ProgramTestFixture::TearDown();
    }

    // Overwrites the GL values behind the program's back: a setter that sends puts its own back.
    float Scale()
    {
        float value = 0;
        // Asks GL and not the program, whose remembered value may differ from the one GL holds.
        glGetUniformfv(m_program.GetGLName(), m_scale, &value);
        return value;
    }
    std::int32_t Index()
    {
        std::int32_t value = 0;
        glGetUniformiv(m_program.GetGLName(), m_index, &value);
        return value;
    }
    float ArrayAt(int element)
    {
        // GL writes a whole vec4, so there must be room for four floats although only the first is
        // returned.
        float value[4] = {};
        glGetUniformfv(m_program.GetGLName(), m_array + element, value);
        return value[0];
    }

    ShaderProgram_OGL m_program;
    // GL silently ignores writes to location -1, so the starting values cannot hit a real uniform.
    std::int32_t m_scale = -1;
    std::int32_t m_index = -1;
    std::int32_t m_array = -1;
};

TEST_F(UniformTest, UnchangedFloatsSendNothingAndNegativeZeroIsAChange)
{
    m_program.SetUniformFloat(m_scale, 0.0f);
    EXPECT_EQ(Scale(), 0.0f);
    glUniform1f(m_scale, 5.0f);
    // Same value as the last one set through the program, so nothing is sent and the 5 written
    // directly stays.
    m_program.SetUniformFloat(m_scale, 0.0f);
    EXPECT_EQ(Scale(), 5.0f);
    // 0.0f == -0.0f holds in C++, so a plain comparison would take this for unchanged. For the
    // same reason the result is checked by its sign bit and not by EXPECT_EQ.
    m_program.SetUniformFloat(m_scale, -0.0f);
    EXPECT_TRUE(std::signbit(Scale()));
}

TEST_F(UniformTest, IntegersTwoThreeTwoSendThreeTimes)
{
    // A fixed clock makes the time stamp checked below predictable.
    ShaderProgram_OGL::SetClock([] { return 42.0f; });
    // The last value is sent again although 2 was set before, because only the latest value is
    // remembered and that is 3 by then. Writing 4 before each call makes sure the value read back
    // came from the setter.
    for (std::int32_t value : {2, 3, 2}) {
        glUniform1i(m_index, 4);
        m_program.SetUniformInt(m_index, value);
        EXPECT_EQ(Index(), value);
    }
    // Now 2 is also the remembered value, so the setter sends nothing and the 4 stays.
    glUniform1i(m_index, 4);
    m_program.SetUniformInt(m_index, 2);
    EXPECT_EQ(Index(), 4);
    // Sent commands stamp the program with the clock's time.
    EXPECT_EQ(m_program.GetLastUsedTime(), 42.0f);
    // The clock is set on the class and not on one program, so it must not stay in place for the
    // tests that follow.
    ShaderProgram_OGL::SetClock(nullptr);
}

TEST_F(UniformTest, ArraysOfFiveVectorsResendWholeOnAnyChange)
{
    // Five vectors of four floats with values[i] = i, so element e begins with 4 * e: element 4
    // reads back as 16.
    float values[20];
    for (int i = 0; i < 20; ++i)
        values[i] = static_cast<float>(i);
    m_program.SetUniformVec4ArrayByName(HashedName("uArray"), 5, values, 1);
    EXPECT_EQ(ArrayAt(4), 16.0f);
    // Marks element 0 in GL alone. The unchanged array that follows is not sent, so the 99 is
    // still there.
    glUniform4f(m_array, 99.0f, 0.0f, 0.0f, 0.0f);
    m_program.SetUniformVec4ArrayByName(HashedName("uArray"), 5, values, 1);
    EXPECT_EQ(ArrayAt(0), 99.0f);
    values[16] = 42.0f;  // element 4 alone
    m_program.SetUniformVec4ArrayByName(HashedName("uArray"), 5, values, 1);
    // Only element 4 was changed, yet the mark in element 0 is gone: the array was sent as a whole
    // and not element by element.
    EXPECT_EQ(ArrayAt(0), 0.0f);
    EXPECT_EQ(ArrayAt(4), 42.0f);

    // Mode 2 forgets and sends even unchanged values; mode 1 with the same values then sends again.
    glUniform4f(m_array, 99.0f, 0.0f, 0.0f, 0.0f);
    m_program.SetUniformVec4ArrayByName(HashedName("uArray"), 5, values, 2);
    EXPECT_EQ(ArrayAt(0), 0.0f);
    glUniform4f(m_array, 99.0f, 0.0f, 0.0f, 0.0f);
    m_program.SetUniformVec4ArrayByName(HashedName("uArray"), 5, values, 1);
    EXPECT_EQ(ArrayAt(0), 0.0f);
}

TEST_F(UniformTest, MissingNamesLookUpAsMinusOneAndSetNothing)
{
    EXPECT_EQ(m_program.GetUniformLocation(HashedName("uNotThere")), -1);
    // Asked twice, because the second answer may come from the program's cache, which has to
    // remember a miss as a miss.
    EXPECT_EQ(m_program.GetUniformLocation(HashedName("uNotThere")), -1);
    m_program.SetUniform4fByName(HashedName("uNotThere"), 1, 2, 3, 4);
    // GL_INVALID_INDEX has all 32 bits set, so the cast makes it -1, the same answer as for a
    // missing uniform.
    EXPECT_EQ(m_program.GetUniformBlockIndex(HashedName("NoBlock")), static_cast<std::int32_t>(GL_INVALID_INDEX));
}

// Looks at sharing one level up: whole programs found by their texts and vertex layout, and
// counted by their users.
class ProgramCacheTest : public ProgramTestFixture {};

TEST_F(ProgramCacheTest, ComputeProgramsAreSharedFailuresAreNotKept)
{
    ASSERT_TRUE(CreateContext(false));
    if (!m_device->deviceCaps.m_GLComputeShader)
        GTEST_SKIP() << "no compute shaders";
    CreateHalCaches(512, 512, 32, 512);
    ShaderProgramCache& cache = GetShaderProgramCache();
    const std::string source = ComputeText("layout(local_size_x = 1) in;\nvoid main() {}\n");
    kor::shared_ptr<ShaderProgram_OGL> a = cache.FindOrBuildCompute(source);
    // The second request finds the first program and counts as another user, which is why two
    // releases are needed below.
    kor::shared_ptr<ShaderProgram_OGL> b = cache.FindOrBuildCompute(source);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->GetState(), ProgramState_Ready);
    EXPECT_EQ(a->GetActiveAttributeCount(), 0);
    EXPECT_EQ(cache.Size(), 1u);

    // Empties the caller's pointer and gives up one use; the entry stays for a.
    cache.Release(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(cache.Size(), 1u);
    cache.Release(a);
    EXPECT_EQ(cache.Size(), 0u);
    // The last release also frees the stage object the program was holding in the shader cache.
    EXPECT_EQ(GetShaderCache(GL_COMPUTE_SHADER).Size(), 0u);

    const std::string broken = ComputeText("layout(local_size_x = 1) in;\nvoid main() { nope }\n");
    kor::shared_ptr<ShaderProgram_OGL> failed = cache.FindOrBuildCompute(broken);
    // The caller gets a failed program and not a null pointer, so the state is what tells success
    // from failure.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->GetState(), ProgramState_Failed);
    EXPECT_EQ(cache.Size(), 0u);
    // The failure was not kept, so the same text is built again. As failed is still held, the new
    // program cannot happen to have the same address.
    EXPECT_NE(cache.FindOrBuildCompute(broken).Get(), failed.Get());

    // A program the cache never held is left with its caller.
    kor::shared_ptr<ShaderProgram_OGL> stranger = MakeShared<ShaderProgram_OGL>();
    cache.Release(stranger);
    EXPECT_TRUE(stranger);
}

TEST_F(ProgramCacheTest, VertexLayoutsKeepProgramsApart)
{
    ASSERT_TRUE(CreateContext(false));
    ShaderProgramCache& cache = GetShaderProgramCache();
    // The two layouts differ in the attribute's format alone; name and texts are the same.
    const graphics::VertexAttribute floats[] = {{"aPosition", 0, static_cast<std::uint8_t>(VertexFormat::Float2)}};
    const graphics::VertexAttribute shorts[] = {{"aPosition", 0, static_cast<std::uint8_t>(VertexFormat::Short2)}};
    const VertexLayout floatLayout(floats, 1);
    const VertexLayout shortLayout(shorts, 1);
    // Checked first, since the cache could not tell the two programs apart by layouts with equal
    // hashes.
    ASSERT_NE(floatLayout.GetHash(), shortLayout.GetHash());
    const auto a = cache.FindOrBuild(ColourVertexText(), ColourFragmentText(), floatLayout, 0);
    const auto same = cache.FindOrBuild(ColourVertexText(), ColourFragmentText(), floatLayout, 0);
    const auto otherLayout = cache.FindOrBuild(ColourVertexText(), ColourFragmentText(), shortLayout, 0);
    // The attribute list comes from the layout handed in and must equal the one the other tests
    // pass to Build directly.
    EXPECT_EQ(a->GetAttributes(), ColourAttributes());
    EXPECT_EQ(a.Get(), same.Get());
    EXPECT_NE(a.Get(), otherLayout.Get());
    EXPECT_EQ(a->GetState(), ProgramState_Ready);
    // Both programs share their stage objects.
    EXPECT_EQ(a->GetShaderObject(ShaderProgram_OGL::kVertex).Get(),
              otherLayout->GetShaderObject(ShaderProgram_OGL::kVertex).Get());
}

}  // namespace
}  // namespace kor::render
