#include "game/forgeline5/entities/pools/WorldObjectPools.h"

#include <algorithm>
#include <cfloat>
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
    std::vector<std::pair<float, std::int32_t>> keyed;
    keyed.reserve(indexes.size());
    for (std::int32_t index : indexes) {
        float distance = FLT_MAX;
        if (const std::optional<math::Vector3> at = positionOf(index)) {
            const float dx = at->x - from.x, dy = at->y - from.y, dz = at->z - from.z;
            distance = dx * dx + dy * dy + dz * dz;
        }
        keyed.emplace_back(distance, index);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        indexes[i] = keyed[i].second;
}

}  // namespace kor::game
