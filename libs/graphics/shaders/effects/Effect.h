#pragma once

#include "hal/render/shaders/HashedName.h"

#include <cstdint>

namespace kor::render {
class BufferInterface_OGL;
class DrawState;
class RenderContext;
class Texture_OGL;
}  // namespace kor::render

namespace kor::graphics {

class ShaderProgram;

// The GL call that points a program's uniform block at a binding point. Tests count calls by
// installing their own; null restores render::BindUniformBlock. Main thread, set before use.
using UniformBlockBindFunction = void (*)(std::uint32_t program, std::int32_t blockIndex, std::uint32_t binding);
void SetUniformBlockBindFunction(UniformBlockBindFunction bind);

// Told of a GL error raised by the block binding (debug and test builds check after each binding
// made through GL). Tests install one that fails them; null only logs. Main thread.
using UniformBlockErrorFunction = void (*)(const char* block, std::uint32_t binding, std::uint32_t error);
void SetUniformBlockErrorFunction(UniformBlockErrorFunction report);

// One shader feature's constants: whether the device can run it, its GPU resources, its per-frame
// update and what it binds into programs and draws. The operations keep their order; the unnamed
// ones are hooks no effect fills. Main thread only.
class Effect {
public:
    virtual ~Effect() = default;
    // First switch-on, after CanEnable: Setup's answer.
    virtual bool Initialise() { return Setup(); }
    virtual void Hook2() {}
    virtual void Hook3() {}
    virtual bool CanEnable() { return true; }
    virtual void Hook5() {}
    // Per draw, for a program that has the feature.
    virtual void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program)
    {
        (void)drawState;
        (void)context;
        (void)program;
    }
    // Once per program, when it becomes ready (with uniform buffers only).
    virtual void BindUniformBlock(ShaderProgram& program) { (void)program; }
    virtual void BindProgramHook(ShaderProgram& program) { (void)program; }
    virtual bool Setup() { return true; }
    virtual void ReleaseBuffers() {}
    // Once per frame at the frame-state reset, and at the frame start.
    virtual void Age() {}
    virtual void Update() {}
    virtual void Hook13() {}
    // level -1 means off; false refuses the level.
    virtual bool OnQualityChanged(std::int32_t level)
    {
        (void)level;
        return true;
    }

    // The quality level last handed over by the registry (-1 until the first change).
    std::int32_t GetQualityLevel() const { return m_qualityLevel; }
    void SetQualityLevel(std::int32_t level) { m_qualityLevel = level; }

    // Shared by the effects and their constant blocks.
    // The program's index of block, cached by the GL layer; -1 when the program lacks it.
    static std::int32_t FindBlock(ShaderProgram& program, const render::HashedName& block);
    // Points the program's block at binding when the program declares it. True when it did.
    static bool BindBlockToProgram(ShaderProgram& program, const render::HashedName& block, std::uint32_t binding);
    // Binds buffer at binding into the draw only when the program declares the block (binding
    // points are shared between blocks of different programs); the draw state gets an owned
    // pipeline state when it has none. True when it bound.
    static bool BindBufferIntoDraw(render::DrawState& drawState, ShaderProgram& program,
                                   const render::HashedName& block, std::uint32_t binding,
                                   const render::BufferInterface_OGL* buffer);
    // Binds texture at unit to the program's sampler in the draw's pipeline state. Nothing for a
    // null texture or a negative unit.
    static void BindTextureIntoDraw(render::DrawState& drawState, ShaderProgram& program,
                                    const render::HashedName& sampler, std::int32_t unit, render::Texture_OGL* texture);
    // Whether the device takes uniform blocks now (effects set plain uniforms otherwise).
    static bool DeviceHasUniformBuffers();
    // Plain-uniform setters for the path without uniform buffers; a name the program lacks is skipped.
    static void SetFloat(ShaderProgram& program, const render::HashedName& name, float value);
    static void SetVec2(ShaderProgram& program, const render::HashedName& name, const float* values);
    static void SetVec3(ShaderProgram& program, const render::HashedName& name, const float* values);
    static void SetVec4(ShaderProgram& program, const render::HashedName& name, const float* values);
    static void SetMat4(ShaderProgram& program, const render::HashedName& name, const float* values);
    static void SetInt(ShaderProgram& program, const render::HashedName& name, std::int32_t value);

private:
    std::int32_t m_qualityLevel = -1;
};

// The slot of a feature without constants: every operation is the interface's own.
class PlaceholderEffect final : public Effect {};

}  // namespace kor::graphics
