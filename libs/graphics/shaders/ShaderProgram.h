#pragma once

#include "graphics/shaders/FeatureMask.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"

#include <cstdint>

namespace kor::graphics {

class EffectRegistry;

// The caller's one-time set-up of a program once it first becomes ready (its own blocks, samplers).
class ProgramBinder {
public:
    virtual ~ProgramBinder() = default;
    virtual void BindProgram(render::ShaderProgram_OGL& program) = 0;
};

// A binder that does nothing (the binder of GetProgram).
class NullProgramBinder final : public ProgramBinder {
public:
    void BindProgram(render::ShaderProgram_OGL&) override {}
};

// Build flags of a program request: bit 0 builds asynchronously, bits 0 and 1 together poll the
// driver's parallel compile; bit 3 passes to the GLSL header.
inline constexpr std::uint8_t kBuildAsync = 1;
inline constexpr std::uint8_t kBuildParallel = 3;

// One program of the program manager: its type, feature mask and GL program, and whether the
// effects' blocks are bound and the caller's set-up has run. Shared by handle; main thread.
class ShaderProgram {
public:
    ShaderProgram(std::uint32_t programType, const FeatureMask& featureMask, std::uint8_t programTag,
                  std::uint8_t flags)
        : type(programType), mask(featureMask), tag(programTag), buildFlags(flags)
    {
    }
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Moves an asynchronous build on and finishes the program once it is ready: the effects'
    // blocks first, then binder (when given), each once. A failed program is never finished.
    void Poll(EffectRegistry* registry, ProgramBinder* binder);
    // Binds the effect blocks when the program is ready now (linked, or a binary installed).
    void BindEffectsIfReady(EffectRegistry* registry);

    // 32-bit FNV-1 of each text, combined: the program's source hash.
    static std::uint64_t SourceHash(std::string_view vertex, std::string_view fragment);

    std::uint32_t type;
    FeatureMask mask;
    std::uint32_t serial = 0;
    std::uint8_t tag;
    std::uint64_t sourceHash = 0;
    render::ShaderProgram_OGL gl;
    std::uint8_t buildFlags;
    bool effectsBound = false;
    bool setupDone = false;
    // A rebuild that failed twice was logged (once per program).
    bool rebuildFailureLogged = false;

private:
    // Ready: linked, or a received binary installed now.
    bool MakeReady();
};

}  // namespace kor::graphics
