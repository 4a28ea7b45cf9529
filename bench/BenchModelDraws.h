/*
 * Gives model drawing benchmarks a program source and a cube to draw. The source generates the
 * vertex and fragment text from a program type's entry and builds them for the vertex layout it is
 * asked for. The cube is filled in as a decoded record and then written out as bytes, the form a
 * record decoder takes. The two halves share no state.
 */
#pragma once

#include "graphics/models/ModelRecordDecoder.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/models/testing/ModelRecordWriter.h"
#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderProgram.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::bench {

// The model program built at once for what the painter asks.
class BenchModelProgramSource final : public graphics::PassProgramSource {
public:
    ProgramHandle GetProgram(std::uint32_t programType, graphics::EffectRegistry*, const graphics::FeatureMask& mask,
                             const render::VertexLayout& layout) override
    {
        // Nothing is kept between calls: asking twice for the same type and mask builds two
        // programs.
        auto program = kor::MakeShared<graphics::ShaderProgram>(programType, mask, 0, 0);
        const graphics::ProgramTypeEntry* entry = graphics::FindProgramType(programType);
        const graphics::SourceContext sources = graphics::SourceContext::FromDevice();
        std::string vertex, fragment;
        entry->vertex->BuildSource(vertex, mask, 0, sources);
        entry->fragment->BuildSource(fragment, mask, 0, sources);
        if (!graphics::BuildProgramWithLayout(program->gl, vertex, fragment, layout, 0))
            return {};
        return program;
    }
};

// The record of a cube of the given half size: 24 vertices, 36 indices.
inline std::vector<std::uint8_t> CubeModelRecord(std::int16_t s)
{
    graphics::DecodedModelRecord record;
    record.header.version = 5;
    record.blocks.emplace_back();
    graphics::RecordPrimitive primitive;
    const std::int16_t n = static_cast<std::int16_t>(-s);
    // Each row runs counter-clockwise seen from outside, in the order +z, -z, +y, -y, +x, -x;
    // reversing a row would turn that face inside out.
    const std::int16_t corners[6][4][3] = {
        {{n, n, s}, {s, n, s}, {s, s, s}, {n, s, s}},     {{n, n, n}, {n, s, n}, {s, s, n}, {s, n, n}},
        {{n, s, n}, {n, s, s}, {s, s, s}, {s, s, n}},     {{n, n, n}, {s, n, n}, {s, n, s}, {n, n, s}},
        {{s, n, n}, {s, s, n}, {s, s, s}, {s, n, s}},     {{n, n, n}, {n, n, s}, {n, s, s}, {n, s, n}},
    };
    for (std::uint32_t face = 0; face < 6; ++face) {
        for (const auto& corner : corners[face]) {
            graphics::RecordVertex v;
            for (int axis = 0; axis < 3; ++axis)
                v.position[axis] = corner[axis];
            v.alpha = 255;
            record.blocks[0].vertices.push_back(v);
        }
        // Two triangles split the face along its first and third corners. Faces share no vertices,
        // so face 2 gives 8, 9, 10, 8, 10, 11.
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            primitive.indices.push_back(face * 4 + i);
    }
    record.primitives.push_back(primitive);
    return graphics::testing::ModelRecordWriter::Write(record);
}

}  // namespace kor::bench
