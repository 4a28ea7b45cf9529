#pragma once

#include "core/io/FixedArray.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kor::graphics {

// Turns a primitive's triangle list over a vertex table into the vertices it uses, in order of
// first use (the selection: their table numbers), and the list rewritten with their positions in
// the selection (16-bit local indices, whatever the size of the table).
//
// The list is content and is checked first: a length that is not a whole number of triangles or
// above 65,535, or an index outside 0 .. vertexCount - 1, refuses the primitive (false, both
// outputs left empty). The selection must be empty on entry.
bool SelectPrimitiveVertices(Int32Array& selection, std::vector<std::uint16_t>& localIndices,
                             std::span<const std::uint16_t> indices, std::uint64_t vertexCount);
bool SelectPrimitiveVertices32(Int32Array& selection, std::vector<std::uint16_t>& localIndices,
                               std::span<const std::int32_t> indices, std::uint64_t vertexCount);

}  // namespace kor::graphics
