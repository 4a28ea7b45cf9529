#pragma once

#include "core/SharedPtr.h"
#include "graphics/shaders/FeatureMask.h"

#include <cstdint>

namespace kor::render {
class DrawProgram;
class DrawState;
class RenderContext;
class ShaderProgram_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
class ShaderManager;
class ShaderProgram;

// Program types of the 2-D renderer.
inline constexpr std::uint32_t kGuiProgramType = 15;
inline constexpr std::uint32_t kLineProgramType = 16;

// A program the 2-D renderer draws with: the feature mask it was asked for, the program the
// pipeline uses and, for a GL program, the object whose uniforms and samplers it sets.
struct GuiProgram {
    FeatureMask featureMask;
    const render::DrawProgram* drawProgram = nullptr;  // null: draws are left out
    render::ShaderProgram_OGL* glProgram = nullptr;    // null: no uniforms; samplers at the locations below
    std::int32_t diffuseMapLocation = -1;
    std::int32_t maskMapLocation = -1;
    kor::shared_ptr<render::ShaderProgram_OGL> owned;
    kor::shared_ptr<ShaderProgram> managed;  // the program manager's entry, when it made the program
};

// Where the 2-D renderer takes its programs from (the program manager's GetProgram). Main thread.
class GuiProgramSource {
public:
    virtual ~GuiProgramSource() = default;
    // The program of type (15 interface, 16 lines) for the feature mask and vertex layout; empty
    // when none can be had.
    virtual kor::shared_ptr<GuiProgram> GetProgram(std::uint32_t type, const FeatureMask& featureMask,
                                                   const kor::shared_ptr<render::VertexLayout>& layout) = 0;
    // Lets the enabled effects of the program's features set their constants; once per draw, after
    // the renderer's own constants. Nothing by default.
    virtual void ApplyEffects(render::DrawState& drawState, render::RenderContext& context, GuiProgram& program)
    {
        (void)drawState;
        (void)context;
        (void)program;
    }
};

// The program manager's programs for types 15 and 16, built and finished on first use, with the
// effect registry applying the features' effects to each draw. Main thread.
class ManagerGuiProgramSource final : public GuiProgramSource {
public:
    // Both must outlive the source; registry may be null (no effects).
    ManagerGuiProgramSource(ShaderManager& manager, EffectRegistry* registry) : m_manager(manager), m_registry(registry)
    {
    }
    kor::shared_ptr<GuiProgram> GetProgram(std::uint32_t type, const FeatureMask& featureMask,
                                           const kor::shared_ptr<render::VertexLayout>& layout) override;
    void ApplyEffects(render::DrawState& drawState, render::RenderContext& context, GuiProgram& program) override;

private:
    ShaderManager& m_manager;
    EffectRegistry* m_registry;
};

// Builds the stage texts from the program type table with the device's capabilities and links
// them through the GL layer's program cache. Needs the probed render device; GL thread.
class TypeTableGuiProgramSource final : public GuiProgramSource {
public:
    // waitForBuilds: hand out only finished programs (tests that draw at once).
    explicit TypeTableGuiProgramSource(bool waitForBuilds = false) : m_waitForBuilds(waitForBuilds) {}
    kor::shared_ptr<GuiProgram> GetProgram(std::uint32_t type, const FeatureMask& featureMask,
                                           const kor::shared_ptr<render::VertexLayout>& layout) override;

private:
    bool m_waitForBuilds;
};

}  // namespace kor::graphics
