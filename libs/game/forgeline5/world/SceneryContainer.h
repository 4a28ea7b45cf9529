#pragma once

#include "game/forgeline5/entities/Entity.h"

namespace kor::game {

// One cell of a square's scenery (kind 9): only its children are drawn. The square's load step
// creates and fills them. Main thread.
class SceneryContainer : public Entity {
public:
    SceneryContainer(graphics::SceneNode* node, shared_ptr<WorldServices> world)
        : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::SceneryContainer), -1)
    {
    }
    bool IsDrawable() const override { return false; }
};

}  // namespace kor::game
