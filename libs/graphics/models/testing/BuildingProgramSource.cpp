/*
 * Generates the vertex and fragment sources for the asked program type and feature mask, builds
 * them with the given vertex layout before returning, and keeps a handle to each program made.
 */
#include "graphics/models/testing/BuildingProgramSource.h"

#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderProgram.h"

#include <gtest/gtest.h>

#include <string>

namespace kor::graphics::testing {

PassProgramSource::ProgramHandle BuildingProgramSource::GetProgram(std::uint32_t programType, EffectRegistry*,
                                                                   const FeatureMask& mask,
                                                                   const render::VertexLayout& layout)
{
    // Counted before the null answer, so refused requests are included.
    ++asked;
    if (answerNull)
        return {};
    auto program = kor::MakeShared<ShaderProgram>(programType, mask, 0, 0);
    const ProgramTypeEntry* entry = FindProgramType(programType);
    const SourceContext sources = SourceContext::FromDevice();
    std::string vertex, fragment;
    entry->vertex->BuildSource(vertex, mask, 0, sources);
    entry->fragment->BuildSource(fragment, mask, 0, sources);
    // A failed expectation doesn't stop the function: the program is still recorded and returned.
    EXPECT_TRUE(BuildProgramWithLayout(program->gl, vertex, fragment, layout, 0));
    built.push_back(program);
    return program;
}

}  // namespace kor::graphics::testing
