#pragma once

#include "core/math/AABB.h"

#include <cstdint>
#include <span>

namespace kor::graphics {
class SceneNode;
struct Renderer;
}  // namespace kor::graphics

namespace kor::game {

class MapSquare;

// The recursive walks of the scene graph that hand an operation to every node's owner, depth first
// in child order, and the per-square callbacks of the world's square walks. Main thread.
namespace SceneWalk {

// Empties the draw list of the node's owner, then of every node below it.
void ClearDrawLists(graphics::SceneNode* node);

// What the model preparation hands every owner: the world's renderer and the tick.
struct PrepareContext {
    graphics::Renderer* renderer = nullptr;
    std::uint32_t now = 0;
};

// Prepares the model of the node's owner (with the node's world transform), then of every node below.
void PrepareModels(graphics::SceneNode* node, const PrepareContext& context);

}  // namespace SceneWalk

// Relights the square's lights (SquareLightSet::Relight) when its node's world box touches one of
// the boxes (closed intervals on all three axes); the remaining boxes are not tested. Whether it
// touched one.
bool RelightSquareUnderBoxes(MapSquare& square, std::span<const math::AABB> boxes);

}  // namespace kor::game
