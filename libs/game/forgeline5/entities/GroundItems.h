#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "core/util/FixedVector.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/EntityHighlight.h"
#include "graphics/view/RenderObject.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace kor::game {

// The model of one drawn item: built once per item variant, copied (geometry shared) per pile.
class GroundItemModel {
public:
    virtual ~GroundItemModel() = default;
    virtual math::AABB GetLocalBounds() const = 0;
    // Draws the model with a world matrix in a pass.
    virtual void Draw(const math::Matrix4&, std::uint32_t /*passFlags*/) {}
    // Adds the model's draw entries to a view's render list, placed by the world matrix.
    virtual void Submit(const math::Matrix4& /*world*/, graphics::BucketTable* /*tables*/,
                        graphics::Renderer& /*renderer*/, const graphics::RenderList& /*list*/,
                        graphics::EffectRegistry& /*registry*/)
    {
    }
    // The highlight the model is drawn with: intensity, the flag value (1.0 for intensity 0) and an
    // RGBA colour; all zero is no highlight.
    virtual void SetHighlight(float /*intensity*/, float /*flag*/, const math::Vector4& /*colour*/) {}
    virtual math::Vector4 GetHighlightColour() const { return {}; }
};

// How the world hides upper levels this frame.
struct LevelHiding {
    bool roofGridOn = false;      // the roof-grid switch
    bool roofGridActive = false;  // the roof visibility grid holds tiles
    std::int32_t levelLimit = 3;  // the frame's level limit
};

// What a pile reads of an item's definition; loaded false while the definition has not come.
struct GroundItemInfo {
    bool loaded = false;
    std::int64_t value = 0;
    std::uint8_t stackMode = 0;      // 1: worth grows with the quantity
    bool randomPlacement = false;    // drawn copies get their own offset and turn on the tile
};

// What piles reach of the client and of their world: item definitions and model builds, and the
// ground they are placed on. The client implements it over the definitions and the world; tests
// script it. Main thread.
class GroundItemEnvironment {
public:
    virtual ~GroundItemEnvironment() = default;
    virtual GroundItemInfo GetItem(std::int32_t itemId) = 0;
    // Builds the model of the item's stack variant for a quantity into model (a request already
    // pending is not repeated); nothing while the definition or variant is missing.
    virtual void BuildModel(std::int32_t itemId, std::uint32_t quantity, shared_ptr<GroundItemModel>& model) = 0;
    // The pile's own copy of a built model, sharing its geometry.
    virtual shared_ptr<GroundItemModel> Instantiate(const GroundItemModel& built) = 0;

    // The map square at a fine point is loaded with its terrain at its target state.
    virtual bool IsGroundReady(std::int32_t fineX, std::int32_t fineZ) = 0;
    // Ground height at the entity's position offset by (dx, dz) on its effective level; kind 0 bare
    // ground, 2 ground plus the larger raise; -1.0 while unknown.
    virtual float GetGroundHeightAt(const Entity& entity, std::int32_t dx, std::int32_t dz, std::int32_t kind) = 0;
    virtual std::int32_t GetEffectiveLevel(const Entity& entity, std::int32_t fineX, std::int32_t fineZ) = 0;
    // The highest level below level whose tile is roofed, 4 when none.
    virtual std::int32_t GetRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) = 0;
    // Tilts matrix to the ground under the model's bounds; false when the ground cannot say.
    virtual bool OrientToGround(std::int32_t level, const math::AABB& bounds, math::Matrix4& matrix) = 0;
    // Copies the ambient light of the square holding (x, z) into the model, when it is loaded.
    virtual void CopySquareLighting(float x, float z, GroundItemModel& model) = 0;
    // The model goes on this frame's list of models to prepare.
    virtual void AddModelToPrepare(const shared_ptr<GroundItemModel>& model) = 0;
    virtual LevelHiding GetLevelHiding() { return {}; }
    // The world's highlight context (null: the switches are off), the frame's seconds and the
    // application's tick counter, which keys a pile's highlight.
    virtual const HighlightContext* GetHighlightContext() { return nullptr; }
    virtual float GetFrameSeconds() { return 0.0f; }
    virtual std::uint32_t GetTick() { return 0; }
    // The roof visibility grid hides the tile.
    virtual bool IsTileHidden(std::int32_t, std::int32_t, std::int32_t) { return false; }
};

// Worth of a stack for the pile's order: value, times (quantity + 1) in 32 bits for stack mode 1;
// the product saturates at the 64-bit range.
std::int64_t GroundItemWorth(const GroundItemInfo& info, std::uint32_t quantity);

// The items lying on one tile (entity kind 3): every item in display order (unloaded definitions
// first, then by falling worth), at most three of them drawn and placed on the ground. Main thread.
class GroundItemPile final : public Entity,
                             public graphics::RenderObject,
                             public EnableSharedFromThis<GroundItemPile> {
public:
    struct Entry {
        std::int32_t itemId = 0;
        std::uint32_t quantity = 0;
        shared_ptr<GroundItemModel> model;  // as built by the definition
        // The placed copy's matrix and the copy itself side by side: a tick reads the translation
        // row and the copy of every drawn entry.
        math::Matrix4 transform = ZeroMatrix();     // all zero until placed
        shared_ptr<GroundItemModel> modelInstance;  // the pile's placed copy

        static math::Matrix4 ZeroMatrix();
    };
    // The drawn copies live inside the pile: a tick walks them right behind the pile's own fields.
    using DrawList = util::FixedVector<Entry, 4>;

    // position is the tile's corner in fine units (y 0).
    GroundItemPile(graphics::SceneNode* node, shared_ptr<WorldServices> world, GroundItemEnvironment& environment,
                   std::int32_t level, const math::Vector3& position);
    ~GroundItemPile() override;

    void Append(std::int32_t itemId, std::uint32_t quantity);
    // Takes the first entry of the item in display order; false when the pile holds none.
    bool RemoveFirst(std::int32_t itemId);
    // A quantity changed in place: the next Refresh sorts again.
    void MarkUnsorted() { m_sorted = false; }

    void SortEntries();
    void RebuildDrawList();
    void ClearDrawList() override
    {
        m_drawList.clear();
        m_instancesReady = false;
        m_highlightShown = false;
    }
    void RefreshHeight();
    // Per tick from the map: sorts, hangs the node under the world's root, asks for models.
    bool Refresh();
    // Once every drawn copy has its instance: with the world's three switches on, the pile's fade
    // state steps with the key (taken as its own when the request category's mode is 2) and the
    // request category's outline goes onto every copy; otherwise, or when nothing shows, the
    // highlight the pile left on its copies is cleared.
    void UpdateHighlight(std::uint32_t key);
    const HighlightState& GetHighlight() const { return m_highlight; }
    HighlightState& GetHighlight() { return m_highlight; }
    // The menu's chosen entry starts a pulse; the pointer over the pile keeps it lit for the key.
    void FlashHighlight(std::uint32_t key) override { m_highlight.Start(key); }
    void HoverHighlight(std::uint32_t key) override { m_highlight.key = key; }
    // Per tick from the scene walk: places the drawn models on the ground.
    void PrepareModel();
    void Update(graphics::Renderer*, std::uint32_t, const math::Matrix4&) override { PrepareModel(); }
    bool IsDrawable() const override;
    // Draws the placed models in a pass; passes with any of flag bits 0 to 2 draw nothing, nor do
    // copies hidden by the world's level rule or still at the origin.
    void DrawPass(std::uint32_t passFlags);
    // The world view's draw list: the copies DrawPass would draw add their draw entries.
    void CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer, graphics::CollectNode*,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry) override;
    // Union of the drawn models' boxes in world space; empty without any.
    math::AABB GetPickBounds() const;
    // Offers the pile to the frame's pick query: the node takes the box relative to the node
    // matrix's translation; with isCandidate the pile joins candidates while they have reserved
    // room (the list never grows here). Nothing unless drawable and on the filter's level (-1 any).
    void CollectPickCandidate(const math::Matrix4& nodeMatrix, std::int32_t levelFilter, bool isCandidate,
                              std::vector<shared_ptr<Entity>>& candidates);
    // Releases everything and leaves the scene; the pile has no world afterwards.
    void Unload();

    const std::vector<Entry>& GetEntries() const { return m_entries; }
    std::vector<Entry>& GetEntriesForUpdate() { return m_entries; }
    const DrawList& GetDrawList() const { return m_drawList; }
    bool IsSorted() const { return m_sorted; }
    bool IsPlaced() const { return m_placed; }
    float GetPlacedHeight() const { return m_placedHeight; }
    std::int32_t GetRoofLevel() const { return m_roofLevel; }

private:
    bool RanksBefore(const Entry& a, const Entry& b);
    // Takes back the highlight the pile left on its copies, if any.
    void ClearShownHighlight();
    // Calls show(entry) for every drawn copy, last to first, that has its instance, left the
    // origin and is not hidden by the world's level rule; nothing unless drawable.
    template <class Show>
    void ForEachShownCopy(Show&& show);
    // The node takes the pick bounds relative to the matrix's translation and tells its listeners.
    void StoreNodeBounds(const math::Matrix4& nodeMatrix);

    // What every tick reads sits before the entry lists.
    GroundItemEnvironment& m_environment;
    float m_placedHeight = -1.0f;
    std::int32_t m_roofLevel = -1;
    bool m_sorted = false;
    bool m_placed = false;
    // Every drawn entry has its instance: the per-tick model walk has nothing to ask for.
    bool m_instancesReady = false;
    // Some drawn copy took a highlight since the draw list was last rebuilt.
    bool m_highlightShown = false;
    std::vector<Entry> m_entries;
    DrawList m_drawList;
    HighlightState m_highlight;
};

// A tile of the map, ordered by level (signed), then x and z (unsigned).
struct TileKey {
    std::int32_t level = 0;
    std::uint32_t x = 0;
    std::uint32_t z = 0;
    bool operator<(const TileKey& other) const
    {
        if (level != other.level)
            return level < other.level;
        if (x != other.x)
            return x < other.x;
        return z < other.z;
    }
    bool operator==(const TileKey&) const = default;
};

// Every pile of the loaded area, one per occupied tile. The item messages fill and empty it, the
// scene manager ticks it. Area bounds are inclusive, in tiles. Main thread.
class GroundItemMap {
public:
    GroundItemMap(std::int32_t originX, std::int32_t originZ, std::int32_t size);
    virtual ~GroundItemMap();
    GroundItemMap(const GroundItemMap&) = delete;
    GroundItemMap& operator=(const GroundItemMap&) = delete;

    // Mode 7 grows the area to take the rectangle in; other modes make it exactly that. Modes but 6
    // and 7 then drop (unload) every pile outside it.
    void SetArea(std::int32_t originX, std::int32_t originZ, std::int32_t size);
    void SetAreaMode(std::int32_t mode) { m_areaMode = mode; }
    // Refreshes every pile inside the area, in key order.
    virtual void Tick();

    void AddItem(shared_ptr<WorldServices> world, GroundItemEnvironment& environment, const TileKey& key,
                 std::int32_t itemId, std::uint32_t quantity);
    void RemoveItem(const TileKey& key, std::int32_t itemId);
    // Refused (false) when the key is taken or, unless the mode is 6 or 7, lies outside the area.
    bool Insert(const TileKey& key, shared_ptr<GroundItemPile> pile);
    GroundItemPile* Find(const TileKey& key) const;
    // Erases the piles at the keys, in list order (their handles released, nothing unloaded).
    void EraseKeys(const std::vector<TileKey>& keys);
    void Clear();

    std::size_t GetPileCount() const { return m_piles.size(); }
    const std::map<TileKey, shared_ptr<GroundItemPile>>& GetPiles() const { return m_piles; }
    std::int32_t GetAreaMode() const { return m_areaMode; }
    bool IsInArea(const TileKey& key) const;

private:
    bool KeepsOutsidePiles() const { return m_areaMode == 6 || m_areaMode == 7; }

    std::map<TileKey, shared_ptr<GroundItemPile>> m_piles;
    // The piles in key order as Tick walks them, rebuilt after the map changed (the tree's own walk
    // chases a pointer per node).
    std::vector<std::pair<TileKey, GroundItemPile*>> m_tickOrder;
    bool m_tickOrderStale = true;
    std::int32_t m_areaMode = 3;
    std::int32_t m_minX = 0;
    std::int32_t m_maxX = 0;
    std::int32_t m_minZ = 0;
    std::int32_t m_maxZ = 0;
};

// The client's own map: it keeps a queue of piles found for its users, emptied at the start of
// every tick, and answers radius queries. Main thread.
class ClientGroundItemMap final : public GroundItemMap {
public:
    using GroundItemMap::GroundItemMap;
    ~ClientGroundItemMap() override;

    void Tick() override;
    // Piles of a level within radius tiles of (x, z) (squared distance against radius squared),
    // only those holding itemId unless it is -1; nearest first by distance truncated to tiles.
    std::vector<shared_ptr<GroundItemPile>> FindInRadius(std::int32_t level, std::int32_t x, std::int32_t z,
                                                         std::int32_t radius, std::int32_t itemId = -1) const;
    // The nearest pile of FindInRadius (empty for none or a count of 0); up to count - 1 further
    // ones wait in the result queue, which holds them weakly.
    shared_ptr<GroundItemPile> FindNear(const TileKey& query, std::int32_t itemId, std::int32_t radius,
                                        std::int32_t count);
    // The next queued pile; empty when the queue is empty or the pile is gone.
    shared_ptr<GroundItemPile> PopResult();
    void ClearResults() { m_results.clear(); }
    std::deque<weak_ptr<GroundItemPile>>& GetResultQueue() { return m_results; }

private:
    std::deque<weak_ptr<GroundItemPile>> m_results;
};

}  // namespace kor::game

// Piles come and go with the item messages: their shared blocks come from a pool.
KOR_OBJECT_POOL_TRAITS(kor::game::GroundItemPile, 64, true);
