#include "graphics/shaders/effects/Effect.h"

#include "graphics/shaders/ShaderProgram.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/state/DrawState.h"

#include <atomic>

namespace kor::graphics {
namespace {

std::atomic<UniformBlockBindFunction> g_bindBlock{nullptr};

}  // namespace

void SetUniformBlockBindFunction(UniformBlockBindFunction bind) { g_bindBlock.store(bind); }

std::int32_t Effect::FindBlock(ShaderProgram& program, const render::HashedName& block)
{
    return program.gl.GetUniformBlockIndex(block);
}

bool Effect::BindBlockToProgram(ShaderProgram& program, const render::HashedName& block, std::uint32_t binding)
{
    const std::int32_t index = FindBlock(program, block);
    if (index < 0)
        return false;
    const UniformBlockBindFunction bind = g_bindBlock.load();
    (bind ? bind : &render::BindUniformBlock)(program.gl.GetGLProgram(), index, binding);
    return true;
}

bool Effect::BindBufferIntoDraw(render::DrawState& drawState, ShaderProgram& program, const render::HashedName& block,
                                std::uint32_t binding, const render::BufferInterface_OGL* buffer)
{
    if (FindBlock(program, block) < 0)
        return false;
    drawState.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(binding, buffer);
    return true;
}

}  // namespace kor::graphics
