/*
 * Queues changes to world locations until their container can take them, and remembers the applied
 * ones so they can be put back. Add fills the pending list, Apply moves what it can from there
 * into the world and on into the kept list, and Refresh replays kept changes in areas the world
 * reports as changed. Both lists are matched by a key built from level, tile, shape class and
 * corner flag. The region area bounds what is kept, and also how long a blocked change may wait.
 */
#include "game/forgeline5/entities/manager/LocationChangeQueue.h"

#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/World.h"

#include <algorithm>

namespace kor::game {

// Kind 7 grows the area to the union of old and new: 0..104 joined with x 64 and size 104 becomes
// 0..168. Bounds that are all 0 count as unset and are replaced, as they are for other kinds.
void RegionArea::Update(std::int32_t x, std::int32_t z, std::int32_t size)
{
    if (regionKind == 7 && (xMin != 0 || xMax != 0 || zMin != 0 || zMax != 0)) {
        xMin = std::min(xMin, x);
        zMin = std::min(zMin, z);
        xMax = std::max(xMax, x + size);
        zMax = std::max(zMax, z + size);
        return;
    }
    xMin = x;
    xMax = x + size;
    zMin = z;
    zMax = z + size;
}

KeptChangeKey KeptChangeKey::Of(const SceneryPlacement& placement)
{
    return {ShapeClass(placement.shape), placement.level, placement.tileX, placement.tileZ,
            static_cast<std::uint8_t>(IsCornerShape(placement.shape) ? 1 : 0)};
}

// Lays out z in bits 0-13, x in 14-27, level in 28-29, shape class in 30-31, and sets bit 32 for
// non-corner shapes. Level 1, x 2, z 5 contribute 268435456 + 32768 + 5. The masks keep a large or
// negative value from spilling into the neighbouring field.
std::uint64_t KeptChangeKey::Pack() const
{
    return (static_cast<std::uint64_t>(tileZ) & 0x3fff) | (static_cast<std::uint64_t>(tileX) & 0x3fff) << 14 |
           (static_cast<std::uint64_t>(level) & 3) << 28 | (static_cast<std::uint64_t>(shapeClass) & 3) << 30 |
           static_cast<std::uint64_t>(corner ? 0 : 1) << 32;
}

// Compares field by field, with no masking as in Pack. The x tiles are compared as unsigned, so a
// negative x sorts after the positive ones.
bool KeptChangeKey::operator<(const KeptChangeKey& other) const
{
    if (shapeClass != other.shapeClass)
        return shapeClass < other.shapeClass;
    if (corner != other.corner)
        return corner < other.corner;
    if (level != other.level)
        return level < other.level;
    if (tileX != other.tileX)
        return static_cast<std::uint32_t>(tileX) < static_cast<std::uint32_t>(other.tileX);
    return tileZ < other.tileZ;
}

std::uint64_t LocationKey(const SceneryPlacement& placement) { return KeptChangeKey::Of(placement).Pack(); }

LocationChangeQueue::LocationChangeQueue(std::int32_t originX, std::int32_t originZ, std::int32_t size)
{
    m_area.Update(originX, originZ, size);
    m_pending.reserve(256);
}

LocationChangeQueue::~LocationChangeQueue()
{
    m_pending.clear();
    m_kept.clear();
}

// Only kept changes are pruned here. Pending ones outside the new area go at the next Apply, if
// they still cannot be applied.
void LocationChangeQueue::SetArea(std::int32_t originX, std::int32_t originZ, std::int32_t size)
{
    m_area.Update(originX, originZ, size);
    if (m_area.KeepsEverything())
        return;
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (m_area.Contains(it->first.tileX, it->first.tileZ)) {
            ++it;
            continue;
        }
        // The change's load slot is let go with it.
        it->second->held.Reset();
        it = m_kept.erase(it);
    }
}

// Pending changes stay queued.
void LocationChangeQueue::Clear() { m_kept.clear(); }

void LocationChangeQueue::Add(shared_ptr<LocationChange> change)
{
    if (!change)
        return;
    // A change of kind 4 supersedes queued ones of kind 2 at the same location, which would
    // otherwise be applied first.
    if (change->kind == 4) {
        const std::uint64_t key = LocationKey(*change);
        std::erase_if(m_pending, [&](const shared_ptr<LocationChange>& pending) {
            return pending->kind == 2 && LocationKey(*pending) == key;
        });
    }
    m_pending.push_back(std::move(change));
}

void LocationChangeQueue::RemoveAt(const LocationChange& change)
{
    const std::uint64_t key = LocationKey(change);
    std::erase_if(m_kept, [&](const auto& entry) { return entry.first.Pack() == key; });
    std::erase_if(m_pending, [&](const shared_ptr<LocationChange>& pending) { return LocationKey(*pending) == key; });
}

// The box is half-open: x 64 with size 8 covers tiles 64 to 71. Both lists are cleared of it, so
// nothing in the box is applied or replayed later.
void LocationChangeQueue::DropInBox(std::int32_t level, std::int32_t x, std::int32_t z, std::int32_t size)
{
    const auto inside = [&](std::int32_t changeLevel, std::int32_t tileX, std::int32_t tileZ) {
        return changeLevel == level && tileX >= x && tileX < x + size && tileZ >= z && tileZ < z + size;
    };
    std::erase_if(m_kept, [&](auto& entry) {
        if (!inside(entry.first.level, entry.first.tileX, entry.first.tileZ))
            return false;
        entry.second->held.Reset();
        return true;
    });
    std::erase_if(m_pending, [&](const shared_ptr<LocationChange>& pending) {
        return inside(pending->level, pending->tileX, pending->tileZ);
    });
}

// Load state 0 admits any change. Otherwise an empty location takes kinds 2 and 4 alone, and an
// occupied one takes kind 3 at once and other kinds when the present entity has loaded. Animations
// wait for state 0.
bool LocationChangeQueue::CanApply(SceneryContainer& container, const LocationChange& change) const
{
    if (container.GetTargetLoadState() == 0)
        return true;
    if (change.kind == LocationChange::kAnimate)
        return false;
    const SceneryEntity* present = container.FindAtLocation(change, false);
    if (!present) {
        if (change.kind != 2 && change.kind != 4)
            return false;
        // A queued kind 3 that collides with this change holds it back, wherever the two stand in
        // the queue.
        for (const shared_ptr<LocationChange>& pending : m_pending)
            if (pending->kind == 3 && PlacementsCollide(*pending, change))
                return false;
        return ShapeClass(change.shape) != 1;
    }
    return change.kind == 3 || present->IsLoadReady();
}

SceneryContainer* LocationChangeQueue::FindContainer(World& world, const SceneryPlacement& change)
{
    // Checked before the shift, since a negative tile would give a negative square index.
    if (change.tileX < 0 || change.tileZ < 0)
        return nullptr;
    // Squares are 64 tiles wide: tile 3210 is square 50, cell 10.
    SquareSlot& slot = world.GetSquareSlot(change.tileX >> 6, change.tileZ >> 6);
    if (!slot.square)
        return nullptr;
    return slot.square->GetSceneryCell(change.tileX & 63, change.tileZ & 63)->get();
}

// An existing entry is not overwritten, because emplace leaves it alone. That is why Apply erases
// the key before it calls this.
void LocationChangeQueue::Keep(const KeptChangeKey& key, const shared_ptr<LocationChange>& change)
{
    if (!m_area.flag && m_kept.count(key))
        return;
    if (!m_area.KeepsEverything() && !m_area.Contains(key.tileX, key.tileZ))
        return;
    m_kept.emplace(key, change);
}

// Changes are tried in queue order, but a blocked one does not hold up those behind it. The index
// moves on only past a change that stays, since an erase brings the next one to the same place.
void LocationChangeQueue::Apply(World* world)
{
    if (!world)
        return;
    for (std::size_t i = 0; i < m_pending.size();) {
        const shared_ptr<LocationChange> change = m_pending[i];
        SceneryContainer* container = FindContainer(*world, *change);
        if (container && CanApply(*container, *change)) {
            if (change->kind == LocationChange::kAnimate) {
                change->Apply(*container);
            } else if (change->kind >= 2 && change->kind <= 4) {
                bool same = false;
                if (!change->preResolved) {
                    const SceneryEntity* present = container->FindAtLocation(*change, false);
                    // For id -1 the id alone decides; for other ids rotation and shape must match
                    // too. Pre-resolved changes skip this comparison and are applied.
                    same = present && present->GetDefinitionId() == change->locationId &&
                           (change->locationId == -1 ||
                            (present->GetRotation() == change->rotation && present->GetShape() == change->shape));
                }
                const KeptChangeKey key = KeptChangeKey::Of(*change);
                // Dropped even when the object is already there, so that Refresh cannot replay an
                // older change over it.
                m_kept.erase(key);
                if (same) {
                    // The location already shows the object: batched instances and added
                    // objects there follow it.
                    container->FindInGroups(*change);
                    container->RemoveAddedAt(*change);
                } else {
                    change->Apply(*container);
                    // The change has just been applied, so Refresh need not repeat it until its
                    // area changes.
                    change->dirty = false;
                    Keep(key, change);
                }
            }
            // A kind that neither branch handles also arrives here and leaves the queue without
            // effect.
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A blocked change outside the area is given up; inside, it is tried again on the next
        // call.
        if (!m_area.KeepsEverything() && !m_area.Contains(change->tileX, change->tileZ)) {
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

// Works in two passes, marking first and applying second, so a change covered by several areas is
// applied once.
void LocationChangeQueue::Refresh(World* world)
{
    if (m_kept.empty() || !world)
        return;
    for (const ChangedArea& area : world->GetChangedAreas()) {
        for (auto& [key, change] : m_kept) {
            // Both ends are included: first tile 64 with extent 8 covers 64 to 72.
            if (key.tileX >= area.firstTileX && key.tileX <= area.firstTileX + area.extentX &&
                key.tileZ >= area.firstTileZ && key.tileZ <= area.firstTileZ + area.extentZ)
                change->dirty = true;
        }
    }
    for (auto& [key, change] : m_kept) {
        if (!change->dirty)
            continue;
        // Cleared first and set again only if the container is still loading. A change without a
        // container waits until a changed area marks it again.
        change->dirty = false;
        SceneryContainer* container = FindContainer(*world, *change);
        if (!container)
            continue;
        if (CanApply(*container, *change))
            change->Apply(*container);
        else if (!container->IsLoadReady())
            change->dirty = true;
    }
}

}  // namespace kor::game
