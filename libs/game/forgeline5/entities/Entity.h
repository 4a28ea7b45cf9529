#pragma once

#include "core/SharedPtr.h"
#include "core/math/Vector.h"
#include "game/forgeline5/world/scene/SceneNodeOwner.h"

#include <cstdint>
#include <utility>

namespace kor::config {
class VarDomain;
}
namespace kor::graphics {
class SceneNode;
struct DrawContext;     // the draw context of a view
struct OcclusionQuery;  // the view's occlusion-buffer data
}

namespace kor::game {

class WorldServices;

// Kind numbers (GetKind).
enum class EntityKind : std::int8_t {
    Scenery = 0,
    Npc = 1,
    Player = 2,
    GroundItemPile = 3,
    SpotAnimation = 4,
    Projectile = 5,
    SquareTerrain = 6,
    SceneryGroup = 8,
    SceneryContainer = 9,
    MapSquare = 10,
    PointLight = 11,
    SceneryGroupInstance = 12,
    Marker = 13,
    TilePathMarker = 14,
    TilePathTile = 17,
    HintCompanion = 18,
    ScriptedObject = -1,  // 255 as a byte
};

// Load states count down while loading: 6 nothing, 5 placeholder, 4 to 0 coarsest to finest.
inline constexpr std::uint8_t kNothingLoaded = 6;

// A 16-bit index and a type byte (1 NPC, 2 player, 127 none); as a number type x 65536 + index.
struct EntityRef {
    static constexpr std::uint8_t kNone = 127;
    std::uint16_t index = 0;
    std::uint8_t type = kNone;
    std::uint32_t ToNumber() const { return static_cast<std::uint32_t>(type) << 16 | index; }
};

// The root base of every placed object: its scene node (owned: destroyed with the object), kind,
// the two load-state bytes, the static-scenery flag, the derived kinds' data and the level. The
// point lights that follow entities derive from it directly. Main thread.
class SceneObject : public graphics::SceneNodeOwner {
public:
    // node may be null; the creator sets the node's owner and attaches the node afterwards.
    SceneObject(graphics::SceneNode* node, std::int8_t kind, std::int32_t level);
    // Removes the node from its parent (marked 0x47) and destroys it.
    virtual ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    // Scene walks.
    bool IsStaticScenery() const override { return m_staticScenery != 0; }
    bool IsDrawable() const override { return true; }
    std::int32_t HitTest(graphics::SceneHitList*, const math::Vector4&, std::int32_t, std::int32_t) override
    {
        return 0;
    }
    virtual std::int32_t HitTestSegment(const math::Vector3&, const math::Vector3&) { return 0; }
    virtual void ReservedOperationA() {}
    // When ready (load state = target): one level coarser, so that the loader runs again; with
    // propagate the owner of the node's parent advances too.
    void AdvanceLoadState(bool propagate) override;
    virtual void Draw(graphics::DrawContext&) {}
    virtual void RebuildModel() {}
    // The world calls it for every owner in its scene tree when it shuts down.
    virtual void ReleaseModel(WorldServices&) {}
    std::int8_t GetKind() const override { return m_kind; }
    float GetLoadWeight() const override { return 0.0f; }
    float GetLoadProgress() const override { return 1.0f; }
    void Update(graphics::Renderer*, std::uint32_t, const math::Matrix4&) override {}
    virtual void ReservedOperationB() {}
    // The local box's maximum y (truncated) when the node has bounds, else 0.
    virtual std::int32_t GetModelHeight() const;
    virtual math::Vector3 GetPosition() const;
    virtual bool IsOccluder() const { return false; }
    virtual bool UsesOcclusionTest() const { return true; }
    virtual bool TestOcclusion(const graphics::OcclusionQuery&) { return false; }
    // Stores and marks the node 0x07 unless all three equal the node's (a NaN always differs).
    virtual void SetPosition(const math::Vector3& position);
    virtual void SetHeight(float y);
    virtual math::Vector3& GetPositionRef();
    math::Vector3& GetNodePositionRef();
    virtual void SetLoadState(std::uint8_t state) { m_loadState = state; }
    virtual void SetTargetLoadState(std::uint8_t state) { m_targetLoadState = state; }
    virtual config::VarDomain* GetVariableDomain() { return nullptr; }
    virtual void ReleaseFromWorld() {}
    // Takes the node out of its parent (kept, marked 0x47) and releases the object from its world:
    // an entity leaving view.
    void LeaveScene();
    virtual std::int32_t GetTargetType() const { return -1; }
    virtual std::int32_t GetTargetIndex() const { return 0; }
    virtual EntityRef GetEntityRef() const { return {}; }
    virtual void FlashHighlight(std::uint32_t) {}
    virtual void HoverHighlight(std::uint32_t) {}
    virtual void ProximityHighlight(std::uint32_t, bool, std::int32_t) {}
    virtual bool CanDraw(const graphics::DrawContext&) const { return true; }
    // The world tells the owners of the nodes drawn in a frame.
    virtual void OnDrawn(WorldServices&, const math::Matrix4&) {}
    // The screen shape OnDrawn kept (render-target pixels): a capsule from (x0, y0) to (x1, y1), or a
    // circle around (x0, y0), with its radius. False: never picked.
    struct ScreenShape {
        bool capsule = false;
        float x0 = 0.0f;
        float y0 = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
        float radius = 0.0f;
    };
    virtual bool GetScreenShape(ScreenShape&) const { return false; }

    graphics::SceneNode* GetNode() const { return m_node; }
    std::uint8_t GetLoadState() const { return m_loadState; }
    std::uint8_t GetTargetLoadState() const { return m_targetLoadState; }
    bool IsLoadReady() const { return m_loadState == m_targetLoadState; }
    std::int32_t GetLevel() const { return m_level; }
    void SetStaticScenery(bool on) { m_staticScenery = on ? 1 : 0; }

protected:
    // Removes the node from its parent, marks it 0x47 and destroys it; the object has no node after.
    void DetachSceneNode();

    graphics::SceneNode* m_node;
    std::int8_t m_kind;
    std::uint8_t m_loadState = kNothingLoaded;
    std::uint8_t m_targetLoadState = kNothingLoaded;
    std::uint8_t m_staticScenery = 0;
    // Owned by the derived kinds; the base only clears them.
    std::uint64_t m_kindData[3] = {};
    std::uint8_t m_kindByte = 0;
    std::uint64_t m_kindWord = 0;
    std::uint32_t m_kindInt = 0;
    std::uint8_t m_kindFlag = 0;
    std::int32_t m_level;
    std::int32_t m_kindValue = -1;
};

// The base of everything placed in a world: a scene object with the world it belongs to (one
// reference held until destruction, so a world may outlive the list that dropped the entity).
class Entity : public SceneObject {
public:
    Entity(graphics::SceneNode* node, shared_ptr<WorldServices> world, std::int8_t kind, std::int32_t level);
    ~Entity() override;

    // 1.0 for an NPC with load-flag bit 1, a player with bit 0; 10.0 for a scenery container with
    // bit 2; else 0.0 (also without a world).
    float GetLoadWeight() const override;

    const shared_ptr<WorldServices>& GetOwnerWorld() const { return m_world; }
    // A moving entity takes the world it is attached to.
    void SetOwnerWorld(shared_ptr<WorldServices> world) { m_world = std::move(world); }
    // Drops the entity's reference to its world (an entity that is let go of outlives it).
    void ReleaseOwnerWorld() { m_world = shared_ptr<WorldServices>(); }

    // The important mark scripts set on NPCs and locations: the highlight rules give a marked one
    // the important category.
    virtual void SetShownAsImportant(bool on) { m_important = on; }
    bool IsShownAsImportant() const { return m_important; }

private:
    shared_ptr<WorldServices> m_world;
    bool m_important = false;
};

}  // namespace kor::game
