/*
 * Builds attachment holders inside pool slots and destroys them there, takes appearance builders
 * from a second pool as shared pointers, and hands distance ordering on to the NPC sort. A holder
 * made here must go back through its handle or the matching destroy call, never through delete.
 */
#include "game/forgeline5/entities/pools/WorldObjectPools.h"

#include "game/forgeline5/entities/EntityOrderings.h"

#include <algorithm>
#include <new>
#include <utility>

namespace kor::game {

AttachmentSlots* CreateAttachmentSlots()
{
    void* slot = ObjectPool<AttachmentSlots>::GetBlockList().TakeSlot();
    return slot ? ::new (slot) AttachmentSlots() : nullptr;
}

void DestroyAttachmentSlots(AttachmentSlots* slots)
{
    if (!slots)
        return;
    // The destructor must finish before the slot is returned, since the pool may then hand it out
    // again.
    slots->~AttachmentSlots();
    ObjectPool<AttachmentSlots>::GetBlockList().ReturnSlot(slots);
}

void AttachmentSlotsDeleter::operator()(AttachmentSlots* slots) const noexcept { DestroyAttachmentSlots(slots); }

AttachmentSlotsHandle MakeAttachmentSlots() { return AttachmentSlotsHandle(CreateAttachmentSlots()); }

shared_ptr<PlayerAppearance> MakeAppearanceBuilder(AppearanceSources& sources)
{
    return ObjectPool<PlayerAppearance>::MakeShared(sources);
}

void OrderNearestFirst(std::vector<std::int32_t>& indexes,
                       const std::function<std::optional<math::Vector3>(std::int32_t)>& positionOf,
                       const math::Vector3& from)
{
    SortNpcsByDistance(indexes, from, positionOf);
}

}  // namespace kor::game
