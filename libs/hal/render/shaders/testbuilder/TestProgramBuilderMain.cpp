// The test program builder: started by the render tests' builds as
//     kor-test-program-builder --compileshader <parent id> <A read> <A write> <B read> <B write>
// it answers build requests on its pipes from a hidden window's GL context until the parent closes
// the request pipe or goes away.
#include "core/pipe/FdChannel.h"
#include "hal/process/Subprocess.h"
#include "hal/process/SubprocessWatchdog.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/ProgramBuilderService.h"
#include "hal/render/testing/GLSurface_SDL.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace kor;
    const std::vector<std::string> arguments(argv, argv + argc);
    std::string error;
    const auto parsed = hal::Subprocess::ParseChildArguments(arguments, &error);
    if (!parsed || parsed->option != "--compileshader") {
        std::fprintf(stderr, "kor-test-program-builder: %s\n", error.empty() ? "not started as a builder" : error.c_str());
        return 2;
    }
    hal::SubprocessWatchdog watchdog(parsed->parentId);
    hal::FdChannel replies = hal::FdChannel::FromArguments(argv[3], argv[4]);
    hal::FdChannel requests = hal::FdChannel::FromArguments(argv[5], argv[6]);

    kor::shared_ptr<render::GLSurface_SDL> window = render::GLSurface_SDL::Create(16, 16, &error);
    if (!window) {
        std::fprintf(stderr, "kor-test-program-builder: %s\n", error.c_str());
        return 3;
    }
    render::RenderDevice* device = render::RenderDevice::Create();
    render::RenderContextSettings settings;
    settings.deferred = false;
    settings.workerContexts = false;
    settings.skipDefaultObjects = true;
    settings.window = window;
    if (!device->CreateContext(settings))
        return 4;
    render::CreateHalCaches(512, 512, 32, 512);
    while (render::ServeProgramBuildRequest(requests, replies)) {
    }
    render::DestroyHalCaches();
    render::RenderDevice::Destroy();
    return 0;
}
