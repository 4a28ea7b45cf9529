/*
 * Links the effects to the GL layer: it finds uniform blocks, ties them to binding points, records
 * buffers and textures in a draw's pipeline state and sets plain uniforms. A block needs two steps
 * that use the same binding number: BindBlockToProgram for the program, then BindBufferIntoDraw
 * for a draw. Two process-wide function pointers can replace the GL binding call and receive its
 * errors.
 */
#include "graphics/shaders/effects/Effect.h"

#include "core/log/Logger.h"
#include "graphics/shaders/ShaderProgram.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/state/DrawState.h"

#include <GL/glew.h>

#include <atomic>
#include <cstdio>

namespace kor::graphics {
namespace {

// Null in either pointer selects the default behaviour. Users load the pointer once into a local,
// so the value tested is the value called.
std::atomic<UniformBlockBindFunction> g_bindBlock{nullptr};
std::atomic<UniformBlockErrorFunction> g_blockError{nullptr};

#ifndef NDEBUG
// A failed binding leaves the block on binding point 0, where it silently reads another block's
// buffer: debug and test builds say so at the call.
void CheckBindError(const char* block, std::uint32_t binding)
{
    // Reading the error also clears it, so a failure reported here does not show up again at a
    // later check.
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return;
    char text[160];
    std::snprintf(text, sizeof text, "glUniformBlockBinding: %s, %u: GL error 0x%04X", block, binding, error);
    core::Logger::Get().Write(text, kLogError);
    if (const UniformBlockErrorFunction report = g_blockError.load())
        report(block, binding, error);
}
#endif

}  // namespace

void SetUniformBlockBindFunction(UniformBlockBindFunction bind) { g_bindBlock.store(bind); }
void SetUniformBlockErrorFunction(UniformBlockErrorFunction report) { g_blockError.store(report); }

std::int32_t Effect::FindBlock(ShaderProgram& program, const render::HashedName& block)
{
    return program.gl.GetUniformBlockIndex(block);
}

bool Effect::BindBlockToProgram(ShaderProgram& program, const render::HashedName& block, std::uint32_t binding)
{
    const std::int32_t index = FindBlock(program, block);
    // A negative index means the program does not declare the block, which is a normal case and
    // not an error; no GL call is made for it.
    if (index < 0)
        return false;
    // An installed replacement takes the place of the GL call, so the error check is skipped too
    // and the result is true whatever it did.
    if (const UniformBlockBindFunction bind = g_bindBlock.load()) {
        bind(program.gl.GetGLProgram(), index, binding);
        return true;
    }
#ifndef NDEBUG
    // Errors raised before this call belong to someone else.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
#endif
    // The loop before this call empties the error queue so that CheckBindError sees only what this
    // call raised. Its limit of 32 reads keeps it from spinning forever if GL goes on reporting
    // errors.
    render::BindUniformBlock(program.gl.GetGLProgram(), index, binding);
#ifndef NDEBUG
    CheckBindError(block.text, binding);
#endif
    return true;
}

bool Effect::BindBufferIntoDraw(render::DrawState& drawState, ShaderProgram& program, const render::HashedName& block,
                                std::uint32_t binding, const render::BufferInterface_OGL* buffer)
{
    if (FindBlock(program, block) < 0)
        return false;
    // The slot in group 0 is the binding number itself, so it must equal the one given to
    // BindBlockToProgram, or the block reads whatever sits in its own slot.
    drawState.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(binding, buffer);
    return true;
}

void Effect::BindTextureIntoDraw(render::DrawState& drawState, ShaderProgram& program,
                                 const render::HashedName& sampler, std::int32_t unit, render::Texture_OGL* texture)
{
    // A unit of -1 is what a full BindingSlotTable answers; without this test the cast below would
    // turn it into 4294967295.
    if (texture == nullptr || unit < 0)
        return;
    drawState.GetPipelineState()->SetTexture(static_cast<std::uint32_t>(unit), texture,
                                             program.gl.GetUniformLocation(sampler));
}

bool Effect::DeviceHasUniformBuffers()
{
    // Null caps count as no uniform buffers. The answer is looked up on each call, not stored.
    const render::DeviceCaps* caps = render::Caps();
    return caps && caps->m_GLUniformBufferObject;
}

void Effect::SetFloat(ShaderProgram& program, const render::HashedName& name, float value)
{
    program.gl.SetUniformFloat(program.gl.GetUniformLocation(name), value);
}

void Effect::SetVec2(ShaderProgram& program, const render::HashedName& name, const float* values)
{
    program.gl.SetUniformVec2ByName(name, values);
}

void Effect::SetVec3(ShaderProgram& program, const render::HashedName& name, const float* values)
{
    program.gl.SetUniformVec3ByName(name, values);
}

void Effect::SetVec4(ShaderProgram& program, const render::HashedName& name, const float* values)
{
    // Callers pass the address of a vector's first component, so the four floats must lie next to
    // each other.
    program.gl.SetUniformVec4(program.gl.GetUniformLocation(name), values);
}

void Effect::SetMat4(ShaderProgram& program, const render::HashedName& name, const float* values)
{
    program.gl.SetUniformMatrix4Array(program.gl.GetUniformLocation(name), 1, values, 1);
}

void Effect::SetInt(ShaderProgram& program, const render::HashedName& name, std::int32_t value)
{
    program.gl.SetUniformIntByName(name, value);
}

}  // namespace kor::graphics
