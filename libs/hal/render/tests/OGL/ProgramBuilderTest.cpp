// Program builds in builder processes (the test builder program, on its own hidden window): pool
// threads reach one builder per slot, binaries draw like in-process programs, dead and stuck
// builders are replaced, and builders end with their parent.
#include "core/io/ByteWriter.h"
#include "core/pipe/FdChannel.h"
#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/ProgramBuilderProtocol.h"
#include "hal/render/shaders/ProgramBuilderService.h"
#include "hal/render/shaders/ProgramBuilders.h"
#include "hal/render/testing/ProgramTestFixture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kor::render {
namespace {

// Whether the process has ended: gone, or a zombie whose threads have all exited (a killed
// process shows its leader as a zombie while the other threads still wind down).
bool HasEnded(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream stat(folder + "/stat");
    std::string field;
    for (int i = 0; i < 3 && stat >> field; ++i) {
    }
    if (field != "Z" && field != "X")
        return false;
    std::error_code error;
    std::size_t threads = 0;
    for (auto it = std::filesystem::directory_iterator(folder + "/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++threads;
    return threads <= 1;
}

// Waits until the process has ended; false after a minute (a bound against a hang only: a
// sanitized process with many threads can take seconds to go on a loaded machine).
bool WaitUntilEnded(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!HasEnded(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return HasEnded(pid);
}

// Makes this process the one that orphaned descendants are handed to while it lives, so that
// their ends can be waited for and their exit status read.
class OrphanReaper {
public:
    OrphanReaper() { m_isSet = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~OrphanReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    OrphanReaper(const OrphanReaper&) = delete;
    OrphanReaper& operator=(const OrphanReaper&) = delete;
    bool IsSet() const { return m_isSet; }

private:
    bool m_isSet = false;
};

// Waits for the child to end (a minute at most, against a hang); its wait status, or nothing.
std::optional<int> WaitForChild(pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ended != child)
        return std::nullopt;
    return status;
}


class ProgramBuilderTest : public ProgramBuilderTestFixture {
protected:
    ProgramBuilderTest() : ProgramBuilderTestFixture(KOR_TEST_PROGRAM_BUILDER) {}

    void Assign(ShaderProgram_OGL& program, int variant)
    {
        program.SetSource(ShaderProgram_OGL::kVertex, ColourVertexText());
        program.SetSource(ShaderProgram_OGL::kFragment, ColourFragmentText(variant));
        program.SetAttributes(ColourAttributes());
    }

    std::vector<std::uint8_t> ExpectedPixels()
    {
        ShaderProgram_OGL reference;
        EXPECT_TRUE(reference.Build(ColourVertexText(), ColourFragmentText(), ColourAttributes(), 0));
        reference.SetUniform4fByName(kColourUniform, 1.0f, 0.5f, 0.25f, 1.0f);
        return Draw(reference);
    }
};

TEST_F(ProgramBuilderTest, TheServiceAnswersEveryRequestWithABinaryOrNothing)
{
    const std::vector<std::uint8_t> request =
        EncodeProgramBuildRequest(ColourVertexText(), ColourFragmentText(), "", ColourAttributes());
    const std::vector<std::uint8_t> reply = BuildProgramBinary(request);
    const auto parsed = ParseProgramBuildReply(reply);
    ASSERT_TRUE(parsed);
    ShaderProgram_OGL program;
    program.SetAttributes(ColourAttributes());
    program.SetBinary(parsed->format, parsed->binary);
    EXPECT_TRUE(program.CreateFromBinary());

    const std::vector<std::uint8_t> garbage = {'v', 0, 'f', 0, 0, 9, 9};
    EXPECT_TRUE(BuildProgramBinary(garbage).empty());
    EXPECT_TRUE(BuildProgramBinary(EncodeProgramBuildRequest("nonsense", "", "", {})).empty());
}

TEST_F(ProgramBuilderTest, PoolThreadsBuildThroughOneBuilderPerSlot)
{
    const std::vector<std::uint8_t> expected = ExpectedPixels();
    ThreadPool* pool = ThreadPool::Instance();
    const std::int32_t threads = pool->GetThreadCount();
    std::vector<ShaderProgram_OGL> programs(static_cast<std::size_t>(threads));
    for (std::int32_t i = 0; i < threads; ++i)
        Assign(programs[static_cast<std::size_t>(i)], i);
    std::vector<char> sent(static_cast<std::size_t>(threads), 0);
    pool->RunOnEachWorker([&] {
        const auto index = static_cast<std::size_t>(pool->GetCurrentThreadIndex());
        sent[index] = programs[index].CompileInSubprocess();
    });

    std::set<std::int64_t> builders;
    for (std::int32_t slot = 0; slot < std::min(threads, ProgramBuilderOptions::kSlots); ++slot)
        builders.insert(GetProgramBuilderProcessId(slot));
    EXPECT_EQ(builders.size(), static_cast<std::size_t>(std::min(threads, ProgramBuilderOptions::kSlots)));
    EXPECT_EQ(builders.count(0), 0u);

    for (std::size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sent[i]);
        // Pool threads have no GL context here: the binary waits for a GL thread.
        EXPECT_EQ(programs[i].GetState(), ProgramState_BinaryReceived);
        EXPECT_TRUE(programs[i].IsReady());
        programs[i].SetUniform4fByName(kColourUniform, 1.0f, 0.5f, 0.25f, 1.0f);
        EXPECT_EQ(Draw(programs[i]), expected);
    }
}

TEST_F(ProgramBuilderTest, AsyncBuildsGoThroughBuildersAndComputeProgramsToo)
{
    const std::vector<std::uint8_t> expected = ExpectedPixels();
    ShaderProgram_OGL program;
    ASSERT_TRUE(program.Build(ColourVertexText(), ColourFragmentText(7), ColourAttributes(), ProgramBuildFlag_Async));
    EXPECT_EQ(program.GetBuildFlags() & ProgramBuildFlag_Async, ProgramBuildFlag_Async);
    program.WaitUntilReady();
    EXPECT_TRUE(program.IsReady());
    program.SetUniform4fByName(kColourUniform, 1.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(Draw(program), expected);

    if (m_device->deviceCaps.m_GLComputeShader) {
        ShaderProgram_OGL compute;
        compute.SetSource(ShaderProgram_OGL::kCompute, ComputeText("layout(local_size_x = 1) in;\nvoid main() {}\n"));
        ASSERT_TRUE(compute.CompileInSubprocess());
        EXPECT_TRUE(compute.IsReady());
    }

    // A text that does not compile comes back empty and fails only its program.
    ShaderProgram_OGL broken;
    broken.SetSource(ShaderProgram_OGL::kVertex, VertexText("void main() { broken }\n"));
    broken.SetSource(ShaderProgram_OGL::kFragment, ColourFragmentText());
    EXPECT_FALSE(broken.CompileInSubprocess());
    EXPECT_EQ(broken.GetState(), ProgramState_Failed);
    ShaderProgram_OGL after;
    Assign(after, 8);
    EXPECT_TRUE(after.CompileInSubprocess());
}

TEST_F(ProgramBuilderTest, DeadAndStuckBuildersFailOneRequestAndAreReplaced)
{
    // Requests from this (non-pool) thread all go to one slot.
    const std::int32_t slot = ThreadPool::Instance()->GetThreadCount() % ProgramBuilderOptions::kSlots;
    ShaderProgram_OGL first;
    Assign(first, 1);
    ASSERT_TRUE(first.CompileInSubprocess());
    const std::int64_t original = GetProgramBuilderProcessId(slot);
    ASSERT_GT(original, 0);

    // Killed between requests: the next request starts a new builder and is answered.
    ASSERT_EQ(::kill(static_cast<pid_t>(original), SIGKILL), 0);
    ASSERT_TRUE(WaitUntilEnded(static_cast<pid_t>(original)));
    ShaderProgram_OGL second;
    Assign(second, 2);
    EXPECT_TRUE(second.CompileInSubprocess());
    const std::int64_t replacement = GetProgramBuilderProcessId(slot);
    EXPECT_NE(replacement, original);

    // A builder that does not answer in time (stopped here) is killed mid-request; only that
    // request fails.
    ASSERT_EQ(::kill(static_cast<pid_t>(replacement), SIGSTOP), 0);
    ProgramBuilderOptions options = GetProgramBuilderOptions();
    options.replyTimeoutMs = 200;
    SetProgramBuilderOptions(options);
    ShaderProgram_OGL stuck;
    Assign(stuck, 3);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(stuck.CompileInSubprocess());
    // The request ends at the set deadline, not the default one: well before the default's time
    // however long the stopped builder takes to be killed and go on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(ProgramBuilderOptions{}.replyTimeoutMs / 2));
    EXPECT_EQ(stuck.GetState(), ProgramState_Failed);
    options.replyTimeoutMs = 60'000;
    SetProgramBuilderOptions(options);
    ShaderProgram_OGL next;
    Assign(next, 4);
    EXPECT_TRUE(next.CompileInSubprocess());
    EXPECT_NE(GetProgramBuilderProcessId(slot), replacement);
    EXPECT_TRUE(next.IsReady());
}

TEST_F(ProgramBuilderTest, BuildersEndSoonAfterTheirParent)
{
    // The builder's own parent going hands it to this process, which can then read how it ended.
    OrphanReaper reaper;
    ASSERT_TRUE(reaper.IsSet());
    // A shell stands in for the game: it starts a builder as its own child and ends when its
    // standard input closes.
    int control[2], ids[2], replies[2], requests[2];
    ASSERT_EQ(::pipe2(control, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(ids, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(replies, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(requests, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, control[0], 0);
    posix_spawn_file_actions_adddup2(&actions, ids[1], 1);
    posix_spawn_file_actions_adddup2(&actions, replies[0], 3);
    posix_spawn_file_actions_adddup2(&actions, replies[1], 4);
    posix_spawn_file_actions_adddup2(&actions, requests[0], 5);
    posix_spawn_file_actions_adddup2(&actions, requests[1], 6);
    const std::string script = "\"$0\" --compileshader $$ 3 4 5 6 >/dev/null & echo $!; exec 1>&-; read line";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), KOR_TEST_PROGRAM_BUILDER, nullptr};
    pid_t shell = -1;
    ASSERT_EQ(posix_spawn(&shell, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(control[0]);
    ::close(ids[1]);
    std::string idText;
    char c = 0;
    while (::read(ids[0], &c, 1) == 1 && c != '\n')
        idText += c;
    ::close(ids[0]);
    const pid_t builder = static_cast<pid_t>(std::stol(idText));

    // One answered request shows the builder is up and watching its parent.
    hal::FdChannel replyChannel(replies[0], replies[1], true);
    hal::FdChannel requestChannel(requests[0], requests[1], true);
    const std::vector<std::uint8_t> payload =
        EncodeProgramBuildRequest(ColourVertexText(), ColourFragmentText(), "", ColourAttributes());
    io::ByteWriter writer = io::ByteWriter::Fixed(payload.size());
    writer.WriteBytes(payload.data(), payload.size());
    ASSERT_TRUE(requestChannel.Send(writer));
    io::ByteReader reply = replyChannel.Receive();
    EXPECT_TRUE(ParseProgramBuildReply(std::span<const std::uint8_t>(reply.Data(), reply.Size())));

    ::close(control[1]);
    if (!WaitForChild(shell)) {
        ::kill(shell, SIGKILL);
        ::waitpid(shell, nullptr, 0);
        ::kill(builder, SIGKILL);
        ::waitpid(builder, nullptr, 0);
        FAIL() << "the stand-in parent did not end";
    }
    // The request pipe stays open here, so only the parent's end can end the builder. It goes at
    // the parent's exit, by the death signal (SIGKILL), rather than by its watchdog's later check of
    // the parent (an abort): the signal tells the two apart where the time of the end would not.
    const std::optional<int> status = WaitForChild(builder);
    if (!status) {
        ADD_FAILURE() << "the builder did not end\n"
                      << std::ifstream("/proc/" + std::to_string(builder) + "/status").rdbuf();
        ::kill(builder, SIGKILL);
        ::waitpid(builder, nullptr, 0);
        return;
    }
    ASSERT_TRUE(WIFSIGNALED(*status)) << "the builder exited with " << WEXITSTATUS(*status);
    EXPECT_EQ(WTERMSIG(*status), SIGKILL);
}

}  // namespace
}  // namespace kor::render
