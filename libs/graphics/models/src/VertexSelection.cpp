/*
 * Turns a triangle index list over a large vertex table into the list of distinct vertices it
 * uses, in order of first use, and a 16-bit local index for each corner. Both public functions run
 * the same template, one for unsigned 16-bit and one for signed 32-bit indices. The list is
 * checked as a whole before anything is built, so a refused list leaves the selection untouched
 * and the local indices empty.
 */
#include "graphics/models/VertexSelection.h"

#include "core/util/FixedVector.h"

#include <algorithm>
#include <type_traits>

namespace kor::graphics {
namespace {

// Divisible by 3, and small enough that the number of distinct vertices always fits the 16-bit
// counter.
constexpr std::size_t kMaxPrimitiveIndices = 65535;

template <class Index>
bool IsInTable(Index v, std::uint64_t vertexCount)
{
    if constexpr (std::is_signed_v<Index>) {
        if (v < 0)
            return false;
    }
    return static_cast<std::uint64_t>(v) < vertexCount;
}

template <class Index>
bool SelectFromIndexList(Int32Array& selection, std::vector<std::uint16_t>& localIndices,
                         std::span<const Index> indices, std::uint64_t vertexCount)
{
    const std::size_t n = indices.size();
    // The selection must come in empty; a filled one is refused just like a bad index.
    const bool wellFormed = n % 3 == 0 && n <= kMaxPrimitiveIndices && selection.IsEmpty() &&
                            std::all_of(indices.begin(), indices.end(),
                                        [vertexCount](Index v) { return IsInTable(v, vertexCount); });
    if (!wellFormed) {
        localIndices.clear();
        return false;
    }
    localIndices.assign(n, 0);
    if (n == 0)
        return true;

    const Index highest = *std::max_element(indices.begin(), indices.end());
    util::FixedVector<std::int32_t, 500> lookup;
    // One slot for each vertex number up to the highest used; -1 marks a vertex not met yet.
    lookup.resize(static_cast<std::size_t>(highest) + 1, -1);
    util::FixedVector<std::int32_t, 500> inProgress;
    inProgress.ResizeUninitialised(n);

    std::uint16_t used = 0;
    // Corners 7, 9, 7 give local indices 0, 1, 0 and the selection 7, 9.
    for (std::size_t j = 0; j < n; ++j) {
        const auto v = static_cast<std::size_t>(indices[j]);
        if (lookup[v] == -1) {
            localIndices[j] = used;
            inProgress[used] = static_cast<std::int32_t>(v);
            lookup[v] = used;
            ++used;
        } else {
            localIndices[j] = static_cast<std::uint16_t>(lookup[v]);
        }
    }
    selection.SetSize(used);
    std::copy_n(inProgress.data(), used, selection.Data());
    return true;
}

}  // namespace

bool SelectPrimitiveVertices(Int32Array& selection, std::vector<std::uint16_t>& localIndices,
                             std::span<const std::uint16_t> indices, std::uint64_t vertexCount)
{
    return SelectFromIndexList(selection, localIndices, indices, vertexCount);
}

bool SelectPrimitiveVertices32(Int32Array& selection, std::vector<std::uint16_t>& localIndices,
                               std::span<const std::int32_t> indices, std::uint64_t vertexCount)
{
    return SelectFromIndexList(selection, localIndices, indices, vertexCount);
}

}  // namespace kor::graphics
