#pragma once

#include "sk2client/prefs/OptionRenderer.h"

namespace kor {

namespace graphics {
class ShaderManager;
}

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
};

}  // namespace kor
