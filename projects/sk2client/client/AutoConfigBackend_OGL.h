#pragma once

#include "sk2client/services/AutoConfigBackend.h"

#include <functional>
#include <memory>

namespace kor {

class GraphicsApp;
namespace render {
class RenderTarget_OGL;
}

// The auto-configuration's side of the OpenGL device: the off-screen target "AutoConfigTestRT", the
// device's five benchmark tests, the target's clear through the device's context, the swap interval
// of the application's renderer and the device's end of frame; the scene-drawing switch goes to
// sceneDrawing (the game view's world-drawing flag; nothing when empty). Main thread; app outlives it.
std::unique_ptr<AutoConfigBackend> MakeAutoConfigBackend_OGL(GraphicsApp& app,
                                                             std::function<void(bool)> sceneDrawing = {});
// The target of a backend made by MakeAutoConfigBackend_OGL; null before CreateTarget or for
// another backend.
render::RenderTarget_OGL* GetAutoConfigTarget_OGL(AutoConfigBackend& backend);

}  // namespace kor
