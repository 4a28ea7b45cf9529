#pragma once

#include "sk2client/services/AutoConfigBackend.h"

#include <memory>

namespace kor {

class GraphicsApp;
namespace render {
class RenderTarget_OGL;
}

// The auto-configuration's side of the OpenGL device: the off-screen target "AutoConfigTestRT", the
// device's five benchmark tests, the target's clear through the device's context, the swap interval
// of the application's renderer and the device's end of frame. The scene-drawing switches wait for
// the renderer and the scene manager. Main thread; app outlives it.
std::unique_ptr<AutoConfigBackend> MakeAutoConfigBackend_OGL(GraphicsApp& app);
// The target of a backend made by MakeAutoConfigBackend_OGL; null before CreateTarget or for
// another backend.
render::RenderTarget_OGL* GetAutoConfigTarget_OGL(AutoConfigBackend& backend);

}  // namespace kor
