#pragma once

#include "core/SharedPtr.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/ShaderProgram.h"

#include <array>
#include <cstdint>
#include <functional>

namespace kor::render {
class Texture_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

// Program types of the particle passes.
inline constexpr std::uint32_t kParticleProgramLit = 11;
inline constexpr std::uint32_t kParticleProgramShadow = 12;
inline constexpr std::uint32_t kParticleProgramDistortion = 13;
inline constexpr std::uint32_t kParticleProgramOverdraw = 14;

// Pass kinds particles draw in.
inline constexpr std::uint8_t kParticlePassKindShadow = 0;
inline constexpr std::uint8_t kParticlePassKindPointShadow = 1;
inline constexpr std::uint8_t kParticlePassKindReflection = 2;
inline constexpr std::uint8_t kParticlePassKindForward = 5;
inline constexpr std::uint32_t kParticlePassKinds = 11;

// The material-atlas texture set a batch draws from: the atlas (compared by identity), its layout
// vector and its two textures (null without an atlas).
struct ParticleTextureSet {
    const void* atlas = nullptr;
    std::array<float, 4> atlasMeta{};
    render::Texture_OGL* atlasTexture = nullptr;
    render::Texture_OGL* settingsTexture = nullptr;
};

// The program one material draws with in passes of one kind: the features its type allows, the
// features it was last asked for, and the program built for them.
struct ParticlePassProgram {
    FeatureMask allowed;
    FeatureMask active;
    kor::shared_ptr<ShaderProgram> program;
};

// Where particle materials get their programs: the shader manager in the program, a recording
// fake in tests. Main thread.
class ParticleProgramSource {
public:
    virtual ~ParticleProgramSource() = default;
    // The program of type for mask, built for layout (null when there is none).
    virtual kor::shared_ptr<ShaderProgram> GetProgram(std::uint32_t type, const FeatureMask& mask,
                                                      const render::VertexLayout* layout) = 0;
    // Moves a program's build on (and finishes it once ready).
    virtual void Poll(ShaderProgram& program) = 0;
    // Whether the program can draw now (built and linked).
    virtual bool IsReady(ShaderProgram& program) = 0;
};

// A particle material: base feature masks per pass kind set from its type, and the program of each
// pass kind. Main thread.
class ParticleMaterial {
public:
    // Bit 0 of the flags: the material's FL7 flag (also the variant flag of an attached set).
    static constexpr std::uint64_t kFlagFl7 = 1;

    // The shadow, reflection and forward base masks of type t and their presence bits (0, 2, 5).
    void SetType(std::uint32_t type);
    // Every pass program's masks zeroed and its program released.
    void ReleasePrograms();

    std::uint64_t m_flags = 0;
    std::int32_t m_reserved = 0x10000;
    std::int32_t m_unusedId = -1;
    std::int32_t m_viewportMapTexture = -1;
    ParticlePassProgram m_passPrograms[kParticlePassKinds];
    std::uint32_t m_passKindMask = 0;
    kor::shared_ptr<const ParticleTextureSet> m_textureSet;
};

// The particle renderer's six materials (variants 0..5) and their per-pass program selection.
// Main thread (the thread that runs the passes).
class ParticleMaterialSet {
public:
    static constexpr std::size_t kVariants = 6;
    static constexpr std::uint8_t kNoPass = 255;

    // Lets every material pick its program for the pass kind and features; nothing when both equal
    // the previous call's.
    void SelectPassPrograms(std::uint8_t passKind, const FeatureMask& features, const render::VertexLayout* layout);
    // The next selection runs again (a frame ended).
    void ResetSelection() { m_lastPassKind = kNoPass; }
    void ReleasePrograms();
    // Whether material variant v holds a program for pass kind k that is ready to draw.
    bool IsProgramReady(const ParticleMaterial& material, std::uint32_t passKind) const;

    ParticleMaterial m_materials[kVariants];
    std::uint8_t m_lastPassKind = kNoPass;
    FeatureMask m_lastFeatures;

    // Set once the renderer is completed; null: no program is fetched.
    ParticleProgramSource* m_programs = nullptr;
    // The post-process controller's high-dynamic-range flag (off: no HDR_SCALE).
    std::function<bool()> m_highDynamicRange;
    // Whether the environment's volumetric scattering is visible now (its animated values).
    std::function<bool()> m_volumetricVisible;

private:
    void UpdateProgram(ParticlePassProgram& pass, std::uint32_t type, const render::VertexLayout* layout);
    void SelectLitProgram(ParticlePassProgram& pass, const FeatureMask& features, const render::VertexLayout* layout);
};

}  // namespace kor::graphics
