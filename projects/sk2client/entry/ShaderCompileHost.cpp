#include "sk2client/entry/ShaderCompileHost.h"

#include "core/Thread.h"
#include "core/pipe/FdChannel.h"
#include "core/workers/ThreadPriority.h"
#include "hal/process/SubprocessWatchdog.h"
#include "hal/render/shaders/ProgramBuilderService.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kor::render {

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
    if (words.size() != 7)
        return false;
    m_replyChannel =
        std::make_unique<hal::FdChannel>(hal::FdChannel::FromArguments(words[3].c_str(), words[4].c_str()));
    m_requestChannel =
        std::make_unique<hal::FdChannel>(hal::FdChannel::FromArguments(words[5].c_str(), words[6].c_str()));
    if (!m_replyChannel->IsOpen() || !m_requestChannel->IsOpen())
        return false;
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
