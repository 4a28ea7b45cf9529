#pragma once

#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/ShaderManager.h"

#include <cstdint>

namespace kor::render {
class VertexLayout;
}

namespace kor::graphics {

class EffectRegistry;
class ProgramBinder;

// One program a material draws with, chosen by feature mask: the features it may use, the mask
// last asked for and the program it got. The owner writes the frame's mask narrowed to the
// allowed features into m_requested before each Update. Main thread.
class ProgramSlot {
public:
    // Fetches a program only when none is held or the held one was built for another mask, then
    // polls the held program (which moves an asynchronous build on and binds the effects' blocks
    // once it is ready).
    void Update(EffectRegistry* registry, ProgramBinder* owner, ShaderManager& shaders, std::uint32_t programType,
                const render::VertexLayout& layout, std::uint8_t buildTag, std::uint8_t acceptance);

    FeatureMask m_allowed;
    FeatureMask m_requested;
    ShaderManager::ProgramHandle m_program;
};

}  // namespace kor::graphics
