/*
 * Keeps the items lying on each tile as one pile per tile and draws up to three of them. Adding,
 * removing or sorting entries rebuilds the pile's draw list; the tick's Refresh then builds models
 * and copies, and PrepareModel places the copies on the ground and lists them for preparation,
 * after which they can be drawn or picked. A height of -1 stands for unknown throughout and makes
 * a later call try again. GroundItemMap owns the piles by tile and limits them to an area, and
 * ClientGroundItemMap adds searches whose queued results last until the next tick.
 */
#include "game/forgeline5/entities/GroundItems.h"

#include "core/math/GlobalRandom.h"
#include "game/forgeline5/entities/EntityOrderings.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kor::game {

using graphics::SceneNode;

namespace {

constexpr std::uint16_t kNodeKindBit = 0x80;
constexpr std::int32_t kRaisedHeight = 2;
constexpr std::int32_t kBareGround = 0;
// Half of a tile's 512 units.
constexpr std::int32_t kTileCentre = 256;
constexpr float kLift = 15.0f;
constexpr std::size_t kEntryRoom = 64;
// Piles take the request category's outline, as locations without one of their own do.
constexpr std::int32_t kPileHighlightCategory = 5;

// new row i = sum over j of R[i][j] x old row j, for the three axis rows.
void PreRotateY(math::Matrix4& m, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float r[3][3] = {{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}};
    // Rows 0 and 2 are each built from both old rows, so the source has to be a copy.
    math::Matrix4 old = m;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            m.m[i][k] = r[i][0] * old.m[0][k] + r[i][1] * old.m[1][k] + r[i][2] * old.m[2][k];
}

// One step of the program-wide generator as a value in [0, 1).
float NextUnit() { return static_cast<float>(math::GlobalRandom::Next()) / 1073741824.0f; }

}  // namespace

std::int64_t GroundItemWorth(const GroundItemInfo& info, std::uint32_t quantity)
{
    if (info.stackMode != 1)
        return info.value;
    // The stored quantity is one less than the number counted: value 5 with quantity 9 is worth
    // 50. The largest quantity wraps to a factor of 0 and so is worth 0.
    const std::uint32_t factor = quantity + 1u;  // wraps in 32 bits as the stack count does
    // A 64-bit value times a 32-bit factor can exceed 64 bits, so the product is taken in 128 bits
    // and then limited to the result's range.
    const __int128 product = static_cast<__int128>(info.value) * factor;
    constexpr __int128 kMax = std::numeric_limits<std::int64_t>::max();
    constexpr __int128 kMin = std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::clamp(product, kMin, kMax));
}

math::Matrix4 GroundItemPile::Entry::ZeroMatrix()
{
    math::Matrix4 zero;
    for (auto& row : zero.m)
        for (float& v : row)
            v = 0.0f;
    return zero;
}

GroundItemPile::GroundItemPile(SceneNode* node, shared_ptr<WorldServices> world, GroundItemEnvironment& environment,
                               std::int32_t level, const math::Vector3& position)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::GroundItemPile), level),
      m_environment(environment)
{
    m_entries.reserve(kEntryRoom);
    // The position has to be set before RefreshHeight, which reads the ground under the node's
    // world position.
    SetPosition(position);
    RefreshHeight();
    m_node->SetFlag(kNodeKindBit, false);
    m_node->NotifyListeners();
}

GroundItemPile::~GroundItemPile() { Unload(); }

void GroundItemPile::Append(std::int32_t itemId, std::uint32_t quantity)
{
    Entry& entry = m_entries.emplace_back();
    entry.itemId = itemId;
    entry.quantity = quantity;
    m_sorted = false;
    SortEntries();
}

// Removes one entry only, so other entries with the same id stay. Erasing keeps the order of the
// rest, which is why no new sort is needed.
bool GroundItemPile::RemoveFirst(std::int32_t itemId)
{
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(), [itemId](const Entry& e) { return e.itemId == itemId; });
    if (found == m_entries.end())
        return false;
    m_entries.erase(found);
    RebuildDrawList();
    return true;
}

// Items that are not loaded have no worth to compare and come before all loaded ones; among
// themselves they rank as equal. Loaded items go from highest to lowest worth.
bool GroundItemPile::RanksBefore(const Entry& a, const Entry& b)
{
    const GroundItemInfo first = m_environment.GetItem(a.itemId);
    const GroundItemInfo second = m_environment.GetItem(b.itemId);
    if (!first.loaded)
        return second.loaded;
    if (!second.loaded)
        return false;
    return GroundItemWorth(first, a.quantity) > GroundItemWorth(second, b.quantity);
}

void GroundItemPile::SortEntries()
{
    if (m_sorted)
        return;
    std::sort(m_entries.begin(), m_entries.end(), [this](const Entry& a, const Entry& b) { return RanksBefore(a, b); });
    if (!m_entries.empty() && m_environment.GetItem(m_entries.back().itemId).loaded)
        m_sorted = true;
    // The draw list depends on the order of the entries, so each sort has to be followed by a
    // rebuild.
    RebuildDrawList();
}

// Draws the first entry, the first one with a different id, and the last one whose id differs from
// both. Ids A, A, B, C, D in this order give A, B and D. Without a world the list stays as it was.
void GroundItemPile::RebuildDrawList()
{
    if (!GetOwnerWorld())
        return;
    m_drawList.clear();
    bool haveFirst = false, haveSecond = false;
    std::int32_t first = 0, second = 0;
    const Entry* third = nullptr;
    for (const Entry& entry : m_entries) {
        const std::int32_t id = entry.itemId;
        if (!haveFirst) {
            m_drawList.push_back({id, entry.quantity, {}, Entry::ZeroMatrix(), {}});
            first = id;
            haveFirst = true;
        }
        if (!haveSecond) {
            if (id != first) {
                m_drawList.push_back({id, entry.quantity, {}, Entry::ZeroMatrix(), {}});
                second = id;
                haveSecond = true;
            }
        } else if (id != first && id != second) {
            third = &entry;
        }
    }
    if (third)
        m_drawList.push_back({third->itemId, third->quantity, {}, Entry::ZeroMatrix(), {}});
    // The new entries have neither copies nor places, so everything remembered about the old ones
    // is reset: the next PrepareModel has to place them all, Refresh has to build them, and none
    // is lit yet.
    m_placedHeight = -1.0f;
    m_instancesReady = false;
    m_highlightShown = false;
}

void GroundItemPile::RefreshHeight()
{
    if (!m_node)
        return;
    const math::Vector3& at = m_node->GetWorldPosition();
    const auto fineX = static_cast<std::int32_t>(at.x);
    const auto fineZ = static_cast<std::int32_t>(at.z);
    if (!GetOwnerWorld() || !m_environment.IsGroundReady(fineX, fineZ)) {
        // Refresh and PrepareModel take this -1 as the sign to ask for the height again once the
        // ground is there.
        SetHeight(-1.0f);
        m_placedHeight = -1.0f;
        return;
    }
    const float h = m_environment.GetGroundHeightAt(*this, 0, 0, kRaisedHeight);
    SetHeight(h);
    if (h == -1.0f)
        return;
    // A shift by 9 divides by the 512 units of a tile: 5000 becomes tile 9.
    m_roofLevel = m_environment.GetRoofLevelBelow(GetLevel(), fineX >> 9, fineZ >> 9);
    // No longer equal to the ground height, so the next PrepareModel places the copies anew.
    m_placedHeight = -1.0f;
}

bool GroundItemPile::Refresh()
{
    SortEntries();
    const shared_ptr<WorldServices>& world = GetOwnerWorld();
    // A node without a parent is hung under the world's root here, on the first refresh at which
    // that root exists.
    if (world && m_node && !m_node->GetParent())
        if (SceneNode* root = world->GetRootNode())
            root->AddChild(m_node);
    if (m_node && m_node->localPosition.y == -1.0f)
        RefreshHeight();
    // The scene walk that follows the tick places and lights the drawn copies.
    for (const Entry& entry : m_drawList) {
        __builtin_prefetch(&entry.transform.m[3][0]);
        __builtin_prefetch(&entry.modelInstance);
    }
    bool anyInstance = m_instancesReady;
    if (!m_instancesReady) {
        bool ready = true;
        for (Entry& entry : m_drawList) {
            // An entry takes one stage per call: the model is built in one refresh and its copy
            // made in a later one. The pile counts as ready only when every drawn entry has its
            // copy.
            if (!entry.model) {
                if (m_environment.GetItem(entry.itemId).loaded)
                    m_environment.BuildModel(entry.itemId, entry.quantity, entry.model);
            } else if (!entry.modelInstance) {
                entry.modelInstance = m_environment.Instantiate(*entry.model);
            }
            ready = ready && entry.modelInstance;
            anyInstance = anyInstance || entry.modelInstance;
        }
        m_instancesReady = ready;
    }
    if (anyInstance && m_instancesReady && !m_drawList.empty() && GetOwnerWorld()) {
        // With the world's highlight off there is only a highlight the pile left to clear.
        const HighlightContext* context = m_environment.GetHighlightContext();
        if (context && context->IsEnabled())
            UpdateHighlight(m_environment.GetTick());
        else
            ClearShownHighlight();
    }
    return true;
}

void GroundItemPile::ClearShownHighlight()
{
    // Only the pile writes its copies' highlight: copies it never lit need no look.
    if (!m_highlightShown)
        return;
    // Copies need no null check here: the flag is set only when all of them exist, and a rebuild
    // of the list resets it.
    for (Entry& entry : m_drawList)
        if (entry.modelInstance->GetHighlightColour().w > 0.0f)
            entry.modelInstance->SetHighlight(0.0f, 0.0f, {});
    m_highlightShown = false;
}

void GroundItemPile::UpdateHighlight(std::uint32_t key)
{
    if (!GetOwnerWorld() || !m_instancesReady || m_drawList.empty())
        return;
    const HighlightContext* context = m_environment.GetHighlightContext();
    if (!context || !context->IsEnabled()) {
        ClearShownHighlight();
        return;
    }
    const HighlightCategories::Category& category = GetLiveCategory(kPileHighlightCategory);
    // In mode 2 the state takes the current key just before its update is run with that same key.
    if (category.mode == 2)
        m_highlight.key = key;
    m_highlight.Update(*context, m_environment.GetFrameSeconds(), key);
    HighlightOutput out;
    if (!EvaluateHighlight(category, m_highlight, *context, out, 1.0f)) {
        ClearShownHighlight();
        return;
    }
    const math::Vector4 colour{out.colour[0], out.colour[1], out.colour[2], out.colour[3]};
    for (Entry& entry : m_drawList)
        entry.modelInstance->SetHighlight(out.width, out.width == 0.0f ? 1.0f : 0.0f, colour);
    m_highlightShown = true;
}

void GroundItemPile::PrepareModel()
{
    if (!m_node)
        return;
    if (m_node->localPosition.y == -1.0f) {
        RefreshHeight();
        if (m_node->localPosition.y == -1.0f) {
            m_placed = false;
            return;
        }
        m_placedHeight = -1.0f;
    }
    // The height at the tile's centre serves as the test for change. As long as it matches the
    // last one, the copies keep their transforms and no random numbers are drawn.
    const float h = m_environment.GetGroundHeightAt(*this, kTileCentre, kTileCentre, kRaisedHeight);
    if (h == -1.0f) {
        m_placed = false;
        return;
    }
    // Each copy's lighting and listing below end in atomic reference steps, which hold back later
    // reads: the drawn entries and their copies start loading now.
    for (const Entry& entry : m_drawList) {
        __builtin_prefetch(&entry.transform.m[3][0]);
        if (const GroundItemModel* copy = entry.modelInstance.Get())
            __builtin_prefetch(copy);
    }
    const bool changed = !(m_placed && h == m_placedHeight);
    m_placedHeight = h;
    // Becomes true again as soon as one copy is placed, so a pile can show the copies it has while
    // others are still being made.
    m_placed = false;
    for (std::size_t i = m_drawList.size(); i-- > 0;) {
        Entry& entry = m_drawList[i];
        if (!entry.modelInstance) {
            // A missing copy spoils the remembered height on purpose, so the next call counts as
            // changed and places this entry too.
            m_placedHeight = -1.0f;
            continue;
        }
        if (changed) {
            math::Matrix4& m = entry.transform;
            m = m_node->GetWorldTransform();
            const GroundItemInfo info = m_environment.GetItem(entry.itemId);
            const bool random = info.loaded && info.randomPlacement;
            float dx = kTileCentre, dz = kTileCentre;
            if (random) {
                const float u1 = NextUnit();
                const float u2 = NextUnit();
                // Spreads the item over 192 to 320 on each axis, around the centre at 256: a value
                // of 0.25 gives -0.25 * 128 + 256 = 224.
                dx = (u1 - 0.5f) * 128.0f + 256.0f;
                dz = (u2 - 0.5f) * 128.0f + 256.0f;
            }
            const float gy = m_environment.GetGroundHeightAt(*this, static_cast<std::int32_t>(dx),
                                                             static_cast<std::int32_t>(dz), kRaisedHeight);
            // The ground is sampled at the item's own spot, so a scattered item sits at the height
            // there and not at that of the tile's centre.
            const float dy = gy - m_node->GetWorldPosition().y;
            for (int k = 0; k < 4; ++k)
                m.m[3][k] += dx * m.m[0][k] + dy * m.m[1][k] + dz * m.m[2][k];
            if (random) {
                const float u3 = NextUnit();
                // Maps [0, 1) to an angle from -pi up to pi: 0.75 gives half of pi. The turn
                // follows the move because it leaves the translation untouched.
                PreRotateY(m, u3 * 2.0f * std::numbers::pi_v<float> - std::numbers::pi_v<float>);
            }
            // Copies are tilted to the ground only where the bare height at the centre equals the
            // height used for the pile; otherwise they stay level.
            if (m_environment.GetGroundHeightAt(*this, kTileCentre, kTileCentre, kBareGround) == m_placedHeight) {
                const math::Vector3& at = m_node->GetWorldPosition();
                const std::int32_t level = m_environment.GetEffectiveLevel(*this, static_cast<std::int32_t>(at.x),
                                                                           static_cast<std::int32_t>(at.z));
                if (!m_environment.OrientToGround(level, entry.modelInstance->GetLocalBounds(), m)) {
                    // If the tilt fails, the whole pile counts as not placed, and the next call
                    // starts over with every copy.
                    m_placed = false;
                    m_placedHeight = -1.0f;
                    return;
                }
            }
            m.m[3][1] += kLift;
        }
        // Lighting and listing happen on each call, even when no copy has moved.
        m_environment.CopySquareLighting(entry.transform.m[3][0], entry.transform.m[3][2], *entry.modelInstance);
        m_environment.AddModelToPrepare(entry.modelInstance);
        m_placed = true;
    }
    // The view culls the node by the placed copies' box.
    if (changed && m_placed)
        StoreNodeBounds(m_node->GetWorldTransform());
}

bool GroundItemPile::IsDrawable() const
{
    if (!m_placed || !m_node || m_node->localPosition.y == -1.0f)
        return false;
    return std::any_of(m_drawList.begin(), m_drawList.end(),
                       [](const Entry& e) { return static_cast<bool>(e.modelInstance); });
}

// The box is in world space, since the entry transforms are. Without copies it stays empty.
math::AABB GroundItemPile::GetPickBounds() const
{
    math::AABB bounds = math::AABB::Empty();
    for (const Entry& entry : m_drawList) {
        if (!entry.modelInstance)
            continue;
        math::AABB box = entry.modelInstance->GetLocalBounds();
        box.Transform(entry.transform);
        bounds.ExtendPoint(box.min);
        bounds.ExtendPoint(box.max);
    }
    return bounds;
}

template <class Show>
void GroundItemPile::ForEachShownCopy(Show&& show)
{
    if (!IsDrawable())
        return;
    const LevelHiding hiding = m_environment.GetLevelHiding();
    for (std::size_t i = m_drawList.size(); i-- > 0;) {
        Entry& entry = m_drawList[i];
        const float x = entry.transform.m[3][0];
        const float y = entry.transform.m[3][1];
        const float z = entry.transform.m[3][2];
        // A translation of exactly zero is that of ZeroMatrix, meaning that the entry was never
        // placed.
        if (!entry.modelInstance || (x == 0.0f && y == 0.0f && z == 0.0f))
            continue;
        // With the roof grid on, each copy's own tile decides. Otherwise the roof level decides
        // for the whole pile: with a limit of 1, a pile on level 2 with roof level 1 is hidden,
        // while a roof level of -1 hides nothing.
        bool hidden;
        if (hiding.roofGridOn)
            hidden = hiding.roofGridActive && m_environment.IsTileHidden(GetLevel(), static_cast<std::int32_t>(x / 512.0f),
                                                                         static_cast<std::int32_t>(z / 512.0f));
        else
            hidden = m_roofLevel != -1 && m_roofLevel >= hiding.levelLimit && GetLevel() > hiding.levelLimit;
        if (!hidden)
            show(entry);
    }
}

void GroundItemPile::DrawPass(std::uint32_t passFlags)
{
    // Draws only in passes whose lowest three bits are all clear.
    if ((passFlags & 0x7u) != 0)
        return;
    ForEachShownCopy([passFlags](Entry& entry) { entry.modelInstance->Draw(entry.transform, passFlags); });
}

void GroundItemPile::CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                        graphics::CollectNode*, const graphics::RenderList& list,
                                        graphics::EffectRegistry& registry)
{
    ForEachShownCopy([&](Entry& entry) { entry.modelInstance->Submit(entry.transform, tables, renderer, list, registry); });
}

void GroundItemPile::StoreNodeBounds(const math::Matrix4& nodeMatrix)
{
    // The pick box is in world space, so the node's origin is taken off to make it local. Only the
    // translation is removed, not a rotation or a scale.
    math::AABB local = GetPickBounds();
    const math::Vector3 origin{nodeMatrix.m[3][0], nodeMatrix.m[3][1], nodeMatrix.m[3][2]};
    local.min = local.min - origin;
    local.max = local.max - origin;
    m_node->SetLocalBounds(local);
    m_node->NotifyListeners();
    m_node->MarkDirtyRecursive(1);
}

void GroundItemPile::CollectPickCandidate(const math::Matrix4& nodeMatrix, std::int32_t levelFilter,
                                          bool isCandidate, std::vector<shared_ptr<Entity>>& candidates)
{
    if (!IsDrawable() || (levelFilter != -1 && levelFilter != GetLevel()))
        return;
    StoreNodeBounds(nodeMatrix);
    // The list is not allowed to grow here: the caller's reserved capacity is the limit on
    // candidates, and further piles are left out. The bounds are stored first, whether or not the
    // pile is a candidate.
    if (!isCandidate || candidates.size() >= candidates.capacity())
        return;
    if (shared_ptr<GroundItemPile> self = SharedFromThis())
        candidates.push_back(shared_ptr<Entity>(self));
}

// Empties the pile and takes it out of the world, but keeps the node itself, which the base
// destructor gives up. A repeated call finds empty lists and no parent and does no harm.
void GroundItemPile::Unload()
{
    m_drawList.clear();
    m_instancesReady = false;
    m_entries.clear();
    if (m_node) {
        if (SceneNode* parent = m_node->GetParent())
            parent->RemoveChild(m_node);
        m_node->MarkDirtyRecursive(SceneNode::kAllChanged);
    }
    ReleaseOwnerWorld();
    m_placed = false;
    m_placedHeight = -1.0f;
}

GroundItemMap::GroundItemMap(std::int32_t originX, std::int32_t originZ, std::int32_t size)
{
    SetArea(originX, originZ, size);
}

GroundItemMap::~GroundItemMap() { Clear(); }

bool GroundItemMap::IsInArea(const TileKey& key) const
{
    // Keys are unsigned tiles; the area's bounds are signed.
    const auto x = static_cast<std::int64_t>(key.x);
    const auto z = static_cast<std::int64_t>(key.z);
    return x >= m_minX && x <= m_maxX && z >= m_minZ && z <= m_maxZ;
}

void GroundItemMap::SetArea(std::int32_t originX, std::int32_t originZ, std::int32_t size)
{
    const std::int32_t maxX = originX + size;
    const std::int32_t maxZ = originZ + size;
    // All four bounds at 0 count as no area yet, so the first area replaces them instead of being
    // joined with tile 0.
    const bool hasArea = m_minX != 0 || m_maxX != 0 || m_minZ != 0 || m_maxZ != 0;
    // In this mode the area only grows: 3200 to 3304 joined with 3250 to 3354 becomes 3200 to
    // 3354.
    if (m_areaMode == 7 && hasArea) {
        m_minX = std::min(m_minX, originX);
        m_maxX = std::max(m_maxX, maxX);
        m_minZ = std::min(m_minZ, originZ);
        m_maxZ = std::max(m_maxZ, maxZ);
    } else {
        m_minX = originX;
        m_maxX = maxX;
        m_minZ = originZ;
        m_maxZ = maxZ;
    }
    if (KeepsOutsidePiles())
        return;
    for (auto it = m_piles.begin(); it != m_piles.end();) {
        if (IsInArea(it->first)) {
            ++it;
            continue;
        }
        // Unloaded explicitly because someone else may still hold the pile, in which case erasing
        // it would not run its destructor.
        it->second->Unload();
        it = m_piles.erase(it);
        m_tickOrderStale = true;
    }
}

void GroundItemMap::Tick()
{
    // The list holds bare pointers into m_piles, so whatever adds or removes a pile has to mark it
    // stale before the next tick.
    if (m_tickOrderStale) {
        m_tickOrder.clear();
        m_tickOrder.reserve(m_piles.size());
        for (const auto& [key, pile] : m_piles)
            m_tickOrder.emplace_back(key, pile.Get());
        m_tickOrderStale = false;
    }
    // Each pile is a large object of its own and the key order is not the order they were made in:
    // the piles a few places ahead start loading while this one is refreshed.
    constexpr std::size_t kAhead = 4;
    const std::size_t count = m_tickOrder.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 2 * kAhead < count)
            __builtin_prefetch(m_tickOrder[i + 2 * kAhead].second);
        // Getting the node reads the pile itself, so this is done four places later than the
        // pile's own prefetch, when that data should have arrived.
        if (i + kAhead < count)
            __builtin_prefetch(m_tickOrder[i + kAhead].second->GetNode());
        const auto& [key, pile] = m_tickOrder[i];
        // Piles kept outside the area stay in the map but are not refreshed.
        if (IsInArea(key))
            pile->Refresh();
    }
}

void GroundItemMap::AddItem(shared_ptr<WorldServices> world, GroundItemEnvironment& environment, const TileKey& key,
                            std::int32_t itemId, std::uint32_t quantity)
{
    GroundItemPile* pile = Find(key);
    if (!pile) {
        SceneNode* node = SceneNode::Create(0);
        // The pile's node stands at the tile's corner, so tile 10 starts at 5120. Copies are moved
        // towards the centre later, when they are placed.
        const math::Vector3 corner{static_cast<float>(key.x) * 512.0f, 0.0f, static_cast<float>(key.z) * 512.0f};
        shared_ptr<GroundItemPile> made = ObjectPool<GroundItemPile>::MakeShared(node, std::move(world), environment, key.level, corner);
        node->SetOwner(made.Get());
        // A refused insert, for instance a tile outside the area, drops the item together with its
        // new pile.
        if (!Insert(key, made)) {
            made->Unload();
            return;
        }
        pile = made.Get();
    }
    pile->Append(itemId, quantity);
}

void GroundItemMap::RemoveItem(const TileKey& key, std::int32_t itemId)
{
    const auto found = m_piles.find(key);
    if (found == m_piles.end())
        return;
    GroundItemPile& pile = *found->second;
    pile.RemoveFirst(itemId);
    if (!pile.GetEntries().empty())
        return;
    // A pile exists only as long as it has entries; the last removal unloads it and frees its
    // tile.
    pile.Unload();
    m_piles.erase(found);
    m_tickOrderStale = true;
}

bool GroundItemMap::Insert(const TileKey& key, shared_ptr<GroundItemPile> pile)
{
    // An existing pile is never replaced, and a tile outside the area is accepted only when
    // outside piles are kept.
    if (m_piles.count(key) || (!KeepsOutsidePiles() && !IsInArea(key)))
        return false;
    m_piles.emplace(key, std::move(pile));
    m_tickOrderStale = true;
    return true;
}

GroundItemPile* GroundItemMap::Find(const TileKey& key) const
{
    const auto found = m_piles.find(key);
    return found == m_piles.end() ? nullptr : found->second.Get();
}

// Calls no Unload of its own. A pile nobody else holds unloads in its destructor; one that is
// still held keeps its contents.
void GroundItemMap::EraseKeys(const std::vector<TileKey>& keys)
{
    for (const TileKey& key : keys)
        m_piles.erase(key);
    m_tickOrderStale = true;
}

void GroundItemMap::Clear()
{
    for (auto& [key, pile] : m_piles)
        pile->Unload();
    m_piles.clear();
    m_tickOrder.clear();
    m_tickOrderStale = true;
}

ClientGroundItemMap::~ClientGroundItemMap()
{
    m_results.clear();
    Clear();
}

void ClientGroundItemMap::Tick()
{
    // Results of a search are valid only until the next tick, as this one may change which piles
    // exist.
    m_results.clear();
    GroundItemMap::Tick();
}

std::vector<shared_ptr<GroundItemPile>> ClientGroundItemMap::FindInRadius(std::int32_t level, std::int32_t x,
                                                                         std::int32_t z, std::int32_t radius,
                                                                         std::int32_t itemId) const
{
    std::vector<NearbyResult<shared_ptr<GroundItemPile>>> found;
    // Compares squared distances in 64 bits, which avoids a root and overflow. With radius 3, an
    // offset of 2 and 2 gives 8 and is within 9, while 3 and 1 gives 10 and is out.
    const std::int64_t limit = static_cast<std::int64_t>(radius) * radius;
    for (const auto& [key, pile] : GetPiles()) {
        if (key.level != level)
            continue;
        const std::int64_t dx = static_cast<std::int64_t>(key.x) - x;
        const std::int64_t dz = static_cast<std::int64_t>(key.z) - z;
        if (dx * dx + dz * dz > limit)
            continue;
        const auto& entries = pile->GetEntries();
        // An item id of -1 accepts any pile.
        if (itemId != -1 && std::none_of(entries.begin(), entries.end(),
                                         [itemId](const auto& e) { return e.itemId == itemId; }))
            continue;
        found.push_back({{key.level, static_cast<std::int32_t>(key.x), static_cast<std::int32_t>(key.z)}, pile});
    }
    SortByTileDistance(found, {level, x, z});
    std::vector<shared_ptr<GroundItemPile>> out;
    out.reserve(found.size());
    for (auto& f : found)
        out.push_back(std::move(f.handle));
    return out;
}

// Returns the first result and leaves the rest, up to count in total, for PopResult. A new search
// discards what was left of the last one, and a count of 0 or less finds nothing.
shared_ptr<GroundItemPile> ClientGroundItemMap::FindNear(const TileKey& query, std::int32_t itemId,
                                                         std::int32_t radius, std::int32_t count)
{
    m_results.clear();
    const std::vector<shared_ptr<GroundItemPile>> found =
        FindInRadius(query.level, static_cast<std::int32_t>(query.x), static_cast<std::int32_t>(query.z), radius, itemId);
    for (std::size_t i = 0; i < found.size() && static_cast<std::int64_t>(i) < count; ++i)
        m_results.emplace_back(found[i]);
    return PopResult();
}

shared_ptr<GroundItemPile> ClientGroundItemMap::PopResult()
{
    if (m_results.empty())
        return {};
    const weak_ptr<GroundItemPile> front = m_results.front();
    m_results.pop_front();
    // This can be empty although more results are queued, when the pile has gone in the meantime.
    return front.Lock();
}

}  // namespace kor::game
