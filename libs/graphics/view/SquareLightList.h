#pragma once

#include "core/SharedPtr.h"
#include "graphics/lighting/PointLight.h"

#include <array>
#include <vector>

namespace kor::graphics {

// The point lights of one map square (64 x 64 tiles of 512 fine units, origin at 0) and whether the
// list changed since its owner last looked. Main thread.
class SquareLightList {
public:
    // Neighbour order: 0 north (+z), 1 north-east, 2 east (+x), 3 south-east, 4 south, 5 south-west,
    // 6 west, 7 north-west.
    static constexpr int kNeighbours = 8;

    // Empties the eight neighbour lists (out[i]: whether list i held any light), keeps of this list
    // the lights whose footprint has a set cell on one of the square's tiles (each light once, in
    // order) and adds every kept light whose tile box leaves the square to each neighbour one of its
    // set cells lies in (once each), setting out[i] and that neighbour's changed flag. A null
    // neighbour takes nothing.
    void Distribute(const std::array<SquareLightList*, kNeighbours>& neighbours, std::array<bool, kNeighbours>& out);

    std::vector<shared_ptr<PointLight>> m_lights;
    bool m_changed = false;
};

}  // namespace kor::graphics
