#pragma once

#include "sk2client/prefs/OptionRenderer.h"

namespace kor {

namespace graphics {
class ShaderManager;
struct RendererSetup;
}  // namespace graphics

// What the client uses of the shader library and effects. Main thread. An option change reaches
// the program manager through the OptionPrograms side (nothing where there is no manager).
class EffectServices : public OptionPrograms {
public:
    // Initialises every feature effect once at start-up.
    virtual void InitialiseAll() = 0;
    // The program manager; null where there is none. Made at the first call.
    virtual graphics::ShaderManager* GetPrograms() { return nullptr; }
    // At shutdown, while the render context still exists: the manager writes its preload list into
    // its store, releases its programs and lets the store go.
    virtual void ShutdownPrograms() {}
    void ExpireProgramUseTimes() override {}
    // The renderer, when it is made, takes over the program manager, the effect registry and the
    // render-target pool (each made first where it does not exist yet); this side is a view onto
    // them from then on. Default: nothing to hand over.
    virtual void HandOverToRenderer(graphics::RendererSetup&) {}
    // The renderer and what it took over are gone: the views are dropped, and a later use makes
    // fresh objects.
    virtual void RendererGone() {}
};

}  // namespace kor
