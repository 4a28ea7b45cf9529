// Buffer checks of the render context's validating apply.
#include "hal/render/RenderContext.h"

#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

namespace kor::render {

// Null input, null pipeline and null buffer slots pass; only what is actually bound can fail.
// Uniform and storage bindings need a nonzero GL name besides being usable, while vertex and index
// buffers are checked for usability alone. The first failing buffer ends the search.
bool RenderContext::AreBuffersUsable(const VertexInputState* input, const PipelineState* pipeline)
{
    if (input) {
        for (const BufferInterface_OGL* buffer : input->m_vertexBuffers) {
            if (buffer && !IsResourceUsable(buffer))
                return false;
        }
        if (input->m_indexBuffer && !IsResourceUsable(input->m_indexBuffer))
            return false;
    }
    if (pipeline) {
        for (const BindingGroup& group : pipeline->m_bindingGroups) {
            for (const UniformBufferBinding& binding : group.uniformBuffers) {
                if (binding.buffer && (!IsResourceUsable(binding.buffer) || binding.buffer->GetGLName() == 0))
                    return false;
            }
            for (const UniformBufferBinding& binding : group.storageBuffers) {
                if (binding.buffer && (!IsResourceUsable(binding.buffer) || binding.buffer->GetGLName() == 0))
                    return false;
            }
        }
    }
    return true;
}

// Same rule as for the uniform buffers of a draw: unset bindings are skipped and an empty list
// passes. A buffer that is usable but has GL name 0 still fails.
bool RenderContext::AreBuffersUsable(const ComputeState& state)
{
    for (const UniformBufferBinding& binding : state.m_uniformBuffers) {
        if (binding.buffer && (!IsResourceUsable(binding.buffer) || binding.buffer->GetGLName() == 0))
            return false;
    }
    return true;
}

}  // namespace kor::render
