#include "sk2client/entry/ShaderCompileHost.h"

#include "core/Thread.h"
#include "core/pipe/FdChannel.h"
#include "core/workers/ThreadPriority.h"
#include "hal/process/Subprocess.h"
#include "hal/process/SubprocessWatchdog.h"
#include "hal/render/shaders/ProgramBuilderService.h"
#include "sk2client/app/ClientLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

namespace kor::render {
namespace {

// The exit code of invalid arguments, as the client's own start uses it.
constexpr std::int32_t kInvalidArguments = 2;

// Why the words cannot be the builder's (parent id, reply pipe's two ends, request pipe's two
// ends), or empty when they can: the parent passes inherited pipe ends from 3 up, so anything else,
// and above all an end this process would read or write that is not such a pipe, is a mistaken start.
std::string CheckBuilderWords(const std::vector<std::string>& words)
{
    std::string error;
    const auto parsed = hal::Subprocess::ParseChildArguments(words, &error);
    if (!parsed)
        return error;
    const int ends[4] = {parsed->channelA.readFd, parsed->channelA.writeFd, parsed->channelB.readFd,
                         parsed->channelB.writeFd};
    for (int i = 0; i < 4; ++i) {
        const std::string& word = words[static_cast<std::size_t>(3 + i)];
        if (ends[i] <= 2)
            return "argument " + std::to_string(3 + i) + ": \"" + word + "\" is a standard stream, not a pipe end";
        for (int j = 0; j < i; ++j)
            if (ends[j] == ends[i])
                return "argument " + std::to_string(3 + i) + ": descriptor " + word + " is given twice";
    }
    // The reply pipe's write end and the request pipe's read end are the ones used here.
    for (const auto& [i, mode, what] : {std::tuple{1, O_WRONLY, "write"}, std::tuple{2, O_RDONLY, "read"}}) {
        struct stat status {};
        const std::string& word = words[static_cast<std::size_t>(3 + i)];
        if (::fstat(ends[i], &status) != 0 || !S_ISFIFO(status.st_mode))
            return "argument " + std::to_string(3 + i) + ": descriptor " + word + " is not an open pipe";
        if ((::fcntl(ends[i], F_GETFL) & O_ACCMODE) != mode)
            return "argument " + std::to_string(3 + i) + ": descriptor " + word + " is not a pipe's " + what + " end";
    }
    // A descriptor passed across exec cannot be close-on-exec; one that is was opened by this process
    // itself (its own pipes take the lowest free numbers at start).
    for (const int i : {1, 2}) {
        if (::fcntl(ends[i], F_GETFD) & FD_CLOEXEC)
            return "argument " + std::to_string(3 + i) + ": descriptor " + words[static_cast<std::size_t>(3 + i)] +
                   " was not passed by the parent";
    }
    return {};
}

}  // namespace

ShaderCompileHost::ShaderCompileHost(AppServices services) : GraphicsApp(std::move(services)) {}

ShaderCompileHost::~ShaderCompileHost()
{
    m_watchdogThread.reset();
    m_requestChannel.reset();
    m_replyChannel.reset();
}

bool ShaderCompileHost::Initialise(const LaunchSettings& settings)
{
    core::LowerCurrentThreadPriority();
    char name[32];
    std::snprintf(name, sizeof name, "ShaderComp%i", static_cast<int>(::getpid()));
    hal::SetThreadName(name);

    const std::vector<std::string>& words = settings.arguments.Words();
    const std::string refused = CheckBuilderWords(words);
    if (!refused.empty()) {
        m_exitCode = kInvalidArguments;
        Log("start-up ends (exit code " + std::to_string(m_exitCode) + "): program builder: " + refused, kLogError);
        return false;
    }
    m_replyChannel =
        std::make_unique<hal::FdChannel>(hal::FdChannel::FromArguments(words[3].c_str(), words[4].c_str()));
    m_requestChannel =
        std::make_unique<hal::FdChannel>(hal::FdChannel::FromArguments(words[5].c_str(), words[6].c_str()));
    // The window, the context and the HAL caches come with the base's initialisation.
    return GraphicsApp::Init(settings);
}

void ShaderCompileHost::OnContextSettings(render::AppContextSettings& settings)
{
    settings.deferred = false;
    settings.workerContexts = false;
    settings.skipDefaultObjects = true;
}

void ShaderCompileHost::Step()
{
    if (!m_watchdogThread) {
        const std::vector<std::string>& words = m_launchSettings.arguments.Words();
        const std::int64_t parent = words.size() > 2 ? std::strtoll(words[2].c_str(), nullptr, 10) : 0;
        m_watchdogThread = std::make_unique<hal::SubprocessWatchdog>(parent);
    }
    if (!ServeProgramBuildRequest(*m_requestChannel, *m_replyChannel))
        SetRunning(false);
}

void ShaderCompileHost::Shutdown()
{
    m_watchdogThread.reset();
    GraphicsApp::Shutdown();
}

}  // namespace kor::render
