#pragma once

#include "core/ObjectPool.h"
#include "core/math/Vector.h"
#include "game/forgeline5/config/PlayerAppearance.h"
#include "game/forgeline5/entities/NpcList.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The world objects the update messages make and drop at a high rate come from pools of their own
// (NPCs and players: the client's pools of its own kinds; spot animations: SpotAnimEntity.h). Here:
// the attachment holders of NPCs and players, the players' appearance builders, and the distance
// ordering the NPC list's tick uses.
namespace kor::game {

// An empty attachment holder from its pool; null only when the pool can take no slot.
AttachmentSlots* CreateAttachmentSlots();
// Empties the holder (its attachments go) and gives its slot back; null is harmless.
void DestroyAttachmentSlots(AttachmentSlots* slots);
// A new holder owned by a handle that gives it back to the pool.
AttachmentSlotsHandle MakeAttachmentSlots();

// A player's appearance builder from its pool; empty only when the pool can take no slot.
shared_ptr<PlayerAppearance> MakeAppearanceBuilder(AppearanceSources& sources);

// Orders indexes by ascending distance between each index's position and from; an index whose
// position is unknown (no NPC, no entity) counts as the largest float, so it ends up last (the NPC
// ordering of EntityOrderings.h).
void OrderNearestFirst(std::vector<std::int32_t>& indexes,
                       const std::function<std::optional<math::Vector3>(std::int32_t)>& positionOf,
                       const math::Vector3& from);

}  // namespace kor::game

// An entity gets a holder with its first attachment block and keeps it until a block with count 0.
KOR_OBJECT_POOL_TRAITS(kor::game::AttachmentSlots, 20, false);
// A player's appearance builder comes with its appearance block and goes with its player.
KOR_OBJECT_POOL_TRAITS(kor::game::PlayerAppearance, 32, true);
