#pragma once

#include "graphics/models/PassProgramSet.h"

#include <vector>

namespace kor::graphics::testing {

// The programs' stored sources built at once on the calling thread for what is asked (null while
// answerNull is set), for drawing tests on the real renderer. A failed build fails the test.
class BuildingProgramSource final : public PassProgramSource {
public:
    ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry*, const FeatureMask& mask,
                             const render::VertexLayout& layout) override;

    int asked = 0;
    bool answerNull = false;
    std::vector<ProgramHandle> built;
};

}  // namespace kor::graphics::testing
