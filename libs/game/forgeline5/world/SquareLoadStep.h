#pragma once

#include "core/SharedPtr.h"
#include "core/math/Vector.h"

#include <cstdint>

namespace kor::game {

class MapSquare;
class SquareChunkTable;

// What the world hands a square's load step on every request pass.
struct SquareUpdateArgs {
    math::Vector3 focus;
    std::uint8_t edgeBits = 0;
    std::uint32_t priority = 0;
    bool lastTickOfFrame = false;
    // The world's map-set kind is 6 or 7.
    bool instancedMapSet = false;
    bool squareLoadOption = true;
};

// The square load step: builds a square toward its target load state, unloads it and reloads it
// after a chunk-map change. The world calls it on the main thread.
class SquareLoadStep {
public:
    virtual ~SquareLoadStep() = default;
    // Non-zero while the square still works toward its target; 0 once built at the target (the
    // step then sets the square's load state to the target).
    virtual std::int32_t Update(MapSquare& square, const SquareUpdateArgs& args) = 0;
    virtual void Unload(MapSquare& square) = 0;
    // mode 0: reload the chunks that changed.
    virtual void OnChunkMapChanged(MapSquare& square, const shared_ptr<SquareChunkTable>& table,
                                   std::int32_t mode) = 0;
};

}  // namespace kor::game
