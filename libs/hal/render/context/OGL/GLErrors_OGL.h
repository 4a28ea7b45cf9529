#pragma once

#include "hal/render/GLDriver.h"

#include <GL/glew.h>

namespace kor::render {

// Clears the error flags GL has raised on the calling thread's context (at most 32), so that the
// next check sees only what follows.
inline void DrainErrors()
{
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// The same through a driver.
inline void DrainErrors(GLDriver& gl)
{
    for (int i = 0; i < 32 && gl.GetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace kor::render
