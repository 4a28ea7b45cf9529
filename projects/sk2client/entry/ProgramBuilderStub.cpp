/*
 * Prints a message, stores an exit code and refuses to start the application.
 */
#include "sk2client/entry/ProgramBuilderStub.h"

#include <cstdio>

namespace kor {

bool ProgramBuilderStub::Init(const LaunchSettings& settings)
{
    SetLaunchSettings(settings);
    std::fprintf(stderr, "%s\n", kMessage);
    m_exitCode = kExitCode;
    return false;
}

}  // namespace kor
