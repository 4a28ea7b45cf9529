#pragma once

namespace kor {

// What the client uses of the shader library and effects. Main thread.
class EffectServices {
public:
    virtual ~EffectServices() = default;
    // Initialises every feature effect once at start-up.
    virtual void InitialiseAll() = 0;
};

}  // namespace kor
