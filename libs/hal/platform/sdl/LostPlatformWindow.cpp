/*
 * Refuses any GL context on a lost window: null comes back, with the reason where error is given.
 */
#include "hal/platform/sdl/LostPlatformWindow.h"

#include "hal/platform/GlContext.h"

namespace kor::hal {

std::unique_ptr<GlContext> LostPlatformWindow::CreateGlContext(const GlContextRequest&, std::string* error)
{
    if (error)
        *error = "the connection to the window system is lost";
    return nullptr;
}

}  // namespace kor::hal
