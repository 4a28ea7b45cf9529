/*
 * Resolves a material's program by feature mask and polls it once per call.
 */
#include "graphics/view/ProgramSlot.h"

namespace kor::graphics {

void ProgramSlot::Update(EffectRegistry* registry, ProgramBinder* owner, ShaderManager& shaders,
                         std::uint32_t programType, const render::VertexLayout& layout, std::uint8_t buildTag,
                         std::uint8_t acceptance)
{
    // Only the mask is compared; another layout or buildTag alone keeps the held program.
    if (!m_program || !(m_program->mask == m_requested))
        m_program = shaders.GetProgram(programType, registry, m_requested, layout, acceptance, buildTag);
    if (m_program)
        m_program->Poll(registry, owner);
}

}  // namespace kor::graphics
